// The module table: unloading, loading module files and the enabled list, the synced-scripts
// hash, and native calls (libraries and procedures handed to guests as tokens).
#include <cstdlib>
#include <cstring>

#include "app/config/config_neighbours.h"
#include "core/file.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "script/vm.h"
#include "script/vm_internal.h"
#include "ui/text_layout.h"

// Keeps loaded script modules in a table keyed by guest handle and manages the native libraries
// scripts call. Loading reads a file whole and passes it to LoadModule; unloading runs the guest's
// dllmain, releases textures, sounds and files, then frees the image. LoadEnabledModules starts
// from UnloadAllModules, which also discards guest memory and bookkeeping. A native call takes two
// steps: NativeArm stores a procedure token and a stack mark, and CallNativeModule checks both
// before calling. Library and procedure tokens are vector positions plus one, so 0 can mean
// failure.
s32 VmModule_FindExport(const SVmModule* module, const char* name)
{
    if (!module || !name) return -1;
    const auto it = module->exports.find(name);
    // A value of 0x80000000 or more comes back negative, so compare the result with -1, as
    // UnloadModule does, instead of testing its sign.
    return it == module->exports.end() ? -1 : s32(it->second);
}

SVmModule* CKorvaneVM::FindModule(u32 handle)
{
    const auto it = modules.find(handle);
    return it == modules.end() ? nullptr : it->second.get();
}

void CKorvaneVM::UnloadModule(SVmModule* m)
{
    if (!m) return;
    // The order is moduleLock, then execLock, the same as in UnloadAllModules. That method calls
    // this one with both held, so the same thread has to be able to take them again.
    SKorvLockGuard tableGuard(&moduleLock);
    SKorvLockGuard execGuard(&execLock);
    const u32 handle = m->handle;
    // Goes on only if the table still maps the handle to this very object.
    if (FindModule(handle) != m) return;
    const s32 dllmain = VmModule_FindExport(m, "dllmain");
    // dllmain runs before anything is released, because its guest code may still use the module's
    // textures, sounds, files and image.
    if (u32(dllmain) != 0xFFFFFFFFu) {
        const u32 args[3] = {handle, 0, 0};
        CallGuest(u32(dllmain), args, sizeof(args), nullptr);
    }
    for (SGfxTexture* t : m->textures)
        if (g_vmShellHooks.releaseTexture) g_vmShellHooks.releaseTexture(t);
    m->textures.clear();
    for (SVmSound* s : m->sounds) delete s;
    m->sounds.clear();
    CloseModuleFiles(handle);
    // erase destroys the module, since the table holds it by unique_ptr, so the size that
    // GuestFree needs is copied out beforehand.
    const u32 bytes = m->imageBytes;
    modules.erase(handle);
    GuestFree(handle, bytes);
}

// A bad size or a short read returns false without a message; a refusal by LoadModule is reported,
// on screen if there is a UI and in the log otherwise.
bool CKorvaneVM::LoadModuleFile(CKorvaneUIManager* ui, const wchar_t* path)
{
    const u64 size = File_GetSize(path);
    if (size == 0 || size > 0x7FFFFFFF) return false;
    std::vector<u8> data(static_cast<size_t>(size));
    if (File_ReadAll(data.data(), size, path) != size) return false;
    if (LoadModule(nullptr, data.data(), u32(size), path)) return true;
    if (ui) {
        const wchar_t* localised = Cfg_Ui()->Localise("STR_SCRIPT_LOADERR0");
        std::wstring text = localised ? localised : L"STR_SCRIPT_LOADERR0";
        std::wstring shown = path;
        Ui_DefuseMarkup(shown);  // a file name, never markup
        text += L" ";
        text += shown;
        Cfg_Ui()->Notify(text.c_str());
    } else {
        Log_PrintW(kLog_Error, L"Error loading script module: %ls\n", path);
    }
    return false;
}

// Explicitly given paths load first, then the names from the settings. Each result goes to
// loadedNames or failedNames, as a bare file name for a path and without the extension for a
// setting.
void CKorvaneVM::LoadEnabledModules(CKorvaneUIManager* ui, const std::vector<std::wstring>* paths)
{
    UnloadAllModules();
    auto fileName = [](const std::wstring& p) {
        const size_t slash = p.find_last_of(L"\\/");
        return slash == std::wstring::npos ? p : p.substr(slash + 1);
    };
    if (paths) {
        for (const std::wstring& p : *paths)
            (LoadModuleFile(ui, p.c_str()) ? loadedNames : failedNames).push_back(fileName(p));
        // A non-empty list counts as loaded even if its modules failed. It is set after
        // UnloadAllModules, which resets the flag.
        if (!paths->empty()) listLoaded = 1;
    }
    for (const std::wstring& name : g_settings.ScriptsEnabled) {
        std::wstring path = File_GetExeDir();
        path += L"Scripts";
        for (wchar_t& c : path)
            if (c == L'/') c = L'\\';
        if (path.empty() || path.back() != L'\\') path += L'\\';
        path += name;
        path += L".korvcvm";
        (LoadModuleFile(ui, path.c_str()) ? loadedNames : failedNames).push_back(name);
    }
    if (g_vmShellHooks.recacheBreakpoints) g_vmShellHooks.recacheBreakpoints();
}

void CKorvaneVM::UnloadAllModules()
{
    // The runner lock (inside lockMachine) comes before the script locks, as on the runner
    // thread where hook thunks call into guest code.
    CJaguarSystem* machine = g_vmShellHooks.lockMachine ? g_vmShellHooks.lockMachine() : nullptr;
    // Hooks go first because their thunks call guest code that is about to be freed.
    RemoveMemoryHooks(machine);
    if (g_vmShellHooks.unlockMachine) g_vmShellHooks.unlockMachine();
    if (g_vmShellHooks.modulesChanged) g_vmShellHooks.modulesChanged();

    SKorvLockGuard tableGuard(&moduleLock);
    SKorvLockGuard execGuard(&execLock);
    // Settings hold raw pointers to their modules, so they are dropped before the modules are
    // destroyed.
    settings.clear();
    Vm_BumpSettingsGeneration();
    while (!modules.empty()) UnloadModule(modules.begin()->second.get());
    // Both blocks are returned to the guest heap while m_block, the memory behind it, still
    // exists.
    if (m_stackBlock) GuestFree(m_stackBlock, kVmStackBytes);
    if (m_scratchBlock) GuestFree(m_scratchBlock, kVmScratchBytes);
    m_stackBlock = m_scratchBlock = 0;
    std::free(m_block);
    m_block = nullptr;
    // The CPU would otherwise keep pointing into the block just freed.
    cpu.memBase = nullptr;
    cpu.memSize = 0;
    m_freeList.clear();
    m_capacity = 0;
    m_top = kVmGuestFirstOffset;
    listLoaded = 0;
    eventMask.exchange(0);
    usageMask.exchange(0);
    loadedNames.clear();
    failedNames.clear();
    namedValues.clear();
    // Owner 0 matches every entry, so this also closes files that no unloaded module owned.
    CloseModuleFiles(0);
    m_nativeArmed = 0;
    FreeNativeLibraries();
}

// Returns the handle of the module whose image covers the address, or 0. The end is computed in 64
// bits: an image at 0xFFFF0000 of 0x10000 bytes ends at 0x100000000, which would wrap to 0 in 32
// bits.
u32 CKorvaneVM::ModuleAt(u32 guestAddress) const
{
    for (const auto& entry : modules) {
        const SVmModule* m = entry.second.get();
        if (guestAddress >= m->handle && u64(guestAddress) < u64(m->handle) + m->imageBytes) return m->handle;
    }
    return 0;
}

void CKorvaneVM::CloseModuleFiles(u32 owner)
{
    for (auto it = openFiles.begin(); it != openFiles.end();) {
        if (owner == 0 || it->second.owner == owner) {
            if (it->second.file) it->second.file->Close();
            it = openFiles.erase(it);
        } else {
            ++it;
        }
    }
}

// XOR makes the result independent of the order of the modules; with no synced module it is 0.
u64 CKorvaneVM::GetSyncedScriptsHash() const
{
    u64 hash = 0;
    for (const auto& entry : modules)
        if (entry.second->usageFlags & kVmUsage_Synced) hash ^= entry.second->contentHash;
    return hash;
}

// ---- native libraries and calls ----

u64 CKorvaneVM::NativeLoadLibrary(const wchar_t* path)
{
    void* module = VmNative_Load(path);
    if (!module) return 0;
    m_nativeLibraries.push_back({module});
    return m_nativeLibraries.size();
}

void CKorvaneVM::NativeFreeLibrary(u64 token)
{
    if (token == 0 || token > m_nativeLibraries.size()) return;
    SNativeLibrary& lib = m_nativeLibraries[size_t(token - 1)];
    if (lib.module) VmNative_Free(lib.module);
    // The slot stays, emptied, so that the tokens of later libraries keep their positions.
    lib.module = nullptr;
}

u64 CKorvaneVM::NativeGetProc(u64 libraryToken, const char* name)
{
    if (libraryToken == 0 || libraryToken > m_nativeLibraries.size()) return 0;
    void* module = m_nativeLibraries[size_t(libraryToken - 1)].module;
    if (!module) return 0;
    void* address = VmNative_GetProc(module, name);
    if (!address) return 0;
    // The library token is stored with the address so that CallNativeModule can refuse the
    // procedure once its library has been freed.
    m_nativeProcs.push_back({libraryToken, address});
    return m_nativeProcs.size();
}

void CKorvaneVM::FreeNativeLibraries()
{
    for (SNativeLibrary& lib : m_nativeLibraries)
        if (lib.module) VmNative_Free(lib.module);
    m_nativeLibraries.clear();
    m_nativeProcs.clear();
}

bool CKorvaneVM::NativeArm(const u8 record[32])
{
    u64 token;
    // The token sits at byte 8 of the record; memcpy avoids an unaligned read.
    std::memcpy(&token, record + 8, 8);
    m_nativeProcToken = token;
    // The arming call's SVmHostCall block ends 20 bytes above its return address.
    m_nativeStackMark = cpu.ESP + 20;
    m_nativeArmed = 1;
    return true;
}

void CKorvaneVM::CallNativeModule(u32 frameBytes)
{
    // Disarmed before the checks, so a refused call uses up the arming too.
    m_nativeArmed = 0;
    const s64 start = s64(cpu.ESP) + frameBytes;
    // The arguments are what lies between the current frame and the mark. Armed at ESP 0x1000, the
    // mark is 0x1014; called at ESP 0xFF8 with 16 frame bytes, start is 0x1008 and count 12.
    // Signed 64-bit values let a frame above the mark show up as negative.
    const s64 count = s64(m_nativeStackMark) - start;
    if (count < 0) {
        Log_Print(kLog_Error, "Something went worng with the native module call stack.\n");
        return;
    }
    const u64 token = m_nativeProcToken;
    const SNativeProc* proc = (token != 0 && token <= m_nativeProcs.size()) ? &m_nativeProcs[size_t(token - 1)] : nullptr;
    const bool libraryLoaded = proc && proc->library <= m_nativeLibraries.size() &&
                               m_nativeLibraries[size_t(proc->library - 1)].module != nullptr;
    if (!libraryLoaded) {
        Log_Print(kLog_Error, "Native call refused: %llu is not a procedure of a loaded native library\n",
                  (unsigned long long)token);
        cpu.EAX = 0;
        return;
    }
    if (count > kVmNativeArgBytesMax) {
        Log_Print(kLog_Error, "Native call refused: %lld argument bytes (at most %u)\n", (long long)count,
                  kVmNativeArgBytesMax);
        cpu.EAX = 0;
        return;
    }
    // A call without arguments passes null, so a null span means failure only when count is not
    // zero.
    const u8* args = count ? GuestSpan(u32(start), u64(count)) : nullptr;
    if (count && !args) {
        Log_Print(kLog_Error, "Native call refused: its arguments lie outside guest memory\n");
        cpu.EAX = 0;
        return;
    }
    cpu.EAX = u32(VmNative_Call(proc->address, args, u32(count)));
}

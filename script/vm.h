#pragma once
// The script virtual machine: one guest memory block in which compiled script modules live,
// the table of loaded modules, the x86 processor state their code runs on, events, memory
// hooks, module settings and resources. Every entry into guest code goes through CallGuest.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/platform.h"
#include "core/types.h"
#include "script/x86/x86_cpu.h"

class CJaguarSystem;
class CJaguarRisc;
class CKorvaneUIManager;
class CKorvaneAudioSource;
struct SGfxTexture;
struct SVmModule;
struct SPluginInterface;
struct SInputBinding;

enum : s32 {
    kVmEvent_MachineReady = 1,
    kVmEvent_SoftwareLoaded = 2,
    kVmEvent_FrameStart = 3,
    kVmEvent_MainUpdate = 4,
    kVmEvent_UiDrawBegin = 5,
    kVmEvent_UiDrawEnd = 6,
    kVmEvent_NetTick = 7,
    kVmEvent_NetData = 8,
    kVmEvent_StateLoad = 9,
    kVmEvent_StateSave = 10,
    kVmEvent_AudioFrame = 11,
    kVmEvent_InputPoll = 12,
};

constexpr u32 kVmModuleInterfaceVersion = 2;
constexpr u64 kVmUsage_Synced = 2;
constexpr u64 kVmUsage_AudioFrames = 0x800;  // a module wants the emulated audio frames (event 11)
constexpr u32 kVmGuestFirstOffset = 4096;      // offsets below are never handed out: 0 is null
constexpr u64 kVmGuestLimit = 0x80000000ull;   // guest memory never reaches this
constexpr u32 kVmMinCapacity = 0x1000000;      // the block grows to at least 16 MB
constexpr u32 kVmAllocFailed = 0xFFFFFFFFu;
constexpr u32 kVmStackBytes = 0x100000;
constexpr u32 kVmScratchBytes = 4096;
constexpr u32 kVmSliceCycles = 0x100000;
// Slices a single guest call may run before it is ended as a runaway (about half a billion
// cycles: seconds of host time). A looping script must not hold its thread and the locks.
constexpr u32 kVmDefaultCallSlices = 512;
// Most guest stack bytes a native call hands to the native function.
constexpr u32 kVmNativeArgBytesMax = 256;
constexpr u32 kVmHookPageCount = 8193;
constexpr u32 kVmHookFirstAddress = 0xDFFF00;

struct SVmEventHandler {
    u32 id;
    s32 kind;
    u32 function;
    u64 filter;  // 0: every broadcast of the kind
};

// A sound resource a module owns: its kind and its data, shared with the mixer sources playing it.
enum : u32 {
    kVmSound_Wave = 0,  // 16-bit mono samples at 48000 Hz
    kVmSound_Mod = 1,   // a tracker module
    kVmSound_Mp3 = 2,   // MPEG audio
};
struct SVmSound {
    std::shared_ptr<CKorvaneAudioSource> source;
    u64 soundId = 0;
    u32 type = kVmSound_Wave;
    std::shared_ptr<const std::vector<u8>> data;
    u32 bytes = 0;
};

// A file a script opened: handed to the guest as a token, owned by the module whose code opened it
// (0: code outside every module) and closed when that module unloads.
struct SVmFile {
    std::unique_ptr<CKorvaneFile> file;
    u32 owner = 0;
};

struct SVmModule {
    u32 handle = 0;  // guest offset of the image's allocation: the module's identity
    u32 imageBytes = 0;
    u32 entry = 0;
    u64 contentHash = 0;
    s32 breakpointCheck = 0;
    std::map<std::string, u32> exports;
    u32 nextHandlerId = 0;
    std::vector<SVmEventHandler> handlers;
    u64 usageFlags = 0;
    std::vector<SGfxTexture*> textures;
    std::vector<SVmSound*> sounds;
    std::vector<std::string> settingCategories;
    std::wstring name;
};

enum : s32 {
    kVmSetting_OnOff = 0,
    kVmSetting_Integer = 1,
    kVmSetting_Real = 2,
};

struct SVmModuleSetting {
    std::string name;
    std::string label;  // "<category> - <name>"
    s32 type = kVmSetting_OnOff;
    SVmModule* module = nullptr;
    s32 category = 0;
    u32 value = 0, defaultValue = 0, minValue = 0, maxValue = 0, step = 0;
};

// The program's netplay session as the script-socket functions reach it. The network events (7, 8) are
// raised by the session's own pump, so calls made from them use the session as it runs; a call made from
// anywhere else holds the session-pointer lock (Lock/Unlock) around its calls. Without a session every
// call answers its "none" value.
class IVmNetplay {
public:
    virtual ~IVmNetplay() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual bool Exists() = 0;
    // The active mode (1 hosting, 2 client) while the requested mode equals it; 0 otherwise.
    virtual s32 SettledMode() = 0;
    // The session's net device (3: the scripts' data channel).
    virtual s32 Device() = 0;
    // The session's own client index; -1 while unknown.
    virtual s32 OwnClientIndex() = 0;
    virtual u64 ClientSoftwareHash(s32 client) = 0;
    // The buffer sent to one client index (-1: every peer): bytes sent, 0 when refused.
    virtual u32 SendScriptData(u16 key, s32 client, const void* data, u32 bytes, bool sendAll) = 0;
    // The buffer being delivered by the data event; false outside it.
    virtual bool DeliveredScriptData(u16* key, std::shared_ptr<const std::vector<u8>>* data, u32* size,
                                     s32* sender) = 0;
    virtual bool ClientBehind(s32 client) = 0;
    // Removes every peer of that client index (negative: every peer): the number removed.
    virtual u32 RemoveClients(s32 client) = 0;
    virtual void BroadcastNotice(const std::wstring& text) = 0;
    // The coloured name of a player as UTF-8 cut to size - 1 bytes: its length, 0 when none.
    virtual u32 PlayerLabel(char* out, u32 size, s32 client) = 0;
};

// What the script host needs of the shell and the plug-ins. The shell fills the slots it
// serves; every slot may stay null (the VM then behaves as if the part were absent).
struct SVmShellHooks {
    // Called after the set of modules changed (menu buttons, debugger condition modules).
    void (*modulesChanged)();
    // Asks the machine's debug server to upload its breakpoints again (runner lock taken inside).
    void (*recacheBreakpoints)();
    // Releases a module texture through the video plug-in; false when no video plug-in is loaded.
    bool (*releaseTexture)(SGfxTexture* texture);
    // Milliseconds since the program's first time query.
    f64 (*timeMs)();
    // Takes the runner's machine lock and answers the running machine (null when none);
    // unlockMachine leaves the lock.
    CJaguarSystem* (*lockMachine)();
    void (*unlockMachine)();
    // The runner's machine (null when none), for host calls a module makes outside a machine's step; no
    // lock is taken.
    CJaguarSystem* (*shellMachine)();
    // Whether the video plug-in draws CRY texels itself (shaders and render targets).
    bool (*videoDrawsCry)();
    // The video plug-in's record while its device is up; null otherwise.
    SPluginInterface* (*videoPlugin)();
    // The open input plug-in's record; null when none is open.
    SPluginInterface* (*inputPlugin)();
    // The input plug-in's active bindings taken under the input lock: the count written.
    u32 (*activeInputs)(SInputBinding* out, u32 capacity);
    // The main window (0 when none) and, through available, 1 when it can be used; a window plug-in's own
    // window when one owns it.
    u64 (*mainWindow)(s32* available);
    // The emulated picture's rectangle in back-buffer pixels {x, y, w, h}; false without a video plug-in.
    bool (*pictureRect)(f32 rect[4]);
    // The picture's aspect override (width over height; 0 or below: none), under the presentation lock.
    void (*setAspectOverride)(f64 aspect);
    // Queues software for the main thread's next turn to open.
    void (*queueSoftware)(const wchar_t* path);
    // The netplay session's script channel; null when the program has no netplay.
    IVmNetplay* (*netplay)();
};
extern SVmShellHooks g_vmShellHooks;

// Guest accessors for host code: bounded by the processor's memory description.
u8 Vm_GuestRead8(SX86Cpu* cpu, u32 offset);
u16 Vm_GuestRead16(SX86Cpu* cpu, u32 offset);
u32 Vm_GuestRead32(SX86Cpu* cpu, u32 offset);
u64 Vm_GuestRead64(SX86Cpu* cpu, u32 offset);
void Vm_GuestWrite8(SX86Cpu* cpu, u32 offset, u8 value);
void Vm_GuestWrite16(SX86Cpu* cpu, u32 offset, u16 value);
void Vm_GuestWrite32(SX86Cpu* cpu, u32 offset, u32 value);
void Vm_GuestWrite64(SX86Cpu* cpu, u32 offset, u64 value);

// Memory-hook thunks placed in the machine's bus views.
u8 Vm_HookRead8(CJaguarSystem* machine, u32 address);
u16 Vm_HookRead16(CJaguarSystem* machine, u32 address);
u32 Vm_HookRead32(CJaguarSystem* machine, u32 address);
void Vm_HookWrite8(CJaguarSystem* machine, u32 address, u8 value);
void Vm_HookWrite16(CJaguarSystem* machine, u32 address, u16 value);
void Vm_HookWrite32(CJaguarSystem* machine, u32 address, u32 value);
// The RISC processors' script hook (their host-call escape 0x4FFF 0xC477 followed by the guest function):
// the function runs with one argument, the address after the sequence. Installed by the machine-ready hook.
void Vm_RiscHookCallback(CJaguarSystem* machine, CJaguarRisc* risc, u32 guestFunction, u32 escapeAddress);
// The 68000 PC hook of a script (the guest function is the hook's user value): runs it with the PC.
void Vm_M68KHookCallback(CJaguarSystem* machine, void* guestFunction, u32 pc, u32 pc2);
// Calls a guest function from inside the machine's step (hooks, breakpoint conditions) with the
// in-callback flag set; its result, 0 without a script machine.
u32 Vm_CallInMachineStep(CJaguarSystem* machine, u32 guestFunction, const void* args, u32 argBytes);

// A script's pause request (1 pause, 0 resume), kept until the main thread's next turn takes it;
// -1 when none is pending.
void Vm_RequestPause(bool paused);
s32 Vm_TakePauseRequest();
// A script's visible area (left, right, top, bottom), kept for the main thread's next turn in the same way
// (the runner's lock is never taken from guest code: the runner may be waiting for the script machine).
void Vm_RequestVisibleArea(const s32 rect[4]);
bool Vm_TakeVisibleAreaRequest(s32 rect[4]);

// Platform window functions for scripts (windows handed out as u64 values): the window of that class and
// title, a window's parent, a posted message's result, a window's title (at most capacity - 1 bytes of
// the system's narrow text, terminated; answers its length). 0 where the platform has no windows.
u64 VmWindow_Find(const char* className, const char* title);
u64 VmWindow_Parent(u64 window);
u32 VmWindow_Post(u64 window, u32 message, u64 wParam, u64 lParam);
u32 VmWindow_Text(u64 window, char* out, u32 capacity);

// The export's guest address, or -1 when the module is null or has no such export.
s32 VmModule_FindExport(const SVmModule* module, const char* name);

// The program's one script machine (null when none exists); the shell sets it.
extern CKorvaneVM* g_korvaneVM;

class CKorvaneVM {
public:
    struct SRWHandlerData;  // one hooked I/O page (vm_hooks.cpp)
    struct SHookTable;

    CKorvaneVM();
    ~CKorvaneVM();
    CKorvaneVM(const CKorvaneVM&) = delete;
    CKorvaneVM& operator=(const CKorvaneVM&) = delete;

    // --- guest memory ---
    u32 GuestAlloc(u32 bytes);
    void GuestFree(u32 offset, u32 bytes);
    // Host address of [offset, offset + bytes) when the whole range lies in guest memory and
    // offset is not 0; null otherwise. Invalid after the next GuestAlloc.
    u8* GuestSpan(u32 offset, u64 bytes);

    // --- guest calls ---
    u32 CallGuest(u32 function, const void* args, u32 argBytes, CJaguarSystem* machine);
    // Slices one call may run (0: no limit).
    void SetCallSliceBudget(u32 slices) { m_callSliceBudget = slices; }

    // --- modules ---
    bool LoadModule(SVmModule** out, const u8* image, u32 size, const wchar_t* name);
    // Compiles a breakpoint condition (C source defining bp_check) into a loaded module whose
    // breakpointCheck holds bp_check; null on failure. Its temporary files are always removed.
    SVmModule* CompileBreakpointExpression(const char* source);
    // Deletes module images that have a source, builds the runtime library when
    // buildRuntimeLibrary is set, and compiles every marked source of the Scripts folder.
    // Loads nothing: the shell unloads the modules before and loads the enabled ones after.
    void RebuildScripts(CKorvaneUIManager* ui);
    bool buildRuntimeLibrary = false;  // "-buildvmcrt"
    void UnloadModule(SVmModule* module);
    bool LoadModuleFile(CKorvaneUIManager* ui, const wchar_t* path);
    void LoadEnabledModules(CKorvaneUIManager* ui, const std::vector<std::wstring>* paths);
    void UnloadAllModules();
    SVmModule* FindModule(u32 handle);
    u64 GetSyncedScriptsHash() const;

    // --- native calls (host functions 8-12 and the trap) ---
    void CallNativeModule(u32 frameBytes);

    // --- events ---
    s32 RegisterModuleEvent(s32 kind, u32 moduleHandle, u32 function, u64 filter);
    void UnregisterModuleEvent(u32 moduleHandle, s32 handlerId);
    s32 BroadcastEvent(s32 kind, CJaguarSystem* machine, s32 value, u64 filter);

    // --- memory hooks: [start, end) of page-aligned I/O addresses from 0xDFFF00 ---
    // Installs run on the thread that holds the runner's machine lock (the runner thread);
    // bounds outside the I/O pages are refused.
    bool InstallReadHooks(CJaguarSystem* machine, s32 handler, u32 start, u32 end);
    bool InstallWriteHooks(CJaguarSystem* machine, s32 handler, u32 start, u32 end);
    // Host code running on another thread than the runner (guest code of main-thread events)
    // asks for hooks here; the runner applies them at the start of its next step, holding the
    // runner lock, so the runner lock is always taken before the script locks.
    void RequestMemoryHooks(s32 handler, u32 start, u32 end, bool read, bool write);
    // Runner thread, runner lock held: installs the requested hooks into machine.
    void ApplyRequestedMemoryHooks(CJaguarSystem* machine);
    // Drops the hook table; when liveMachine is the machine the hooks were installed in, its
    // bus views get their saved handlers back first.
    void RemoveMemoryHooks(CJaguarSystem* liveMachine);

    // --- settings and resources ---
    s32 RegisterModuleSetting(u32 moduleHandle, s32 category, const char* name, s32 type, const s32* defaultValue,
                              const s32* minValue, const s32* maxValue, const s32* step);
    s32 RegisterModuleSettingCategory(u32 moduleHandle, const char* name);
    // False (the resource left to the caller) for an unknown module or a resource it already holds.
    bool AddModuleTextureResource(u32 moduleHandle, void* resource, bool texture);
    void FreeModuleTextureResource(u32 moduleHandle, void* resource, bool texture);

    // --- files scripts opened ---
    // The module whose image holds the guest address (0 when none does).
    u32 ModuleAt(u32 guestAddress) const;
    // Closes the files owned by the module (every file for owner 0).
    void CloseModuleFiles(u32 owner);
    std::map<u64, SVmFile> openFiles;
    u64 nextFileToken = 1;

    // --- state read by host functions, the shell, netplay and the debugger ---
    SX86Cpu cpu;
    std::vector<std::wstring> loadedNames, failedNames;
    s32 currentEventKind = 0;
    std::map<u32, std::unique_ptr<SVmModule>> modules;
    std::vector<SVmModuleSetting> settings;
    std::atomic<u64> eventMask{0};
    std::atomic<u64> usageMask{0};
    std::map<std::string, s32> namedValues;
    u8 inCallback = 0;
    u8 listLoaded = 0;
    CJaguarSystem* currentMachine = nullptr;

    u32 Capacity() const { return m_capacity; }
    u32 Top() const { return m_top; }
    u32 StackBlock() const { return m_stackBlock; }
    const std::vector<std::pair<u32, u32>>& FreeList() const { return m_freeList; }

    // Native libraries and procedures are handed to guests as tokens (index + 1), never as
    // host addresses.
    u64 NativeLoadLibrary(const wchar_t* path);
    void NativeFreeLibrary(u64 token);
    u64 NativeGetProc(u64 libraryToken, const char* name);
    bool NativeArm(const u8 record[32]);
    void NativeDisarm() { m_nativeArmed = 0; }
    bool NativeArmed() const { return m_nativeArmed != 0; }

    SKorvCriticalSection moduleLock;  // always taken before execLock
    SKorvCriticalSection execLock;

private:
    bool ReserveStack();
    void InstallHooksCommon(CJaguarSystem* machine, s32 handler, u32 start, u32 end, bool write);
    void FreeNativeLibraries();

    std::vector<std::pair<u32, u32>> m_freeList;  // {offset, bytes}, in the order added
    u8* m_block = nullptr;
    u32 m_capacity = 0;
    u32 m_top = kVmGuestFirstOffset;
    u32 m_stackBlock = 0;
    u32 m_scratchBlock = 0;
    u32 m_callSliceBudget = kVmDefaultCallSlices;

    struct SNativeLibrary {
        void* module = nullptr;  // null once freed
    };
    struct SNativeProc {
        u64 library;  // token of the library it came from
        void* address;
    };
    std::vector<SNativeLibrary> m_nativeLibraries;
    std::vector<SNativeProc> m_nativeProcs;
    u64 m_nativeProcToken = 0;
    u32 m_nativeStackMark = 0;
    u8 m_nativeArmed = 0;

public:
    struct SHookRequest {
        s32 handler;
        u32 start, end;
        bool read, write;
    };
    std::vector<SHookRequest> hookRequests;  // guarded by moduleLock
    std::shared_ptr<SHookTable> hookTable;
    u32 hookScratch = 0;
};

// The module settings for the configuration's "ScriptSettings" object (g_korvaneVM; none
// when it does not exist): count, label and the value cell of setting i.
u32 Vm_ScriptSettingCount();
const char* Vm_ScriptSettingLabel(u32 index);
s32* Vm_ScriptSettingValue(u32 index);
// Changes whenever a setting is registered or the list is emptied (modules unloaded, the VM freed): a menu
// page built from the list of another generation must not touch it.
u64 Vm_ScriptSettingsGeneration();
void Vm_BumpSettingsGeneration();

// Native library access of the platform: null / false where there is none.
void* VmNative_Load(const wchar_t* path);
void VmNative_Free(void* module);
void* VmNative_GetProc(void* module, const char* name);
// Calls fn with the bytes as its stack arguments (after the register home area on Win64).
u64 VmNative_Call(void* fn, const u8* argBytes, u32 count);

// Lists the Scripts folder's files with one extension (such as L".c") through a new file
// browser kept in slot (an older one there is destroyed first), waiting up to about four
// seconds; true when the listing finished.
bool Vm_ListScripts(std::unique_ptr<class CKorvaneFileBrowser>& slot, const wchar_t* extension);
// The same for any folder and a ';'-separated extension list.
bool Vm_ListFolder(std::unique_ptr<class CKorvaneFileBrowser>& slot, const wchar_t* folder, const wchar_t* extensions);
// The Scripts folder under the program directory, with '\\' separators.
std::wstring Vm_ScriptsFolder();

// The Scripts folder joined with a relative UTF-8 path that cannot leave it. False for a
// path with ':' or a device name, or that does not convert.
bool Api_SandboxScriptPath(std::wstring& out, const char* relPath);

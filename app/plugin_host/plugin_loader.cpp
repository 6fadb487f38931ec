// The plug-in loader: loading, checking and installing plug-in files by kind.
#include "app/plugin_host/plugin_loader.h"

#include <cstring>
#include <cwchar>

#include "app/plugin_host/host_services.h"
#include "app/plugin_host/plugin_module.h"
#include "app/config/config.h"
#include "core/file.h"
#include "core/log.h"
#include "core/platform.h"

// Turns a plug-in name and a kind into a running plug-in, and answers which one serves a kind.
// Load opens the DLL, compares its version, runs its init with the loader's own services table,
// checks its kind, fills some null slots and only then installs the record. Each record belongs to
// a shared pointer whose deleter is Plugin_Unload, so a failed check and a replacement clean up
// the same way. Lookups go through g_pluginLoader and answer null while it is null.
CKorvanePluginLoader* g_pluginLoader = nullptr;
SPluginSetupState g_pluginSetup;

const wchar_t* const kPluginDefault_Video = L"Korvane_Video_OpenGL";
const wchar_t* const kPluginDefault_Audio = L"Korvane_Audio_DirectSound";
const wchar_t* const kPluginDefault_Input = L"Korvane_Input_DirectInput";
const wchar_t* const kPluginDefault_Network = L"Korvane_Network_WS2";
const wchar_t* const kPluginDefault_VR = L"Korvane_VR_OpenVR";
const wchar_t* const kPluginDefault_MMDev = L"Korvane_Other_MMDev";

namespace {

constexpr u32 kPluginNameMax = 255;

// Stand-ins for the slots that the host, or another plug-in handed the video record (the VR plug-in's
// eye targets), calls without a null test; a plug-in that leaves them null would otherwise crash the
// program on its first per-frame or teardown call. Each answers "not made" or does nothing.
bool NoRenderTargets() { return false; }
void NothingToDo() {}
void ReleaseNothing(SGfxTexture*) {}
bool NoTexture(SGfxTexture**, const void*, s32, u32, u32, u32, u32) { return false; }
bool NoRenderTarget(SGfxTexture**, s32, u32, u32) { return false; }
uintptr_t NoTextureHandle(SGfxTexture*) { return 0; }
void RenderNothing(SGfxTexture*, SGfxTexture*, u32, u32, u32, u32, s32, const void*, f32, f32, f32,
                   const SVrLensMesh*) {}
u32 NoJoysticks() { return 0; }
bool NoJoystickGuid(u8*, s32) { return false; }
bool NoJoystickName(wchar_t*, const u8*) { return false; }

// Replaces only slots that init left null. Slots not listed here, such as CreateDevice or
// AudioOpen, can still be null after Load, so callers have to test those.
void FillUncheckedSlots(SPluginInterface& r) {
    if (!r.SupportsRenderTargets) r.SupportsRenderTargets = NoRenderTargets;
    if (!r.UnloadScreenEffect) r.UnloadScreenEffect = NothingToDo;
    if (!r.ReleaseTexture) r.ReleaseTexture = ReleaseNothing;
    if (!r.CreateTexture) r.CreateTexture = NoTexture;
    if (!r.CreateRenderTarget) r.CreateRenderTarget = NoRenderTarget;
    if (!r.GetTextureHandle) r.GetTextureHandle = NoTextureHandle;
    if (!r.RenderToTarget) r.RenderToTarget = RenderNothing;
    if (!r.AudioClose) r.AudioClose = NothingToDo;
    if (!r.NetShutdown) r.NetShutdown = NothingToDo;
    if (!r.InputGetJoystickCount) r.InputGetJoystickCount = NoJoysticks;
    if (!r.InputGetJoystickGuid) r.InputGetJoystickGuid = NoJoystickGuid;
    if (!r.InputReservedFlag) r.InputReservedFlag = NoJoystickName;
}

}  // namespace

// Shutdown has to run first because its code lies in the module that is closed next. When loading
// fails before init, the zeroed record has no Shutdown and that call is skipped.
void Plugin_Unload(SLoadedPlugin* plugin) {
    if (plugin == nullptr) return;
    if (plugin->record.Shutdown) plugin->record.Shutdown();
    if (plugin->module) PluginModule_Close(plugin->module);
    delete plugin;
}

// length counts the characters already accepted, so 255 pass and the 256th is refused. Dots and
// separators are refused too, which keeps the built path inside the plug-in folder.
bool Plugin_IsValidName(const wchar_t* name) {
    if (name == nullptr || name[0] == 0) return false;
    u32 length = 0;
    for (const wchar_t* p = name; *p; ++p, ++length) {
        const wchar_t c = *p;
        const bool ok = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
                        c == L'_' || c == L'-';
        if (!ok || length >= kPluginNameMax) return false;
    }
    return true;
}

CKorvanePluginLoader::CKorvanePluginLoader() {
    HostServices_Fill(&services);
}

CKorvanePluginLoader::~CKorvanePluginLoader() {
    // Extensions go first and video last; VR goes before video because its init was handed the
    // video record.
    others.clear();
    for (SKindSlot* slot : {&vr, &network, &input, &audio, &video}) {
        slot->plugin = nullptr;
        slot->ref.reset();
    }
}

CKorvanePluginLoader::SKindSlot* CKorvanePluginLoader::SlotOf(u32 kind) {
    switch (kind) {
        case kPluginKind_Video: return &video;
        case kPluginKind_Audio: return &audio;
        case kPluginKind_Input: return &input;
        case kPluginKind_Network: return &network;
        case kPluginKind_VR: return &vr;
        default: return nullptr;
    }
}

// The slot changes only after the checks have passed, so a failed load leaves the plug-in in use
// untouched. On success the new plug-in's init has run before the old one's Shutdown.
SLoadedPlugin* CKorvanePluginLoader::Load(const wchar_t* name, u32 kind) {
    if (!Plugin_IsValidName(name)) {
        Log_PrintW(kLogLevel_Error, L"Refused plugin name '%ls': only letters, digits, '_' and '-' are allowed\n",
                   name ? name : L"(null)");
        return nullptr;
    }
    if (kind != kPluginKind_Other && SlotOf(kind) == nullptr) return nullptr;

    wchar_t relative[kKorvPathMax];
    std::swprintf(relative, kKorvPathMax, L"%ls/%ls.dll", folder.c_str(), name);
    wchar_t path[kKorvPathMax];
    std::wcscpy(path, File_GetExeDir());
    if (!File_AppendPath(path, relative)) return nullptr;
    File_ToBackslashes(path);

    void* module = PluginModule_Open(path);
    if (module == nullptr) return nullptr;

    // From here each early return runs Plugin_Unload through ref, which closes the module.
    PluginRef ref(new SLoadedPlugin(), Plugin_Unload);
    std::memset(&ref->record, 0, sizeof(ref->record));
    ref->module = module;

    auto init = reinterpret_cast<FnKorvanePluginInit>(PluginModule_Find(module, KORV_PLUGIN_EXPORT_INIT));
    auto version =
        reinterpret_cast<FnKorvanePluginGetAPIVersion>(PluginModule_Find(module, KORV_PLUGIN_EXPORT_VERSION));
    if (init == nullptr || version == nullptr) return nullptr;

    // Asked before init, so a plug-in built for another version never gets to fill the record.
    const s32 answered = version();
    if (answered != kPluginApiVersion) {
        Log_PrintW(kLogLevel_Error, L"Bad plugin API version on %ls: %i vs %i\n", name, answered, kPluginApiVersion);
        return nullptr;
    }
    if (!init(&ref->record, &services)) {
        Log_PrintW(kLogLevel_Error, L"Plugin init failed on %ls\n", name);
        return nullptr;
    }
    // Kinds are single bits: a plug-in answering 3 passes for kind 1 and for kind 2, but not for
    // kind 4.
    if (ref->record.GetKind == nullptr || (static_cast<u32>(ref->record.GetKind()) & kind) == 0) {
        Log_PrintW(kLogLevel_Error, L"Plugin %ls is the wrong type\n", name);
        return nullptr;
    }
    FillUncheckedSlots(ref->record);

    ref->name = name;
    SLoadedPlugin* plugin = ref.get();
    if (kind == kPluginKind_Other) {
        // Only the front entry is compared. An equal handle means the same file was loaded again,
        // so the new record replaces the old one and earlier pointers to that one go stale.
        if (others.empty() || others.front()->module != plugin->module)
            others.push_back(std::move(ref));
        else
            others.front() = std::move(ref);
        return plugin;
    }
    SKindSlot* slot = SlotOf(kind);
    // The raw pointer changes first, so a lookup made while the old plug-in shuts down in the next
    // statement already finds the new one.
    slot->plugin = plugin;
    slot->ref = std::move(ref);  // the old plug-in goes when this was its last reference
    return plugin;
}

SLoadedPlugin* Plugin_GetByKind(u32 kind) {
    if (g_pluginLoader == nullptr) return nullptr;
    CKorvanePluginLoader::SKindSlot* slot = g_pluginLoader->SlotOf(kind);
    return slot ? slot->plugin : nullptr;
}

SPluginInterface* Plugin_GetVideo() {
    SLoadedPlugin* p = Plugin_GetByKind(kPluginKind_Video);
    return p ? &p->record : nullptr;
}

SPluginInterface* Plugin_GetAudio() {
    SLoadedPlugin* p = Plugin_GetByKind(kPluginKind_Audio);
    return p ? &p->record : nullptr;
}

// Setting 2 gives a 200 ms buffer with a 50 ms period; 7 is clamped to 4 and gives 400 and 200.
void Plugin_AudioBufferMs(s32 setting, s32* bufferMs, s32* periodMs) {
    static const s32 kBuffer[5] = {50, 100, 200, 300, 400};
    static const s32 kPeriod[5] = {20, 30, 50, 100, 200};
    if (setting < 0) setting = 0;
    if (setting > 4) setting = 4;
    *bufferMs = kBuffer[setting];
    *periodMs = kPeriod[setting];
}

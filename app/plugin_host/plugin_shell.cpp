// Defaults of the plug-in host's hooks: a program without a window, UI, netplay, debugger or
// script host.
#include "app/plugin_host/plugin_shell.h"

#include <cwchar>

// Builds a table of function pointers that describe a program with nothing around the plug-in
// host: null handles, false flags, zero values and empty actions. A static object puts the table
// into g_pluginShell during static initialisation, after which owners can replace single hooks.
// PluginShell_ResetHooks installs it again and also restores the options. The path hooks differ in
// that they do real work on the strings given to them.
SPluginShellHooks g_pluginShell;
SPluginCmdOptions g_pluginCmdOptions;

namespace {

// The answer points into the caller's string. For "a.b/c" it is the slash, so a dot comes back
// only when it belongs to the last path component; a null path or one without marks gives null.
const wchar_t* DefaultLastPathMark(const wchar_t* path) {
    const wchar_t* mark = nullptr;
    for (const wchar_t* p = path; p && *p; ++p)
        if (*p == L'.' || *p == L'/' || *p == L'\\') mark = p;
    return mark;
}

void DefaultFileName(std::wstring* out, const wchar_t* path) {
    const wchar_t* cut = path;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'/' || *p == L'\\') cut = p + 1;
    *out = cut;
}

void DefaultWithoutExtension(std::wstring* out, const wchar_t* path) {
    std::wstring p(path);
    // "a.b\c" keeps its dot because a separator follows it, while "c.tar.gz" loses just ".gz".
    const size_t dot = p.find_last_of(L'.');
    if (dot != std::wstring::npos && p.find_first_of(L"\\/", dot) == std::wstring::npos) p.resize(dot);
    *out = p;
}

SPluginShellHooks MakeDefaults() {
    // The struct has no initialisers, so each hook must be assigned below; a forgotten one would
    // hold an indeterminate pointer.
    SPluginShellHooks h;
    h.mainWindow = []() -> HWND { return nullptr; };
    h.moduleInstance = []() -> HINSTANCE { return nullptr; };
    h.sizeViewport = [](SPluginInterface*) {};
    h.releaseDisplayPowerRequest = [] {};
    h.clearDoubledPicture = [] {};
    h.registerDeviceNotification = [](HWND) -> void* { return nullptr; };
    h.unregisterDeviceNotification = [](void*) {};
    h.resetBindingRotation = [] {};
    h.offerJoystick = [](const u8*) -> s32 { return -1; };
    h.hasUi = [] { return false; };
    h.hasStrings = [] { return false; };
    h.localise = [](const char*) -> const wchar_t* { return nullptr; };
    h.uiNotify = [](const wchar_t*) {};
    h.uiQueueText = [](const wchar_t*, u32) {};
    h.uiTouchLayoutSize = [](f32*) { return false; };
    h.uiDrawBackground = [](SPluginInterface*) {};
    h.destroyNetSession = [] {};
    h.netSessionActive = [] { return false; };
    h.netHosting = [] { return false; };
    h.findConfiguredDisplay = []() -> s32 { return 0; };
    h.adoptPluginWindow = [] { return false; };
    h.releaseHostWindow = [] {};
    h.timeMs = []() -> f64 { return 0.0; };
    h.addMouseMotion = [](s32, s32, s32) {};
    h.userDataDir = []() -> const wchar_t* { return L""; };
    h.pathFileName = DefaultFileName;
    h.pathWithoutExtension = DefaultWithoutExtension;
    h.findLastPathMark = DefaultLastPathMark;
    h.canonicalizePath = [](wchar_t* dst, const wchar_t* src) { std::wcscpy(dst, src); };
    // These two are null rather than empty functions, so callers must test them before calling.
    h.dbgCreateServer = nullptr;
    h.dbgDestroyServer = nullptr;
    h.uiClearScriptTouchMask = [] {};
    h.notifyBreakpointListChanged = [] {};
    h.forgetConditionModules = [] {};
    h.endNetSessionForModules = [] { return false; };
    h.callGuest = [](CJaguarSystem*, u32, const void*, u32) -> u32 { return 0; };
    return h;
}

// Until this constructor runs the hooks are null pointers, so static constructors elsewhere must
// not call them.
struct SInstallDefaults {
    SInstallDefaults() { g_pluginShell = MakeDefaults(); }
} s_installDefaults;

}  // namespace

void PluginShell_ResetHooks() {
    g_pluginShell = MakeDefaults();
    g_pluginCmdOptions = SPluginCmdOptions();
}

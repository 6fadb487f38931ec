// What the overlay menu's lists do in KorvaneDev. Each reaches the path the program already has (the
// session, the plug-in settings and restart, the display list, the capture extension, the CD unit, the
// netplay session) and logs what it did, so that a run can be checked from its log.
#include "app/win32/korvane_dev_browsers.h"

#include <algorithm>

#include "app/display_modes.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/screen_effect_manager.h"
#include "app/runner.h"
#include "app/session.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_display.h"
#include "app/win32/korvane_dev_netplay.h"
#include "app/win32/korvane_dev_scripts.h"
#include "cd/capture_api.h"
#include "cd/disc_mount.h"
#include "cd/image_physical.h"
#include "app/config/config.h"
#include "app/config/config_neighbours.h"
#include "core/log.h"
#include "net/netplay.h"
#include "ui/strings.h"
#include "ui/ui_manager.h"

namespace {

// Turns the menu's indices, strings and keys into calls on the program's globals and plug-in
// tables, and answers with an empty string, zero, false or -1 where something is absent. Display
// queries read the list App_Displays() holds at that moment and capture queries fetch the
// plug-in's table again, so an index is good only while the list behind it stays the same. Peer
// calls work under the netplay session's lock. The prompt functions instead keep their callbacks
// in one static record, which the UI manager reaches through its user pointer.
const SMMDevAPI* CaptureApi() { return static_cast<const SMMDevAPI*>(Plugin_GetMMDevApi(false)); }


}  // namespace

void App_OpenUiPrompt(FnUiPromptText text, FnUiPromptInput input, void* user, u32 kind)
{
    if (!g_ui) return;
    struct SPrompt {
        FnUiPromptText text;
        FnUiPromptInput input;
        void* user;
    };
    // Static because the prompt outlives this call and the captureless lambdas get nothing but a
    // pointer. Opening another prompt overwrites the record, and the caller's user pointer must
    // stay valid while the prompt is open.
    static SPrompt s_prompt;
    s_prompt = {text, input, user};
    g_ui->OpenPrompt(
        [](wchar_t* out, CKorvaneUIManager*, void* p) {
            // Emptied first, so a null or silent callback leaves an empty string; the last unit is
            // zeroed afterwards in case the callback filled the whole buffer.
            out[0] = 0;
            const SPrompt* prompt = static_cast<const SPrompt*>(p);
            if (prompt->text) prompt->text(out, kUiTextBufferChars, prompt->user);
            out[kUiTextBufferChars - 1] = 0;
        },
        [](CKorvaneUIManager*, u32, u32 pressed, void* p) {
            const SPrompt* prompt = static_cast<const SPrompt*>(p);
            return prompt->input && prompt->input(pressed, prompt->user);
        },
        &s_prompt, kind);
}

void App_CloseUiPrompt()
{
    if (g_ui) g_ui->ClosePrompt();
}

std::wstring CProgramBrowserActions::LoadedSoftwarePath()
{
    if (!SoftwareLoaded()) return std::wstring();
    // The cartridge wins when both paths are set.
    return !g_session.cartPath.empty() ? g_session.cartPath : g_session.discPath;
}

s32 CProgramBrowserActions::OpenSoftware(const wchar_t* path)
{
    const bool ok = Session_OpenSoftware(path);
    // Success gives kLoadError_None whatever lastLoadError still holds, and a failure with no
    // recorded reason becomes kLoadError_Failed, so a failure is not reported as None.
    const s32 error = ok ? kLoadError_None : (g_session.lastLoadError != kLoadError_None ? g_session.lastLoadError
                                                                                          : kLoadError_Failed);
    Log_PrintW(ok ? kLog_Info : kLog_Error, L"Menu: software %ls %ls (error %d).\n", path,
               ok ? L"opened" : L"not opened", error);
    return error;
}

void CProgramBrowserActions::RemountDisc() { Session_RemountDisc(); }
void CProgramBrowserActions::ReloadScripts() { App_ReloadScripts(); }

void CProgramBrowserActions::SetPluginSetting(const char* key, const wchar_t* name)
{
    // Read before the change so the log can tell whether this setting raised the level: 1 before
    // and 2 after logs 2, while 2 before and after logs 0 although that restart is still pending.
    const s32 before = g_restartLevel.load();
    App_SetPluginSetting(key, name);
    Log_PrintW(kLog_Info, L"Menu: plug-in setting %hs = %ls (restart level %d).\n", key, name,
               g_restartLevel.load() != before ? g_restartLevel.load() : 0);
}

void CProgramBrowserActions::RequestRestart(s32 level)
{
    s32 current = g_restartLevel.load();
    // Raises the level but does not lower it: with 2 pending, a request for 1 leaves 2. A failed
    // exchange reloads current, so the test is repeated against the newest value.
    while (current < level && !g_restartLevel.compare_exchange_weak(current, level)) {
    }
    Log_Print(kLog_Info, "Menu: restart of level %d requested.\n", level);
}

void CProgramBrowserActions::ScreenEffectChosen(const wchar_t* name)
{
    Fx_ApplySelectedEffect(name);
    if (g_currentConfig) g_currentConfig->RemoveScreenEffectOptions();
}

u32 CProgramBrowserActions::DisplayCount() { return static_cast<u32>(App_Displays().size()); }

std::wstring CProgramBrowserActions::DisplayName(u32 display)
{
    return display < App_Displays().size() ? App_Displays()[display].name : std::wstring();
}

// The lookup may rebuild the display list, so counts and indices read before this call can be out
// of date after it.
s32 CProgramBrowserActions::ConfiguredDisplay() { return App_FindConfiguredDisplay(); }

u32 CProgramBrowserActions::DisplayModeCount(u32 display)
{
    return display < App_Displays().size() ? static_cast<u32>(App_Displays()[display].modes.size()) : 0;
}

bool CProgramBrowserActions::DisplayModeAt(u32 display, u32 mode, s32 out[4])
{
    // The display is checked first, so the mode list of a display that is not there is not
    // touched. On false, out is left as it was.
    if (display >= App_Displays().size() || mode >= App_Displays()[display].modes.size()) return false;
    const SDisplayMode& m = App_Displays()[display].modes[mode];
    out[0] = static_cast<s32>(m.width);
    out[1] = static_cast<s32>(m.height);
    // Depth comes before rate here, the reverse of SDisplayMode's order: 1920x1080 at 60 Hz in 32
    // bits gives 1920, 1080, 32, 60.
    out[2] = static_cast<s32>(m.bitsPerPixel);
    out[3] = static_cast<s32>(m.refreshRate);
    return true;
}

u32 CProgramBrowserActions::CaptureDeviceCount()
{
    const SMMDevAPI* api = CaptureApi();
    const int n = api && api->GetDeviceCount ? api->GetDeviceCount() : 0;
    // A negative count must become 0 before the cast, or -1 would turn into 4294967295 devices.
    return n > 0 ? static_cast<u32>(n) : 0;
}

std::wstring CProgramBrowserActions::CaptureDeviceName(u32 index)
{
    const SMMDevAPI* api = CaptureApi();
    const wchar_t* name = api && api->GetDeviceName ? api->GetDeviceName(static_cast<int>(index)) : nullptr;
    return name ? std::wstring(name) : std::wstring();
}

s32 CProgramBrowserActions::DefaultCaptureDevice()
{
    const SMMDevAPI* api = CaptureApi();
    return api && api->GetDefaultDeviceIndex ? api->GetDefaultDeviceIndex() : -1;
}

std::vector<std::wstring> CProgramBrowserActions::PhysicalDriveLabels()
{
    std::vector<std::wstring> labels;
    for (const SDiscPhysicalDriveRecord& d : Disc_ListPhysicalDrives()) labels.push_back(d.label);
    return labels;
}

void CProgramBrowserActions::SetSysAudioDevice(s32 index) { g_discCaptureDeviceIndex = index; }
s32 CProgramBrowserActions::SetPhysicalDrive(s32 index)
{
    // The old index goes back to the caller, who can restore it; the new one is stored without a
    // range check.
    const s32 previous = g_discPhysDriveIndex;
    g_discPhysDriveIndex = index;
    return previous;
}

bool CProgramBrowserActions::ConvertDiscImage(const wchar_t* path) { return App_ConvertDiscImage(path); }

bool CProgramBrowserActions::RipPhysicalDrive(s32 index)
{
    return App_RipPhysicalDrive(index);
}

std::vector<std::wstring> CProgramBrowserActions::NetPeerLabels()
{
    std::vector<std::wstring> labels;
    CKorvaneNetplay* netplay = App_Netplay();
    // Held until return, so that the session pointer, the peer count and the labels are read under
    // one lock.
    SKorvLockGuard lock(netplay->SessionLock());
    CKorvaneNetSession* session = netplay->Session();
    if (!session || !session->IsHost()) return labels;
    const size_t count = session->Peers().size();
    for (size_t i = 0; i < count; ++i) labels.push_back(session->GetPeerLabel(static_cast<u32>(i)));
    return labels;
}

bool CProgramBrowserActions::NetKickPeer(const std::wstring& label, bool ban)
{
    CKorvaneNetplay* netplay = App_Netplay();
    SKorvLockGuard lock(netplay->SessionLock());
    CKorvaneNetSession* session = netplay->Session();
    if (!session) return false;
    Log_PrintW(kLog_Info, L"Menu: %ls peer '%ls'.\n", ban ? L"banning" : L"kicking", label.c_str());
    session->KickPeer(label, ban);
    // True means that the request reached a session, not that a peer with this label was found.
    return true;
}

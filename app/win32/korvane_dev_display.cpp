// KorvaneDev's displays and window modes: the display list from Windows or from a video plug-in that owns
// its window, the configured display, the covering, windowed and exclusive placements of the main window,
// the refresh-rate check, and the request that keeps the display awake.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/display_modes.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_display.h"
#include "app/win32/korvane_dev_plugin_window.h"
#include "app/config/config.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "core/text.h"

// Builds the list of displays and places the main window by it. App_EnumerateDisplays fills
// g_displays and notes its source; App_FindConfiguredDisplay picks an index and may rebuild the
// list when the source has changed. App_ApplyDisplayMode first undoes an earlier mode switch, lets
// a plug-in window take over if there is one, and otherwise covers the display, places a window or
// switches the mode. The variables below carry state from call to call without a lock, and indices
// or references into the list last only until the next enumeration.
bool g_lowRefreshRate = false;

namespace {

std::vector<SKorvDisplay> g_displays;
// Index into g_displays of the primary monitor; it stays 0 for a plug-in's list.
s32 g_defaultDisplay = 0;
// True only when the plug-in really delivered records, so it can be false while
// VideoListsDisplays() is true.
bool g_displaysFromPlugin = false;
// Set after a successful exclusive switch, so that the desktop mode is restored only when it was
// changed here.
bool g_modeChanged = false;
bool g_cursorShown = true;
HMONITOR g_primaryMonitor = nullptr;

struct SPowerRequest {
    bool on = false;
    // Owned here from PowerCreateRequest to CloseHandle; null while no request is held.
    HANDLE request = nullptr;
} g_power;

bool VideoListsDisplays() {
    SPluginInterface* video = Plugin_GetVideo();
    return video && video->PumpEvents && video->GetDisplayModes;
}

BOOL CALLBACK MonitorEnumProc(HMONITOR monitor, HDC, RECT*, LPARAM) {
    MONITORINFOEXW info = {};
    info.cbSize = sizeof(info);
    // A monitor that gives no information is skipped; returning FALSE would end the whole
    // enumeration.
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    // Taken before the push_back, so the current size is the index this monitor is about to get.
    if (monitor == g_primaryMonitor) g_defaultDisplay = static_cast<s32>(g_displays.size());
    SKorvDisplay d;
    // The device name serves twice: EnumDisplaySettingsExW takes it, and the Display setting is
    // compared with it.
    d.name = info.szDevice;
    d.left = info.rcMonitor.left;
    d.top = info.rcMonitor.top;
    d.width = info.rcMonitor.right - info.rcMonitor.left;
    d.height = info.rcMonitor.bottom - info.rcMonitor.top;
    d.monitor = monitor;
    g_displays.push_back(std::move(d));
    return TRUE;
}

void PlaceOnDisplay(const SKorvDisplay& d, s32 width, s32 height) {
    s32 x = d.left, y = d.top;
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    // Asked again because a mode switch can move monitors on the desktop; the stored corner serves
    // when there is no handle or the query fails.
    if (d.monitor && GetMonitorInfoW(static_cast<HMONITOR>(d.monitor), &info)) {
        x = info.rcMonitor.left;
        y = info.rcMonitor.top;
    }
    SetWindowLongPtrW(g_mainWindow, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    SetWindowLongPtrW(g_mainWindow, GWL_EXSTYLE, WS_EX_APPWINDOW);
    // SWP_FRAMECHANGED makes Windows apply the styles just written; without it the old frame could
    // remain.
    SetWindowPos(g_mainWindow, nullptr, x, y, width, height, SWP_FRAMECHANGED | SWP_SHOWWINDOW);
}

void RestoreDesktopMode() {
    if (!g_modeChanged) return;
    g_modeChanged = false;
    // A null mode with no flags returns to the mode kept in the registry, which CDS_FULLSCREEN
    // switches leave untouched.
    ChangeDisplaySettingsW(nullptr, 0);
}

DEVMODEW ModeRecord(u32 width, u32 height, u32 bits, u32 rate) {
    DEVMODEW dm = {};
    dm.dmSize = sizeof(dm);
    dm.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    dm.dmBitsPerPel = bits;
    dm.dmPelsWidth = width;
    dm.dmPelsHeight = height;
    dm.dmDisplayFrequency = rate;
    return dm;
}

void SetExclusiveMode(const SKorvDisplay& d, s32 w, s32 h, bool forced) {
    const SKorvVideoSettings& v = g_settings.Video;
    // A forced size is tried as given, without looking in the mode list; if Windows refuses it,
    // the code goes on to the fallback choice below.
    if (forced) {
        DEVMODEW dm = ModeRecord(static_cast<u32>(w), static_cast<u32>(h), static_cast<u32>(v.DisplayBitDepth),
                                 static_cast<u32>(v.DisplayFrequency));
        if (ChangeDisplaySettingsExW(d.name.c_str(), &dm, nullptr, CDS_FULLSCREEN, nullptr) ==
            DISP_CHANGE_SUCCESSFUL) {
            // Placed after the switch, so that the monitor's rectangle is already that of the new
            // mode.
            PlaceOnDisplay(d, w, h);
            g_modeChanged = true;
            return;
        }
        Log_Print(kLog_Warning,
                  "ChangeDisplaySettings failed for resolution %ix%i, falling back to a supported resolution.\n", w,
                  h);
    }
    const s32 chosen = Display_ChooseFallbackMode(d.modes, w, h, static_cast<u32>(v.DisplayBitDepth),
                                                  static_cast<u32>(v.DisplayFrequency));
    // No usable mode: both the desktop and the window stay as they are.
    if (chosen < 0) return;
    const SDisplayMode& m = d.modes[static_cast<size_t>(chosen)];
    if (static_cast<s32>(m.width) != w || static_cast<s32>(m.height) != h)
        Log_Print(kLog_Warning, "%ix%i was not available, chose %ix%i as the fallback.\n", w, h,
                  static_cast<int>(m.width), static_cast<int>(m.height));
    DEVMODEW dm = ModeRecord(m.width, m.height, m.bitsPerPixel, m.refreshRate);
    const LONG result = ChangeDisplaySettingsExW(d.name.c_str(), &dm, nullptr, CDS_FULLSCREEN, nullptr);
    if (result == DISP_CHANGE_SUCCESSFUL) {
        PlaceOnDisplay(d, static_cast<s32>(m.width), static_cast<s32>(m.height));
        g_modeChanged = true;
    } else {
        Log_Print(kLog_Warning, "ChangeDisplaySettings failed: %i\n", static_cast<int>(result));
    }
}

void PlaceWindowed(bool borderless, s32 w, s32 h) {
    const DWORD style = borderless ? (WS_POPUP | WS_VISIBLE)
                                   : (WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    const DWORD exStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    SetWindowLongPtrW(g_mainWindow, GWL_STYLE, style);
    SetWindowLongPtrW(g_mainWindow, GWL_EXSTYLE, exStyle);
    RECT r = {0, 0, w, h};
    // Grows the client size w by h to the outer size, which is what SetWindowPos expects.
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    int x = 0, y = 0;
    if (g_settings.DevMode.SaveWindowPos == 1) {
        // A one-pixel probe at the saved corner. If no monitor covers it, for instance because a
        // screen was unplugged, the position stays 0, 0.
        const RECT probe = {g_settings.DevMode.WindowX, g_settings.DevMode.WindowY, g_settings.DevMode.WindowX + 1,
                            g_settings.DevMode.WindowY + 1};
        if (MonitorFromRect(&probe, MONITOR_DEFAULTTONULL)) {
            x = g_settings.DevMode.WindowX;
            y = g_settings.DevMode.WindowY;
        }
    }
    // The command line comes after the saved position and so overrides it, without the probe.
    if (g_cmdOptions.windowPosGiven) {
        x = g_cmdOptions.windowX;
        y = g_cmdOptions.windowY;
    }
    // A framed window stays inside the work area of its display (no part under the task bar or past the
    // screen): a size that does not fit shrinks, keeping its shape, and the window moves onto the area.
    if (!borderless) {
        const POINT at = {x, y};
        MONITORINFO info = {};
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTOPRIMARY), &info)) {
            const RECT& work = info.rcWork;
            const LONG frameW = (r.right - r.left) - w, frameH = (r.bottom - r.top) - h;
            const LONG roomW = work.right - work.left - frameW, roomH = work.bottom - work.top - frameH;
            // Sizes of zero or less are kept out of the divisions below, and a work area smaller
            // than the frame is left alone.
            if (roomW > 0 && roomH > 0 && w > 0 && h > 0 && (w > roomW || h > roomH)) {
                // The smaller ratio keeps the shape: a 1600x1200 client with room for 1500x900
                // gives 0.9375 and 0.75, so 0.75 is used and the result is 1200x900.
                const double k = std::min(static_cast<double>(roomW) / w, static_cast<double>(roomH) / h);
                const s32 fitW = std::max<s32>(1, static_cast<s32>(w * k)), fitH = std::max<s32>(1, static_cast<s32>(h * k));
                Log_Print(kLog_Info, "The %ix%i window does not fit the work area: %ix%i.\n", w, h, fitW, fitH);
                r = {0, 0, fitW, fitH};
                AdjustWindowRectEx(&r, style, FALSE, exStyle);
            }
            const LONG outerW = r.right - r.left, outerH = r.bottom - r.top;
            // The window's frame starts at r.left and r.top (negative) relative to its client area.
            x = std::clamp<LONG>(x, work.left, std::max<LONG>(work.left, work.right - outerW));
            y = std::clamp<LONG>(y, work.top, std::max<LONG>(work.top, work.bottom - outerH));
        }
    }
    SetWindowPos(g_mainWindow, nullptr, x, y, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    if (g_settings.DevMode.AlwaysOnTop == 1 || g_cmdOptions.alwaysOnTop)
        SetWindowPos(g_mainWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

}  // namespace

// Hands out the live list, not a copy; App_EnumerateDisplays clears and refills it.
const std::vector<SKorvDisplay>& App_Displays() { return g_displays; }

void App_EnumerateDisplays() {
    g_displays.clear();
    g_defaultDisplay = 0;
    g_displaysFromPlugin = false;
    if (VideoListsDisplays()) {
        SPluginInterface* video = Plugin_GetVideo();
        const s32 count = video->GetDisplayCount ? video->GetDisplayCount() : 0;
        const SDisplayInfo* infos = video->GetDisplayModes();
        // A plug-in that gives no records falls through to the Windows list, with
        // g_displaysFromPlugin still false.
        if (infos && count > 0) {
            g_displaysFromPlugin = true;
            for (s32 i = 0; i < count; ++i) {
                const SDisplayInfo& info = infos[i];
                char name[sizeof(info.name) + 1] = {};
                std::memcpy(name, info.name, sizeof(info.name));  // a record without its terminator stays inside
                // As many units as the name has bytes are enough, since UTF-8 text does not need
                // more UTF-16 units than it has bytes.
                wchar_t wide[sizeof(info.name) + 1] = {};
                Str_Utf8ToUtf16N(wide, sizeof(info.name) + 1, name);
                SKorvDisplay d;
                d.name = wide;
                d.left = info.x;
                d.top = info.y;
                d.width = info.width;
                d.height = info.height;
                d.modes = Display_ModesOfRecord(info);
                g_displays.push_back(std::move(d));
            }
            return;
        }
    }
    // Must be set before the enumeration, as MonitorEnumProc compares with it. The point 0, 0 lies
    // on the primary monitor.
    g_primaryMonitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    EnumDisplayMonitors(nullptr, nullptr, MonitorEnumProc, 0);
    for (SKorvDisplay& d : g_displays) {
        DEVMODEW dm = {};
        dm.dmSize = sizeof(dm);
        // Index 0 makes Windows load the mode information that the later indices read, so the
        // count starts there; the call fails past the last mode and ends the loop.
        for (DWORD n = 0; EnumDisplaySettingsExW(d.name.c_str(), n, &dm, 0); ++n)
            Display_AddMode(&d.modes, SDisplayMode{dm.dmPelsWidth, dm.dmPelsHeight, dm.dmDisplayFrequency,
                                                   dm.dmBitsPerPel});
        Display_SortModes(&d.modes);
    }
}

s32 App_FindConfiguredDisplay() {
    const bool fromPlugin = g_displaysFromPlugin;
    const std::wstring setting = g_settings.Video.Display;
    // The second pass happens only after a rebuild. If the first search misses and the source is
    // unchanged, the default display is the answer at once.
    for (int pass = 0; pass < 2; ++pass) {
        // Tested inside the loop because a rebuilt list can be empty too.
        if (g_displays.empty()) return -1;
        if (setting.empty()) return g_defaultDisplay;
        for (size_t i = 0; i < g_displays.size(); ++i)
            if (g_displays[i].name == setting) return static_cast<s32>(i);
        // Not found: the list may come from the wrong source (the video plug-in changed since it was made).
        if (pass > 0 || VideoListsDisplays() == fromPlugin) break;
        App_EnumerateDisplays();
        // The plug-in offers a list but delivered nothing, so another search for its display name
        // is given up.
        if (VideoListsDisplays() != g_displaysFromPlugin) break;
    }
    return g_defaultDisplay;
}

void App_ApplyDisplayMode() {
    if (!g_mainWindow) return;
    // Comes first, so the placement below starts from the desktop's own mode and not from an
    // earlier exclusive one.
    RestoreDesktopMode();
    // A plug-in window that was placed ends the work here: the refresh check, the cursor and the
    // viewport below are skipped as well.
    if (App_PlacePluginWindow()) return;
    const s32 index = App_FindConfiguredDisplay();
    const SKorvDisplay* display = index >= 0 ? &g_displays[static_cast<size_t>(index)] : nullptr;
    SKorvVideoSettings& v = g_settings.Video;
    // An empty setting takes the name of the display found, so later lookups search for that one
    // by name.
    if (display && v.Display[0] == 0) std::wcsncpy(v.Display, display->name.c_str(), kCfgDisplayNameUnits - 1);

    // Each dimension is forced on its own: a forced width of 800 over a configured 1280x720 gives
    // 800x720.
    const s32 w = g_pluginCmdOptions.forceWidth != 0 ? g_pluginCmdOptions.forceWidth : v.DisplayWidth;
    const s32 h = g_pluginCmdOptions.forceHeight != 0 ? g_pluginCmdOptions.forceHeight : v.DisplayHeight;
    const SDisplayPathChoice choice = Display_ChoosePath(v.DisplayMode, g_pluginCmdOptions.noBorder,
                                                         g_pluginCmdOptions.forceWidth, g_pluginCmdOptions.forceHeight);
    switch (choice.path) {
    case kDisplayPath_Covering: {
        // The primary screen's size stands in when no display was found.
        RECT r = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (display) r = {display->left, display->top, display->left + display->width, display->top + display->height};
        SetWindowLongPtrW(g_mainWindow, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        SetWindowLongPtrW(g_mainWindow, GWL_EXSTYLE, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE);
        SetWindowPos(g_mainWindow, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_FRAMECHANGED | SWP_SHOWWINDOW);
        break;
    }
    case kDisplayPath_Window:
        PlaceWindowed(choice.borderless, w, h);
        break;
    case kDisplayPath_Exclusive:
        // The switch goes by Windows device names and by modes read from Windows, so a plug-in's
        // list is not used for it.
        if (display && !g_displaysFromPlugin)
            SetExclusiveMode(*display, w, h, g_pluginCmdOptions.forceWidth != 0 || g_pluginCmdOptions.forceHeight != 0);
        break;
    case kDisplayPath_None:
        break;
    }

    if (v.ShittyFreqWarn == 1 && v.VSync == 1) {
        DEVMODEW dm = {};
        dm.dmSize = sizeof(dm);
        // A null name makes Windows report on the display the calling thread runs on.
        const wchar_t* name = display && !display->name.empty() ? display->name.c_str() : nullptr;
        const bool pal = g_settings.System.PALMode == 1;
        // A frequency of 0 or 1 is the hardware's default, not a measured rate: nothing to warn about.
        if (EnumDisplaySettingsW(name, ENUM_CURRENT_SETTINGS, &dm) && dm.dmDisplayFrequency > 1 &&
            Display_IsRefreshTooLow(static_cast<s32>(dm.dmDisplayFrequency), pal)) {
            Log_Print(kLog_Warning, "Current frequency is below minimum frequency: %i vs %i\n",
                      static_cast<int>(dm.dmDisplayFrequency), pal ? 50 : 60);
            g_lowRefreshRate = true;
        }
    }
    const bool shown = choice.effectiveMode == 1;
    // ShowCursor keeps a counter, not a flag, so it is called only on a change; repeated hides
    // would need as many shows to undo.
    if (shown != g_cursorShown) {
        g_cursorShown = shown;
        ShowCursor(shown);
    }
    // Done last, when the window has its final size, and only while the video plug-in is up.
    if (SPluginInterface* video = Plugin_GetVideo(); video && g_pluginSetup.videoUp) g_pluginShell.sizeViewport(video);
}

void App_RestoreDesktopMode() { RestoreDesktopMode(); }

void App_SetPowerRequest(bool on) {
    // Repeating the same state does nothing, so a second request cannot replace a handle that is
    // still open.
    if (on == g_power.on) return;
    g_power.on = on;
    SetThreadExecutionState(on ? (ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) : 0);
    // The power functions are looked up at run time; if one of them is missing, no request is
    // made. FreeLibrary below balances this load.
    HMODULE kernel = LoadLibraryW(L"kernel32.dll");
    if (!kernel) return;
    typedef HANDLE(WINAPI * FnCreate)(PREASON_CONTEXT);
    typedef BOOL(WINAPI * FnSetClear)(HANDLE, POWER_REQUEST_TYPE);
    auto create = reinterpret_cast<FnCreate>(reinterpret_cast<void*>(GetProcAddress(kernel, "PowerCreateRequest")));
    auto set = reinterpret_cast<FnSetClear>(reinterpret_cast<void*>(GetProcAddress(kernel, "PowerSetRequest")));
    auto clear = reinterpret_cast<FnSetClear>(reinterpret_cast<void*>(GetProcAddress(kernel, "PowerClearRequest")));
    if (create && set && clear) {
        if (on) {
            REASON_CONTEXT reason = {};
            reason.Version = POWER_REQUEST_CONTEXT_VERSION;
            reason.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
            // A writable array, because SimpleReasonString is a pointer to non-const text.
            wchar_t text[] = L"Korvane";
            reason.Reason.SimpleReasonString = text;
            HANDLE request = create(&reason);
            // PowerCreateRequest reports failure with INVALID_HANDLE_VALUE, so a null test alone
            // would not do. The handle is kept even if a set call fails, so that turning off can
            // close it.
            if (request && request != INVALID_HANDLE_VALUE) {
                g_power.request = request;
                if (!set(request, PowerRequestDisplayRequired))
                    Log_Print(kLog_Error, "PowerSetRequest/PowerRequestDisplayRequired failed.\n");
                if (!set(request, PowerRequestSystemRequired))
                    Log_Print(kLog_Error, "PowerSetRequest/PowerRequestSystemRequired failed.\n");
            }
        } else if (g_power.request) {
            // Both kinds are cleared before the handle closes, and the null afterwards marks that
            // nothing is held.
            clear(g_power.request, PowerRequestDisplayRequired);
            clear(g_power.request, PowerRequestSystemRequired);
            CloseHandle(g_power.request);
            g_power.request = nullptr;
        }
    }
    FreeLibrary(kernel);
}

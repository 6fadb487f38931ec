// KorvaneDev's main window: its procedure, the menu and accelerator commands, creation and placement.
#include <windows.h>
#include <dbt.h>

#include <cstring>
#include <string>

#include "app/cmdline.h"
#include "app/neighbours.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/runner.h"
#include "app/session.h"
#include "app/state/state_container.h"
#include "app/shell_neighbours.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_neighbours.h"
#include "app/win32/korvane_dev_plugin_window.h"
#include "app/win32/korvane_dev_tools.h"
#include "app/win32/korvane_dev_touch.h"
#include "app/window_input.h"
#include "app/win32/resource.h"
#include "debug/dbg_console.h"
#include "machine/system.h"
#include "risc/risc.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "ui/strings.h"
#include "ui/ui_manager.h"

namespace {

// Returns TRUE for the messages it handles and FALSE for the rest, which leaves those to the
// dialog manager. TRUE from WM_INITDIALOG also lets the system set the first focus.
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetDlgItemTextW(dialog, IDC_ABOUT_VERSION, App_AboutVersionText().c_str());
        return TRUE;
    }
    // IDCANCEL also comes from Esc and the title bar's close button, so each of these ends the
    // modal loop.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// Opens the software whose path another instance sent. The block belongs to the sender and is
// valid only while the message is handled, so the text is copied before use. The result goes to
// the log and the overlay, not back to the sender, because the window procedure answers 0 either
// way.
void OnCopyData(const COPYDATASTRUCT* data) {
    if (!data || data->dwData != kHandOverCopyData || !data->lpData || !App_RunnerControl().View().exists) return;
    // The text ends at its terminator or at the last whole unit inside cbData, whichever comes first.
    const wchar_t* units = static_cast<const wchar_t*>(data->lpData);
    // Whole units only: a cbData of 9 gives 4 units and the odd byte is ignored.
    const size_t count = data->cbData / sizeof(wchar_t);
    size_t length = 0;
    while (length < count && units[length] != 0) length++;
    if (length == 0) return;
    const std::wstring path(units, length);
    const bool ok = Session_OpenSoftware(path.c_str());
    Log_PrintW(ok ? kLog_Info : kLog_Error, L"Hand-over from a second instance: %ls %ls\n",
               ok ? L"opened" : L"cannot open", path.c_str());
    // The path comes from another program: it is shown, never read as markup.
    std::wstring shown = path;
    // Works on the copy, so the path that was opened and logged keeps its exact characters.
    Ui_DefuseMarkup(shown);
    if (g_strings)
        g_shellNeighbours.overlay->Notify(std::wstring(Localise(ok ? L"STR_LOADED" : L"STR_BADROM0")) +
                                          L": ***(color=[1.0,1.0,0.0])*" + shown + L"***(color=default)*");
}

// Feeds moves and button changes to the shared mouse state. With touch support loaded and
// MouseInput not 1, it drops everything even if TouchUI is 1; without touch support, TouchUI alone
// is enough to let the mouse through.
void OnMouseMove(WPARAM wParam, LPARAM lParam) {
    if (!g_inputFocused || (g_settings.Input.MouseInput != 1 && g_settings.Input.TouchUI != 1)) return;
    // With touch input on, the mouse moves only when it is wanted, and the moves Windows makes up from a touch
    // or pen contact are not mouse moves.
    if (App_TouchSupportLoaded() && (g_settings.Input.MouseInput != 1 ||
                                     (static_cast<u64>(GetMessageExtraInfo()) & 0xFF515700u) == 0xFF515700u))
        return;
    s32 x, y;
    Mouse_SplitLParam(static_cast<u64>(lParam), &x, &y);
    // g_mouse is changed under g_inputLock, the lock that also covers the wheel delta.
    std::lock_guard<std::mutex> lock(g_inputLock);
    Mouse_Move(&g_mouse, x, y, Mouse_ButtonsFromKeyFlags(static_cast<u64>(wParam)), g_settings.Input.MouseSens);
}

}  // namespace

// Widens the version text char by char, which is right for plain ASCII. The About box and its
// unattended log line both use it.
std::wstring App_AboutVersionText() {
    // The version the program writes into its save states and movies is the one it shows.
    return L"Korvane, Version " + std::wstring(kKorvBuildVersion, kKorvBuildVersion + std::strlen(kKorvBuildVersion));
}

LRESULT CALLBACK App_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        // While either flag is set, losing the window is not the end of the program: there is no
        // shutdown and no WM_QUIT, so the message loop goes on.
        if (g_recreatingWindow || g_pluginOwnsWindow) return 0;
        App_Shutdown();
        g_quit = true;
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        // Size messages can arrive before a video plug-in is up, for instance while the window is
        // being created; there is no viewport to size then.
        if (SPluginInterface* video = Plugin_GetVideo(); video && g_pluginSetup.videoUp) g_pluginShell.sizeViewport(video);
        return 0;
    case WM_PAINT:
        if (App_RunnerControl().View().exists) {
            // Marks the window as painted without drawing on it. If the area stayed invalid,
            // Windows would keep sending WM_PAINT.
            ValidateRect(window, nullptr);
        } else {
            PAINTSTRUCT ps;
            BeginPaint(window, &ps);
            EndPaint(window, &ps);
        }
        return 0;
    case WM_COPYDATA:
        OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        return 0;
    case WM_CHAR:
        // Each message carries one UTF-16 unit, so a character beyond U+FFFF arrives as two queue
        // entries.
        if (g_ui) g_ui->textInputQueue.push_back(static_cast<wchar_t>(wParam & 0xFFFF));
        return 0;
    case WM_WINDOWPOSCHANGED:
        if (g_settings.DevMode.SaveWindowPos == 1) {
            const WINDOWPOS* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
            g_settings.DevMode.WindowX = pos->x;
            g_settings.DevMode.WindowY = pos->y;
        }
        // Must still reach the default procedure, which sends WM_SIZE and WM_MOVE from here.
        // Without it the WM_SIZE case above would not see these changes.
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        // A press or a release is a move to where the mouse is, with the new buttons (the mouse's touch point).
        OnMouseMove(wParam, lParam);
        return 0;
    case WM_TOUCH:
        if (App_OnTouchMessage(wParam, lParam)) return 0;
        // The default procedure closes the touch input handle of a message that was not taken.
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_MOUSEWHEEL:
        if (g_inputFocused && g_settings.Input.TouchUI == 1) {
            std::lock_guard<std::mutex> lock(g_inputLock);
            g_wheelDelta = GET_WHEEL_DELTA_WPARAM(wParam);
        }
        return 0;
    case WM_DEVICECHANGE:
        if (!g_pluginCmdOptions.noDeviceChange) {
            Log_Print(kLog_Info, "DEVICECHANGE message: l(%016llX) w(%016llX)\n",
                      static_cast<unsigned long long>(lParam), static_cast<unsigned long long>(wParam));
            // A burst of changes gives one refresh, a second after the last of them.
            if (wParam == DBT_DEVNODES_CHANGED) {
                // Restarts the one-second wait: changes at 0, 400 and 900 ms set the timer off at
                // about 1900 ms.
                KillTimer(window, kDeviceRefreshTimer);
                SetTimer(window, kDeviceRefreshTimer, 1000, nullptr);
            }
        }
        return 0;
    case WM_TIMER:
        if (wParam == kDeviceRefreshTimer) {
            // Windows timers repeat until killed, so this makes it fire once per burst.
            KillTimer(window, kDeviceRefreshTimer);
            if (!g_pluginCmdOptions.noDeviceChange) g_deviceRefreshRequest = true;
        }
        return 0;
    case WM_COMMAND:
        // Only the low word, the command's identifier, is looked at, so a menu item and an
        // accelerator with the same identifier act alike.
        switch (LOWORD(wParam)) {
        case IDM_ABOUT:
            // With no buffer the call returns the size needed, terminator included, so 0 means the
            // variable is not set; any value turns the modal box, which would wait for someone to
            // close it, into a log line.
            if (GetEnvironmentVariableW(L"KORVANE_UNATTENDED", nullptr, 0) == 0)
                DialogBoxParamW(g_instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), window, AboutDialogProc, 0);
            else
                Log_PrintW(kLog_Info, L"About: %ls\n", App_AboutVersionText().c_str());
            return 0;
        case IDM_EXIT:
            // Sends WM_DESTROY before it returns, so the shutdown happens in that case above.
            DestroyWindow(window);
            return 0;
        case IDM_OPEN:
        case IDM_LOADSTATE:
        case IDM_SAVESTATE:
        case IDM_AUDIOINTERP:
        case IDM_AUDIOLOWPASS:
        case IDM_ZOOM:
            return 0;
        case IDM_GPUTRACE:
        case IDM_GPUHEAT:
        case IDM_DSPTRACE:
        case IDM_DSPHEAT:
        case IDM_FRAMEDUMP:
        case IDM_OPBITMAPDUMP:
        case IDM_RISCDISASM:
        case IDM_M68KHEAT:
            g_shellNeighbours.dialogs->Show(L"This feature is only available in development builds.", kDialog_Error);
            return 0;
        case IDM_JERRYDUMP:
            g_shellNeighbours.dialogs->Show(L"This feature is now only available through the debugger.",
                                            kDialog_Error);
            return 0;
        // The Developer menu's commands turn the runner's state over as it stands when the runner applies them, so
        // that two given before it got to the first act twice.
        case IDM_EMUSPEED:
            App_RunnerControl().NextFieldsPerStep();
            return 0;
        case IDM_PAUSE:
            // Flips only the debugger's hold. The other holds are separate bits, so the machine
            // can stay held after this one is let go.
            App_RunnerControl().ToggleHold(kRunnerHold_Debugger);
            return 0;
        case IDM_STEPFRAME:
            App_RunnerControl().StepFields(1);
            return 0;
        case IDM_RESET:
            Session_SoftReset(&App_RunnerControl());
            return 0;
        case IDM_PIPELINE:
            // Both RISC processors switch together between plain and timed (scoreboard) dispatch.
            App_RunnerControl().TogglePlainDispatch();
            return 0;
        case IDM_FREEBLITS:
            App_RunnerControl().ToggleInstantBlits();
            return 0;
        case IDM_RAMSTOMP:
            App_RamStomp();
            return 0;
        case IDM_RAMDUMP:
            App_RamDump();
            return 0;
        case IDM_SCREENSHOT:
            // Only raises a request; no picture is taken inside the window procedure.
            g_screenshotRequest = true;
            return 0;
        case IDM_DATAFINDER:
            g_dbgRequests.dataFinder = true;
            return 0;
        case IDM_RESTART:
            // The restart replaces the main window, so it is only requested here and does not
            // destroy the window from within its own command.
            g_restartLevel = 3;
            return 0;
        case IDM_SWAPDISC:
            App_SwapDisc();
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Creates the window hidden, as WS_VISIBLE is not among the styles, and returns null on failure.
// The class g_className must be registered beforehand.
HWND App_CreateMainWindow() {
    const DWORD exStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    // Without WS_THICKFRAME and WS_MAXIMIZEBOX the user can move and minimise the window but has
    // no border to drag and no maximise button.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    RECT r = {0, 0, 960, 720};
    // Grows the 960x720 client area to the outer size. Left and top become negative, so the width
    // is right minus left: edges of -3 and 963 would give 966. FALSE means that no menu bar is
    // counted.
    AdjustWindowRectEx(&r, style & ~(WS_CLIPSIBLINGS | WS_CLIPCHILDREN), FALSE, exStyle);
    return CreateWindowExW(exStyle, g_className, g_title, style, 0, 0, r.right - r.left, r.bottom - r.top, nullptr,
                           nullptr, g_instance, nullptr);
}

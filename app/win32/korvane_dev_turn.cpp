// KorvaneDev's main-thread turn, the parts that act on requests and on the user's input: fullscreen toggling
// (Alt+Enter and the function key), run-forward, the refresh-rate warning, software and holds queued for the
// turn, the mouse held inside the window, the input plug-in's analog preferences and mouse motion, and player
// 1's emulator functions (the developer ones included).
#include <windows.h>

#include <algorithm>
#include <string>

#include "app/cmdline.h"
#include "app/input/input_bindings.h"
#include "app/input/input_poll.h"
#include "app/input/touch_input.h"
#include "app/neighbours.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/runner.h"
#include "app/session.h"
#include "app/shell_neighbours.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_display.h"
#include "app/win32/korvane_dev_present.h"
#include "app/win32/korvane_dev_touch.h"
#include "app/win32/korvane_dev_turn.h"
#include "app/win32/states_input_win32.h"
#include "app/window_input.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "machine/system.h"
#include "ui/ui_manager.h"

namespace {

bool g_fullscreenRequest = false;
bool g_reloadRequest = false;
// Queued for the turn by the script host.
std::wstring g_pendingOpen;
// The mouse held inside the window: the flag and the window rectangle the clip was made for.
bool g_mouseCaptured = false;
RECT g_captureRect = {};
// Enter as the last valid key state saw it (Alt+Enter acts on Enter going down).
bool g_enterWasDown = false;
// The touch UI's pointer has been placed where the system's cursor stood when the window first had focus.
bool g_touchPointerStarted = false;

// The mouse's finger starts where the user's cursor is (the window's centre when it is outside or unknown).
void StartTouchPointer() {
    if (g_touchPointerStarted || g_settings.Input.TouchUI != 1 || !g_inputFocused || !g_mainWindow) return;
    RECT client;
    if (!GetClientRect(g_mainWindow, &client)) return;
    const LONG w = client.right - client.left, h = client.bottom - client.top;
    if (w <= 0 || h <= 0) return;
    POINT p;
    if (GetCursorPos(&p) && ScreenToClient(g_mainWindow, &p)) {
        g_touch.cursorX = static_cast<f32>(std::clamp<LONG>(p.x, 0, w - 1));
        g_touch.cursorY = static_cast<f32>(std::clamp<LONG>(p.y, 0, h - 1));
    } else {
        g_touch.cursorX = static_cast<f32>(w / 2);
        g_touch.cursorY = static_cast<f32>(h / 2);
    }
    g_touchPointerStarted = true;
}

void ToggleFullscreen() {
    SKorvVideoSettings& v = g_settings.Video;
    v.DisplayMode = v.DisplayMode != 1 ? 1 : 0;
    Log_Print(kLog_Info, "Fullscreen toggled: display mode %d.\n", v.DisplayMode);
    App_ApplyDisplayMode();
}

}  // namespace

STurnRunnerView g_turnRunnerView;

void App_QueueOpen(const wchar_t* path) { g_pendingOpen = path ? path : L""; }

void App_ResetTitleRunState() {
    Present_SetAspectOverride(0.0);
    g_pendingOpen.clear();
    SKorvLockGuard lock(&g_inputPoll.lock);
    g_inputPoll.fastForwardToggle = false;
    g_inputPoll.rewindToggle = false;
}

void App_TurnRequests() {
    if (g_fullscreenRequest) {
        g_fullscreenRequest = false;
        ToggleFullscreen();
    }
    // The runner reads it at each field it runs; it is given again only when the runner's differs.
    IRunnerControl& runner = App_RunnerControl();
    const u32 forward = static_cast<u32>(std::max(0, g_settings.System.RunForward));
    const SRunnerView view = runner.View();
    if (view.exists && view.runForward != forward) runner.SetRunForward(forward);
    if (!g_pendingOpen.empty()) {
        const std::wstring path = std::move(g_pendingOpen);
        g_pendingOpen.clear();
        Session_OpenSoftware(path.c_str());
    }
}

bool App_TouchPointerStarted() { return g_touchPointerStarted; }

void App_TurnMouseCapture() {
    if (!g_mainWindow) return;
    StartTouchPointer();
    const SKorvInputSettings& in = g_settings.Input;
    const bool capture = g_inputFocused && (in.MouseInput == 1 || in.TouchUI == 1);
    if (!capture) {
        if (!g_mouseCaptured) return;
        ClipCursor(nullptr);
        g_mouseCaptured = false;
        return;
    }
    RECT r;
    if (!GetWindowRect(g_mainWindow, &r)) return;
    const POINT centre = {r.left + ((r.right - r.left) >> 1), r.top + ((r.bottom - r.top) >> 1)};
    POINT cursor;
    if (GetCursorPos(&cursor)) {
        // The warp to the centre below is no motion of the user's.
        std::lock_guard<std::mutex> lock(g_inputLock);
        if (g_mouse.hasPrevious) {
            g_mouse.previousX += centre.x - cursor.x;
            g_mouse.previousY += centre.y - cursor.y;
        }
    }
    if (!g_mouseCaptured || !EqualRect(&r, &g_captureRect)) {
        g_captureRect = r;
        g_mouseCaptured = true;
        const s32 qw = (r.right - r.left) / 4, qh = (r.bottom - r.top) / 4;
        const RECT clip = {r.left + qw, r.top + qh, r.right - qw, r.bottom - qh};
        ClipCursor(&clip);
    }
    SetCursorPos(centre.x, centre.y);
}

void App_TurnInput() {
    SPluginInterface* input = App_OpenInputPlugin();
    if (g_inputFocused && input && input->InputSetAnalogConfig) {
        const SKorvInputSettings& in = g_settings.Input;
        input->InputSetAnalogConfig(in.AnalDeadMice, in.AnalToDigi, in.AnalExpo);
    }
    // The mouse motion and buttons gathered since the last turn go to the runner's poll, which hands them to
    // the input plug-in; without the capture they are dropped.
    f32 dx = 0.0f, dy = 0.0f;
    u32 buttons = 0;
    s32 pixelsX = 0, pixelsY = 0;  // the motion in window pixels, for the mouse's touch point
    u32 buttonsNow = 0;
    {
        std::lock_guard<std::mutex> lock(g_inputLock);
        if (g_mouseCaptured) {
            dx = g_mouse.motionX;
            dy = g_mouse.motionY;
            buttons = g_mouse.sumButtons;
            pixelsX = g_mouse.sumDx;
            pixelsY = g_mouse.sumDy;
            buttonsNow = g_mouse.buttons;
        }
        g_mouse.motionX = g_mouse.motionY = 0.0f;
        g_mouse.sumDx = g_mouse.sumDy = 0;
        g_mouse.sumButtons = 0;
    }
    // A press released again before this turn (a turn late on a busy machine) still touches: this turn
    // sees the button down, the next one up.
    App_TouchMouseTurn(pixelsX, pixelsY, buttonsNow | buttons, pixelsX != 0 || pixelsY != 0);
    // While the machine does not step, the runner's poll does not read player 1's functions: the turn reads
    // them, so that a held machine can be let go, stepped or closed from the keys. While the UI takes the
    // input (menu or text entry) its own read of player 1 gives them.
    const bool uiTakesInput = g_ui && (g_ui->MenuShown() || g_ui->TextEntryOpen());
    bool stopped = !uiTakesInput;
    if (const SRunnerView view = App_RunnerControl().View(); view.exists) {
        stopped = stopped && (!view.softwareLoaded || view.holds != 0);
        // What presentation needs of the runner this turn, from this one view.
        g_turnRunnerView.pal = view.pal;
        g_turnRunnerView.areaHeight = view.areaHeight;
    }
    SKorvLockGuard g(&g_inputPoll.lock);
    g_inputPoll.mouseDx += dx;
    g_inputPoll.mouseDy += dy;
    g_inputPoll.mouseButtons |= buttons;
    if (stopped && g_inputFocused && input && g_inputPoll.input == input) {
        SJaguarPadInput pad = {};
        u64 functions = 0;
        if (input->InputUpdateKeyboard) input->InputUpdateKeyboard();
        Input_ReadPlayer(&pad, input, 0, &functions);
        g_inputPoll.emulatorWord = functions;
    }
}

void App_TurnFunctions(u64 pressed) {
    bool textEntry, menuOpen, altEnter = false;
    {
        SKorvLockGuard g(&g_inputPoll.lock);
        textEntry = g_inputPoll.textEntryOpen;
        menuOpen = g_inputPoll.menuOpen;
        // Alt+Enter: Enter going down while Alt is held, once per press.
        if (g_inputPoll.keysValid) {
            const bool enter = (g_inputPoll.keys[VK_RETURN] & 0x80) != 0;
            altEnter = enter && !g_enterWasDown && (g_inputPoll.keys[VK_MENU] & 0x80) != 0;
            g_enterWasDown = enter;
        }
    }
    if (altEnter) g_fullscreenRequest = true;
    if (textEntry) return;
    if ((pressed & kEmuFn_Chat) && g_appNeighbours.netplay->SessionExists()) g_shellNeighbours.overlay->OpenChatPrompt();
    if (pressed & kEmuFn_TouchOverlay) g_shellNeighbours.overlay->TogglePadOverlay();
    IRunnerControl& runner = App_RunnerControl();
    if (menuOpen || !g_devMode || !runner.View().exists) return;
    if (pressed & kEmuFn_Reload) {
        Log_Print(kLog_Info, "Developer function: reload.\n");
        g_reloadRequest = true;
    }
    if (pressed & kEmuFn_Hold) {
        // A key pressed by a person: the view has long shown the last press's hold.
        const bool on = (runner.View().holds & kRunnerHold_Debugger) == 0;
        runner.SetHold(kRunnerHold_Debugger, on);
        Log_Print(kLog_Info, "Developer function: hold %s.\n", on ? "on" : "off");
    }
    if (pressed & kEmuFn_FrameStep) {
        runner.StepFields(1);
        Log_Print(kLog_Info, "Developer function: frame step.\n");
    }
    if ((pressed & kEmuFn_Quit) && !g_quitPosted && g_mainWindow) {
        g_quitPosted = true;
        Log_Print(kLog_Info, "Developer function: quit.\n");
        PostMessageW(g_mainWindow, WM_CLOSE, 0, 0);
    }
    if (pressed & kEmuFn_Fullscreen) g_fullscreenRequest = true;
}

void App_TurnReload() {
    if (!g_reloadRequest) return;
    g_reloadRequest = false;
    // A disc title reloads its disc (its cartridge slot holds the CD BIOS).
    const std::wstring path = !g_session.discPath.empty() ? g_session.discPath : g_session.cartPath;
    if (!path.empty()) Session_OpenSoftware(path.c_str());
}

// KorvaneDev's touch input: registration of the main window (the entry points looked up in User32 at run time,
// since older systems lack them), WM_TOUCH records queued for the main loop, and the loop applying the queues to
// the touch points: downs and moves before the turn, ups after it. The mouse stands in for a finger. The
// touch overlay and the pad wheel reach the emulated pads through the runner's input poll.
#include <windows.h>

#include <vector>

#include "app/input/input_poll.h"
#include "app/input/touch_input.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_overlay.h"
#include "app/win32/korvane_dev_touch.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "machine/pads.h"
#include "ui/ui_manager.h"

// Turns the system's touch messages into touch points and joins those points, the pad overlay and
// the pad wheel to the UI manager. App_OnTouchMessage copies a message's records into
// g_touchQueues; App_TouchApplyContacts then takes both queues and applies the contacts, and
// App_TouchApplyReleases applies the releases taken by that same call, so the two run in that
// order around a turn. g_touchSupport holds the result of the run-time lookup, and its user32
// handle doubles as the sign that messages can be read. App_InstallTouchHooks connects the poll
// and the touch points to the UI.
static_assert(kTouchRecord_Move == TOUCHEVENTF_MOVE && kTouchRecord_Down == TOUCHEVENTF_DOWN &&
                  kTouchRecord_Up == TOUCHEVENTF_UP && kTouchRecord_ContactArea == TOUCHINPUTMASKF_CONTACTAREA,
              "touch records keep the system's flag bits");

namespace {

typedef BOOL(WINAPI* FnRegisterTouchWindow)(HWND, ULONG);
typedef BOOL(WINAPI* FnGetTouchInputInfo)(HTOUCHINPUT, UINT, PTOUCHINPUT, int);
typedef BOOL(WINAPI* FnCloseTouchInputHandle)(HTOUCHINPUT);

// user32 is set only when all three entries were found, so a non-null handle means getInfo and
// closeHandle can be called. tried keeps a failed lookup from being repeated on the next pass.
struct STouchSupport {
    bool tried = false;
    HMODULE user32 = nullptr;
    FnRegisterTouchWindow registerWindow = nullptr;
    FnGetTouchInputInfo getInfo = nullptr;
    FnCloseTouchInputHandle closeHandle = nullptr;
    HWND registered = nullptr;  // the window registration was made for
    bool digitizer = false;
} g_touchSupport;

// The loop's side of the two queues, swapped with the window procedure's at the top of each pass.
std::vector<STouchEvent> g_loopContacts, g_loopReleases;

// Looks the entries up once, then registers the main window if it is not the one registered last.
// App_TouchApplyContacts calls it on each pass with touch on, so the usual way out is the early
// return on an unchanged window.
void LoadTouchSupport() {
    STouchSupport& t = g_touchSupport;
    if (!t.tried) {
        t.tried = true;
        HMODULE module = LoadLibraryW(L"User32.dll");
        if (!module) return;
        auto entry = [module](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
        t.registerWindow = reinterpret_cast<FnRegisterTouchWindow>(entry("RegisterTouchWindow"));
        t.getInfo = reinterpret_cast<FnGetTouchInputInfo>(entry("GetTouchInputInfo"));
        t.closeHandle = reinterpret_cast<FnCloseTouchInputHandle>(entry("CloseTouchInputHandle"));
        // A partial set is no use: records might be read but their handle not closed. The pointers
        // are cleared because they point into the module being let go.
        if (!t.registerWindow || !t.getInfo || !t.closeHandle) {
            Log_Print(kLog_Info, "Touch input is not available on this system.\n");
            t.registerWindow = nullptr;
            t.getInfo = nullptr;
            t.closeHandle = nullptr;
            FreeLibrary(module);
            return;
        }
        t.user32 = module;
    }
    // A level-3 restart creates a new main window: it is registered in its turn.
    if (!t.user32 || t.registered == g_mainWindow) return;
    if (t.registerWindow(g_mainWindow, 0)) {
        t.registered = g_mainWindow;
        t.digitizer = GetSystemMetrics(SM_DIGITIZER) != 0;
        Log_Print(kLog_Info, "Touch input registered (digitizer: %s).\n", t.digitizer ? "yes" : "no");
    } else if (!t.registered) {
        // Registration failed: touch stays off for the run.
        Log_Print(kLog_Info, "Touch input could not be registered (%lu).\n",
                  static_cast<unsigned long>(GetLastError()));
        // Clearing user32 makes App_OnTouchMessage decline messages. tried stays true, so the
        // library is not loaded again until App_FreeTouchSupport resets the struct.
        FreeLibrary(t.user32);
        t.user32 = nullptr;
        t.getInfo = nullptr;
        t.closeHandle = nullptr;
    }
}

// Built afresh for each use, so a resize between contacts and releases is followed. Sizes stay 0
// where there is no window or no video plug-in to ask.
STouchView CurrentView() {
    STouchView view = {};
    RECT client;
    if (g_mainWindow && GetClientRect(g_mainWindow, &client)) {
        view.clientWidth = static_cast<f32>(client.right - client.left);
        view.clientHeight = static_cast<f32>(client.bottom - client.top);
    }
    SPluginInterface* video = Plugin_GetVideo();
    if (video && video->GetUISize) video->GetUISize(&view.uiWidth, &view.uiHeight);
    return view;
}

}  // namespace

bool App_TouchSupportLoaded() { return g_touchSupport.user32 != nullptr; }
bool App_TouchHasDigitizer() { return g_touchSupport.digitizer; }

void App_FreeTouchSupport() {
    if (g_touchSupport.user32) FreeLibrary(g_touchSupport.user32);
    g_touchSupport = STouchSupport();  // tried again for the next main window
}

bool App_OnTouchMessage(WPARAM wParam, LPARAM lParam) {
    const STouchSupport& t = g_touchSupport;
    if (g_settings.Input.TouchUI != 1 || !t.user32) return false;
    const HTOUCHINPUT handle = reinterpret_cast<HTOUCHINPUT>(lParam);
    const UINT count = static_cast<UINT>(wParam & 0xFFFFFFFFu);
    std::vector<TOUCHINPUT> inputs(count);
    // These exits come before closeHandle because a message answered with false still needs its
    // handle open when DefWindowProcW gets it.
    if (count == 0 || !t.getInfo(handle, count, inputs.data(), sizeof(TOUCHINPUT))) return false;
    POINT origin = {0, 0};
    if (ClientToScreen(g_mainWindow, &origin)) {
        // TOUCHINPUT gives positions and contact sizes in hundredths of a screen pixel, so a touch
        // at pixel 250 arrives as 25000. They are copied unscaled, while the client origin passed
        // with them is in whole pixels.
        std::vector<STouchRecord> records(count);
        for (UINT i = 0; i < count; ++i) {
            const TOUCHINPUT& in = inputs[i];
            STouchRecord& r = records[i];
            r.x = in.x;
            r.y = in.y;
            r.id = in.dwID;
            r.flags = in.dwFlags;
            r.mask = in.dwMask;
            r.contactWidth = in.cxContact;
            r.contactHeight = in.cyContact;
        }
        Input_QueueTouchRecords(&g_touchQueues, records.data(), count, static_cast<f32>(origin.x),
                                static_cast<f32>(origin.y));
    }
    // Closed even when ClientToScreen failed and nothing was queued, since the true below keeps
    // DefWindowProcW from closing it.
    t.closeHandle(handle);
    return true;
}

// Both queues are taken together, so a finger that went down and up between two passes has its
// down applied now and its up kept in g_loopReleases until after the turn, which therefore still
// sees the tap.
void App_TouchApplyContacts() {
    if (g_settings.Input.TouchUI != 1) return;
    if (g_mainWindow) LoadTouchSupport();
    Input_TakeTouchQueues(&g_touchQueues, &g_loopContacts, &g_loopReleases);
    Input_ApplyTouchEvents(&g_touch, g_loopContacts.data(), g_loopContacts.size(), CurrentView());
}

void App_TouchApplyReleases() {
    if (g_settings.Input.TouchUI != 1) return;
    Input_ApplyTouchEvents(&g_touch, g_loopReleases.data(), g_loopReleases.size(), CurrentView());
    // Emptied once applied, so the same ups are not applied a second time.
    g_loopReleases.clear();
}

void App_InstallTouchHooks() {
    // The runner thread reaches the UI manager under the lock that its replacement takes.
    g_inputPoll.hooks.applyPadWheel = [](SJaguarPadInput* pad, u32 player) {
        std::lock_guard<std::mutex> lock(g_uiLock);
        if (g_ui) g_ui->ApplyPadWheel(player, pad);
    };
    // The overlay's buttons go to the one pad named by device, while swipes are offered to each
    // pad. device is checked against count before it is used as an index.
    g_inputPoll.hooks.applyTouchOverlay = [](SJaguarPadInput* pads, u32 count, u32 device) {
        std::lock_guard<std::mutex> lock(g_uiLock);
        if (!g_ui || device >= count) return;
        g_ui->ApplyTouchOverlayMasks(&pads[device]);
        const f32 sens = g_settings.Input.SwipeSens;
        // A sensitivity of 0.1 or less turns swipes off; above that it is scaled by 8, so 0.5
        // gives 4.0.
        if (sens > 0.1f)
            for (u32 i = 0; i < count; ++i) g_ui->ApplyTouchSwipe(&pads[i], sens * 8.0f);
    };
    g_pluginShell.uiTouchLayoutSize = [](f32* measure) {
        // With the overlay on, the menu leaves room for it: its size follows the screen's shape.
        const SKorvInputSettings& in = g_settings.Input;
        // The height test also guards the division below: 1280 by 720 UI units give a measure of
        // about 1.78.
        if (!g_ui || in.TouchUI != 1 || in.TouchOverlay != 1 || g_ui->uiHeight <= 0.0f) return false;
        if (!Touch_CurrentLayout(g_ui, nullptr)->HasDefaultPos) return false;
        if (measure) *measure = g_ui->uiWidth / g_ui->uiHeight;
        return true;
    };
    g_pluginShell.uiClearScriptTouchMask = [] {
        if (g_ui) g_ui->hiddenTouchElements = 0;
    };
    STouchHooks& h = g_touch.hooks;
    h.windowSize = [](f32* width, f32* height) {
        const STouchView view = CurrentView();
        *width = view.clientWidth;
        *height = view.clientHeight;
    };
    h.uiSize = [](f32* width, f32* height) {
        SPluginInterface* video = Plugin_GetVideo();
        if (video && video->GetUISize) video->GetUISize(width, height);
    };
    h.uiExists = [] { return g_ui != nullptr; };
    h.menuOpen = [] { return g_ui && g_ui->MenuShown(); };
    h.queueRelease = [](u64 id) {
        if (g_ui) g_ui->NoteTouchEnded(id);
    };
    h.hitTestOverlay = [](f32 x, f32 y, f32 radius) {
        if (!g_ui || g_settings.Input.TouchOverlay != 1) return false;
        // The masks are scratch space here; the caller learns just whether something was hit.
        s32 masks[kTouchLayoutElements] = {};
        const f32 at[2] = {x, y};
        return g_ui->HitTestTouchOverlay(masks, at, radius) > 0;
    };
    h.swipe = [](f32 dx, f32 dy, u64 id, bool clear) {
        if (g_ui) g_ui->AddTouchSwipe(dx, dy, id, clear);
    };
}

// mouseIndex is negative while the mouse is not touching. Comparing it before and after
// Input_UpdateMouseTouch finds the turn on which a touch began, so the log gets one line per
// press.
void App_TouchMouseTurn(s32 dx, s32 dy, u32 buttons, bool moved) {
    g_touch.motionX += static_cast<f32>(dx);
    g_touch.motionY += static_cast<f32>(dy);
    g_touch.motionReceived = g_touch.motionReceived || moved;
    // Keeps the two lowest button bits: 5 becomes 1.
    g_touch.mouseButtons = buttons & 3;
    const bool down = g_touch.mouseIndex >= 0;
    Input_UpdateMouseTouch(&g_touch);
    if (!down && g_touch.mouseIndex >= 0) {
        const STouchPoint& p = g_touch.points[g_touch.mouseIndex];
        Log_Print(kLog_Info, "Mouse touch at %.1f, %.1f (UI units).\n", p.x, p.y);
    }
}

void App_TouchTurn() {
    if (!g_ui) return;
    u32 wheelPlayers;
    {
        // Held just for the copy, so the UI calls below do not run under the poll's lock.
        SKorvLockGuard g(&g_inputPoll.lock);
        wheelPlayers = g_inputPoll.padWheelMask;
    }
    g_ui->SetPadWheelMask(wheelPlayers);
    if (g_ui->PollTouchMenuButton()) App_OpenMenu();
}

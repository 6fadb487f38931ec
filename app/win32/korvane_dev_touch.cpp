// KorvaneDev's touch input: registration of the main window (the entry points looked up in User32 at run time,
// since older systems lack them), WM_TOUCH records queued for the main loop, and the loop applying the queues to
// the touch points: downs and moves before the turn, ups after it.
#include <windows.h>

#include <vector>

#include "app/input/touch_input.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/win32/korvane_dev.h"
#include "core/log.h"
#include "core/settings.h"

static_assert(kTouchRecord_Move == TOUCHEVENTF_MOVE && kTouchRecord_Down == TOUCHEVENTF_DOWN &&
                  kTouchRecord_Up == TOUCHEVENTF_UP && kTouchRecord_ContactArea == TOUCHINPUTMASKF_CONTACTAREA,
              "touch records keep the system's flag bits");

namespace {

typedef BOOL(WINAPI* FnRegisterTouchWindow)(HWND, ULONG);
typedef BOOL(WINAPI* FnGetTouchInputInfo)(HTOUCHINPUT, UINT, PTOUCHINPUT, int);
typedef BOOL(WINAPI* FnCloseTouchInputHandle)(HTOUCHINPUT);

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
        FreeLibrary(t.user32);
        t.user32 = nullptr;
        t.getInfo = nullptr;
        t.closeHandle = nullptr;
    }
}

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
    if (count == 0 || !t.getInfo(handle, count, inputs.data(), sizeof(TOUCHINPUT))) return false;
    POINT origin = {0, 0};
    if (ClientToScreen(g_mainWindow, &origin)) {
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
    t.closeHandle(handle);
    return true;
}

void App_TouchApplyContacts() {
    if (g_settings.Input.TouchUI != 1) return;
    if (g_mainWindow) LoadTouchSupport();
    Input_TakeTouchQueues(&g_touchQueues, &g_loopContacts, &g_loopReleases);
    Input_ApplyTouchEvents(&g_touch, g_loopContacts.data(), g_loopContacts.size(), CurrentView());
}

void App_TouchApplyReleases() {
    if (g_settings.Input.TouchUI != 1) return;
    Input_ApplyTouchEvents(&g_touch, g_loopReleases.data(), g_loopReleases.size(), CurrentView());
    g_loopReleases.clear();
}

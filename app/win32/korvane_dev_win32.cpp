// KorvaneDev: the Windows program. Entry and start-up, the main window and its procedure, the main loop
// with its message pump, the main-thread turn (pacing, frames, save data) and frame presentation.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_strings.h"
#include "app/calendar.h"
#include "app/cmdline.h"
#include "app/neighbours.h"
#include "app/paths.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/plugin_host/screen_effect_manager.h"
#include "app/runner.h"
#include "app/save_data.h"
#include "app/screenshot.h"
#include "app/session.h"
#include "app/shell_neighbours.h"
#include "app/thread_clock.h"
#include "app/win32/resource.h"
#include "core/config.h"
#include "core/file.h"
#include "core/log.h"
#include "core/settings.h"

namespace {

enum : u32 { kHandOverCopyData = 1690, kSaveDataPeriodMs = 500 };
const wchar_t kSingleInstanceMutex[] = L"ferngrotto.korvane.mutex";
const wchar_t kBrokenText[] =
    L"Everything is broken, even the localization system failed to initialize. I'm sorry this fate has befallen "
    L"you. Enable logging and check the log for details.";

wchar_t g_title[100];
wchar_t g_className[100];
HINSTANCE g_instance = nullptr;
HWND g_mainWindow = nullptr;
HACCEL g_accelerators = nullptr;
bool g_quit = false;
bool g_devMode = false;
bool g_shutDown = false;
u32 g_dateTheme = 0;
u32 g_keyPadTable[256];
HANDLE g_singleInstance = nullptr;
HANDLE g_console = nullptr;
bool g_screenshotRequest = false;
bool g_exitAfterScreenshot = false;
bool g_quitPosted = false;
std::vector<wchar_t> g_typed;

// Turn pacing, by the program's own clock.
f64 g_nextTurnMs = 0.0;
f64 g_lastTurnMs = 0.0;
f64 g_turnSumMs = 0.0;
u64 g_turns = 0;
u64 g_framesShown = 0;

// The picture of the last frame, kept for redraws between frames.
u32 g_pictureWidth = 0, g_pictureHeight = 0;

// Dialog services over Win32: unattended runs (KORVANE_UNATTENDED set) only log.
class CWin32Dialogs final : public IAppDialogs {
public:
    s32 Show(const wchar_t* text, u32 kind) override {
        wchar_t flag[8];
        if (GetEnvironmentVariableW(L"KORVANE_UNATTENDED", flag, 8) > 0) return IAppDialogs::Show(text, kind);
        UINT type = MB_OK;
        if (kind & kDialog_Error) type |= MB_ICONERROR;
        if (kind & kDialog_Question) type = MB_YESNO | MB_ICONQUESTION;
        if (kind & kDialog_Info) type |= MB_ICONINFORMATION;
        return MessageBoxW(g_mainWindow, text, nullptr, type);
    }
};
CWin32Dialogs g_win32Dialogs;

const wchar_t* Localise(const wchar_t* key) { return g_strings ? g_strings->GetString(key, true) : key; }

void ConsoleLogSink(s32 level, const char* prefix, const char* text) {
    if (!g_console) return;
    const char* colour = level == 1 ? "\x1b[1;33m" : level == 2 ? "\x1b[1;31m" : "\x1b[0;37m";
    char buffer[4096];
    const int n = std::snprintf(buffer, sizeof(buffer), "%s%s%s", colour, prefix ? prefix : "", text ? text : "");
    if (n <= 0) return;
    DWORD written = 0;
    WriteConsoleA(g_console, buffer, static_cast<DWORD>(std::min<int>(n, sizeof(buffer) - 1)), &written, nullptr);
}

void OpenConsole() {
    if (!AllocConsole()) return;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    g_console = out;
    SetConsoleMode(out, 7);
    Log_SetSink(ConsoleLogSink);
    Log_SetVerbose(true);
}

bool SingleInstance(const std::wstring& software) {
    g_singleInstance = CreateMutexW(nullptr, FALSE, kSingleInstanceMutex);
    if (GetLastError() != ERROR_ALREADY_EXISTS) return true;
    if (software.empty()) return false;
    if (g_mainWindow) {
        DestroyWindow(g_mainWindow);
        g_mainWindow = nullptr;
    }
    HWND first = FindWindowW(g_className, g_title);
    if (!first) return false;
    COPYDATASTRUCT data;
    data.dwData = kHandOverCopyData;
    data.cbData = static_cast<DWORD>((software.size() + 1) * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(software.c_str());
    Log_PrintW(kLog_Info, L"Handing %ls to the running instance.\n", software.c_str());
    SendMessageW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    return false;
}

void FillKeyPadTable() {
    std::fill(std::begin(g_keyPadTable), std::end(g_keyPadTable), 0u);
    const struct {
        int key;
        u32 mask;
    } keys[] = {{'Q', 0x1},      {'D', 0x2},      {VK_UP, 0x4},     {VK_DOWN, 0x8},   {VK_LEFT, 0x10},
                {VK_RIGHT, 0x20}, {'S', 0x40},     {'O', 0x80},      {'7', 0x100},     {'4', 0x200},
                {'1', 0x400},    {'A', 0x800},    {'0', 0x1000},    {'8', 0x2000},    {'5', 0x4000},
                {'2', 0x8000},   {'W', 0x10000},  {'P', 0x20000},   {'9', 0x40000},   {'6', 0x80000},
                {'3', 0x100000}};
    for (const auto& k : keys) g_keyPadTable[k.key] = k.mask;
}

void SetDpiAwareness() {
    if (HMODULE shcore = LoadLibraryW(L"Shcore.dll")) {
        typedef HRESULT(WINAPI * FnSetAwareness)(int);
        auto fn = reinterpret_cast<FnSetAwareness>(reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
        if (fn) {
            fn(2);
            FreeLibrary(shcore);
            return;
        }
        FreeLibrary(shcore);
    }
    if (HMODULE user = LoadLibraryW(L"User32.dll")) {
        typedef BOOL(WINAPI * FnSetAware)();
        auto fn = reinterpret_cast<FnSetAware>(reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDPIAware")));
        if (fn) fn();
        FreeLibrary(user);
    }
}

// The input poll of the runner thread: pad 1 from the keyboard while the window has the focus.
u32 PollKeyboard(SJaguarPadInput pads[kPadMaxDevices], CJaguarSystem*, void*) {
    u32 buttons = 0;
    const bool focus = g_cmdOptions.backgroundInput || GetForegroundWindow() == g_mainWindow;
    if (focus)
        for (int k = 0; k < 256; k++)
            if (g_keyPadTable[k] && (GetAsyncKeyState(k) & 0x8000)) buttons |= g_keyPadTable[k];
    pads[0].buttons = buttons;
    pads[0].type = kPadType_Standard;
    return 1;
}

// ---- Presentation ----

void PictureRect(f32 rect[4], u32 width, u32 height, SPluginInterface* video) {
    f32 bw = 960.0f, bh = 720.0f;
    if (video->GetBackbufferSize) video->GetBackbufferSize(&bw, &bh);
    (void)width;
    (void)height;
    // The picture keeps the console's 4:3 shape and fills the back buffer's height or width.
    f32 w = bw, h = bw * 3.0f / 4.0f;
    if (h > bh) {
        h = bh;
        w = bh * 4.0f / 3.0f;
    }
    rect[0] = std::floor((bw - w) * 0.5f);
    rect[1] = std::floor((bh - h) * 0.5f);
    rect[2] = w;
    rect[3] = h;
}

void TakeScreenshot(const SRunnerFrame* frame) {
    const std::wstring path = Session_GetScreenshotPath();
    const bool ok = Screenshot_WriteTga(path.c_str(), frame->pixels, frame->width, frame->height);
    Log_PrintW(ok ? kLog_Info : kLog_Error, L"%ls %ls\n",
               Localise(ok ? L"STR_SCREENSHOT_SUCCESS" : L"STR_SCREENSHOT_FAILED"), path.c_str());
    if (g_exitAfterScreenshot && !g_quitPosted) {
        g_quitPosted = true;
        PostMessageW(g_mainWindow, WM_CLOSE, 0, 0);
    }
}

}  // namespace

void Present_ShowFrame(const SRunnerFrame* frame) {
    if (!frame || !frame->pixels) return;
    if (g_screenshotRequest) {
        g_screenshotRequest = false;
        TakeScreenshot(frame);
    }
    SPluginInterface* video = Plugin_GetVideo();
    if (!g_pluginSetup.videoUp || !video || !video->UploadScreen) return;
    const u32 flags = g_settings.Video.ScreenFilter == 0 ? 8u : 0u;
    video->UploadScreen(frame->pixels, frame->width, frame->height, frame->interlaced, flags);
    g_pictureWidth = frame->width;
    g_pictureHeight = frame->height;
    g_framesShown++;
}

void Present_RenderFrame() {
    SPluginInterface* video = Plugin_GetVideo();
    if (!g_pluginSetup.videoUp || !video) return;
    const f64 now = App_GetTimeMs();
    if (video->BeginFrame) video->BeginFrame(now, 1.0f, 1.0f, g_cmdOptions.uiScale);
    if (g_pictureWidth && video->DrawScreen) {
        f32 rect[4];
        PictureRect(rect, g_pictureWidth, g_pictureHeight, video);
        video->DrawScreen(rect, 0);
    }
    g_shellNeighbours.overlay->Draw(video, now);
    if (video->Present) video->Present();
}

namespace {

// ---- Re-initialisation and release ----

bool App_Reinitialize() {
    Log_Print(kLog_Info, "Start-up: reading the configuration.\n");
    App_SetUpUserData();
    Cfg_LoadMain();
    App_ApplyCmdOverrides();
    Log_Print(kLog_Info, "Start-up: loading plug-ins.\n");
    Plugin_LoadCorePlugins();
    // The screen-effect manager exists before the video device, which loads the configured effect.
    Fx_InstallEffectManager();
    Plugin_InitVideo(true);
    Log_Print(kLog_Info, "Start-up: video %s.\n", g_pluginSetup.videoUp ? "up" : "failed");
    Plugin_InitAudio(true);
    Log_Print(kLog_Info, "Start-up: audio %s.\n", g_pluginSetup.audioOpen ? "open" : "failed");
    Plugin_InitInput(true);
    Log_Print(kLog_Info, "Start-up: input %s.\n", g_pluginSetup.inputOpen ? "open" : "failed");
    if (SPluginInterface* video = Plugin_GetVideo()) g_pluginShell.sizeViewport(video);
    return true;
}

void App_LoadStrings() {
    const wchar_t* setting = L"strings_en.txt";
    Cfg_GetString(&setting, g_currentConfig ? g_currentConfig->document : nullptr, "StringsPath", L"strings_en.txt");
    const std::wstring name = setting ? setting : L"strings_en.txt";
    wchar_t path[4096];
    std::swprintf(path, 4096, L"%lsStrings/%ls", File_GetExeDir(), name.c_str());
    delete g_strings;
    g_strings = new CKorvaneStrings(path);
    if (g_strings->Count() == 0) {
        Log_PrintW(kLog_Error, L"Failed to load strings: %ls\n", path);
        if (name != L"strings_en.txt") {
            Cfg_SetString(g_currentConfig ? g_currentConfig->document : nullptr, "StringsPath", L"strings_en.txt");
            App_LoadStrings();
        }
    }
}

void App_Shutdown() {
    if (g_shutDown) return;
    g_shutDown = true;
    Log_Print(kLog_Info, "Shutting down.\n");
    if (g_runner) {
        g_runner->Stop();
        Runner_Free(g_runner);
        g_runner = nullptr;
    }
    // Pending save data is written, not dropped.
    SaveData_WritePending(1e300);
    Plugin_InitInput(false);
    Plugin_InitAudio(false);
    Plugin_InitVideo(false);
    delete g_pluginLoader;
    g_pluginLoader = nullptr;
    delete g_strings;
    g_strings = nullptr;
    if (g_turns > 1)
        Log_Print(kLog_Info, "Turn pacing: %llu turns, %.3f ms mean, %llu frames shown.\n",
                  static_cast<unsigned long long>(g_turns), g_turnSumMs / static_cast<f64>(g_turns - 1),
                  static_cast<unsigned long long>(g_framesShown));
    if (g_singleInstance) {
        CloseHandle(g_singleInstance);
        g_singleInstance = nullptr;
    }
    Log_Print(kLog_Info, "Shut down.\n");
    Log_CloseFile();
}

bool App_Init() {
    g_session.cartPath.clear();
    g_session.discPath.clear();
    g_session.gameId = g_session.discId = 0;
    g_cmdOptions.fullSpeed = false;
    Log_SetFileName(L"debug_log.txt");
    if (!App_ParseCommandLine()) return false;
    Log_Print(kLog_Info, "Start-up: command line read (%u tokens).\n", static_cast<unsigned>(g_appArgs.size()));

    std::wstring dllDir = File_GetExeDir();
    if (!dllDir.empty() && dllDir.back() != L'\\' && dllDir.back() != L'/') dllDir += L'\\';
    dllDir += L"Data\\ThirdParty\\bin";
    SetDllDirectoryW(dllDir.c_str());

    g_devMode = true;
    Log_Print(kLog_Info, "Developer mode enabled.\n");
    if (g_pluginCmdOptions.noDeviceChange) Log_Print(kLog_Info, "Ignoring DEVICECHANGE messages.\n");
    if (g_cmdOptions.fullDevRefresh) Log_Print(kLog_Info, "Full device refresh mode enabled.\n");

    delete g_pluginLoader;
    g_pluginLoader = new CKorvanePluginLoader();
    if (!App_Reinitialize()) return false;
    App_LoadStrings();
    Log_Print(kLog_Info, "Start-up: string table holds %u entries.\n",
              static_cast<unsigned>(g_strings ? g_strings->Count() : 0));

    if (g_runner) {
        g_runner->Stop();
        Runner_Free(g_runner);
    }
    g_runner = new CKorvaneEmuRunner(8.0, 2);
    {
        SKorvLockGuard lock(&g_runner->machineLock);
        g_runner->pollInput = PollKeyboard;
    }
    Log_Print(kLog_Info, "Start-up: emulation runner created.\n");

    if (!g_appArgs.empty()) {
        const std::wstring& token = g_appArgs[0];
        const bool usable = _wcsnicmp(token.c_str(), L"*VirtualCart_", 13) == 0 ||
                            _wcsnicmp(token.c_str(), L"*VirtualDisc_", 13) == 0 || File_Exists(token.c_str());
        if (usable && Session_OpenSoftware(token.c_str())) {
            Log_PrintW(kLog_Info, L"Start-up: opened %ls.\n", token.c_str());
            if (g_cmdOptions.playMovie && g_shellNeighbours.states->StartPlayback() && g_cmdOptions.playbackExit)
                g_exitAfterScreenshot = true;
            return true;
        }
        if (usable) Log_PrintW(kLog_Error, L"Start-up: cannot open %ls.\n", token.c_str());
    }
    if (g_shellNeighbours.states->HasAutoState()) g_shellNeighbours.states->LoadAutoState();
    g_shellNeighbours.overlay->OpenMenu();
    return true;
}

// ---- The main-thread turn and the main loop ----

f64 TurnPeriodMs() {
    if (g_cmdOptions.fullSpeed) return 0.0;
    const bool pal = g_runner && g_runner->pal;
    return pal ? 20.0 : 1000.0 / 59.94;
}

void App_Turn() {
    const f64 period = TurnPeriodMs();
    f64 now = App_GetTimeMs();
    if (period > 0.0) {
        if (now < g_nextTurnMs) {
            const DWORD wait = static_cast<DWORD>(g_nextTurnMs - now);
            if (wait > 0) MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
            now = App_GetTimeMs();
            if (now < g_nextTurnMs) return;
        }
        // Late by more than a field: start counting again from now rather than running to catch up.
        g_nextTurnMs = now - g_nextTurnMs > period ? now + period : g_nextTurnMs + period;
    }
    if (g_turns > 0) g_turnSumMs += now - g_lastTurnMs;
    g_lastTurnMs = now;
    g_turns++;

    if (g_runner && Runner_HasSoftware(g_runner)) {
        Runner_WaitForFrame(g_runner, 100);
        if (const SRunnerFrame* frame = Runner_OldestFrame(g_runner)) {
            Present_ShowFrame(frame);
            Runner_PopFrame(g_runner);
        }
    }
    Present_RenderFrame();
    SaveData_WritePending(now);
}

int App_RunMainLoop() {
    int code = 0;
    g_accelerators = LoadAcceleratorsW(g_instance, MAKEINTRESOURCEW(IDC_KORVANE));
    MSG msg;
    while (!g_quit) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                g_quit = true;
                code = static_cast<int>(msg.wParam);
                break;
            }
            if (!g_accelerators || !TranslateAcceleratorW(g_mainWindow, g_accelerators, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        if (g_quit) break;
        App_Turn();
    }
    return code;
}

// ---- The window ----

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

void OnCopyData(const COPYDATASTRUCT* data) {
    if (!data || data->dwData != kHandOverCopyData || !data->lpData || !g_runner) return;
    // The text ends at its terminator or at the last whole unit inside cbData, whichever comes first.
    const wchar_t* units = static_cast<const wchar_t*>(data->lpData);
    const size_t count = data->cbData / sizeof(wchar_t);
    size_t length = 0;
    while (length < count && units[length] != 0) length++;
    if (length == 0) return;
    const std::wstring path(units, length);
    const bool ok = Session_OpenSoftware(path.c_str());
    Log_PrintW(ok ? kLog_Info : kLog_Error, L"Hand-over from a second instance: %ls %ls\n",
               ok ? L"opened" : L"cannot open", path.c_str());
}

LRESULT CALLBACK App_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        App_Shutdown();
        g_quit = true;
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (SPluginInterface* video = Plugin_GetVideo(); video && g_pluginSetup.videoUp) g_pluginShell.sizeViewport(video);
        return 0;
    case WM_PAINT:
        if (g_runner) {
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
        g_typed.push_back(static_cast<wchar_t>(wParam & 0xFFFF));
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDM_ABOUT:
            if (GetEnvironmentVariableW(L"KORVANE_UNATTENDED", nullptr, 0) == 0)
                DialogBoxParamW(g_instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), window, AboutDialogProc, 0);
            else
                Log_Print(kLog_Info, "About Korvane, Version 1.0\n");
            return 0;
        case IDM_EXIT:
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
        case IDM_EMUSPEED:
            if (g_runner) {
                SKorvLockGuard lock(&g_runner->machineLock);
                const u32 next = (g_runner->framesPerStep + 1) % 5;
                g_runner->framesPerStep = next == 0 ? 1 : next;
            }
            return 0;
        case IDM_PAUSE:
            if (g_runner) {
                SKorvLockGuard lock(&g_runner->machineLock);
                g_runner->held = !g_runner->held;
            }
            return 0;
        case IDM_STEPFRAME:
            if (g_runner) {
                {
                    SKorvLockGuard lock(&g_runner->machineLock);
                    g_runner->held = 0;
                }
                SKorvLockGuard lock(&g_runner->machineLock);
                g_runner->holdAfterStep = 1;
            }
            return 0;
        case IDM_RESET:
            if (g_runner) Session_ResetMachine();
            return 0;
        case IDM_SCREENSHOT:
            g_screenshotRequest = true;
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

HWND App_CreateMainWindow() {
    const DWORD exStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    RECT r = {0, 0, 960, 720};
    AdjustWindowRectEx(&r, style & ~(WS_CLIPSIBLINGS | WS_CLIPCHILDREN), FALSE, exStyle);
    return CreateWindowExW(exStyle, g_className, g_title, style, 0, 0, r.right - r.left, r.bottom - r.top, nullptr,
                           nullptr, g_instance, nullptr);
}

// Shows and places the window: the windowed mode at the given or remembered position.
void App_ApplyDisplayMode() {
    if (!g_mainWindow) return;
    LONG style = GetWindowLongW(g_mainWindow, GWL_STYLE);
    if (g_pluginCmdOptions.noBorder) style &= ~(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    SetWindowLongW(g_mainWindow, GWL_STYLE, style | WS_VISIBLE);
    const s32 w = g_pluginCmdOptions.forceWidth > 0 ? g_pluginCmdOptions.forceWidth : 960;
    const s32 h = g_pluginCmdOptions.forceHeight > 0 ? g_pluginCmdOptions.forceHeight : 720;
    RECT r = {0, 0, w, h};
    AdjustWindowRectEx(&r, static_cast<DWORD>(style) & ~(WS_CLIPSIBLINGS | WS_CLIPCHILDREN), FALSE,
                       static_cast<DWORD>(GetWindowLongW(g_mainWindow, GWL_EXSTYLE)));
    const int x = g_cmdOptions.windowPosGiven ? g_cmdOptions.windowX : 0;
    const int y = g_cmdOptions.windowPosGiven ? g_cmdOptions.windowY : 0;
    SetWindowPos(g_mainWindow, g_cmdOptions.alwaysOnTop ? HWND_TOPMOST : HWND_TOP, x, y, r.right - r.left,
                 r.bottom - r.top, SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    if (SPluginInterface* video = Plugin_GetVideo(); video && g_pluginSetup.videoUp) g_pluginShell.sizeViewport(video);
}

void InstallShellHooks() {
    g_pluginShell.mainWindow = []() -> HWND { return g_mainWindow; };
    g_pluginShell.moduleInstance = []() -> HINSTANCE { return g_instance; };
    g_pluginShell.timeMs = [] { return App_GetTimeMs(); };
    g_pluginShell.hasStrings = [] { return g_strings != nullptr && g_strings->Count() > 0; };
    g_pluginShell.sizeViewport = [](SPluginInterface* video) {
        if (!video || !video->SetViewport || !g_mainWindow) return;
        RECT r;
        GetClientRect(g_mainWindow, &r);
        const s32 w = std::max<s32>(1, r.right - r.left), h = std::max<s32>(1, r.bottom - r.top);
        video->SetViewport(0.0f, 0.0f, w, h, 1.0f, 1.0f, !g_cmdOptions.fullSpeed && g_settings.Video.VSync != 0);
    };
    static std::wstring userData;
    g_pluginShell.userDataDir = []() -> const wchar_t* {
        userData = App_GetUserDataDirectory();
        return userData.c_str();
    };
    g_cmdLineHooks.openConsole = OpenConsole;
    g_cmdLineHooks.singleInstance = SingleInstance;
    g_shellNeighbours.dialogs = &g_win32Dialogs;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t* commandLine, int) {
    g_instance = instance;
    LoadStringW(instance, IDS_APP_TITLE, g_title, 100);
    LoadStringW(instance, IDC_KORVANE, g_className, 100);
    InstallShellHooks();

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = App_WndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_KORVANE));
    wc.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(IDI_SMALL));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = g_className;
    RegisterClassExW(&wc);

    FillKeyPadTable();
    SetDpiAwareness();
    App_SplitCommandLine(commandLine);

    SYSTEMTIME utc;
    GetSystemTime(&utc);
    g_dateTheme = App_DateTheme(utc.wDay, utc.wMonth, utc.wYear);

    g_mainWindow = App_CreateMainWindow();
    if (!g_mainWindow) return 0;
    if (!App_Init()) {
        if (g_mainWindow) DestroyWindow(g_mainWindow);
        g_mainWindow = nullptr;
        return 0;
    }
    g_quit = false;
    App_ApplyDisplayMode();
    const bool failed = !g_pluginSetup.videoUp || !g_pluginSetup.audioOpen || !g_pluginSetup.inputOpen || !g_strings;
    if (failed) {
        const wchar_t* text = g_strings && g_strings->Count() > 0 ? Localise(L"STR_TERRIBLETRAGEDY") : kBrokenText;
        Log_PrintW(kLog_Error, L"Start-up failed: %ls\n", text);
        g_shellNeighbours.dialogs->Show(text, kDialog_Error);
        g_quit = true;
        DestroyWindow(g_mainWindow);
    } else {
        Log_Print(kLog_Info, "Start-up: entering the main loop (date theme %u).\n", g_dateTheme);
    }
    const int code = App_RunMainLoop();
    UnregisterClassW(g_className, instance);
    return code;
}

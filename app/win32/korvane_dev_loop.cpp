// KorvaneDev's main loop and message pump, and the main-thread turn: pacing by the program's own clock, the
// runner's frames handed to presentation, pending save data written.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/cmdline.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/runner.h"
#include "app/shell_neighbours.h"
#include "app/save_data.h"
#include "app/thread_clock.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_audio.h"
#include "app/win32/korvane_dev_debug.h"
#include "app/win32/korvane_dev_display.h"
#include "app/win32/korvane_dev_loop.h"
#include "app/win32/korvane_dev_netplay.h"
#include "app/win32/korvane_dev_overlay.h"
#include "app/win32/korvane_dev_plugin_window.h"
#include "app/win32/korvane_dev_present.h"
#include "app/win32/korvane_dev_scripts.h"
#include "app/win32/korvane_dev_touch.h"
#include "app/win32/korvane_dev_turn.h"
#include "app/win32/korvane_dev_vr.h"
#include "app/win32/resource.h"
#include "app/window_input.h"
#include "audio/audio_out.h"
#include "core/file.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "net/frame_hooks.h"
#include "ui/ui_manager.h"
#include "app/win32/states_input_win32.h"

namespace {

// The watch on the "Scripts" folder: its directory, the overlapped read with its event, the records.
struct SScriptWatch {
    HANDLE directory = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped = {};
    alignas(DWORD) u8 buffer[1024];
    bool changed = false;  // a script source changed; the turn rebuilds
} g_scriptWatch;

bool ArmScriptWatch() {
    return ReadDirectoryChangesW(g_scriptWatch.directory, g_scriptWatch.buffer, sizeof(g_scriptWatch.buffer), TRUE,
                                 FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                     FILE_NOTIFY_CHANGE_LAST_WRITE,
                                 nullptr, &g_scriptWatch.overlapped, nullptr) != FALSE;
}

void PollScriptWatch() {
    if (g_settings.DevMode.ScriptsAutoReload != 1 || g_scriptWatch.directory == INVALID_HANDLE_VALUE) return;
    if (WaitForSingleObject(g_scriptWatch.overlapped.hEvent, 0) != WAIT_OBJECT_0) return;
    DWORD bytes = 0;
    if (GetOverlappedResult(g_scriptWatch.directory, &g_scriptWatch.overlapped, &bytes, FALSE)) {
        // Only the bytes the read returned are records; the rest of the buffer is left from earlier reads.
        const u32 valid = static_cast<u32>(std::min<DWORD>(bytes, sizeof(g_scriptWatch.buffer)));
        if (ScriptWatch_NamesScriptSource(g_scriptWatch.buffer, valid)) g_scriptWatch.changed = true;
    }
    ArmScriptWatch();
}

// Under Wine a top-level window's X window is kept as this property of the window. Another X client can
// destroy the X window (a window manager's "destroy", a tool); Wine then keeps the Win32 window, with nothing
// on screen, and sends it no message.
const wchar_t kWineXWindowProperty[] = L"__wine_x11_whole_window";
HWND g_watchedWindow = nullptr;
bool g_watchedHadXWindow = false;

// The host's main window is gone while nothing is replacing it (a restart) and no plug-in's window stands in
// for it: the Win32 window no longer exists, or its X window was destroyed from outside.
bool MainWindowGone() {
    if (g_pluginOwnsWindow || g_recreatingWindow) return false;
    if (!g_mainWindow || !IsWindow(g_mainWindow)) return true;
    if (g_watchedWindow != g_mainWindow) {
        g_watchedWindow = g_mainWindow;
        g_watchedHadXWindow = false;
    }
    const bool hasXWindow = GetPropW(g_mainWindow, kWineXWindowProperty) != nullptr;
    if (hasXWindow) g_watchedHadXWindow = true;
    return g_watchedHadXWindow && !hasXWindow;
}

HACCEL g_accelerators = nullptr;
f64 g_nextTurnMs = 0.0;
f64 g_lastTurnMs = 0.0;
// A gap between two turns this long is logged (a busy machine's turns are a few tenths of a second apart).
constexpr f64 kStillLoopMs = 5000.0;

f64 TurnPeriodMs() {
    if (g_cmdOptions.fullSpeed) return 0.0;
    const bool pal = App_RunnerControl().View().pal;
    return pal ? 20.0 : 1000.0 / 59.94;
}

// A pending restart, before anything else of the turn: the machine's state is kept, the plug-ins (and, by
// level, the strings and menu, the main window) are rebuilt, and the state is loaded back.
void RunRestart() {
    const s32 level = g_restartLevel.exchange(0);
    if (level < 1) return;
    Log_Print(kLog_Info, "Restart (level %d).\n", level);
    Session_SaveRunningState();
    App_UnloadScriptsForRestart();
    if (level >= 3) {
        App_Reinitialize(false, false);
        g_recreatingWindow = true;
        App_RestoreDesktopMode();
        if (g_mainWindow) DestroyWindow(g_mainWindow);
        g_recreatingWindow = false;
        g_mainWindow = App_CreateMainWindow();
        if (!g_mainWindow) {
            Log_Print(kLog_Error, "Restart: the main window could not be created again; closing.\n");
            App_Shutdown();
            g_quit = true;
            PostQuitMessage(0);
            return;
        }
        App_Reinitialize(true, false);
        App_EnumerateDisplays();
        App_ApplyDisplayMode();
    } else {
        App_Reinitialize(true, false);
    }
    if (level >= 2) {
        App_LoadStrings();
        App_CreateUi(true);
    }
    App_ReloadScriptsAfterRestart();
    Session_RestoreRunningState();
    Log_Print(kLog_Info, "Restart (level %d) done.\n", level);
}

void App_Turn() {
    RunRestart();
    if (g_quit) return;
    if (g_scriptWatch.changed && g_inputFocused) {
        g_scriptWatch.changed = false;
        Log_Print(kLog_Info, "Rebuilding scripts after a file change was detected.\n");
        g_scriptsRebuilt++;
        App_RebuildScripts();
    }
    App_DebuggerTurn();
    if (g_lowRefreshRate && g_ui) {
        g_lowRefreshRate = false;
        App_WarnLowRefreshRate();
    }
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
    App_SetPowerRequest(g_settings.Video.DisableScreensaver == 1);
    Net_SetFrameTimeMeasuring(g_settings.DevMode.FTDisp == 1);
    App_NetplayTurn();
    App_TurnRequests();
    {
        const bool focused = g_cmdOptions.backgroundInput || GetForegroundWindow() == g_mainWindow;
        g_inputFocused = focused;
        // Input devices came or went: the input plug-in looks again and the joysticks are re-assigned.
        SPluginInterface* input = Plugin_GetByKind(kPluginKind_Input) ? &Plugin_GetByKind(kPluginKind_Input)->record
                                                                       : nullptr;
        if (focused && g_deviceRefreshRequest && input && g_pluginSetup.inputOpen) {
            g_deviceRefreshRequest = false;
            if (input->InputPoll) input->InputPoll(g_cmdOptions.fullDevRefresh ? 1 : 0);
            Plugin_AutoAssignJoysticks(input);
        }
        BYTE keys[256];
        const bool read = focused && GetKeyboardState(keys);
        std::lock_guard<std::mutex> lock(g_inputLock);
        if (read) std::memcpy(g_keyState, keys, sizeof(g_keyState));
        g_keyStateValid = focused && (read || g_keyStateValid);
    }
    if (g_turns > 0) {
        const f64 gap = now - g_lastTurnMs;
        g_turnSumMs += gap;
        App_CountTurnLength(gap);
        // A main loop that stood still for seconds (no frames, no input read) says so: what the log holds
        // before this line is what it did last.
        if (gap >= kStillLoopMs)
            Log_Print(kLog_Warning, "The main loop stood still for %.1f s before turn %llu.\n", gap / 1000.0,
                      static_cast<unsigned long long>(g_turns));
    }
    g_lastTurnMs = now;
    g_turns++;
    App_TurnMouseCapture();
    App_TurnInput();
    u32 uiClosed = 0;
    u64 uiFunctions = 0;
    App_UiInputTurn(&uiClosed, &uiFunctions, g_inputFocused);
    App_TouchTurn();
    u64 pressed = 0;
    if (StatesInput_Turn(g_mainWindow, uiFunctions, uiClosed, &pressed)) g_screenshotRequest = true;
    App_TurnFunctions(pressed);
    App_TurnReload();
    const bool holdAfterPresent = App_MenuPauseTurn();

    CKorvaneEmuRunner* runner = App_Runner();
    const SRunnerView view = App_RunnerControl().View();
    if (runner && view.softwareLoaded) {
        const bool held = view.holds != 0;
        // A held machine makes no sound: the plug-in's output stops and the converter starts afresh.
        if (held && g_pluginSetup.audioOpen) App_StopAudioOutput();
        bool stepsHere;
        {
            CRunnerMachineLock lock(runner);
            stepsHere = runner->mainThreadSteps != 0;
            // Without a runner thread ("RunAhead" 0) the machine steps here, once a turn.
            if (stepsHere && !held) runner->RunStep();
        }
        // A held machine (the menu open) sends no frame to wait for.
        if (!stepsHere && !held) Runner_WaitForFrame(runner, 10);
        if (const SRunnerFrame* frame = Runner_OldestFrame(runner)) {
            Present_ShowFrame(frame);
            if (g_ui) g_ui->CaptureMenuScreen(frame);
            // Samples travel with the frame only when the runner has no sink.
            if (frame->audio && frame->audioCount)
                Audio_SubmitFrame(runner, frame->audio, frame->audioCount, frame->audioRate);
            Runner_PopFrame(runner);
            App_MenuPauseFrameShown(holdAfterPresent);
        }
    }
    Present_RenderFrame();
    SaveData_WritePending(now);
    App_ScriptMainUpdate();
    App_UiTurnEnd();
}

}  // namespace

void App_StartScriptWatch() {
    wchar_t path[4096];
    std::swprintf(path, 4096, L"%ls", File_GetExeDir());
    if (!File_AppendPath(path, L"Scripts")) return;
    for (wchar_t* p = path; *p; ++p)
        if (*p == L'/') *p = L'\\';
    HANDLE dir = CreateFileW(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return;  // no folder, no watch
    g_scriptWatch.directory = dir;
    std::memset(&g_scriptWatch.overlapped, 0, sizeof(g_scriptWatch.overlapped));
    g_scriptWatch.overlapped.hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ArmScriptWatch();
}

void App_StopScriptWatch() {
    if (g_scriptWatch.directory == INVALID_HANDLE_VALUE) return;
    CancelIo(g_scriptWatch.directory);
    if (g_scriptWatch.overlapped.hEvent) CloseHandle(g_scriptWatch.overlapped.hEvent);
    CloseHandle(g_scriptWatch.directory);
    g_scriptWatch.overlapped.hEvent = nullptr;
    g_scriptWatch.directory = INVALID_HANDLE_VALUE;
}

int App_RunMainLoop() {
    int code = 0;
    g_accelerators = LoadAcceleratorsW(g_instance, MAKEINTRESOURCEW(IDC_KORVANE));
    MSG msg;
    while (!g_quit) {
        if (App_VideoPumpsEvents()) {
            if (!App_PumpPluginEvents()) break;
        } else while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                g_quit = true;
                code = static_cast<int>(msg.wParam);
                break;
            }
            if (App_DebuggerDialogMessage(&msg)) continue;
            if (!g_accelerators || !TranslateAcceleratorW(g_mainWindow, g_accelerators, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        if (g_quit) break;
        if (MainWindowGone()) {
            // Destroyed without this program's close path (its WM_DESTROY never ran the shutdown): nothing is
            // left to show or drive, so the program ends as if it had been closed.
            Log_Print(kLog_Warning, "The main window was destroyed from outside; closing.\n");
            App_Shutdown();
            g_quit = true;
            break;
        }
        App_TouchApplyContacts();
        PollScriptWatch();
        App_Turn();
        App_FollowVrSetting();
        App_KeepAudioGoing();
        App_TouchApplyReleases();
    }
    return code;
}

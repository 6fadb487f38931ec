// KorvaneDev's main loop and message pump, and the main-thread turn: pacing by the program's own clock, the
// runner's frames handed to presentation, pending save data written.
#include <windows.h>

#include "app/cmdline.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/runner.h"
#include "app/save_data.h"
#include "app/thread_clock.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/resource.h"
#include "audio/audio_out.h"
#include "core/settings.h"
#include "app/win32/states_input_win32.h"

namespace {

HACCEL g_accelerators = nullptr;
f64 g_nextTurnMs = 0.0;
f64 g_lastTurnMs = 0.0;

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
    App_SetPowerRequest(g_settings.Video.DisableScreensaver == 1);
    if (g_turns > 0) g_turnSumMs += now - g_lastTurnMs;
    g_lastTurnMs = now;
    g_turns++;
    if (StatesInput_Turn(g_mainWindow)) g_screenshotRequest = true;

    if (g_runner && Runner_HasSoftware(g_runner)) {
        bool held;
        {
            SKorvLockGuard lock(&g_runner->machineLock);
            held = g_runner->held != 0;
        }
        // A held machine makes no sound: the plug-in's output stops and the converter starts afresh.
        if (held && g_pluginSetup.audioOpen) App_StopAudioOutput();
        Runner_WaitForFrame(g_runner, 100);
        if (const SRunnerFrame* frame = Runner_OldestFrame(g_runner)) {
            Present_ShowFrame(frame);
            // Samples travel with the frame only when the runner has no sink.
            if (frame->audio && frame->audioCount)
                Audio_SubmitFrame(g_runner, frame->audio, frame->audioCount, frame->audioRate);
            Runner_PopFrame(g_runner);
        }
    }
    Present_RenderFrame();
    SaveData_WritePending(now);
    App_ScriptMainUpdate();
}

}  // namespace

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
        App_KeepAudioGoing();
    }
    return code;
}

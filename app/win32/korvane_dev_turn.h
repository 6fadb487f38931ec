#pragma once
// The turn's requests and input, in the order the turn runs them: queued requests
// (fullscreen, run-forward, the refresh-rate warning, software and a hold queued by the script host), the mouse
// held inside the window, the input plug-in's analog preferences and mouse motion with Alt+Enter, player 1's
// emulator functions pressed this turn, and the reload they may ask for.
#include "core/types.h"

// The runner's standard and visible area as the turn last read them (for presentation, which then need not
// wait for the machine lock while a step runs).
struct STurnRunnerView {
    bool pal = false;
    s32 areaHeight = -1;
};
extern STurnRunnerView g_turnRunnerView;
void App_QueueOpen(const wchar_t* path);
// A new title starts with nothing pending from the last one: no queued open, fast-forward and rewind
// toggles off.
void App_ResetTitleRunState();
void App_TurnRequests();
void App_TurnMouseCapture();
void App_TurnInput();
void App_TurnFunctions(u64 pressed);
void App_TurnReload();

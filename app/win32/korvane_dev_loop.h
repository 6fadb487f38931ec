#pragma once
// The main loop, and the watch on the "Scripts" folder it polls (started at start-up, stopped at shutdown;
// a change to a script source is logged by the next turn and counted).
#include "core/types.h"

int App_RunMainLoop();
void App_StartScriptWatch();
void App_StopScriptWatch();
extern u32 g_scriptsRebuilt;

// Turn figures, logged at shut-down.
extern f64 g_turnSumMs;
extern u64 g_turns;
extern u64 g_framesShown;
// Turn lengths counted in 0.1 ms steps, for the median of the pacing line: on a busy machine a few late
// turns move the mean, not the median.
void App_CountTurnLength(f64 ms);
f64 App_TurnMedianMs();

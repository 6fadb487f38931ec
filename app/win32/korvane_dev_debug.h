#pragma once
// The debugger: installed before the runner makes its first machine; the turn's
// share of the console's requests; the Data Finder's keyboard in the message pump; the release.
#include <windows.h>

void App_InstallDebugger();
void App_DebuggerTurn();
bool App_DebuggerDialogMessage(MSG* message);
void App_ReleaseDebugger();

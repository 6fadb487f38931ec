#pragma once
// Displays and window modes.
#include <vector>

#include "core/types.h"

struct SKorvDisplay;

extern bool g_lowRefreshRate;  // the display's refresh rate is too low for the machine
void App_EnumerateDisplays();
// The display list (names and usable modes), as enumerated last.
const std::vector<SKorvDisplay>& App_Displays();
s32 App_FindConfiguredDisplay();
void App_ApplyDisplayMode();
void App_RestoreDesktopMode();
void App_SetPowerRequest(bool on);

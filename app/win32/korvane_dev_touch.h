#pragma once
// Touch: WM_TOUCH records queued by the window procedure; the main loop applies the
// downs and moves before the turn (registering the window for touch once) and the ups after it.
#include <windows.h>

#include "core/types.h"

bool App_TouchSupportLoaded();
// The system reports a touch digitizer (known once the main window is registered for touch).
bool App_TouchHasDigitizer();
// The touch UI's pointer has been placed once the window had focus (the mouse's finger starts there).
bool App_TouchPointerStarted();
// Frees the touch library and forgets its entries and flags (the main window became a plug-in's).
void App_FreeTouchSupport();
// Answers false for a message it did not take (touch off, or no records): the window procedure passes it on
// to DefWindowProcW, which closes its touch handle.
bool App_OnTouchMessage(WPARAM wParam, LPARAM lParam);
void App_TouchApplyContacts();
void App_TouchApplyReleases();
// The touch overlay and pad wheel in the program: the input poll's and the touch points' hooks into the UI
// manager (installed once at start-up), the mouse standing in for a finger (each turn, with the mouse motion
// and buttons the turn took), and the turn's hand-over of the pad-wheel players and the menu button's tap.
void App_InstallTouchHooks();
void App_TouchMouseTurn(s32 dx, s32 dy, u32 buttons, bool moved);
void App_TouchTurn();

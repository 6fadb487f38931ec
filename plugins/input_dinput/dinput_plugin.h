#pragma once
// Korvane_Input_DirectInput: the plug-in's module state and its record. The logic is the same on
// every platform; DirectInput itself comes in through the system factory (dinput_system.h).
#include "plugins/input_dinput/dinput_state.h"

constexpr s32 kDInputKind = kPluginKind_Input;

// Fills the record as KorvanePlugin_Init does: the ranges not served zeroed (slot 544 too), the
// common and input slots set. setWindow is the platform's SetWindow slot.
void DInput_FillRecord(SPluginInterface* record, const SPluginHostServices* services,
                       void (*setWindow)(HWND, uintptr_t, HINSTANCE));
// Keeps the window and instance of SetWindow (the instance is handed to the system factory).
void DInput_KeepWindow(HWND window, HINSTANCE instance);
// The factory InputOpen uses to reach DirectInput.
void DInput_SetSystemFactory(FnDInputCreateSystem factory);
// The open state, null while the back end is closed (for tests).
SDInputState* DInput_CurrentState();

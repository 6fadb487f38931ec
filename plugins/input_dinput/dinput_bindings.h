#pragma once
// Binding-level operations of the DirectInput plug-in on its state: capture of the active
// controls, the pressed test, analog values, names, mapped bindings of standard elements and the
// virtual-key lookup.
#include "plugins/input_dinput/dinput_state.h"

u32 DInput_ActiveBindings(SDInputState* state, SInputBinding* out, u32 max, bool skipEscape);
bool DInput_IsPressed(SDInputState* state, const SInputBinding* binding);
bool DInput_Analog(SDInputState* state, f32* out, const SInputBinding* binding);
bool DInput_BindingName(SDInputState* state, wchar_t* out, const SInputBinding* binding);
bool DInput_MappedBinding(SDInputState* state, SInputBinding* out, s32 element, s32 joystickIndex);
bool DInput_FromVirtualKey(SInputBinding* out, s32 virtualKey);

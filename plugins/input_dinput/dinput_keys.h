#pragma once
// Keyboard tables of the DirectInput plug-in: scancode (DIK_ value) to Windows virtual key, the
// host's key indices to scancodes, and the reverse virtual-key lookup.
#include "core/types.h"

// Virtual key of a scancode, 0 when the scancode has none.
u8 DInput_VirtualKeyOfScancode(u32 scancode);
// First scancode (ascending from 0) whose virtual key is `virtualKey`, -1 when none.
s32 DInput_ScancodeOfVirtualKey(s32 virtualKey);
// Scancode of one of the host's key indices (0..63), -1 for 0 and for indices outside the table.
s32 DInput_HostKeyScancode(s32 hostKeyIndex);

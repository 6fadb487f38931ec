#pragma once
// Rules of the runner's input poll that need no plug-in or window: the built-in keyboard table, the B/C
// suppression after the menu closes, the fast-forward factor and the script input event block.
#include "core/types.h"
#include "machine/pads.h"

constexpr u32 kScriptInputBlockBytes = 380;
constexpr u32 kScriptInputEntryBytes = 44;
constexpr u32 kScriptInputMaxPads = 8;

// Frames per step while fast forward is on, by "FFSpeed": 0 = 2, 1 = 3, 2 = 4, 3 = 8, others 1.
u32 Input_FastForwardFactor(s32 ffSpeed);

// Keys whose state has bit 7 set OR their table mask into pad 0, or into pad 1 while Shift (0x10) is
// down; Escape (0x1B) sets bit 0x1 of *emulatorWord. 'pads' holds at least two records.
void Input_ApplyKeyboardTable(const u32 table[256], const u8 keys[256], SJaguarPadInput* pads, u32* emulatorWord);

// After the menu closed B and C stay off until a poll sees neither held (0x42 on pad 0).
void Input_ApplyMenuSuppression(bool* suppress, u32* pad0Buttons);

// Fills the 380-byte script input block (guest offset 'blockOffset') from the first 'count' pads.
void Input_FillScriptBlock(u8* block, u32 blockOffset, const SJaguarPadInput* pads, u32 count);
// Reads the block back after the script event: the pad count (clamped to 0..8) and each entry's device
// type, buttons, auxiliary bits and axes; with 'firstOnly' (netplay) only the first entry is copied.
u32 Input_ReadScriptBlock(const u8* block, SJaguarPadInput* pads, bool firstOnly);

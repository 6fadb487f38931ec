#pragma once
#include "core/host_only.h"
// The preference value callbacks' shared steps. Values wrap at both ends: one step past the highest value
// gives the lowest and one below the lowest gives the highest.
#include "ui/menu/menu_tree.h"

enum : u32 { kMenuValueTextUnits = 4096 };  // room of a formatted value, terminator included

// Adds delta (widened, so a hand-edited value near the limits cannot overflow) and wraps.
void Menu_WrapInt(s32* field, s32 delta, s32 lo, s32 hi);
// Adds delta in single precision and wraps.
void Menu_WrapFloat(f32* field, f32 delta, f32 lo, f32 hi);
// The input device a per-device preference edits: the item's index in effect when it names a device
// above 0, else device 0.
u32 Menu_PrefDevice(const CKorvaneMenuTree::SNode* node);
// The same for an item's index in effect.
u32 Menu_PrefDeviceIndex(s32 index);

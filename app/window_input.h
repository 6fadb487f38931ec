#pragma once
// What the main window's messages leave for the turn and the input poll, kept free of the window system:
// the mouse motion sums, the coordinates and buttons packed into a mouse message, and the walk over the
// change records of the script-folder watch.
#include "core/types.h"

// Mouse button bits of the shell: left 0x1, right 0x2, middle 0x4, X1 0x8, X2 0x10.
enum : u32 {
    kMouseButton_Left = 0x1,
    kMouseButton_Right = 0x2,
    kMouseButton_Middle = 0x4,
    kMouseButton_X1 = 0x8,
    kMouseButton_X2 = 0x10,
};

// The window's mouse state (guarded by the input lock).
struct SWindowMouseState {
    s32 previousX = 0, previousY = 0;
    bool hasPrevious = false;
    s32 sumDx = 0, sumDy = 0;
    u32 buttons = 0;     // current
    u32 sumButtons = 0;  // every button seen down since the turn last took them
    f32 motionX = 0.0f, motionY = 0.0f;
};

// The client coordinates of a mouse message: the low and high words, sign-extended (a captured mouse
// left or above the client area reports negative positions).
void Mouse_SplitLParam(u64 lParam, s32* x, s32* y);
// The shell's button bits from a mouse message's key flags (MK_LBUTTON 0x1, MK_RBUTTON 0x2,
// MK_MBUTTON 0x10, MK_XBUTTON1 0x20, MK_XBUTTON2 0x40).
u32 Mouse_ButtonsFromKeyFlags(u64 wParam);
// One motion: the first after a reset only sets the position; later ones add their motion, scaled by
// sensitivity / 15 into the motion sums.
void Mouse_Move(SWindowMouseState* state, s32 x, s32 y, u32 buttons, f32 sensitivity);

// True when the change records in the first bytes of buffer name a script source: a record whose action
// is 1 to 5 and whose name (UTF-16, at least two units) ends in ".c" or ".h". The walk follows the
// records' next-entry offsets and stops at an offset of 0, at the first hit, and at any record, offset or
// name that would reach past bytes.
bool ScriptWatch_NamesScriptSource(const u8* buffer, u32 bytes);

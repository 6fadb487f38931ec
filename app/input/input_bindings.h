#pragma once
#include "core/host_only.h"
// The eight players' binding tables: which physical controls (as the input plug-in describes them) drive
// which inputs of the emulated pad, which auxiliary bits and which emulator functions. Each table has 51
// slots in a fixed order; a slot holds at most 4 bindings, each a primary control and an optional hold
// control that must be held with it. The tables themselves are the configuration's (Cfg_GetPortBindings).
#include <set>
#include <string>

#include "app/config/config_neighbours.h"
#include "machine/pads.h"
#include "plugins/common/plugin_api.h"

enum : u32 {
    kInputSlotCount = 51,
    kInputMaxSlotBindings = 4,
    kInputAxisSlotFirst = 21,  // 21/22 axis 0 negative/positive, ... 27/28 axis 3
    kInputAxisSlotLast = 28,
    kInputAuxSlotFirst = 29,   // 29-36: auxiliary bits 0x1 .. 0x80
    kInputFunctionSlotFirst = 37,
    kInputRepairLimit = 4096,
};

// Button bits of the emulated pad.
enum : u32 {
    kPadBit_Pause = 0x1,
    kPadBit_C = 0x2,
    kPadBit_Up = 0x4,
    kPadBit_Down = 0x8,
    kPadBit_Left = 0x10,
    kPadBit_Right = 0x20,
    kPadBit_B = 0x40,
    kPadBit_A = 0x800,
    kPadBit_Option = 0x10000,
    kPadBit_Keypad0 = 0x1000,
    kPadBit_Keypad1 = 0x400,
};

// Emulator-function bits (player 1's go to the main-thread turn; 0x2000 is collected for every player).
enum : u32 {
    kEmuFn_Menu = 0x1,
    kEmuFn_FastForward = 0x2,
    kEmuFn_QuickSave = 0x4,
    kEmuFn_QuickLoad = 0x8,
    kEmuFn_Screenshot = 0x10,
    kEmuFn_TouchOverlay = 0x20,
    kEmuFn_Reload = 0x40,
    kEmuFn_Hold = 0x80,
    kEmuFn_FrameStep = 0x100,
    kEmuFn_Quit = 0x200,
    kEmuFn_Fullscreen = 0x400,
    kEmuFn_Chat = 0x800,
    kEmuFn_Rewind = 0x1000,
    kEmuFn_PadWheel = 0x2000,
};

// Standard controller elements handed to InputGetMappedBinding.
enum : s32 {
    kElem_A = 1, kElem_B = 2, kElem_X = 3, kElem_Y = 4,
    kElem_RightShoulder = 5, kElem_LeftShoulder = 6,
    kElem_DpLeft = 7, kElem_DpRight = 8, kElem_DpUp = 9, kElem_DpDown = 10,
    kElem_Back = 11, kElem_Start = 12, kElem_LeftTrigger = 13, kElem_RightTrigger = 14,
    kElem_RightStick = 15, kElem_LeftStick = 16,
    kElem_LeftXPos = 17, kElem_LeftXNeg = 18, kElem_LeftYPos = 19, kElem_LeftYNeg = 20,
    kElem_RightXPos = 21, kElem_RightXNeg = 22, kElem_RightYPos = 23, kElem_RightYNeg = 24,
};

// A control description that names no control.
SInputBinding Input_NoBinding();
// True for player 1's slots the menu needs (0-3, 5-8 and 37); players 2-8 have none.
bool Input_IsRequiredSlot(u32 player, u32 slot);

// Rebuilds one player's table with the defaults: player 1's keyboard keys and, when the plug-in has a
// joystick of that index, the controller database's elements of joystick 'player'.
void Input_BuildDefaultBindings(const SPluginInterface* input, u32 player);
void Input_ResetSlotToDefault(SInputSlot* slot, const SPluginInterface* input, u32 player, u32 index);
// Binds a control (with its hold control, code -1: none): one binding per device and slot, at most 4.
void Input_SetSlotBinding(SInputSlot* slot, const SInputBinding& primary, const SInputBinding& hold);
// Resets conflicting and missing required bindings to their defaults; the slots reset go into 'changed'
// (may be null). True when anything was reset.
bool Input_ResolveConflicts(const SPluginInterface* input, std::set<u32>* changed, u32 player);
s32 Input_FindSlotForBinding(const SInputBinding& control, u32 player, bool holdHalf);
s32 Input_FindSlotForBindingPair(const SInputBinding& primary, const SInputBinding& hold, u32 player);
// Gives a newly seen joystick to the first player whose table binds only keys and pseudo controls;
// the player index, or -1 when it is bound already or nobody is free.
s32 Input_AutoAssignJoystick(s32 joystick, const u8 id[16], const SPluginInterface* input);

// One frame's state of one player; emulator-function bits are ORed into *emu when given.
void Input_ReadPlayer(SJaguarPadInput* out, const SPluginInterface* input, u32 player, u64* emu);
// Forgets the head tracker's accumulated angles.
void Input_ResetHeadTracking();

// The names of player 1's bindings of slot 'slot' ("A / B+C"), at most 'max' of them; false when none.
bool Input_DescribeSlotBindings(std::wstring* out, const SPluginInterface* input, u32 slot, u32 max);

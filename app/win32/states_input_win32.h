#pragma once
// KorvaneDev's save states, state undo, input movies, binding tables and the runner's input poll: what the
// program's start-up, main-thread turn, presentation and shutdown call.
#include <windows.h>

#include "app/state/state_service.h"
#include "core/types.h"

class CKorvaneEmuRunner;

struct SPluginInterface;

// The input plug-in's record while its InputOpen succeeded; null otherwise.
SPluginInterface* App_OpenInputPlugin();
// Installs the states, movies and binding services into the program's neighbour tables (before start-up).
void StatesInput_Install();
// After the input plug-in was (re)opened: the eight binding tables get their defaults, then the bindings
// stored in the configuration.
void StatesInput_InputOpened();
// After every (re)opening of the plug-ins: when the input plug-in's binding format ("InputPluginVer") differs
// from the stored one, it is stored and every player's bindings go back to the defaults.
void StatesInput_CheckBindingFormat();
// Every player's bindings back to the defaults of the input plug-in, whose binding format is then stored.
void StatesInput_DefaultBindings();
// The runner's input callback and its fast-forward target.
void StatesInput_AttachRunner(CKorvaneEmuRunner* runner);
// The built-in keyboard table the poll uses when no input plug-in reads.
void StatesInput_SetKeyTable(const u32 table[256]);
// Main-thread turn: keys and focus for the poll, player 1's emulator functions (quick save and load,
// screenshot, menu), movie flushing and playback notices. Answers true when a screenshot is requested.
// uiFunctions: the emulator functions the UI's read of player 1 found this turn; uiClosed: the menu was closing
// this turn or has just closed (its press opens nothing); pressed receives player 1's function bits that became
// set this turn.
bool StatesInput_Turn(HWND mainWindow, u64 uiFunctions, u32 uiClosed, u64* pressed);
// The overlay menu's state and movie actions: the slot's file belongs to other software; quick save and
// load of the current slot (through the undo stack when "StateUndoCount" keeps one); the newest undo entry
// applied (its kind, -1 when none applied); the slot's movie file exists; a recording started or finished; the slot's movie played.
bool StatesInput_SlotHoldsOtherSoftware();
bool StatesInput_SaveSlot();
bool StatesInput_LoadSlot();
s32 StatesInput_ApplyUndo();
bool StatesInput_MovieSlotFileExists();
bool StatesInput_ToggleRecording();
bool StatesInput_PlayMovie();
// The hash of the running machine's raw state (0 without software): what the program checks compare.
u64 StatesInput_MachineHash();
// Around a restart of the program's subsystems: the running software and its machine state are kept (the
// machine is held meanwhile), then loaded again, held as it was. Each logs the state's hash so that a restart
// can be checked to resume the same machine. Restore answers false when the kept state was refused. Without
// keep nothing is kept and running software is switched off, so the restore brings nothing back.
void Session_SaveRunningState(bool keep = true);
// The state functions' view of the running machine (runner, game id, slot settings, hooks).
SKorvStateHost StatesInput_MakeHost();
bool Session_RestoreRunningState();
// Shutdown, before the runner stops: the auto-state, the recording finished, playback stopped.
void StatesInput_Shutdown();

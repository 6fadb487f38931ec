#pragma once
#include "core/host_only.h"
// The undo stack of quick saves and quick loads: before a slot is overwritten its old file is kept, before
// a slot is loaded the running machine is kept; the undo action applies the newest entry.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/state/state_service.h"

struct SStateUndoEntry {
    s32 kind = -1;  // -1 just created, 0 undo of a save, 1 undo of a load
    std::shared_ptr<std::vector<u8>> data;
    u64 size = 0;
    u64 gameId = 0;     // from the container header of data, 0 when it holds none
    std::wstring path;  // kind 0: the slot file that was overwritten
    s32 slot = -1;      // kind 0: the slot number when the old file was read
};

struct SKorvUndoStack {
    std::deque<SStateUndoEntry> entries;  // oldest first
};

// Appends an entry and trims the oldest ones to 'limit' ("StateUndoCount", 0..100).
void State_PushUndo(SKorvUndoStack* stack, SStateUndoEntry entry, s32 limit);
void State_DropLastUndo(SKorvUndoStack* stack);

// True when the slot's state file belongs to other software (the overwrite question is then asked).
bool State_SlotHoldsOtherSoftware(const SKorvStateHost* host);

// Quick load: keeps the running machine first; a failed load leaves no entry behind.
bool State_LoadSlotWithUndo(SKorvUndoStack* stack, SKorvStateHost* host, s32 limit);
// Quick save: keeps the slot's old file first; a failed save leaves no entry behind.
bool State_SaveSlotWithUndo(SKorvUndoStack* stack, SKorvStateHost* host, s32 limit);

// The menu's undo action: only the newest entry, only for the software running now. Kind 0 writes the old
// file back and selects its slot; kind 1 loads the kept state. The entry is dropped when it was applied.
bool State_ApplyUndo(SKorvUndoStack* stack, SKorvStateHost* host);

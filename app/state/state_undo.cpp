/*
 * Makes slot saves and loads reversible by putting a whole container on a stack before the
 * operation and taking it off again if the operation fails. State_ApplyUndo works on the newest
 * entry and, by its kind, writes a file or loads the machine. The stack has no lock of its own, so
 * calls on one stack must not overlap.
 */
#include "app/state/state_undo.h"

#include "app/state/safe_write.h"

namespace {

u64 GameIdOf(const std::vector<u8>& data) {
    SKorvStateHeader h;
    return State_ReadHeader(data.data(), data.size(), &h) ? h.gameId : 0;
}

}  // namespace

// A limit of 0 or less empties the stack, the new entry included. With limit 2 and entries A and
// B, pushing C drops A.
void State_PushUndo(SKorvUndoStack* stack, SStateUndoEntry entry, s32 limit) {
    stack->entries.push_back(std::move(entry));
    while (!stack->entries.empty() && s64(stack->entries.size()) > s64(limit < 0 ? 0 : limit))
        stack->entries.pop_front();
}

void State_DropLastUndo(SKorvUndoStack* stack) {
    if (!stack->entries.empty()) stack->entries.pop_back();
}

// A slot without a readable header gives false, so it does not count as other software.
bool State_SlotHoldsOtherSoftware(const SKorvStateHost* host) {
    u64 id = 0;
    return State_ReadSlotGameId(host, &id) && id != host->gameId;
}

bool State_LoadSlotWithUndo(SKorvUndoStack* stack, SKorvStateHost* host, s32 limit) {
    bool pushed = false;
    if (limit > 0 && State_HasSoftware(host)) {
        auto data = std::make_shared<std::vector<u8>>();
        // If the running state cannot be saved, the load still goes ahead, without an undo entry.
        if (State_SaveToMemory(host, data.get()) != 0) {
            SStateUndoEntry e;
            e.kind = 1;
            e.size = data->size();
            e.gameId = GameIdOf(*data);
            e.data = std::move(data);
            State_PushUndo(stack, std::move(e), limit);
            pushed = limit > 0;
        }
    }
    const bool ok = State_LoadSlot(host, nullptr, nullptr);
    // The flag keeps an older entry from being dropped when nothing was pushed.
    if (!ok && pushed) State_DropLastUndo(stack);
    return ok;
}

bool State_SaveSlotWithUndo(SKorvUndoStack* stack, SKorvStateHost* host, s32 limit) {
    bool pushed = false;
    if (limit > 0) {
        auto data = std::make_shared<std::vector<u8>>();
        SStateUndoEntry e;
        // A slot that is empty or has no valid header gives no entry, and the save goes on.
        if (State_ReadSlotFile(host, data.get(), &e.path, &e.slot)) {
            e.kind = 0;
            e.size = data->size();
            e.gameId = GameIdOf(*data);
            e.data = std::move(data);
            State_PushUndo(stack, std::move(e), limit);
            pushed = true;
        }
    }
    const bool ok = State_SaveSlot(host, false);
    if (!ok && pushed) State_DropLastUndo(stack);
    return ok;
}

bool State_ApplyUndo(SKorvUndoStack* stack, SKorvStateHost* host) {
    if (stack->entries.empty()) return false;
    // Refers into the deque, so it must not be used after State_DropLastUndo.
    const SStateUndoEntry& e = stack->entries.back();
    // An entry of other software stays on the stack and hides the older ones until that software
    // runs again.
    if (e.gameId != host->gameId || !e.data) return false;
    if (e.kind == 0) {
        // A failed write keeps the entry, so the undo can be tried again.
        if (!File_WriteWholeSafely(e.path.c_str(), *e.data)) return false;
        host->stateSlot = e.slot;
        if (host->SaveConfig) host->SaveConfig(host);
        State_DropLastUndo(stack);
        return true;
    }
    if (e.kind == 1 && State_LoadFromMemory(host, e.data->data(), e.size, nullptr, nullptr)) {
        State_DropLastUndo(stack);
        return true;
    }
    return false;
}

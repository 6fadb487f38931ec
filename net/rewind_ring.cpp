// The rewind ring's storage: slots of whole machine states and the input records beside them.
#include "net/rewind_ring.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/log.h"
#include "core/state_stream.h"
#include "machine/system.h"

// Keeps a circular history of serialized machine states with a parallel array of pad records; one
// index addresses both arrays. SaveFrame fills the entry at writeIndex, PollInput or RecordInput
// adds its pads, and Advance then counts the entry as part of the history. FindFrame turns a frame
// number into the index that LoadSlot, ReadInput and WriteInput take. Methods that touch the
// arrays take the ring's lock themselves, and LoadSlot lets go of it before it calls the machine.
SRewindInputRecord::SRewindInputRecord() {
    std::memset(pads, 0, sizeof(pads));
    // Has to follow the memset, which would set the speed back to 0.
    for (SJaguarPadInput& p : pads) p.speed = 1.0f;
}

SNetRewindRing::SNetRewindRing() { Plat_InitCriticalSection(&lock); }
SNetRewindRing::~SNetRewindRing() { Plat_DestroyCriticalSection(&lock); }

u32 SNetRewindRing::Depth(bool rollbackOn) const { return rollbackOn ? std::min<u32>(fill.load(), kRewindRollbackSlots) : 0; }

s32 SNetRewindRing::FindFrame(u64 frame) {
    SNetRewindRing& r = *this;
    SKorvLockGuard lock(&r.lock);
    const u32 size = r.size.load();
    const u32 fill = std::min(r.fill.load(), size);
    if (size == 0 || fill == 0) return -1;
    u32 index = r.writeIndex.load() % size;
    for (u32 k = 0; k < fill; ++k) {
        // Adding size first keeps the unsigned index from wrapping below 0: with size 16 and
        // writeIndex 0 the first slot tried is 15. In a full ring the last step reaches writeIndex
        // itself, which holds the oldest state or, after SaveFrame, the current one.
        index = (index + size - 1) % size;
        const SRewindSlot& slot = r.slots[index];
        // A state that could not be kept still left its frame number in the record, so the number
        // alone does not prove that there is something to load.
        if (r.inputs[index].frame == frame && slot.buffer && slot.size != 0) return static_cast<s32>(index);
    }
    return -1;
}

void SNetRewindRing::Clear() {
    SNetRewindRing& r = *this;
    SKorvLockGuard lock(&r.lock);
    r.fill = 0;
    r.writeIndex = 0;
    r.savedThisFrame = false;
}

void SNetRewindRing::Free() {
    SNetRewindRing& r = *this;
    SKorvLockGuard lock(&r.lock);
    // Swapping with an empty vector gives the memory back at once; clear() would keep the
    // capacity.
    std::vector<SRewindSlot>().swap(r.slots);
    std::vector<SRewindInputRecord>().swap(r.inputs);
    r.size = 0;
    r.writeIndex = 0;
    r.fill = 0;
    r.savedThisFrame = false;
    r.replayUntil = 0;
}

u32 SNetRewindRing::PollInput(SJaguarPadInput* pads, u32 count, bool rewinding) {
    SNetRewindRing& r = *this;
    SKorvLockGuard lock(&r.lock);
    const u32 size = r.size.load();
    if (size == 0) return count;
    const u32 writeIndex = r.writeIndex.load() % size;
    if (rewinding) {
        // The frame about to run is the one whose state the frame start loads, one slot back: it runs with
        // the input it had.
        if (r.fill.load() == 0) return count;
        const SRewindInputRecord& record = r.inputs[(writeIndex + size - 1) % size];
        const u32 n = std::min<u32>(record.padCount, kPadMaxDevices);
        std::memcpy(pads, record.pads, sizeof(SJaguarPadInput) * n);
        return n;
    }
    SRewindInputRecord& record = r.inputs[writeIndex];
    // The record takes at most kPadMaxDevices pads, while the caller gets its own count back
    // unchanged.
    const u32 n = std::min<u32>(count, kPadMaxDevices);
    record.padCount = n;
    std::memcpy(record.pads, pads, sizeof(SJaguarPadInput) * n);
    return count;
}

void SNetRewindRing::Resize(u32 wanted) {
    SNetRewindRing& r = *this;
    if (wanted == r.size.load()) return;
    SKorvLockGuard lock(&r.lock);
    // The old buffers go with their vector (a slot buffer still shared elsewhere lives on there).
    std::vector<SRewindSlot>(wanted).swap(r.slots);
    std::vector<SRewindInputRecord>(wanted).swap(r.inputs);
    r.size = wanted;
    r.writeIndex = 0;
    r.fill = 0;
    // A state saved into the old ring at this frame's start is gone with it.
    r.savedThisFrame = false;
}

void SNetRewindRing::SaveFrame(CJaguarSystem* machine) {
    SNetRewindRing& r = *this;
    SKorvLockGuard lock(&r.lock);
    const u32 size = r.size.load();
    if (size == 0) return;
    const u32 index = r.writeIndex.load() % size;
    r.inputs[index].frame = machine->frameCount;
    r.savedThisFrame = true;
    SRewindSlot& slot = r.slots[index];
    if (!slot.buffer) {
        // The nothrow form answers null when the 5 MB block cannot be had, so the slot is marked
        // empty below and the frame goes on without a state.
        slot.buffer = std::shared_ptr<u8[]>(new (std::nothrow) u8[kRewindSlotBytes]);
        if (!slot.buffer) {
            slot.size = 0;
            // The flag is shared with the size error below: a ring logs one of the two, once, and
            // not again on every frame.
            if (!r.loggedTooLarge) Log_Print(kLog_Error, "Rewind: no memory for a state slot.\n");
            r.loggedTooLarge = true;
            return;
        }
    }
    SJaguarStateStream s;
    s.data = slot.buffer.get();
    s.capacity = kRewindSlotBytes;
    r.machineOps.saveState(machine, &s);
    // A cursor beyond the capacity means that the state did not fit; the buffer then holds no
    // complete state, so the size becomes 0.
    if (s.cursor <= kRewindSlotBytes) {
        slot.size = s.cursor;
        return;
    }
    slot.size = 0;
    if (!r.loggedTooLarge) {
        Log_Print(kLog_Error, "Rewind: a %u-byte machine state does not fit a %u-byte slot; it is not kept.\n",
                  s.cursor, static_cast<u32>(kRewindSlotBytes));
        r.loggedTooLarge = true;
    }
}

bool SNetRewindRing::LoadSlot(CJaguarSystem* machine, u32 slot) {
    SNetRewindRing& r = *this;
    // This second reference keeps the buffer allocated if Resize or Free drops the slots while the
    // machine loads without the lock.
    std::shared_ptr<u8[]> buffer;
    u32 bytes = 0;
    {
        SKorvLockGuard lock(&r.lock);
        if (slot >= r.slots.size()) return false;
        buffer = r.slots[slot].buffer;
        bytes = r.slots[slot].size;
    }
    if (!buffer || bytes == 0) return false;
    SJaguarStateStream s;
    s.data = buffer.get();
    s.capacity = bytes;
    return r.machineOps.loadState(machine, &s);
}

void SNetRewindRing::Advance() {
    SNetRewindRing& r = *this;
    SKorvLockGuard lock(&r.lock);
    const u32 size = r.size.load();
    if (size == 0) return;
    r.writeIndex = (r.writeIndex.load() + 1) % size;
    // Once full, fill stays at size and the next save replaces the oldest entry: with size 3,
    // writeIndex 2 and fill 3, the result is writeIndex 0 and fill 3.
    r.fill = std::min(r.fill.load() + 1, size);
}

bool SNetRewindRing::ReadInput(s32 slot, SRewindInputRecord* out) {
    SNetRewindRing& r = *this;
    SKorvLockGuard lock(&r.lock);
    // Also catches the -1 of FindFrame, so its answer can be passed on unchecked.
    if (slot < 0 || static_cast<u32>(slot) >= r.inputs.size()) return false;
    *out = r.inputs[static_cast<u32>(slot)];
    return true;
}

void SNetRewindRing::WriteInput(s32 slot, const SJaguarPadInput* pads, u32 count) {
    SNetRewindRing& r = *this;
    SKorvLockGuard lock(&r.lock);
    if (slot < 0 || static_cast<u32>(slot) >= r.inputs.size()) return;
    SRewindInputRecord& record = r.inputs[static_cast<u32>(slot)];
    // The record's frame number stays as it is; corrected input belongs to the same frame.
    record.padCount = std::min<u32>(count, kPadMaxDevices);
    std::memcpy(record.pads, pads, sizeof(SJaguarPadInput) * record.padCount);
}

void SNetRewindRing::RecordInput(const SJaguarPadInput* pads, u32 count) {
    SNetRewindRing& r = *this;
    SKorvLockGuard lock(&r.lock);
    const u32 size = r.size.load();
    if (size == 0 || r.fill.load() == 0) return;
    SRewindInputRecord& record = r.inputs[r.writeIndex.load() % size];
    record.padCount = std::min<u32>(count, kPadMaxDevices);
    std::memcpy(record.pads, pads, sizeof(SJaguarPadInput) * record.padCount);
}

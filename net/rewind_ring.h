#pragma once
// The rewind ring: recent machine states, each with the input its frame ran with. It serves the user's
// rewind (one stored state back every frame) and netplay rollback (the state of an earlier frame loaded
// and the frames after it replayed with corrected input). The frame hooks (net/frame_hooks.h) fill and
// read it on the runner thread; the input poll, the sound path and the shell read its counters.
//
// Lock order: netplay's session-pointer lock, then its queue lock, then the rewind-ring lock.
#include <atomic>
#include <memory>
#include <vector>

#include "app/machine_ops.h"
#include "core/platform.h"
#include "core/types.h"
#include "machine/pads.h"

enum : u32 {
    // Room of one slot: a whole machine state, saved uncompressed.
    kRewindSlotBytes = 0x500100,
    // Slots while netplay rollback is on, whatever "RewindCount" says.
    kRewindRollbackSlots = 16,
    // "RewindCount" above this is clamped: each slot is 5 MB, so 240 slots (four seconds of every frame at
    // 60 Hz) may take 1.2 GB.
    kRewindMaxSlots = 240,
};

struct SRewindSlot {
    SRewindSlot() = default;
    u32 size = 0;                  // bytes of the stored state; 0 = empty (never written or did not fit)
    std::shared_ptr<u8[]> buffer;  // kRewindSlotBytes, made when the slot is first written
};

// The input a stored frame ran with.
struct SRewindInputRecord {
    u64 frame = 0;
    u32 padCount = 0;
    SJaguarPadInput pads[kPadMaxDevices];
    SRewindInputRecord();
};

// One ring, kept by the frame hooks of one machine (the shell's netplay owns the program's; tests make
// several).
struct SNetRewindRing {
    SNetRewindRing();
    ~SNetRewindRing();
    SNetRewindRing(const SNetRewindRing&) = delete;
    SNetRewindRing& operator=(const SNetRewindRing&) = delete;

    // min(fill, 16) while rollback is on, else 0.
    u32 Depth(bool rollbackOn) const;
    // The slot whose input record has that frame and which holds a state, searched from the newest back over
    // the filled slots; -1 when none.
    s32 FindFrame(u64 frame);
    // Slots holding states (the sound path is silent while rewinding over fewer than two).
    u32 FilledSlots() const { return fill.load(); }
    // Not 0 while netplay replays frames after a rollback: the frame to reach.
    u64 ReplayUntil() const { return replayUntil.load(); }
    // Forgets every stored state (a state was loaded, the title changed); the buffers are kept.
    void Clear();
    // Frees the slots and input records (program exit).
    void Free();
    // The runner's input poll: the frame's pads are stored in the input record at the write index; while the
    // user rewinds they come back from the record of the state the frame start loads. Answers the pad count.
    u32 PollInput(SJaguarPadInput* pads, u32 count, bool rewinding);

    // Used by the frame hooks.
    // Makes the ring hold 'wanted' slots (new empty slots and neutral input records, write index and fill 0)
    // when it holds another number.
    void Resize(u32 wanted);
    // Saves the machine's state into the slot at the write index, recording the frame number there.
    void SaveFrame(CJaguarSystem* machine);
    // Loads the slot's state; false when it holds none or the machine refused it.
    bool LoadSlot(CJaguarSystem* machine, u32 slot);
    // After a frame whose state was saved: the write index moves on and the fill grows.
    void Advance();
    // The input record of a slot (as FindFrame answers it); false for a slot outside the ring.
    bool ReadInput(s32 slot, SRewindInputRecord* out);
    void WriteInput(s32 slot, const SJaguarPadInput* pads, u32 count);
    // The pads of the current frame into the record at the write index, while the ring holds states.
    void RecordInput(const SJaguarPadInput* pads, u32 count);

    SKorvCriticalSection lock;  // every change of slots, indices, fill and input records
    std::vector<SRewindSlot> slots;
    std::vector<SRewindInputRecord> inputs;
    std::atomic<u32> size{0};
    std::atomic<u32> writeIndex{0};  // the slot written at the start of the current frame
    std::atomic<u32> fill{0};        // slots holding states, at most size
    bool savedThisFrame = false;     // set by the start hook, consumed by the end hook
    std::atomic<u64> replayUntil{0};  // not 0 while the frames after a rollback are replayed
    bool loggedTooLarge = false;      // a state that did not fit a slot was logged
    // How states reach the machine (the runner's own by default; tests count them).
    SRunnerMachineOps machineOps = Runner_DefaultMachineOps();
};

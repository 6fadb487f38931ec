// The machine's save-state stream: whole machine out, whole machine in, older versions included. The
// stream is described once, item by item, in StateItems; saving, checking and loading all walk that one
// description (see CStateIo), so a stream is checked in full before the first byte of the machine changes.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "cd/cd_unit.h"
#include "machine/links.h"
#include "core/state_stream.h"
#include "machine/system.h"

namespace {

// Turns the whole machine into one byte stream and back. StateItems walks the items in a fixed
// order with a CStateIo that saves, checks or loads. LoadState has ValidateState check a copy of
// the stream first, and only then walks it again to store. SystemHeader hands two values on to
// later blocks: the flags decide whether the state extras are present, and the field time is what
// the event queue is checked against. The marks set between blocks let DescribeStateOffset turn a
// stream offset into a block name and address.
enum : u32 {
    kIoImageBytes = 0x1000000 - kBusIoBase,  // 2,097,408
    // Lies below the start of the I/O image (DFFF00), so these bytes need an item of their own.
    kStateExtrasAddress = 0x81F7F8,
    // Marks the output block that follows the host block: the field an interlaced or paired picture
    // still waits to be joined with. Readers that stop after the host block never see it.
    kOutputBlockTag = 0x424F564B,
};

// The field time and everything measured against it stay within a few fields of the field start.
constexpr u32 kOutputBlockMaxPixels = static_cast<u32>(kOutputLinePixels) * kOutputLineCount;
// In microseconds, so multiplying by a clock in MHz gives cycles directly.
constexpr f64 kFieldTimeLimitUs = 100000.0;
// Clock rates and factors a machine can run with; beyond them a field's cycle counts leave 32 bits.
constexpr f64 kClockLimitMHz = 256.0;
constexpr f64 kClockFactorLimit = 8.0;
constexpr s32 kCycleChargeLimit = 1 << 20;
constexpr u32 kVisibleLimit = 4096;

// Rounds to the nearest cycle for times of zero or more: 10 us at 26.6 MHz gives 266.
inline s32 CyclesAt(f64 t, f64 clock) { return static_cast<s32>(t * clock + 0.5); }

// A cycle counter must sit near the field time it stands for: the next catch-up runs the difference.
void CheckCycles(CStateIo& io, s32 cycles, f64 now, f64 clock, const char* what) {
    // At the largest time and clock allowed, 100,000 us at 256 MHz, each term is 25,600,000; the
    // sums are made in 64 bits.
    const s64 at = CyclesAt(now, clock), slack = CyclesAt(kFieldTimeLimitUs, clock);
    if (cycles < at - slack || cycles > at + slack) io.Fail(what);
}

// Reads the values that depend on each other into locals, checks them together and only then
// stores them, so a bad cycle count leaves the machine's clocks and times as they were. The flags
// and the field time also go back to StateItems, in every mode.
void SystemHeader(CStateIo& io, CJaguarSystem& m, u32* loadedFlags, f64* loadedNow) {
    u32 pad = 0;
    *loadedFlags = m.flags;
    // Kept apart from m.flags, because the check pass must leave the machine alone but still needs
    // the stream's flags further on.
    io.Local(loadedFlags, "system flags");
    io.Value(m.runAddress, "run address");
    f64 now = m.now, prev = m.prevEventTime;
    s32 c68 = m.cycles68K, cGpu = m.cyclesGpu, cDsp = m.cyclesDsp;
    io.Read(&now, 0.0, kFieldTimeLimitUs, "field time");
    io.Read(&prev, 0.0, kFieldTimeLimitUs, "previous event time");
    io.Local(&c68, "68000 cycle count");
    io.Local(&cGpu, "GPU cycle count");
    io.Local(&cDsp, "DSP cycle count");
    io.Value(pad, "system header");
    f64 riscClock = m.riscClockMHz, m68kClock = m.m68kClockMHz;
    io.Read(&riscClock, 1.0, kClockLimitMHz, "RISC clock");
    io.Read(&m68kClock, 1.0, kClockLimitMHz, "68000 clock");
    io.Range(m.riscClockFactor, 1.0 / 64, kClockFactorLimit, "RISC clock factor");
    io.Range(m.m68kClockFactor, 1.0 / 64, kClockFactorLimit, "68000 clock factor");
    // Cycle counts mean something only against the time and clocks from the same stream, so this
    // waits until all of them have been read.
    if (io.Ok() && !io.Saving()) {
        CheckCycles(io, c68, now, m68kClock, "68000 cycle count");
        CheckCycles(io, cGpu, now, riscClock, "GPU cycle count");
        CheckCycles(io, cDsp, now, riscClock, "DSP cycle count");
    }
    *loadedNow = now;
    // The check pass stops short of this; only a load copies the locals into the machine.
    if (io.Loading() && io.Ok()) {
        m.flags = *loadedFlags;
        m.now = now;
        m.prevEventTime = prev;
        m.cycles68K = c68;
        m.cyclesGpu = cGpu;
        m.cyclesDsp = cDsp;
        m.riscClockMHz = riscClock;
        m.m68kClockMHz = m68kClock;
    }
    io.Value(m.syncSliceCycles, "sync slice");
    io.Value(m.tomIntEnable, "Tom interrupt enable");
    io.Value(m.tomIntPending, "Tom interrupt pending");
    io.Value(pad, "system header");
    io.Value(m.frameCount, "field count");
    io.Bytes(m.pit, sizeof(m.pit), "Tom timer");
    io.Bytes(m.jpit, sizeof(m.jpit), "Jerry timers");
    io.Range(m.visibleWidth, 0u, kVisibleLimit, "visible width");
    io.Range(m.visibleLeft, 0u, kVisibleLimit, "visible left edge");
    io.Range(m.visibleLines, 0u, kVisibleLimit, "visible lines");
    io.Range(m.visibleTop, 0u, kVisibleLimit, "visible top line");
    io.Value(m.blankFrames, "blank fields");
    io.Range(m.gpuFieldBonus, -kCycleChargeLimit, kCycleChargeLimit, "GPU field bonus");
    io.Range(m.gpuHalfLineCharge, -kCycleChargeLimit, kCycleChargeLimit, "GPU half-line charge");
    io.Range(m.riscStartBonus, -kCycleChargeLimit, kCycleChargeLimit, "RISC start bonus");
    io.Masked(m.audioReadIndex, kI2SRingSize - 1, "audio read index");
    io.Bytes(m.resetArea, sizeof(m.resetArea), "reset-cleared area");
}

// Entries are read into a separate list, which replaces the machine's queue only when every entry
// and the half-line rule have passed.
void EventQueue(CStateIo& io, CJaguarSystem& m, f64 now) {
    std::vector<SJaguarEvent>& ev = m.events.Events();
    u32 count = static_cast<u32>(ev.size());
    if (!io.Read(&count, 0u, static_cast<u32>(kMaxStateEvents), "event count")) return;
    std::vector<SJaguarEvent> loaded(io.Saving() ? 0 : count);
    bool halfLineDue = false;
    for (u32 i = 0; i < count && io.Ok(); i++) {
        // Saving starts from the real event; the other passes start from an empty one that the
        // reads fill.
        SJaguarEvent e = io.Saving() ? ev[i] : SJaguarEvent{};
        io.Read(&e.time, 0.0, kStateTimeLimitUs, "event time");
        // The upper limit shuts out kJagEvent_All itself, which stands for every event when
        // cancelling.
        io.Read(&e.id, 0, static_cast<s32>(kJagEvent_All) - 1, "event id");
        io.Local(&e.param, "event parameter");
        // Streams before version 14 still have the four items in step, but their parameter is read
        // and dropped.
        if (io.Version() < 14) e.param = 0;
        // The half-line event paces the field loop; without one due soon, one slice could run unbounded.
        if (e.id == kJagEvent_HalfLine && e.time <= now + 2 * kHalfLineUsPal) halfLineDue = true;
        if (!io.Saving()) loaded[i] = e;
    }
    // Saving is exempt: this rule guards against what a stream brings in, not what the running
    // machine holds.
    if (!io.Saving() && io.Ok() && !halfLineDue) io.Fail("no half-line event due");
    if (io.Loading() && io.Ok()) {
        m.events.Cancel(kJagEvent_All);
        ev = std::move(loaded);
    }
}

// The block opens with a presence word, written as 1; a stream holding 0 there ends the block and
// leaves the CD unit as it is.
void CdUnitBlock(CStateIo& io, CJaguarSystem& m) {
    u32 present = 1;
    io.Local(&present, "CD unit presence");
    if (!io.Ok() || !present) return;
    m.cdEeprom.StateBlock(io);
    if (!io.Ok()) return;
    SJaguarStateStream* s = io.Stream();
    if (io.Saving()) {
        m.cd->SaveBlocks(s);
    } else if (io.Checking()) {
        // LoadBlocks would change the unit, so the check pass works out the length itself. The
        // state part counts from version 14 on; for version 13 it is 0. This sum has to match what
        // LoadBlocks reads, or the blocks after it are checked at the wrong place.
        const u32 state = io.Version() >= 14 ? static_cast<u32>(kButchStateSize) : 0u;
        if (!State_Skip(s, kButchRegBlockSize + state + kButchFifoBlockSize)) io.Fail("CD unit block");
    } else {
        m.cd->LoadBlocks(s, io.Version());
    }
    MemTrack_StateBlock(&m.memTrack, io);
    // Only a real load moves the disc, and only with a disc present and a track number that isn't
    // negative.
    if (io.Loading() && io.Ok() && m.cd->CurrentTrack() >= 0 && m.cd->HasDisc()) m.cd->SeekToCurrentTrack();
}

// Stores a length and then whatever the host's hook wrote. The length lets a reader step over the
// block without knowing its contents.
void HostBlock(CStateIo& io, CJaguarSystem& m) {
    SJaguarStateStream* s = io.Stream();
    if (io.Saving()) {
        const u32 placeholder = s->cursor;
        // The length isn't known until the hook has run, so a zero holds its place; without a hook
        // the zero stays as the true length.
        State_Put<u32>(s, 0);
        if (m.host.StateSaveHook) {
            m.host.StateSaveHook(&m, s);
            // With the length at 1000 and the cursor at 1104 after the hook, n is 1104 - 1000 - 4
            // = 100.
            const u32 n = s->cursor - placeholder - 4;
            // A measuring pass has no buffer to go back into, so the length is filled in only when
            // its four bytes fit.
            if (s->data && placeholder + 4 <= s->capacity) std::memcpy(s->data + placeholder, &n, 4);
        }
        return;
    }
    u32 n = 0;
    // The limit leaves out the length's own four bytes: with 104 bytes left, n may be at most 100.
    if (!io.Read(&n, 0u, State_Remaining(s) >= 4 ? State_Remaining(s) - 4 : 0u, "host block")) return;
    // The hook is not called while checking, since it belongs to the load alone.
    if (io.Checking()) {
        State_Skip(s, n);
        return;
    }
    const u32 end = s->cursor + n;
    if (n != 0 && m.host.StateLoadHook) {
        // The hook sees its own block only.
        SJaguarStateStream own = *s;
        // Ending the copy here keeps the hook's reads out of the output block that follows.
        own.capacity = end;
        m.host.StateLoadHook(&m, &own);
    }
    // Moves on by the stored length, however much the hook read and even when there is no hook.
    s->cursor = end;
}

// Carries the field still waiting for its partner, so a picture joined after a load has the right
// half.
void OutputBlock(CStateIo& io, CJaguarSystem& m) {
    SJaguarStateStream* s = io.Stream();
    std::vector<u32>& field = m.prevField.pixels;
    u32 tag = kOutputBlockTag;
    // Streams from writers without the block end after the host block.
    if (!io.Saving() && State_Remaining(s) == 0) {
        // A waiting field from before the load must not be joined with one from the loaded state.
        if (io.Loading()) m.prevField.Free();
        return;
    }
    io.Local(&tag, "output block");
    if (io.Ok() && tag != kOutputBlockTag) return io.Fail("output block");
    u32 count = static_cast<u32>(field.size());
    if (!io.Read(&count, 0u, static_cast<u32>(kOutputBlockMaxPixels), "output block size")) return;
    // Makes room before the bytes arrive; a count of 0 empties the field.
    if (io.Loading()) field.resize(count);
    // The check pass gives no destination, because the field still has its old size and must stay
    // unchanged.
    io.Bytes(io.Checking() ? nullptr : field.data(), count * 4, "output block");
}

// The whole stream, in order. Version-dependent items follow the version the stream was written with.
void StateItems(CStateIo& io, CJaguarSystem& m) {
    u32 magic = kStateMagic, version = io.Version();
    io.Local(&magic, "stream magic");
    io.Local(&version, "stream version");
    if (!io.Ok()) return;
    if (magic != kStateMagic) return io.Fail("not a machine state");
    if (version < kStateMinVersion || version > kStateVersion) return io.Fail("unsupported state version");
    // Later blocks ask for the version through io, so the stream has to carry the number just read
    // before any of them runs.
    io.Stream()->version = version;
    io.Mark("DRAM");
    io.Bytes(m.image, kDramSize, "DRAM image");
    io.Mark("I/O image");
    io.Bytes(m.image + kBusIoBase, kIoImageBytes, "I/O image");
    io.Mark("system header");
    u32 loadedFlags = 0;
    f64 now = 0;
    SystemHeader(io, m, &loadedFlags, &now);
    if (version >= 16)
        io.Value(m.outputFlags, "output flags");
    else if (io.Loading())
        m.outputFlags = 0;
    if (version >= 20) io.Masked(m.audioToggle, 1u, "audio toggle");
    // The event queue is judged against the field time, so a header that failed must stop the walk
    // here.
    if (!io.Ok()) return;
    io.Mark("event queue");
    EventQueue(io, m, now);
    io.Mark("Tom");
    m.tom.StateBlock(io);
    io.Mark("GPU");
    LinkRisc_StateBlock(&m, 0, io);
    io.Mark("object processor and blitter");
    LinkBlit_StateBlock(&m, io);
    io.Mark("Jerry");
    m.jerry.StateBlock(io);
    io.Mark("68000");
    Link68K_StateBlock(&m, io);
    io.Mark("CD unit");
    if (version >= 12) CdUnitBlock(io, m);
    io.Mark("state extras");
    // Tests the stream's flags, not m.flags, which during a check still belong to the running
    // machine.
    if (version >= 18 && (loadedFlags & kJagSysFlag_StateExtras))
        io.Bytes(m.image + kStateExtrasAddress, 4, "state extras");
    io.Mark("host block");
    if (version >= 17) HostBlock(io, m);
    io.Mark("output block");
    if (version >= 20) OutputBlock(io, m);
    // Closes the last block, so a list of marks also shows where it ends.
    io.Mark("end");
}

}  // namespace

// Walks the stream in check mode and reports the first reason for refusing it, or a null reason
// when it passes. reason itself may be null.
bool CJaguarSystem::ValidateState(const SJaguarStateStream* s, const char** reason) const {
    const char* dummy;
    if (!reason) reason = &dummy;
    if (!s || !s->data || State_Remaining(s) <= 8) {
        *reason = "stream too short";
        return false;
    }
    // Works on a copy, so the caller's cursor stays where it was and a load can start from it.
    SJaguarStateStream probe = *s;
    CStateIo io(&probe, EStateIo::Check);
    StateItems(io, const_cast<CJaguarSystem&>(*this));  // the check pass reads the stream only
    *reason = io.Ok() ? nullptr : io.Reason();
    return io.Ok();
}

// Writes from the stream's current cursor. With no buffer the same walk only advances the cursor,
// which is how a caller learns the size to allocate.
void CJaguarSystem::SaveState(SJaguarStateStream* s) {
    s->version = kStateVersion;
    CStateIo io(s, EStateIo::Save);
    StateItems(io, *this);
}

// Runs a check pass just to collect the marks; s must not be null.
std::vector<SJaguarStateBlock> CJaguarSystem::ListStateBlocks(const SJaguarStateStream* s) const {
    SJaguarStateStream probe = *s;
    std::vector<CStateIo::SMark> marks;
    CStateIo io(&probe, EStateIo::Check);
    io.CollectMarks(&marks);
    StateItems(io, const_cast<CJaguarSystem&>(*this));  // reads the stream only
    std::vector<SJaguarStateBlock> blocks;
    for (const CStateIo::SMark& mk : marks) blocks.push_back({mk.offset, mk.name});
    return blocks;
}

// Names the block that holds a byte of the stream. The first two blocks are memory images and give
// a console address; the others give a byte count within the block.
std::string CJaguarSystem::DescribeStateOffset(const SJaguarStateStream* s, u32 offset) const {
    const std::vector<SJaguarStateBlock> marks = ListStateBlocks(s);
    const SJaguarStateBlock* found = nullptr;
    // The last mark at or before the offset wins, so an empty block gives way to the one after it
    // at the same offset.
    for (const SJaguarStateBlock& mk : marks)
        if (mk.offset <= offset) found = &mk;
    if (!found) return "stream header";
    char text[96];
    // If DRAM starts at byte 8 of the stream, offset 0x4008 becomes address 004000; byte 0x100 of
    // the I/O image becomes E00000.
    const u32 into = offset - found->offset;
    if (found->offset == marks[0].offset)
        std::snprintf(text, sizeof(text), "%s (address %06X)", found->name, static_cast<unsigned>(into));
    else if (std::strcmp(found->name, "I/O image") == 0)
        std::snprintf(text, sizeof(text), "%s (address %06X)", found->name, static_cast<unsigned>(kBusIoBase + into));
    else
        std::snprintf(text, sizeof(text), "%s (byte %u of the block)", found->name, static_cast<unsigned>(into));
    return text;
}

// A stream refused by the check leaves the machine untouched.
bool CJaguarSystem::LoadState(SJaguarStateStream* s) {
    const char* reason = nullptr;
    if (!ValidateState(s, &reason)) {
        Log_Print(kLogLevel_Error, "State not loaded: %s\n", reason);
        return false;
    }
    CStateIo io(s, EStateIo::Load);
    StateItems(io, *this);
    // By now items may already be stored, so false from here doesn't mean the machine kept its old
    // state.
    if (!io.Ok()) Log_Print(kLogLevel_Error, "State partly loaded: %s\n", io.Reason());
    return io.Ok();
}

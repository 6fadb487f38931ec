// Reset, the field loop, the machine's time and the event handlers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "blitter/objproc.h"
#include "cpu68k/m68k.h"
#include "cd/cd_unit.h"
#include "machine/links.h"
#include "machine/system.h"
#include "machine/time_now.h"
#include "machine/unit_profile.h"
#include "risc/risc.h"

namespace {

typedef void (*FnEventHandler)(CJaguarSystem* sys, s32 param);
void OnNothing(CJaguarSystem*, s32) {}

const FnEventHandler kEventHandlers[kJagEvent_All] = {
    Jag_OnHalfLine, Jag_OnTomPit, Jag_OnJerryTimer1, Jag_OnJerryTimer2, Jag_OnI2S,
    OnNothing,      Jag_OnButchAudio, Jag_OnButchData, Jag_OnButchCommand, Jag_OnUart,
};

inline s32 CyclesAt(f64 t, f64 clock) { return static_cast<s32>(t * clock + 0.5); }

}  // namespace

f64 CJaguarSystem::GetCurrentTime() const { return Jag_TimeNow(this); }

u32 CJaguarSystem::ReadTimerCount(u16 prescaler, u16 divider, f64 startTime) const {
    if (prescaler == 0) return 0;
    // Both counters run from their register values down to 0 and reload: the prescaler once per system
    // clock cycle, the divider once per prescaler period. Nothing counts between events, so the counts are
    // worked out from the cycles since the timer was written (its start time moves one field back at every
    // field end, so the span stays right however long ago that was).
    const f64 cycles = std::floor((GetCurrentTime() - startTime) * BaseClock() + 1e-6);
    if (!std::isfinite(cycles) || cycles < 0) return static_cast<u32>(prescaler) << 16 | divider;
    const f64 p = prescaler + 1.0, d = divider + 1.0;
    const f64 inPeriod = std::fmod(cycles, p * d);
    const f64 periods = std::floor(inPeriod / p);
    const u32 fast = prescaler - static_cast<u32>(inPeriod - periods * p);
    const u32 slow = divider - static_cast<u32>(periods);
    return fast << 16 | slow;
}

void CJaguarSystem::BeginHalfLineOutput() {
    if ((halfLinePhase & 1) == 0 && outLineCount < kOutputLineCount) {
        lines[outLineCount].byteCount = 0;
        outLineCount++;
    }
    lineStartTime = now;
    halfLinePhase++;
}

void CJaguarSystem::Reset() {
    m68kCpu.Bind();
    FreeOutputBuffers();
    now = prevEventTime = 0;
    cycles68K = cyclesGpu = cyclesDsp = 0;
    tomIntEnable = tomIntPending = 0;
    frameCount = 0;
    std::memset(pit, 0, sizeof(pit));
    std::memset(jpit, 0, sizeof(jpit));
    blankFrames = 0;
    audioReadIndex = 0;
    std::memset(resetArea, 0, sizeof(resetArea));
    flags &= ~kJagSysFlag_Halted;

    // Start phase within the first field.
    if (startPhase != 0) {
        const s32 f = CyclesAt(HalfLinesPerField() * HalfLineUs(), riscClockMHz);
        if (f / 2 > 0 && riscClockMHz > 0) {
            const s32 x = static_cast<s32>(startPhase % static_cast<u32>(f / 2));
            cyclesGpu = cyclesDsp = x;
            cycles68K = x / 2;
            now = x / riscClockMHz;
        }
    }
    if (flags & kJagSysFlag_Executable) tomIntEnable = 3;

    // Exception stubs: illegal instruction spins in place, zero divide and TRAP #14 return at once.
    PutBe32(image + 0x10, 0x00DFFEFC);
    PutBe32(image + 0x14, 0x00DFFEFA);
    PutBe32(image + 0xB8, 0x00DFFEFA);
    PutBe16(image + 0xDFFEFA, 0x4E73);
    PutBe16(image + 0xDFFEFC, 0x6000);
    PutBe16(image + 0xDFFEFE, 0xFFFE);

    u32 pc = runAddress;
    u32 sp = 0x200000;
    if (bootRom && bootRomSize && !(flags & kJagSysFlag_Executable)) {
        std::memcpy(image + 0xE00000, bootRom, std::min<u32>(bootRomSize, 0x100000));
        sp = Bus_Read32Masked(this, 0xE00000);
        pc = Bus_Read32Masked(this, 0xE00004);
    }
    events.Cancel(kJagEvent_All);
    cd->Reset(this);
    Link68K_Reset(this, pc, sp);
    tom.Reset();
    jerry.Reset();

    outLineCount = halfLinePhase = 0;
    firstContentLine = -1;
    outPitch = 0;
    events.Schedule(now + HalfLineUs(), kJagEvent_HalfLine, 0);
    Compat_Apply(&compat, this);
}

// A 68000 that stands in a recorded polling loop reads only memory that nothing else writes until a RISC
// processor does something another unit could see: its slices may wait and run as one replay then (the
// replay of a sum of slices ends where slice after slice ends, at the first instruction boundary at or past
// the last slice's end). The RISC cores call their host's catch68K before such an action; the end of CatchUp,
// before the event handler, brings it level in any case.
void CJaguarSystem::Leave68KBehind(s32 until) {
    // The spans follow from the loop alone: worked out once for each loop recorded.
    const u64 serial = m68kCpu.LoopSerial();
    if (serial == 0 || serial != m68kLagSpansOf) {
        u32 from[2], end[2];
        m68kCpu.LoopDramSpans(from, end);
        for (u32 i = 0; i < 2; i++) {
            // A store of up to 4 bytes that starts up to 3 bytes below a span reaches into it; one that wraps
            // at the end of the 2 MB reaches its first 3 bytes.
            m68kLagSpans.dramFrom[i] = from[i] >= end[i] ? 0 : from[i] >= 3 ? from[i] - 3 : 0;
            m68kLagSpans.dramSpan[i] = from[i] >= end[i] ? 0 : from[i] >= 3 ? end[i] - m68kLagSpans.dramFrom[i] : 0x200000;
        }
        m68kLagSpansOf = serial;
    }
    m68kLag = m68kLagSpans;
    m68kLag.behind = 1;
    m68kLagUntil = until;
}

void CJaguarSystem::CatchUp68K() {
    if (!m68kLag.behind) return;
    m68kLag = SRiscM68KLag{};
    const s32 n = m68kLagUntil - cycles68K;
    if (n <= 0) return;
    // The loop is pure: a debugger request (often a RISC step, from inside that processor's run) does not
    // stop the replay, which would otherwise run the 68000 through the debugger there; should it be refused
    // all the same (a breakpoint on the loop), running the instructions gives the same.
    s32 used = -1;
    if (m68kLagHeld) {
        used = Link68K_ExecuteLeftBehind(this, n);
        m68kHeldReplays += used >= 0;
    } else {
        used = Link68K_ExecuteIfReplayed(this, n, true);
    }
    if (used < 0) used = Link68K_Execute(this, n);
    cycles68K += used;
}

void CJaguarSystem::Run68KSliceInLoop(s32 t68) {
    if (m68kLag.behind) {
        m68kLagUntil = t68;
    } else if (m68kMayLag && (gpu->IsRunning() || dsp->IsRunning())) {
        if (m68kCpu.WouldReplay()) {
            // This slice's part would be a replay (the first slice of a CatchUp, mostly): it waits too.
            Leave68KBehind(t68);
        } else {
            const u64 replays = m68kCpu.LoopReplayCount();
            cycles68K += Link68K_Execute(this, t68 - cycles68K);
            // A slice that ended by replay leaves the 68000 in its loop: no reset cycles, no interrupt above
            // the mask, not stopped (only another unit's action, which brings it level first, changes that).
            if (m68kCpu.LoopReplayCount() != replays) Leave68KBehind(t68);
        }
    } else {
        cycles68K += Link68K_Execute(this, t68 - cycles68K);
    }
}

void CJaguarSystem::CatchUpOnce(f64 t) {
    const s32 t68 = CyclesAt(t, m68kClockMHz);
    // With a loop recorded (and so while the 68000 is behind) the 68000's part may wait.
    if (t68 > cycles68K) {
        if (m68kCpu.LoopReady() | m68kLag.behind) Run68KSliceInLoop(t68);
        else cycles68K += Link68K_Execute(this, t68 - cycles68K);
    }
    const s32 tr = CyclesAt(t, riscClockMHz);
    // A stopped processor's run only counts the cycles as passed.
    if (tr > cyclesGpu) {
        if (gpu->IsRunning()) cyclesGpu = RunRiscInSlice(0, t, tr, cyclesGpu);
        else cyclesGpu = tr;
    }
    if (tr > cyclesDsp) {
        if (dsp->IsRunning()) cyclesDsp = RunRiscInSlice(1, t, tr, cyclesDsp);
        else cyclesDsp = tr;
    }
}

// The count of RISC processor id after its run up to tr (from count). In a sliced catch-up the processor may
// go on into later slices within the call (NextRiscSlice): its count then stands where its last run began.
s32 CJaguarSystem::RunRiscInSlice(s32 id, f64 t, s32 tr, s32 count) {
    if (!slicing || !riscMayRunOn) return count + static_cast<s32>(LinkRisc_Run(this, static_cast<u32>(id), static_cast<u32>(tr - count)));
    sliceRisc = id;
    sliceRiscTime = t;
    sliceRiscBase = count;
    const s64 polled = id == 0 ? LinkBlit_RunGpuPollSlice(this, static_cast<u32>(tr - count)) : -1;
    const u32 used = polled >= 0 ? static_cast<u32>(polled)
                                 : LinkRisc_Run(this, static_cast<u32>(id), static_cast<u32>(tr - count));
    sliceRisc = -1;
    return sliceRiscBase + static_cast<s32>(used);
}

// Whether the slices left until the catch-up's target run nothing besides RISC processor id that it could see
// or that could see it, given that id itself only waits in a loop of its registers: the other RISC processor
// is stopped (its slices only count time), and the 68000 is behind in its polling loop, already at or beyond
// the target, stopped or on an ILLEGAL word with no interrupt to take, or standing in a recorded loop that
// the next slice leaves it behind in without running it. None of that can change before the target: what
// would change it (a store, a register write, an interrupt, another unit started) comes from a running unit
// or an event. The answer: 0 not quiet; for a 68000 that waits, what it waits on (Link68K_IdleProof, never
// below kQuietWaiting); otherwise kQuiet.
u32 CJaguarSystem::QuietBesides(s32 id) {
    if ((id == 0 ? dsp : gpu)->IsRunning()) return 0;
    if (m68kLag.behind || CyclesAt(sliceTarget, m68kClockMHz) <= cycles68K) return kQuiet;
    if (const u32 proof = Link68K_IdleProof(this)) return proof;
    return m68kMayLag && m68kCpu.LoopReady() && m68kCpu.WouldReplay() ? kQuiet : 0;
}

// The run that ends here, after used cycles, counts as the run to the end of its slice. The next slice this
// processor is behind in is found as the catch-up loop finds its slices (the others only count time, as the
// processor would be skipped in a slice it is already beyond), and the count is set to what that slice's
// run would start from.
// Asked with last (the processor's own host), *last says whether that slice is the catch-up's last; and a
// 68000 that only waits gets its slices up to the target at the first answer (Run68KWaitAhead). Such a
// processor repeats one pass of its loop: its runs of the slices before the last one stop where one run to
// the end of the last of them stops (at the first instruction boundary at or past that end), so the answer
// takes them as one run (the count of the run-on slices takes each), and then the last slice's run starts
// where its own would.
bool CJaguarSystem::NextRiscSlice(s32 id, u32 used, u32* request, bool* last) {
    if (id != sliceRisc || !(sliceRiscTime < sliceTarget)) return false;
    const u32 quiet = QuietBesides(id);
    if (!quiet) return false;
    const s32 at = sliceRiscBase + static_cast<s32>(used);
    const f64 slice = syncSliceCycles / riscClockMHz;
    for (f64 t = sliceRiscTime; t < sliceTarget;) {
        t = std::min(t + slice, sliceTarget);
        const s32 tr = CyclesAt(t, riscClockMHz);
        if (tr > at) {
            const f64 from = sliceRiscTime;
            riscSlicesRunOn++;
            s32 end = tr;
            if (last) {
                // the slices after this one, but for the last, when no run can reach past the last one's end
                // from within the slice before it (a run stops within a pass of its loop after its target)
                f64 before = t;
                u32 passed = 0;
                for (f64 u = std::min(t + slice, sliceTarget); u < sliceTarget; u = std::min(u + slice, sliceTarget)) {
                    before = u;
                    passed++;
                }
                const u32 pass = (id == 0 ? gpu : dsp)->loopWatch.provenLength;
                if (passed && pass != 0 &&
                    pass <= static_cast<u32>(CyclesAt(sliceTarget, riscClockMHz) - CyclesAt(before, riscClockMHz))) {
                    t = before;
                    riscSlicesRunOn += passed;
                    end = CyclesAt(t, riscClockMHz);
                }
                *last = !(t < sliceTarget);
            }
            sliceRiscTime = t;
            sliceRiscBase = at;
            (id == 0 ? cyclesGpu : cyclesDsp) = at;
            *request = static_cast<u32>(end - at);
            if (last && quiet >= kQuietWaiting) [[unlikely]] Run68KWaitAhead(from, quiet);
            return true;
        }
    }
    return false;
}

// The slices of a 68000 that waits as idleProof says, after the one that ends at from, up to the catch-up's
// target, as the catch-up loop would run them after the RISC processor's runs (nothing that processor does in
// its loop can end the wait). Where a slice must take the general path it and the ones after it are left to
// the loop; once all have run, the loop may find nothing left after the processor's last run (sliceRanAhead,
// RestRanAhead).
void CJaguarSystem::Run68KWaitAhead(f64 from, u32 idleProof) {
    const f64 slice = syncSliceCycles / riscClockMHz;
    for (f64 t = from; t < sliceTarget;) {
        t = std::min(t + slice, sliceTarget);
        const s32 t68 = CyclesAt(t, m68kClockMHz);
        if (t68 <= cycles68K) continue;
        const s32 waited = Link68K_ExecuteProvenIdle(this, t68 - cycles68K, &idleProof);
        if (waited < 0) return;
        cycles68K += waited;
        if (!idleProof) return;
    }
    sliceRanAhead = true;
}

// After a slice whose run went on into later slices with the 68000's waiting slices run ahead (sliceRanAhead):
// whether the slices left have nothing to run, the 68000 and every running RISC processor already at or beyond
// the target. The stopped ones then get the count their slices would give them.
bool CJaguarSystem::RestRanAhead(f64 target) {
    const s32 tr = CyclesAt(target, riscClockMHz);
    if (CyclesAt(target, m68kClockMHz) > cycles68K || (gpu->IsRunning() && cyclesGpu < tr) ||
        (dsp->IsRunning() && cyclesDsp < tr))
        return false;
    cyclesGpu = std::max(cyclesGpu, tr);
    cyclesDsp = std::max(cyclesDsp, tr);
    return true;
}

void CJaguarSystem::CatchUp(f64 target) {
    if (syncSliceCycles == 0 || riscClockMHz <= 0) {
        CatchUpOnce(target);
        CatchUp68K();
        return;
    }
    // Interleave the processors in slices of syncSliceCycles RISC cycles.
    const f64 slice = syncSliceCycles / riscClockMHz;
    f64 t = prevEventTime;
    slicing = true;
    sliceTarget = target;
    for (;;) {
        t = std::min(t + slice, target);
        if (m68kCpu.LoopReady() && t < target && !gpu->IsRunning() && !dsp->IsRunning()) {
            // Nothing but the 68000 runs until target. In a polling loop that only reads, it neither starts
            // another unit nor sees the slice ends: all the slices left run as one.
            const s32 t68 = CyclesAt(target, m68kClockMHz);
            if (t68 > cycles68K) {
                const s32 used = Link68K_ExecuteIfReplayed(this, t68 - cycles68K);
                if (used >= 0) {
                    m68kLag = SRiscM68KLag{};
                    cycles68K += used;
                    const s32 tr = CyclesAt(target, riscClockMHz);
                    cyclesGpu = std::max(cyclesGpu, tr);
                    cyclesDsp = std::max(cyclesDsp, tr);
                    break;
                }
            }
        }
        CatchUpOnce(t);
        if (t >= target) break;
        if (sliceRanAhead) {
            sliceRanAhead = false;  // the answer of this slice's run only
            if (RestRanAhead(target)) break;
        }
    }
    sliceRanAhead = false;
    slicing = false;
    CatchUp68K();
}

void CJaguarSystem::RunFrame() {
    if (flags & kJagSysFlag_Halted) return;
    m68kCpu.Bind();
    const u32 h = HalfLinesPerField();
    const f64 fieldUs = h * HalfLineUs();
    firstContentLine = -1;
    outLineCount = halfLinePhase = outPitch = 0;
    lineStartTime = now;
    LinkRisc_Rebase(this, 0);
    LinkRisc_Rebase(this, 1);

    if (flags & kJagSysFlag_PreRun68K) {
        flags &= ~kJagSysFlag_PreRun68K;
        Link68K_Execute(this, CyclesAt(fieldUs * 0.5, m68kClockMHz));
    }
    LinkOp_BeginField(this);

    u32 halfLines = 0;
    while (2 * fieldUs + 0.5 > now) {
        if (events.Empty()) break;
        const SJaguarEvent e = events.Pop();
        prevEventTime = now;
        now = std::max(now, e.time);
        CatchUp(now);
        if (e.id >= 0 && e.id < kJagEvent_All) kEventHandlers[e.id](this, e.param);
        if (e.id == kJagEvent_HalfLine) {
            halfLines++;
            if (halfLines & 1)
                tom.regs[kTom_HC] |= 0x400;
            else
                tom.regs[kTom_HC] &= ~0x400;
            if (halfLines >= h) break;
        }
    }

    RebaseFieldEnd();
    DeliverAudio();
    DeliverPicture();
    frameCount++;
}

void CJaguarSystem::RebaseFieldEnd() {
    const f64 e = now;
    const u32 devices = std::min<u32>(jerry.pads.deviceCount, kPadMaxDevices);
    for (u32 i = 0; i < devices; i++) {
        f64& t = jerry.pads.slots[i].lastUpdate;
        t = std::max(0.0, t - e);
    }
    for (SJaguarEvent& ev : events.Events()) ev.time = std::max(0.0, ev.time - e);
    cyclesGpu -= CyclesAt(e, riscClockMHz);
    cyclesDsp -= CyclesAt(e, riscClockMHz);
    cycles68K -= CyclesAt(e, m68kClockMHz);
    LinkBlit_Rebase(this, e);
    tom.pitBaseTime -= e;
    jerry.timer1Base -= e;
    jerry.timer2Base -= e;
    cd->Rebase(e);
    now = 0;
}

void CJaguarSystem::DeliverAudio() {
    const u32 write = jerry.ringIndex;
    if (host.AudioOut) {
        if (write > audioReadIndex)
            host.AudioOut(this, jerry.ring + audioReadIndex, write - audioReadIndex);
        else
            host.AudioOut(this, nullptr, 0);
    }
    audioToggle ^= 1;
    if (audioToggle == 0) {
        jerry.ringIndex = 0;
        audioReadIndex = 0;
    } else {
        audioReadIndex = write;
    }
}

void CJaguarSystem::DeliverPicture() {
    CJagProfScope prof(kJagProf_LineOut);
    if (outLineCount == 0 || outPitch == 0 || (host.QueryOutput && host.QueryOutput(this) != 1)) {
        LinkOp_DiscardFrameRecords(this);
        return;
    }
    const u32 b = frameBufferToggle;
    frameBufferToggle ^= 1;
    const u32 pitchPixels = std::min<u32>(outPitch / 4, kOutputLinePixels);
    const u32 lineCount = std::min<u32>(outLineCount, kOutputLineCount);
    u32 n = firstContentLine >= 0 ? std::min(lineCount, visibleLines) : lineCount;
    u32 first = (firstContentLine >= 0 && n < lineCount && n > visibleTop) ? visibleTop : 0;
    if (first + n > lineCount) n = lineCount - first;
    std::vector<u32>& fb = frameBuffers[b].pixels;
    if (fb.size() < static_cast<size_t>(n) * pitchPixels) fb.resize(static_cast<size_t>(n) * pitchPixels);
    std::vector<SJaguarRowSource>& rows = frameBuffers[b].rows;

    if (blankFrames > 0) {
        std::fill(fb.begin(), fb.begin() + static_cast<std::ptrdiff_t>(n) * pitchPixels, 0u);
        rows.clear();
        blankFrames--;
    } else {
        if (rows.size() < n) rows.resize(n);
        for (u32 i = 0; i < n; i++) {
            SJaguarOutputLine& rec = lines[first + i];
            const SJaguarRowSource from{tom.LineLastWrite(first + i), first + i, pitchPixels, rec.byteCount, outPitch};
            if (from.lastWrite != 0 && rows[i] == from) {
                rec.byteCount = 0;
                continue;
            }
            rows[i] = from;
            u32* dst = fb.data() + static_cast<size_t>(i) * pitchPixels;
            const u32 srcPixels = std::min<u32>(rec.byteCount / 4, kOutputLinePixels);
            if (srcPixels == pitchPixels) {
                std::memcpy(dst, rec.pixels, pitchPixels * 4);
            } else if (srcPixels == 0) {
                std::memset(dst, 0, pitchPixels * 4);
            } else {
                // Nearest-neighbour stretch to the field's pitch.
                const f32 step = static_cast<f32>(rec.byteCount) / static_cast<f32>(outPitch);
                f32 x = 0.0f;
                for (u32 k = 0; k < pitchPixels; k++) {
                    const u32 src = std::min(static_cast<u32>(static_cast<s32>(x + 0.5f)), srcPixels - 1);
                    dst[k] = rec.pixels[src];
                    x += step;
                }
            }
            rec.byteCount = 0;
        }
    }
    if (!host.VideoOut) {
        LinkOp_DiscardFrameRecords(this);
        return;
    }
    const u8 fieldBit = (*LinkOp_Flags(this) & kOpFlag_Scissor) ? 1 : 0;
    const void* drawRecords = nullptr;
    const void* hookRecords = nullptr;
    LinkOp_TakeFrameRecords(this, &drawRecords, &hookRecords);
    const size_t fieldPixels = static_cast<size_t>(n) * pitchPixels;
    const u16 vp = tom.regs[kTom_VP];
    if ((vp & 1) == 0) {
        if (tom.regs[kTom_VC] & 0x800) {
            prevField.pixels.assign(fb.begin(), fb.begin() + static_cast<std::ptrdiff_t>(fieldPixels));
        } else if (prevField.pixels.size() == fieldPixels) {
            std::vector<u32>& pair = pairBuffers[b].pixels;
            pair.resize(fieldPixels * 2);
            for (u32 i = 0; i < n; i++) {
                std::memcpy(&pair[(2 * i) * pitchPixels], &prevField.pixels[i * pitchPixels], pitchPixels * 4);
                std::memcpy(&pair[(2 * i + 1) * pitchPixels], &fb[i * pitchPixels], pitchPixels * 4);
            }
            host.VideoOut(this, pair.data(), pitchPixels, 2 * n, true, drawRecords, hookRecords, fieldBit);
        }
        return;
    }
    if ((outputFlags & 1) && host.VideoOutPair) {
        if (outputFlags & 4) {
            host.VideoOutPair(this, fb.data(), fb.data(), pitchPixels, n);
        } else if (!(outputFlags & 2)) {
            prevField.pixels.assign(fb.begin(), fb.begin() + static_cast<std::ptrdiff_t>(fieldPixels));
        } else if (prevField.pixels.size() == fieldPixels) {
            pairBuffers[b].pixels = prevField.pixels;
            host.VideoOutPair(this, fb.data(), pairBuffers[b].pixels.data(), pitchPixels, n);
        }
        return;
    }
    host.VideoOut(this, fb.data(), pitchPixels, n, false, drawRecords, hookRecords, fieldBit);
}

bool CJaguarSystem::TradeFieldBuffer(const u32* pixels, SJaguarPixelBuffer& replacement) {
    if (!pixels) return false;
    for (SJaguarPixelBuffer& b : frameBuffers) {
        if (b.pixels.empty() || b.pixels.data() != pixels) continue;
        b.pixels.swap(replacement.pixels);
        b.rows.swap(replacement.rows);
        return true;
    }
    return false;
}

// ---- Event handlers ----

void Jag_OnHalfLine(CJaguarSystem* sys, s32) {
    sys->events.Schedule(sys->now + sys->HalfLineUs(), kJagEvent_HalfLine, 0);
    // While the object processor waits on a GPU object, let the processors run a microsecond at a time.
    for (int i = 0; i < 32 && (*LinkOp_Flags(sys) & kOpFlag_WaitingGpu); i++) {
        sys->cycles68K += Link68K_Execute(sys, static_cast<s32>(sys->m68kClockMHz + 0.5));
        const u32 r = static_cast<u32>(sys->riscClockMHz + 0.5);
        sys->cyclesGpu += static_cast<s32>(LinkRisc_Run(sys, 0, r));
        sys->cyclesDsp += static_cast<s32>(LinkRisc_Run(sys, 1, r));
    }
    sys->tom.OutputLine();

    u16* regs = sys->tom.regs;
    const u32 h = sys->HalfLinesPerField();
    u32 v = regs[kTom_VC] + 1u;
    if ((v & 0x7FF) >= h) v = (v ^ 0x800) & 0xF800;
    regs[kTom_VC] = static_cast<u16>(v);
    if ((v & 0x7FF) == ((regs[kTom_VI] + 1u) & 0x7FF) && ((regs[kTom_VP] & 1) || !(v & 0x800))) {
        if (sys->tomIntEnable & 1) {
            sys->tomIntPending |= 1;
            sys->Raise68KInterrupt();
        }
        if (sys->gpuFieldBonus != 0 && LinkRisc_Running(sys, 0))
            LinkRisc_GrantCycles(sys, 0, static_cast<u32>(sys->gpuFieldBonus));
    }
    if (sys->gpuHalfLineCharge != 0 && LinkRisc_Running(sys, 0)) {
        sys->cyclesGpu += sys->gpuHalfLineCharge;
        LinkRisc_AddCycles(sys, 0, static_cast<u32>(sys->gpuHalfLineCharge));
    }
}

void Jag_OnTomPit(CJaguarSystem* sys, s32) {
    sys->events.Cancel(kJagEvent_TomPit);
    if (sys->pit[0] != 0)
        sys->events.Schedule(sys->now + (sys->pit[0] + 1.0) * (sys->pit[1] + 1.0) / sys->BaseClock(),
                             kJagEvent_TomPit, 0);
    if (sys->jerry.pads.flags & 1) Pad_UpdateRotary(&sys->jerry.pads);
    if (sys->tomIntEnable & 8) {
        sys->tomIntPending |= 8;
        sys->Raise68KInterrupt();
    }
    sys->RaiseRiscSource(0, 2);
}

namespace {
void OnJerryTimer(CJaguarSystem* sys, u32 timer) {
    const s32 id = timer == 0 ? kJagEvent_JerryTimer1 : kJagEvent_JerryTimer2;
    const u16 r1 = sys->jpit[timer * 2], r2 = sys->jpit[timer * 2 + 1];
    sys->events.Cancel(id);
    if (r1 != 0) sys->events.Schedule(sys->now + (r1 + 1.0) * (r2 + 1.0) / sys->BaseClock(), id, 0);
    if (sys->tomIntEnable & 0x10) {
        sys->jerry.intPending |= timer == 0 ? 4u : 8u;
        sys->Raise68KInterrupt();
    }
    sys->RaiseRiscSource(1, timer == 0 ? 2 : 3);
}
}  // namespace

void Jag_OnJerryTimer1(CJaguarSystem* sys, s32) { OnJerryTimer(sys, 0); }
void Jag_OnJerryTimer2(CJaguarSystem* sys, s32) { OnJerryTimer(sys, 1); }

void Jag_OnI2S(CJaguarSystem* sys, s32) {
    CJaguarJerry& j = sys->jerry;
    j.UpdateI2S(false);
    const bool enabled = (j.pads.control & 0x100) != 0;
    j.AppendSamplePair(enabled ? static_cast<s16>(j.rtxd) : 0, enabled ? static_cast<s16>(j.ltxd) : 0);
    sys->RaiseRiscSource(1, 1);
}

void Jag_OnButchAudio(CJaguarSystem* sys, s32) {
    sys->events.Cancel(kJagEvent_ButchAudio);
    // The stream step touches nothing of the queue: the next tick is scheduled after it.
    const IJaguarCdUnit::SAudioTick tick = sys->cd->AudioTick();
    if (tick.running) sys->events.Schedule(sys->now + tick.period, kJagEvent_ButchAudio, 0);
    CJaguarJerry& j = sys->jerry;
    if (!(j.smode & 1)) {
        const bool enabled = (j.pads.control & 0x100) != 0;
        j.AppendSamplePair(enabled ? static_cast<s16>(j.rtxd) : 0, enabled ? static_cast<s16>(j.ltxd) : 0);
        if (!tick.holdsI2S) LinkRisc_RaiseSource(sys, 1, 1);
    }
}

void Jag_OnButchData(CJaguarSystem* sys, s32) { sys->cd->OnDataEvent(); }
void Jag_OnButchCommand(CJaguarSystem* sys, s32 param) { sys->cd->OnCommandEvent(param); }
void Jag_OnUart(CJaguarSystem* sys, s32) { sys->jerry.UpdateUart(false); }

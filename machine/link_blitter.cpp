// The machine's side of the blitter and the object processor: the link functions and the host services
// they call back into.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "blitter/blitter.h"
#include "blitter/blitter_host.h"
#include "blitter/objproc.h"
#include "machine/debug_iface.h"
#include "machine/gpu_ram_plain.h"
#include "machine/links.h"
#include "core/state_stream.h"
#include "machine/system.h"
#include "machine/time_now.h"
#include "machine/unit_profile.h"
#include "risc/risc.h"

// The GPU's last poll pass whose read skipped to its run's end with the blit still running: where it
// stands, and what the next pass must find unchanged to repeat it (not part of the saved state: a load
// forgets it).
struct SGpuPollPass {
    bool set = false;
    bool steady = false;  // it repeated the pass before: the lengths below hold for the next passes
    bool plain = false;   // the dispatch mode it ran in
    u32 pc = 0, end = 0, sideEffects = 0, flags = 0, control = 0, value = 0;
    const u32* bank = nullptr;
    u32 pass = 0;      // cycles from its run's start to its read
    u32 flagsAt = 0;   // from its run's start to the flags' ready time its btst set (timed)
    u32 bookedAt = 0;  // from its read to the ready time of the bus slot its load booked (timed)
};

// The debugger's blit capture sits directly before the blitter record; both units point at the host table.
struct SBlitterBox {
    SJaguarBlitCapture capture;
    SJaguarBlitter blitter;
    CJaguarObjectProcessor op;
    SBlitHost host;
    SGpuPollPass pollPass;
};

namespace {
inline SBlitterBox* Box(const CJaguarSystem* sys) { return sys->blitterBox; }

// Register writes, a blit start among them, count as the blitter's time.
void WriteReg8(CJaguarSystem* sys, u32 address, u8 value) {
    CJagProfScope prof(kJagProf_Blitter);
    Blit_WriteReg8(sys->blitter, address, value);
}
void WriteReg16(CJaguarSystem* sys, u32 address, u16 value) {
    CJagProfScope prof(kJagProf_Blitter);
    Blit_WriteReg16(sys->blitter, address, value);
}

// The status word as the GPU reads it inside a run, step for step what Blit_ReadStatus gives there: a
// polling loop reads it a few thousand times a field, so the machine's records are read here directly.
// Every other reader, and the GPU outside a run, takes Blit_ReadStatus itself. *match carries the poll
// match from the first half of a 32-bit read to the second where asking again would answer the same
// (-1: not known yet; 2: a poll recognised in GPU RAM read plainly).
[[gnu::always_inline]] inline u32 GpuRunStatus(CJaguarSystem* sys, s32* match) {
    SJaguarBlitter* b = sys->blitter;
    const u32 stoppedBit = (b->stopped & 1) << 1;
    const u32 idle = kBlitStatusIdle | stoppedBit;
    const f64 now = Jag_TimeNow(sys);
    if (b->endTime <= now) return idle;
    CJaguarRisc* gpu = sys->gpu;
    const u32 cycle = gpu->cycle, target = gpu->runTarget;
    // A recognised polling loop jumps to the blit's end, or to the end of its slice.
    bool poll = *match > 0;
    if (*match < 0) {
        // Without a pre-hook a loop in GPU RAM is recognised here as the compatibility settings would.
        const u32 at = gpu->pc - 2;
        const u8* code = sys->compat.gpuStatusPollPreHook ? nullptr : Jag_GpuRamPlain(sys, at, 6);
        if (code) {
            poll = Jag_IsGpuStatusPoll(Be16(code), Be16(code + 2), Be16(code + 4));
            *match = poll ? 2 : 0;
        } else {
            bool again = false;
            poll = Compat_MatchGpuStatusPoll(&sys->compat, sys, at, &again);
            if (again) *match = poll ? 1 : 0;
        }
    }
    if (poll) {
        bool reached;
        gpu->cycle = cycle + Blit_PollSkip(b, now, sys->riscClockMHz, target - cycle, &reached);
        if (reached) return idle;
    }
    return stoppedBit;
}

u16 GpuReadReg16(CJaguarSystem* sys, u32 address) {
    if ((address & 0xFFFFFC) == 0xF02238 && sys->gpu->IsInsideRun()) {
        s32 match = -1;
        const u32 status = GpuRunStatus(sys, &match);
        return static_cast<u16>(address & 2 ? status : status >> 16);
    }
    return LinkBlit_ReadReg16(sys, address);
}

// A 32-bit read of a register page through one unit's view as two 16-bit reads, the low half first, as the
// bus reads a page without a 32-bit handler.
u32 ReadHalvesLowFirst(CJaguarSystem* sys, u32 view, u32 address) {
    const SJaguarBusReadPage* pages = sys->readViews[view];
    const u32 lo = pages[Bus_PageOf(address + 2)].read16(sys, address + 2);
    const u32 hi = pages[Bus_PageOf(address)].read16(sys, address);
    return hi << 16 | lo;
}

// A 32-bit read through the GPU's view: the low half, then the high half, as the two 16-bit reads the
// processor makes of a page without a 32-bit handler. The status halves read inside a run share one poll
// match (the code at the PC cannot change between them). The status word has no bits above the low half,
// so the high half's read only matters for what it does: nothing when the low half found the blitter idle
// (the blit's end lies at or before the unchanged time, or the skip cleared it) or busy with the code known
// not to be a poll (the time did not move); otherwise the poll's skip asked again from where the low half
// left the time, which clears the end should the time now round onto it.
//
// A poll whose read finds the blit running past the run's end ends the run there, and the machine's next
// slice runs the next pass: btst, jr, the nop in its delay slot and the load, whose read skips to that
// slice's end. Once a pass is seen to repeat the last one (its run began where the last read's skip ended,
// with the processor's flags, control, bank and loaded value as that pass left them, and nothing but the
// run's start and the read itself counted as a side effect), each further pass takes the same cycles from
// its run's start to its read, and nothing else it does differs: such passes are taken here, those of the
// machine's next slices in which it would run nothing else (NextRiscSlice) from the read, and that of the
// slice the machine gives the processor next from the machine (LinkBlit_RunGpuPollSlice), each while the
// blit goes on past the slice's end. A pass so taken moves what the pass itself moves: the cycle to its
// slice's end, the flags' ready time the btst sets and the outside bus slot the load books (timed mode),
// and the side-effect count; its read answers the same word. A slice whose pass would end the wait, or
// would wait on anything, is left to the processor.

u32 GpuReadReg32(CJaguarSystem* sys, u32 address);

// Whether the GPU, standing in the poll's pass the last read left (pc after the load), would run the next
// pass as that one ran: the code and the status read plainly (as the 68000's catch-up asks of a pure read),
// no breakpoint, trace, step, hook or interrupt to take, no cycles granted or cut.
bool PollPassRepeats(CJaguarSystem* sys, const SGpuPollPass& last) {
    CJaguarRisc* gpu = sys->gpu;
    const u32 at = gpu->pc - 2;
    const u8* code = Jag_GpuRamPlain(sys, at, 12);
    if (!code || !Jag_IsGpuStatusPoll(Be16(code), Be16(code + 2), Be16(code + 4)) || Be16(code + 6) != 0xE400)
        return false;
    const u32 d = code[1] & 31;  // the load's destination
    u64 watched = 0;
    std::memcpy(&watched, sys->breakpointFlags + at, 8);
    u32 statusWatched = 0;
    std::memcpy(&statusWatched, sys->breakpointFlags + 0xF02238, 4);
    const u32 pending = ((gpu->control >> kRiscCtrl_LatchShift) & (gpu->flags >> kRiscFlag_EnableShift) & 0x1F) |
                        (((gpu->control >> 16) & (gpu->flags >> 29) & 1) << 5);
    return last.set && last.pc == gpu->pc && last.flags == gpu->flags && last.control == gpu->control &&
           last.bank == gpu->currentBank && gpu->currentBank[d] == last.value && !(watched & 0x0101010101010101ull) &&
           !(statusWatched & 0x02020202u) &&
           sys->readViews[kBusView_Gpu][Bus_PageOf(0xF02238)].read32 == GpuReadReg32 &&
           !gpu->traceCallback && !*gpu->links.breakRequest && !gpu->interruptCheckDeferred &&
           !(gpu->mode & kRiscMode_DelaySlot) && gpu->skippedCycles == 0 && gpu->bonusCycles == 0 &&
           ((gpu->flags & kRiscFlag_IMask) || pending == 0) && sys->compat.gpuBranchHooks[6] == Compat_AnswerFalse;
}

// One pass of the poll in the run the GPU starts at its cycle with `request` cycles, as it would run there
// (see above): false, with the GPU as it was, when the pass must run itself.
bool TakePollPass(CJaguarSystem* sys, const SGpuPollPass& last, u32 request) {
    CJaguarRisc* gpu = sys->gpu;
    const u32 start = gpu->cycle, runStart = gpu->runStart, runTarget = gpu->runTarget;
    // the pass must read inside the slice, find the blit running past its end in both halves, and book
    // the earlier-free bus slot without a wait
    const u32 at = start + last.pass;
    u32* slots = gpu->busSlotReady;
    const u32 slot = slots[0] < slots[1] ? 0 : 1;
    if (last.pass >= request || (!last.plain && slots[slot] > at)) return false;
    SJaguarBlitter* b = sys->blitter;
    const f64 clock = sys->riscClockMHz;
    gpu->runStart = start;
    gpu->runTarget = start + request;
    gpu->cycle = at;
    f64 now = Jag_TimeNow(sys);
    bool repeat = b->endTime > now && Blit_PollCycles(b, now, clock) > request - last.pass;
    if (repeat) {
        gpu->cycle = gpu->runTarget;
        now = Jag_TimeNow(sys);
        repeat = b->endTime > now && Blit_PollCycles(b, now, clock) > 0;
    }
    if (!repeat) {
        gpu->cycle = start;
        gpu->runStart = runStart;
        gpu->runTarget = runTarget;
        return false;
    }
    if (!last.plain) {
        gpu->flagsReady = start + last.flagsAt;
        slots[slot] = at + last.bookedAt;
    }
    gpu->sideEffects += 2;  // the run's start and the read
    return true;
}

// The passes of the machine's next quiet slices, after one taken in the run (or by the machine) that ended
// its slice's run.
void TakeQuietSlices(CJaguarSystem* sys, const SGpuPollPass& last) {
    CJaguarRisc* gpu = sys->gpu;
    for (;;) {
        const u32 end = gpu->cycle;
        u32 request = 0;
        if (!sys->NextRiscSlice(0, end - gpu->runStart, &request)) return;
        gpu->runStart = end;  // the run of this slice starts here (the machine makes it when the pass does not)
        gpu->runTarget = end + request;
        if (!TakePollPass(sys, last, request)) return;
    }
}

// The read of this run's pass, at cycle `read`, answered `value` and skipped to the run's end.
[[gnu::noinline]] void RunPollOn(CJaguarSystem* sys, u32 read, u32 value) {
    CJaguarRisc* gpu = sys->gpu;
    SGpuPollPass& last = Box(sys)->pollPass;
    u32* slots = gpu->busSlotReady;
    const u32 booked = std::max(slots[0], slots[1]), older = std::min(slots[0], slots[1]);
    const bool plain = (gpu->mode & kRiscMode_Plain) != 0;
    // the pass before ran in the same mode (a timed pass waits on the time its load left)
    bool steady = last.end == gpu->runStart && last.sideEffects + 2 == gpu->sideEffects && last.plain == plain &&
                  PollPassRepeats(sys, last);
    last.plain = plain;
    last.pass = read - gpu->runStart;
    last.flagsAt = gpu->flagsReady - gpu->runStart;
    last.bookedAt = booked - read;
    // timed: the btst of this pass set the flags' time, its load booked the later bus slot without a wait
    if (!last.plain)
        steady = steady && last.flagsAt > 0 && last.flagsAt <= last.pass && older <= gpu->runStart && booked >= read;
    if (steady) TakeQuietSlices(sys, last);
    last.set = true;
    last.steady = steady;
    last.pc = gpu->pc;
    last.end = gpu->cycle;
    last.sideEffects = gpu->sideEffects;
    last.flags = gpu->flags;
    last.control = gpu->control;
    last.value = value;
    last.bank = gpu->currentBank;
}

u32 GpuReadReg32(CJaguarSystem* sys, u32 address) {
    CJaguarRisc* gpu = sys->gpu;
    if (address == 0xF02238 && gpu->IsInsideRun()) {
        s32 match = -1;
        const u32 read = gpu->cycle;
        const u32 status = GpuRunStatus(sys, &match);
        if (!(status & kBlitStatusIdle) && match != 0) {
            GpuRunStatus(sys, &match);
            // a poll recognised here that stopped at the run's end with the blit still running
            if (match == 2 && gpu->cycle == gpu->runTarget &&
                sys->blitter->endTime > Jag_TimeNow(sys)) {
                RunPollOn(sys, read, status & 0xFFFF);
                return status & 0xFFFF;
            }
        }
        Box(sys)->pollPass.set = false;
        return status & 0xFFFF;
    }
    return ReadHalvesLowFirst(sys, kBusView_Gpu, address);
}

// A 32-bit read through the 68000's view, in halves as above. The status word without a poll hook and with
// the GPU outside a run only compares the machine's time with the blit's end (no poll is skipped), and
// nothing moves the time between the halves: one comparison gives both (a 68000 waiting for a blit reads it
// every few cycles).
u32 M68KReadReg32(CJaguarSystem* sys, u32 address) {
    if (address == 0xF02238 && !sys->compat.m68kStatusPollHook && !sys->gpu->IsInsideRun())
        return Blit_PlainStatus(sys->blitter, Jag_TimeNow(sys));
    return ReadHalvesLowFirst(sys, kBusView_M68K, address);
}

// ---- Host services of the blitter and the object processor ----

u8* Image(CJaguarSystem* machine) { return machine->image; }
const u8* BreakpointShadow(CJaguarSystem* machine) { return machine->breakpointFlags; }

void CheckMemBreakpoint(CJaguarSystem* machine, u32 address, u32 size, bool write) {
    Dbg_StopOnMemBreakpoint(machine, address, size, write);
}

u32 MachineFlags(CJaguarSystem* machine) { return machine->flags; }
f64 CurrentTime(CJaguarSystem* machine) { return Jag_TimeNow(machine); }
f64 HalfLineStartTime(CJaguarSystem* machine) { return machine->lineStartTime; }
u64 FieldCounter(CJaguarSystem* machine) { return machine->frameCount; }
f64 RiscClock(CJaguarSystem* machine) { return machine->riscClockMHz; }
f64 M68KClock(CJaguarSystem* machine) { return machine->m68kClockMHz; }
// Software writes the list pointer as a long with its words swapped: F00020 holds the low word.
u32 Olp(CJaguarSystem* machine) {
    return static_cast<u32>(machine->tom.regs[kTom_F00022]) << 16 | machine->tom.regs[kTom_F00020];
}
u16 Obf(CJaguarSystem* machine) { return machine->tom.regs[kTom_OBF]; }
u16 Hc(CJaguarSystem* machine) { return Tom_ReadReg16(machine, 0xF00004); }
u16 Vmode(CJaguarSystem* machine) { return machine->tom.regs[kTom_VMODE]; }

void RaiseObjectInterrupt(CJaguarSystem* machine) {
    if (!(machine->tomIntEnable & 4)) return;
    machine->tomIntPending |= 4;
    machine->Raise68KInterrupt();
}

bool GpuRunSlice(CJaguarSystem* machine, u32* pc, u32* cycle, u32* runTarget) {
    return LinkRisc_GetSlice(machine, 0, pc, cycle, runTarget);  // false outside a GPU run
}
void GpuSetCycle(CJaguarSystem* machine, u32 cycle) { LinkRisc_SetCycle(machine, 0, cycle); }
void GpuRaiseInterrupt(CJaguarSystem* machine, s32 source) {
    if (source >= 0) LinkRisc_RaiseSource(machine, 0, static_cast<u32>(source));
}
u32 GpuRun(CJaguarSystem* machine, u32 cycles) { return LinkRisc_Run(machine, 0, cycles); }

bool M68KExecuting(CJaguarSystem* machine) { return Link68K_IsExecuting(machine); }
u32 M68KPc(CJaguarSystem* machine) {
    return Link68K_GetReg(machine, kM68KReg_PC);
}
s32 M68KRemainingCycles(CJaguarSystem* machine) {
    return Link68K_CyclesLeft(machine);
}
void M68KSetRemainingCycles(CJaguarSystem* machine, s32 cycles) {
    Link68K_AddCyclesLeft(machine, cycles - Link68K_CyclesLeft(machine));
}

bool MatchGpuStatusPoll(CJaguarSystem* machine, u32 address) {
    return Compat_MatchGpuStatusPoll(&machine->compat, machine, address);
}
bool MatchM68KStatusPoll(CJaguarSystem* machine, u32 pc) {
    return machine->compat.m68kStatusPollHook && machine->compat.m68kStatusPollHook(machine, pc);
}
bool RunBlitHook(CJaguarSystem* machine, SJaguarBlitter* regs) {
    return machine->compat.blitHook && machine->compat.blitHook(machine, regs);
}

SBlitHost MakeHost(CJaguarSystem* sys) {
    SBlitHost h = {};
    h.machine = sys;
    h.image = Image;
    h.breakpointShadow = BreakpointShadow;
    h.checkMemBreakpoint = CheckMemBreakpoint;
    h.machineFlags = MachineFlags;
    h.currentTime = CurrentTime;
    h.halfLineStartTime = HalfLineStartTime;
    h.fieldCounter = FieldCounter;
    h.riscClock = RiscClock;
    h.m68kClock = M68KClock;
    h.blitCapture = LinkBlit_Capture;
    h.olp = Olp;
    h.obf = Obf;
    h.hc = Hc;
    h.vmode = Vmode;
    h.raiseObjectInterrupt = RaiseObjectInterrupt;
    h.linePixelCount = Tom_GetLinePixelCount;
    h.convertLine = Tom_ConvertLine;
    h.gpuRunSlice = GpuRunSlice;
    h.gpuSetCycle = GpuSetCycle;
    h.gpuRaiseInterrupt = GpuRaiseInterrupt;
    h.gpuRun = GpuRun;
    h.m68kExecuting = M68KExecuting;
    h.m68kPc = M68KPc;
    h.m68kRemainingCycles = M68KRemainingCycles;
    h.m68kSetRemainingCycles = M68KSetRemainingCycles;
    h.matchGpuStatusPoll = MatchGpuStatusPoll;
    h.matchM68KStatusPoll = MatchM68KStatusPoll;
    h.runBlitHook = RunBlitHook;
    return h;
}
}  // namespace

namespace {
[[gnu::noinline]] s64 RunPollSlice(CJaguarSystem* sys, u32 request) {
    CJaguarRisc* gpu = sys->gpu;
    const SGpuPollPass& last = Box(sys)->pollPass;
    if (gpu->IsInsideRun() || !gpu->IsRunning() || gpu->cycle != last.end ||
        gpu->sideEffects != last.sideEffects || ((gpu->mode & kRiscMode_Plain) != 0) != last.plain ||
        !PollPassRepeats(sys, last))
        return -1;
    // the run's start: nothing latched to take, no loop carried over (the read came after the loop's head)
    u32* ready = &gpu->currentReady[sys->image[gpu->pc - 1] & 31];  // of the load's destination
    const u32 readyAt = *ready - gpu->cycle;  // as the last pass's load left it, from its run's end
    if (!TakePollPass(sys, last, request)) return -1;
    gpu->loopWatch.carry = 0;
    gpu->loopWatch.provenInRun = 0;
    TakeQuietSlices(sys, last);
    // the last pass's load ends the run, its value as before
    if (!last.plain) *ready = gpu->cycle + readyAt;
    const u32 used = gpu->cycle - gpu->runStart;
    gpu->runTarget = 0;
    SGpuPollPass& pass = Box(sys)->pollPass;
    pass.end = gpu->cycle;
    pass.sideEffects = gpu->sideEffects;
    return used;
}
}  // namespace

// Asked before each of the GPU's slices: most find no steady poll.
s64 LinkBlit_RunGpuPollSlice(CJaguarSystem* sys, u32 request) {
    return Box(sys)->pollPass.steady ? RunPollSlice(sys, request) : -1;
}

u8 LinkBlit_ReadReg8(CJaguarSystem* sys, u32 address) { return Blit_ReadReg8(sys->blitter, address); }
u16 LinkBlit_ReadReg16(CJaguarSystem* sys, u32 address) { return Blit_ReadReg16(sys->blitter, address); }

void LinkBlit_Init(CJaguarSystem* sys) {
    SBlitterBox* box = new SBlitterBox();
    std::memset(&box->blitter, 0, sizeof(box->blitter));
    box->host = MakeHost(sys);
    box->blitter.host = &box->host;
    box->op.host = &box->host;
    sys->blitterBox = box;
    sys->blitter = &box->blitter;
    sys->objProc = &box->op;
}

void LinkBlit_Destroy(CJaguarSystem* sys) {
    delete Box(sys);
    sys->blitterBox = nullptr;
    sys->blitter = nullptr;
    sys->objProc = nullptr;
}

bool LinkBlit_IsRegisterPage(const SJaguarBusReadPage& page) {
    return page.read8 == LinkBlit_ReadReg8 && (page.read16 == LinkBlit_ReadReg16 || page.read16 == GpuReadReg16);
}

void LinkBlit_InstallPages(CJaguarSystem* sys) {
    Bus_InstallRead(sys, 0xF02200, 0xF02FFF, LinkBlit_ReadReg8, LinkBlit_ReadReg16, nullptr);
    Bus_InstallReadView(sys, kBusView_M68K, 0xF02200, 0xF02FFF, LinkBlit_ReadReg8, LinkBlit_ReadReg16, M68KReadReg32);
    Bus_InstallReadView(sys, kBusView_Gpu, 0xF02200, 0xF02FFF, LinkBlit_ReadReg8, GpuReadReg16, GpuReadReg32);
    Bus_InstallWrite(sys, 0xF02200, 0xF02FFF, WriteReg8, WriteReg16, nullptr);
}

void LinkBlit_Reset(CJaguarSystem* sys) {
    Box(sys)->pollPass = {};
    Blit_Reset(sys->blitter);
    Op_Reset(sys->objProc);
}

SJaguarBlitCapture* LinkBlit_Capture(CJaguarSystem* sys) { return &Box(sys)->capture; }

void LinkBlit_Rebase(CJaguarSystem* sys, f64 e) { sys->blitter->endTime = std::max(0.0, sys->blitter->endTime - e); }

void LinkBlit_SetCosts(CJaguarSystem* sys, u32 readCost, u32 writeCost) {
    sys->blitter->readCost = static_cast<s32>(readCost);
    sys->blitter->writeCost = static_cast<s32>(writeCost);
}

void LinkBlit_SetContention(CJaguarSystem* sys, u32 factor, u32 endTimeMode) {
    sys->blitter->opBusFactor = static_cast<s32>(factor);
    sys->blitter->endTimeMode = static_cast<s32>(endTimeMode);
}

u32* LinkOp_Flags(CJaguarSystem* sys) { return &sys->objProc->flags; }
u32 LinkOp_Resume(const CJaguarSystem* sys) { return sys->objProc->resumeAddress; }
void LinkOp_BeginField(CJaguarSystem* sys) { Op_BeginField(sys->objProc); }

void LinkOp_ProcessLine(CJaguarSystem* sys, u8* lineBuffer, s32 bytesPerPixel, u32 startHalfwords, u32 vc,
                        u32 vmode, s32 budget, bool interlace) {
    CJagProfScope prof(kJagProf_ObjProc);
    Op_ProcessLine(sys->objProc, reinterpret_cast<u16*>(lineBuffer), static_cast<u32>(bytesPerPixel),
                   static_cast<s32>(startHalfwords), vc, vmode, budget, interlace ? 1u : 0u);
}

void LinkOp_TakeFrameRecords(CJaguarSystem* sys, const void** drawRecords, const void** hookRecords) {
    const std::vector<SGfxDrawBatch>* draws = nullptr;
    const std::vector<SGfxImageLayer>* layers = nullptr;
    Op_CollectFrameHooks(sys->objProc, &draws, &layers);
    *drawRecords = draws;
    *hookRecords = layers;
}

void LinkOp_DiscardFrameRecords(CJaguarSystem* sys) {
    const std::vector<SGfxDrawBatch>* draws = nullptr;
    const std::vector<SGfxImageLayer>* layers = nullptr;
    Op_CollectFrameHooks(sys->objProc, &draws, &layers);
}

bool LinkOp_HookKeyColour(CJaguarSystem* sys, u32* colour) {
    const CJaguarObjectProcessor* op = sys->objProc;
    if (op->currentHookedObject == 0) return false;
    const auto seen = op->seenHooks.find(op->currentHookedObject);
    if (seen == op->seenHooks.end()) return false;
    const auto hook = op->hooks.find(seen->second);
    if (hook == op->hooks.end()) return false;
    *colour = hook->second.colour;
    return true;
}

void LinkBlit_StateBlock(CJaguarSystem* sys, CStateIo& io) {
    if (io.Loading()) Box(sys)->pollPass = {};
    CJaguarObjectProcessor* op = sys->objProc;
    io.Value(op->flags, "object processor block");
    io.Value(op->resumeAddress, "object processor block");
    if (io.Version() >= 15) {
        io.Value(op->currentHookedObject, "object processor block");
        io.Bytes(op->reserved, sizeof(op->reserved), "object processor block");
    }
    SJaguarBlitter* b = sys->blitter;
    for (u32* r : {&b->A1_BASE, &b->A1_FLAGS, &b->A1_CLIP, &b->A1_PIXEL, &b->A1_STEP, &b->A1_FSTEP, &b->A1_FPIXEL,
                   &b->A1_INC, &b->A1_FINC, &b->A2_BASE, &b->A2_FLAGS, &b->A2_MASK, &b->A2_PIXEL, &b->A2_STEP,
                   &b->B_CMD, &b->B_COUNT})
        io.Value(*r, "blitter registers");
    for (u64* r : {&b->B_SRCD, &b->B_DSTD, &b->B_DSTZ, &b->B_SRCZ1, &b->B_SRCZ2, &b->B_PATD})
        io.Value(*r, "blitter registers");
    io.Value(b->B_IINC, "blitter registers");
    io.Value(b->B_ZINC, "blitter registers");
    io.Value(b->B_STOP, "blitter registers");
    io.Value(b->stopped, "blitter registers");
    io.Range(b->endTime, 0.0, kStateTimeLimitUs, "blitter end time");
    io.Range(b->readCost, 0, 0xFFFF, "blitter read cost");
    io.Range(b->writeCost, 0, 0xFFFF, "blitter write cost");
    if (io.Version() >= 9) {
        io.Range(b->opBusFactor, 0, 0xFFFF, "blitter contention factor");
        io.Value(b->endTimeMode, "blitter end-time mode");
        io.Value(b->reserved, "blitter block");
    } else if (io.Loading()) {
        b->opBusFactor = 0;
        b->endTimeMode = 0;
        b->reserved = 0;
    }
}

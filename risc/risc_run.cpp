// The run loop of one processor: fetch and dispatch for a number of cycles, the instruction trace and
// the interrupt logic (latching sources, checking, entering an interrupt).
#include <bit>

#include "risc/risc_dasm.h"
#include "risc/risc_internal.h"

namespace risc {

void ReportDangerousPc(CJaguarRisc* r) {
    char text[96];
    std::snprintf(text, sizeof(text), "Masking dangerous RISC PC %08X (this will crash in non-developer builds)\n", r->pc);
    r->host.log(r->machine, text);
    r->pc &= 0xFFFFFF;
}

void EmitTrace(CJaguarRisc* r, u16 word) {
    // the disassembler reads up to 6 bytes; copy them with the 24-bit wrap of the image
    u8 bytes[6];
    for (u32 i = 0; i < 6; i++) bytes[i] = r->links.image[(r->pc + i) & 0xFFFFFF];
    char text[64];
    RiscDasm_Disassemble(text, bytes, r->processor == kRisc_Gpu);
    const u32 f1 = Field1(word), f2 = Field2(word);
    const bool bank1 = r->currentBank == r->bank1;
    char line[256];
    std::snprintf(line, sizeof(line),
                  "%08X\t\t%s\t[%04X - 1:r%i (%08X) 2:r%i (%08X) / o1:(%08X) o2:(%08X) / fl:(%08X)] bank:%i", r->pc, text,
                  word, static_cast<int>(f1), r->currentBank[f1], static_cast<int>(f2), r->currentBank[f2],
                  r->otherBank[f1], r->otherBank[f2], r->flags, bank1 ? 1 : 0);
    r->traceCallback(line, r->traceUser);
}

}  // namespace risc

using namespace risc;

const FnRiscOp* CJaguarRisc::DispatchTable(u32 modeWord) const {
    const bool plain = (modeWord & kRiscMode_Plain) != 0;
    if (processor == kRisc_Gpu) return plain ? kRiscOps_GpuPlain : kRiscOps_GpuTimed;
    return plain ? kRiscOps_DspPlain : kRiscOps_DspTimed;
}

void CJaguarRisc::StepOne(const FnRiscOp* table) { Step<true>(this, table); }

namespace {

// The steps of one run until the cycle reaches target. On its own, the loop has few enough values to keep
// across the handler calls that all of them stay in registers: the record, the table, the target and the
// three links each step reads.
template <bool MayTrace>
[[gnu::noinline]] void RunSteps(CJaguarRisc* r, const FnRiscOp* table, u32 target) {
    const SRiscHostLinks hot = r->links;  // fixed for the life of the machine
    while (r->cycle < target) Step<true, MayTrace>(r, table, hot);
}

// Standing in a loop that repeats until something else changes, the processor may go on into the machine's
// next slices at once, when nothing else runs in between: each run ends as the machine's run to its slice's
// end would, the next one starts from there, and the loop's proof holds on.
[[gnu::noinline]] void RunOn(CJaguarRisc* r, const FnRiscOp* table, u32 granted) {
    while (r->host.nextSlice && !r->skippedCycles && r->bonusCycles == granted && StaysInLoop(r)) {
        u32 request = 0;
        if (!r->host.nextSlice(r->machine, r->processor, r->cycle - r->runStart, &request)) return;
        r->runStart = r->cycle;
        r->runTarget = r->cycle + request;
        RunSteps<false>(r, table, r->runTarget);
    }
}

}  // namespace

u32 CJaguarRisc::Run(u32 cycles) {
    if (!IsRunning()) return cycles;
    if (!links.image) FetchLinks();
    const FnRiscOp* table = DispatchTable(mode);
    const u32 granted = bonusCycles;
    runStart = cycle;
    runTarget = cycle + granted + cycles;
    // Other units ran since the last run: a loop seen then proves nothing now, unless it reads no memory. An
    // interrupt taken now counts as a side effect of its own, which leaves nothing to look at.
    const u32 before = sideEffects;
    if (control & kRiscCtrl_LatchMask) CheckInterrupts();  // nothing latched: nothing to take
    if (sideEffects == before && (!loopWatch.carry || !LoopGoesOn(this))) sideEffects++;
    loopWatch.carry = 0;
    loopWatch.provenInRun = 0;  // the pass that spans the gap is compared
    if (traceCallback) [[unlikely]] {
        RunSteps<true>(this, table, runTarget);
    } else {
        RunSteps<false>(this, table, runTarget);
        if (loopWatch.provenInRun) [[unlikely]] RunOn(this, table, granted);
    }
    cycle -= static_cast<u32>(skippedCycles);
    bonusCycles -= granted;  // bonus cycles added during this call stay for the next one
    runTarget = 0;
    skippedCycles = 0;
    loopWatch.provenInRun = 0;  // steps taken outside a run follow other units
    if (loopWatch.registerOnly && loopWatch.provenLength && loopWatch.sideEffects == sideEffects) {
        loopWatch.carry = 1;
        loopWatch.endPc = pc;
        loopWatch.endCycle = cycle;
    }
    return cycle - runStart;
}

void CJaguarRisc::CheckInterrupts() {
    if (flags & kRiscFlag_IMask) return;
    if (noInterruptBefore > static_cast<s32>(cycle)) return;
    const u32 pending = ((control >> kRiscCtrl_LatchShift) & (flags >> kRiscFlag_EnableShift) & 0x1F) |
                        (((control >> 16) & (flags >> 29) & 1) << 5);
    if (!pending) return;
    if (mode & kRiscMode_DelaySlot) {
        // taken once the branch has landed (the branch would otherwise overwrite the vector PC)
        interruptCheckDeferred = true;
        return;
    }
    const u32 source = static_cast<u32>(std::countr_zero(pending));
    sideEffects++;
    flags |= kRiscFlag_IMask;
    SelectBank();
    cycle += 3;
    bank0[31] -= 4;
    // push the address of the instruction executed last; the handler returns 2 bytes after it
    Write<4>(this, bank0[31] & ~3u, pc - 2);
    const u32 vector = (processor == kRisc_Gpu ? kRiscGpuRamBase : kRiscDspRamBase) + 16 * source;
    bank0[30] = vector;
    pc = vector;
}

void CJaguarRisc::RaiseInterrupt(u32 source) {
    if (source > 5) return;
    control |= source < 5 ? 1u << (kRiscCtrl_LatchShift + source) : kRiscCtrl_Latch5;
    // a source whose enable is clear is not latched: raising any source drops every disabled latch
    const u32 enabled = ((flags >> kRiscFlag_EnableShift) & 0x1F) << kRiscCtrl_LatchShift |
                        ((flags & kRiscFlag_Enable5) ? kRiscCtrl_Latch5 : 0u);
    control &= ~(kRiscCtrl_LatchMask & ~enabled);
    if (IsInsideRun()) CheckInterrupts();
}

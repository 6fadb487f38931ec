// The processor record: reset, the control and flags registers with their side effects, bank
// selection and the rebasing of cycle counts at each new field.
#include <algorithm>

#include "risc/risc_internal.h"

void CJaguarRisc::Attach(const SRiscHost& owner, s32 id) {
    host = owner;
    machine = owner.machine;
    processor = id;
    FetchLinks();
}

void CJaguarRisc::FetchLinks() {
    links = {};
    if (host.getLinks) host.getLinks(machine, processor, &links);
}

void CJaguarRisc::Reset() {
    flags = 0;
    pc = 0;
    control = kRiscCtrl_Version;
    matrixControl = 0;
    matrixAddress = 0;
    highData = 0;
    divideRemainder = 0;
    divideControl = 0;
    accumulator = 0;
    moduloMask = 0xFFFFFFFF;
    endian = processor == kRisc_Gpu ? 0x707 : 0x505;
    std::fill(bank0, bank0 + 32, 0u);
    std::fill(bank1, bank1 + 32, 0u);
    cycle = 0;
    runTarget = 0;
    runStart = 0;
    skippedCycles = 0;
    bonusCycles = 0;
    noInterruptBefore = 0;
    mode = 0;  // timed dispatch
    std::fill(ready0, ready0 + 32, 0u);
    std::fill(ready1, ready1 + 32, 0u);
    flagsReady = 0;
    divideReady = 0;
    reserved0 = 0xFFFFFFFF;
    reserved1 = 0;
    localPortReady = 0;
    busSlotReady[0] = busSlotReady[1] = 0;
    lastLoadAddress = 0xFFFFFFFF;
    reserved2 = 0;
    interruptCheckDeferred = false;
    ForgetLoop();
    SelectBank();
}

// Interrupt code always runs in bank 0: bank 1 is current only with REGPAGE set and IMASK clear.
void CJaguarRisc::SelectBank() {
    const bool useBank1 = (flags & kRiscFlag_RegPage) && !(flags & kRiscFlag_IMask);
    currentBank = useBank1 ? bank1 : bank0;
    otherBank = useBank1 ? bank0 : bank1;
    currentReady = useBank1 ? ready1 : ready0;
    otherReady = useBank1 ? ready0 : ready1;
}

// Ends the current slice of a processor inside its run after the instruction in progress, without
// counting the cut cycles as executed.
static void CutSlice(CJaguarRisc* r) {
    const u32 end = std::max(r->cycle, r->runTarget);
    r->skippedCycles = static_cast<s32>(end - r->cycle);
    r->cycle = end;
}

void CJaguarRisc::WriteControl(u32 value, u32 laneMask) {
    const bool wasInside = IsInsideRun();
    const bool wasRunning = IsRunning();
    const u32 stored = kRiscCtrl_Go | kRiscCtrl_SingleStep | kRiscCtrl_Bit11;
    control = (control & ~(laneMask & stored)) | (value & laneMask & stored);
    const bool running = IsRunning();

    if (running != wasRunning) {
        if (!running && wasInside) {
            cycle = std::max(cycle, runTarget);  // stopped itself: the run ends after this instruction
        } else if (running && !wasInside) {
            if (host.endSliceOnRiscStart(machine) && host.m68kExecuting(machine))
                host.m68kEndTimeslice(machine);
            bonusCycles += host.riscStartBonus(machine);
        }
    }

    value &= laneMask;
    if (value & kRiscCtrl_IntToHost) {
        host.interruptHost(machine, processor);
        if (bonusCycles == 0 && IsInsideRun()) CutSlice(this);
    }

    if (value & kRiscCtrl_ForceInt0) {
        RaiseInterrupt(0);
        if (!wasInside) {
            // written by another processor: its slice ends so that this one can react
            if (host.m68kExecuting(machine)) {
                host.m68kEndTimeslice(machine);
            } else if (CJaguarRisc* other = host.risc(machine, processor ^ 1)) {
                if (other->IsInsideRun() && other->bonusCycles == 0) CutSlice(other);
            }
            return;
        }
    }

    if (wasInside && running) CheckInterrupts();
}

u32 CJaguarRisc::ReadControl() const { return control & ~0x1Eu; }

u32 CJaguarRisc::ReadFlags() const {
    return (flags & kRiscFlag_Z) | ((flags >> 8) & 1) << 1 | ((flags >> 4) & 1) << 2 | ((flags >> 16) & 1) << 3 |
           ((flags >> kRiscFlag_EnableShift) & 0x1F) << 4 | ((flags >> 27) & 1) << 14 | ((flags >> 28) & 1) << 15 |
           ((flags >> 29) & 1) << 16;
}

void CJaguarRisc::WriteFlags(u32 value) {
    flags = (flags & ~0xFFFFu) | (value & 1) | ((value >> 2) & 1) << 4 | ((value >> 1) & 1) << 8;

    const bool unmask = !(value & 8) && (flags & kRiscFlag_IMask);
    const bool bankSwitch = ((value >> 14) & 1) != ((flags >> 27) & 1);
    // the new mask and bank take effect one instruction late when the processor writes them itself
    if ((unmask || bankSwitch) && IsInsideRun() && !(mode & kRiscMode_DelaySlot)) StepOne(DispatchTable(mode));

    if (unmask) {
        risc::HoldInterrupts(this, 3);
        flags &= ~kRiscFlag_IMask;
    }
    flags = (flags & ~(kRiscFlag_EnableMask | kRiscFlag_RegPage | kRiscFlag_Bit15)) |
            ((value >> 4) & 0x1F) << kRiscFlag_EnableShift | ((value >> 14) & 1) << 27 | ((value >> 15) & 1) << 28 |
            ((value >> 16) & 1) << 29;
    if (flags & kRiscFlag_EnableMask) risc::HoldInterrupts(this, 6);
    control &= ~(((value >> 9) & 0x1F) << kRiscCtrl_LatchShift);
    if (value & (1u << 17)) control &= ~kRiscCtrl_Latch5;
    SelectBank();
}

void CJaguarRisc::RebaseCycles() {
    ForgetLoop();
    const u32 c = cycle;
    if (c == 0) return;
    noInterruptBefore = std::max<s32>(0, noInterruptBefore - static_cast<s32>(c));
    // The scoreboard is rebased in both modes, so that times left by a timed stretch cannot stall the
    // processor when the timed mode is chosen again.
    auto rebase = [c](u32& t) { t = static_cast<u32>(std::max<s32>(0, static_cast<s32>(t - c))); };
    for (u32 i = 0; i < 32; i++) {
        rebase(ready0[i]);
        rebase(ready1[i]);
    }
    rebase(flagsReady);
    rebase(divideReady);
    rebase(localPortReady);
    rebase(busSlotReady[0]);
    rebase(busSlotReady[1]);
    cycle = 0;
}

// The machine's side of the GPU and DSP: the link functions over CJaguarRisc and the host services the
// RISC cores call back into.
#include <cstdio>

#include "blitter/blitter.h"
#include "cd/cd_unit.h"
#include "core/log.h"
#include "cpu68k/m68k.h"
#include "machine/debug_iface.h"
#include "machine/gpu_ram_plain.h"
#include "machine/jerry.h"
#include "machine/links.h"
#include "machine/system.h"
#include "machine/unit_profile.h"
#include "risc/risc.h"
#include "risc/risc_host.h"

namespace {
inline CJaguarRisc* Risc(const CJaguarSystem* sys, u32 id) { return id == 0 ? sys->gpu : sys->dsp; }

// A GPU read of the blitter's page touches nothing the 68000 sees: the registers answer from the blitter's
// record, and the status read at most moves the GPU's own cycle on and forgets a finished blit's end time.
// To recognise a status poll it reads the GPU's code words, up to 12 bytes from 2 before the PC: plain
// reads while they lie in the GPU's RAM, read through the image, without a read mark.
bool GpuBlitterReadIsPure(CJaguarSystem* machine, u32 address) {
    if ((address & 0xFFFF00) != 0xF02200 || ((address + 3) & 0xFFFF00) != 0xF02200) return false;
    const SJaguarBusReadPage* view = machine->readViews[kBusView_Gpu];
    const SJaguarBusReadPage& page = view[Bus_PageOf(address)];
    if (!LinkBlit_IsRegisterPage(page)) return false;
    return Jag_GpuRamPlain(machine, machine->gpu->pc - 2, 12) != nullptr;
}

// The processor of the register pages' handlers and of the host table.
struct MachineRisc {
    static CJaguarRisc* Risc(CJaguarSystem* machine, s32 processor) {
        return processor == kRisc_Gpu ? machine->gpu : processor == kRisc_Dsp ? machine->dsp : nullptr;
    }
};

// ---- Host services of the RISC cores ----

void GetLinks(CJaguarSystem* machine, s32 processor, SRiscHostLinks* out) {
    const u32 view = processor == kRisc_Gpu ? kBusView_Gpu : kBusView_Dsp;
    out->image = machine->image;
    out->shadow = machine->breakpointFlags;
    out->breakRequest = &machine->debugRunState;
    out->readView = machine->readViews[view];
    out->writeView = machine->writeViews[view];
    out->branchHooks = processor == kRisc_Gpu ? machine->compat.gpuBranchHooks : machine->compat.dspBranchHooks;
    out->quietHook = Compat_AnswerFalse;
    out->r0WaitHook = Compat_DetectWaitLoop;
    out->escapeHook = processor == kRisc_Gpu ? &machine->compat.gpuEscapeHook : &machine->compat.dspEscapeHook;
    out->imageRead32 = Bus_ReadImage32;
    out->imageWrite32 = Bus_WriteImage32;
    out->m68kLag = &machine->m68kLag;
}

void Catch68K(CJaguarSystem* machine, s32 processor, u32 address, bool read) {
    if (read) {
        if (processor == kRisc_Gpu && GpuBlitterReadIsPure(machine, address)) return;
    } else if (address < 0x800000) {
        // A DRAM store inside the span of the loop's reads: only the bytes it reads matter.
        if (!machine->m68kCpu.LoopReadsDram(address & 0x1FFFFF, 4)) return;
    }
    machine->CatchUp68K();
}

void CheckExecBreakpoint(CJaguarSystem* machine, u32 pc, s32 processor) {
    machine->CatchUp68K();  // the debugger may stop here and show the 68000
    Dbg_StopOnExecBreakpoint(machine, pc, processor);
}

void CheckMemBreakpoint(CJaguarSystem* machine, u32 address, u32 size, bool write) {
    machine->CatchUp68K();
    Dbg_StopOnMemBreakpoint(machine, address, size, write);
}

void DebugPrint(CJaguarSystem* machine, const char* text) { machine->debugServer->Print(text); }
void LogLine(CJaguarSystem*, const char* text) { Log_Print(kLogLevel_Info, "%s", text); }

void InterruptHost(CJaguarSystem* machine, s32 processor) {
    if (processor == kRisc_Gpu) {
        if (!(machine->tomIntEnable & 2)) return;
        machine->tomIntPending |= 2;
    } else {
        if (!(machine->jerry.intEnable & 2)) return;
        machine->jerry.intPending |= 2;
    }
    machine->Raise68KInterrupt();
}

bool M68KExecuting(CJaguarSystem* machine) { return Link68K_IsExecuting(machine); }
void M68KEndTimeslice(CJaguarSystem* machine) { Link68K_StealSlice(machine); }
bool EndSliceOnRiscStart(CJaguarSystem* machine) {
    return (machine->flags & kJagSysFlag_EndSliceOnRiscStart) != 0;
}
u32 RiscStartBonus(CJaguarSystem* machine) {
    return machine->riscStartBonus > 0 ? static_cast<u32>(machine->riscStartBonus) : 0;
}
bool NextSlice(CJaguarSystem* machine, s32 processor, u32 used, u32* request, bool* last) {
    return machine->NextRiscSlice(processor, used, request, last);
}

// ---- The 32-bit handlers of the F1A100 page ----
// An audio program's DSP reads its flags and the two serial receive registers and writes the two DAC
// registers at every sample: those five longwords are answered here at once, where the general path
// (the DSP page's handler, then Jerry's 32-bit register read and its serial read, or its write of the two
// halves) reaches the same state after its address tests. Every other access takes the general path.
u32 DspControlRead32(CJaguarSystem* machine, u32 address) {
    switch (address) {
        case 0xF1A100: return machine->dsp->ReadFlags();
        case 0xF1A148: return machine->cd->ReadFifo16(true);
        case 0xF1A14C: return machine->cd->ReadFifo32(true);
        default: return Risc_DspPageRead32(machine->dsp, address);
    }
}

// A longword at the base of a DAC register: its high half writes the whole register with the value in
// its low half, the low half then replaces that half again, so the register holds the sample half.
void DspControlWrite32(CJaguarSystem* machine, u32 address, u32 value) {
    switch (address) {
        case 0xF1A148: machine->jerry.ltxd = value & 0xFFFF; return;
        case 0xF1A14C: machine->jerry.rtxd = value & 0xFFFF; return;
        default: Risc_DspPageWrite32Split(machine->dsp, address, value); return;
    }
}
}  // namespace

void LinkRisc_Init(CJaguarSystem* sys) {
    sys->gpu = new CJaguarRisc();
    sys->dsp = new CJaguarRisc();
    SRiscHost host = {};
    host.machine = sys;
    host.getLinks = GetLinks;
    host.risc = MachineRisc::Risc;
    host.catch68K = Catch68K;
    host.checkExecBreakpoint = CheckExecBreakpoint;
    host.checkMemBreakpoint = CheckMemBreakpoint;
    host.debugPrint = DebugPrint;
    host.log = LogLine;
    host.interruptHost = InterruptHost;
    host.m68kExecuting = M68KExecuting;
    host.m68kEndTimeslice = M68KEndTimeslice;
    host.endSliceOnRiscStart = EndSliceOnRiscStart;
    host.riscStartBonus = RiscStartBonus;
    host.nextSlice = NextSlice;
    host.jerryRead8 = Jerry_ReadReg8;
    host.jerryRead16 = Jerry_ReadReg16;
    host.jerryRead32 = Jerry_ReadReg32;
    host.jerryWrite8 = Jerry_WriteReg8;
    host.jerryWrite16 = Jerry_WriteReg16;
    host.jerryWrite32 = Jerry_WriteReg32;
    host.jerryWriteHalves = Jerry_WriteRegHalves;
    sys->gpu->Attach(host, kRisc_Gpu);
    sys->dsp->Attach(host, kRisc_Dsp);
}

void LinkRisc_Destroy(CJaguarSystem* sys) {
    delete sys->gpu;
    delete sys->dsp;
    sys->gpu = sys->dsp = nullptr;
}

void LinkRisc_InstallPages(CJaguarSystem* sys, u32 id) {
    const auto install = [](CJaguarSystem* m, u32 start, u32 end, FnBusRead8 r8, FnBusRead16 r16, FnBusRead32 r32,
                             FnBusWrite8 w8, FnBusWrite16 w16, FnBusWrite32 w32) {
        Bus_InstallRead(m, start, end, r8, r16, r32);
        Bus_InstallWrite(m, start, end, w8, w16, w32);
    };
    if (id == 0) {
        TRiscPages<MachineRisc>::InstallGpu(sys, install);
    } else {
        TRiscPages<MachineRisc>::InstallDsp(sys, install);
        using Pages = TRiscPages<MachineRisc>;
        install(sys, 0xF1A100, 0xF1A1FF, Pages::DspRead8, Pages::DspRead16, DspControlRead32, Pages::DspWrite8,
                Pages::DspWrite16Dac, DspControlWrite32);
    }
}

void LinkRisc_Reset(CJaguarSystem* sys, u32 id) { Risc(sys, id)->Reset(); }
u32 LinkRisc_Run(CJaguarSystem* sys, u32 id, u32 cycles) {
    CJagProfScope prof(id == 0 ? kJagProf_Gpu : kJagProf_Dsp);
    return Risc(sys, id)->Run(cycles);
}
void LinkRisc_Rebase(CJaguarSystem* sys, u32 id) { Risc(sys, id)->RebaseCycles(); }
bool LinkRisc_InRun(const CJaguarSystem* sys, u32 id) { return Risc(sys, id)->IsInsideRun(); }
u32 LinkRisc_RunCyclesUsed(const CJaguarSystem* sys, u32 id) {
    const CJaguarRisc* r = Risc(sys, id);
    return r->IsInsideRun() ? r->cycle - r->runStart : 0;
}
bool LinkRisc_Running(const CJaguarSystem* sys, u32 id) { return Risc(sys, id)->IsRunning(); }
void LinkRisc_RaiseSource(CJaguarSystem* sys, u32 id, u32 source) { Risc(sys, id)->RaiseInterrupt(source); }
bool LinkRisc_Latched(const CJaguarSystem* sys, u32 id, u32 source) {
    const u32 bit = source < 5 ? 1u << (kRiscCtrl_LatchShift + source) : kRiscCtrl_Latch5;
    return (Risc(sys, id)->control & bit) != 0;
}
void LinkRisc_GrantCycles(CJaguarSystem* sys, u32 id, u32 cycles) { Risc(sys, id)->bonusCycles += cycles; }
void LinkRisc_AddCycles(CJaguarSystem* sys, u32 id, u32 cycles) { Risc(sys, id)->cycle += cycles; }
u32 LinkRisc_PolledAddress(const CJaguarSystem* sys, u32 id) { return Risc(sys, id)->lastLoadAddress; }
u32 LinkRisc_GetPc(const CJaguarSystem* sys, u32 id) { return Risc(sys, id)->pc; }
void LinkRisc_SetPlainDispatch(CJaguarSystem* sys, u32 id) { Risc(sys, id)->SetPlainMode(true); }
void LinkRisc_StateBlock(CJaguarSystem* sys, u32 id, CStateIo& io) { Risc(sys, id)->StateBlock(io); }

CJaguarSystem* LinkRisc_HookSystem(void* risc) { return static_cast<CJaguarRisc*>(risc)->machine; }
u32 LinkRisc_HookPc(void* risc) { return static_cast<CJaguarRisc*>(risc)->pc; }
void LinkRisc_HookSkipToRunEnd(void* risc) {
    CJaguarRisc* r = static_cast<CJaguarRisc*>(risc);
    if (r->IsInsideRun() && r->cycle < r->runTarget) r->cycle = r->runTarget;
}

bool LinkRisc_GetSlice(const CJaguarSystem* sys, u32 id, u32* pc, u32* cycle, u32* runTarget) {
    const CJaguarRisc* r = Risc(sys, id);
    if (!r->IsInsideRun()) return false;
    *pc = r->pc;
    *cycle = r->cycle;
    *runTarget = r->runTarget;
    return true;
}
void LinkRisc_SetCycle(CJaguarSystem* sys, u32 id, u32 cycle) { Risc(sys, id)->cycle = cycle; }

// The machine's side of the 68000: the link functions over the 68000 core and the host services the
// core calls back into (hook table, breakpoint shadow, reset overlay, save-state stream forms).
#include <cstdio>
#include <cstring>

#include "cpu68k/m68k.h"
#include "cpu68k/m68k_host.h"
#include "machine/bus.h"
#include "machine/debug_iface.h"
#include "machine/links.h"
#include "core/state_stream.h"
#include "machine/system.h"
#include "machine/unit_profile.h"

namespace {

void CheckExecBreakpoint(CJaguarSystem* sys, u32 pc) { Dbg_StopOnExecBreakpoint(sys, pc, 2); }

void PokeImage32(CJaguarSystem* sys, u32 address, u32 value) {
    address &= 0xFFFFFC;
    bool flagged = false;
    for (u32 i = 0; i < 4; i++) flagged |= (sys->breakpointFlags[address + i] & 4) != 0;
    if (flagged) Dbg_StopOnMemBreakpoint(sys, address, 4, true);
    PutBe32(sys->image + address, value);
}

}  // namespace

void Link68K_Init(CJaguarSystem* sys) {
    sys->m68kCpu.Bind();
    sys->m68k = new SM68KHookTable();
    M68K_Init();
    M68K_InitHookTable(sys->m68k, sys);
    SM68KHost host = {};
    host.machine = sys;
    host.read8 = Bus_MainRead8;
    host.read16 = Bus_MainRead16;
    host.read32 = Bus_MainRead32;
    host.write8 = Bus_MainWrite8;
    host.write16 = Bus_MainWrite16;
    host.write32 = Bus_MainWrite32;
    host.checkExecBreakpoint = CheckExecBreakpoint;
    host.pokeImage32 = PokeImage32;
    host.hostService = Jgd_HandleService;
    host.hookTable = sys->m68k;
    host.breakpointShadow = sys->breakpointFlags;
    host.directMemory = sys->image;
    host.debugRunState = &sys->debugRunState;
    M68K_SetHost(host);
}

void Link68K_Destroy(CJaguarSystem* sys) {
    if (g_m68kHost.machine == sys) M68K_SetHost(SM68KHost{});
    delete sys->m68k;
    sys->m68k = nullptr;
}

s32 Link68K_Execute(CJaguarSystem* sys, s32 cycles) {
    sys->m68kCpu.Bind();
    if (cycles <= 0) return 0;
    CJagProfScope prof(kJagProf_M68K);
    // A slice that would only wait (stopped, or on ILLEGAL) passes without the interpreter: it reads nothing
    // through the bus, so nothing can ask whether the 68000 runs meanwhile. Only a processor stopped or
    // stalled on ILLEGAL in its last slice is asked (the bound record is g_m68k): a running one pays two
    // loads.
    if ((g_m68k.stopState | (g_m68k.ir == 0x4AFC)) && sys->m68kCpu.IdleSkip()) {
        const s32 idle = M68K_ExecuteIfIdle(cycles);
        if (idle >= 0) return idle;
    }
    sys->m68k->flags |= kM68KHookFlag_Running;
    const s32 used = M68K_Execute(cycles);
    sys->m68k->flags &= ~kM68KHookFlag_Running;
    return used;
}

s32 Link68K_ExecuteIfReplayed(CJaguarSystem* sys, s32 cycles, bool passDebugger) {
    sys->m68kCpu.Bind();
    CJagProfScope prof(kJagProf_M68K);
    sys->m68k->flags |= kM68KHookFlag_Running;
    const s32 used = M68K_ExecuteIfReplayed(cycles, passDebugger);
    sys->m68k->flags &= ~kM68KHookFlag_Running;
    return used;
}

s32 Link68K_ExecuteLeftBehind(CJaguarSystem* sys, s32 cycles) {
    sys->m68kCpu.Bind();
    CJagProfScope prof(kJagProf_M68K);
    sys->m68k->flags |= kM68KHookFlag_Running;
    const s32 used = M68K_ExecuteLeftBehind(cycles);
    sys->m68k->flags &= ~kM68KHookFlag_Running;
    return used;
}

bool Link68K_Idles(CJaguarSystem* sys) {
    sys->m68kCpu.Bind();
    return M68K_WouldIdle();
}

u32 Link68K_IdleProof(CJaguarSystem* sys) {
    sys->m68kCpu.Bind();
    return M68K_IdleProof();
}

s32 Link68K_ExecuteProvenIdle(CJaguarSystem* sys, s32 cycles, u32* proof) {
    sys->m68kCpu.Bind();
    if (cycles <= 0) return 0;
    CJagProfScope prof(kJagProf_M68K);
    // Link68K_Execute's own test before it asks whether the slice only waits
    if (!((g_m68k.stopState | (g_m68k.ir == 0x4AFC)) && sys->m68kCpu.IdleSkip())) return -1;
    return M68K_ExecuteProvenIdle(cycles, proof);
}

bool Link68K_IsExecuting(const CJaguarSystem* sys) {
    return sys->m68k && (sys->m68k->flags & kM68KHookFlag_Running) != 0;
}
s32 Link68K_CyclesLeft(const CJaguarSystem* sys) { return sys->m68kCpu.CyclesLeft(); }
void Link68K_AddCyclesLeft(CJaguarSystem* sys, s32 delta) { sys->m68kCpu.AddCyclesLeft(delta); }
void Link68K_EndSlice(CJaguarSystem* sys) { sys->m68kCpu.EndSlice(); }
void Link68K_StealSlice(CJaguarSystem* sys) { sys->m68kCpu.StealSlice(); }

void Link68K_RaiseInterrupt(CJaguarSystem* sys) {
    sys->m68kCpu.Bind();
    M68K_RaiseInterrupt();
}

void Link68K_Reset(CJaguarSystem* sys, u32 pc, u32 sp) {
    sys->m68kCpu.Bind();
    sys->m68k->overlayPc = pc;
    sys->m68k->overlaySsp = sp;
    sys->m68k->flags |= kM68KHookFlag_OverlayArmed;
    M68K_Reset(sys->m68k);
}

u32 Link68K_GetReg(const CJaguarSystem* sys, u32 index) { return sys->m68kCpu.Reg(index); }
void Link68K_SetReg(CJaguarSystem* sys, u32 index, u32 value) { sys->m68kCpu.SetReg(index, value); }
void Link68K_SetSR(CJaguarSystem* sys, u16 value) { sys->m68kCpu.SetSR(value); }

bool Link68K_AddPcHook(CJaguarSystem* sys, u32 address, FnJagPcHook cb, void* user) {
    sys->m68kCpu.Bind();
    return M68K_AddPcHook(sys->m68k, address, cb, user);
}
void Link68K_RemovePcHook(CJaguarSystem* sys, u32 address) {
    sys->m68kCpu.Bind();
    M68K_RemovePcHook(sys->m68k, address);
}
void Link68K_StateBlock(CJaguarSystem* sys, CStateIo& io) {
    sys->m68kCpu.Bind();
    M68K_StateBlock(sys->m68k, io);
}

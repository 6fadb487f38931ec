#pragma once
// What the 68000 core asks of the machine that runs it: one table of functions over the machine's pointer
// (which the core never looks into) and the memory words it reads on its hot path. The machine fills the
// table when it creates its processor; test programs fill it with a flat memory instead.
#include "core/types.h"

class CJaguarSystem;
struct SM68KHookTable;

struct SM68KHost {
    CJaguarSystem* machine;  // passed to every function below
    // Main bus, view 0. Addresses are passed as the core computes them (already & 0xFFFFFF).
    u8 (*read8)(CJaguarSystem* machine, u32 address);
    u16 (*read16)(CJaguarSystem* machine, u32 address);
    u32 (*read32)(CJaguarSystem* machine, u32 address);
    void (*write8)(CJaguarSystem* machine, u32 address, u8 value);
    void (*write16)(CJaguarSystem* machine, u32 address, u16 value);
    void (*write32)(CJaguarSystem* machine, u32 address, u32 value);
    // The debugger's test for an execution breakpoint at pc; may hold the thread while paused.
    void (*checkExecBreakpoint)(CJaguarSystem* machine, u32 pc);
    // Reset overlay: a 32-bit big-endian store straight into the address-space image at address, after the
    // write-breakpoint test of its four bytes.
    void (*pokeImage32)(CJaguarSystem* machine, u32 address, u32 value);
    // Cartridge host services behind the host-call trap (opcode 0x004A): -1 while the services are off.
    s32 (*hostService)(CJaguarSystem* machine, u32 pc, u32 selector);

    // The machine's hook table (program-counter hooks, running flag, reset overlay); may be null.
    SM68KHookTable* hookTable;
    // Per-byte breakpoint shadow of the 24-bit space (bit 0: execute breakpoint, bit 1: read breakpoint);
    // may be null.
    const u8* breakpointShadow;
    // The bytes of the 24-bit space that reads may take straight from memory, or null when every read goes
    // through read8/16/32: below 0x800000 the first 2 MB repeat, from there up to 0xDFFEFF the bytes lie at
    // their address. A read that touches a byte whose shadow has bit 1 set goes through the bus (which stops
    // on the breakpoint). Used only together with a breakpoint shadow.
    const u8* directMemory;
    // The debugger's run state word (non-zero: every fetch is checked); may be null.
    const u32* debugRunState;
};

// The processor's host. Set before the processor runs; every pointer stays valid until it is set again.
void M68K_SetHost(const SM68KHost& host);
extern SM68KHost g_m68kHost;

inline u8 M68K_HostRead8(u32 address) { return g_m68kHost.read8(g_m68kHost.machine, address); }
inline u16 M68K_HostRead16(u32 address) { return g_m68kHost.read16(g_m68kHost.machine, address); }
inline u32 M68K_HostRead32(u32 address) { return g_m68kHost.read32(g_m68kHost.machine, address); }
inline void M68K_HostWrite8(u32 address, u8 value) { g_m68kHost.write8(g_m68kHost.machine, address, value); }
inline void M68K_HostWrite16(u32 address, u16 value) { g_m68kHost.write16(g_m68kHost.machine, address, value); }
inline void M68K_HostWrite32(u32 address, u32 value) { g_m68kHost.write32(g_m68kHost.machine, address, value); }

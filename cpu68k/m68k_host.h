#pragma once
// What the 68000 core asks of the machine that runs it. The machine implements these over its
// current system; test programs link a flat-memory implementation instead.
#include "core/types.h"

struct SM68KHookTable;

// Main bus, view 0. Addresses are passed as the core computes them (already & 0xFFFFFF).
u8 Bus_Read8(u32 address);
u16 Bus_Read16(u32 address);
u32 Bus_Read32(u32 address);
void Bus_Write8(u32 address, u8 value);
void Bus_Write16(u32 address, u16 value);
void Bus_Write32(u32 address, u32 value);

// The hook table of the current machine (program-counter hooks, running flag, reset overlay).
SM68KHookTable* M68KHost_GetHookTable();

// Per-byte breakpoint shadow of the 24-bit space (bit 0: execute breakpoint, bit 1: read breakpoint); may be null.
const u8* M68KHost_GetBreakpointShadow();
// The bytes of the 24-bit space that reads may take straight from memory, or null when every read goes through
// Bus_Read*: below 0x800000 the first 2 MB repeat, from there up to 0xDFFEFF the bytes lie at their address. A
// read that touches a byte whose shadow has bit 1 set goes through the bus (which stops on the breakpoint).
const u8* M68KHost_GetDirectMemory();
// The debugger's run state word of the current machine (non-zero: every fetch is checked); may be null.
const u32* M68KHost_GetDebugRunState();
// Dbg_CheckExecBreakpoint(system, pc, 2) on the current machine; may hold the thread while paused.
void M68KHost_CheckExecBreakpoint(u32 pc);

// Reset overlay: a 32-bit big-endian store straight into the address-space image at address,
// after the write-breakpoint test of its four bytes.
void M68KHost_PokeImage32(u32 address, u32 value);

// Cartridge host services behind the host-call trap (opcode 0x004A): -1 while the services are off.
s32 Jgd_HandleService(u32 pc, u32 selector);

#pragma once
// Everything the RISC cores need of the machine around them. The machine implements the RiscHost_*
// functions (and owns the types pulled in from machine/); tests drive the cores with a small fake of
// exactly this interface.
#include "core/types.h"
#include "machine/bus.h"           // SJaguarBusReadPage / SJaguarBusWritePage, Bus_InstallRead/Write
#include "machine/compat.h"        // SJaguarCompatSettings: idle-loop and title escape hooks
#include "core/state_stream.h"  // SJaguarStateStream

class CJaguarSystem;
class CJaguarRisc;

// The machine may leave the 68000 behind while it stands in a polling loop that only reads memory, and run
// the time it skipped later in one go. While it is behind, a RISC core calls RiscHost_Catch68K before any
// action another unit could see: a store into the DRAM the loop reads (at an offset o = a & 0x1FFFFF with
// o - dramFrom[i] < dramSpan[i] for i 0 or 1), a read or write of a register page, an escape, a breakpoint
// stop.
struct SRiscM68KLag {
    u32 behind;       // non-zero while the 68000 is behind
    u32 dramFrom[2];  // two DRAM spans that hold what the loop reads (its code, its operands), each widened
    u32 dramSpan[2];  //   by 3 bytes downward; the spans are 0 while the 68000 is level
};

// Pointers into the machine that one processor reads on its hot paths. They stay valid for the life of
// the machine object; the processor fetches them once when it is attached.
struct SRiscHostLinks {
    u8* image;                             // 16 MB address-space image, big-endian
    const u8* shadow;                      // 16 MB breakpoint shadow: bit 0 execute, 1 read, 2 write
    const u32* breakRequest;               // non-zero: every instruction fetch goes to the debugger
    const SJaguarBusReadPage* readView;    // 8193 pages from 0xDFFF00 of this processor's view
    const SJaguarBusWritePage* writeView;  //   (view 1 for the GPU, view 2 for the DSP)
    const SJaguarCompatSettings* compat;   // idle-loop hooks and title escape hooks
    FnBusRead32 imageRead32;               // the machine's 32-bit page handlers that read and write the
    FnBusWrite32 imageWrite32;             //   image itself (local RAM's pages, unless a hook replaced them)
    const SRiscM68KLag* m68kLag;           // whether the 68000 is behind, and the DRAM its loop reads
};

// Fills the links of processor 0 (GPU) or 1 (DSP).
void RiscHost_GetLinks(CJaguarSystem* machine, s32 processor, SRiscHostLinks* out);
// The machine's GPU (0) or DSP (1) record.
CJaguarRisc* RiscHost_GetRisc(CJaguarSystem* machine, s32 processor);

// Called while the 68000 is behind, before the processor's access at address (a read when read is true) or
// its escape (address ~0u): the machine brings the 68000 level with the current slice, clearing m68kLag,
// unless the access leaves everything the 68000 reads or shows alone.
void RiscHost_Catch68K(CJaguarSystem* machine, s32 processor, u32 address, bool read);
// Debugger: execution breakpoint at pc (the caller reads the PC again afterwards), and a read or write
// access whose shadow bytes carry the breakpoint flag (test, report, pause and poll until resumed).
void RiscHost_CheckExecBreakpoint(CJaguarSystem* machine, u32 pc, s32 processor);
void RiscHost_CheckMemBreakpoint(CJaguarSystem* machine, u32 address, u32 size, bool write);
// One text line to the debug server's client ("Read straddles regions: ...").
void RiscHost_DebugPrint(CJaguarSystem* machine, const char* text);
// One line to the program log at level 0 (dangerous PC, zero-load warning).
void RiscHost_Log(CJaguarSystem* machine, const char* text);

// Interrupt toward the 68000 from the GPU (Tom's enable and pending bit 1) or the DSP (Jerry's enable
// and pending bit 1): when the chip's enable is set, set its pending bit and raise 68000 level 2.
void RiscHost_InterruptHost(CJaguarSystem* machine, s32 processor);
// The 68000 is inside its execute call.
bool RiscHost_M68KExecuting(CJaguarSystem* machine);
// Ends the 68000's current execute call after the instruction in progress.
void RiscHost_M68KEndTimeslice(CJaguarSystem* machine);
// The machine's RISC-start synchronisation flag (a RISC start by the 68000 ends the 68000's slice).
bool RiscHost_EndSliceOnRiscStart(CJaguarSystem* machine);
// Cycles granted to a processor that another processor starts (per-title value, 0 by default).
u32 RiscHost_RiscStartBonus(CJaguarSystem* machine);

// Jerry's register handlers: every DSP page address that is not a DSP register goes on to these.
u8 Jerry_ReadReg8(CJaguarSystem* sys, u32 address);
u16 Jerry_ReadReg16(CJaguarSystem* sys, u32 address);
u32 Jerry_ReadReg32(CJaguarSystem* sys, u32 address);
void Jerry_WriteReg8(CJaguarSystem* sys, u32 address, u8 value);
void Jerry_WriteReg16(CJaguarSystem* sys, u32 address, u16 value);
void Jerry_WriteReg32(CJaguarSystem* sys, u32 address, u32 value);

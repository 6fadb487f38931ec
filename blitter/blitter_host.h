#pragma once
// What the blitter and the object processor need of the machine: one table of host functions over the
// machine's pointer, which the units never look into. The machine fills the table once and both records
// point at it; the blitter tests drive the units with a small fake of exactly this table. Everything runs
// on the thread that runs the machine, under the runner's machine lock.
#include "core/types.h"

class CJaguarSystem;
struct SJaguarBlitter;
struct SJaguarBlitCapture;

// ---- Address space ----
constexpr u32 kJagImageBytes = 0x1000000;
// The blitter writes only where the console has writable memory: DRAM and the chips' space from 0xDFFF00.
// The window above DRAM folds onto DRAM for every other bus master and the cartridge area is ROM, so the
// image there holds nothing a write may change; keeping the blitter out of it also keeps every byte the
// blitter changes inside the memory a saved state holds.
constexpr u32 kJagDramEnd = 0x200000, kJagIoStart = 0xDFFF00;
inline bool Jag_BlitterWritable(u32 address) { return address < kJagDramEnd || address >= kJagIoStart; }

// ---- Machine state ----
// The machine's flags word and the bits read here (the machine names them kJagSysFlag_Pal,
// kJagSysFlag_InstantBlits, 0x400 and kJagSysFlag_OpFlag80000).
enum : u32 {
    kBlitHostFlag_Pal = 0x1,
    kBlitHostFlag_NoBlitTiming = 0x10,      // a blit start leaves the end time untouched: blits end at once
    kBlitHostFlag_OpAddressZero = 0x400,    // the list walker also follows an object address of 0
    kBlitHostFlag_SyncGpuObjects = 0x80000, // GPU objects run the GPU at once
};

// The machine's services, each called with the machine pointer.
struct SBlitHost {
    CJaguarSystem* machine;
    // The 16 MB address-space image (console byte order) and the breakpoint shadow of the same shape (one
    // flag byte per address: bit 0 execute, bit 1 read, bit 2 write; null: no breakpoint test).
    u8* (*image)(CJaguarSystem* machine);
    const u8* (*breakpointShadow)(CJaguarSystem* machine);
    // The debugger's test for an access whose shadow flag is set; may hold the thread while paused.
    void (*checkMemBreakpoint)(CJaguarSystem* machine, u32 address, u32 size, bool write);

    // The machine's flags word (bits above).
    u32 (*machineFlags)(CJaguarSystem* machine);
    // Microseconds since the start of the current field, and the start of the current half-line.
    f64 (*currentTime)(CJaguarSystem* machine);
    f64 (*halfLineStartTime)(CJaguarSystem* machine);
    // Fields run since reset.
    u64 (*fieldCounter)(CJaguarSystem* machine);
    // Clocks in cycles per microsecond.
    f64 (*riscClock)(CJaguarSystem* machine);
    f64 (*m68kClock)(CJaguarSystem* machine);

    // ---- Tom ----
    // The debugger's blit capture.
    SJaguarBlitCapture* (*blitCapture)(CJaguarSystem* machine);
    u32 (*olp)(CJaguarSystem* machine);   // object list pointer, both halves
    u16 (*obf)(CJaguarSystem* machine);   // bit 0 = the OP flag tested by branch objects
    u16 (*hc)(CJaguarSystem* machine);    // bit 10 = second half of the line
    u16 (*vmode)(CJaguarSystem* machine);
    // The object processor's stop interrupt: when Tom's OP interrupt enable (bit 2) is set, sets Tom's
    // pending bit 2 and raises the 68000's level-2 request (taken at once while the 68000 executes).
    void (*raiseObjectInterrupt)(CJaguarSystem* machine);
    // Pixels the object processor outputs on a half-line; 0 outside the vertical display window.
    s32 (*linePixelCount)(CJaguarSystem* machine, u32 halfLine);
    // Converts count line-buffer units (console byte order) into host pixels for VMODE, with the object
    // processor's forced alpha and key-colour rules.
    void (*convertLine)(CJaguarSystem* machine, u32* out, const u16* lineBuffer, u32 vmode, s32 count);

    // ---- GPU ----
    // While the GPU is inside its run (run target non-zero): its PC, cycle and run target; false outside.
    bool (*gpuRunSlice)(CJaguarSystem* machine, u32* pc, u32* cycle, u32* runTarget);
    void (*gpuSetCycle)(CJaguarSystem* machine, u32 cycle);
    // Raises the GPU's interrupt source (ignored when negative); runs the GPU for cycles.
    void (*gpuRaiseInterrupt)(CJaguarSystem* machine, s32 source);
    u32 (*gpuRun)(CJaguarSystem* machine, u32 cycles);

    // ---- 68000 ----
    // True while the 68000 executes a slice; its PC and the remaining cycles of the slice.
    bool (*m68kExecuting)(CJaguarSystem* machine);
    u32 (*m68kPc)(CJaguarSystem* machine);
    s32 (*m68kRemainingCycles)(CJaguarSystem* machine);
    void (*m68kSetRemainingCycles)(CJaguarSystem* machine, s32 cycles);

    // ---- Compatibility record ----
    // True when the GPU code at address is a blitter-status polling loop.
    bool (*matchGpuStatusPoll)(CJaguarSystem* machine, u32 address);
    // The 68000 status-poll detector; false when the title sets none.
    bool (*matchM68KStatusPoll)(CJaguarSystem* machine, u32 pc);
    // The per-title blit hook; false when none is set or it leaves the blit to the blitter.
    bool (*runBlitHook)(CJaguarSystem* machine, SJaguarBlitter* regs);
};

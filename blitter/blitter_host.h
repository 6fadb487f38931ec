#pragma once
// What the blitter and the object processor need of the machine. The machine core implements
// these functions; the blitter library only calls them. Everything runs on the thread that runs
// the machine, under the runner's machine lock.
#include "core/types.h"

class CJaguarSystem;
struct SJaguarBlitter;
struct SJaguarBlitCapture;
struct CJaguarObjectProcessor;

// ---- Address space ----
// The 16 MB address-space image (console byte order) and the breakpoint shadow of the same shape
// (one flag byte per address: bit 0 execute, bit 1 read, bit 2 write).
constexpr u32 kJagImageBytes = 0x1000000;
// The blitter writes only where the console has writable memory: DRAM and the chips' space from 0xDFFF00.
// The window above DRAM folds onto DRAM for every other bus master and the cartridge area is ROM, so the
// image there holds nothing a write may change; keeping the blitter out of it also keeps every byte the
// blitter changes inside the memory a saved state holds.
constexpr u32 kJagDramEnd = 0x200000, kJagIoStart = 0xDFFF00;
inline bool Jag_BlitterWritable(u32 address) { return address < kJagDramEnd || address >= kJagIoStart; }
u8* Jag_GetImage(CJaguarSystem* machine);
const u8* Jag_GetBreakpointShadow(CJaguarSystem* machine);
// The debugger's test for an access whose shadow flag is set; may hold the thread while paused.
void Dbg_CheckMemBreakpoint(CJaguarSystem* machine, u32 address, u32 size, bool write);

// ---- Machine state ----
// The machine's flags word and the bits read here (the machine names them kJagSysFlag_Pal,
// kJagSysFlag_InstantBlits, 0x400 and kJagSysFlag_OpFlag80000).
enum : u32 {
    kBlitHostFlag_Pal = 0x1,
    kBlitHostFlag_NoBlitTiming = 0x10,      // a blit start leaves the end time untouched: blits end at once
    kBlitHostFlag_OpAddressZero = 0x400,    // the list walker also follows an object address of 0
    kBlitHostFlag_SyncGpuObjects = 0x80000, // GPU objects run the GPU at once
};
u32 Jag_GetMachineFlags(CJaguarSystem* machine);
// CJaguarSystem::GetCurrentTime: microseconds since the start of the current field.
f64 Jag_GetCurrentTime(CJaguarSystem* machine);
// Start time of the current half-line, microseconds from the field start.
f64 Jag_GetHalfLineStartTime(CJaguarSystem* machine);
// The field counter (fields run since reset).
u64 Jag_GetFieldCounter(CJaguarSystem* machine);
// Clocks in cycles per microsecond.
f64 Jag_GetRiscClock(CJaguarSystem* machine);
f64 Jag_GetM68KClock(CJaguarSystem* machine);

// ---- Tom ----
SJaguarBlitter* Jag_GetBlitter(CJaguarSystem* machine);
SJaguarBlitCapture* Jag_GetBlitCapture(CJaguarSystem* machine);
CJaguarObjectProcessor* Jag_GetObjectProcessor(CJaguarSystem* machine);
u32 Tom_GetOLP(CJaguarSystem* machine);    // object list pointer, both halves
u16 Tom_GetOBF(CJaguarSystem* machine);    // bit 0 = the OP flag tested by branch objects
u16 Tom_GetHC(CJaguarSystem* machine);     // bit 10 = second half of the line
u16 Tom_GetVMODE(CJaguarSystem* machine);
// The object processor's stop interrupt: when Tom's OP interrupt enable (bit 2) is set, sets Tom's
// pending bit 2 and raises the 68000's level-2 request (taken at once while the 68000 executes).
void Tom_RaiseObjectInterrupt(CJaguarSystem* machine);
// Pixels the object processor outputs on a half-line; 0 outside the vertical display window.
s32 Tom_GetLinePixelCount(CJaguarSystem* machine, u32 halfLine);
// Converts count line-buffer units (console byte order) into host pixels for VMODE, with the object
// processor's forced alpha and key-colour rules.
void Tom_ConvertLine(CJaguarSystem* machine, u32* out, const u16* lineBuffer, u32 vmode, s32 count);

// ---- GPU ----
// While the GPU is inside CJaguarRisc::Run (run target non-zero): its PC, cycle and run target.
bool Gpu_GetRunSlice(CJaguarSystem* machine, u32* pc, u32* cycle, u32* runTarget);
void Gpu_SetCycle(CJaguarSystem* machine, u32 cycle);
// CJaguarRisc::RaiseInterrupt and CJaguarRisc::Run of the GPU.
void Gpu_RaiseInterrupt(CJaguarSystem* machine, s32 source);
u32 Gpu_Run(CJaguarSystem* machine, u32 cycles);

// ---- 68000 ----
// True while the 68000 executes a slice; its PC and the remaining cycles of the slice.
bool M68K_IsExecuting(CJaguarSystem* machine);
u32 M68K_GetPC(CJaguarSystem* machine);
s32 M68K_GetRemainingCycles(CJaguarSystem* machine);
void M68K_SetRemainingCycles(CJaguarSystem* machine, s32 cycles);

// ---- Compatibility record ----
// True when the GPU code at address is a blitter-status polling loop.
bool Compat_MatchGpuStatusPoll(CJaguarSystem* machine, u32 address);
// The 68000 status-poll detector; false when the title sets none.
bool Compat_MatchM68KStatusPollHook(CJaguarSystem* machine, u32 pc);
// The per-title blit hook; false when none is set or it leaves the blit to the blitter.
bool Compat_RunBlitHook(CJaguarSystem* machine, SJaguarBlitter* regs);

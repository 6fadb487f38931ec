#pragma once
// The narrow interface through which the machine drives its processors and the blitter: the 68000 core,
// the RISC cores (GPU 0, DSP 1) and the blitter with the object processor. One file per neighbour
// implements these over that neighbour's own headers (link_*.cpp).
#include "core/types.h"

class CJaguarSystem;
struct SJaguarStateStream;
struct SJaguarBusReadPage;
struct SJaguarBlitCapture;
class CStateIo;

typedef void (*FnJagPcHook)(CJaguarSystem* sys, void* user, u32 pc, u32 pc2);

// ---- 68000 ----
void Link68K_Init(CJaguarSystem* sys);     // build tables once per process, select the 68000, clear hooks
void Link68K_Destroy(CJaguarSystem* sys);
s32 Link68K_Execute(CJaguarSystem* sys, s32 cycles);  // with the running flag set around the call
s32 Link68K_ExecuteIfReplayed(CJaguarSystem* sys, s32 cycles, bool passDebugger = false);  // -1 when not in a replayable polling loop
// The replay of a 68000 left behind in its loop (M68K_ExecuteLeftBehind); -1 when it cannot run.
s32 Link68K_ExecuteLeftBehind(CJaguarSystem* sys, s32 cycles);
bool Link68K_IsExecuting(const CJaguarSystem* sys);
s32 Link68K_CyclesLeft(const CJaguarSystem* sys);  // of the slice being run
void Link68K_AddCyclesLeft(CJaguarSystem* sys, s32 delta);
void Link68K_EndSlice(CJaguarSystem* sys);
void Link68K_StealSlice(CJaguarSystem* sys);  // a RISC start ends the slice after the current instruction
// Whether a 68000 slice would now only wait: stopped with no interrupt to take, or on an illegal word that
// each slice only fetches again (M68K_WouldIdle).
bool Link68K_Idles(CJaguarSystem* sys);
// Link68K_Idles with what it found (M68K_IdleProof): 0 when a slice would not only wait, else at least 0x10000.
u32 Link68K_IdleProof(CJaguarSystem* sys);
// Link68K_Execute(cycles) of a 68000 that Link68K_IdleProof found waiting (*proof), when only such slices
// have run it since and nothing else that could change the answer has run (M68K_ExecuteProvenIdle); -1 with
// nothing done when the slice must take the general path.
s32 Link68K_ExecuteProvenIdle(CJaguarSystem* sys, s32 cycles, u32* proof);
void Link68K_RaiseInterrupt(CJaguarSystem* sys);  // level 2
void Link68K_Reset(CJaguarSystem* sys, u32 pc, u32 sp);  // arm the reset overlay, then reset
u32 Link68K_GetReg(const CJaguarSystem* sys, u32 index);  // 0-7 D, 8-15 A, 16 PC, 17 SR (kM68KReg_*)
void Link68K_SetReg(CJaguarSystem* sys, u32 index, u32 value);
void Link68K_SetSR(CJaguarSystem* sys, u16 value);  // as an instruction writes it: mode and stack follow
bool Link68K_AddPcHook(CJaguarSystem* sys, u32 address, FnJagPcHook cb, void* user);
void Link68K_RemovePcHook(CJaguarSystem* sys, u32 address);
void Link68K_StateBlock(CJaguarSystem* sys, CStateIo& io);
enum : u32 { kLink68K_StateSize = 4 + 128 + 32 };
// Cartridge host services behind the 68000's host-call trap (jgd.cpp): -1 while the services are off.
s32 Jgd_HandleService(CJaguarSystem* sys, u32 pc, u32 selector);

// ---- RISC (id 0 GPU, 1 DSP) ----
void LinkRisc_Init(CJaguarSystem* sys);
void LinkRisc_Destroy(CJaguarSystem* sys);
void LinkRisc_InstallPages(CJaguarSystem* sys, u32 id);  // GPU control page or DSP control pages
void LinkRisc_Reset(CJaguarSystem* sys, u32 id);
u32 LinkRisc_Run(CJaguarSystem* sys, u32 id, u32 cycles);
void LinkRisc_Rebase(CJaguarSystem* sys, u32 id);
bool LinkRisc_InRun(const CJaguarSystem* sys, u32 id);
u32 LinkRisc_RunCyclesUsed(const CJaguarSystem* sys, u32 id);  // cycles so far inside the run call
bool LinkRisc_Running(const CJaguarSystem* sys, u32 id);       // GO set and single-step clear
void LinkRisc_RaiseSource(CJaguarSystem* sys, u32 id, u32 source);
bool LinkRisc_Latched(const CJaguarSystem* sys, u32 id, u32 source);  // the source's interrupt latch is set
void LinkRisc_GrantCycles(CJaguarSystem* sys, u32 id, u32 cycles);  // added to the next run's target
void LinkRisc_AddCycles(CJaguarSystem* sys, u32 id, u32 cycles);    // charged to its own counter
u32 LinkRisc_PolledAddress(const CJaguarSystem* sys, u32 id);
u32 LinkRisc_GetPc(const CJaguarSystem* sys, u32 id);
void LinkRisc_SetPlainDispatch(CJaguarSystem* sys, u32 id);
void LinkRisc_StateBlock(CJaguarSystem* sys, u32 id, CStateIo& io);
enum : u32 { kLinkRisc_StateSize = 624 };

// ---- Blitter and object processor ----
void LinkBlit_Init(CJaguarSystem* sys);
void LinkBlit_Destroy(CJaguarSystem* sys);
void LinkBlit_InstallPages(CJaguarSystem* sys);
// Whether a page of a read view answers with the blitter's registers (the GPU's view has its own status read).
bool LinkBlit_IsRegisterPage(const SJaguarBusReadPage& page);
// The blitter's register page handlers as every bus master but the GPU inside a run reads them.
u8 LinkBlit_ReadReg8(CJaguarSystem* sys, u32 address);
u16 LinkBlit_ReadReg16(CJaguarSystem* sys, u32 address);
void LinkBlit_Reset(CJaguarSystem* sys);  // Tom's reset of the blitter and the object processor
// The GPU's run of `request` cycles in a slice, when it stands in a blitter poll whose passes repeat and
// the blit goes on past the slice's end: the pass taken as the run would take it (and those of the next
// quiet slices), the answer the cycles used; -1 when the GPU must run.
s64 LinkBlit_RunGpuPollSlice(CJaguarSystem* sys, u32 request);
// The debugger's blit capture record.
SJaguarBlitCapture* LinkBlit_Capture(CJaguarSystem* sys);
void LinkBlit_Rebase(CJaguarSystem* sys, f64 e);
void LinkBlit_SetCosts(CJaguarSystem* sys, u32 readCost, u32 writeCost);
void LinkBlit_SetContention(CJaguarSystem* sys, u32 factor, u32 endTimeMode);
u32* LinkOp_Flags(CJaguarSystem* sys);
u32 LinkOp_Resume(const CJaguarSystem* sys);
void LinkOp_BeginField(CJaguarSystem* sys);
void LinkOp_ProcessLine(CJaguarSystem* sys, u8* lineBuffer, s32 bytesPerPixel, u32 startHalfwords, u32 vc,
                        u32 vmode, s32 budget, bool interlace);
// Hands the field's draw and hook records to VideoOut (as opaque pointers) or discards them.
void LinkOp_TakeFrameRecords(CJaguarSystem* sys, const void** drawRecords, const void** hookRecords);
void LinkOp_DiscardFrameRecords(CJaguarSystem* sys);
// Key colour of the hooked object currently converted, when there is one.
bool LinkOp_HookKeyColour(CJaguarSystem* sys, u32* colour);
// The object processor's and the blitter's blocks of the save-state stream.
void LinkBlit_StateBlock(CJaguarSystem* sys, CStateIo& io);

// ---- CD unit ----
// The machine's own CD controller (Butch) with an empty tray.
class IJaguarCdUnit;
class CJaguarButch;
IJaguarCdUnit* LinkCd_Create(CJaguarSystem* sys);
// The controller of a machine (null when the machine was built with another CD unit).
CJaguarButch* Butch_Of(CJaguarSystem* sys);

// For the compatibility branch hooks, which receive the RISC record as an opaque pointer.
CJaguarSystem* LinkRisc_HookSystem(void* risc);
u32 LinkRisc_HookPc(void* risc);
void LinkRisc_HookSkipToRunEnd(void* risc);
// The GPU's PC, cycle counter and run target while it is inside its run call.
bool LinkRisc_GetSlice(const CJaguarSystem* sys, u32 id, u32* pc, u32* cycle, u32* runTarget);
void LinkRisc_SetCycle(CJaguarSystem* sys, u32 id, u32 cycle);

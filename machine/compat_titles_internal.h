#pragma once
// The hooks the title table's setups install, each named after the code it recognises or what it does:
// RISC branch hooks that skip one title's wait loop, the GPU status-poll pre-hook, the GPU escape hook,
// the 68000 status-poll hook of one title and the reset-time apply hooks.
#include "core/types.h"

class CJaguarSystem;

namespace compat_titles {

// DSP: cmp r28,r2 / movefa r21,r2 / jr eq / addqt #1,r0 (iterations counted in r0).
bool SkipDspCountingWait(void* risc, u32* regs, s32 distance);
// GPU: movefa r8,r2 / cmp r2,r3 / jr back (waiting on the other bank's r8).
bool SkipGpuAltRegisterWait(void* risc, u32* regs, s32 distance);
// DSP: load (r1),r0 / or r0,r0 / jr eq, or load (r3),r10 / cmpq #0,r10 / jr eq (a long word still 0).
bool SkipDspZeroWaits(void* risc, u32* regs, s32 distance);
// GPU: load (r26),r22 / cmpq #0,r22 / jr ne (a long word not yet 0).
bool SkipGpuNonZeroWait(void* risc, u32* regs, s32 distance);
// GPU, two-instruction loops: shrq or btst of a register reloaded from memory in the jr's delay slot.
bool SkipGpuShortFlagPolls(void* risc, u32* regs, s32 distance);
// GPU: load (r1),r15 / shrq r15 / jr cc (a flag bit of the long word at r1).
bool SkipGpuFlagPoll(void* risc, u32* regs, s32 distance);
// GPU: or r26,r26 / jr eq (r26 still 0, until an interrupt sets it).
bool SkipGpuZeroRegisterWait(void* risc, u32* regs, s32 distance);
// GPU: load (r0),r2 / cmp r1,r2 / jr mi, or load (r0),r2 / cmpq #0,r2 / jr eq (a long word below r1, or 0).
bool SkipGpuMemoryWordWaits(void* risc, u32* regs, s32 distance);
// DSP: cmp r26,r18 / jr / nop (r18 against r26).
bool SkipDspRegisterCompareWait(void* risc, u32* regs, s32 distance);
// DSP: load (r26),r1 / cmpq #0,r1 / jr eq (the long word at r26 still 0).
bool SkipDspZeroWaitAtR26(void* risc, u32* regs, s32 distance);

bool IsGpuStatusPollLongWordApart(CJaguarSystem* sys, u32 address);
void EscapeGpuCopyRoutine(CJaguarSystem* sys, u32* regs, u32* flagsAndPc, u16 code);
bool M68KStatusPollAtTwoLoops(CJaguarSystem* sys, u32 pc);

void ApplyNoHookAt802858(CJaguarSystem* sys, u64 user);
void ApplyPlainDispatchAndSlowM68K(CJaguarSystem* sys, u64 user);
void ApplyJumpPast11EEAA(CJaguarSystem* sys, u64 user);
void ApplyRiscPatchAt15772(CJaguarSystem* sys, u64 user);
void ApplyRiscPatchAt10432(CJaguarSystem* sys, u64 user);
void ApplyRotaryTitleFixes(CJaguarSystem* sys, u64 user);
void ApplyVcWaitAt1AA02(CJaguarSystem* sys, u64 user);
void ApplyVcWaitAt1CAF4(CJaguarSystem* sys, u64 user);
void ApplyBlitWidthFix(CJaguarSystem* sys, u64 address);  // the PC hook's address comes as the user data
void ApplyRunawayGpuCounterReset(CJaguarSystem* sys, u64 user);
void ApplyInterruptWaitSkip(CJaguarSystem* sys, u64 user);

}  // namespace compat_titles

#pragma once
// Per-title tuning of the machine: idle-loop hooks, clock factors, cycle bonuses, blitter timing.
#include "core/types.h"
#include "risc/risc_host.h"  // the RISC cores' idle-loop and escape hook types

class CJaguarSystem;

typedef FnRiscBranchHook FnCompatBranchHook;
typedef void (*FnCompatApplyHook)(CJaguarSystem* sys, u64 user);
typedef bool (*FnCompatBlitHook)(CJaguarSystem* sys, void* blitterRegs);
typedef bool (*FnCompatPollHook)(CJaguarSystem* sys, u32 address);
typedef FnRiscEscapeHook FnCompatEscapeHook;

enum : u32 { kCompatBranchSlots = kRiscBranchHookSlots };

struct SJaguarCompatSettings {
    FnCompatBranchHook gpuBranchHooks[kCompatBranchSlots];
    FnCompatBranchHook dspBranchHooks[kCompatBranchSlots];
    FnCompatApplyHook applyHook;
    u64 applyUserData;
    FnCompatBlitHook blitHook;
    FnCompatPollHook gpuStatusPollPreHook;
    FnCompatPollHook m68kStatusPollHook;
    FnCompatEscapeHook gpuEscapeHook;
    FnCompatEscapeHook dspEscapeHook;
    u32 blankFrames;
    f64 riscClockFactor;
    f64 m68kClockFactor;
    f64 gpuFieldBonusUs;
    f64 gpuHalfLineChargeUs;
    f64 riscStartBonusUs;
    u32 syncSliceCycles;
    u32 blitReadCost;
    u32 blitWriteCost;
    u32 opContentionFactor;
    u32 blitEndTimeMode;
    u8 instantBlits;
    u8 forceBlitContention;
    u8 noGpuPollNudge;
    u8 noDspPollNudge;
    u8 opFlag80000;
};

void Compat_SetDefaults(SJaguarCompatSettings* c);
void Compat_Apply(SJaguarCompatSettings* c, CJaguarSystem* sys);
// *again (when given) tells whether the same question about the same code would get the same answer with
// nothing else happening: no title hook answered and the words were plain reads of GPU RAM.
bool Compat_MatchGpuStatusPoll(SJaguarCompatSettings* c, CJaguarSystem* sys, u32 address, bool* again = nullptr);
bool Compat_AnswerFalse(void* risc, u32* regs, s32 distance);
// The default hook of distance 4 on both processors: skips a `cmpq #0,r0` wait loop while r0 is zero.
bool Compat_DetectWaitLoop(void* risc, u32* regs, s32 distance);
// Code-signature test: the count big-endian words at the address, read straight from the image; a window
// that starts below 0 or reaches past the image never matches.
bool Compat_WordsAt(const CJaguarSystem* sys, s64 address, const u16* words, u32 count);
// Membership in the set of disc hashes the program knows.
bool Compat_IsKnownDisc(u64 hash);

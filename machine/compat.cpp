// Compatibility settings: defaults, application at reset and the built-in idle-loop detectors.
#include "machine/compat.h"

#include <cmath>
#include <cstring>

#include "machine/gpu_ram_plain.h"
#include "machine/links.h"
#include "machine/system.h"

namespace {

// Code words are read straight from the image; a window outside the image never matches.
bool WordsAt(const CJaguarSystem* sys, s64 address, const u16* words, u32 count) {
    if (address < 0 || address + 2 * static_cast<s64>(count) > kImageSize) return false;
    const u8* p = sys->image + address;
    for (u32 i = 0; i < count; i++)
        if (Be16(p + 2 * i) != words[i]) return false;
    return true;
}

bool WordAt(const CJaguarSystem* sys, s64 address, u16 word) { return WordsAt(sys, address, &word, 1); }

bool DetectDspPollLoopA(void* risc, u32* regs, s32) {
    CJaguarSystem* sys = LinkRisc_HookSystem(risc);
    const s64 pc = LinkRisc_HookPc(risc);
    static const u16 kCode[4] = {0x3416, 0xD521, 0xE400, 0x3436};
    if (WordsAt(sys, pc - 10, kCode, 4) && WordAt(sys, pc, 0xE400) && (regs[22] & 3) == 0) {
        LinkRisc_HookSkipToRunEnd(risc);
        return true;
    }
    return false;
}

bool DetectDspPollLoopB(void* risc, u32*, s32) {
    CJaguarSystem* sys = LinkRisc_HookSystem(risc);
    const s64 pc = LinkRisc_HookPc(risc);
    static const u16 kCode[10] = {0x9800, 0xCF34, 0x00F1, 0xE400, 0xA401, 0x2821, 0x7C00, 0xD478, 0xE400, 0xD6C0};
    if (WordsAt(sys, pc - 20, kCode, 10)) {
        LinkRisc_HookSkipToRunEnd(risc);
        return true;
    }
    return false;
}

s32 MicrosecondsToCycles(f64 us, f64 clock) { return us != 0 ? static_cast<s32>(us * clock + 0.5) : 0; }

}  // namespace

bool Compat_WordsAt(const CJaguarSystem* sys, s64 address, const u16* words, u32 count) {
    return WordsAt(sys, address, words, count);
}

bool Compat_AnswerFalse(void*, u32*, s32) { return false; }

// `cmpq #0,r0` and the branch back to it, with a nop in the branch's delay slot, while r0 is zero. The
// register is looked at first: a short loop that counts in r0 is answered without reading its code (the
// RISC cores answer it themselves while r0 is not zero, without a call).
bool Compat_DetectWaitLoop(void* risc, u32* regs, s32) {
    if (regs[0] != 0) return false;
    CJaguarSystem* sys = LinkRisc_HookSystem(risc);
    const s64 pc = LinkRisc_HookPc(risc);
    if (WordAt(sys, pc - 4, 0x7C00) && WordAt(sys, pc, 0xE400)) {
        LinkRisc_HookSkipToRunEnd(risc);
        return true;
    }
    return false;
}

void Compat_SetDefaults(SJaguarCompatSettings* c) {
    std::memset(c, 0, sizeof(*c));
    for (u32 i = 0; i < kCompatBranchSlots; i++) c->gpuBranchHooks[i] = c->dspBranchHooks[i] = Compat_AnswerFalse;
    c->gpuBranchHooks[4] = Compat_DetectWaitLoop;
    c->dspBranchHooks[4] = Compat_DetectWaitLoop;
    c->dspBranchHooks[10] = DetectDspPollLoopA;
    c->dspBranchHooks[20] = DetectDspPollLoopB;
    c->riscClockFactor = 1.0;
    c->m68kClockFactor = 0.5;
}

void Compat_Apply(SJaguarCompatSettings* c, CJaguarSystem* sys) {
    if (c->blankFrames != 0 && !(sys->bootRom && sys->bootRomSize)) sys->blankFrames = static_cast<s32>(c->blankFrames);
    // Clock factors must stay positive: every cycle target divides or multiplies by them.
    if (c->riscClockFactor > 0 && std::isfinite(c->riscClockFactor)) {
        sys->riscClockFactor = c->riscClockFactor;
        sys->RecomputeClocks();
    }
    if (c->m68kClockFactor > 0 && std::isfinite(c->m68kClockFactor)) {
        sys->m68kClockFactor = c->m68kClockFactor;
        sys->RecomputeClocks();
    }
    sys->gpuFieldBonus = MicrosecondsToCycles(c->gpuFieldBonusUs, sys->riscClockMHz);
    sys->gpuHalfLineCharge = MicrosecondsToCycles(c->gpuHalfLineChargeUs, sys->riscClockMHz);
    sys->riscStartBonus = MicrosecondsToCycles(c->riscStartBonusUs, sys->riscClockMHz);
    if (c->blitReadCost || c->blitWriteCost || c->opContentionFactor)
        LinkBlit_SetCosts(sys, c->blitReadCost, c->blitWriteCost);
    if (c->opContentionFactor || c->forceBlitContention)
        LinkBlit_SetContention(sys, c->opContentionFactor, c->blitEndTimeMode);
    if (c->syncSliceCycles) sys->syncSliceCycles = c->syncSliceCycles;
    auto setFlag = [sys](u32 flag, bool on) {
        if (on)
            sys->flags |= flag;
        else
            sys->flags &= ~flag;
    };
    setFlag(kJagSysFlag_InstantBlits, c->instantBlits != 0);
    setFlag(kJagSysFlag_OpFlag80000, c->opFlag80000 != 0);
    setFlag(kJagSysFlag_GpuPollNudge, !c->noGpuPollNudge);
    setFlag(kJagSysFlag_DspPollNudge, !c->noDspPollNudge);
    if (c->applyHook) c->applyHook(sys, c->applyUserData);
}

bool Compat_MatchGpuStatusPoll(SJaguarCompatSettings* c, CJaguarSystem* sys, u32 a, bool* again) {
    if (again) *again = false;
    if (c->gpuStatusPollPreHook && c->gpuStatusPollPreHook(sys, a)) return true;
    const u32 end = a + 6;
    if (a < kBusIoBase && end > kBusIoBase) {
        Bus_ViewRead16(sys, kBusView_Gpu, a);  // reports the straddle
        return false;
    }
    // A polling loop normally sits in GPU RAM: its words are read there without three handler calls.
    if (const u8* p = Jag_GpuRamPlain(sys, a, 6)) {
        if (again) *again = !c->gpuStatusPollPreHook;
        return Jag_IsGpuStatusPoll(Be16(p), Be16(p + 2), Be16(p + 4));
    }
    u16 w[3];
    for (u32 i = 0; i < 3; i++) w[i] = Bus_ViewRead16(sys, kBusView_Gpu, a + 2 * i);
    return Jag_IsGpuStatusPoll(w[0], w[1], w[2]);
}

// Idle-loop hooks that recognise the exact code of one title's GPU or DSP wait loops, the status-poll
// detectors, the GPU escape hook of one title, and the idle-loop hooks of a netplay session.
//
// A RISC branch hook runs on a taken short backward jr with the PC at the delay slot; the code words
// named below are read from the image around that PC. A hook that recognises its loop moves the
// processor to the end of its run call; one that does not hands the call to the machine's default hook
// of the same processor and slot.
#include <cstdio>

#include "machine/bus.h"
#include "machine/compat_titles.h"
#include "machine/compat_titles_internal.h"
#include "machine/debug_iface.h"
#include "machine/links.h"
#include "machine/system.h"

namespace {

enum : u32 { kNop = 0xE400 };

// One code signature: count words starting back bytes before the PC. Bit i of anyMask lets word i be
// anything (the jump itself, whose exact form the loop does not fix).
struct SCodeSig {
    u8 back;
    u8 count;
    u8 anyMask;
    u16 words[4];
};

bool SigMatches(const CJaguarSystem* sys, u32 pc, const SCodeSig& sig) {
    const s64 start = static_cast<s64>(pc) - sig.back;
    for (u32 i = 0; i < sig.count; i++) {
        if (sig.anyMask & (1u << i)) continue;
        if (!Compat_WordsAt(sys, start + 2 * i, &sig.words[i], 1)) return false;
    }
    return true;
}

template <u32 N>
bool AnySigMatches(const CJaguarSystem* sys, u32 pc, const SCodeSig (&sigs)[N]) {
    for (const SCodeSig& s : sigs)
        if (SigMatches(sys, pc, s)) return true;
    return false;
}

bool DefaultHook(CJaguarSystem* sys, bool gpu, u32 slot, void* risc, u32* regs, s32 distance) {
    FnCompatBranchHook h = gpu ? sys->defaultGpuHooks[slot] : sys->defaultDspHooks[slot];
    return h ? h(risc, regs, distance) : false;
}

// Skips when the code matches one of the signatures, otherwise asks the default hook.
template <bool Gpu, u32 Slot, u32 N>
bool SkipOnCode(void* risc, u32* regs, s32 distance, const SCodeSig (&sigs)[N]) {
    CJaguarSystem* sys = LinkRisc_HookSystem(risc);
    if (AnySigMatches(sys, LinkRisc_HookPc(risc), sigs)) {
        LinkRisc_HookSkipToRunEnd(risc);
        return true;
    }
    return DefaultHook(sys, Gpu, Slot, risc, regs, distance);
}

// Reads the words at a, a + step, a + 2 step through the GPU's view; false (reported) when the window
// straddles the cartridge area and the I/O area.
bool ReadGpuWords(CJaguarSystem* sys, u32 a, u32 step, u16 (&w)[3]) {
    const u32 end = a + 2 * step + 2;
    if (a < kBusIoBase && end > kBusIoBase) {
        char text[64];
        std::snprintf(text, sizeof(text), "Read straddles regions: %08X -> %08X", a, end);
        sys->debugServer->Print(text);
        return false;
    }
    for (u32 i = 0; i < 3; i++) w[i] = Bus_ViewRead16(sys, kBusView_Gpu, a + i * step);
    return true;
}

bool BtstZeroOfSameReg(u16 load, u16 btst) {
    return (btst & 0xFC00) == 0x3400 && (btst & 0x3E0) == 0 && (btst & 0x1F) == (load & 0x1F);
}

}  // namespace

namespace compat_titles {

// DSP loop counting its own iterations in r0: the skipped iterations (7 cycles each) are added to r0 so
// the count stays what the time would have given.
bool SkipDspCountingWait(void* risc, u32* regs, s32 distance) {
    static const SCodeSig kSig[] = {{6, 4, 0, {0x7B82, 0x96A2, 0xD7A2, 0x0C20}}};
    CJaguarSystem* sys = LinkRisc_HookSystem(risc);
    if (!AnySigMatches(sys, LinkRisc_HookPc(risc), kSig)) return DefaultHook(sys, false, 6, risc, regs, distance);
    u32 pc, cycle, target;
    if (LinkRisc_GetSlice(sys, 1, &pc, &cycle, &target) && target > cycle) regs[0] += (target - cycle) / 7;
    LinkRisc_HookSkipToRunEnd(risc);
    return true;
}

bool SkipGpuAltRegisterWait(void* risc, u32* regs, s32 distance) {
    static const SCodeSig kSig[] = {{6, 4, 0, {0x9502, 0x7843, 0xD7A5, 0x8C01}}};
    return SkipOnCode<true, 6>(risc, regs, distance, kSig);
}

bool SkipDspZeroWaits(void* risc, u32* regs, s32 distance) {
    static const SCodeSig kSig[] = {{6, 4, 0, {0xA420, 0x2800, 0xD7A2, 0x8C02}},
                                    {6, 4, 0, {0xA46A, 0x7C0A, 0xD7A2, kNop}}};
    return SkipOnCode<false, 6>(risc, regs, distance, kSig);
}

bool SkipGpuNonZeroWait(void* risc, u32* regs, s32 distance) {
    static const SCodeSig kSig[] = {{6, 4, 0, {0xA756, 0x7C16, 0xD7A1, kNop}}};
    return SkipOnCode<true, 6>(risc, regs, distance, kSig);
}

bool SkipGpuShortFlagPolls(void* risc, u32* regs, s32 distance) {
    static const SCodeSig kSig[] = {{4, 3, 0, {0x6421, 0xD7C4, 0xA6A1}},
                                    {4, 3, 0, {0x6426, 0xD7C4, 0xA6A6}},
                                    {4, 3, 0, {0x3400, 0xD7C2, 0xA480}},
                                    {4, 3, 0, {0x6424, 0xD7C4, 0xA6A4}}};
    return SkipOnCode<true, 4>(risc, regs, distance, kSig);
}

bool SkipGpuFlagPoll(void* risc, u32* regs, s32 distance) {
    static const SCodeSig kSig[] = {{6, 4, 0, {0xA42F, 0x642F, 0xD7A4, kNop}}};
    return SkipOnCode<true, 6>(risc, regs, distance, kSig);
}

bool SkipGpuZeroRegisterWait(void* risc, u32* regs, s32 distance) {
    static const SCodeSig kSig[] = {{4, 3, 0, {0x2B5A, 0xD7C2, kNop}}};
    return SkipOnCode<true, 4>(risc, regs, distance, kSig);
}

bool SkipGpuMemoryWordWaits(void* risc, u32* regs, s32 distance) {
    static const SCodeSig kSig[] = {{6, 4, 0, {0xA402, 0x7822, 0xD7B8, 0x8C04}},
                                    {6, 4, 0, {0xA402, 0x7C02, 0xD7A2, kNop}}};
    return SkipOnCode<true, 6>(risc, regs, distance, kSig);
}

bool SkipDspRegisterCompareWait(void* risc, u32* regs, s32 distance) {
    static const SCodeSig kSig[] = {{4, 3, 0x2, {0x7B52, 0, kNop}}};
    return SkipOnCode<false, 4>(risc, regs, distance, kSig);
}

bool SkipDspZeroWaitAtR26(void* risc, u32* regs, s32 distance) {
    static const SCodeSig kSig[] = {{6, 4, 0, {0xA741, 0x7C01, 0xD7A2, kNop}}};
    return SkipOnCode<false, 6>(risc, regs, distance, kSig);
}

// A blitter status poll with its instructions a long word apart: load, btst #0 of the same register,
// and a conditional jr back.
bool IsGpuStatusPollLongWordApart(CJaguarSystem* sys, u32 a) {
    u16 w[3];
    if (!ReadGpuWords(sys, a, 4, w)) return false;
    return (w[0] & 0xFC00) == 0xA400 && BtstZeroOfSameReg(w[0], w[1]) && w[2] == 0xD762;
}

// Stands in for a GPU copy routine: stores the pair r26 and r0 at (r27) and continues past the routine.
void EscapeGpuCopyRoutine(CJaguarSystem* sys, u32* regs, u32* flagsAndPc, u16) {
    Bus_ViewWrite32(sys, kBusView_Gpu, regs[27], regs[26]);
    regs[27] += 4;
    Bus_ViewWrite32(sys, kBusView_Gpu, regs[27], regs[0] == 0x0006D000 ? 0 : regs[0]);
    regs[29] = 0xF02114;
    LinkRisc_AddCycles(sys, 0, 6);
    flagsAndPc[1] = 0xF03144;
}

bool M68KStatusPollAtTwoLoops(CJaguarSystem*, u32 pc) { return pc == 0x80E5A4 || pc == 0x81A4E4; }

}  // namespace compat_titles

// ---- Netplay ----

bool Compat_SkipGpuIdleLoop(void* risc, u32* regs, s32) {
    static const u16 kCode[4] = {0xA601, 0x3401, 0xD7A2, kNop};
    CJaguarSystem* sys = LinkRisc_HookSystem(risc);
    if ((regs[1] & 1) != 0 || !Compat_WordsAt(sys, static_cast<s64>(LinkRisc_HookPc(risc)) - 6, kCode, 4)) return false;
    LinkRisc_HookSkipToRunEnd(risc);
    return true;
}

bool Compat_SkipDspIdleLoop(void* risc, u32* regs, s32) {
    static const u16 kCode[4] = {0xA401, 0xA464, 0x7822, 0xD782};
    CJaguarSystem* sys = LinkRisc_HookSystem(risc);
    if (regs[1] != regs[2] || !Compat_WordsAt(sys, static_cast<s64>(LinkRisc_HookPc(risc)) - 8, kCode, 4)) return false;
    LinkRisc_HookSkipToRunEnd(risc);
    return true;
}

// move.l F02238,Dn / btst #0,Dn / beq.s back: the 68000 polling the blitter status.
bool Compat_MatchM68KStatusPoll(CJaguarSystem* sys, u32 pc) {
    const s64 p = pc;
    for (u16 n = 0; n < 6; n++) {
        const u16 load[3] = {static_cast<u16>(0x2039 + 0x200 * n), 0x00F0, 0x2238};
        const u16 btst[2] = {static_cast<u16>(0x0800 + n), 0x0000};
        static const u16 kBeqA = 0x67F2, kBeqB = 0x67F4;
        if (Compat_WordsAt(sys, p - 6, load, 3) && Compat_WordsAt(sys, p, btst, 2) &&
            (Compat_WordsAt(sys, p + 4, &kBeqA, 1) || Compat_WordsAt(sys, p + 4, &kBeqB, 1)))
            return true;
    }
    return false;
}

void Compat_InstallNetplayHooks(SJaguarCompatSettings* c) {
    if (c->gpuBranchHooks[6] == Compat_AnswerFalse) c->gpuBranchHooks[6] = Compat_SkipGpuIdleLoop;
    if (c->dspBranchHooks[8] == Compat_AnswerFalse) c->dspBranchHooks[8] = Compat_SkipDspIdleLoop;
    if (!c->m68kStatusPollHook) c->m68kStatusPollHook = Compat_MatchM68KStatusPoll;
}

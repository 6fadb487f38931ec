// The title table: which titles need which settings and hooks, and the boot's look-up by game id or
// disc hash.
#include "machine/compat_titles.h"

#include <algorithm>

#include "core/util.h"
#include "machine/compat_titles_internal.h"

using namespace compat_titles;

namespace {

// A nonzero cost is what makes Compat_Apply hand the costs to the blitter.
void SetBlitCosts(SJaguarCompatSettings* c, u32 cost) { c->blitReadCost = c->blitWriteCost = cost; }
// The sense is inverted: a 1 here makes Compat_Apply clear the matching nudge flag in the system.
void NoPollNudges(SJaguarCompatSettings* c) { c->noGpuPollNudge = c->noDspPollNudge = 1; }

// With a pre-hook installed, Compat_MatchGpuStatusPoll never reports its answer as repeatable
// through *again.
void SetupGpuPollLoops(SJaguarCompatSettings* c) {
    c->gpuBranchHooks[6] = SkipGpuAltRegisterWait;
    c->dspBranchHooks[6] = SkipDspZeroWaits;
    c->gpuStatusPollPreHook = IsGpuStatusPollLongWordApart;
}

// Both factors are half their defaults of 1.0 and 0.5, so the ratio between the two stays 2 to 1.
void SetupInstantHalfClocks(SJaguarCompatSettings* c) {
    c->instantBlits = 1;
    c->riscClockFactor = 0.5;
    c->m68kClockFactor = 0.25;
}

// The apply hook runs at the very end of Compat_Apply, when clocks, costs and flags from this
// record are already in the system.
void SetupEscapeCopy(SJaguarCompatSettings* c) {
    c->dspBranchHooks[6] = SkipDspCountingWait;
    c->gpuEscapeHook = EscapeGpuCopyRoutine;
    c->applyHook = ApplyNoHookAt802858;
}

void SetupDspCountingLoop(SJaguarCompatSettings* c) { c->dspBranchHooks[6] = SkipDspCountingWait; }

void SetupSlowBlitsBlankStart(SJaguarCompatSettings* c) {
    SetBlitCosts(c, 8);
    // Takes effect only when the system has no boot ROM; Compat_Apply ignores it otherwise.
    c->blankFrames = 70;
    c->syncSliceCycles = 128;
    c->applyHook = ApplyPlainDispatchAndSlowM68K;
}

void SetupSlice128(SJaguarCompatSettings* c) { c->syncSliceCycles = 128; }

void SetupGpuNonZeroWait(SJaguarCompatSettings* c) { c->gpuBranchHooks[6] = SkipGpuNonZeroWait; }

void SetupStartBonusLoops(SJaguarCompatSettings* c) {
    SetBlitCosts(c, 6);
    // Microseconds, turned into cycles by Compat_Apply with the RISC clock: at 20 MHz, 300 would
    // become 6000 cycles.
    c->riscStartBonusUs = 300.0;
    // Slot 4 holds Compat_DetectWaitLoop by default, so this replaces that detector on the GPU;
    // the DSP keeps it.
    c->gpuBranchHooks[4] = SkipGpuShortFlagPolls;
    c->gpuBranchHooks[6] = SkipGpuFlagPoll;
    c->dspBranchHooks[6] = SkipDspCountingWait;
}

void SetupQuarterM68KSkip(SJaguarCompatSettings* c) {
    // Half the default 68000 factor of 0.5; the RISC factor stays at 1.0.
    c->m68kClockFactor = 0.25;
    c->applyHook = ApplyJumpPast11EEAA;
}

void SetupBlitCost4(SJaguarCompatSettings* c) {
    SetBlitCosts(c, 4);
    c->dspBranchHooks[6] = SkipDspCountingWait;
}

// Converted to cycles like the start bonus, so the count scales with the RISC clock: 2000 at 20
// MHz would be 40000 cycles.
void SetupGpuFieldBonus(SJaguarCompatSettings* c) { c->gpuFieldBonusUs = 2000.0; }

void SetupInstantSlice32(SJaguarCompatSettings* c) {
    c->instantBlits = 1;
    c->syncSliceCycles = 32;
}

void SetupGpuZeroRegisterWait(SJaguarCompatSettings* c) {
    // Replaces the default wait-loop detector on the GPU only.
    c->gpuBranchHooks[4] = SkipGpuZeroRegisterWait;
    c->dspBranchHooks[6] = SkipDspCountingWait;
}

void SetupRiscPatchAt15772(SJaguarCompatSettings* c) {
    NoPollNudges(c);
    c->gpuBranchHooks[6] = SkipGpuMemoryWordWaits;
    c->dspBranchHooks[6] = SkipDspCountingWait;
    c->applyHook = ApplyRiscPatchAt15772;
}

void SetupRiscPatchAt10432(SJaguarCompatSettings* c) {
    NoPollNudges(c);
    c->dspBranchHooks[6] = SkipDspCountingWait;
    c->applyHook = ApplyRiscPatchAt10432;
}

void SetupSlice128DspLoop(SJaguarCompatSettings* c) {
    c->syncSliceCycles = 128;
    c->dspBranchHooks[6] = SkipDspCountingWait;
}

void SetupRotaryTitle(SJaguarCompatSettings* c) {
    c->applyHook = ApplyRotaryTitleFixes;
    // Because this place is now taken, Compat_InstallNetplayHooks leaves it alone.
    c->m68kStatusPollHook = M68KStatusPollAtTwoLoops;
}

void SetupInstantM68K04(SJaguarCompatSettings* c) {
    c->instantBlits = 1;
    // Four fifths of the default 0.5.
    c->m68kClockFactor = 0.4;
}

void SetupVcWaitAt1AA02(SJaguarCompatSettings* c) {
    c->instantBlits = 1;
    c->dspBranchHooks[4] = SkipDspRegisterCompareWait;
    c->dspBranchHooks[6] = SkipDspZeroWaitAtR26;
    c->applyHook = ApplyVcWaitAt1AA02;
}

void SetupVcWaitAt1CAF4(SJaguarCompatSettings* c) {
    // The shared settings must come first: this call also sets applyHook, which the next line then
    // overrides.
    SetupVcWaitAt1AA02(c);
    c->applyHook = ApplyVcWaitAt1CAF4;
}

void SetupNoNudgeSlice32(SJaguarCompatSettings* c) {
    NoPollNudges(c);
    c->dspBranchHooks[6] = SkipDspCountingWait;
    c->syncSliceCycles = 32;
}

void SetupOpFlag(SJaguarCompatSettings* c) { c->opFlag80000 = 1; }

// This setup and the next share one apply hook; applyUserData carries the address that tells them
// apart, and Compat_Apply passes it to the hook.
void SetupBlitWidthAt80D734(SJaguarCompatSettings* c) {
    c->applyHook = ApplyBlitWidthFix;
    c->applyUserData = 0x80D734;
}

void SetupBlitWidthAt80CDE4(SJaguarCompatSettings* c) {
    c->applyHook = ApplyBlitWidthFix;
    c->applyUserData = 0x80CDE4;
}

void SetupRunawayGpuCounterReset(SJaguarCompatSettings* c) {
    c->syncSliceCycles = 128;
    c->applyHook = ApplyRunawayGpuCounterReset;
}

void SetupInterruptWaitSkip(SJaguarCompatSettings* c) {
    c->syncSliceCycles = 128;
    c->applyHook = ApplyInterruptWaitSkip;
}

}  // namespace

// Position matters: the first kCompatCartTitleCount rows are searched for cartridges and the rest
// for discs. A new cartridge row belongs before the disc rows, with both counts raised; a count
// larger than the rows given would leave zero-filled entries with a null setup.
const SCompatTitleEntry kCompatTitles[kCompatTitleCount] = {
    {0x8394C7640692FC06ull, SetupGpuPollLoops},
    {0xE043E0893677EE2Bull, SetupInstantHalfClocks},
    {0xCF60123793533D28ull, SetupInstantHalfClocks},
    {0x5EC48BEA985EB6D0ull, SetupInstantHalfClocks},
    {0x53AF9678D67B391Eull, SetupEscapeCopy},
    {0x76DE5796F198F31Full, SetupDspCountingLoop},
    {0xAD82A954231BE3AEull, SetupSlowBlitsBlankStart},
    {0xD59390993E796FCAull, SetupSlice128},
    {0xCB38A017F42EF62Cull, SetupGpuNonZeroWait},
    {0xE47C4A2159183ABEull, SetupStartBonusLoops},
    {0xB8FD4E68CBE25E39ull, SetupStartBonusLoops},
    {0x67E336C7047C4F3Eull, SetupStartBonusLoops},
    {0xF4EB2636A81C1BC8ull, SetupQuarterM68KSkip},
    {0xE169C5FBDBB9429Bull, SetupBlitCost4},
    {0x95DD6300978220CCull, SetupGpuFieldBonus},
    {0xFB7979EF039599F8ull, SetupInstantSlice32},
    {0x4222B18AF194B76Eull, SetupInstantSlice32},
    {0x8D31EE6C1D496C22ull, SetupInstantSlice32},
    {0xE09EBCDC209689CAull, SetupGpuZeroRegisterWait},
    {0x5D6D3249FDD58BC2ull, SetupRiscPatchAt15772},
    {0x714AB506FE0BB271ull, SetupRiscPatchAt10432},
    {0xA71153A9A2A717D9ull, SetupSlice128DspLoop},
    {0x627B74A9023FC0F9ull, SetupRotaryTitle},
    {0xB8867AE5ED27C331ull, SetupInstantM68K04},
    {0xB740DB061EB6DD57ull, SetupVcWaitAt1AA02},
    {0x979D8832259E97F0ull, SetupVcWaitAt1AA02},
    {0xEFCF5397D92A4B81ull, SetupVcWaitAt1CAF4},
    {0x0DEEF0C412FD3BF0ull, SetupNoNudgeSlice32},
    {0xFCAD87B32C0D902Eull, SetupNoNudgeSlice32},
    {0x7CAA5507DA6CE736ull, SetupNoNudgeSlice32},
    {0x6394F3C59582DE1Aull, SetupOpFlag},
    {0x4F6B3BEC2C55DE4Full, SetupInstantSlice32},
    {0xA45A2E4E23224776ull, SetupBlitWidthAt80D734},
    {0x862A76B1D7A75AB3ull, SetupBlitWidthAt80CDE4},
    // Discs, by the CD unit's disc hash.
    {0x962CCBEDFAAC5F28ull, SetupInstantSlice32},
    {0x9E612B901F5C239Eull, SetupInstantSlice32},
    {0xFB286CFF629AC4AEull, SetupRunawayGpuCounterReset},
    {0xCF1DFEC53ADE6564ull, SetupInterruptWaitSkip},
};

// A null image is hashed with length 0 whatever size says. An image of 32768 bytes is identified
// by its first half alone, so images differing only beyond that point share an id.
u64 Compat_GameId(const u8* image, u32 size) {
    return Util_Fnv1a64(image, image ? std::min<u32>(size, kCompatGameIdBytes) : 0);
}

namespace {
// Searches the half-open range from first to end and returns the first match, so an earlier
// duplicate id would hide a later one.
const SCompatTitleEntry* FindIn(u32 first, u32 end, u64 id) {
    for (u32 i = first; i < end; i++)
        if (kCompatTitles[i].id == id) return &kCompatTitles[i];
    return nullptr;
}
}  // namespace

// Covers rows 0 to 33, so a game id that happens to equal a disc hash cannot select a disc row.
const SCompatTitleEntry* Compat_FindCartTitle(u64 gameId) { return FindIn(0, kCompatCartTitleCount, gameId); }

const SCompatTitleEntry* Compat_FindDiscTitle(u64 discHash) {
    return FindIn(kCompatCartTitleCount, kCompatTitleCount, discHash);
}

// Only fills the record; the machine sees the settings once Compat_Apply runs on it.
bool Compat_SetupForTitle(SJaguarCompatSettings* c, const u8* cartImage, u32 cartSize, const u64* discHash) {
    const SCompatTitleEntry* e = cartImage ? Compat_FindCartTitle(Compat_GameId(cartImage, cartSize)) : nullptr;
    // Reached with no cartridge image as well as with one that is not in the table.
    if (!e && discHash) e = Compat_FindDiscTitle(*discHash);
    if (!e) return false;
    // The defaults must be written before the setup, which touches just the fields it changes; the
    // other way round they would erase it. Resetting only after a match is what keeps the caller's
    // record intact for unknown titles.
    Compat_SetDefaults(c);
    e->setup(c);
    return true;
}

// The title table: which titles need which settings and hooks, and the boot's look-up by game id or
// disc hash.
#include "machine/compat_titles.h"

#include <algorithm>

#include "core/util.h"
#include "machine/compat_titles_internal.h"

using namespace compat_titles;

namespace {

void SetBlitCosts(SJaguarCompatSettings* c, u32 cost) { c->blitReadCost = c->blitWriteCost = cost; }
void NoPollNudges(SJaguarCompatSettings* c) { c->noGpuPollNudge = c->noDspPollNudge = 1; }

void SetupGpuPollLoops(SJaguarCompatSettings* c) {
    c->gpuBranchHooks[6] = BranchB2;
    c->dspBranchHooks[6] = BranchB3;
    c->gpuStatusPollPreHook = GpuStatusPollP1;
}

void SetupInstantHalfClocks(SJaguarCompatSettings* c) {
    c->instantBlits = 1;
    c->riscClockFactor = 0.5;
    c->m68kClockFactor = 0.25;
}

void SetupEscapeCopy(SJaguarCompatSettings* c) {
    c->dspBranchHooks[6] = BranchB1;
    c->gpuEscapeHook = GpuEscapeE1;
    c->applyHook = ApplyNoHookAt802858;
}

void SetupDspCountingLoop(SJaguarCompatSettings* c) { c->dspBranchHooks[6] = BranchB1; }

void SetupSlowBlitsBlankStart(SJaguarCompatSettings* c) {
    SetBlitCosts(c, 8);
    c->blankFrames = 70;
    c->syncSliceCycles = 128;
    c->applyHook = ApplyA1;
}

void SetupSlice128(SJaguarCompatSettings* c) { c->syncSliceCycles = 128; }

void SetupGpuLoopB4(SJaguarCompatSettings* c) { c->gpuBranchHooks[6] = BranchB4; }

void SetupStartBonusLoops(SJaguarCompatSettings* c) {
    SetBlitCosts(c, 6);
    c->riscStartBonusUs = 300.0;
    c->gpuBranchHooks[4] = BranchB5;
    c->gpuBranchHooks[6] = BranchB6;
    c->dspBranchHooks[6] = BranchB1;
}

void SetupQuarterM68KSkip(SJaguarCompatSettings* c) {
    c->m68kClockFactor = 0.25;
    c->applyHook = ApplyA2;
}

void SetupBlitCost4(SJaguarCompatSettings* c) {
    SetBlitCosts(c, 4);
    c->dspBranchHooks[6] = BranchB1;
}

void SetupGpuFieldBonus(SJaguarCompatSettings* c) { c->gpuFieldBonusUs = 2000.0; }

void SetupInstantSlice32(SJaguarCompatSettings* c) {
    c->instantBlits = 1;
    c->syncSliceCycles = 32;
}

void SetupGpuLoopB7(SJaguarCompatSettings* c) {
    c->gpuBranchHooks[4] = BranchB7;
    c->dspBranchHooks[6] = BranchB1;
}

void SetupPatchA3(SJaguarCompatSettings* c) {
    NoPollNudges(c);
    c->gpuBranchHooks[6] = BranchB8;
    c->dspBranchHooks[6] = BranchB1;
    c->applyHook = ApplyA3;
}

void SetupPatchA4(SJaguarCompatSettings* c) {
    NoPollNudges(c);
    c->dspBranchHooks[6] = BranchB1;
    c->applyHook = ApplyA4;
}

void SetupSlice128DspLoop(SJaguarCompatSettings* c) {
    c->syncSliceCycles = 128;
    c->dspBranchHooks[6] = BranchB1;
}

void SetupRotaryTitle(SJaguarCompatSettings* c) {
    c->applyHook = ApplyA5;
    c->m68kStatusPollHook = M68KStatusPollAtTwoLoops;
}

void SetupInstantM68K04(SJaguarCompatSettings* c) {
    c->instantBlits = 1;
    c->m68kClockFactor = 0.4;
}

void SetupVcWaitA6(SJaguarCompatSettings* c) {
    c->instantBlits = 1;
    c->dspBranchHooks[4] = BranchB9;
    c->dspBranchHooks[6] = BranchB10;
    c->applyHook = ApplyA6;
}

void SetupVcWaitA7(SJaguarCompatSettings* c) {
    SetupVcWaitA6(c);
    c->applyHook = ApplyA7;
}

void SetupNoNudgeSlice32(SJaguarCompatSettings* c) {
    NoPollNudges(c);
    c->dspBranchHooks[6] = BranchB1;
    c->syncSliceCycles = 32;
}

void SetupOpFlag(SJaguarCompatSettings* c) { c->opFlag80000 = 1; }

void SetupBlitWidthAt80D734(SJaguarCompatSettings* c) {
    c->applyHook = ApplyA8;
    c->applyUserData = 0x80D734;
}

void SetupBlitWidthAt80CDE4(SJaguarCompatSettings* c) {
    c->applyHook = ApplyA8;
    c->applyUserData = 0x80CDE4;
}

void SetupDiscA9(SJaguarCompatSettings* c) {
    c->syncSliceCycles = 128;
    c->applyHook = ApplyA9;
}

void SetupDiscA10(SJaguarCompatSettings* c) {
    c->syncSliceCycles = 128;
    c->applyHook = ApplyA10;
}

}  // namespace

const SCompatTitleEntry kCompatTitles[kCompatTitleCount] = {
    {0x8394C7640692FC06ull, SetupGpuPollLoops},
    {0xE043E0893677EE2Bull, SetupInstantHalfClocks},
    {0xCF60123793533D28ull, SetupInstantHalfClocks},
    {0x5EC48BEA985EB6D0ull, SetupInstantHalfClocks},
    {0x53AF9678D67B391Eull, SetupEscapeCopy},
    {0x76DE5796F198F31Full, SetupDspCountingLoop},
    {0xAD82A954231BE3AEull, SetupSlowBlitsBlankStart},
    {0xD59390993E796FCAull, SetupSlice128},
    {0xCB38A017F42EF62Cull, SetupGpuLoopB4},
    {0xE47C4A2159183ABEull, SetupStartBonusLoops},
    {0xB8FD4E68CBE25E39ull, SetupStartBonusLoops},
    {0x67E336C7047C4F3Eull, SetupStartBonusLoops},
    {0xF4EB2636A81C1BC8ull, SetupQuarterM68KSkip},
    {0xE169C5FBDBB9429Bull, SetupBlitCost4},
    {0x95DD6300978220CCull, SetupGpuFieldBonus},
    {0xFB7979EF039599F8ull, SetupInstantSlice32},
    {0x4222B18AF194B76Eull, SetupInstantSlice32},
    {0x8D31EE6C1D496C22ull, SetupInstantSlice32},
    {0xE09EBCDC209689CAull, SetupGpuLoopB7},
    {0x5D6D3249FDD58BC2ull, SetupPatchA3},
    {0x714AB506FE0BB271ull, SetupPatchA4},
    {0xA71153A9A2A717D9ull, SetupSlice128DspLoop},
    {0x627B74A9023FC0F9ull, SetupRotaryTitle},
    {0xB8867AE5ED27C331ull, SetupInstantM68K04},
    {0xB740DB061EB6DD57ull, SetupVcWaitA6},
    {0x979D8832259E97F0ull, SetupVcWaitA6},
    {0xEFCF5397D92A4B81ull, SetupVcWaitA7},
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
    {0xFB286CFF629AC4AEull, SetupDiscA9},
    {0xCF1DFEC53ADE6564ull, SetupDiscA10},
};

u64 Compat_GameId(const u8* image, u32 size) {
    return Util_Fnv1a64(image, image ? std::min<u32>(size, kCompatGameIdBytes) : 0);
}

namespace {
const SCompatTitleEntry* FindIn(u32 first, u32 end, u64 id) {
    for (u32 i = first; i < end; i++)
        if (kCompatTitles[i].id == id) return &kCompatTitles[i];
    return nullptr;
}
}  // namespace

const SCompatTitleEntry* Compat_FindCartTitle(u64 gameId) { return FindIn(0, kCompatCartTitleCount, gameId); }

const SCompatTitleEntry* Compat_FindDiscTitle(u64 discHash) {
    return FindIn(kCompatCartTitleCount, kCompatTitleCount, discHash);
}

bool Compat_SetupForTitle(SJaguarCompatSettings* c, const u8* cartImage, u32 cartSize, const u64* discHash) {
    const SCompatTitleEntry* e = cartImage ? Compat_FindCartTitle(Compat_GameId(cartImage, cartSize)) : nullptr;
    if (!e && discHash) e = Compat_FindDiscTitle(*discHash);
    if (!e) return false;
    Compat_SetDefaults(c);
    e->setup(c);
    return true;
}

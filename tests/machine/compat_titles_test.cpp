// Per-title compatibility fixes: the title table's look-up and setups, the idle-loop hooks facing the
// code they recognise, and the reset-time fixes acting on a running machine.
#include <cstring>
#include <string>
#include <vector>

#include "core/util.h"
#include "cpu68k/m68k.h"
#include "machine/compat_titles.h"
#include "machine/compat_titles_internal.h"
#include "machine/links.h"
#include "risc/risc.h"
#include "tests/machine/machine_fixture.h"

namespace {

using namespace compat_titles;

// Entries numbered from 1, as the table is listed.
const SCompatTitleEntry& Entry(u32 n) { return kCompatTitles[n - 1]; }

SJaguarCompatSettings Defaults() {
    SJaguarCompatSettings c;
    Compat_SetDefaults(&c);
    return c;
}

SJaguarCompatSettings SetupOf(u32 n) {
    SJaguarCompatSettings c = Defaults();
    Entry(n).setup(&c);
    return c;
}

void PutWords(u8* image, u32 address, const std::vector<u16>& words) {
    for (size_t i = 0; i < words.size(); i++) PutBe16(image + address + 2 * i, words[i]);
}

// ---- Table and look-up ----

TEST(CompatTitles, LookupByGameIdOrDiscHash) {
    for (u32 i = 0; i < kCompatTitleCount; i++) {
        const u64 id = kCompatTitles[i].id;
        const bool disc = i >= kCompatCartTitleCount;
        EXPECT_EQ(Compat_FindCartTitle(id), disc ? nullptr : &kCompatTitles[i]) << i;
        EXPECT_EQ(Compat_FindDiscTitle(id), disc ? &kCompatTitles[i] : nullptr) << i;
    }
    EXPECT_EQ(kCompatTitles[0].id, 0x8394C7640692FC06ull);
    EXPECT_EQ(kCompatTitles[33].id, 0x862A76B1D7A75AB3ull);
    EXPECT_EQ(kCompatTitles[34].id, 0x962CCBEDFAAC5F28ull);
    EXPECT_EQ(kCompatTitles[37].id, 0xCF1DFEC53ADE6564ull);
    EXPECT_EQ(Compat_FindCartTitle(0), nullptr);
    EXPECT_EQ(Compat_FindDiscTitle(0), nullptr);
}

TEST(CompatTitles, GameIdCoversTheFirst16KiB) {
    // Published FNV-1a 64 test vectors.
    EXPECT_EQ(Compat_GameId(reinterpret_cast<const u8*>("a"), 1), 0xAF63DC4C8601EC8Cull);
    EXPECT_EQ(Compat_GameId(reinterpret_cast<const u8*>("foobar"), 6), 0x85944171F73967E8ull);
    EXPECT_EQ(Compat_GameId(nullptr, 0), kFnv1a64Offset);
    std::vector<u8> cart(20000);
    for (size_t i = 0; i < cart.size(); i++) cart[i] = static_cast<u8>(i * 7 + 3);
    const u64 id = Compat_GameId(cart.data(), static_cast<u32>(cart.size()));
    EXPECT_EQ(id, Util_Fnv1a64(cart.data(), 16384));
    cart[16384] ^= 0xFF;  // past the covered bytes
    EXPECT_EQ(Compat_GameId(cart.data(), static_cast<u32>(cart.size())), id);
    cart[16383] ^= 0xFF;
    EXPECT_NE(Compat_GameId(cart.data(), static_cast<u32>(cart.size())), id);
    EXPECT_EQ(Compat_GameId(cart.data(), 100), Util_Fnv1a64(cart.data(), 100));
}

TEST(CompatTitles, BootSetupMatchesOrLeavesTheRecord) {
    std::vector<u8> cart(4096, 0x5A);
    SJaguarCompatSettings c = Defaults();
    c.syncSliceCycles = 77;  // what the caller had
    EXPECT_FALSE(Compat_SetupForTitle(&c, cart.data(), static_cast<u32>(cart.size()), nullptr));
    EXPECT_EQ(c.syncSliceCycles, 77u);
    const u64 unknownDisc = 0x1234;
    EXPECT_FALSE(Compat_SetupForTitle(&c, cart.data(), static_cast<u32>(cart.size()), &unknownDisc));
    EXPECT_EQ(c.syncSliceCycles, 77u);
    // A cartridge id that only a disc entry holds is not a match for the cartridge search.
    EXPECT_EQ(Compat_FindCartTitle(Entry(35).id), nullptr);
    // An unmatched cartridge falls through to the disc hash; the record starts again from the defaults.
    const u64 disc = Entry(37).id;
    c.noGpuPollNudge = 1;
    ASSERT_TRUE(Compat_SetupForTitle(&c, cart.data(), static_cast<u32>(cart.size()), &disc));
    SJaguarCompatSettings expect = SetupOf(37);
    EXPECT_EQ(std::memcmp(&c, &expect, sizeof(c)), 0);
    EXPECT_EQ(c.syncSliceCycles, 128u);
    EXPECT_EQ(c.noGpuPollNudge, 0);
    EXPECT_TRUE(Compat_SetupForTitle(&c, nullptr, 0, &disc));
}

// Each setup against the record it must give: defaults with exactly the named fields changed.
TEST(CompatTitles, SetupsFillOnlyTheirFields) {
    struct SRow {
        u32 entry;
        void (*expect)(SJaguarCompatSettings*);
    };
    static const SRow kRows[] = {
        {1, [](SJaguarCompatSettings* e) { e->gpuBranchHooks[6] = SkipGpuAltRegisterWait; e->dspBranchHooks[6] = SkipDspZeroWaits; e->gpuStatusPollPreHook = IsGpuStatusPollLongWordApart; }},
        {2, [](SJaguarCompatSettings* e) { e->instantBlits = 1; e->riscClockFactor = 0.5; e->m68kClockFactor = 0.25; }},
        {5, [](SJaguarCompatSettings* e) { e->dspBranchHooks[6] = SkipDspCountingWait; e->gpuEscapeHook = EscapeGpuCopyRoutine; e->applyHook = ApplyNoHookAt802858; }},
        {7, [](SJaguarCompatSettings* e) { e->blitReadCost = e->blitWriteCost = 8; e->blankFrames = 70; e->syncSliceCycles = 128; e->applyHook = ApplyPlainDispatchAndSlowM68K; }},
        {10, [](SJaguarCompatSettings* e) { e->blitReadCost = e->blitWriteCost = 6; e->riscStartBonusUs = 300.0; e->gpuBranchHooks[4] = SkipGpuShortFlagPolls; e->gpuBranchHooks[6] = SkipGpuFlagPoll; e->dspBranchHooks[6] = SkipDspCountingWait; }},
        {13, [](SJaguarCompatSettings* e) { e->m68kClockFactor = 0.25; e->applyHook = ApplyJumpPast11EEAA; }},
        {14, [](SJaguarCompatSettings* e) { e->blitReadCost = e->blitWriteCost = 4; e->dspBranchHooks[6] = SkipDspCountingWait; }},
        {15, [](SJaguarCompatSettings* e) { e->gpuFieldBonusUs = 2000.0; }},
        {20, [](SJaguarCompatSettings* e) { e->noGpuPollNudge = e->noDspPollNudge = 1; e->gpuBranchHooks[6] = SkipGpuMemoryWordWaits; e->dspBranchHooks[6] = SkipDspCountingWait; e->applyHook = ApplyRiscPatchAt15772; }},
        {23, [](SJaguarCompatSettings* e) { e->applyHook = ApplyRotaryTitleFixes; e->m68kStatusPollHook = M68KStatusPollAtTwoLoops; }},
        {24, [](SJaguarCompatSettings* e) { e->instantBlits = 1; e->m68kClockFactor = 0.4; }},
        {27, [](SJaguarCompatSettings* e) { e->instantBlits = 1; e->dspBranchHooks[4] = SkipDspRegisterCompareWait; e->dspBranchHooks[6] = SkipDspZeroWaitAtR26; e->applyHook = ApplyVcWaitAt1CAF4; }},
        {28, [](SJaguarCompatSettings* e) { e->noGpuPollNudge = e->noDspPollNudge = 1; e->dspBranchHooks[6] = SkipDspCountingWait; e->syncSliceCycles = 32; }},
        {31, [](SJaguarCompatSettings* e) { e->opFlag80000 = 1; }},
        {33, [](SJaguarCompatSettings* e) { e->applyHook = ApplyBlitWidthFix; e->applyUserData = 0x80D734; }},
        {34, [](SJaguarCompatSettings* e) { e->applyHook = ApplyBlitWidthFix; e->applyUserData = 0x80CDE4; }},
        {35, [](SJaguarCompatSettings* e) { e->instantBlits = 1; e->syncSliceCycles = 32; }},
        {38, [](SJaguarCompatSettings* e) { e->syncSliceCycles = 128; e->applyHook = ApplyInterruptWaitSkip; }},
    };
    for (const SRow& row : kRows) {
        SJaguarCompatSettings expect = Defaults();
        row.expect(&expect);
        SJaguarCompatSettings got = SetupOf(row.entry);
        EXPECT_EQ(std::memcmp(&got, &expect, sizeof(got)), 0) << "entry " << row.entry;
    }
    // Entries listed on one row share their settings.
    static const u32 kSame[][2] = {{2, 3}, {2, 4}, {10, 11}, {10, 12}, {16, 17}, {16, 18}, {16, 32}, {25, 26},
                                   {28, 29}, {28, 30}, {35, 36}, {6, 6}};
    for (const auto& p : kSame) {
        SJaguarCompatSettings a = SetupOf(p[0]), b = SetupOf(p[1]);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << p[0] << " vs " << p[1];
    }
}

// ---- On a machine ----

class CompatTitlesTest : public MachineTest {
protected:
    void UseTitle(u32 n) {
        Compat_SetDefaults(&sys->compat);
        Entry(n).setup(&sys->compat);
    }
    CJaguarRisc* Risc(bool gpu) { return gpu ? sys->gpu : sys->dsp; }
    // The cycles left in the 68000's slice, as its program-counter hooks see them while it runs.
    void SetCyclesLeft(s32 n) { Link68K_AddCyclesLeft(sys.get(), n - Link68K_CyclesLeft(sys.get())); }
    // Puts the processor inside a run call at cycle 100 of 1000 with the PC at the delay slot.
    void EnterRun(CJaguarRisc* r, u32 pc) {
        r->pc = pc;
        r->cycle = 100;
        r->runTarget = 1000;
    }
    // Runs fields with the 68000 started at pc and D0, D1 cleared (the title's apply hook runs at the reset).
    void RunFrom(u32 pc, int fields = 1) {
        sys->flags |= kJagSysFlag_Executable;
        sys->runAddress = pc;
        sys->Reset();
        Link68K_SetReg(sys.get(), 0, 0);
        Link68K_SetReg(sys.get(), 1, 0);
        // The object list is a single stop object at 0x3000.
        std::memset(sys->image + 0x3000, 0, 8);
        sys->image[0x3007] = 0x04;
        sys->tom.regs[kTom_F00020] = 0x3000;
        sys->tom.regs[kTom_F00022] = 0;
        for (int i = 0; i < fields; i++) sys->RunFrame();
    }
    // Calls the 68000 program-counter hook installed at the address, as the execute loop would.
    bool CallPcHook(u32 address) {
        for (SJaguarPcHook* n = sys->m68k->heads[(address >> 8) & 0xFFFF]; n; n = n->next) {
            if (n->address != address) continue;
            if (n->callback) n->callback(sys.get(), n->user, address, address);
            return true;
        }
        return false;
    }
};

TEST_F(CompatTitlesTest, ApplyGivesTheMachineTheTitleTiming) {
    UseTitle(2);
    ResetIdle();
    EXPECT_DOUBLE_EQ(sys->riscClockMHz, 0.5 * kJagClockNtsc);
    EXPECT_DOUBLE_EQ(sys->m68kClockMHz, 0.25 * kJagClockNtsc);
    EXPECT_NE(sys->flags & kJagSysFlag_InstantBlits, 0u);
    UseTitle(10);
    sys->Reset();
    EXPECT_EQ(sys->riscStartBonus, static_cast<s32>(300.0 * sys->riscClockMHz + 0.5));
    // Entry 7 starts with blank fields and both RISC processors in plain dispatch.
    UseTitle(7);
    sys->Reset();
    EXPECT_EQ(sys->blankFrames, 70);
    EXPECT_EQ(sys->syncSliceCycles, 128u);
    EXPECT_NE(sys->gpu->mode & kRiscMode_Plain, 0u);
    EXPECT_NE(sys->dsp->mode & kRiscMode_Plain, 0u);
    // An unknown title keeps the defaults: the timed dispatch stays after a fresh machine's reset.
    SJaguarCompatSettings c = Defaults();
    EXPECT_FALSE(Compat_SetupForTitle(&c, reinterpret_cast<const u8*>("x"), 1, nullptr));
}

TEST_F(CompatTitlesTest, BranchHooksSkipOnlyTheirCode) {
    struct SRow {
        u32 entry;
        bool gpu;
        u32 slot;
        u32 back;  // bytes before the delay slot where the words start
        std::vector<u16> words;
    };
    const std::vector<SRow> rows = {
        {1, true, 6, 6, {0x9502, 0x7843, 0xD7A5, 0x8C01}},
        {1, false, 6, 6, {0xA420, 0x2800, 0xD7A2, 0x8C02}},
        {1, false, 6, 6, {0xA46A, 0x7C0A, 0xD7A2, 0xE400}},
        {9, true, 6, 6, {0xA756, 0x7C16, 0xD7A1, 0xE400}},
        {10, true, 4, 4, {0x6421, 0xD7C4, 0xA6A1}},
        {10, true, 4, 4, {0x6426, 0xD7C4, 0xA6A6}},
        {10, true, 4, 4, {0x3400, 0xD7C2, 0xA480}},
        {10, true, 4, 4, {0x6424, 0xD7C4, 0xA6A4}},
        {10, true, 6, 6, {0xA42F, 0x642F, 0xD7A4, 0xE400}},
        {19, true, 4, 4, {0x2B5A, 0xD7C2, 0xE400}},
        {20, true, 6, 6, {0xA402, 0x7822, 0xD7B8, 0x8C04}},
        {20, true, 6, 6, {0xA402, 0x7C02, 0xD7A2, 0xE400}},
        {25, false, 4, 4, {0x7B52, 0xD7C2, 0xE400}},
        {25, false, 4, 4, {0x7B52, 0x1234, 0xE400}},  // the jump word itself is not part of the test
        {25, false, 6, 6, {0xA741, 0x7C01, 0xD7A2, 0xE400}},
        {6, false, 6, 6, {0x7B82, 0x96A2, 0xD7A2, 0x0C20}},
    };
    ResetIdle();
    for (const SRow& row : rows) {
        SCOPED_TRACE("entry " + std::to_string(row.entry) + " slot " + std::to_string(row.slot) + " first word " +
                     std::to_string(row.words[0]));
        UseTitle(row.entry);
        CJaguarRisc* r = Risc(row.gpu);
        const u32 base = row.gpu ? 0xF03100 : 0xF1B100;
        FnCompatBranchHook hook = row.gpu ? sys->compat.gpuBranchHooks[row.slot] : sys->compat.dspBranchHooks[row.slot];
        PutWords(sys->image, base, row.words);
        r->currentBank[0] = 1;  // keeps the default wait-loop test from matching
        EnterRun(r, base + row.back);
        EXPECT_TRUE(hook(r, r->currentBank, static_cast<s32>(row.slot)));
        EXPECT_EQ(r->cycle, 1000u);
        // One word off: no skip, the default of the slot answers.
        PutBe16(sys->image + base, static_cast<u16>(row.words[0] ^ 0x0100));
        EnterRun(r, base + row.back);
        EXPECT_FALSE(hook(r, r->currentBank, static_cast<s32>(row.slot)));
        EXPECT_EQ(r->cycle, 100u);
        // Outside a run call a match changes no time.
        PutWords(sys->image, base, row.words);
        r->runTarget = 0;
        hook(r, r->currentBank, static_cast<s32>(row.slot));
        EXPECT_EQ(r->cycle, 100u);
        std::memset(sys->image + base, 0, 16);
    }
}

TEST_F(CompatTitlesTest, CountingLoopHookAddsTheSkippedIterations) {
    ResetIdle();
    UseTitle(6);
    CJaguarRisc* dsp = sys->dsp;
    PutWords(sys->image, 0xF1B200, {0x7B82, 0x96A2, 0xD7A2, 0x0C20});
    EnterRun(dsp, 0xF1B206);
    dsp->currentBank[0] = 5;
    EXPECT_TRUE(sys->compat.dspBranchHooks[6](dsp, dsp->currentBank, 6));
    EXPECT_EQ(dsp->currentBank[0], 5u + 900u / 7u);
    EXPECT_EQ(dsp->cycle, 1000u);
    // Already at (or past) the end of the run: nothing to add.
    dsp->cycle = 1003;
    EXPECT_TRUE(sys->compat.dspBranchHooks[6](dsp, dsp->currentBank, 6));
    EXPECT_EQ(dsp->currentBank[0], 5u + 900u / 7u);
    // Outside a run call the count stays.
    dsp->runTarget = 0;
    EXPECT_TRUE(sys->compat.dspBranchHooks[6](dsp, dsp->currentBank, 6));
    EXPECT_EQ(dsp->currentBank[0], 5u + 900u / 7u);
}

TEST_F(CompatTitlesTest, TitleHookFallsBackToTheDefaultWaitLoop) {
    ResetIdle();
    UseTitle(10);
    CJaguarRisc* gpu = sys->gpu;
    PutWords(sys->image, 0xF03300, {0x7C00, 0xD7C2, 0xE400});  // cmpq #0,r0 / jr / nop
    gpu->currentBank[0] = 0;
    EnterRun(gpu, 0xF03304);
    EXPECT_TRUE(sys->compat.gpuBranchHooks[4](gpu, gpu->currentBank, 4));
    EXPECT_EQ(gpu->cycle, 1000u);
    gpu->currentBank[0] = 3;
    EnterRun(gpu, 0xF03304);
    EXPECT_FALSE(sys->compat.gpuBranchHooks[4](gpu, gpu->currentBank, 4));
    EXPECT_EQ(gpu->cycle, 100u);
}

// The default hook of a short branch back by 4 bytes: `cmpq #0,r0`, the branch, a nop in its delay slot,
// with r0 zero, skips to the end of the run; any other word or a non-zero r0 leaves the run as it is.
TEST_F(CompatTitlesTest, DefaultWaitLoopNeedsItsCodeAndAZeroR0) {
    struct SCase {
        const char* name;
        std::vector<u16> code;  // from the compare to the delay slot
        u32 r0;
        bool skips;
    };
    const SCase cases[] = {
        {"the wait", {0x7C00, 0xD7C2, 0xE400}, 0, true},
        {"the wait with r0 counting", {0x7C00, 0xD7C2, 0xE400}, 1, false},
        {"the wait with r0 negative", {0x7C00, 0xD7C2, 0xE400}, 0x80000000u, false},
        {"another compare", {0x7C01, 0xD7C2, 0xE400}, 0, false},
        {"work in the delay slot", {0x7C00, 0xD7C2, 0x0C43}, 0, false},
    };
    for (bool gpu : {true, false}) {
        const u32 base = gpu ? 0xF03300 : 0xF1B300;
        for (const SCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (gpu ? " GPU" : " DSP"));
            Compat_SetDefaults(&sys->compat);
            CJaguarRisc* r = Risc(gpu);
            PutWords(sys->image, base, c.code);
            r->currentBank[0] = c.r0;
            EnterRun(r, base + 4);
            const FnCompatBranchHook hook = gpu ? sys->compat.gpuBranchHooks[4] : sys->compat.dspBranchHooks[4];
            EXPECT_EQ(hook(r, r->currentBank, 4), c.skips);
            EXPECT_EQ(r->cycle, c.skips ? 1000u : 100u);
            EXPECT_EQ(r->currentBank[0], c.r0);
        }
    }
    // code windows outside the image never match, r0 zero or not
    for (u32 pc : {0u, 2u, 0xFFFFFEu, 0x1000000u, 0x1000004u, 0xFFFFFFFEu}) {
        for (u32 r0 : {0u, 1u}) {
            Compat_SetDefaults(&sys->compat);
            EnterRun(sys->gpu, pc);
            sys->gpu->currentBank[0] = r0;
            EXPECT_FALSE(sys->compat.gpuBranchHooks[4](sys->gpu, sys->gpu->currentBank, 4)) << pc;
            EXPECT_EQ(sys->gpu->cycle, 100u);
        }
    }
}

TEST_F(CompatTitlesTest, CodeWindowsOutsideTheImageNeverMatch) {
    ResetIdle();
    UseTitle(1);
    for (u32 pc : {0u, 2u, 4u, 0xFFFFFEu, 0xFFFFFFu, 0x1000004u, 0xFFFFFFFEu}) {
        for (CJaguarRisc* r : {sys->gpu, sys->dsp}) {
            EnterRun(r, pc);
            FnCompatBranchHook hook = r == sys->gpu ? sys->compat.gpuBranchHooks[6] : sys->compat.dspBranchHooks[6];
            EXPECT_FALSE(hook(r, r->currentBank, 6)) << pc;
            EXPECT_FALSE(Compat_SkipGpuIdleLoop(r, r->currentBank, 6)) << pc;
            EXPECT_FALSE(Compat_SkipDspIdleLoop(r, r->currentBank, 8)) << pc;
        }
        EXPECT_FALSE(Compat_MatchM68KStatusPoll(sys.get(), pc)) << pc;
    }
}

TEST_F(CompatTitlesTest, GpuStatusPollWithSpacedInstructions) {
    ResetIdle();
    UseTitle(1);
    PutWords(sys->image, 0xF03400, {0xA601, 0xE400, 0x3401, 0xE400, 0xD762});
    EXPECT_TRUE(Compat_MatchGpuStatusPoll(&sys->compat, sys.get(), 0xF03400));
    SJaguarCompatSettings plain = Defaults();  // the built-in test wants the three words in a row
    EXPECT_FALSE(Compat_MatchGpuStatusPoll(&plain, sys.get(), 0xF03400));
    PutBe16(sys->image + 0xF03404, 0x3402);  // btst of another register
    EXPECT_FALSE(Compat_MatchGpuStatusPoll(&sys->compat, sys.get(), 0xF03400));
    PutBe16(sys->image + 0xF03404, 0x3421);  // btst #1
    EXPECT_FALSE(Compat_MatchGpuStatusPoll(&sys->compat, sys.get(), 0xF03400));
    // A window from the cartridge area into the I/O area is reported and refused.
    dbg->lines.clear();
    EXPECT_FALSE(sys->compat.gpuStatusPollPreHook(sys.get(), 0xDFFEFC));
    ASSERT_FALSE(dbg->lines.empty());
    EXPECT_EQ(dbg->lines[0], "Read straddles regions: 00DFFEFC -> 00DFFF06");
}

TEST_F(CompatTitlesTest, GpuEscapeStoresThePairAndContinues) {
    ResetIdle();
    UseTitle(5);
    CJaguarRisc* gpu = sys->gpu;
    u32* r = gpu->currentBank;
    r[26] = 0x11223344;
    r[27] = 0x1000;
    r[0] = 0x0006D000;
    gpu->cycle = 50;
    sys->breakpointFlags[0x1000] = 4;
    dbg->breakpoints.push_back({kDbgList_Write, 0x1000});
    sys->compat.gpuEscapeHook(sys.get(), r, &gpu->flags, 0);
    EXPECT_EQ(Be32(sys->image + 0x1000), 0x11223344u);
    EXPECT_EQ(Be32(sys->image + 0x1004), 0u);  // this value of r0 stores as 0
    EXPECT_EQ(r[27], 0x1004u);
    EXPECT_EQ(r[29], 0xF02114u);
    EXPECT_EQ(gpu->pc, 0xF03144u);
    EXPECT_EQ(gpu->cycle, 56u);
    EXPECT_EQ(dbg->pauses, 1u);  // the write breakpoint was tested
    r[0] = 0x55;
    sys->compat.gpuEscapeHook(sys.get(), r, &gpu->flags, 0);
    EXPECT_EQ(Be32(sys->image + 0x1004), 0x11223344u);
    EXPECT_EQ(Be32(sys->image + 0x1008), 0x55u);
}

// ---- 68000 program-counter hooks, on the running 68000 ----

TEST_F(CompatTitlesTest, JumpHookSkipsTheLoop) {
    PutWords(sys->image, 0x11EEAA, {0x60FE});          // bra.s *
    PutWords(sys->image, 0x11EEB6, {0x5280, 0x60FC});  // addq.l #1,d0 / bra.s back
    RunFrom(0x11EEAA);
    EXPECT_EQ(Link68K_GetReg(sys.get(), 0), 0u);  // no title: the loop holds
    UseTitle(13);
    RunFrom(0x11EEAA);
    EXPECT_GT(Link68K_GetReg(sys.get(), 0), 0u);
}

TEST_F(CompatTitlesTest, StartHooksPatchDramWords) {
    struct SRow {
        u32 entry;
        u32 patched;
    };
    for (const SRow& row : {SRow{20, 0x015772}, SRow{21, 0x010432}}) {
        PutWords(sys->image, 0x80207E, {0x60FE});
        PutBe16(sys->image + row.patched, 0);
        UseTitle(row.entry);
        RunFrom(0x80207E);
        EXPECT_EQ(Be16(sys->image + row.patched), 0xA761) << row.entry;
        EXPECT_EQ(sys->flags & (kJagSysFlag_GpuPollNudge | kJagSysFlag_DspPollNudge), 0u);
    }
    // The cycle grants of the same titles: 4096 more cycles for the running slice.
    for (const auto& [entry, address] : {std::pair<u32, u32>{20, 0x00985E}, std::pair<u32, u32>{21, 0x009032}}) {
        UseTitle(entry);
        sys->Reset();
        SetCyclesLeft(100);
        ASSERT_TRUE(CallPcHook(address));
        EXPECT_EQ(Link68K_CyclesLeft(sys.get()), 4196);
    }
}

TEST_F(CompatTitlesTest, RotaryTitleMarksItsStartAndSavesTheExtraLong) {
    UseTitle(23);
    PutWords(sys->image, 0x802000, {0x60FE});
    sys->flags |= kJagSysFlag_Executable;
    sys->runAddress = 0x802000;
    sys->Reset();
    EXPECT_EQ(Be16(sys->image + 0x81F7FA), 0x8AAB);
    EXPECT_NE(sys->jerry.pads.flags & 1, 0u);
    EXPECT_EQ(sys->flags & kJagSysFlag_StateExtras, 0u);
    sys->RunFrame();
    EXPECT_NE(sys->flags & kJagSysFlag_StateExtras, 0u);
    EXPECT_EQ(Be16(sys->image + 0x81F7FA), 0xE400);
    PutBe32(sys->image + 0x81F7F8, 0xCAFE1234);
    std::vector<u8> state = Save();
    sys->flags &= ~kJagSysFlag_StateExtras;
    EXPECT_EQ(state.size(), Save().size() + 4);
    sys->flags |= kJagSysFlag_StateExtras;
    PutBe32(sys->image + 0x81F7F8, 0);
    ASSERT_TRUE(Load(state));
    EXPECT_EQ(Be32(sys->image + 0x81F7F8), 0xCAFE1234u);
    // Its 68000 status polls are known by address.
    EXPECT_TRUE(sys->compat.m68kStatusPollHook(sys.get(), 0x80E5A4));
    EXPECT_TRUE(sys->compat.m68kStatusPollHook(sys.get(), 0x81A4E4));
    EXPECT_FALSE(sys->compat.m68kStatusPollHook(sys.get(), 0x80E5A6));
}

TEST_F(CompatTitlesTest, SliceCutsWaitOnTheirConditions) {
    UseTitle(23);
    ResetIdle();
    // Outside the 68000's execute call nothing is cut; inside, a cut leaves at most the instruction.
    sys->gpu->control |= kRiscCtrl_Go;
    SetCyclesLeft(5000);
    ASSERT_TRUE(CallPcHook(0x81A518));
    EXPECT_EQ(Link68K_CyclesLeft(sys.get()), 5000);
    sys->m68k->flags |= kM68KHookFlag_Running;
    ASSERT_TRUE(CallPcHook(0x81A518));
    EXPECT_LT(Link68K_CyclesLeft(sys.get()), 5000);
    SetCyclesLeft(5000);
    sys->gpu->control &= ~kRiscCtrl_Go;
    CallPcHook(0x81A518);
    EXPECT_EQ(Link68K_CyclesLeft(sys.get()), 5000);
    PutBe16(sys->image + 0xE366, 0);
    CallPcHook(0x80D67A);
    EXPECT_EQ(Link68K_CyclesLeft(sys.get()), 5000);
    PutBe16(sys->image + 0xE366, 1);
    CallPcHook(0x80D67A);
    EXPECT_LT(Link68K_CyclesLeft(sys.get()), 5000);
    sys->m68k->flags &= ~kM68KHookFlag_Running;
    // Entry 7: while the GPU runs, the 68000 loses 1024 cycles at its hook.
    UseTitle(7);
    sys->Reset();
    sys->gpu->control |= kRiscCtrl_Go;
    SetCyclesLeft(5000);
    ASSERT_TRUE(CallPcHook(0x80950A));
    EXPECT_EQ(Link68K_CyclesLeft(sys.get()), 5000 - 1024);
    sys->gpu->control |= kRiscCtrl_SingleStep;
    CallPcHook(0x80950A);
    EXPECT_EQ(Link68K_CyclesLeft(sys.get()), 5000 - 1024);
}

TEST_F(CompatTitlesTest, VideoLineWaitAndDeferredGpuInterrupt) {
    struct SRow {
        u32 entry, hook, back;
    };
    for (const SRow& row : {SRow{25, 0x01AA02, 0x01AA00}, SRow{27, 0x01CAF4, 0x01CAF2}}) {
        SCOPED_TRACE(row.entry);
        // addq.l #1,d0 / addq.l #1,d1 / bra.s *: the second add runs only inside the interrupt's lines.
        PutWords(sys->image, row.back, {0x5280, 0x5281, 0x60FE});
        UseTitle(row.entry);
        RunFrom(row.back, 2);
        EXPECT_EQ(Link68K_GetReg(sys.get(), 1), 1u);
        EXPECT_GT(Link68K_GetReg(sys.get(), 0), 1u);
        std::memset(sys->image + row.back, 0, 6);
    }
    UseTitle(25);
    ResetIdle();
    Link68K_SetReg(sys.get(), 16, 0x1FFF4E);
    sys->tomIntPending = 1;
    CallPcHook(0x1FFF4E);
    EXPECT_EQ(Link68K_GetReg(sys.get(), 16), 0x1FFF4Eu);
    sys->tomIntPending = 3;
    CallPcHook(0x1FFF4E);
    EXPECT_EQ(Link68K_GetReg(sys.get(), 16), 0x1FFF64u);
    EXPECT_EQ(sys->tomIntPending, 1u);
}

TEST_F(CompatTitlesTest, BlitterWidthWriteAndReplacedHook) {
    for (const auto& [entry, address] : {std::pair<u32, u32>{33, 0x80D734}, std::pair<u32, u32>{34, 0x80CDE4}}) {
        UseTitle(entry);
        ResetIdle();
        sys->breakpointFlags[0xF02228] = 4;
        dbg->breakpoints = {{kDbgList_Write, 0xF02228}};
        dbg->lines.clear();
        ASSERT_TRUE(CallPcHook(address)) << entry;
        ASSERT_FALSE(dbg->lines.empty());
        EXPECT_EQ(dbg->lines[0], "Hit write breakpoint at 0xf02228 (size 4)");
        sys->breakpointFlags[0xF02228] = 0;
    }
    // Entry 5 replaces whatever hook sits at 0x802858 by one that does nothing.
    static int calls;
    calls = 0;
    PutWords(sys->image, 0x802858, {0x60FE});
    auto counter = [](CJaguarSystem*, void*, u32, u32) { calls++; };
    Link68K_AddPcHook(sys.get(), 0x802858, counter, nullptr);
    RunFrom(0x802858);
    EXPECT_GT(calls, 0);
    UseTitle(5);
    calls = 0;
    RunFrom(0x802858);
    EXPECT_EQ(calls, 0);
}

TEST_F(CompatTitlesTest, DiscFixesCheckTheirCodeFirst) {
    // Entry 37: clears the GPU's runaway counter when the GPU sits in its loop and the code is the title's.
    UseTitle(37);
    ResetIdle();
    PutWords(sys->image, 0xF03264, {0x9800, 0x39CC, 0x00F0, 0xA401, 0x2821, 0xD742, 0x8C01});
    PutWords(sys->image, 0x01133A, {0x4EB8, 0x304E, 0x4EB9, 0x0001, 0xBFA0, 0xB1FC, 0x0000, 0x5000, 0x6AEE,
                                    0x4CDF, 0x7FFF, 0x4E75, 0x2F09});
    sys->gpu->control |= kRiscCtrl_Go;
    sys->gpu->pc = 0xF0326A;
    struct SCase {
        u32 counter;
        u32 gpuPc;
        bool running;
        bool cleared;
    };
    for (const SCase& k : {SCase{0x5000, 0xF0326A, true, true}, SCase{0x4FFF, 0xF0326A, true, false},
                           SCase{0x9000, 0xF03272, true, false}, SCase{0x9000, 0xF03264, false, false},
                           SCase{0x9000, 0xF03270, true, true}}) {
        PutBe32(sys->image + 0xF03B10, k.counter);
        sys->gpu->pc = k.gpuPc;
        if (k.running)
            sys->gpu->control |= kRiscCtrl_Go;
        else
            sys->gpu->control &= ~kRiscCtrl_Go;
        ASSERT_TRUE(CallPcHook(0x011344));
        EXPECT_EQ(Be32(sys->image + 0xF03B10), k.cleared ? 0u : k.counter) << std::hex << k.counter << " " << k.gpuPc;
    }
    sys->gpu->control |= kRiscCtrl_Go;
    sys->gpu->pc = 0xF0326A;
    PutBe32(sys->image + 0xF03B10, 0x6000);
    PutBe16(sys->image + 0x011350, 0x4E71);  // someone else's code
    CallPcHook(0x011344);
    EXPECT_EQ(Be32(sys->image + 0xF03B10), 0x6000u);

    // Entry 38: skips to the end of an interrupt wait when vector 64 and the code are the title's.
    UseTitle(38);
    sys->Reset();
    PutWords(sys->image, 0x0E2E74, {0x2039, 0x00F0, 0x2114, 0xE240, 0x65F6, 0x33FC, 0x0203, 0x00F0, 0x00E0,
                                    0x33C0, 0x00F0, 0x00E2, 0x205F, 0x201F, 0x4E73, 0x000E});
    PutBe32(sys->image + 0x100, 0x000E2E96);
    Link68K_SetReg(sys.get(), 16, 0x0E2E90);
    sys->tomIntPending = 0;
    CallPcHook(0x0E2E90);
    EXPECT_EQ(Link68K_GetReg(sys.get(), 16), 0x0E2E90u);
    sys->tomIntPending = 1;
    PutBe32(sys->image + 0x100, 0x000E2E98);
    CallPcHook(0x0E2E90);
    EXPECT_EQ(Link68K_GetReg(sys.get(), 16), 0x0E2E90u);
    PutBe32(sys->image + 0x100, 0x000E2E96);
    CallPcHook(0x0E2E90);
    EXPECT_EQ(Link68K_GetReg(sys.get(), 16), 0x0E2E96u);
}

// ---- Netplay ----

TEST_F(CompatTitlesTest, NetplayHooksAndTheirInstallation) {
    ResetIdle();
    CJaguarRisc* gpu = sys->gpu;
    CJaguarRisc* dsp = sys->dsp;
    PutWords(sys->image, 0xF03500, {0xA601, 0x3401, 0xD7A2, 0xE400});
    gpu->currentBank[1] = 2;
    EnterRun(gpu, 0xF03506);
    EXPECT_TRUE(Compat_SkipGpuIdleLoop(gpu, gpu->currentBank, 6));
    EXPECT_EQ(gpu->cycle, 1000u);
    gpu->currentBank[1] = 3;  // the bit it waits for is set
    EnterRun(gpu, 0xF03506);
    EXPECT_FALSE(Compat_SkipGpuIdleLoop(gpu, gpu->currentBank, 6));
    EXPECT_EQ(gpu->cycle, 100u);

    PutWords(sys->image, 0xF1B300, {0xA401, 0xA464, 0x7822, 0xD782, 0xE400});
    dsp->currentBank[1] = dsp->currentBank[2] = 9;
    EnterRun(dsp, 0xF1B308);
    EXPECT_TRUE(Compat_SkipDspIdleLoop(dsp, dsp->currentBank, 8));
    EXPECT_EQ(dsp->cycle, 1000u);
    dsp->currentBank[2] = 10;
    EnterRun(dsp, 0xF1B308);
    EXPECT_FALSE(Compat_SkipDspIdleLoop(dsp, dsp->currentBank, 8));

    // move.l F02238,Dn / btst #0,Dn / beq.s, for each data register and both branch forms.
    for (u16 n = 0; n < 6; n++) {
        for (u16 beq : {u16(0x67F2), u16(0x67F4)}) {
            PutWords(sys->image, 0x5000, {static_cast<u16>(0x2039 + 0x200 * n), 0x00F0, 0x2238,
                                          static_cast<u16>(0x0800 + n), 0x0000, beq});
            EXPECT_TRUE(Compat_MatchM68KStatusPoll(sys.get(), 0x5006)) << n;
        }
    }
    PutWords(sys->image, 0x5000, {0x2039, 0x00F0, 0x2238, 0x0801, 0x0000, 0x67F2});  // btst of another register
    EXPECT_FALSE(Compat_MatchM68KStatusPoll(sys.get(), 0x5006));
    PutWords(sys->image, 0x5000, {0x2E39, 0x00F0, 0x2238, 0x0807, 0x0000, 0x67F2});  // d7 is not polled
    EXPECT_FALSE(Compat_MatchM68KStatusPoll(sys.get(), 0x5006));

    SJaguarCompatSettings c = Defaults();
    Compat_InstallNetplayHooks(&c);
    EXPECT_EQ(c.gpuBranchHooks[6], Compat_SkipGpuIdleLoop);
    EXPECT_EQ(c.dspBranchHooks[8], Compat_SkipDspIdleLoop);
    EXPECT_EQ(c.m68kStatusPollHook, Compat_MatchM68KStatusPoll);
    // A title's own hooks stay.
    c = SetupOf(23);
    c.gpuBranchHooks[6] = SkipGpuNonZeroWait;
    Compat_InstallNetplayHooks(&c);
    EXPECT_EQ(c.gpuBranchHooks[6], SkipGpuNonZeroWait);
    EXPECT_EQ(c.dspBranchHooks[8], Compat_SkipDspIdleLoop);
    EXPECT_EQ(c.m68kStatusPollHook, M68KStatusPollAtTwoLoops);
}

}  // namespace

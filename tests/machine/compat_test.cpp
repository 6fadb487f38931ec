// Compatibility settings applied at reset, and the blitter status-poll detector.
#include "tests/machine/machine_fixture.h"

namespace {

using CompatTest = MachineTest;

TEST_F(CompatTest, ApplySetsClocksFlagsAndBonuses) {
    sys->compat.riscClockFactor = 0.5;
    sys->compat.gpuFieldBonusUs = 100.0;
    sys->compat.noGpuPollNudge = 1;
    sys->compat.syncSliceCycles = 128;
    sys->compat.instantBlits = 1;
    ResetIdle();
    EXPECT_DOUBLE_EQ(sys->riscClockMHz, 0.5 * kJagClockNtsc);
    EXPECT_DOUBLE_EQ(sys->m68kClockMHz, kJagClockNtsc * 0.5);
    EXPECT_EQ(sys->gpuFieldBonus, static_cast<s32>(100.0 * sys->riscClockMHz + 0.5));
    EXPECT_EQ(sys->flags & kJagSysFlag_GpuPollNudge, 0u);
    EXPECT_NE(sys->flags & kJagSysFlag_DspPollNudge, 0u);
    EXPECT_NE(sys->flags & kJagSysFlag_InstantBlits, 0u);
    EXPECT_EQ(sys->syncSliceCycles, 128u);
    // Zero or negative factors keep the clocks: every cycle target divides by them.
    sys->compat.riscClockFactor = 0;
    sys->compat.m68kClockFactor = -1;
    sys->Reset();
    EXPECT_DOUBLE_EQ(sys->riscClockMHz, 0.5 * kJagClockNtsc);
    // Sync slices run the field to its end like plain catch-up.
    sys->RunFrame();
    EXPECT_EQ(sys->frameCount, 1u);
}

TEST_F(CompatTest, BlankFramesOnlyWithoutBootRom) {
    sys->compat.blankFrames = 70;
    static const u8 kBoot[8] = {0, 0x20, 0, 0, 0, 0xE0, 0, 8};
    sys->bootRom = kBoot;
    sys->bootRomSize = sizeof(kBoot);
    ResetIdle();
    EXPECT_EQ(sys->blankFrames, 0);
    sys->bootRom = nullptr;
    sys->bootRomSize = 0;
    sys->Reset();
    EXPECT_EQ(sys->blankFrames, 70);
}

TEST_F(CompatTest, GpuStatusPollDetector) {
    ResetIdle();
    PutBe16(sys->image + 0xF03100, 0xA601);  // load (r16),r1
    PutBe16(sys->image + 0xF03102, 0x3401);  // btst #0,r1
    PutBe16(sys->image + 0xF03104, 0xD7A2);  // jr back while equal
    EXPECT_TRUE(Compat_MatchGpuStatusPoll(&sys->compat, sys.get(), 0xF03100));
    PutBe16(sys->image + 0xF03102, 0x3402);  // btst of another register
    EXPECT_FALSE(Compat_MatchGpuStatusPoll(&sys->compat, sys.get(), 0xF03100));
    // A window that straddles the cartridge and I/O areas is reported and refused.
    EXPECT_FALSE(Compat_MatchGpuStatusPoll(&sys->compat, sys.get(), 0xDFFEFE));
}

// The detector reads the loop's words as the GPU would: a read breakpoint on them stops, and a page whose
// reads a script has taken over answers with its own words.
u16 g_hookWord = 0;
u16 HookRead16(CJaguarSystem*, u32) { return g_hookWord; }
u8 HookRead8(CJaguarSystem*, u32) { return 0; }

TEST_F(CompatTest, GpuStatusPollDetectorReadsThroughTheGpuView) {
    ResetIdle();
    PutBe16(sys->image + 0xF03100, 0xA601);  // load (r16),r1
    PutBe16(sys->image + 0xF03102, 0x3401);  // btst #0,r1
    PutBe16(sys->image + 0xF03104, 0xD7A2);  // jr back while equal
    sys->breakpointFlags[0xF03105] = 2;
    dbg->breakpoints.push_back({kDbgList_Read, 0xF03105});
    EXPECT_TRUE(Compat_MatchGpuStatusPoll(&sys->compat, sys.get(), 0xF03100));
    ASSERT_EQ(dbg->lines.size(), 1u);
    EXPECT_EQ(dbg->lines[0], "Hit read breakpoint at 0xf03104 (size 2)");
    sys->breakpointFlags[0xF03105] = 4;  // a write breakpoint does not stop a read
    EXPECT_TRUE(Compat_MatchGpuStatusPoll(&sys->compat, sys.get(), 0xF03100));
    EXPECT_EQ(dbg->lines.size(), 1u);

    // A hooked page answers 0xD7A2 for every word: the loop no longer matches, though the image does.
    const SJaguarBusReadPage saved = sys->readViews[kBusView_Gpu][Bus_PageOf(0xF03100)];
    sys->readViews[kBusView_Gpu][Bus_PageOf(0xF03100)] = {HookRead8, HookRead16, nullptr};
    g_hookWord = 0xD7A2;
    EXPECT_FALSE(Compat_MatchGpuStatusPoll(&sys->compat, sys.get(), 0xF03100));
    sys->readViews[kBusView_Gpu][Bus_PageOf(0xF03100)] = saved;
    EXPECT_TRUE(Compat_MatchGpuStatusPoll(&sys->compat, sys.get(), 0xF03100));
    // The same loop across a page boundary, and at the top of GPU RAM.
    for (u32 a : {0xF031FEu, 0xF03FFAu}) {
        PutBe16(sys->image + a, 0xA601);
        PutBe16(sys->image + a + 2, 0x3401);
        PutBe16(sys->image + a + 4, 0xD7A2);
        EXPECT_TRUE(Compat_MatchGpuStatusPoll(&sys->compat, sys.get(), a)) << std::hex << a;
    }
    sys->readViews[kBusView_Gpu][Bus_PageOf(0xF03200)] = {HookRead8, HookRead16, nullptr};
    EXPECT_FALSE(Compat_MatchGpuStatusPoll(&sys->compat, sys.get(), 0xF031FE));
    sys->readViews[kBusView_Gpu][Bus_PageOf(0xF03200)] = saved;
}

TEST(CompatDiscs, KnownDiscSet) {
    EXPECT_TRUE(Compat_IsKnownDisc(0xFD2015E6F3717666ull));
    EXPECT_TRUE(Compat_IsKnownDisc(0x4DA714B512A0E970ull));
    EXPECT_FALSE(Compat_IsKnownDisc(0));
}

}  // namespace

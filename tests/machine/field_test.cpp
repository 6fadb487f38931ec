// Field timing: half-lines per field, the end-of-field rebase, the vertical interrupt and delivery.
#include <cmath>

#include "tests/machine/machine_fixture.h"

namespace {

struct SVideoLog {
    int calls = 0;
    u32 width = 0, lines = 0;
    bool interlaced = false;
    u32 firstPixel = 0;
};
SVideoLog g_video;

void OnVideo(CJaguarSystem*, const u32* px, u32 w, u32 n, bool interlaced, const void*, const void*, u8) {
    g_video.calls++;
    g_video.width = w;
    g_video.lines = n;
    g_video.interlaced = interlaced;
    g_video.firstPixel = px[0];
}
s32 RefuseOutput(CJaguarSystem*) { return 0; }

class FieldTest : public MachineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FieldTest, OneFieldRunsAllHalfLinesAndRebases) {
    const bool pal = GetParam();
    ResetIdle(pal);
    const f64 l = pal ? 32.0 : 63.5555555555 * 0.5;
    sys->RunFrame();
    EXPECT_EQ(sys->frameCount, 1u);
    EXPECT_EQ(sys->now, 0.0);
    // VC counted every half-line of the field and wrapped with the field bit toggled.
    EXPECT_EQ(sys->tom.regs[kTom_VC], 0x800);
    const auto& ev = sys->events.Events();
    bool halfLineQueued = false;
    for (const SJaguarEvent& e : ev)
        if (e.id == kJagEvent_HalfLine) {
            halfLineQueued = true;
            EXPECT_NEAR(e.time, l, 1e-6);
        }
    EXPECT_TRUE(halfLineQueued);
    // The processors' field counts lost the field length.
    EXPECT_LT(std::abs(sys->cyclesGpu), 2 * static_cast<s32>(sys->riscClockMHz * l + 1));
    sys->RunFrame();
    EXPECT_EQ(sys->tom.regs[kTom_VC], 0x000);
    EXPECT_EQ(sys->frameCount, 2u);
}

INSTANTIATE_TEST_SUITE_P(Standards, FieldTest, ::testing::Values(false, true));

TEST_F(MachineTest, VerticalInterruptLatchesAtVi) {
    ResetIdle();
    sys->tomIntEnable = 1;
    sys->tomIntPending = 0;
    sys->RunFrame();
    EXPECT_EQ(sys->tomIntPending & 1, 1u);
}

TEST_F(MachineTest, PictureDeliveredOncePerField) {
    ResetIdle();
    g_video = {};
    sys->host.VideoOut = OnVideo;
    sys->RunFrame();
    EXPECT_EQ(g_video.calls, 1);
    EXPECT_EQ(g_video.width, 320u);  // 1280 clocks / 4 clocks per pixel
    EXPECT_EQ(g_video.lines, 240u);
    EXPECT_FALSE(g_video.interlaced);
    EXPECT_EQ(g_video.firstPixel >> 24, 0xFFu);  // CRY pixels are opaque
}

TEST_F(MachineTest, RefusedOutputStillAdvancesTheFrameCount) {
    ResetIdle();
    g_video = {};
    sys->host.VideoOut = OnVideo;
    sys->host.QueryOutput = RefuseOutput;
    sys->RunFrame();
    sys->RunFrame();
    EXPECT_EQ(g_video.calls, 0);
    EXPECT_EQ(sys->frameCount, 2u);
}

TEST_F(MachineTest, HaltedMachineDoesNothing) {
    ResetIdle();
    sys->flags |= kJagSysFlag_Halted;
    sys->RunFrame();
    EXPECT_EQ(sys->frameCount, 0u);
    sys->Reset();
    EXPECT_EQ(sys->flags & kJagSysFlag_Halted, 0u);
}

TEST_F(MachineTest, TimerReadbackAndStartPhase) {
    ResetIdle();
    EXPECT_EQ(sys->ReadTimerCount(0, 500, 0.0), 0u);  // a stopped timer
    // The prescaler counts down from its register value once per system clock cycle and reloads; the
    // divider counts down once per prescaler period. High half: prescaler, low half: divider.
    struct SCase {
        u16 prescaler, divider;
        f64 cycles;  // since the timer was written
        u16 fast, slow;
    };
    const SCase cases[] = {
        {99, 9, 0, 99, 9},      {99, 9, 1, 98, 9},      {99, 9, 99, 0, 9},     {99, 9, 100, 99, 8},
        {99, 9, 250, 49, 7},    {99, 9, 999, 0, 0},     {99, 9, 1000, 99, 9},  {99, 9, 10250, 49, 7},
        {0xFFFF, 0xFFFF, 70000, 0xFFFF - 4464, 0xFFFE}, {1, 0, 3, 0, 0},
    };
    const f64 clock = sys->BaseClock();
    for (const SCase& c : cases) {
        // Half a cycle in, so the count is the one the cycle started with; and from a start time several
        // fields back, as a timer written long ago has after the field ends rebased it.
        sys->now = 40000.0;
        const u32 v = sys->ReadTimerCount(c.prescaler, c.divider, 40000.0 - (c.cycles + 0.5) / clock);
        EXPECT_EQ(v >> 16, c.fast) << c.prescaler << "/" << c.divider << " after " << c.cycles << " cycles";
        EXPECT_EQ(v & 0xFFFF, c.slow) << c.prescaler << "/" << c.divider << " after " << c.cycles << " cycles";
    }
    sys->now = 0;
    // A start phase places the processors inside the first field.
    sys->startPhase = 1000;
    sys->Reset();
    EXPECT_EQ(sys->cyclesGpu, 1000);
    EXPECT_EQ(sys->cycles68K, 500);
    EXPECT_NEAR(sys->now, 1000 / sys->riscClockMHz, 1e-9);
}

TEST_F(MachineTest, ResetWritesExceptionStubs) {
    ResetIdle();
    EXPECT_EQ(Be32(sys->image + 0x10), 0x00DFFEFCu);
    EXPECT_EQ(Be32(sys->image + 0x14), 0x00DFFEFAu);
    EXPECT_EQ(Be32(sys->image + 0xB8), 0x00DFFEFAu);
    EXPECT_EQ(Be16(sys->image + 0xDFFEFA), 0x4E73);
    EXPECT_EQ(Be16(sys->image + 0xDFFEFC), 0x6000);
    EXPECT_EQ(Be16(sys->image + 0xDFFEFE), 0xFFFE);
    EXPECT_EQ(sys->tomIntEnable, 3u);  // executables start with video and GPU interrupts enabled
}

}  // namespace

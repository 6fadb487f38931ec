// Tom's register map: reset values, HC, PIT, INT1, CLUT mirror, write-only registers, RISC views.
#include "tests/machine/machine_fixture.h"

namespace {

using TomTest = MachineTest;

TEST_F(TomTest, PalResetAndHorizontalCount) {
    ResetIdle(true);
    // HP holds the period less one: 850 stands for 851 counts in each half-line.
    EXPECT_EQ(sys->tom.regs[kTom_HP], 850);
    EXPECT_EQ(sys->tom.regs[kTom_VP], 623);
    sys->lineStartTime = 0;
    sys->now = 0;
    // The mask keeps the ten count bits; bit 10 is checked apart, at the end.
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF00004) & 0x3FF, 0);
    // 16 µs at about 26.59 counts per µs gives 425, which is 851 / 2 rounded down.
    sys->now = 16.0;  // half of a PAL half-line
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF00004) & 0x3FF, 851 / 2);
    sys->now = 100.0;  // clamped at the end of the half-line
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF00004) & 0x3FF, 851);
    // A zero HP must not shrink the range: the count still stops at 851, not at 1.
    sys->tom.regs[kTom_HP] = 0;
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF00004) & 0x3FF, 851);
    // Bit 10 of the stored HC passes through to the read beside the computed count: 0x400 | 0x353
    // = 0x753.
    sys->tom.regs[kTom_HC] = 0x400;
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF00004), 0x400 | 851);
}

TEST_F(TomTest, PitSchedulesAndStops) {
    ResetIdle();
    // Both registers hold a value less one, so 9 and 99 make 10 * 100 = 1000 clocks, about 37.6
    // µs. The event time is in microseconds.
    Bus_MainWrite16(sys.get(), 0xF00052, 9);
    Bus_MainWrite16(sys.get(), 0xF00050, 99);
    ASSERT_TRUE(sys->events.Contains(kJagEvent_TomPit));
    for (const SJaguarEvent& e : sys->events.Events()) {
        if (e.id == kJagEvent_TomPit) {
            EXPECT_NEAR(e.time, 100.0 * 10.0 / 26.590906, 1e-9);
        }
    }
    // Time moves on before the stop, so that pitBaseTime can be seen to take the moment of the
    // write.
    sys->now = 3.0;
    Bus_MainWrite16(sys.get(), 0xF00050, 0);
    EXPECT_FALSE(sys->events.Contains(kJagEvent_TomPit));
    EXPECT_EQ(sys->tom.pitBaseTime, 3.0);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF00050), 0);  // a stopped timer reads 0
}

TEST_F(TomTest, PitExpiryInterruptsWhenEnabled) {
    ResetIdle();
    // Bit 3 is the timer's, in the enable and pending masks alike. 1001 clocks pass in under 38
    // µs, well within the one field run below.
    sys->tomIntEnable = 8;
    Bus_MainWrite16(sys.get(), 0xF00052, 0);
    Bus_MainWrite16(sys.get(), 0xF00050, 1000);
    sys->RunFrame();
    EXPECT_NE(sys->tomIntPending & 8, 0u);
}

TEST_F(TomTest, InterruptControl) {
    ResetIdle();
    sys->tomIntPending = 0x1F;
    // The low byte replaces the enable mask; set bits in the high byte clear pending ones: 0x1F
    // without 0x04 leaves 0x1B. Reads give the pending bits, in either byte.
    Bus_MainWrite16(sys.get(), 0xF000E0, 0x0405);
    EXPECT_EQ(sys->tomIntEnable, 5u);
    EXPECT_EQ(sys->tomIntPending, 0x1Bu);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF000E0), 0x1B);
    EXPECT_EQ(Bus_MainRead8(sys.get(), 0xF000E0), 0x1B);
    EXPECT_EQ(Bus_MainRead8(sys.get(), 0xF000E1), 0x1B);
    // A byte write acts on its own half alone. Had 0x03 also reached the clear half, bits 0 and 1
    // would be gone and the next check would not find 0x1A.
    Bus_MainWrite8(sys.get(), 0xF000E1, 0x03);
    EXPECT_EQ(sys->tomIntEnable, 3u);
    Bus_MainWrite8(sys.get(), 0xF000E0, 0x01);
    EXPECT_EQ(sys->tomIntPending, 0x1Au);
    Bus_MainWrite16(sys.get(), 0xF000E2, 0xFFFF);  // INT2 is ignored
    EXPECT_EQ(sys->tomIntEnable, 3u);
}

TEST_F(TomTest, WriteOnlyRegistersReadTheImage) {
    ResetIdle();
    Bus_MainWrite16(sys.get(), 0xF00028, 0x1234);
    EXPECT_EQ(sys->tom.regs[kTom_VMODE], 0x1234);
    // The read is compared with the image bytes, not with the value just written to the register.
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF00028), Be16(sys->image + 0xF00028));
    Bus_MainWrite8(sys.get(), 0xF0002F, 0x99);  // low byte of HP
    EXPECT_EQ(sys->tom.regs[kTom_HP] & 0xFF, 0x99);
    Bus_MainWrite16(sys.get(), 0xF00100, 0xABCD);  // not a register: image
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF00100), 0xABCD);
}

TEST_F(TomTest, ClutKeepsBothCopiesEqual) {
    ResetIdle();
    // The two copies lie 0x200 apart, and a write to either one must show in both.
    Bus_MainWrite8(sys.get(), 0xF00402, 0x12);
    EXPECT_EQ(Bus_MainRead8(sys.get(), 0xF00402), 0x12);
    EXPECT_EQ(Bus_MainRead8(sys.get(), 0xF00602), 0x12);
    Bus_MainWrite16(sys.get(), 0xF00604, 0x3456);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF00404), 0x3456);
    Bus_MainWrite32(sys.get(), 0xF08408, 0xCAFEF00D);  // alias window
    EXPECT_EQ(Bus_MainRead32(sys.get(), 0xF00408), 0xCAFEF00Du);
    EXPECT_EQ(Bus_MainRead32(sys.get(), 0xF00608), 0xCAFEF00Du);
}

TEST_F(TomTest, RiscLongWriteOverVmodeIsDropped) {
    ResetIdle();
    const u16 vmode = sys->tom.regs[kTom_VMODE];
    // This long spans VMODE and BORD1, and both halves are lost; the same registers accept
    // separate word writes from the GPU view.
    Bus_ViewWrite32(sys.get(), kBusView_Gpu, 0xF00028, 0x11112222);
    EXPECT_EQ(sys->tom.regs[kTom_VMODE], vmode);
    EXPECT_EQ(sys->tom.regs[kTom_BORD1], 0);
    Bus_ViewWrite16(sys.get(), kBusView_Gpu, 0xF00028, 0x1111);
    Bus_ViewWrite16(sys.get(), kBusView_Gpu, 0xF0002A, 0x2222);
    EXPECT_EQ(sys->tom.regs[kTom_VMODE], 0x1111);
    EXPECT_EQ(sys->tom.regs[kTom_BORD1], 0x2222);
    // The 68000 view has no such rule: its long write is two word writes.
    Bus_MainWrite32(sys.get(), 0xF00028, 0x33334444);
    EXPECT_EQ(sys->tom.regs[kTom_VMODE], 0x3333);
}

TEST_F(TomTest, LineBufferWindow) {
    ResetIdle();
    Bus_MainWrite16(sys.get(), 0xF00800, 0x1357);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF08800), 0x1357);  // bit 15 alias
    // Accesses from 0xF01800 are redirected to lineWindowBase, so offset 0 of the window lands at
    // 0xF00900 in the image.
    sys->tom.lineWindowBase = 0xF00900;
    Bus_MainWrite16(sys.get(), 0xF01800, 0x2468);
    EXPECT_EQ(Be16(sys->image + 0xF00900), 0x2468);
}

}  // namespace

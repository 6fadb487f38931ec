// Address decode of the bus views: DRAM mirror, cartridge area, straddles, masked accesses, split
// 32-bit accesses, open bus per view and breakpoints.
#include <string>
#include <vector>

#include "machine/links.h"
#include "tests/machine/machine_fixture.h"

namespace {

std::vector<std::string> g_calls;

u16 RecordRead16(CJaguarSystem*, u32 a) {
    g_calls.push_back("r16 " + std::to_string(a));
    return static_cast<u16>(a);
}
u8 RecordRead8(CJaguarSystem*, u32) { return 0; }
void RecordWrite16(CJaguarSystem*, u32 a, u16 v) { g_calls.push_back("w16 " + std::to_string(a) + "=" + std::to_string(v)); }
void RecordWrite8(CJaguarSystem*, u32, u8) {}

using BusTest = MachineTest;

TEST_F(BusTest, FreshMachineContents) {
    EXPECT_EQ(Bus_MainRead8(sys.get(), 0x000000), 0x00);
    EXPECT_EQ(Bus_MainRead8(sys.get(), 0x0000FF), 0x00);
    EXPECT_EQ(Bus_MainRead8(sys.get(), 0x000100), 0xFF);
    EXPECT_EQ(Bus_MainRead8(sys.get(), 0x1FFFFF), 0xFF);
    EXPECT_EQ(Bus_MainRead32(sys.get(), 0x800000), 0u);
    EXPECT_TRUE(sys->m68kCpu.IsBound());
}

TEST_F(BusTest, DramMirrorsEvery2MB) {
    sys->image[0] = 0x5A;
    EXPECT_EQ(Bus_MainRead8(sys.get(), 0x200000), 0x5A);
    EXPECT_EQ(Bus_MainRead8(sys.get(), 0x600000), 0x5A);
    Bus_MainWrite8(sys.get(), 0x7FFFFF, 0x77);
    EXPECT_EQ(sys->image[0x1FFFFF], 0x77);
    // A long that crosses the end of DRAM wraps within the mirror.
    Bus_MainWrite32(sys.get(), 0x1FFFFE, 0x11223344);
    EXPECT_EQ(sys->image[0x1FFFFE], 0x11);
    EXPECT_EQ(sys->image[0x1FFFFF], 0x22);
    EXPECT_EQ(sys->image[0x000000], 0x33);
    EXPECT_EQ(sys->image[0x000001], 0x44);
}

TEST_F(BusTest, CartridgeIsReadOnly) {
    sys->image[0x800000] = 0xAB;
    Bus_MainWrite8(sys.get(), 0x800000, 0x00);
    Bus_MainWrite32(sys.get(), 0x800000, 0);
    EXPECT_EQ(Bus_MainRead8(sys.get(), 0x800000), 0xAB);
    EXPECT_TRUE(dbg->lines.empty());
}

TEST_F(BusTest, StraddleIsReportedAndReadsZero) {
    sys->image[0xDFFEFF] = 0x12;
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xDFFEFF), 0);
    ASSERT_EQ(dbg->lines.size(), 1u);
    EXPECT_EQ(dbg->lines[0], "Read straddles regions: 00DFFEFF -> 00DFFF01");
    Bus_MainWrite32(sys.get(), 0xDFFEFE, 0xFFFFFFFF);
    ASSERT_EQ(dbg->lines.size(), 2u);
    EXPECT_EQ(dbg->lines[1], "Write straddles regions: 00DFFEFE -> 00DFFF02");
}

TEST_F(BusTest, MaskedAccessesPastTheTop) {
    // A long read at FFFFFE is made at FFFFFC; install a recording page there.
    Bus_InstallRead(sys.get(), 0xFFFF00, 0xFFFFFF, RecordRead8, RecordRead16, nullptr);
    g_calls.clear();
    EXPECT_EQ(Bus_MainRead32(sys.get(), 0xFFFFFE), 0xFFFCFFFEu);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0], "r16 " + std::to_string(0xFFFFFE));
    EXPECT_EQ(g_calls[1], "r16 " + std::to_string(0xFFFFFC));
    // Addresses above 24 bits wrap into the space: 0x1000010 reads DRAM 0x10.
    sys->image[0x10] = 0x42;
    EXPECT_EQ(Bus_Read8Masked(sys.get(), 0x1000010), 0x42);
}

TEST_F(BusTest, Missing32BitHandlersSplitInOrder) {
    Bus_InstallRead(sys.get(), 0xE80000, 0xE800FF, RecordRead8, RecordRead16, nullptr);
    Bus_InstallWrite(sys.get(), 0xE80000, 0xE800FF, RecordWrite8, RecordWrite16, nullptr);
    g_calls.clear();
    EXPECT_EQ(Bus_MainRead32(sys.get(), 0xE80010), (0xE80010u & 0xFFFF) << 16 | (0xE80012u & 0xFFFF));
    Bus_MainWrite32(sys.get(), 0xE80020, 0x12345678);
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[0], "r16 " + std::to_string(0xE80012));  // low half first
    EXPECT_EQ(g_calls[1], "r16 " + std::to_string(0xE80010));
    EXPECT_EQ(g_calls[2], "w16 " + std::to_string(0xE80020) + "=" + std::to_string(0x1234));  // high half first
    EXPECT_EQ(g_calls[3], "w16 " + std::to_string(0xE80022) + "=" + std::to_string(0x5678));
}

TEST_F(BusTest, OpenBusPerView) {
    EXPECT_EQ(Bus_MainRead8(sys.get(), 0xFC1234), 0xFF);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xFC1234), 0xFFFF);
    EXPECT_EQ(Bus_ViewRead8(sys.get(), kBusView_Gpu, 0xFC1234), 0);
    EXPECT_EQ(Bus_ViewRead16(sys.get(), kBusView_Dsp, 0xFC1234), 0);
    // The boot ROM window reads the image in every view.
    sys->image[0xE00010] = 0x99;
    EXPECT_EQ(Bus_ViewRead8(sys.get(), kBusView_Gpu, 0xE00010), 0x99);
    EXPECT_EQ(Bus_MainRead8(sys.get(), 0xE00010), 0x99);
}

TEST_F(BusTest, BreakpointStopsAndAccessCompletes) {
    sys->breakpointFlags[0x1002] = 2;  // read
    sys->breakpointFlags[0x2001] = 4;  // write
    dbg->breakpoints.push_back({kDbgList_Read, 0x1002});
    dbg->breakpoints.push_back({kDbgList_Write, 0x2001});
    Bus_MainRead32(sys.get(), 0x1000);
    Bus_MainWrite16(sys.get(), 0x2000, 0xBEEF);
    Bus_MainRead8(sys.get(), 0x2001);  // a read of a write-only flagged byte does not stop
    ASSERT_EQ(dbg->lines.size(), 2u);
    EXPECT_EQ(dbg->lines[0], "Hit read breakpoint at 0x1000 (size 4)");
    EXPECT_EQ(dbg->lines[1], "Hit write breakpoint at 0x2000 (size 2)");
    EXPECT_EQ(dbg->pauses, 2u);
    EXPECT_EQ(dbg->polls, 2u);
    EXPECT_EQ(Be16(sys->image + 0x2000), 0xBEEF);
}

TEST_F(BusTest, LaneHelpers) {
    u32 r = 0x11223344;
    EXPECT_EQ(Bus_GetRegByte(r, 0), 0x11);
    EXPECT_EQ(Bus_GetRegByte(r, 3), 0x44);
    EXPECT_EQ(Bus_GetRegWord(r, 1), 0x2233);
    Bus_SetRegByte(&r, 0xAA, 2);
    EXPECT_EQ(r, 0x1122AA44u);
    Bus_SetRegWord(&r, 0xBBCC, 0);
    EXPECT_EQ(r, 0xBBCCAA44u);
}

// A machine built after the bound one is gone starts from a clean processor.
TEST_F(BusTest, TeardownLeavesNoProcessorBehind) {
    Link68K_SetReg(sys.get(), kM68KReg_D0, 0x1234);
    sys.reset();
    CJaguarSystem next;
    EXPECT_TRUE(next.m68kCpu.IsBound());
    EXPECT_EQ(Link68K_GetReg(&next, kM68KReg_D0), 0u);
}

TEST_F(BusTest, DebugContextsAreRegistered) {
    // 12 program registers, 32 + 32 banked ones for the RISC contexts, then the 68000's 18.
    ASSERT_EQ(dbg->registers.size(), 12u + 64u + 18u);
    EXPECT_EQ(dbg->registers[1], "PC");
    EXPECT_EQ(dbg->registers[12], "R00");
    EXPECT_EQ(dbg->registers[44], "AR00");
    EXPECT_EQ(dbg->registers[76], "PC");
    EXPECT_EQ(dbg->registers.back(), "A7");
}

}  // namespace

// Register interface, reset and the save-state block.
#include <cstring>
#include <vector>

#include "tests/cpu68k/cpu_fixture.h"

namespace m68ktest {
namespace {

using StateTest = CpuTest;

// Writing SR through the register index changes the state bits but leaves A7 alone, whereas
// M68K_SetSR also banks A7 in isp and loads usp. Callers of the two must not be swapped, or A7
// ends up holding the wrong stack.
TEST_F(StateTest, SrIndexWritesWithoutStackSwitchInstructionsSwitch) {
    A(7) = 0x7000;
    M68K_SetReg(kM68KReg_SR, 0x0000);
    EXPECT_EQ(A(7), 0x7000u);  // supervisor pointer stays in A7
    // With S now clear, the USP index reads the live A7, not the banked usp field that SetUp
    // filled with 0x6000.
    EXPECT_EQ(M68K_GetReg(kM68KReg_USP), 0x7000u);
    SetUp();
    A(7) = 0x7000;
    M68K_SetSR(0x0000);
    EXPECT_EQ(A(7), kUserStackTop);
    EXPECT_EQ(g_m68k.isp, 0x7000u);
    // MOVE #0,SR by instruction does the same.
    SetUp();
    // SetUp has put SR back to 0x2700; the instruction is privileged and would trap from user
    // state.
    Code({0x46FC, 0x0000});
    Step();
    EXPECT_EQ(A(7), kUserStackTop);
    EXPECT_EQ(g_m68k.isp, kStackTop);
}

TEST_F(StateTest, SrMaskDropsMasterAndT0) {
    // The value is 0xF700. Dropping 0x1000 (M) and 0x4000 (T0) leaves 0xA700: trace bit 0x8000, S
    // and interrupt mask 7.
    M68K_SetSR(0x2700 | 0x1000 | 0x4000 | 0x8000);
    EXPECT_EQ(g_m68k.m, 0u);
    EXPECT_EQ(g_m68k.t0, 0u);
    EXPECT_EQ(M68K_GetSR(), 0xA700);
}

// Stack pointer indices resolve to A7 or to a banked field depending on the current state, so USP
// is checked in both supervisor and user state. Narrow registers are cut to their width on
// writing: SFC keeps three bits (0xFF becomes 7) and IR sixteen. PrefAddr ignores writes, and
// index 32 reads as 0.
TEST_F(StateTest, RegisterIndexTable) {
    g_m68k.usp = 0x1111;
    A(7) = 0x2222;
    EXPECT_EQ(M68K_GetReg(kM68KReg_USP), 0x1111u);  // supervisor: banked
    EXPECT_EQ(M68K_GetReg(kM68KReg_ISP), 0x2222u);  // S set, M clear: A7
    EXPECT_EQ(M68K_GetReg(kM68KReg_SP), 0x2222u);
    M68K_SetReg(kM68KReg_SFC, 0xFF);
    EXPECT_EQ(M68K_GetReg(kM68KReg_SFC), 7u);
    M68K_SetReg(kM68KReg_IR, 0x12345);
    EXPECT_EQ(M68K_GetReg(kM68KReg_IR), 0x2345u);
    M68K_SetReg(kM68KReg_PrefAddr, 5);
    EXPECT_EQ(M68K_GetReg(kM68KReg_PrefAddr), 0u);
    EXPECT_EQ(M68K_GetReg(kM68KReg_CpuType), 1u);
    EXPECT_EQ(M68K_GetReg(32), 0u);
    M68K_SetReg(40, 1);  // ignored
    M68K_SetSR(0);
    EXPECT_EQ(M68K_GetReg(kM68KReg_USP), A(7));
    // In user state the write has to land in A7 itself, or the running program would keep its old
    // stack.
    M68K_SetReg(kM68KReg_USP, 0x3330);
    EXPECT_EQ(A(7), 0x3330u);
}

// With the overlay armed, PC and stack pointer come from the hook table instead of the vectors at
// 0 and 4. Those two longs, filled by SetUp, read as zero afterwards. The armed flag and the data
// registers outlive the reset.
TEST_F(StateTest, ResetWithOverlay) {
    SM68KHookTable* t = flathost::HookTable();
    t->flags |= kM68KHookFlag_OverlayArmed;
    t->overlayPc = 0x802000;
    t->overlaySsp = 0x4000;
    t->resetCleared = 9;
    D(3) = 0x33;
    // Starting from user state shows that reset returns to supervisor state and keeps the user
    // stack pointer in usp before A7 is replaced.
    M68K_SetSR(0x0000);
    g_m68k.pendingLevel = 0x200;
    g_m68k.stopState = 3;
    M68K_Reset(t);
    EXPECT_EQ(g_m68k.pc, 0x802000u);
    EXPECT_EQ(A(7), 0x4000u);
    EXPECT_EQ(flathost::Peek32(0), 0u);
    EXPECT_EQ(flathost::Peek32(4), 0u);
    EXPECT_EQ(M68K_GetSR() & 0xFF00, 0x2700);
    EXPECT_EQ(g_m68k.pendingLevel, 0u);
    EXPECT_EQ(g_m68k.stopState, 0u);
    EXPECT_EQ(g_m68k.resetCycles, 40u);
    EXPECT_EQ(t->resetCleared, 0u);
    EXPECT_EQ(D(3), 0x33u);
    EXPECT_EQ(g_m68k.usp, kUserStackTop);  // the user pointer was banked
    EXPECT_TRUE(t->flags & kM68KHookFlag_OverlayArmed);
}

// Reset accepts an odd PC without complaint; the address error arises only when the first opcode
// is fetched. The six-byte frame below 0x7000 has SR at 0x6FFA and the PC at 0x6FFC, and the
// handler address comes from vector 3 at address 12.
TEST_F(StateTest, OddResetPcFaultsOnFirstFetch) {
    flathost::Poke32(0, 0x7000);
    flathost::Poke32(4, 0x3001);
    M68K_Reset(flathost::HookTable());
    EXPECT_EQ(flathost::Run(1), 40);  // the reset's own cycles come first
    flathost::Run(1);
    EXPECT_EQ(flathost::Peek32(0x7000 - 4), 0x3001u);
    EXPECT_EQ(g_m68k.pc, flathost::Peek32(12));
}

// Saves in two passes: with a null buffer of size 0 the call only advances the cursor, which gives
// the size to allocate. The cursor must go back to 0 before the real pass.
std::vector<u8> Save() {
    u32 cursor = 0;
    M68K_SaveBlock(flathost::HookTable(), nullptr, 0, &cursor);  // measure
    std::vector<u8> buf(cursor);
    cursor = 0;
    M68K_SaveBlock(flathost::HookTable(), buf.data(), (u32)buf.size(), &cursor);
    return buf;
}

TEST_F(StateTest, SaveLoadRoundTrip) {
    for (u32 i = 0; i < 15; ++i) g_m68k.regs[i] = 0x1000 * i + 1;
    M68K_SetSR(0x2519);
    g_m68k.pc = 0x123456;
    g_m68k.ppc = 0x123450;
    g_m68k.vbr = 0x800;
    g_m68k.pendingLevel = 0x200;
    g_m68k.stopState = kM68KStop_Stopped;
    flathost::HookTable()->overlayPc = 0xABCDEF;
    std::vector<u8> buf = Save();
    // The stream is a four-byte size word, 128 bytes of processor state and 32 bytes of hook table
    // fields. The size word covers only the 128.
    ASSERT_EQ(buf.size(), 4u + 128u + 32u);
    EXPECT_EQ(buf[0], 128);
    SM68KState before = g_m68k;
    // SetUp wipes the machine, and overlayPc is cleared too, so matching values afterwards can
    // only have come from the stream.
    SetUp();
    flathost::HookTable()->overlayPc = 0;
    u32 cursor = 0;
    ASSERT_TRUE(M68K_LoadBlock(flathost::HookTable(), buf.data(), (u32)buf.size(), &cursor, 20));
    EXPECT_EQ(cursor, buf.size());
    EXPECT_EQ(std::memcmp(g_m68k.regs, before.regs, sizeof(before.regs)), 0);
    EXPECT_EQ(M68K_GetSR(), 0x2519);
    EXPECT_EQ(g_m68k.pc, 0x123456u);
    EXPECT_EQ(g_m68k.vbr, 0x800u);
    EXPECT_EQ(g_m68k.pendingLevel, 0x200u);
    EXPECT_EQ(g_m68k.stopState, (u32)kM68KStop_Stopped);
    EXPECT_EQ(g_m68k.usp, before.usp);
    EXPECT_EQ(flathost::HookTable()->overlayPc, 0xABCDEFu);

    // Version 12: registers only.
    SetUp();
    flathost::HookTable()->overlayPc = 0;
    cursor = 0;
    // The same bytes read as version 12 stop at 4 + 128 = 132: the hook table part is not consumed
    // and overlayPc stays 0.
    ASSERT_TRUE(M68K_LoadBlock(flathost::HookTable(), buf.data(), (u32)buf.size(), &cursor, 12));
    EXPECT_EQ(cursor, 132u);
    EXPECT_EQ(flathost::HookTable()->overlayPc, 0u);
    EXPECT_EQ(g_m68k.pc, 0x123456u);
}

TEST_F(StateTest, LoadRefusesShortOrForeignBlocks) {
    std::vector<u8> buf = Save();
    // Byte 12 is offset 8 of the state block, the halt word, and byte 8 is offset 4, the STOP
    // word. Halt alone loads as halted; once both are set, STOP wins.
    buf[12] = 1;  // halt word together with the STOP word: loads as stopped
    u32 cursor = 0;
    ASSERT_TRUE(M68K_LoadBlock(flathost::HookTable(), buf.data(), (u32)buf.size(), &cursor, 20));
    EXPECT_EQ(g_m68k.stopState, (u32)kM68KStop_Halted);
    buf[8] = 1;
    cursor = 0;
    ASSERT_TRUE(M68K_LoadBlock(flathost::HookTable(), buf.data(), (u32)buf.size(), &cursor, 20));
    EXPECT_EQ(g_m68k.stopState, (u32)kM68KStop_Stopped);

    // The PC serves as a marker: a refused load must leave both the machine and the cursor as they
    // were. The cursor is not reset between the three attempts, so each also relies on the
    // previous one not moving it.
    g_m68k.pc = 0x777;
    cursor = 0;
    EXPECT_FALSE(M68K_LoadBlock(flathost::HookTable(), buf.data(), 100, &cursor, 20));
    EXPECT_FALSE(M68K_LoadBlock(flathost::HookTable(), buf.data(), 3, &cursor, 20));
    std::vector<u8> bad = buf;
    bad[0] = 200;  // a block size other than 128
    EXPECT_FALSE(M68K_LoadBlock(flathost::HookTable(), bad.data(), (u32)bad.size(), &cursor, 20));
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(g_m68k.pc, 0x777u);
}

// Values from a stream are checked or masked where they are read: the pending level indexes the
// interrupt vectors, the running bit belongs to the live machine, the reset cycles bound a slice.
TEST_F(StateTest, LoadedValuesAreMaskedOrRefused) {
    g_m68k.resetCycles = 40;  // a reset not yet charged
    std::vector<u8> buf = Save();
    // Overwrites one 32-bit field in host byte order. The offsets below add 4 for the size word,
    // and 128 more for fields of the hook table part.
    auto put = [](std::vector<u8>& b, u32 at, u32 v) { std::memcpy(b.data() + at, &v, 4); };
    g_m68k.resetCycles = 0;
    u32 cursor = 0;
    ASSERT_TRUE(M68K_LoadBlock(flathost::HookTable(), buf.data(), (u32)buf.size(), &cursor, 20));
    EXPECT_EQ(g_m68k.resetCycles, 40u);

    std::vector<u8> bad = buf;
    // The level is held in bits 8 to 10, so 0xFFFFFF00 is masked to 0x700, level 7. Of the
    // all-ones flags only the overlay bit survives.
    put(bad, 4 + 116, 0xFFFFFF00u);  // pending level far above 7
    put(bad, 4 + 128, 0xFFFFFFFFu);  // hook flags, running bit included
    flathost::HookTable()->flags = 0;
    cursor = 0;
    ASSERT_TRUE(M68K_LoadBlock(flathost::HookTable(), bad.data(), (u32)bad.size(), &cursor, 20));
    EXPECT_EQ(g_m68k.pendingLevel, 0x700u);
    EXPECT_EQ(flathost::HookTable()->flags, (u32)kM68KHookFlag_OverlayArmed);

    bad = buf;
    // This field is refused, not masked, and the unchanged PC shows that the check comes before
    // any state is overwritten.
    put(bad, 4 + 128 + 16, 100000u);  // reset cycles no reset takes
    g_m68k.pc = 0x4444;
    cursor = 0;
    EXPECT_FALSE(M68K_LoadBlock(flathost::HookTable(), bad.data(), (u32)bad.size(), &cursor, 20));
    EXPECT_EQ(g_m68k.pc, 0x4444u);
    EXPECT_EQ(cursor, 0u);
}

// Only 6 bytes are left after the cursor, yet it moves by the full 164. A caller can thus compare
// the cursor with the buffer size to detect a short stream.
TEST_F(StateTest, SaveIntoShortStreamStillAdvancesCursor) {
    std::vector<u8> buf(10, 0xEE);
    u32 cursor = 4;
    M68K_SaveBlock(flathost::HookTable(), buf.data(), (u32)buf.size(), &cursor);
    EXPECT_EQ(cursor, 4u + 164u);
    EXPECT_EQ(buf[4], 128);
    EXPECT_EQ(buf[3], 0xEE);
}

}  // namespace
}  // namespace m68ktest

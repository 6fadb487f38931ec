// A small program assembled at test time with the m68k GNU assembler, run on the flat memory.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/test_paths.h"
#include "tests/cpu68k/cpu_fixture.h"

namespace m68ktest {
namespace {

// The results the test reads are the sorted words at 0x3000, fib(20) at 0x3100, five ASCII digits
// at 0x3200 to 0x3204 and D0 at 0x3110. DBRA runs its loop count + 1 times, so 6 means seven
// passes. The digits are written backwards from 0x3205: 54321 / 10 leaves remainder 1, stored
// first at 0x3204.
const char* const kProgram = R"(
        .text
start:  lea     0x3000,%a0          | bubble sort of 8 signed words at 0x3000
        moveq   #6,%d7
outer:  movea.l %a0,%a1
        moveq   #6,%d6
inner:  move.w  (%a1)+,%d0
        cmp.w   (%a1),%d0
        ble.s   1f
        move.w  (%a1),-2(%a1)
        move.w  %d0,(%a1)
1:      dbra    %d6,inner
        dbra    %d7,outer
        moveq   #20,%d0
        bsr.s   fib
        move.l  %d1,0x3100
        move.l  #54321,%d2           | decimal digits through DIVU
        lea     0x3205,%a2
        moveq   #4,%d3
2:      divu.w  #10,%d2
        swap    %d2
        addi.b  #'0',%d2
        move.b  %d2,-(%a2)
        clr.w   %d2
        swap    %d2
        dbra    %d3,2b
        movem.l %d0-%d7/%a0-%a2,-(%sp)
        moveq   #0,%d0
        movem.l (%sp)+,%d0-%d7/%a0-%a2
        move.l  %d0,0x3110
        illegal
fib:    moveq   #0,%d1               | d1 = fib(d0)
        moveq   #1,%d2
        subq.w  #1,%d0
3:      move.l  %d1,%d4
        add.l   %d2,%d1
        move.l  %d4,%d2
        dbra    %d0,3b
        rts
)";

#ifndef _WIN32
bool Assemble(const std::string& dir, std::string* image) {
    const std::string src = dir + "/prog.s", obj = dir + "/prog.o", bin = dir + "/prog.bin";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the assembler opens it.
    std::ofstream(src) << kProgram;
    const std::string as = std::string(KORV_M68K_AS) + " -m68000 -o " + obj + " " + src;
    // Extracts the raw .text bytes without linking. That works because the branches are
    // PC-relative and the fixed addresses are all data.
    const std::string cp = std::string(KORV_M68K_OBJCOPY) + " -O binary -j .text " + obj + " " + bin;
    if (std::system(as.c_str()) != 0 || std::system(cp.c_str()) != 0) return false;
    return korvtest::ReadFileBytes(bin, *image);
}
#endif

TEST_F(CpuTest, AssembledProgramRunsToItsEnd) {
#ifdef _WIN32
    GTEST_SKIP() << "the m68k assembler is a build-host tool";
#else
    // A missing tool skips the test; once it is there, a failed assembly is a test failure.
    if (!std::filesystem::exists(KORV_M68K_AS)) GTEST_SKIP() << "m68k-linux-gnu-as is not installed";
    std::string image;
    ASSERT_TRUE(Assemble(korvtest::ScratchDir("m68k_asm_program"), &image));
    ASSERT_GT(image.size(), 20u);
    for (size_t i = 0; i < image.size(); ++i) flathost::Poke8(kCodeBase + (u32)i, (u8)image[i]);
    const s16 values[8] = {5, -3, 200, 0, 7, 7, -100, 42};
    for (u32 i = 0; i < 8; ++i) flathost::Poke16(0x3000 + 2 * i, (u16)values[i]);
    D(0) = 0x5555;
    u32 total = 0;
    // Runs in slices until PC rests on ILLEGAL (0x4AFC). The limit of 100 slices ends the loop if
    // the program never gets there.
    for (int slice = 0; slice < 100 && flathost::Peek16(g_m68k.pc) != 0x4AFC; ++slice) total += flathost::Run(2000);
    const u32 end = g_m68k.pc;
    // One more slice must not move PC.
    flathost::Run(2000);
    EXPECT_EQ(g_m68k.pc, end) << "ILLEGAL stalls";
    // Ends stalled on ILLEGAL, the last opcode before fib.
    EXPECT_EQ(flathost::Peek16(g_m68k.pc), 0x4AFC);
    EXPECT_GT(total, 1000u);
    s16 sorted[8];
    std::copy(values, values + 8, sorted);
    std::sort(sorted, sorted + 8);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ((s16)flathost::Peek16(0x3000 + 2 * i), sorted[i]) << i;
    EXPECT_EQ(flathost::Peek32(0x3100), 6765u);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(flathost::Peek8(0x3200 + i), (u8)"54321"[i]) << i;
    // D0 was cleared between the two MOVEMs, so a match with the stored copy, together with the
    // balanced stack below, covers the save and restore.
    EXPECT_EQ(flathost::Peek32(0x3110), D(0));
    EXPECT_EQ(A(7), kStackTop);
#endif
}

}  // namespace
}  // namespace m68ktest

// The machine running real 68000 code: a program assembled at test time by the installed binutils, and
// the memory-track simulator from the console maker's kit.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/links.h"
#include "tests/common/test_paths.h"
#include "tests/machine/machine_fixture.h"

namespace {

// Assembles and links 68000 source at origin into raw bytes with m68k-linux-gnu-as and objcopy; false when the tools are missing.
bool Assemble(const std::string& source, u32 origin, std::string* bytes) {
    const std::string dir = korvtest::ScratchDir("machine_asm");
    const std::string s = dir + "/prog.s", o = dir + "/prog.o", e = dir + "/prog.elf", b = dir + "/prog.bin";
    if (!korvtest::WriteFileBytes(s, source)) return false;
    char org[16];
    std::snprintf(org, sizeof(org), "0x%X", origin);
    const std::string cmd = "m68k-linux-gnu-as -m68000 -o " + o + " " + s + " > /dev/null 2>&1 && m68k-linux-gnu-ld -Ttext=" +
                            org + " -o " + e + " " + o + " > /dev/null 2>&1 && m68k-linux-gnu-objcopy -O binary -j .text " + e +
                            " " + b + " > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    return korvtest::ReadFileBytes(b, *bytes);
}

std::vector<u8> Make601B(const std::string& code, u32 load) {
    std::vector<u8> exe(36, 0);
    exe[0] = 0x60;
    exe[1] = 0x1B;
    PutBe32(exe.data() + 2, static_cast<u32>(code.size()));
    PutBe32(exe.data() + 22, load);
    exe.insert(exe.end(), code.begin(), code.end());
    return exe;
}

TEST_F(MachineTest, AssembledProgramRunsAndTakesTheVerticalInterrupt) {
#ifdef _WIN32
    GTEST_SKIP() << "the assembler runs on the build host only";
#endif
    // Counts vertical interrupts in 0x1000 and loops counting in 0x1004.
    const std::string src = R"(
        .text
start:  move.l  #vbl,0x100          | the console answers the level-2 acknowledge with vector 64
        move.l  #vbl,0x68           | and the autovector, in case
        move.w  #0x2100,%sr         | allow level 2
        move.w  #1,0xF000E0         | enable the video interrupt
loop:   addq.l  #1,0x1004
        bra.s   loop
vbl:    addq.l  #1,0x1000
        move.w  #0x0101,0xF000E0    | acknowledge, keep it enabled
        rte
)";
    std::string code;
    if (!Assemble(src, 0x4000, &code)) GTEST_SKIP() << "m68k-linux-gnu-as not available";
    std::vector<u8> exe = Make601B(code, 0x4000);
    ASSERT_TRUE(sys->LoadSoftware(exe.data(), static_cast<u32>(exe.size())));
    sys->Reset();
    std::memset(sys->image + 0x1000, 0, 8);
    for (int i = 0; i < 5; i++) sys->RunFrame();
    EXPECT_EQ(Be32(sys->image + 0x1000), 5u) << std::hex << "pc " << Link68K_GetReg(16) << " sr " << Link68K_GetReg(17)
        << " en " << sys->tomIntEnable << " pend " << sys->tomIntPending << " v68 " << Be32(sys->image + 0x68)
        << " cnt " << Be32(sys->image + 0x1004);
    EXPECT_GT(Be32(sys->image + 0x1004), 1000u);
}

TEST_F(MachineTest, MemoryTrackSimulatorInstallsItsServices) {
    std::string bytes;
    if (!korvtest::ReadFileBytes(korvtest::TestDataPath("console-sdk/nvmsim.rom"), bytes)) GTEST_SKIP();
    ASSERT_TRUE(sys->LoadSoftware(reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(bytes.size())));
    EXPECT_EQ(sys->runAddress, 0x802000u);
    sys->Reset();
    for (int i = 0; i < 10; i++) sys->RunFrame();
    EXPECT_EQ(Be32(sys->image + 0x2400), 0x5F4E564Du);  // '_NVM'
}

}  // namespace

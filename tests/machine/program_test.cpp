// The machine running real 68000 code: a program assembled at test time by the installed binutils, and
// the memory-track simulator from the console maker's kit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/state_stream.h"
#include "cpu68k/m68k.h"
#include "cpu68k/m68k_internal.h"  // the loop probe's countdown
#include "machine/bus.h"
#include "machine/links.h"
#include "risc/risc.h"
#include "tests/common/test_paths.h"
#include "tests/risc/risc_asm.h"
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

// Assembles source at 0x4000, loads it as a program file and resets the machine; false when the assembler
// is missing (a program that does not load fails the test).
bool LoadAssembled(CJaguarSystem* sys, const std::string& source) {
    std::string code;
    if (!Assemble(source, 0x4000, &code)) return false;
    const std::vector<u8> exe = Make601B(code, 0x4000);
    EXPECT_TRUE(sys->LoadSoftware(exe.data(), static_cast<u32>(exe.size())));
    sys->Reset();
    return true;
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
    if (!LoadAssembled(sys.get(), src)) GTEST_SKIP() << "m68k-linux-gnu-as not available";
    std::memset(sys->image + 0x1000, 0, 8);
    for (int i = 0; i < 5; i++) sys->RunFrame();
    EXPECT_EQ(Be32(sys->image + 0x1000), 5u) << std::hex << "pc " << Link68K_GetReg(sys.get(), 16) << " sr " << Link68K_GetReg(sys.get(), 17)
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

// The 68000 reads plain memory straight from the image; the bus's rules still hold at the edges: the 2 MB of
// DRAM repeat up to 0x800000 byte by byte (a long across the end of a repeat takes bytes from both ends), a long
// across 0x800000 takes the bytes at their own addresses, and a byte marked for a read breakpoint stops there,
// whether data or an instruction's own words are read.
TEST_F(MachineTest, ProgramReadsFollowTheBusAtTheEdgesOfMemory) {
#ifdef _WIN32
    GTEST_SKIP() << "the assembler runs on the build host only";
#endif
    const std::string src = R"(
        .text
start:  move.l  0x3FFFFE,%d0
        move.w  0x600010,%d1
        move.l  0x7FFFFE,%d2
        move.b  0x5FFFFF,%d3
        move.w  0x201234,%d4
        move.l  0x9FFFFC,%d5
        move.l  %d0,0x1000
        move.w  %d1,0x1004
        move.l  %d2,0x1008
        move.b  %d3,0x100C
        move.w  %d4,0x100E
        move.l  %d5,0x1010
idle:   bra.s   idle
)";
    if (!LoadAssembled(sys.get(), src)) GTEST_SKIP() << "m68k-linux-gnu-as not available";
    const u32 edges[] = {0x1FFFFE, 0x1FFFFF, 0x000000, 0x000001, 0x000010, 0x000011};
    const u8 values[] = {0xAA, 0xBB, 0xCC, 0xDD, 0x5A, 0xA5};
    for (u32 i = 0; i < 6; i++) sys->image[edges[i]] = values[i];
    PutBe32(sys->image + 0x7FFFFE, 0x11223344);
    PutBe32(sys->image + 0x9FFFFC, 0x55667788);
    std::memset(sys->image + 0x1000, 0, 0x14);
    // Read marks on the word at 0x201234 and on the first instruction's opcode.
    dbg->breakpoints = {{kDbgList_Read, 0x201235}, {kDbgList_Read, 0x4001}};
    sys->breakpointFlags[0x201235] |= 2;
    sys->breakpointFlags[0x4001] |= 2;
    sys->RunFrame();

    EXPECT_EQ(Be32(sys->image + 0x1000), 0xAABBCCDDu);
    EXPECT_EQ(Be16(sys->image + 0x1004), 0x5AA5u);
    EXPECT_EQ(Be32(sys->image + 0x1008), 0x11223344u);
    EXPECT_EQ(sys->image[0x100C], 0xBBu);
    EXPECT_EQ(Be32(sys->image + 0x1010), 0x55667788u);
    std::memset(sys->breakpointFlags + 0x201234, 0, 2);
    std::memset(sys->breakpointFlags + 0x4000, 0, 2);
    // The bus's own answers for the same reads.
    EXPECT_EQ(Be32(sys->image + 0x1000), Bus_Read32Masked(sys.get(), 0x3FFFFE));
    EXPECT_EQ(Be16(sys->image + 0x1004), Bus_Read16Masked(sys.get(), 0x600010));
    EXPECT_EQ(Be32(sys->image + 0x1008), Bus_Read32Masked(sys.get(), 0x7FFFFE));
    EXPECT_EQ(Be16(sys->image + 0x100E), Bus_Read16Masked(sys.get(), 0x201234));
    bool dataStop = false, fetchStop = false;
    for (const std::string& line : dbg->lines) {
        dataStop |= line.find("Hit read breakpoint at 0x201234 (size 2)") != std::string::npos;
        fetchStop |= line.find("Hit read breakpoint at 0x4000 (size 2)") != std::string::npos;
    }
    EXPECT_TRUE(dataStop);
    EXPECT_TRUE(fetchStop);
}

// Polling loops: a slice that finds the 68000 in a loop of plain reads it has recorded runs by replaying the
// recording. Another unit stands between the slices here (random slice lengths, random writes to the polled
// words, the loop's own code and an interrupt), and every slice must end exactly as interpretation ends it.
namespace {

const char* const kPollingLoops = R"(
        .text
start:  move.l  #irq,0x100
main:   move.w  #0x2000,%sr         | level 2 allowed
        lea     0x1020,%a0
        moveq   #1,%d6
outer:  move.l  0x1000,%d7          | a long that changes
wa:     cmp.l   0x1000:l,%d7
        beq.s   wa
        addq.l  #1,0x1100
        moveq   #0,%d5              | a word that has grown by 3; longer than a short slice
        move.w  0x1010,%d0
wb:     tst.l   %d5
        beq.s   wb1
        cmp.l   0x1000,%d1
        bne.s   wb1
        nop
wb1:    move.w  0x1010,%d2
        sub.w   %d0,%d2
        cmpi.w  #3,%d2
        bcs.s   wb
        addq.l  #1,0x1104
wc:     btst    #0,2(%a0)           | a bit of a byte
        beq.s   wc
        addq.l  #1,0x1108
        moveq   #0,%d4              | a counting loop: never the same state twice
wd:     add.l   %d6,%d4
        cmp.l   #300,%d4
        bcs.s   wd
we:     cmpi.w  #0x1234,0x1040:w    | a word, or the loop's own immediate, changes
        beq.s   we
        addq.l  #1,0x110C
        bra     outer
irq:    addq.l  #1,0x1200
        rte
)";

struct SSliceEnd {
    u32 regs[16];
    u32 pc, ppc, ir, sr;
    s32 used;
    bool operator==(const SSliceEnd& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};

// Runs the 68000 one slice of `cycles` and notes where it ended.
SSliceEnd RunSlice(CJaguarSystem* sys, s32 cycles) {
    SSliceEnd e;
    e.used = Link68K_Execute(sys, cycles);
    for (u32 r = 0; r < 16; r++) e.regs[r] = Link68K_GetReg(sys, r);
    e.pc = Link68K_GetReg(sys, kM68KReg_PC);
    e.ppc = Link68K_GetReg(sys, kM68KReg_PPC);
    e.ir = Link68K_GetReg(sys, kM68KReg_IR);
    e.sr = Link68K_GetReg(sys, kM68KReg_SR);
    return e;
}

// Offset of the immediate word of `cmpi.w #0x1234,0x1040.w` in the assembled program at 0x4000.
u32 FindImmediate(const u8* image) {
    for (u32 a = 0x4000; a < 0x4200; a += 2)
        if (Be16(image + a) == 0x0C78 && Be16(image + a + 2) == 0x1234 && Be16(image + a + 4) == 0x1040) return a + 2;
    return 0;
}

}  // namespace

TEST_F(MachineTest, PollingLoopReplayEndsEverySliceAsInterpretationDoes) {
#ifdef _WIN32
    GTEST_SKIP() << "the assembler runs on the build host only";
#endif
    auto run = [&](bool replay, std::vector<SSliceEnd>* ends, u32 counts[5]) {
        sys.reset();
        dbg = new CRecordingDebugServer();
        sys = std::make_unique<CJaguarSystem>(dbg);
        if (!LoadAssembled(sys.get(), kPollingLoops)) return false;
        std::memset(sys->image + 0x1000, 0, 0x300);
        const u32 imm = FindImmediate(sys->image);
        EXPECT_NE(imm, 0u);
        sys->m68kCpu.SetLoopReplay(replay);
        u32 rng = 12345;
        auto next = [&rng]() { return rng = rng * 1103515245u + 12345u, rng >> 8; };
        for (u32 i = 0; i < 40000; i++) {
            ends->push_back(RunSlice(sys.get(), static_cast<s32>(1 + next() % 140)));
            switch (next() % 64) {
                case 0: PutBe32(sys->image + 0x1000, Be32(sys->image + 0x1000) + 1); break;
                case 1: PutBe32(sys->image + 0x1000, Be32(sys->image + 0x1000)); break;  // written, unchanged
                case 2: case 3: PutBe16(sys->image + 0x1010, Be16(sys->image + 0x1010) + 1); break;
                case 4: sys->image[0x1022] ^= 1; break;
                case 5: PutBe16(sys->image + 0x1040, Be16(sys->image + 0x1040) == 0x1234 ? 0 : 0x1234); break;
                case 6: PutBe16(sys->image + imm, Be16(sys->image + imm) == 0x1234 ? 0 : 0x1234); break;
                case 7: Link68K_RaiseInterrupt(sys.get()); break;
                default: break;
            }
        }
        for (u32 k = 0; k < 4; k++) counts[k] = Be32(sys->image + 0x1100 + 4 * k);
        counts[4] = Be32(sys->image + 0x1200);
        return true;
    };
    std::vector<SSliceEnd> interpreted, replayed;
    u32 countsI[5], countsR[5];
    if (!run(false, &interpreted, countsI)) GTEST_SKIP() << "m68k-linux-gnu-as not available";
    const u64 before = sys->m68kCpu.LoopReplayCount();
    ASSERT_TRUE(run(true, &replayed, countsR));
    const u64 replays = sys->m68kCpu.LoopReplayCount() - before;
    ASSERT_EQ(interpreted.size(), replayed.size());
    for (size_t i = 0; i < interpreted.size(); i++)
        ASSERT_TRUE(interpreted[i] == replayed[i]) << "slice " << i << ": pc " << std::hex << interpreted[i].pc
                                                   << " / " << replayed[i].pc;
    EXPECT_EQ(std::vector<u32>(countsI, countsI + 5), std::vector<u32>(countsR, countsR + 5));
    // Every loop was left several times, and most slices of the polling ran as replays.
    for (u32 k = 0; k < 5; k++) EXPECT_GT(countsR[k], 20u) << "counter " << k;
    EXPECT_GT(replays, 10000u);
}

// Loops closed by BRA: the idle loop of a program whose work runs in interrupts, and a polling loop whose
// branch back is a long BRA. Both replay, and every slice still ends as interpretation ends it; a BRA to
// itself is never recorded (it ends the slice).
TEST_F(MachineTest, PollingLoopReplayCoversLoopsClosedByBra) {
#ifdef _WIN32
    GTEST_SKIP() << "the assembler runs on the build host only";
#endif
    const std::string src = R"(
        .text
start:  move.l  #irq,0x100
        move.w  #0x2000,%sr
wa:     tst.w   0x1010              | a polling loop closed by a long branch
        bne.s   idle
        bra.w   wa
idle:   nop                         | an idle loop that only interrupts leave
        bra.s   idle
irq:    addq.l  #1,0x1200
        btst    #0,0x1203
        beq.s   back
        move.l  #wa,2(%sp)          | every second interrupt sends the program back to the polling loop
        clr.w   0x1010
        tst.w   0x1012
        beq.s   back
        move.l  #self,2(%sp)        | or, while 0x1012 is set, to a branch to itself
back:   rte
self:   bra.s   self
)";
    auto run = [&](bool replay, std::vector<SSliceEnd>* ends, u32* interrupts) {
        sys.reset();
        dbg = new CRecordingDebugServer();
        sys = std::make_unique<CJaguarSystem>(dbg);
        if (!LoadAssembled(sys.get(), src)) return false;
        std::memset(sys->image + 0x1000, 0, 0x300);
        sys->m68kCpu.SetLoopReplay(replay);
        u32 rng = 54321;
        auto next = [&rng]() { return rng = rng * 1103515245u + 12345u, rng >> 8; };
        for (u32 i = 0; i < 40000; i++) {
            ends->push_back(RunSlice(sys.get(), static_cast<s32>(1 + next() % 140)));
            switch (next() % 64) {
                case 0: case 1: PutBe16(sys->image + 0x1010, 1); break;
                case 2: PutBe16(sys->image + 0x1012, Be16(sys->image + 0x1012) ^ 1); break;
                case 3: case 4: Link68K_RaiseInterrupt(sys.get()); break;
                default: break;
            }
        }
        *interrupts = Be32(sys->image + 0x1200);
        return true;
    };
    std::vector<SSliceEnd> interpreted, replayed;
    u32 countI = 0, countR = 0;
    if (!run(false, &interpreted, &countI)) GTEST_SKIP() << "m68k-linux-gnu-as not available";
    const u64 before = sys->m68kCpu.LoopReplayCount();
    ASSERT_TRUE(run(true, &replayed, &countR));
    const u64 replays = sys->m68kCpu.LoopReplayCount() - before;
    ASSERT_EQ(interpreted.size(), replayed.size());
    u32 inIdle = 0, inPoll = 0, inSelf = 0;
    for (size_t i = 0; i < interpreted.size(); i++) {
        ASSERT_TRUE(interpreted[i] == replayed[i]) << "slice " << i << ": pc " << std::hex << interpreted[i].pc
                                                   << " / " << replayed[i].pc;
        const u32 pc = replayed[i].pc;
        inPoll += pc >= 0x400C && pc < 0x4016;
        inIdle += pc >= 0x4016 && pc < 0x401A;
        inSelf += Be16(sys->image + pc) == 0x60FE;
    }
    EXPECT_EQ(countI, countR);
    EXPECT_GT(countR, 500u);
    EXPECT_GT(inIdle, 1000u);
    EXPECT_GT(inPoll, 1000u);
    EXPECT_GT(inSelf, 100u);
    EXPECT_GT(replays, 10000u);
}

namespace {
u32 g_loopHookCalls = 0;
void CountLoopHook(CJaguarSystem*, void*, u32, u32) { g_loopHookCalls++; }
}  // namespace

// What the debugger and the program-counter hooks see is unchanged: a hook or an execute mark placed on a
// recorded loop, and a read mark on its polled word, take the loop back to interpretation at once.
TEST_F(MachineTest, PollingLoopReplayGivesWayToHooksAndBreakpoints) {
#ifdef _WIN32
    GTEST_SKIP() << "the assembler runs on the build host only";
#endif
    const std::string src = R"(
        .text
start:  move.l  0x1000,%d7          | 0x4000
wait:   cmp.l   0x1000,%d7          | 0x4004, (xxx).W
        beq.s   wait                | 0x4008
        bra.s   start
)";
    if (!LoadAssembled(sys.get(), src)) GTEST_SKIP() << "m68k-linux-gnu-as not available";
    sys->m68kCpu.SetLoopReplay(true);
    auto slices = [&](u32 n) {
        const u64 before = sys->m68kCpu.LoopReplayCount();
        for (u32 i = 0; i < n; i++) Link68K_Execute(sys.get(), 64);
        return sys->m68kCpu.LoopReplayCount() - before;
    };
    ASSERT_GT(slices(50), 25u);

    // A hook on the compare: called on every pass again.
    g_loopHookCalls = 0;
    ASSERT_TRUE(Link68K_AddPcHook(sys.get(), 0x4004, CountLoopHook, nullptr));
    EXPECT_EQ(slices(50), 0u);
    EXPECT_GE(g_loopHookCalls, 50u);
    Link68K_RemovePcHook(sys.get(), 0x4004);
    EXPECT_GT(slices(50), 25u);

    // An execute mark on the branch.
    sys->breakpointFlags[0x4008] |= 1;
    EXPECT_EQ(slices(50), 0u);
    sys->breakpointFlags[0x4008] &= ~1;
    EXPECT_GT(slices(50), 25u);

    // A read mark on the polled word: the read stops in the debugger.
    dbg->breakpoints = {{kDbgList_Read, 0x1002}};
    sys->breakpointFlags[0x1002] |= 2;
    EXPECT_EQ(slices(5), 0u);
    bool stopped = false;
    for (const std::string& line : dbg->lines) stopped |= line.find("Hit read breakpoint at 0x1000 (size 4)") != std::string::npos;
    EXPECT_TRUE(stopped);
}

// Whole fields: with the GPU and DSP stopped, the slices a replayed loop has to itself run as one. The vertical
// interrupt changes the polled words; the saved state after every field is the same as without replay.
TEST_F(MachineTest, PollingLoopReplayKeepsEveryFieldsStateTheSame) {
#ifdef _WIN32
    GTEST_SKIP() << "the assembler runs on the build host only";
#endif
    const std::string src = std::string(R"(
        .text
        move.l  #vbl,0x100
        move.w  #1,0xF000E0         | enable the video interrupt
        bra     main
vbl:    addq.l  #1,0x1000
        addq.w  #1,0x1010
        eori.b  #1,0x1022
        eori.w  #0x1234,0x1040
        move.w  #0x0101,0xF000E0    | acknowledge, keep it enabled
        rte
)") + (std::strstr(kPollingLoops, "start:") );
    auto run = [&](bool replay, std::vector<std::vector<u8>>* states) {
        sys.reset();
        dbg = new CRecordingDebugServer();
        sys = std::make_unique<CJaguarSystem>(dbg);
        if (!LoadAssembled(sys.get(), src)) return false;
        std::memset(sys->image + 0x1000, 0, 0x300);
        sys->syncSliceCycles = 128;  // the processors interleaved in slices, as the sample programs run
        sys->m68kCpu.SetLoopReplay(replay);
        for (int f = 0; f < 40; f++) {
            sys->RunFrame();
            states->push_back(Save());
        }
        return true;
    };
    std::vector<std::vector<u8>> interpreted, replayed;
    if (!run(false, &interpreted)) GTEST_SKIP() << "m68k-linux-gnu-as not available";
    const u64 before = sys->m68kCpu.LoopReplayCount();
    ASSERT_TRUE(run(true, &replayed));
    EXPECT_GT(sys->m68kCpu.LoopReplayCount() - before, 100u);
    ASSERT_EQ(interpreted.size(), replayed.size());
    for (size_t f = 0; f < interpreted.size(); f++) ASSERT_TRUE(interpreted[f] == replayed[f]) << "field " << f;
    for (u32 k = 0; k < 4; k++) EXPECT_GT(Be32(sys->image + 0x1100 + 4 * k), 3u) << "loop " << k << " left";
}

// The 68000 left behind: while the GPU runs, the slices in which the 68000 stands in a recorded polling loop
// may wait and run as one replay when the GPU next does something another unit could see. The GPU here
// writes the polled long (the 68000 must see it in the next slice), only a neighbouring long (the 68000 may
// stay behind), starts a blit that writes the polled long and waits on the blitter's status, or waits on a
// longer blit elsewhere (status reads while the 68000 is behind) before it writes the polled long. Every
// field's saved state must be what running the 68000 in every slice gives.
namespace {

const char* const kPollWhileGpuRuns = R"(
        .text
        move.l  #0xF03000,0xF02110  | the GPU's program in its RAM
        move.l  #1,0xF02114         | GO
poll:   move.l  0x1000,%d7
wait:   cmp.l   0x1000,%d7
        beq.s   wait
        addq.l  #1,0x1100           | changes seen
        add.l   0xF02110,%d5        | and where the GPU stood then
        bra.s   poll
)";

// r10 the polled long, r11 its neighbour, r14 the blitter's registers, r5 the value written, r20 the loop.
std::string GpuWriter(u32 kind) {
    std::string s = "movei #$1000,r10; movei #$1004,r11; movei #$F02200,r14; movei #$F02100,r21; moveq #0,r5;"
                    "move pc,r20; addq #2,r20;"
                    "movei #1500,r3; delay:; subq #1,r3; jr !z,delay; nop;"
                    "addq #1,r5; store r5,(r11);";
    if (kind == 0) s += "load (r21),r6; store r5,(r10);";  // reads its own flags first
    if (kind == 2) {
        // one 32-bit pixel at 0x1000 filled with the pattern, then the status polled until the blit ends
        s += "store r10,(r14); movei #$10028,r1; store r1,(r14+4); moveq #0,r1; store r1,(r14+12);"
             "movei #$10001,r1; store r1,(r14+60); store r5,(r14+104); store r5,(r14+108);"
             "movei #$10200,r1; store r1,(r14+56);"
             "wblit:; load (r14+56),r0; btst #0,r0; jr z,wblit; nop;";
    }
    if (kind == 3) {
        // 64 pixels at 0x1800, which the 68000 does not read, waited for on the status; then the polled long
        s += "movei #$1800,r1; store r1,(r14); movei #$10028,r1; store r1,(r14+4); moveq #0,r1; store r1,(r14+12);"
             "movei #$10040,r1; store r1,(r14+60); store r5,(r14+104); store r5,(r14+108);"
             "movei #$10200,r1; store r1,(r14+56);"
             "wblit3:; load (r14+56),r0; btst #0,r0; jr z,wblit3; nop;"
             "store r5,(r10);";
    }
    return s + "jump (r20); nop";
}

// A fresh machine running kPollWhileGpuRuns beside GpuWriter(kind), set up by configure, for 12 fields: each
// field's saved state and the 68000's loop replays. False without the assembler.
template <typename Configure, typename SaveFn>
bool RunPollWhileGpuWrites(std::unique_ptr<CJaguarSystem>& sys, CRecordingDebugServer*& dbg, u32 kind,
                           Configure configure, SaveFn save, std::vector<std::vector<u8>>* states, u64* replays) {
    sys.reset();
    dbg = new CRecordingDebugServer();
    sys = std::make_unique<CJaguarSystem>(dbg);
    if (!LoadAssembled(sys.get(), kPollWhileGpuRuns)) return false;
    const SRiscAsmResult gpu = RiscAsm_Assemble(GpuWriter(kind), true, 0xF03000);
    EXPECT_EQ(gpu.error, "");
    for (size_t i = 0; i < gpu.words.size(); i++) PutBe16(sys->image + 0xF03000 + 2 * i, gpu.words[i]);
    std::memset(sys->image + 0x1000, 0, 0x900);
    sys->syncSliceCycles = 128;
    configure(sys.get());
    sys->m68kCpu.SetLoopReplay(true);
    const u64 before = sys->m68kCpu.LoopReplayCount();
    for (int f = 0; f < 12; f++) {
        sys->RunFrame();
        states->push_back(save());
    }
    *replays = sys->m68kCpu.LoopReplayCount() - before;
    return true;
}

}  // namespace

TEST_F(MachineTest, A68000LeftBehindWhileTheGpuRunsKeepsEveryFieldsState) {
#ifdef _WIN32
    GTEST_SKIP() << "the assembler runs on the build host only";
#endif
    for (u32 kind = 0; kind < 4; kind++) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        auto run = [&](bool lag, std::vector<std::vector<u8>>* states, u64* replays) {
            return RunPollWhileGpuWrites(
                sys, dbg, kind, [lag](CJaguarSystem* m) { m->m68kMayLag = lag; }, [this] { return Save(); }, states,
                replays);
        };
        std::vector<std::vector<u8>> level, behind;
        u64 replaysLevel = 0, replaysBehind = 0;
        if (!run(false, &level, &replaysLevel)) GTEST_SKIP() << "m68k-linux-gnu-as not available";
        const u32 seen = Be32(sys->image + 0x1100), written = Be32(sys->image + 0x1004);
        ASSERT_TRUE(run(true, &behind, &replaysBehind));
        ASSERT_EQ(level.size(), behind.size());
        for (size_t f = 0; f < level.size(); f++) ASSERT_TRUE(level[f] == behind[f]) << "field " << f;
        // The GPU wrote many times a field; the 68000 saw the polled long change (or, when only the neighbour
        // changed, never), and far fewer replays ran (about one between two events instead of one a slice).
        EXPECT_GT(written, 12u * 20);
        if (kind == 1) {
            EXPECT_EQ(seen, 0u);
        } else {
            EXPECT_GT(seen, 12u * 20);
        }
        EXPECT_GT(replaysLevel, 12u * 1000);
        EXPECT_LT(replaysBehind * 3, replaysLevel * 2);
    }
}

// The replay that brings a 68000 left behind level takes the loop's code and operands as they were when it
// was left behind, without comparing them again: with the GPU storing into the polled long, beside it and
// through the blitter, every field's saved state must be what the replay with the comparison gives, and the
// held replays must be the ones that ran.
TEST_F(MachineTest, A68000BroughtLevelWithoutComparingItsLoopAgainKeepsEveryFieldsState) {
#ifdef _WIN32
    GTEST_SKIP() << "the assembler runs on the build host only";
#endif
    for (u32 kind = 0; kind < 4; kind++) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        auto run = [&](bool held, std::vector<std::vector<u8>>* states, u64* replays, u64* heldReplays) {
            if (!RunPollWhileGpuWrites(sys, dbg, kind, [held](CJaguarSystem* m) { m->m68kLagHeld = held; },
                                       [this] { return Save(); }, states, replays))
                return false;
            *heldReplays = sys->m68kHeldReplays;
            return true;
        };
        std::vector<std::vector<u8>> compared, held;
        u64 replaysCompared = 0, replaysHeld = 0, heldCompared = 0, heldHeld = 0;
        if (!run(false, &compared, &replaysCompared, &heldCompared)) GTEST_SKIP() << "m68k-linux-gnu-as not available";
        ASSERT_TRUE(run(true, &held, &replaysHeld, &heldHeld));
        ASSERT_EQ(compared.size(), held.size());
        for (size_t f = 0; f < compared.size(); f++) ASSERT_TRUE(compared[f] == held[f]) << "field " << f;
        EXPECT_EQ(replaysCompared, replaysHeld);
        EXPECT_EQ(heldCompared, 0u);
        // About one replay between two events runs so (the GPU writes several hundred times a field).
        EXPECT_GT(heldHeld, 12u * 20);
        EXPECT_LE(heldHeld, replaysHeld);
    }
}

// While the 68000 is behind, the GPU's reads of the blitter's page (the status poll included, through the
// GPU's own view of that page) leave it behind; a read of another register page brings it level first.
TEST_F(MachineTest, A68000LeftBehindStaysBehindForTheGpusBlitterReads) {
    ResetIdle();
    // load (r13),r0; btst #0,r0; jr z,-6 in GPU RAM, the GPU standing after its load
    PutBe16(sys->image + 0xF03000, 0xA5A0);
    PutBe16(sys->image + 0xF03002, 0x3400);
    PutBe16(sys->image + 0xF03004, 0xD7A2);
    sys->gpu->pc = 0xF03002;
    struct SCase {
        u32 address;
        bool staysBehind;
    };
    const SCase cases[] = {{0xF02238, true}, {0xF0223A, true}, {0xF02200, true}, {0xF00004, false}, {0xF1A100, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        sys->m68kLag.behind = 1;
        sys->m68kLagUntil = sys->cycles68K;  // nothing to run when brought level
        sys->gpu->host.catch68K(sys.get(), kRisc_Gpu, c.address, true);
        EXPECT_EQ(sys->m68kLag.behind != 0, c.staysBehind);
    }
    sys->m68kLag = SRiscM68KLag{};
}

// A RISC processor waiting in a loop of its registers goes on into the next slices within its run while
// nothing else could see it or be seen by it: the other processor stopped and the 68000 stopped, standing on
// ILLEGAL, or spinning in a loop it replays. Every field's saved state must be what separate runs in each
// slice give; a 68000 that reads the processor's flags all the time keeps the runs apart (but where its own
// slice has already run past the next event).
TEST_F(MachineTest, ARiscLoopRunsOnThroughQuietSlicesKeepingEveryFieldsState) {
#ifdef _WIN32
    GTEST_SKIP() << "the assembler runs on the build host only";
#endif
    struct SCase {
        const char* name;
        const char* tail;  // the 68000's code once the processor is started
        bool runsOn;
    };
    const SCase cases[] = {
        {"68000 stopped", "stop #0x2700\nbra.s .-4\n", true},
        {"68000 on ILLEGAL", "illegal\n", true},
        {"68000 in a loop it replays", "idle: nop\nbra.s idle\n", true},
        {"68000 reading the flags", "rd: move.l FLAGS,%d0\nmove.l %d0,0x1000\nbra.s rd\n", false},
    };
    for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
        for (bool plain : {false, true}) {
            for (const SCase& c : cases) {
                SCOPED_TRACE(testing::Message() << c.name << (id == kRisc_Gpu ? " GPU" : " DSP") << (plain ? " plain" : " timed"));
                const u32 base = id == kRisc_Gpu ? 0xF02100 : 0xF1A100, ram = id == kRisc_Gpu ? 0xF03000 : 0xF1B000;
                char head[256];
                std::snprintf(head, sizeof(head),
                              "        .text\n        .set FLAGS,0x%X\n        move.l #0x%X,0x%X\n        move.l #1,0x%X\n",
                              base, ram, base + 0x10, base + 0x14);
                auto run = [&](bool runOn, std::vector<std::vector<u8>>* states, u64* slices, u32* counted) {
                    sys.reset();
                    dbg = new CRecordingDebugServer();
                    sys = std::make_unique<CJaguarSystem>(dbg);
                    if (!LoadAssembled(sys.get(), std::string(head) + c.tail)) return false;
                    // r3 counts the passes; the loop waits for r7 to differ from r8, which never happens
                    const SRiscAsmResult code = RiscAsm_Assemble(
                        "moveq #0,r7; moveq #0,r8; loop:; cmp r8,r7; movefa r21,r7; jr z,loop; addqt #1,r3", id == kRisc_Gpu, ram);
                    EXPECT_EQ(code.error, "");
                    for (size_t i = 0; i < code.words.size(); i++) PutBe16(sys->image + ram + 2 * i, code.words[i]);
                    if (plain) LinkRisc_SetPlainDispatch(sys.get(), static_cast<u32>(id));
                    sys->syncSliceCycles = 128;
                    sys->riscMayRunOn = runOn;
                    sys->m68kCpu.SetLoopReplay(true);
                    for (int f = 0; f < 6; f++) {
                        sys->RunFrame();
                        states->push_back(Save());
                    }
                    *slices = sys->riscSlicesRunOn;
                    *counted = (id == kRisc_Gpu ? sys->gpu : sys->dsp)->bank0[3];
                    return true;
                };
                std::vector<std::vector<u8>> apart, on;
                u64 slicesApart = 0, slicesOn = 0;
                u32 countedApart = 0, countedOn = 0;
                if (!run(false, &apart, &slicesApart, &countedApart)) GTEST_SKIP() << "m68k-linux-gnu-as not available";
                ASSERT_TRUE(run(true, &on, &slicesOn, &countedOn));
                ASSERT_EQ(apart.size(), on.size());
                for (size_t f = 0; f < apart.size(); f++) ASSERT_TRUE(apart[f] == on[f]) << "field " << f;
                EXPECT_EQ(countedApart, countedOn);
                EXPECT_GT(countedOn, 6u * 10000);  // about 70,000 passes a field
                EXPECT_EQ(slicesApart, 0u);
                if (c.runsOn) {
                    EXPECT_GT(slicesOn, 6u * 1000);
                } else {
                    EXPECT_LT(slicesOn, 6u * 100);  // only where the 68000's last slice ran past the next event
                }
            }
        }
    }
}

// A 68000 slice that would only wait (stopped, halted, or on an illegal word) passes without the
// interpreter. Two machines set up alike, one with the skip and one without, run slices of several lengths
// and must show the same registers, program counters, instruction word, slice counts and probe countdown
// after each; where something is on the way (an interrupt to take, reset cycles, a fetch through the bus or
// at an odd address, a hook on the page) the skip must step aside. Where the debugger would meet the fetch
// (an execute breakpoint, a read mark, a debugger request) the skip must refuse and change nothing.
// A third machine passes its slices on what one look found (M68K_IdleProof, then M68K_ExecuteProvenIdle
// slice after slice, looking again only where the proven slice refuses or asks for it) and must show the same.
namespace {

struct SM68KSliceView {
    u32 regs[16], pc, ppc, ir, sr, stop, pending, loopWait;
    s32 left, requested;
    bool operator==(const SM68KSliceView& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};

SM68KSliceView SliceView(CJaguarSystem* m) {
    m->m68kCpu.Bind();
    SM68KSliceView v;
    std::memset(&v, 0, sizeof(v));
    std::memcpy(v.regs, g_m68k.regs, sizeof(v.regs));
    v.pc = g_m68k.pc;
    v.ppc = g_m68k.ppc;
    v.ir = g_m68k.ir;
    v.sr = M68K_GetSR();
    v.stop = g_m68k.stopState;
    v.pending = g_m68k.pendingLevel;
    v.loopWait = g_m68kLoopWait;
    v.left = g_m68k.cyclesLeft;
    v.requested = g_m68k.cyclesRequested;
    return v;
}

}  // namespace

TEST_F(MachineTest, A68000ThatOnlyWaitsPassesItsSlicesAsTheInterpreterDoes) {
    enum EWhat { kRun, kRefuse };  // kRun: run both machines and compare; kRefuse: the skip must refuse
    struct SCase {
        const char* name;
        u32 pc;
        u16 word;
        u32 stop, pending;
        u16 sr;
        u32 resetCycles;
        u8 mark;          // breakpoint shadow bits on the word's second byte (bit 0 on the first)
        bool hookOnPage;  // a hook elsewhere on the word's page
        u32 runState;
        bool idle;
        EWhat what;
        u16 lastWord = 0;  // the word run last (ir) when not the word itself
    };
    const SCase cases[] = {
        {"ILLEGAL", 0x4000, 0x4AFC, 0, 0, 0x2700, 0, 0, false, 0, true, kRun},
        {"ILLEGAL, interrupt masked", 0x4000, 0x4AFC, 0, 0x200, 0x2700, 0, 0, false, 0, true, kRun},
        {"ILLEGAL, interrupt to take", 0x4000, 0x4AFC, 0, 0x200, 0x2000, 0, 0, false, 0, false, kRun},
        {"unclaimed opcode of no cost", 0x4000, 0x4E7A, 0, 0, 0x2700, 0, 0, false, 0, true, kRun},
        {"ILLEGAL in the cartridge", 0x802000, 0x4AFC, 0, 0, 0x2700, 0, 0, false, 0, true, kRun},
        {"ILLEGAL in a repeat of DRAM", 0x204000, 0x4AFC, 0, 0, 0x2700, 0, 0, false, 0, true, kRun},
        {"ILLEGAL in GPU RAM", 0xF03000, 0x4AFC, 0, 0, 0x2700, 0, 0, false, 0, false, kRun},
        {"ILLEGAL, reset cycles first", 0x4000, 0x4AFC, 0, 0, 0x2700, 40, 0, false, 0, false, kRun},
        {"ILLEGAL, hook on the page", 0x4000, 0x4AFC, 0, 0, 0x2700, 0, 0, true, 0, false, kRun},
        {"odd program counter", 0x4001, 0x4AFC, 0, 0, 0x2700, 0, 0, false, 0, false, kRun},
        {"a NOP", 0x4000, 0x4E71, 0, 0, 0x2700, 0, 0, false, 0, false, kRun},
        {"ILLEGAL just reached", 0x4000, 0x4AFC, 0, 0, 0x2700, 0, 0, false, 0, false, kRun, 0x4E71},
        {"stopped", 0x4000, 0x4E71, kM68KStop_Stopped, 0, 0x2000, 0, 0, false, 0, true, kRun},
        {"stopped, interrupt masked", 0x4000, 0x4E71, kM68KStop_Stopped, 0x200, 0x2700, 0, 0, false, 0, true, kRun},
        {"stopped, interrupt to take", 0x4000, 0x4E71, kM68KStop_Stopped, 0x200, 0x2000, 0, 0, false, 0, false, kRun},
        {"halted, interrupt pending", 0x4000, 0x4E71, kM68KStop_Halted, 0x200, 0x2000, 0, 0, false, 0, true, kRun},
        {"ILLEGAL, execute breakpoint", 0x4000, 0x4AFC, 0, 0, 0x2700, 0, 1, false, 0, false, kRefuse},
        {"ILLEGAL, read mark", 0x4000, 0x4AFC, 0, 0, 0x2700, 0, 2, false, 0, false, kRefuse},
        {"ILLEGAL, debugger request", 0x4000, 0x4AFC, 0, 0, 0x2700, 0, 0, false, 1, false, kRefuse},
    };
    const s32 lengths[] = {1, 3, 4, 5, 57, 1001, 1000};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CJaguarSystem> m[3];  // the skip, the interpreter, the skip on a proof
        for (u32 k = 0; k < 3; k++) {
            dbg = new CRecordingDebugServer();
            sys = std::make_unique<CJaguarSystem>(dbg);
            ResetIdle();
            CJaguarSystem* s = sys.get();
            PutBe16(s->image + (c.pc < 0x800000 ? c.pc & 0x1FFFFE : c.pc & ~1u), c.word);
            PutBe32(s->image + 0x100, 0x4000);  // the interrupt's handler: the word again
            s->m68kCpu.SetIdleSkip(k != 1);
            s->m68kCpu.Bind();
            g_m68k.pc = g_m68k.ppc = c.pc;
            g_m68k.ir = c.lastWord ? c.lastWord : c.word;
            M68K_SetSR(c.sr);
            g_m68k.stopState = c.stop;
            g_m68k.pendingLevel = c.pending;
            g_m68k.resetCycles = c.resetCycles;
            if (c.mark & 1) s->breakpointFlags[c.pc & 0xFFFFFF] |= 1;
            if (c.mark & 2) s->breakpointFlags[(c.pc + 1) & 0xFFFFFF] |= 2;
            if (c.hookOnPage) Link68K_AddPcHook(s, c.pc + 0x40, [](CJaguarSystem*, void*, u32, u32) {}, nullptr);
            s->debugRunState = c.runState;
            m[k] = std::move(sys);
        }
        m[0]->m68kCpu.Bind();
        EXPECT_EQ(M68K_WouldIdle(), c.idle);
        if (c.what == kRefuse) {
            const SM68KSliceView before = SliceView(m[0].get());
            m[0]->m68kCpu.Bind();
            EXPECT_EQ(M68K_ExecuteIfIdle(100), -1);
            EXPECT_TRUE(SliceView(m[0].get()) == before);
            // a proof taken before the debugger's request came
            m[2]->m68kCpu.Bind();
            const u32 runState = m[2]->debugRunState;
            m[2]->debugRunState = 0;
            u32 proof = M68K_IdleProof();
            m[2]->debugRunState = runState;
            if (runState) {
                EXPECT_NE(proof, 0u);
                EXPECT_EQ(M68K_ExecuteProvenIdle(100, &proof), -1);
                EXPECT_TRUE(SliceView(m[2].get()) == before);
            } else {
                EXPECT_EQ(proof, 0u);
            }
            for (auto& one : m) one->debugRunState = 0;
            sys = std::move(m[0]);
            continue;
        }
        // Enough slices for the loop probe's countdown to run out and start again.
        u32 proof = 0;
        u32 proven = 0;  // slices passed on a proof
        for (u32 i = 0; i < 150; i++) {
            const s32 n = lengths[i % (sizeof(lengths) / sizeof(lengths[0]))];
            // The core's skip itself (the machine asks it only after ILLEGAL or a stop), else the machine's slice.
            m[0]->m68kCpu.Bind();
            s32 skipped = M68K_ExecuteIfIdle(n);
            if (skipped < 0) skipped = Link68K_Execute(m[0].get(), n);
            const s32 interpreted = Link68K_Execute(m[1].get(), n);
            m[2]->m68kCpu.Bind();
            if (!proof) proof = M68K_IdleProof();
            s32 onProof = M68K_ExecuteProvenIdle(n, &proof);
            if (onProof < 0) {
                onProof = Link68K_Execute(m[2].get(), n);
                proof = 0;  // the general slice may have run anything
            } else {
                proven++;
            }
            ASSERT_EQ(skipped, interpreted) << "slice " << i;
            ASSERT_TRUE(SliceView(m[0].get()) == SliceView(m[1].get())) << "slice " << i;
            ASSERT_EQ(onProof, interpreted) << "slice " << i;
            ASSERT_TRUE(SliceView(m[2].get()) == SliceView(m[1].get())) << "slice " << i;
        }
        if (c.idle) {
            EXPECT_GT(proven, 140u);
        }
        sys = std::move(m[0]);
    }
}

// Every field's saved state is the same with the waiting slices skipped and run: the memory-track simulator
// of the console maker's kit (which ends on ILLEGAL) and a program that stops until interrupts have come,
// then sits on ILLEGAL while they go on coming, both beside a GPU that waits in a loop of its registers, in
// the slices the sample programs run in.
TEST_F(MachineTest, SkippingA68000ThatOnlyWaitsKeepsEveryFieldsState) {
#ifdef _WIN32
    GTEST_SKIP() << "the assembler runs on the build host only";
#endif
    const char* const waiter = R"(
        .text
        move.l  #vbl,0x100
        move.l  #0xF03000,0xF02110  | the GPU's loop in its RAM
        move.l  #1,0xF02114
        move.w  #1,0xF000E0         | enable the video interrupt
main:   stop    #0x2000
        addq.l  #1,0x1004
        cmp.l   #8,0x1000
        blt.s   main
        illegal
vbl:    addq.l  #1,0x1000
        move.w  #0x0101,0xF000E0    | acknowledge, keep it enabled
        rte
)";
    std::string nvmsim;
    const bool haveNvmsim = korvtest::ReadFileBytes(korvtest::TestDataPath("console-sdk/nvmsim.rom"), nvmsim);
    for (bool assembled : {true, false}) {
        SCOPED_TRACE(assembled ? "assembled" : "memory-track simulator");
        if (!assembled && !haveNvmsim) continue;
        auto run = [&](bool skip, std::vector<std::vector<u8>>* states) {
            sys.reset();
            dbg = new CRecordingDebugServer();
            sys = std::make_unique<CJaguarSystem>(dbg);
            if (assembled) {
                if (!LoadAssembled(sys.get(), waiter)) return false;
                const SRiscAsmResult code = RiscAsm_Assemble("moveq #0,r7; moveq #0,r8; loop:; cmp r8,r7; jr z,loop; addqt #1,r3", true, 0xF03000);
                EXPECT_EQ(code.error, "");
                for (size_t i = 0; i < code.words.size(); i++) PutBe16(sys->image + 0xF03000 + 2 * i, code.words[i]);
                std::memset(sys->image + 0x1000, 0, 8);
            } else {
                EXPECT_TRUE(sys->LoadSoftware(reinterpret_cast<const u8*>(nvmsim.data()), static_cast<u32>(nvmsim.size())));
                sys->Reset();
            }
            sys->syncSliceCycles = 128;
            sys->m68kCpu.SetIdleSkip(skip);
            for (int f = 0; f < 16; f++) {
                sys->RunFrame();
                states->push_back(Save());
            }
            return true;
        };
        std::vector<std::vector<u8>> interpreted, skipped;
        if (!run(false, &interpreted)) GTEST_SKIP() << "m68k-linux-gnu-as not available";
        ASSERT_TRUE(run(true, &skipped));
        ASSERT_EQ(interpreted.size(), skipped.size());
        for (size_t f = 0; f < interpreted.size(); f++) ASSERT_TRUE(interpreted[f] == skipped[f]) << "field " << f;
        sys->m68kCpu.Bind();
        EXPECT_TRUE(M68K_WouldIdle()) << "the program ends waiting";
        if (assembled) {
            EXPECT_GE(Be32(sys->image + 0x1000), 15u) << "interrupts taken on ILLEGAL";
            EXPECT_EQ(Be32(sys->image + 0x1004), 8u) << "stops ended";
        }
    }
}

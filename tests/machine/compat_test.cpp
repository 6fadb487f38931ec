// Compatibility settings applied at reset, and the blitter status-poll detector.
#include <cmath>
#include <cstring>

#include "blitter/blitter.h"
#include "cpu68k/m68k.h"
#include "machine/links.h"
#include "risc/risc.h"
#include "tests/machine/machine_fixture.h"
#include "tests/risc/risc_asm.h"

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

// The GPU's status reads inside a run have their own handler in the GPU's view; Blit_ReadStatus, which every
// other reader takes, is the reference it must match: value, GPU cycle, blit end time and debugger output
// after each 32-bit read (low half first, as the GPU reads it), over the edges of the skip.
struct SStatusReadResult {
    u32 value;
    u32 cycle;
    u64 endTimeBits;
    size_t printed;
    bool operator==(const SStatusReadResult&) const = default;
};

class GpuStatusReadTest : public MachineTest {
protected:
    // A new machine, whose GPU view reads the status through Blit_ReadStatus when reference is set.
    void FreshMachine(bool reference) {
        sys.reset();
        dbg = new CRecordingDebugServer();
        sys = std::make_unique<CJaguarSystem>(dbg);
        ResetIdle();
        if (reference)
            Bus_InstallReadView(sys.get(), kBusView_Gpu, 0xF02200, 0xF02FFF, LinkBlit_ReadReg8, LinkBlit_ReadReg16,
                                nullptr);
    }
    // The GPU started at F03000 on `words`, the blitter's registers set for the blits its loop starts: 16-bit
    // pixels 64 wide from 10000, line after line, filled with a pattern.
    void StartBlitLoop(const std::vector<u16>& words) {
        for (size_t i = 0; i < words.size(); i++) PutBe16(sys->image + 0xF03000 + 2 * i, words[i]);
        Bus_Write32Masked(sys.get(), 0xF02200, 0x10000);    // A1_BASE
        Bus_Write32Masked(sys.get(), 0xF02204, 0x13020);    // A1_FLAGS: 16-bit pixels, 64 wide, pixel steps
        Bus_Write32Masked(sys.get(), 0xF02210, 0x1FFC0);    // A1_STEP: next line
        Bus_Write32Masked(sys.get(), 0xF02268, 0x12345678);  // B_PATD
        Bus_Write32Masked(sys.get(), 0xF0226C, 0x9ABCDEF0);
        Bus_Write32Masked(sys.get(), 0xF02110, 0xF03000);   // G_PC
        Bus_Write32Masked(sys.get(), 0xF02114, 1);          // G_CTRL: go
    }
};

void PutStatusPoll(CJaguarSystem* sys, u32 a, u16 btst) {
    PutBe16(sys->image + a, 0xA601);      // load (r16),r1
    PutBe16(sys->image + a + 2, btst);    // btst #0,r1 (0x3401) or a variant
    PutBe16(sys->image + a + 4, 0xD7A2);  // jr back while equal
}

u32 g_preHookCalls = 0;
bool CountingPreHook(CJaguarSystem*, u32 a) {
    g_preHookCalls++;
    return a == 0xF03300;
}

// The GPU inside a run at pc, `remaining` cycles before its end.
void EnterGpuRun(CJaguarSystem* sys, u32 remaining, u32 pc) {
    CJaguarRisc* gpu = sys->gpu;
    sys->cyclesGpu = 5000;
    gpu->runStart = 1000;
    gpu->cycle = 1700;
    gpu->runTarget = gpu->cycle + remaining;
    gpu->pc = pc;
}

// While it lives and `on` is set, the 68000 is inside a slice of its run (300 cycles asked, 120 left); at its
// end the 68000's run state is as before.
class C68KInSlice {
public:
    C68KInSlice(CJaguarSystem* sys, bool on)
        : m_m68k(sys->m68k), m_flags(sys->m68k->flags), m_left(g_m68k.cyclesLeft), m_requested(g_m68k.cyclesRequested) {
        if (!on) return;
        m_m68k->flags |= kM68KHookFlag_Running;
        sys->cycles68K = 2000;
        g_m68k.cyclesRequested = 300;
        g_m68k.cyclesLeft = 120;
    }
    ~C68KInSlice() {
        m_m68k->flags = m_flags;
        g_m68k.cyclesLeft = m_left;
        g_m68k.cyclesRequested = m_requested;
    }
    C68KInSlice(const C68KInSlice&) = delete;
    C68KInSlice& operator=(const C68KInSlice&) = delete;

private:
    SM68KHookTable* m_m68k;
    u32 m_flags;
    s32 m_left, m_requested;
};

TEST_F(GpuStatusReadTest, InsideARunAnswersAsTheBlitterDoes) {
    struct SCase {
        const char* what;
        f64 endCycles;   // blit end, in GPU cycles from now (fractions test the rounding of the skip)
        u32 remaining;   // GPU cycles left in the run
        u32 pc;          // the GPU's PC: the load sits at pc - 2
        bool m68kRuns;   // the 68000 is flagged as running: the time is its own
        bool stopped;
    };
    const SCase cases[] = {
        {"blit already ended", -5.0, 100, 0xF03102, false, false},
        {"blit ends now", 0.0, 100, 0xF03102, false, true},
        {"ends within half a cycle", 0.3, 100, 0xF03102, false, false},
        {"ends a half cycle on", 0.5, 100, 0xF03102, false, false},
        {"ends inside the run", 40.2, 100, 0xF03102, false, true},
        {"ends at the run's end", 100.4, 100, 0xF03102, false, false},
        {"ends half a cycle after the run", 100.5, 100, 0xF03102, false, false},
        {"ends after the run", 100.6, 100, 0xF03102, false, false},
        {"ends long after the run", 5000.0, 100, 0xF03102, false, false},
        {"run already at its end", 3.0, 0, 0xF03102, false, false},
        {"a poll straddling the I/O area", 50.0, 100, 0xDFFF00, false, false},
        {"code outside GPU RAM", 50.0, 100, 0x00004002, false, false},
        {"a pre-hook takes the poll", 50.0, 100, 0xF03302, false, false},
        {"the 68000's time", 30.0, 100, 0xF03102, true, false},
        // the skip to the run's end, asked again for the high half from there
        {"the 68000's time, blit past the run", 300.0, 100, 0xF03102, true, true},
        {"ends a cycle and a half after the run", 101.5, 100, 0xF03102, false, true},
        {"run at its end, stopped", 0.7, 0, 0xF03102, false, true},
        {"code outside GPU RAM, stopped", 50.0, 100, 0x00004002, false, true},
    };
    // Each case reads twice, rewrites the poll's code under the same address with a btst of another
    // register (no longer a poll), reads, puts a matching variant back (another register pair) and reads;
    // with the counting pre-hook installed and without one (the handler recognises the loop itself then).
    bool hooked = true;
    auto run = [&](const SCase& c, bool reference, std::vector<SStatusReadResult>* out) {
        FreshMachine(reference);
        sys->compat.gpuStatusPollPreHook = hooked ? CountingPreHook : nullptr;
        g_preHookCalls = 0;
        for (u32 a : {0xF03100u, 0x4000u, 0xF03300u}) PutStatusPoll(sys.get(), a, 0x3401);
        sys->blitter->stopped = c.stopped ? 1 : 0;
        CJaguarRisc* gpu = sys->gpu;
        EnterGpuRun(sys.get(), c.remaining, c.pc);
        const C68KInSlice m68kRun(sys.get(), c.m68kRuns);
        sys->blitter->endTime = sys->GetCurrentTime() + c.endCycles / sys->riscClockMHz;
        auto read = [&] {
            const u32 v = Bus_ViewRead32(sys.get(), kBusView_Gpu, 0xF02238);
            u64 bits;
            std::memcpy(&bits, &sys->blitter->endTime, 8);
            out->push_back({v, gpu->cycle, bits, dbg->lines.size()});
        };
        read();
        read();
        PutBe16(sys->image + (c.pc - 2) % kImageSize + 2, 0x3402);
        sys->blitter->endTime = sys->GetCurrentTime() + c.endCycles / sys->riscClockMHz;
        gpu->cycle = gpu->runTarget - c.remaining;
        read();
        PutBe16(sys->image + (c.pc - 2) % kImageSize, 0xA642);  // load (r18),r2
        PutBe16(sys->image + (c.pc - 2) % kImageSize + 2, 0x3402);
        read();
        out->push_back({g_preHookCalls, 0, 0, 0});
        gpu->runTarget = 0;
    };
    for (bool withHook : {true, false}) {
        hooked = withHook;
        for (const SCase& c : cases) {
            std::vector<SStatusReadResult> fast, reference;
            run(c, false, &fast);
            run(c, true, &reference);
            ASSERT_EQ(fast.size(), reference.size());
            for (size_t i = 0; i < fast.size(); i++)
                EXPECT_TRUE(fast[i] == reference[i])
                    << c.what << (hooked ? "" : ", no pre-hook") << ", read " << i << ": " << std::hex
                    << fast[i].value << "/" << reference[i].value << " cycle " << std::dec << fast[i].cycle << "/"
                    << reference[i].cycle;
        }
    }
}

// The 68000's 32-bit read of the blitter's page has its own handler; the reference is the bus's split into
// the low half, then the high half. Value, the 68000's cycles left, the blit end and the GPU's cycle after
// each read, and the calls of the poll hooks, with and without the 68000 running, a poll hook that skips the
// 68000's time, the GPU inside a run in its polling loop, the stop bit, and at the status's neighbours.
namespace {
u32 g_m68kPollHookCalls = 0;
bool SkippingM68KPoll(CJaguarSystem*, u32) {
    g_m68kPollHookCalls++;
    return true;
}
}  // namespace

TEST_F(GpuStatusReadTest, The68000sLongReadAnswersAsItsTwoHalves) {
    struct SCase {
        const char* what;
        u32 address;
        f64 endCycles;  // blit end, in 68000 cycles from now
        bool m68kRuns, pollHook, gpuInRun, stopped;
    };
    const SCase cases[] = {
        {"idle", 0xF02238, -5.0, true, false, false, false},
        {"blit ends now", 0xF02238, 0.0, true, false, false, true},
        {"blit running", 0xF02238, 40.0, true, false, false, false},
        {"blit running, stopped", 0xF02238, 40.0, true, false, false, true},
        {"not from the 68000", 0xF02238, 40.0, false, false, false, false},
        {"a poll hook skips the 68000's time", 0xF02238, 40.0, true, true, false, false},
        {"a poll hook, blit past the slice", 0xF02238, 400.0, true, true, false, false},
        {"the GPU inside a run", 0xF02238, 40.0, false, false, true, false},
        {"the pixel pointer", 0xF0220C, 40.0, true, false, false, false},
        {"the count", 0xF0223C, 40.0, true, false, false, false},
        {"a register of no storage", 0xF022A0, 40.0, true, false, false, false},
    };
    for (const SCase& c : cases) {
        std::vector<SStatusReadResult> out[2];
        for (u32 reference = 0; reference < 2; reference++) {
            FreshMachine(false);
            if (reference)
                Bus_InstallReadView(sys.get(), kBusView_M68K, 0xF02200, 0xF02FFF, LinkBlit_ReadReg8,
                                    LinkBlit_ReadReg16, nullptr);
            if (c.pollHook) sys->compat.m68kStatusPollHook = SkippingM68KPoll;
            sys->compat.gpuStatusPollPreHook = CountingPreHook;
            PutStatusPoll(sys.get(), 0xF03100, 0x3401);
            g_m68kPollHookCalls = g_preHookCalls = 0;
            sys->blitter->stopped = c.stopped ? 1 : 0;
            sys->blitter->A1_PIXEL = 0x00120034;
            sys->blitter->B_COUNT = 0x00050006;
            CJaguarRisc* gpu = sys->gpu;
            const C68KInSlice m68kRun(sys.get(), c.m68kRuns);
            if (c.gpuInRun) EnterGpuRun(sys.get(), 100, 0xF03102);
            sys->blitter->endTime = sys->GetCurrentTime() + c.endCycles / sys->m68kClockMHz;
            for (u32 i = 0; i < 3; i++) {
                const u32 v = Bus_Read32Masked(sys.get(), c.address);
                u64 bits;
                std::memcpy(&bits, &sys->blitter->endTime, 8);
                out[reference].push_back({v, static_cast<u32>(g_m68k.cyclesLeft) ^ gpu->cycle << 12, bits,
                                          g_m68kPollHookCalls + 1000 * g_preHookCalls});
            }
            gpu->runTarget = 0;
        }
        ASSERT_EQ(out[0].size(), out[1].size());
        for (size_t i = 0; i < out[0].size(); i++)
            EXPECT_TRUE(out[0][i] == out[1][i]) << c.what << ", read " << i << ": " << std::hex << out[0][i].value
                                                << "/" << out[1][i].value << " cycles " << out[0][i].cycle << "/"
                                                << out[1][i].cycle << " hook calls " << std::dec << out[0][i].printed
                                                << "/" << out[1][i].printed;
    }
}

// A whole machine: the GPU starts blits of 1 to 32 lines and waits on the status with the recognised loop,
// counting passes in r21. The saved state after every field is the same with the GPU's own status handler
// as with Blit_ReadStatus, also while the loop's code is rewritten between fields (another register, then
// a btst that no longer makes it a poll the reads may skip, then the original).
TEST_F(GpuStatusReadTest, PollingTheBlitterKeepsEveryFieldTheSame) {
    const char* src =
        "movei #$F02200,r14; movei #$F02238,r16; movei #$10200,r2; movei #64,r6; moveq #31,r7; moveq #0,r21; "
        "loop:; move pc,r20; moveq #0,r3; store r3,(r14+12); move r21,r4; and r7,r4; addq #1,r4; shlq #16,r4; "
        "or r6,r4; store r4,(r14+60); store r2,(r14+56); "
        "poll:; load (r16),r1; btst #0,r1; jr z,poll; nop; "
        "addq #1,r21; jump (r20); nop";
    const SRiscAsmResult code = RiscAsm_Assemble(src, true, 0xF03000);
    ASSERT_EQ(code.error, "");
    u32 pollAt = 0;
    for (u32 i = 0; i + 2 < code.words.size(); i++)
        if (code.words[i] == 0xA601 && code.words[i + 1] == 0x3401 && code.words[i + 2] == 0xD7A2)
            pollAt = 0xF03000 + 2 * i;
    ASSERT_NE(pollAt, 0u);
    auto run = [&](bool reference, std::vector<std::vector<u8>>* states, u32* passes) {
        FreshMachine(reference);
        StartBlitLoop(code.words);
        for (u32 field = 0; field < 24; field++) {
            if (field == 8) PutBe16(sys->image + pollAt, 0xA621);  // load (r17),r1 (r17 = r16)
            if (field == 9) sys->gpu->bank0[17] = 0xF02238;
            if (field == 12) PutBe16(sys->image + pollAt + 2, 0x3441);  // btst #2,r1: not the poll
            if (field == 16) PutStatusPoll(sys.get(), pollAt, 0x3401);
            sys->RunFrame();
            states->push_back(Save());
        }
        *passes = sys->gpu->bank0[21];
    };
    std::vector<std::vector<u8>> fast, reference;
    u32 fastPasses = 0, referencePasses = 0;
    run(false, &fast, &fastPasses);
    run(true, &reference, &referencePasses);
    ASSERT_EQ(fast.size(), reference.size());
    for (size_t i = 0; i < fast.size(); i++) EXPECT_TRUE(fast[i] == reference[i]) << "field " << i;
    EXPECT_EQ(fastPasses, referencePasses);
    EXPECT_GT(fastPasses, 100u) << "the GPU ran its blits";
}

// Once a pass of the GPU's poll has repeated the last, the passes that follow are taken without running them:
// those of the quiet slices after it inside the status read, the next slice's by the machine before the
// GPU's run (then the slice need not be quiet). A whole machine as above, in sliced catch-up: the saved state
// after every field is the same as with Blit_ReadStatus (which takes every pass in its own run), in both
// dispatch modes, with slices of 32 and 128 cycles, blits that end within a slice of the poll's start or many
// slices and events on, with the DSP running (then no slice is quiet), traced, through (r14 + n), with a
// delay slot that counts (then each pass runs), with the dispatch mode changed between fields, and over a
// state loaded back in the middle of the run.
TEST_F(GpuStatusReadTest, PollPassesTakenInTheReadKeepEveryFieldTheSame) {
    struct SCase {
        const char* what;
        u32 slice;       // sync slice in GPU cycles
        bool plain;      // plain dispatch (no scoreboard)
        u32 lineMask;    // blits of 1 to lineMask + 1 lines of 64 pixels
        bool dspRuns;    // the DSP counts in a loop of its own (no slice is quiet)
        bool loadBack;   // after field 5 the state is saved, and loaded again after field 9
        bool traced;     // the GPU's instructions are traced (each pass then runs, and is counted)
        bool indexed;    // the poll loads through (r14 + 56) instead of (r16)
        bool counting;   // the jr's delay slot counts the passes in r22 instead of a nop
        bool switchMode; // the dispatch mode changes after field 6 (and back after field 8)
        bool runsOn;     // passes are expected to be taken in the read
    };
    const SCase cases[] = {
        {"slices of 128, timed", 128, false, 31, false, false, false, false, false, false, true},
        {"slices of 128, plain", 128, true, 31, false, false, false, false, false, false, true},
        {"slices of 32, timed", 32, false, 31, false, false, false, false, false, false, true},
        {"slices of 32, plain", 32, true, 31, false, false, false, false, false, false, true},
        {"short blits", 128, false, 1, false, false, false, false, false, false, true},
        {"long blits", 32, false, 255, false, false, false, false, false, false, true},
        {"the DSP running", 128, false, 31, true, false, false, false, false, false, false},
        {"a state loaded back", 128, false, 31, false, true, false, false, false, false, true},
        {"traced", 128, false, 31, false, false, true, false, false, false, false},
        {"the poll through (r14 + n)", 128, false, 31, false, false, false, true, false, false, true},
        {"the poll through (r14 + n), plain", 32, true, 31, false, false, false, true, false, false, true},
        {"a delay slot that counts", 128, false, 31, false, false, false, false, true, false, false},
        {"plain, then timed", 128, true, 31, false, false, false, false, false, true, true},
        {"timed, then plain", 32, false, 31, false, false, false, false, false, true, true},
    };
    for (const SCase& c : cases) {
        const std::string src =
            "movei #$F02200,r14; movei #$F02238,r16; movei #$10200,r2; movei #64,r6; movei #" +
            std::to_string(c.lineMask) +
            ",r7; moveq #0,r21; "
            "loop:; move pc,r20; moveq #0,r3; store r3,(r14+12); move r21,r4; and r7,r4; addq #1,r4; shlq #16,r4; "
            "or r6,r4; store r4,(r14+60); store r2,(r14+56); poll:; " +
            std::string(c.indexed ? "load (r14+56),r1; " : "load (r16),r1; ") +
            "btst #0,r1; jr z,poll; " + std::string(c.counting ? "addq #1,r22; " : "nop; ") +
            "addq #1,r21; jump (r20); nop";
        const SRiscAsmResult code = RiscAsm_Assemble(src.c_str(), true, 0xF03000);
        ASSERT_EQ(code.error, "") << c.what;
        const SRiscAsmResult dspCode = RiscAsm_Assemble("count:; addq #1,r0; jr count; nop", false, 0xF1B000);
        ASSERT_EQ(dspCode.error, "");
        struct SRun {
            std::vector<std::vector<u8>> states;
            u32 passes = 0, polls = 0;
            u64 slicesRunOn = 0;
            u64 traced = 0;
        };
        auto run = [&](bool reference) {
            SRun out;
            sys.reset();
            dbg = new CRecordingDebugServer();
            sys = std::make_unique<CJaguarSystem>(dbg);
            sys->compat.syncSliceCycles = c.slice;
            ResetIdle();
            if (reference)
                Bus_InstallReadView(sys.get(), kBusView_Gpu, 0xF02200, 0xF02FFF, LinkBlit_ReadReg8,
                                    LinkBlit_ReadReg16, nullptr);
            sys->gpu->SetPlainMode(c.plain);
            if (c.traced) {
                sys->gpu->traceUser = &out.traced;
                sys->gpu->traceCallback = [](const char*, void* user) { ++*static_cast<u64*>(user); };
            }
            StartBlitLoop(code.words);
            if (c.dspRuns) {
                for (size_t i = 0; i < dspCode.words.size(); i++)
                    PutBe16(sys->image + 0xF1B000 + 2 * i, dspCode.words[i]);
                Bus_Write32Masked(sys.get(), 0xF1A110, 0xF1B000);
                Bus_Write32Masked(sys.get(), 0xF1A114, 1);
            }
            std::vector<u8> saved;
            for (u32 field = 0; field < 14; field++) {
                sys->RunFrame();
                out.states.push_back(Save());
                if (c.loadBack && field == 5) saved = out.states.back();
                if (c.loadBack && field == 9) {
                    EXPECT_TRUE(Load(saved)) << c.what;
                }
                if (c.switchMode && (field == 6 || field == 8)) sys->gpu->SetPlainMode((field == 8) == c.plain);
            }
            out.passes = sys->gpu->bank0[21];
            out.polls = sys->gpu->bank0[22];
            out.slicesRunOn = sys->riscSlicesRunOn;
            sys->gpu->traceCallback = nullptr;
            return out;
        };
        const SRun fast = run(false), reference = run(true);
        ASSERT_EQ(fast.states.size(), reference.states.size());
        for (size_t i = 0; i < fast.states.size(); i++)
            EXPECT_TRUE(fast.states[i] == reference.states[i]) << c.what << ", field " << i;
        EXPECT_EQ(fast.passes, reference.passes) << c.what;
        EXPECT_EQ(fast.polls, reference.polls) << c.what;
        EXPECT_EQ(fast.traced, reference.traced) << c.what;
        if (c.traced) {
            EXPECT_GT(fast.traced, 1000u) << c.what;
        }
        EXPECT_GT(fast.passes, 20u) << c.what << ": the GPU ran its blits";
        EXPECT_EQ(reference.slicesRunOn, 0u) << c.what;
        if (c.runsOn) {
            EXPECT_GT(fast.slicesRunOn, 100u) << c.what << ": passes were taken in the read";
        } else {
            EXPECT_LT(fast.slicesRunOn, 100u) << c.what;
        }
    }
}

// A title's idle-loop hook that answers false and notes each call.
struct SHookCall {
    u32 pc, r0;
    s32 distance;
    bool operator==(const SHookCall&) const = default;
};
std::vector<SHookCall> gTitleHookCalls;
bool NoteTitleHookCall(void* risc, u32* regs, s32 distance) {
    gTitleHookCalls.push_back({LinkRisc_HookPc(risc), regs[0], distance});
    return false;
}

// The default idle-loop hooks that a taken short jr answers without a call (those that cannot answer true
// there: the empty slots, the wait-loop detector while r0 is not zero), against the same runs with every
// hook called, through the run loop and through the table, in both dispatch modes: each slot of both
// processors, r0 zero or not, the wait's code there or not, the defaults or a title's hook in the slot.
// The whole saved machine and the title hook's calls agree.
TEST_F(CompatTest, BranchHooksAnsweredWithoutACallActAsCalled) {
    struct SRun {
        std::vector<u8> state;
        std::vector<SHookCall> calls;
        u32 cycle;
    };
    u32 cases = 0, skips = 0, called = 0;
    for (bool gpu : {true, false}) {
        for (s32 distance : {2, 4, 6, 8, 10, 20}) {
            for (u32 r0 : {0u, 7u}) {
                for (bool waitCode : {true, false}) {
                    for (bool titleHook : {false, true}) {
                        for (bool plain : {true, false}) {
                            SCOPED_TRACE(testing::Message() << (gpu ? "GPU" : "DSP") << " distance " << distance
                                                            << " r0 " << r0 << (waitCode ? " wait code" : " other code")
                                                            << (titleHook ? " title hook" : " defaults")
                                                            << (plain ? " plain" : " timed"));
                            // the loop: a compare (of r0 for the wait), nops, the jr back, a nop in its slot
                            const u32 base = gpu ? 0xF03100 : 0xF1B100;
                            std::vector<u16> code;
                            if (distance > 2) code.push_back(waitCode ? 0x7C00 : 0x7C01);
                            while (code.size() < static_cast<size_t>(distance / 2 - 1)) code.push_back(0xE400);
                            code.push_back(static_cast<u16>(0xD400 | ((-distance / 2) & 31) << 5));
                            code.push_back(0xE400);
                            auto run = [&](bool table, bool everyHookCalled) {
                                dbg = new CRecordingDebugServer();  // a new machine: nothing kept from the last run
                                sys = std::make_unique<CJaguarSystem>(dbg);
                                ResetIdle();
                                if (titleHook) (gpu ? sys->compat.gpuBranchHooks : sys->compat.dspBranchHooks)[distance] = NoteTitleHookCall;
                                gTitleHookCalls.clear();
                                CJaguarRisc* r = gpu ? sys->gpu : sys->dsp;
                                for (size_t i = 0; i < code.size(); i++) PutBe16(sys->image + base + 2 * i, code[i]);
                                for (u32 i = 1; i < 32; i++) r->currentBank[i] = i * 0x01010101u;
                                r->currentBank[0] = r0;
                                r->pc = base;
                                r->SetPlainMode(plain);
                                r->control |= kRiscCtrl_Go;
                                r->FetchLinks();
                                EXPECT_TRUE(r->links.quietHook == Compat_AnswerFalse);
                                EXPECT_TRUE(r->links.r0WaitHook == Compat_DetectWaitLoop);
                                if (everyHookCalled) r->links.quietHook = r->links.r0WaitHook = nullptr;
                                u32 lines = 0;
                                r->traceCallback = table ? +[](const char*, void* user) { ++*static_cast<u32*>(user); } : nullptr;
                                r->traceUser = &lines;
                                for (u32 piece : {150u, 7u, 400u}) r->Run(piece);
                                r->traceCallback = nullptr;
                                if (table) {
                                    EXPECT_GE(lines, 6u);  // each piece ran the loop at least once
                                }
                                SRun out{Save(), gTitleHookCalls, r->cycle};
                                r->control &= ~kRiscCtrl_Go;
                                return out;
                            };
                            // (the loop watch jumps over passes of the untraced runs, with their hook calls)
                            const SRun reference = run(false, true), tableReference = run(true, true);
                            EXPECT_TRUE(tableReference.state == reference.state);
                            for (bool table : {false, true}) {
                                const SRun o = run(table, false);
                                EXPECT_TRUE(o.state == reference.state) << (table ? "table" : "loop");
                                EXPECT_EQ(o.calls, table ? tableReference.calls : reference.calls) << (table ? "table" : "loop");
                            }
                            EXPECT_EQ(reference.calls.empty(), !titleHook);
                            const bool waitSkips = distance == 4 && r0 == 0 && waitCode && !titleHook;
                            skips += waitSkips;
                            called += !reference.calls.empty();
                            cases++;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 2u * 6 * 2 * 2 * 2 * 2);
    EXPECT_EQ(skips, 2u * 2);
    EXPECT_EQ(called, cases / 2);
}

TEST(CompatDiscs, KnownDiscSet) {
    EXPECT_TRUE(Compat_IsKnownDisc(0xFD2015E6F3717666ull));
    EXPECT_TRUE(Compat_IsKnownDisc(0x4DA714B512A0E970ull));
    EXPECT_FALSE(Compat_IsKnownDisc(0));
}

}  // namespace

// Loads and stores: local RAM sub-word rules, phrase access, indexed forms, the zero-load rule, the
// regions of the memory paths, breakpoints, unaligned stores and fetches at the top of the image.
#include <utility>
#include <vector>

#include "tests/risc/risc_test_util.h"

using namespace risctest;

namespace {

u32 LocalBase(s32 id) { return id == kRisc_Gpu ? kRiscGpuRamBase : kRiscDspRamBase; }

struct SMemCase {
    const char* name;
    const char* text;   // r1 = address register, r2 = data register, r14/r15 bases
    bool local;         // r1 (and r14, r15) are offsets into local RAM, else absolute
    u32 r1, r2;
    u32 memAddr, memValue;  // a longword placed before the run (offset when local)
    u32 expectR2;           // after the run
    u32 checkAddr, checkValue;  // a longword checked after the run (offset when local); 0xFFFFFFFF: none
    u32 lastLoad;           // expected last-load address (offset when local); 0xFFFFFFFF: unchanged
};

constexpr u32 kNone = 0xFFFFFFFF;

const SMemCase kMemCases[] = {
    {"loadb local keeps bits 0-7", "loadb (r1),r2", true, 1, 0, 0, 0x11223344, 0x44, kNone, kNone, 1},
    {"loadw local keeps bits 0-15", "loadw (r1),r2", true, 2, 0, 0, 0x11223344, 0x3344, kNone, kNone, 2},
    {"storeb local clears the longword", "storeb r2,(r1)", true, 2, 0x12345678, 0, 0xFFFFFFFF, 0x12345678, 0, 0x78, kNone},
    {"storew local", "storew r2,(r1)", true, 1, 0x12345678, 0, 0xFFFFFFFF, 0x12345678, 0, 0x5678, kNone},
    {"store local rounds down", "store r2,(r1)", true, 7, 0xCAFEBABE, 4, 0, 0xCAFEBABE, 4, 0xCAFEBABE, kNone},
    {"zero-load rule clears", "load (r1),r2", true, 2, 0, 0, 0x12340000, 0, kNone, kNone, 0},
    {"zero-load rule needs a zero low half", "load (r1),r2", true, 2, 0, 0, 0x12340001, 0x12340001, kNone, kNone, 0},
    {"aligned local load", "load (r1),r2", true, 0, 0, 0, 0x12340000, 0x12340000, kNone, kNone, 0},
    {"loadb DRAM", "loadb (r1),r2", false, 0x1001, 0, 0x1000, 0x11223344, 0x22, kNone, kNone, 0x1001},
    {"loadw DRAM aligns", "loadw (r1),r2", false, 0x1003, 0, 0x1000, 0x11223344, 0x3344, kNone, kNone, 0x1002},
    {"load DRAM aligns", "load (r1),r2", false, 0x1006, 0, 0x1004, 0x55667788, 0x55667788, kNone, kNone, 0x1004},
    {"DRAM is mirrored below 0x800000", "load (r1),r2", false, 0x601000, 0, 0x1000, 0xA1B2C3D4, 0xA1B2C3D4, kNone, kNone, 0x601000},
    {"storeb DRAM", "storeb r2,(r1)", false, 0x1002, 0xAB, 0x1000, 0x11223344, 0xAB, 0x1000, 0x1122AB44, kNone},
    {"storew odd DRAM writes two bytes", "storew r2,(r1)", false, 0x1001, 0xAABB, 0x1000, 0x11223344, 0xAABB, 0x1000, 0x11AABB44, kNone},
    {"store at 2 mod 4 in DRAM", "store r2,(r1)", false, 0x1002, 0xA1B2C3D4, 0x1000, 0, 0xA1B2C3D4, 0x1000, 0x0000A1B2, kNone},
    {"cartridge space ignores writes", "store r2,(r1)", false, 0x900000, 0x12345678, 0x900000, 0x55555555, 0x12345678, 0x900000, 0x55555555, kNone},
    {"cartridge space reads the image", "load (r1),r2", false, 0x900000, 0, 0x900000, 0x55555555, 0x55555555, kNone, kNone, 0x900000},
    {"store above 24 bits folds into DRAM", "store r2,(r1)", false, 0x1200010, 0x0BADF00D, 0x10, 0, 0x0BADF00D, 0x10, 0x0BADF00D, kNone},
    {"unaligned store above 24 bits is dropped", "store r2,(r1)", false, 0x1000012, 0x0BADF00D, 0x10, 7, 0x0BADF00D, 0x10, 7, kNone},
    {"load (r14+n) with field 0 adds 128", "load (r14+128),r2", false, 0, 0, 0x1080, 0x99, 0x99, kNone, kNone, 0x1080},
    {"load (r15+n)", "load (r15+4),r2", false, 0, 0, 0x2004, 0x98, 0x98, kNone, kNone, 0x2004},
    {"load (r14+Rs)", "load (r14+r1),r2", false, 0x12, 0, 0x1010, 0x97, 0x97, kNone, kNone, 0x1010},
    {"store (r15+n)", "store r2,(r15+8)", false, 0, 0x1234, 0x2008, 0, 0x1234, 0x2008, 0x1234, kNone},
    {"store (r14+Rs)", "store r2,(r14+r1)", false, 8, 0x4321, 0x1008, 0, 0x4321, 0x1008, 0x4321, kNone},
};

}  // namespace

TEST(RiscMemory, LoadAndStoreForms) {
    for (const SMemCase& c : kMemCases) {
        for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
            for (bool plain : {true, false}) {
                SCOPED_TRACE(testing::Message() << c.name << " " << ProcName(id) << (plain ? " plain" : " timed"));
                auto m = MakeFakeMachine();
                const u32 base = c.local ? LocalBase(id) : 0;
                const u32 end = Load(m.get(), id == kRisc_Gpu, c.text);
                CJaguarRisc& r = Start(m.get(), id, kCodeBase, plain);
                r.bank0[1] = base + c.r1;
                r.bank0[2] = c.r2;
                r.bank0[14] = 0x1000;
                r.bank0[15] = 0x2000;
                m->Poke32(base + c.memAddr, c.memValue);
                RunTo(r, end);
                EXPECT_EQ(r.bank0[2], c.expectR2);
                if (c.checkAddr != kNone) {
                    EXPECT_EQ(m->Peek32(base + c.checkAddr), c.checkValue);
                }
                EXPECT_EQ(r.lastLoadAddress, c.lastLoad == kNone ? kNone : base + c.lastLoad);
            }
        }
    }
}

TEST(RiscMemory, GpuPhraseAccess) {
    for (bool plain : {true, false}) {
        auto m = MakeFakeMachine();
        const u32 end = Load(m.get(), true,
                             "loadp (r1),r2; storep r2,(r3); loadp (r4),r5; storep r5,(r6)");
        CJaguarRisc& r = Start(m.get(), kRisc_Gpu, kCodeBase, plain);
        m->Poke32(0x1000, 0xAAAA0000);
        m->Poke32(0x1004, 0x0000BBBB);
        m->Poke32(kRiscGpuRamBase + 0x104, 0x12345678);
        r.bank0[1] = 0x1004;                      // outside: phrase at 0x1000
        r.bank0[3] = 0x2006;                      // phrase at 0x2000
        r.bank0[4] = kRiscGpuRamBase + 0x106;     // inside: acts as load at 0x104
        r.bank0[6] = kRiscGpuRamBase + 0x203;     // inside: one longword at 0x200
        RunTo(r, end);
        EXPECT_EQ(r.bank0[2], 0x0000BBBBu);
        EXPECT_EQ(m->Peek32(0x2000), 0xAAAA0000u) << "high data first";
        EXPECT_EQ(m->Peek32(0x2004), 0x0000BBBBu);
        EXPECT_EQ(r.bank0[5], 0x12345678u);
        EXPECT_EQ(r.highData, 0xAAAA0000u) << "a local loadp leaves the high data alone";
        EXPECT_EQ(m->Peek32(kRiscGpuRamBase + 0x200), 0x12345678u);
        EXPECT_EQ(m->Peek32(kRiscGpuRamBase + 0x1FC), 0u) << "a local storep writes no high data";
        EXPECT_EQ(r.lastLoadAddress, kRiscGpuRamBase + 0x104);
    }
}

TEST(RiscMemory, ZeroLoadMessageIsRateLimited) {
    auto m = MakeFakeMachine();
    const u32 end = Load(m.get(), true, "load (r1),r2");
    m->Poke32(kRiscGpuRamBase, 0x12340000);
    // whatever earlier loads left in the countdown, 1026 loads in a row give exactly two messages
    for (u32 i = 0; i < 1026; i++) {
        CJaguarRisc& r = Start(m.get(), kRisc_Gpu, kCodeBase, true);
        r.bank0[1] = kRiscGpuRamBase + 2;
        RunTo(r, end);
    }
    ASSERT_EQ(m->logLines.size(), 2u);
    EXPECT_EQ(m->logLines[0],
              "Clearing high word for unaligned 0 load at PC 00004000. This will not work in non-developer builds!\n");
}

TEST(RiscMemory, RegionsOfThePaths) {
    auto m = MakeFakeMachine();
    // 32-bit read at 0xFFFFFE is redone at 0xFFFFFC
    m->Poke32(0xFFFFFC, 0x01020304);
    EXPECT_EQ(Risc_GpuRead32Masked(&m->gpu, 0xFFFFFE), 0x01020304u);
    EXPECT_EQ(Risc_DspRead16Masked(&m->dsp, 0x1FFFFFF), 0x0304u);
    // straddling the start of the I/O area
    EXPECT_EQ(Risc_GpuRead32Masked(&m->gpu, 0xDFFEFE), 0u);
    Risc_DspWrite16Masked(&m->dsp, 0xDFFEFF, 0x1234);
    ASSERT_EQ(m->debugLines.size(), 2u);
    EXPECT_EQ(m->debugLines[0], "Read straddles regions: 00DFFEFE -> 00DFFF02");
    EXPECT_EQ(m->debugLines[1], "Write straddles regions: 00DFFEFF -> 00DFFF01");
    // a 32-bit write at 0x7FFFFE ends above DRAM: dropped; a read takes the image bytes
    Risc_GpuWrite32Masked(&m->gpu, 0x7FFFFE, 0xFFFFFFFF);
    EXPECT_EQ(m->Peek32(0x1FFFFC), 0u);
    EXPECT_EQ(m->Peek16(0x7FFFFE), 0u);
    m->Poke32(0x7FFFFE, 0x0A0B0C0D);
    EXPECT_EQ(Risc_GpuRead32Masked(&m->gpu, 0x7FFFFE), 0x0A0B0C0Du);
}

TEST(RiscMemory, LongAccessToAPageWithoutLongHandlerIsSplit) {
    auto m = MakeFakeMachine();
    m->jerryReadValue = 0xBEEF;
    EXPECT_EQ(Risc_DspRead32Masked(&m->dsp, 0xF1A200), 0xBEEFBEEFu);
    Risc_DspWrite32Masked(&m->dsp, 0xF1A200, 0x11112222);
    ASSERT_EQ(m->jerry.size(), 4u);
    EXPECT_EQ(m->jerry[0].address, 0xF1A202u) << "the read takes the low half first";
    EXPECT_EQ(m->jerry[1].address, 0xF1A200u);
    EXPECT_EQ(m->jerry[2].kind, 'w');
    EXPECT_EQ(m->jerry[2].address, 0xF1A200u) << "the write sends the high half first";
    EXPECT_EQ(m->jerry[2].value, 0x1111u);
    EXPECT_EQ(m->jerry[3].address, 0xF1A202u);
    EXPECT_EQ(m->jerry[3].value, 0x2222u);
}

TEST(RiscMemory, UnalignedStoreToAPageGoesThroughAsGiven) {
    auto m = MakeFakeMachine();
    const u32 end = Load(m.get(), false, "store r2,(r1)");
    CJaguarRisc& r = Start(m.get(), kRisc_Dsp, kCodeBase, true);
    r.bank0[1] = 0xF1A202;
    r.bank0[2] = 0xAAAABBBB;
    RunTo(r, end);
    ASSERT_EQ(m->jerry.size(), 2u);
    EXPECT_EQ(m->jerry[0].address, 0xF1A202u);
    EXPECT_EQ(m->jerry[0].value, 0xAAAAu);
    EXPECT_EQ(m->jerry[1].address, 0xF1A204u);
}

// Local RAM goes straight to the image only while its pages are plain memory: a page whose handlers a
// script hook has replaced receives the processor's accesses.
namespace {
u32 g_hookRead = 0;
std::vector<std::pair<u32, u32>> g_hookWrites;
u32 HookRead32(CJaguarSystem*, u32 a) { return g_hookRead ^ a; }
void HookWrite32(CJaguarSystem*, u32 a, u32 v) { g_hookWrites.push_back({a, v}); }
u16 HookRead16(CJaguarSystem*, u32) { return 0; }
void HookWrite16(CJaguarSystem*, u32, u16) {}
}  // namespace

TEST(RiscMemory, HookedLocalRamPagesReceiveTheAccess) {
    for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
        for (bool plain : {true, false}) {
            SCOPED_TRACE(testing::Message() << ProcName(id) << (plain ? " plain" : " timed"));
            auto m = MakeFakeMachine();
            const u32 hooked = LocalBase(id) + 0x100, free = LocalBase(id) + 0x200;
            const u32 view = id == kRisc_Gpu ? 1 : 2;
            m->readViews[view * kBusPageCount + Bus_PageOf(hooked)] = {nullptr, HookRead16, HookRead32};
            m->writeViews[view * kBusPageCount + Bus_PageOf(hooked)] = {nullptr, HookWrite16, HookWrite32};
            m->Poke32(hooked, 0x11111111);
            m->Poke32(free, 0x22222222);
            g_hookRead = 0xA5A5A5A5;
            g_hookWrites.clear();
            const u32 end = Load(m.get(), id == kRisc_Gpu,
                                 "load (r1),r2; load (r3),r4; loadb (r1),r5; store r4,(r1); storeb r2,(r3)");
            CJaguarRisc& r = Start(m.get(), id, kCodeBase, plain);
            r.bank0[1] = hooked + 2;
            r.bank0[3] = free;
            RunTo(r, end);
            EXPECT_EQ(r.bank0[2], 0xA5A5A5A5u ^ hooked);
            EXPECT_EQ(r.bank0[4], 0x22222222u);
            EXPECT_EQ(r.bank0[5], (0xA5A5A5A5u ^ hooked) & 0xFF);
            ASSERT_EQ(g_hookWrites.size(), 1u);
            EXPECT_EQ(g_hookWrites[0], std::make_pair(hooked, 0x22222222u));
            EXPECT_EQ(m->Peek32(hooked), 0x11111111u);
            EXPECT_EQ(m->Peek32(free), (0xA5A5A5A5u ^ hooked) & 0xFF);
        }
    }
}

TEST(RiscMemory, Breakpoints) {
    auto m = MakeFakeMachine();
    const u32 end = Load(m.get(), true, "loadb (r1),r2; load (r3),r4; storew r2,(r5); store r2,(r6)");
    m->shadow[0x1003] = 2;  // read breakpoint on one byte
    m->shadow[0x2001] = 4;  // write breakpoint
    m->shadow[kCodeBase + 2] = 1;  // execution breakpoint on the second instruction
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu, kCodeBase, true);
    r.bank0[1] = 0x1003;
    r.bank0[3] = 0x1000;
    r.bank0[5] = 0x2001;  // odd: two byte writes, each with its own test
    r.bank0[6] = 0x2000;
    RunTo(r, end);
    ASSERT_EQ(m->memBreaks.size(), 4u);
    EXPECT_EQ(m->memBreaks[0].address, 0x1003u);
    EXPECT_EQ(m->memBreaks[0].size, 1u);
    EXPECT_EQ(m->memBreaks[1].address, 0x1000u);
    EXPECT_EQ(m->memBreaks[1].size, 4u);
    EXPECT_TRUE(m->memBreaks[2].write);
    EXPECT_EQ(m->memBreaks[2].address, 0x2001u);
    EXPECT_EQ(m->memBreaks[2].size, 1u);
    EXPECT_EQ(m->memBreaks[3].size, 4u);
    ASSERT_EQ(m->execBreaks.size(), 1u);
    EXPECT_EQ(m->execBreaks[0], kCodeBase + 2);
}

// Local RAM is a 32-bit memory: a breakpoint on any byte of a longword is met by every load and store
// inside that longword, reported at the longword with size 4; the longwords beside it are not watched.
TEST(RiscMemory, BreakpointsInLocalRam) {
    for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
        for (bool plain : {true, false}) {
            SCOPED_TRACE(testing::Message() << ProcName(id) << (plain ? " plain" : " timed"));
            auto m = MakeFakeMachine();
            const u32 base = LocalBase(id);
            const u32 end = Load(m.get(), id == kRisc_Gpu,
                                 "loadb (r1),r2; load (r3),r4; storeb r2,(r5); store r4,(r6); load (r7),r8");
            m->shadow[base + 0x103] = 2;  // read breakpoint on the last byte of a longword
            m->shadow[base + 0x202] = 4;  // write breakpoint
            m->Poke32(base + 0x100, 0x11223344);
            m->Poke32(base + 0x104, 0x99AABBCC);
            m->Poke32(base + 0x300, 0x55667788);
            CJaguarRisc& r = Start(m.get(), id, kCodeBase, plain);
            r.bank0[1] = base + 0x101;
            r.bank0[3] = base + 0x104;
            r.bank0[5] = base + 0x201;
            r.bank0[6] = base + 0x204;
            r.bank0[7] = base + 0x100;
            RunTo(r, end);
            ASSERT_EQ(m->memBreaks.size(), 3u);
            EXPECT_EQ(m->memBreaks[0].address, base + 0x100);
            EXPECT_EQ(m->memBreaks[0].size, 4u);
            EXPECT_FALSE(m->memBreaks[0].write);
            EXPECT_EQ(m->memBreaks[1].address, base + 0x200);
            EXPECT_EQ(m->memBreaks[1].size, 4u);
            EXPECT_TRUE(m->memBreaks[1].write);
            EXPECT_EQ(m->memBreaks[2].address, base + 0x100);
            EXPECT_FALSE(m->memBreaks[2].write);
            EXPECT_EQ(r.bank0[2], 0x44u);
            EXPECT_EQ(r.bank0[4], 0x99AABBCCu);
            EXPECT_EQ(r.bank0[8], 0x11223344u);
            EXPECT_EQ(m->Peek32(base + 0x200), 0x44u);
            EXPECT_EQ(m->Peek32(base + 0x204), 0x99AABBCCu);
        }
    }
}

TEST(RiscMemory, ExecutionBreakpointReadsThePcAgain) {
    auto m = MakeFakeMachine();
    Load(m.get(), true, "moveq #1,r1; moveq #2,r2");
    Load(m.get(), true, "moveq #3,r3", 0x5000);
    m->breakRequest = 1;  // every fetch goes to the debugger
    m->execBreakRedirect = 0x5000;
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu, kCodeBase, true);
    r.Run(1);
    EXPECT_EQ(r.bank0[3], 3u);
    EXPECT_EQ(r.bank0[1], 0u);
    EXPECT_EQ(m->execBreaks.size(), 1u);
}

TEST(RiscMemory, FetchesNearTheTopOfTheImageStayInside) {
    auto m = MakeFakeMachine();
    // movei at 0xFFFFFC: its high word wraps to address 0
    m->Poke16(0xFFFFFC, 0x9801);
    m->Poke16(0xFFFFFE, 0x5678);
    m->Poke16(0x000000, 0x1234);
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu, 0xFFFFFC, true);
    r.Run(1);
    EXPECT_EQ(r.bank0[1], 0x12345678u);
    EXPECT_EQ(r.pc, 0x1000002u);
    ASSERT_EQ(m->logLines.size(), 1u) << "a fetch above 0xFFFFFA is reported";
    EXPECT_EQ(m->logLines[0], "Masking dangerous RISC PC 00FFFFFC (this will crash in non-developer builds)\n");
    r.Run(1);  // the PC above 24 bits is masked: the word at 2 runs
    EXPECT_EQ(r.pc, 4u);

    // an odd PC at 0xFFFFFF fetches its second byte from address 0
    m->image[0xFFFFFF] = 0x8C;  // moveq #..,r?: 0x8C00 | byte at 0
    m->image[0] = 0x65;         // moveq #3,r5
    r.pc = 0xFFFFFF;
    r.Run(1);
    EXPECT_EQ(r.bank0[5], 3u);
}

TEST(RiscMemory, EscapeWordsAtTheTopOfTheImageWrap) {
    auto m = MakeFakeMachine();
    // resmac r31 at 0xFFFFFA: the escape word sits at 0xFFFFFC, its argument runs past the top
    m->PokeWords(0xFFFFFA, {0x4FFF, 0xC477, 0x0102});
    m->PokeWords(0x000000, {0x0304});
    static u32 s_argument = 0;
    CJaguarRisc& r = Start(m.get(), kRisc_Dsp, 0xFFFFFA, true);
    r.escapeCallback = [](CJaguarSystem*, CJaguarRisc*, u32 argument, u32) { s_argument = argument; };
    r.Run(1);
    EXPECT_EQ(s_argument, 0x01020304u);
}

// While the machine has left the 68000 behind, the cores call it back before every action another unit
// could see, and only then: stores into the DRAM the 68000's loop reads (through the mirror too), reads and
// writes of register pages, escapes. Stores to local RAM or to other DRAM, and plain reads, go ahead.
namespace {

struct SLagCase {
    const char* name;
    const char* text;  // r1 = address, r2 = data
    u32 r1;
    bool behind;
    u32 expectAddress;  // of the call back; kNone: no call
    bool gpuOnly = false;
};

constexpr u32 kLocalOffset = 0x40000000;  // r1 is this much into the processor's local RAM

const SLagCase kLagCases[] = {
    {"store to local RAM", "store r2,(r1)", kLocalOffset + 0x10, true, kNone},
    {"storeb to local RAM", "storeb r2,(r1)", kLocalOffset + 0x11, true, kNone},
    {"store to other DRAM", "store r2,(r1)", 0x3000, true, kNone},
    {"storeb just below the loop's bytes", "storeb r2,(r1)", 0x0FFC, true, kNone},
    {"unaligned store reaching into them", "store r2,(r1)", 0x0FFD, true, 0x0FFD},  // bytes 0xFFD-0x1000
    {"storeb into the loop's bytes", "storeb r2,(r1)", 0x1003, true, 0x1003},
    {"store into the loop's bytes", "store r2,(r1)", 0x1008, true, 0x1008},
    {"store through the DRAM mirror", "store r2,(r1)", 0x601000, true, 0x601000},
    {"phrase store below them", "storep r2,(r1)", 0x0FFC, true, kNone, true},
    {"phrase store into them", "storep r2,(r1)", 0x100C, true, 0x1008, true},
    {"load from the loop's bytes", "load (r1),r2", 0x1008, true, kNone},
    {"load of a register page", "load (r1),r2", 0xF02100, true, 0xF02100},
    {"store to a register page", "storew r2,(r1)", 0xF1A200, true, 0xF1A200},
    {"store into the other span", "storew r2,(r1)", 0x200A, true, 0x200A},
    {"store between the spans", "store r2,(r1)", 0x1800, true, kNone},
    {"store into the loop's bytes while level", "store r2,(r1)", 0x1008, false, kNone},
    {"register page while level", "load (r1),r2", 0xF02100, false, kNone},
};

}  // namespace

TEST(RiscMemory, A68000LeftBehindIsCalledBackBeforeVisibleActions) {
    for (const SLagCase& c : kLagCases) {
        for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
            if (c.gpuOnly && id != kRisc_Gpu) continue;
            SCOPED_TRACE(testing::Message() << c.name << " " << ProcName(id));
            auto m = MakeFakeMachine();
            const u32 end = Load(m.get(), id == kRisc_Gpu, std::string(c.text) + "; " + c.text);
            CJaguarRisc& r = Start(m.get(), id);
            r.bank0[1] = c.r1 >= kLocalOffset ? c.r1 - kLocalOffset + LocalBase(id) : c.r1;
            r.bank0[2] = 0x12345678;
            // the loop reads 0x1000-0x100F and 0x2008-0x200B
            if (c.behind) m->m68kLag = SRiscM68KLag{1, {0x1000 - 3, 0x2008 - 3}, {0x10 + 3, 4 + 3}};
            RunTo(r, end);
            // The machine brings the 68000 level at the first such action; the second goes ahead.
            if (c.expectAddress == kNone) {
                EXPECT_TRUE(m->m68kCatchUps.empty());
            } else {
                ASSERT_EQ(m->m68kCatchUps.size(), 1u);
                EXPECT_EQ(m->m68kCatchUps[0], c.expectAddress);
            }
        }
    }
}

TEST(RiscMemory, EscapesCallBackA68000LeftBehind) {
    for (u16 escape : {u16{0xC475}, u16{0xC476}, u16{0xC477}}) {
        auto m = MakeFakeMachine();
        m->PokeWords(kCodeBase, {0x4FFF, escape, 0x0000, 0x0000, 0xE400, 0xE400});
        CJaguarRisc& r = Start(m.get(), kRisc_Gpu);
        m->m68kLag = SRiscM68KLag{1, {0, 0}, {0, 0}};
        r.Run(8);
        ASSERT_EQ(m->m68kCatchUps.size(), 1u) << std::hex << escape;
        EXPECT_EQ(m->m68kCatchUps[0], ~0u);
    }
}

// Register-to-register instructions: results and flags, checked once per processor and dispatch mode.
#include "tests/risc/risc_test_util.h"

using namespace risctest;

namespace {

// Tested against 1 << id in the loop below, so bit 0 must stay the GPU's id and bit 1 the DSP's;
// kBoth is the two bits together.
enum : u32 { kBoth = 3, kGpuOnly = 1, kDspOnly = 2 };

// One row is the processor state before a single instruction and the r2 and flags wanted after it.
// The last two fields have defaults, so only rows that depend on them need to spell them out.
struct SAluCase {
    u32 processors;
    const char* text;  // operates on r1 (source) and r2 (destination)
    u32 r1, r2;
    // The rows show the other two flags as well: zero is 0x001 and negative is 0x010. An add of 1
    // to 0xFFFFFFFF gives 0 with a carry, hence 0x101.
    u32 flagsIn;  // internal layout, low 16 bits (C = 0x100)
    u32 expect;
    // Compared with the whole low half of the flags, so a stray bit outside Z, N and C fails the
    // row too.
    u32 flagsOut;
    // Decides the sat32s rows: with -1 here a 5 in r2 becomes 0x80000000, with 0 the same 5 stays
    // and 0x80000000 becomes 0x7FFFFFFF.
    s64 accumulator = 0;
    // Bits set here keep their old value in addqmod and subqmod. With 0xFFFFFF00, 0x12345600 - 1 =
    // 0x123455FF keeps only its low byte FF, and the upper 24 bits stay, giving 0x123456FF.
    u32 moduloMask = 0xFFFFFFFF;
};

// Shift counts in r1 are signed: sh by 4 moves right, sh by 0xFFFFFFFC (-4) moves left, so 1
// becomes 0x10. Counts of 32 and more give 0, for sha and sharq of a negative value too, while ror
// takes the count modulo 32, so 36 rotates by 4. normi answers the distance of the top set bit
// from bit 23: -23 (0xFFFFFFE9) for 1, and 8 for 0x80000000.
const SAluCase kCases[] = {
    {kBoth, "add r1,r2", 1, 0xFFFFFFFF, 0, 0, 0x101},
    {kBoth, "add r1,r2", 1, 0x7FFFFFFF, 0x100, 0x80000000, 0x010},
    {kBoth, "addc r1,r2", 0, 0xFFFFFFFF, 0x100, 0, 0x001},  // the carry-in wraps without carrying out
    {kBoth, "addc r1,r2", 0xFFFFFFFE, 1, 0x100, 0, 0x101},
    {kBoth, "addq #32,r2", 0, 5, 0, 37, 0x000},
    {kBoth, "addqt #1,r2", 0, 0xFFFFFFFF, 0x110, 0, 0x110},
    {kBoth, "sub r1,r2", 1, 0, 0, 0xFFFFFFFF, 0x110},
    {kBoth, "subc r1,r2", 0xFFFFFFFF, 5, 0x100, 5, 0x000},
    {kBoth, "subq #1,r2", 0, 0, 0, 0xFFFFFFFF, 0x110},
    {kBoth, "subqt #32,r2", 0, 40, 0x100, 8, 0x100},
    {kBoth, "neg r2", 0, 0, 0x100, 0, 0x001},
    {kBoth, "neg r2", 0, 0x80000000, 0, 0x80000000, 0x110},
    {kBoth, "and r1,r2", 0x0F, 0xF0, 0x100, 0, 0x101},
    {kBoth, "or r1,r2", 0x0F, 0xF0, 0x1FF, 0xFF, 0x100},  // bits 1-3 and 5-7 are cleared, C kept
    {kBoth, "xor r1,r2", 0xFFFFFFFF, 0x7FFFFFFF, 0, 0x80000000, 0x010},
    {kBoth, "not r2", 0, 0xFFFFFFFF, 0x100, 0, 0x101},
    {kBoth, "btst #31,r2", 0, 0x80000000, 0, 0x80000000, 0x110},
    {kBoth, "btst #30,r2", 0, 0x40000000, 0x100, 0x40000000, 0x000},
    {kBoth, "btst #3,r2", 0, 0, 0, 0, 0x001},
    {kBoth, "bset #5,r2", 0, 0, 0x100, 0x20, 0x100},
    {kBoth, "bclr #31,r2", 0, 0x80000000, 0x100, 0, 0x101},
    {kBoth, "mult r1,r2", 0xABCD0002, 0x1234FFFF, 0, 0x1FFFE, 0x000},
    {kBoth, "imult r1,r2", 0xABCD0002, 0x1234FFFF, 0, 0xFFFFFFFE, 0x010},
    {kBoth, "abs r2", 0, 0xFFFFFFFB, 0, 5, 0x100},
    {kBoth, "abs r2", 0, 0x80000000, 0, 0x80000000, 0x110},
    {kBoth, "abs r2", 0, 5, 0x100, 5, 0x000},
    {kBoth, "sh r1,r2", 4, 0x80000011, 0, 0x08000001, 0x100},
    {kBoth, "sh r1,r2", 32, 0x80000001, 0, 0, 0x101},
    {kBoth, "sh r1,r2", 0xFFFFFFE0, 0x80000001, 0, 0, 0x101},  // -32
    {kBoth, "sh r1,r2", 0x80000000, 0x80000001, 0, 0, 0x101},  // the most negative count
    {kBoth, "sh r1,r2", 0, 0x80000000, 0, 0x80000000, 0x110},  // 0 keeps the value, C = bit 31
    {kBoth, "sh r1,r2", 0xFFFFFFFC, 1, 0x100, 0x10, 0x000},
    {kBoth, "sha r1,r2", 4, 0x80000000, 0, 0xF8000000, 0x010},
    {kBoth, "sha r1,r2", 40, 0x80000000, 0, 0, 0x001},
    {kBoth, "shlq #32,r2", 0, 0x80000001, 0, 0, 0x101},
    {kBoth, "shlq #4,r2", 0, 1, 0, 0x10, 0x000},
    {kBoth, "shrq #32,r2", 0, 0xFFFFFFFF, 0, 0, 0x101},
    {kBoth, "sharq #32,r2", 0, 0x80000000, 0, 0, 0x001},
    {kBoth, "sharq #4,r2", 0, 0x80000010, 0, 0xF8000001, 0x010},
    {kBoth, "ror r1,r2", 36, 0x1F, 0, 0xF0000001, 0x010},
    {kBoth, "rorq #32,r2", 0, 0x80000001, 0, 0x80000001, 0x110},
    {kBoth, "rorq #1,r2", 0, 1, 0, 0x80000000, 0x010},
    {kBoth, "cmp r1,r2", 6, 5, 0, 5, 0x110},
    {kBoth, "cmpq #-16,r2", 0, 0, 0, 0, 0x100},
    {kBoth, "cmpq #-1,r2", 0, 0xFFFFFFFF, 0x100, 0xFFFFFFFF, 0x001},
    {kBoth, "move r1,r2", 0x12345678, 0, 0x111, 0x12345678, 0x111},
    {kBoth, "moveq #31,r2", 0, 0, 0x111, 31, 0x111},
    {kBoth, "moveq #0,r2", 0, 7, 0, 0, 0},
    {kBoth, "move pc,r2", 0, 0, 0, kCodeBase, 0},
    {kBoth, "mtoi r1,r2", 0x80000000, 0, 0x101, 0xFF800000, 0x110},
    {kBoth, "mtoi r1,r2", 0x3F800001, 0, 0x001, 0x00800001, 0x000},
    {kBoth, "normi r1,r2", 1, 0, 0, 0xFFFFFFE9, 0x010},
    {kBoth, "normi r1,r2", 0x00800000, 5, 0, 0, 0x001},
    {kBoth, "normi r1,r2", 0, 5, 0, 0, 0x001},
    {kBoth, "normi r1,r2", 0x80000000, 5, 0, 8, 0x000},
    {kBoth, "nop", 0, 9, 0x111, 9, 0x111},
    {kGpuOnly, "sat8 r2", 0, 0xFFFFFFFB, 0x100, 0, 0x101},
    {kGpuOnly, "sat8 r2", 0, 300, 0, 255, 0x000},
    {kGpuOnly, "sat16 r2", 0, 0x12345, 0, 0xFFFF, 0x000},
    {kGpuOnly, "sat24 r2", 0, 0x1000000, 0, 0xFFFFFF, 0x000},
    {kGpuOnly, "pack r2", 0, 0x03C1E0AB, 0x111, 0xFFAB, 0x111},
    {kGpuOnly, "unpack r2", 0, 0xFFAB, 0, 0x03C1E0AB, 0},
    {kGpuOnly, "dc.w $FC42", 0, 0xFFAB, 0, 0x03C1E0AB, 0},  // field 1 = 2 unpacks as well
    {kDspOnly, "sat16s r2", 0, 0x12345, 0, 0x7FFF, 0x000},
    {kDspOnly, "sat16s r2", 0, 0xFFFF63C0, 0, 0xFFFF8000, 0x010},
    {kDspOnly, "sat16s r2", 0, 100, 0x100, 100, 0x100},
    {kDspOnly, "sat32s r2", 0, 5, 0, 0x80000000, 0x010, -1},
    {kDspOnly, "sat32s r2", 0, 0x80000000, 0, 0x7FFFFFFF, 0x000, 0},
    {kDspOnly, "sat32s r2", 0, 5, 0, 5, 0x000, 0},
    {kDspOnly, "subqmod #1,r2", 0, 0x12345600, 0, 0x123456FF, 0x000, 0, 0xFFFFFF00},
    {kDspOnly, "addqmod #32,r2", 0, 0xF0, 0, 0x10, 0x000, 0, 0xFFFFFF00},
    {kDspOnly, "addqmod #1,r2", 0, 0xFFFFFFFF, 0, 0, 0x101, 0, 0},
    {kDspOnly, "mirror r2", 0, 1, 0, 0x80000000, 0x010},
    {kDspOnly, "mirror r2", 0, 0x12345678, 0, 0x1E6A2C48, 0x000},
    {kDspOnly, "invalid", 0, 9, 0x111, 9, 0x111},
};

}  // namespace

// A row for both processors runs four times, GPU and DSP each in plain and in timed mode, and has
// to give the same r2 and flags every time.
TEST(RiscAlu, ResultsAndFlagsInBothModes) {
    for (const SAluCase& c : kCases) {
        for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
            if (!(c.processors & (1u << id))) continue;
            for (bool plain : {true, false}) {
                // A new machine for each run keeps registers, flags and accumulator of one row
                // from leaking into the next.
                auto m = MakeFakeMachine();
                const u32 end = Load(m.get(), id == kRisc_Gpu, c.text);
                CJaguarRisc& r = Start(m.get(), id, kCodeBase, plain);
                // The inputs go in after Start and before the first step. Bank 0 is written
                // directly, which is right only while bank 0 is the current one.
                r.bank0[1] = c.r1;
                r.bank0[2] = c.r2;
                // Replaces the whole flags word. The rows use only its low 16 bits, so everything
                // above them starts at zero.
                r.flags = c.flagsIn;
                r.accumulator = c.accumulator;
                r.moduloMask = c.moduloMask;
                RunTo(r, end);
                SCOPED_TRACE(testing::Message() << ProcName(id) << (plain ? " plain: " : " timed: ") << c.text);
                EXPECT_EQ(r.bank0[2], c.expect);
                // Only the low half is compared here; that the upper half survives is checked by
                // FlagWritersKeepTheUpperFlagsWord.
                EXPECT_EQ(r.flags & 0xFFFF, c.flagsOut);
                if (std::string(c.text).find("r1,r1") == std::string::npos) {
                    EXPECT_EQ(r.bank0[1], c.r1) << "source register changed";
                }
            }
        }
    }
}

// Instructions never touch the interrupt mask, the enables or the bank select.
TEST(RiscAlu, FlagWritersKeepTheUpperFlagsWord) {
    auto m = MakeFakeMachine();
    // Four instructions that each write the flags in their own way: an addition, a bit test, a
    // conversion and a compare. An implementation that stored a fresh word instead of merging its
    // bits would lose the upper half at one of them.
    const u32 end = Load(m.get(), true, "add r1,r2; btst #31,r2; mtoi r1,r2; cmpq #1,r2");
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu);
    r.flags = kRiscFlag_IMask | (0x1Fu << 17) | kRiscFlag_Enable5;  // IMASK set: bank 0 stays current
    // The flags were assigned directly, so SelectBank has to follow for the current register bank
    // to agree with them.
    r.SelectBank();
    RunTo(r, end);
    EXPECT_EQ(r.flags & 0xFFFF0000, kRiscFlag_IMask | (0x1Fu << 17) | kRiscFlag_Enable5);
}

// Run with bank 1 current, so that "other" means bank 0. moveta reads r1 of bank 1 and writes r5
// of bank 0; movefa reads r6 of bank 0 and writes r7 of bank 1.
TEST(RiscAlu, MovetaAndMovefaReachTheOtherBank) {
    auto m = MakeFakeMachine();
    const u32 end = Load(m.get(), true, "moveta r1,r5; movefa r6,r7");
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu);
    r.flags = kRiscFlag_RegPage;  // bank 1 current
    r.SelectBank();
    // Each source is filled only in the bank it must be read from, so reading the wrong bank would
    // not bring the expected value.
    r.bank1[1] = 0x11111111;
    r.bank0[6] = 0x66666666;
    RunTo(r, end);
    EXPECT_EQ(r.bank0[5], 0x11111111u);
    EXPECT_EQ(r.bank1[7], 0x66666666u);
}

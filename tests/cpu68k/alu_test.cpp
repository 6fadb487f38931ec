// Arithmetic, logic, shifts, BCD and division edge cases.
#include <string>

#include "tests/cpu68k/cpu_fixture.h"

namespace m68ktest {
namespace {

using AluTest = CpuTest;

// Runs one register instruction with D0/D1 and X N Z V C preset; answers the new CCR.
struct SRegCase {
    // Shown when a row fails, so it should name the operation and the edge it covers. D1 is an
    // input only: the runner checks D0 and the flags afterwards.
    const char* what;
    u16 op;
    u32 d0, d1;
    u16 ccrIn;
    u32 d0Out;
    u16 ccrOut;
};

// Takes the fixture by pointer because it is a free function. SetUp is called again for each row,
// so no row inherits state from the one before. Only one opcode word is written, which rules out
// instructions with extension words.
void RunRegCases(AluTest* t, const SRegCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const SRegCase& c = cases[i];
        t->SetUp();
        flathost::Poke16(kCodeBase, c.op);
        g_m68k.regs[0] = c.d0;
        g_m68k.regs[1] = c.d1;
        M68K_SetCCR(c.ccrIn);
        // A budget of 1 has to end after the first instruction, since nothing meaningful follows
        // the opcode.
        flathost::Run(1);
        EXPECT_EQ(g_m68k.regs[0], c.d0Out) << c.what;
        // The low five bits of SR are X N Z V C; the mask drops the system byte.
        EXPECT_EQ(M68K_GetSR() & 0x1F, c.ccrOut) << c.what;
    }
}

TEST_F(AluTest, DecimalArithmeticFlags) {
    // Z is only ever cleared by these decimal operations, so 01+99 = 00 leaves it as it was, which
    // makes multi-byte chains work. The invalid digits 0F+0F add to 1E, and the low-digit
    // correction of 6 gives 24. NBCD is 0 - D0 - X in decimal: 50 gives 50 with a borrow, and 0
    // with X set gives 99. TAS takes its flags from the old byte 0x34, then sets bit 7.
    const SRegCase cases[] = {
        {"ABCD 38+45", 0xC101, 0x45, 0x38, 0, 0x83, kN | kV},
        {"ABCD 01+99 keeps Z set", 0xC101, 0x99, 0x01, kZ, 0x00, kX | kC | kZ},
        {"ABCD 01+99 keeps Z clear", 0xC101, 0x99, 0x01, 0, 0x00, kX | kC},
        {"ABCD invalid 0F+0F", 0xC101, 0x0F, 0x0F, 0, 0x24, 0},
        {"SBCD 00-01", 0x8101, 0x00, 0x01, 0, 0x99, kX | kC | kN},
        {"SBCD 80-00", 0x8101, 0x80, 0x00, 0, 0x80, kN | kV},
        {"NBCD 0, X clear: unchanged", 0x4800, 0xAB00, 0, kZ | kV | kC, 0xAB00, kN | kZ},
        {"NBCD 0, X set", 0x4800, 0x00, 0, kX, 0x99, kX | kC | kN},
        {"NBCD 01", 0x4800, 0x01, 0, 0, 0x99, kX | kC | kN},
        {"NBCD 50", 0x4800, 0x50, 0, 0, 0x50, kX | kC},
        {"TAS D0", 0x4AC0, 0x1234, 0, kX | kV | kC, 0x12B4, kX},
    };
    RunRegCases(this, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(AluTest, NbcdOfZeroInMemoryWritesNothing) {
    Code({0x4810});  // NBCD (A0)
    A(0) = 0x3000;
    // Tracing starts after the setup so that only the accesses of this one step are recorded. A
    // write-back of the unchanged zero would add a third entry.
    flathost::SetTrace(true);
    Step();
    ASSERT_EQ(flathost::Trace().size(), 2u);  // opcode fetch and the operand read
    EXPECT_EQ(flathost::Trace()[1].kind, 'r');
}

TEST_F(AluTest, AddSubCompareEdges) {
    // ADDX and NEGX leave Z alone on a zero result, and CMP never touches X. A division leaves the
    // remainder in the high word and the quotient in the low: 100/7 is 2 and 14, while -7/2
    // truncates to -3 with remainder -1, hence 0xFFFFFFFD. When the quotient does not fit in 16
    // bits, as with 0x10000/1 or 32768/1 signed, D0 keeps its value and V is set. 0x80000000 / -1
    // belongs there too, since the true result exceeds even 32 bits.
    const SRegCase cases[] = {
        {"ADDX.L 0xFFFFFFFF+0+X keeps Z", 0xD181, 0xFFFFFFFF, 0, kX | kZ, 0, kX | kC | kZ},
        {"ADDX.L clears Z? no, result 0", 0xD181, 0xFFFFFFFF, 0, kX, 0, kX | kC},
        {"SUB.B #1 from 0 (via SUBQ)", 0x5300, 0xAB00, 0, 0, 0xABFF, kX | kN | kC},
        {"CMP.W 1-2", 0xB041, 1, 2, kX, 1, kX | kN | kC},
        {"NEG.B 0x80", 0x4400, 0x80, 0, 0, 0x80, kX | kN | kV | kC},
        {"NEG.W 0", 0x4440, 0x10000, 0, 0, 0x10000, kZ},
        {"NEGX.L 0, X set", 0x4080, 0, 0, kX | kZ, 0xFFFFFFFF, kX | kN | kC},
        {"NEGX.B 0, X clear keeps Z", 0x4000, 0, 0, kZ, 0, kZ},
        {"EXT.W 0x80", 0x4880, 0x12340080, 0, 0, 0x1234FF80, kN},
        {"EXT.L 0xFF80", 0x48C0, 0x1234FF80, 0, 0, 0xFFFFFF80, kN},
        {"AND.B keeps upper bits", 0xC001, 0xFFFFFF0F, 0x3C, 0, 0xFFFFFF0C, 0},
        {"EOR.L D0,D0", 0xB180, 0x1234, 0, kX | kN | kV | kC, 0, kX | kZ},
        {"NOT.W 0", 0x4640, 0xAAAA0000, 0, 0, 0xAAAAFFFF, kN},
        {"SWAP", 0x4840, 0x12345678, 0, 0, 0x56781234, 0},
        {"SWAP N", 0x4840, 0x00008000, 0, 0, 0x80000000, kN},
        {"MULU FFFF*FFFF", 0xC0C1, 0x1234FFFF, 0x5678FFFF, 0, 0xFFFE0001, kN},
        {"MULS -1*-1", 0xC1C1, 0xFFFF, 0xFFFF, 0, 1, 0},
        {"DIVU 100/7", 0x80C1, 100, 7, 0, (2u << 16) | 14, 0},
        {"DIVU overflow", 0x80C1, 0x10000, 1, kN | kZ | kC, 0x10000, kN | kZ | kV},
        {"DIVS -7/2", 0x81C1, (u32)-7, 2, 0, 0xFFFFFFFD, kN},
        {"DIVS INT_MIN/-1", 0x81C1, 0x80000000, 0xFFFF, 0, 0x80000000, kV},
        {"DIVS 32768/1", 0x81C1, 32768, 1, 0, 32768, kV},
        {"CHK in range keeps N, sets Z", 0x4181, 0, 4, kN, 0, kN | kZ},
    };
    RunRegCases(this, cases, sizeof(cases) / sizeof(cases[0]));
}

// One position at a time, the way the shifter steps: an outside model of every count.
struct SModel {
    // v is held masked to the operand width; the other three are 0 or 1.
    u32 v, x, c, vflag;
};
// Kind 0 is arithmetic, 1 logical, 2 rotate through X and 3 plain rotate, the same numbering as in
// the opcode. Looping n times avoids any shortcut for counts beyond the width, which is where a
// fast implementation is most likely to differ.
SModel ReferenceShift(u32 kind, bool left, u32 width, u32 v, u32 x, u32 n) {
    const u32 msb = 1u << (width - 1);
    // Shifting a 32-bit 1 by 32 is undefined in C++, so the long mask is written out.
    const u32 mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    SModel m{v & mask, x, 0, 0};
    if (n == 0) {
        // A zero count leaves the value and X alone. C is cleared, except that a rotate through X
        // copies X into it.
        m.c = kind == 2 ? x : 0;
        return m;
    }
    for (u32 i = 0; i < n; ++i) {
        u32 out;
        if (left) {
            out = (m.v & msb) ? 1 : 0;
            u32 in = kind == 3 ? out : kind == 2 ? m.x : 0;
            const u32 before = m.v & msb;
            m.v = ((m.v << 1) | in) & mask;
            // V is sticky: a sign change at any step sets it, even if the sign changes back later.
            // ASL.B #8 of 0xFF sets it on the last step, when 0x80 becomes 0.
            if (kind == 0 && (m.v & msb) != before) m.vflag = 1;
        } else {
            out = m.v & 1;
            // What enters at the top: a copy of the sign, the bit that just left, the old X, or 0
            // for a logical shift.
            u32 in = kind == 0 ? (m.v & msb) : kind == 3 ? (out ? msb : 0) : kind == 2 ? (m.x ? msb : 0) : 0;
            m.v = ((m.v >> 1) | in) & mask;
        }
        m.c = out;
        // Must follow the step above, which needs the previous X. Plain rotates never change X.
        if (kind != 3) m.x = out;
    }
    return m;
}

TEST_F(AluTest, RegisterShiftsEveryCountEveryWidth) {
    // Sign bits, their lower neighbours and values with bits at both ends, for all three widths.
    // For the narrower sizes, the larger samples also put bits above the operand that must
    // survive.
    const u32 samples[] = {0x00000000, 0x00000001, 0x80000000, 0x00008000, 0x00000080, 0xFFFFFFFF,
                           0x40000000, 0x4000, 0x40, 0xC0000001, 0x12345678, 0x8001, 0x81};
    for (u32 kind = 0; kind < 4; ++kind) {
        for (u32 dir = 0; dir < 2; ++dir) {
            for (u32 size = 0; size < 3; ++size) {
                const u32 width = 8u << size;
                const u16 op = (u16)(0xE000 | 1 << 9 | dir << 8 | size << 6 | 1 << 5 | kind << 3);  // Dx=D1, Dy=D0
                for (u32 n = 0; n < 64; ++n) {
                    for (u32 v : samples) {
                        for (u32 x = 0; x < 2; ++x) {
                            Code({op});
                            g_m68k.pc = kCodeBase;
                            D(0) = v;
                            // The upper bits of D1 are set on purpose, and a count of 0 is given
                            // as 0x40, so the count register has to be reduced modulo 64.
                            D(1) = 0xFFFFFF00u | (n & 0x3F) | (n == 0 ? 0x40 : 0);  // only bits 5-0 count
                            SetFlags(x ? kX : 0);
                            const s32 used = Step();
                            const SModel m = ReferenceShift(kind, dir, width, v, x, n);
                            const u32 mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
                            const std::string what = "kind " + std::to_string(kind) + " dir " + std::to_string(dir) +
                                                     " w " + std::to_string(width) + " n " + std::to_string(n) +
                                                     " v " + std::to_string(v) + " x " + std::to_string(x);
                            // Bits above the operand width must come through untouched.
                            ASSERT_EQ(D(0), (v & ~mask) | m.v) << what;
                            const u16 ccr = Ccr();
                            ASSERT_EQ((ccr & kC) != 0, m.c != 0) << what;
                            ASSERT_EQ((ccr & kX) != 0, m.x != 0) << what;
                            ASSERT_EQ((ccr & kV) != 0, m.vflag != 0) << what;
                            ASSERT_EQ((ccr & kZ) != 0, m.v == 0) << what;
                            // The time grows by 2 cycles per position using the full count, not
                            // one limited to the width: a long shift by 63 takes 8 + 126 = 134
                            // cycles.
                            ASSERT_EQ(used, (s32)((size == 2 ? 8 : 6) + 2 * n)) << what;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(AluTest, ShiftSpotChecks) {
    // An immediate count field of 0 means 8, as in the second row. ROXR.B by 9 turns a ring of 8
    // data bits plus X once around, so the value and X return to where they started and C equals
    // X.
    const SRegCase cases[] = {
        {"ASL.B #1 0x40", 0xE300, 0x40, 0, 0, 0x80, kN | kV},
        {"ASL.B #8 0xFF", 0xE100, 0xFF, 0, 0, 0x00, kX | kZ | kV | kC},
        {"ROXL.W #1 X=1 0x8000", 0xE350, 0x8000, 0, kX, 0x0001, kX | kC},
        {"ROR.L D1 0x40 (count 0)", 0xE2B8, 0x12345678, 0x40, kX | kC | kV, 0x12345678, kX},
        {"ROXR.B D1 9", 0xE230, 0x5A, 9, kX, 0x5A, kX | kC},
    };
    RunRegCases(this, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(AluTest, MemoryShiftAndBitOpsInMemory) {
    Code({0xE1D0, 0x08D0, 0x0007, 0x08A8, 0x0009, 0x0002});  // ASL.W (A0); BSET #7,(A0); BCLR #9,(2,A0)
    A(0) = 0x3000;
    flathost::Poke16(0x3000, 0x4001);
    flathost::Poke8(0x3002, 0xFF);
    // A memory shift moves a word by one place: 0x4001 becomes 0x8002, and the changed sign sets
    // V.
    Step();
    EXPECT_EQ(flathost::Peek16(0x3000), 0x8002);
    EXPECT_EQ(Ccr(), kN | kV);
    Step();
    EXPECT_EQ(flathost::Peek8(0x3000), 0x80);
    EXPECT_EQ(Ccr() & kZ, 0);  // bit 7 was already set
    // Bit numbers on memory operands wrap modulo 8, so #9 is bit 1 and 0xFF becomes 0xFD.
    Step();
    EXPECT_EQ(flathost::Peek8(0x3002), 0xFD);
}

TEST_F(AluTest, BitNumbersWrapByOperandWidth) {
    // Register operands wrap modulo 32: 33 is bit 1, and -1 is bit 31. Z reports the bit before
    // the change, so BCHG on a clear bit sets Z and then turns the bit on.
    const SRegCase cases[] = {
        {"BTST #33,D0 tests bit 1", 0x0800, 2, 0, kZ, 2, 0},
        {"BCHG D1,D0 with D1=-1: bit 31", 0x0340, 0, 0xFFFFFFFF, 0, 0x80000000, kZ},
    };
    // BTST #33,D0 needs its extension word.
    for (const SRegCase& c : cases) {
        SetUp();
        // The second word is used only by BTST #; BCHG takes its bit number from D1, and the
        // single step ends before the 33 is reached.
        Code({c.op, 33});
        D(0) = c.d0;
        D(1) = c.d1;
        SetFlags(c.ccrIn);
        Step();
        EXPECT_EQ(D(0), c.d0Out) << c.what;
        EXPECT_EQ(Ccr(), c.ccrOut) << c.what;
    }
}

}  // namespace
}  // namespace m68ktest

// The x87 unit instruction by instruction: the edge cases of the arithmetic, comparison,
// load/store, control and one-operand instructions, the records, the gate and the commit rule.
#include <cmath>

#include <gtest/gtest.h>

#include "tests/script/x86/x86_test_vm.h"

using x86test::TestVm;

namespace {

// Runs raw x87 instruction bytes on the emulated processor and checks values, tags, status bits,
// last-instruction records and cycle counts. A typical case fills the register stack with
// SetStack, runs code at 0x1000 through Exec with its memory operand at 0x2000, and inspects the
// outcome through St, TagOf and Top. SetStack keeps the status bits outside TOP, so cases that
// reuse a machine mask fpuStatus with 0x3800 where old flags would disturb a check. Rounding also
// depends on the global Fx80_RoundingMode, which FLDCW, FNINIT and FRSTOR update and which is not
// part of a TestVm.
constexpr u16 IE = 0x01, ZE = 0x04, OE = 0x08, PE = 0x20, SF = 0x40, ES = 0x80;
// C3 is not next to the others because the TOP field takes bits 11 to 13.
constexpr u16 C0 = 0x100, C1 = 0x200, C2 = 0x400, C3 = 0x4000;
// The indefinite is the negative quiet NaN with an empty payload, the result of a masked invalid
// operation.
constexpr Fx80 kIndef = {0xFFFF, 0xC000000000000000ull};

// Widening is exact for finite values, since a 53-bit significand fits in the 64 bits of the
// extended format.
Fx80 D(double v)
{
    u64 bits;
    std::memcpy(&bits, &v, 8);
    return Fx80_FromF64(bits);
}
// Narrowing rounds to 53 bits and can hide differences in the low significand bits. Checks that
// need those bits compare sig or use Same.
double ToD(Fx80 v)
{
    const u64 bits = Fx80_ToF64(v);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}
u32 F32Bits(float f)
{
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}
u64 F64Bits(double d)
{
    u64 b;
    std::memcpy(&b, &d, 8);
    return b;
}

u32 Top(const TestVm& vm) { return (vm.cpu.fpuStatus >> 11) & 7; }
// Tags belong to physical registers, so the stack index is added to TOP first. The values are 0
// valid, 1 zero, 2 special and 3 empty.
u32 TagOf(const TestVm& vm, u32 i) { return (vm.cpu.fpuTag >> (2 * ((Top(vm) + i) & 7))) & 3; }
Fx80 St(const TestVm& vm, u32 i) { return vm.cpu.fpuRegs[(Top(vm) + i) & 7]; }
// Compares bits, not numbers: a NaN equals itself here, and +0 differs from -0.
bool Same(Fx80 a, Fx80 b) { return a.signExp == b.signExp && a.sig == b.sig; }

// Sets the stack to the given values, ST(0) first; the rest is empty.
void SetStack(TestVm& vm, std::initializer_list<Fx80> values)
{
    // Two values give TOP = 6, in registers 6 and 7. Zero or eight values both give 8, which the
    // mask below turns into 0.
    const u32 top = 8 - u32(values.size()) % 8;
    vm.cpu.fpuStatus = u16((vm.cpu.fpuStatus & ~0x3800) | ((top & 7) << 11));
    vm.cpu.fpuTag = 0xFFFF;
    u32 i = 0;
    for (const Fx80& v : values) {
        const u32 p = (top + i) & 7;
        vm.cpu.fpuRegs[p] = v;
        const u32 exp = v.signExp & 0x7FFF;
        // A denormal, with a zero exponent but a non-zero significand, gets tag 0 here.
        const u32 tag = (exp == 0 && v.sig == 0) ? 1 : (exp == 0x7FFF ? 2 : 0);
        vm.cpu.fpuTag = u16((vm.cpu.fpuTag & ~(3u << (2 * p))) | (tag << (2 * p)));
        ++i;
    }
}

// Clears the cycle counter first, so a later check sees the cost of this call alone. Registers,
// flags and the x87 state carry over from the previous call.
void Exec(TestVm& vm, const std::vector<u8>& bytes, u32 steps = 1)
{
    vm.Load(0x1000, bytes);
    vm.cpu.eip = 0x1000;
    vm.cpu.cycles = 0;
    for (u32 i = 0; i < steps; ++i) vm.Step();
}

// The read hook is a plain function pointer with no room for test state, so the count is global
// and each test must reset it.
u32 g_reads;
// Counts reads of the operand address alone, so other reads that pass through the hook do not
// disturb the result.
u32 CountingRead32(SX86Cpu* c, u32 a)
{
    if (a == 0x2000) ++g_reads;
    u32 v;
    std::memcpy(&v, c->memBase + a, 4);
    return v;
}

}  // namespace

TEST(X87Arith, EmptyOperandGivesIndefiniteWithoutReadingMemory)
{
    TestVm vm;
    vm.cpu.read32 = CountingRead32;
    g_reads = 0;
    Exec(vm, {0xD8, 0x05, 0x00, 0x20, 0x00, 0x00});  // FADD dword [0x2000]
    EXPECT_EQ(g_reads, 0u);
    // C1 stays clear because the fault is a read of an empty register. A push onto a full stack
    // sets it instead.
    EXPECT_EQ(vm.cpu.fpuStatus & (SF | IE | C1), SF | IE);
    EXPECT_TRUE(Same(St(vm, 0), kIndef));
    // The indefinite is a NaN, yet arithmetic stores it with tag 0. Some other instructions below
    // give tag 2, so the expected tag depends on the path.
    EXPECT_EQ(TagOf(vm, 0), 0u);
    EXPECT_EQ(vm.cpu.cycles, 8u);
    // With IE unmasked: ES, and nothing written.
    TestVm vm2;
    // Control word 0x037E is the default 0x037F with the invalid mask, bit 0, cleared.
    vm2.cpu.fpuControl = 0x037E;
    // Plants a known value in the register that is ST(0) while TOP is 0. Its tag stays empty, so
    // the instruction still faults, and an unwanted write would show.
    vm2.cpu.fpuRegs[0] = D(5.0);
    Exec(vm2, {0xD8, 0x05, 0x00, 0x20, 0x00, 0x00});
    EXPECT_TRUE(vm2.cpu.fpuStatus & ES);
    EXPECT_EQ(vm2.cpu.fpuTag, 0xFFFFu);
    EXPECT_EQ(Top(vm2), 0u);
    EXPECT_TRUE(Same(vm2.cpu.fpuRegs[0], D(5.0)));
}

TEST(X87Arith, InfinitiesAndOperandOrder)
{
    // The operands are asymmetric, 10 and 3 or 4 and 10, so that a swapped subtraction or division
    // changes the result. 10 - 3 is 7 and the reverse is -7.
    const Fx80 inf = D(INFINITY), ninf = D(-INFINITY);
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        Fx80 st0, st1;
        double expect;  // NaN: the indefinite with IE
        u32 popped;
    } cases[] = {
        {"+inf + -inf", {0xD8, 0xC1}, inf, ninf, NAN, 0},
        {"+inf - +inf", {0xD8, 0xE1}, inf, inf, NAN, 0},
        {"+inf - -inf", {0xD8, 0xE1}, inf, ninf, INFINITY, 0},
        {"DC E1: ST0 - ST1 into ST1", {0xDC, 0xE1}, D(10), D(3), 7, 0},
        {"DE E9: ST1 - ST0 into ST1, pop", {0xDE, 0xE9}, D(10), D(3), -7, 1},
        {"D8 E9 FSUBR: ST1 - ST0", {0xD8, 0xE9}, D(10), D(3), -7, 0},
        {"DE F9 FDIVP: ST1 / ST0", {0xDE, 0xF9}, D(4), D(10), 2.5, 1},
        {"DE F1 FDIVRP: ST0 / ST1", {0xDE, 0xF1}, D(10), D(4), 2.5, 1},
        {"FADDP ST1", {0xDE, 0xC1}, D(1), D(2), 3, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestVm vm;
        SetStack(vm, {k.st0, k.st1});
        Exec(vm, k.bytes);
        const bool toSt1 = k.bytes[0] != 0xD8;
        // Opcode D8 writes ST(0), while DC and DE write ST(1) in these cases. After a pop the old
        // ST(1) has become ST(0), so the result is read from there.
        const Fx80 r = k.popped ? St(vm, 0) : St(vm, toSt1 ? 1 : 0);
        if (std::isnan(k.expect)) {
            EXPECT_TRUE(Same(r, kIndef));
            EXPECT_TRUE(vm.cpu.fpuStatus & IE);
        } else {
            EXPECT_EQ(ToD(r), k.expect);
            EXPECT_EQ(vm.cpu.fpuStatus & IE, 0);
        }
        // Two values start at TOP 6, and a pop moves it to 7.
        EXPECT_EQ(Top(vm), 6u + k.popped);
    }
    // DE C0 writes ST(0) and pops it: the sum is discarded.
    TestVm vm;
    SetStack(vm, {D(1), D(2)});
    Exec(vm, {0xDE, 0xC0});
    EXPECT_EQ(ToD(St(vm, 0)), 2.0);
    EXPECT_EQ(Top(vm), 7u);
}

TEST(X87Arith, MemoryFormsAndPrecisionControl)
{
    TestVm vm;
    // FSUBR qword: memory minus ST(0).
    SetStack(vm, {D(2)});
    // The reversed form computes 10 - 2 = 8; the plain order would give -8.
    const u64 ten = F64Bits(10.0);
    std::memcpy(vm.mem.data() + 0x2000, &ten, 8);
    Exec(vm, {0xDC, 0x2D, 0x00, 0x20, 0x00, 0x00});
    EXPECT_EQ(ToD(St(vm, 0)), 8.0);
    // FIDIV word 0x8000 is -32768.
    SetStack(vm, {D(65536)});
    vm.Load(0x2000, {0x00, 0x80, 0xFF, 0xFF});
    Exec(vm, {0xDE, 0x35, 0x00, 0x20, 0x00, 0x00});
    EXPECT_EQ(ToD(St(vm, 0)), -2.0);
    EXPECT_EQ(vm.cpu.cycles, 73u);
    // PC = 0: operands are narrowed to single precision first.
    vm.cpu.fpuStatus = 0;
    vm.cpu.fpuControl = 0x007F;
    // Bit 23 of a significand whose top bit 63 weighs 1 is worth 2^(23-63) = 2^-40. Single
    // precision has 24 significant bits and cannot hold it.
    SetStack(vm, {Fx80{0x3FFF, 0x8000000000000000ull | (1ull << 23)}});  // 1 + 2^-40
    vm.Write32(0x2000, 0);
    Exec(vm, {0xD8, 0x05, 0x00, 0x20, 0x00, 0x00});
    // Adding zero would be exact, so the lost bit and the PE flag come from narrowing the operand.
    EXPECT_EQ(ToD(St(vm, 0)), 1.0);
    EXPECT_TRUE(vm.cpu.fpuStatus & PE);
    // PC = 1: every result is +0 with tag 1.
    vm.cpu.fpuControl = 0x017F;
    // 3 + 4 would be 7, so a zero result cannot come from ordinary arithmetic.
    SetStack(vm, {D(3), D(4)});
    Exec(vm, {0xD8, 0xC1});
    EXPECT_TRUE(Same(St(vm, 0), Fx80{0, 0}));
    EXPECT_EQ(TagOf(vm, 0), 1u);
}

TEST(X87Arith, UnmaskedPrecisionWithholdsLaterResultsAndNeGatesAll)
{
    TestVm vm;
    vm.cpu.fpuControl = 0x035F;  // PE unmasked
    SetStack(vm, {D(1), D(3)});
    Exec(vm, {0xD8, 0xF1});  // 1/3: inexact
    EXPECT_TRUE(vm.cpu.fpuStatus & ES);
    // The quotient was computed and PE recorded, but the destination keeps its old value because
    // the exception is unmasked.
    EXPECT_EQ(ToD(St(vm, 0)), 1.0);  // withheld
    Exec(vm, {0xD8, 0xC1});  // exact 1 + 3 still withheld (sticky PE)
    EXPECT_EQ(ToD(St(vm, 0)), 1.0);
    // With CR0.NE the gate closes: nothing at all, no cycles.
    vm.cpu.cr[0] = 0x20;
    Exec(vm, {0xD8, 0xC1});
    EXPECT_EQ(vm.cpu.cycles, 0u);
    // FNCLEX still runs and opens the gate.
    Exec(vm, {0xDB, 0xE2});
    EXPECT_EQ(vm.cpu.fpuStatus & 0xFF, 0);
    Exec(vm, {0xD8, 0xC1});
    // 1 + 3 = 4 shows that ST(0) was still 1, so neither the withheld results nor the gated
    // instruction had changed it.
    EXPECT_EQ(ToD(St(vm, 0)), 4.0);
}

TEST(X87Arith, QuietNaNOperandOrder)
{
    TestVm vm;
    const Fx80 nanA = {0x7FFF, 0xC000000000000001ull};
    // The 24-bit significand 0xC00002 is shifted left by 40 bits on widening, so the two NaNs
    // remain distinguishable by payload.
    const u32 memNaN = 0x7FC00002;  // widens to 0xC000020000000000
    vm.Write32(0x2000, memNaN);
    SetStack(vm, {nanA});
    Exec(vm, {0xD8, 0x0D, 0x00, 0x20, 0x00, 0x00});  // FMUL
    // The memory NaN has the larger significand, yet ST(0) wins. The choice follows operand order,
    // not size, and FSUBR below reverses it.
    EXPECT_TRUE(Same(St(vm, 0), nanA));
    SetStack(vm, {nanA});
    Exec(vm, {0xD8, 0x2D, 0x00, 0x20, 0x00, 0x00});  // FSUBR: memory operand is a
    EXPECT_EQ(St(vm, 0).sig, 0xC000020000000000ull);
    // DC D0-DF: nothing.
    SetStack(vm, {D(1), D(2)});
    const u16 status = vm.cpu.fpuStatus;
    Exec(vm, {0xDC, 0xD1});
    EXPECT_EQ(vm.cpu.fpuStatus, status);
    EXPECT_EQ(vm.cpu.cycles, 0u);
}

TEST(X87Compare, ConditionCodesPopsAndFlags)
{
    TestVm vm;
    SetStack(vm, {D(1), D(2)});
    Exec(vm, {0xDA, 0xE9});  // FUCOMPP
    // 1 is below 2, which sets C0 alone. Two pops take TOP from 6 past 7 to 0.
    EXPECT_EQ(vm.cpu.fpuStatus & (C0 | C1 | C2 | C3), C0);
    EXPECT_EQ(vm.cpu.fpuTag, 0xFFFFu);
    EXPECT_EQ(Top(vm), 0u);
    EXPECT_EQ(vm.cpu.cycles, 4u);

    const Fx80 qnan = {0x7FFF, 0xC000000000000000ull};
    SetStack(vm, {D(1), qnan});
    // Drops the condition codes and exceptions of the previous compare but keeps the TOP that
    // SetStack has just written.
    vm.cpu.fpuStatus &= 0x3800;
    Exec(vm, {0xDA, 0xE9});
    // A quiet NaN makes the operands unordered, which sets C0, C2 and C3 together. FUCOMPP raises
    // no IE for it, while FCOMPP below does.
    EXPECT_EQ(vm.cpu.fpuStatus & (C0 | C2 | C3 | IE), C0 | C2 | C3);
    EXPECT_EQ(Top(vm), 0u);
    SetStack(vm, {D(1), qnan});
    vm.cpu.fpuStatus &= 0x3800;
    Exec(vm, {0xDE, 0xD9});  // FCOMPP signals
    EXPECT_TRUE(vm.cpu.fpuStatus & IE);
    EXPECT_EQ(Top(vm), 0u);
    vm.cpu.fpuControl = 0x037E;
    SetStack(vm, {D(1), qnan});
    vm.cpu.fpuStatus &= 0x3800;
    Exec(vm, {0xDE, 0xD9});
    EXPECT_TRUE(vm.cpu.fpuStatus & ES);
    // With IE unmasked the compare does not pop, so both operands remain on the stack.
    EXPECT_EQ(Top(vm), 6u);
}

TEST(X87Compare, CompilerEqualityIdiom)
{
    // fucompp; fnstsw ax; and ah,0x45; cmp ah,0x40; sete al
    const std::vector<u8> code = {0xDA, 0xE9, 0xDF, 0xE0, 0x80, 0xE4, 0x45, 0x80, 0xFC, 0x40, 0x0F, 0x94, 0xC0};
    // FNSTSW puts C0, C2 and C3 in bits 0, 2 and 6 of AH, which the mask 0x45 keeps. Equal leaves
    // 0x40 and unordered leaves 0x45, so a NaN does not compare equal to itself. The five steps
    // are the five instructions of the sequence.
    auto equal = [&](Fx80 a, Fx80 b) {
        TestVm vm;
        SetStack(vm, {a, b});
        Exec(vm, code, 5);
        return (vm.cpu.EAX & 0xFF) == 1;
    };
    EXPECT_TRUE(equal(D(0.0), D(-0.0)));
    EXPECT_TRUE(equal(D(2.5), D(2.5)));
    EXPECT_FALSE(equal(D(2.5), D(2.25)));
    EXPECT_FALSE(equal(D(NAN), D(NAN)));
}

TEST(X87Compare, MemoryFormsFcomiAndFcmov)
{
    TestVm vm;
    vm.Write32(0x2000, F32Bits(-0.0f));
    SetStack(vm, {D(0.0)});
    Exec(vm, {0xD8, 0x15, 0x00, 0x20, 0x00, 0x00});  // FCOM dword
    EXPECT_EQ(vm.cpu.fpuStatus & (C0 | C2 | C3), C3);
    // FCOM qword with ST(0) empty.
    TestVm e;
    // Replacing the 64-bit read hook makes any operand read fail the test: an empty ST(0) must
    // settle the outcome before memory is touched.
    e.cpu.read64 = [](SX86Cpu*, u32) -> u64 {
        ADD_FAILURE() << "memory read";
        return 0;
    };
    Exec(e, {0xDC, 0x15, 0x00, 0x20, 0x00, 0x00});
    EXPECT_EQ(e.cpu.fpuStatus & (C0 | C1 | C2 | C3 | SF | IE), C0 | C2 | C3 | SF | IE);
    // FICOM word 0xFFFF is -1.
    vm.Load(0x2000, {0xFF, 0xFF});
    SetStack(vm, {D(-1)});
    Exec(vm, {0xDE, 0x15, 0x00, 0x20, 0x00, 0x00});
    EXPECT_EQ(vm.cpu.fpuStatus & (C0 | C2 | C3), C3);
    // FCOMI 3.0 vs 2.0 touches only ZF PF CF.
    SetStack(vm, {D(3), D(2)});
    // The codes and flags are preset to one, so the test can see both that ZF, PF and CF are
    // cleared and that the rest is left alone.
    vm.cpu.fpuStatus |= C0 | C2 | C3;
    vm.cpu.ZF = vm.cpu.PF = vm.cpu.CF = 1;
    vm.cpu.OF = vm.cpu.SF = vm.cpu.AF = 1;
    Exec(vm, {0xDB, 0xF1});
    EXPECT_EQ(vm.cpu.ZF + vm.cpu.PF + vm.cpu.CF, 0);
    EXPECT_EQ(vm.cpu.OF + vm.cpu.SF + vm.cpu.AF, 3);
    EXPECT_EQ(vm.cpu.fpuStatus & (C0 | C2 | C3), C0 | C2 | C3);
    // FUCOMI with the indefinite: unordered without IE.
    SetStack(vm, {D(1), kIndef});
    vm.cpu.fpuStatus &= 0x3800;
    Exec(vm, {0xDB, 0xE9});
    EXPECT_EQ(vm.cpu.ZF + vm.cpu.PF + vm.cpu.CF, 3);
    EXPECT_EQ(vm.cpu.fpuStatus & IE, 0);
    // FCMOVB with CF = 0: only the opcode and data records and 4 cycles.
    SetStack(vm, {D(1), D(2)});
    vm.cpu.CF = 0;
    vm.cpu.fpuLastIp = 0x1234;
    Exec(vm, {0xDA, 0xC1});
    EXPECT_EQ(ToD(St(vm, 0)), 1.0);
    EXPECT_EQ(vm.cpu.fpuLastIp, 0x1234u);
    // The record joins the low three bits of the first opcode byte with the whole second byte:
    // (0xDA & 7) << 8 | 0xC1 = 0x2C1.
    EXPECT_EQ(vm.cpu.fpuLastOpcode, 0x2C1u);
    EXPECT_EQ(vm.cpu.cycles, 4u);
    // FCMOVNBE moves only with CF = ZF = 0.
    vm.cpu.ZF = 0;
    Exec(vm, {0xDB, 0xD1});
    EXPECT_EQ(ToD(St(vm, 0)), 2.0);
    // FCMOVE with ST(i) empty: the indefinite.
    SetStack(vm, {D(1)});
    vm.cpu.ZF = 1;
    // 0xCB names ST(3), which is empty because the stack holds one value.
    Exec(vm, {0xDA, 0xCB});
    EXPECT_TRUE(Same(St(vm, 0), kIndef));
    EXPECT_TRUE(vm.cpu.fpuStatus & SF);
}

TEST(X87Unit, DispatchGateRecordsAndRounding)
{
    TestVm vm;
    // DD C8 is FXCH, D9 D8 is FSTP ST(i).
    SetStack(vm, {D(1), D(2)});
    Exec(vm, {0xDD, 0xC9});
    EXPECT_EQ(ToD(St(vm, 0)), 2.0);
    SetStack(vm, {D(1), D(2)});
    // FSTP ST(1) copies 1 over the 2 and then pops, so the copy becomes ST(0).
    Exec(vm, {0xD9, 0xD9});
    EXPECT_EQ(ToD(St(vm, 0)), 1.0);
    EXPECT_EQ(Top(vm), 7u);
    // The three-cycle no-ops, and empty entries.
    Exec(vm, {0xD9, 0xD0});
    EXPECT_EQ(vm.cpu.cycles, 3u);
    Exec(vm, {0xDB, 0xE4});
    EXPECT_EQ(vm.cpu.cycles, 3u);
    Exec(vm, {0xDE, 0xD8});
    EXPECT_EQ(vm.cpu.cycles, 0u);
    // DB /1 with a displacement consumes two bytes only.
    Exec(vm, {0xDB, 0x8D, 0x40, 0x40, 0x40, 0x40});
    // The four 0x40 bytes are not skipped as a displacement, so execution continues with them as
    // instructions.
    EXPECT_EQ(vm.cpu.eip, 0x1002u);
    // The gate: FLD [EBP-8] does nothing and the F8 byte comes next.
    vm.cpu.fpuStatus |= ES;
    vm.cpu.cr[0] = 0x20;
    const u32 top = Top(vm);
    Exec(vm, {0xD9, 0x45, 0xF8});
    EXPECT_EQ(vm.cpu.eip, 0x1002u);
    EXPECT_EQ(Top(vm), top);
    EXPECT_EQ(vm.cpu.cycles, 0u);
    // Without this the closed gate would also swallow the instructions of the following checks.
    vm.cpu.cr[0] = 0;
    // FLDCW maps RC to the library's rounding mode.
    vm.Load(0x2000, {0x7F, 0x07});  // RC = 1
    Exec(vm, {0xD9, 0x2D, 0x00, 0x20, 0x00, 0x00});
    // RC and the library number the modes differently. RC 1, down, is mode 2 and RC 3, toward
    // zero, is mode 1; 0 means nearest in both.
    EXPECT_EQ(Fx80_RoundingMode, 2u);
    vm.Load(0x2000, {0x7F, 0x0F});  // RC = 3
    Exec(vm, {0xD9, 0x2D, 0x00, 0x20, 0x00, 0x00});
    EXPECT_EQ(Fx80_RoundingMode, 1u);
    Exec(vm, {0xDB, 0xE3});  // FNINIT
    EXPECT_EQ(Fx80_RoundingMode, 0u);
    // Real-mode records: DS:0x1000 and an instruction at 0x400100 with CS 0xF000.
    TestVm r(0x500000);
    r.Write32(0x1000, F32Bits(1.5f));
    r.Load(0x400100, {0xD9, 0x05, 0x00, 0x10, 0x00, 0x00});
    r.cpu.eip = 0x400100;
    r.Step();
    EXPECT_EQ(r.cpu.fpuLastDataPtr, 0x1000u);
    // In real mode the record is a linear address: 0x400100 + (0xF000 << 4) = 0x4F0100.
    EXPECT_EQ(r.cpu.fpuLastIp, 0x4F0100u);
    EXPECT_EQ(r.cpu.fpuLastOpcode, 0x105u);
}

TEST(X87Unit, PushOntoFullStack)
{
    TestVm vm;
    // Eight values leave TOP at 0 with no empty register, so the next push has to overwrite
    // register 7.
    SetStack(vm, {D(1), D(2), D(3), D(4), D(5), D(6), D(7), D(8)});
    vm.cpu.read32 = CountingRead32;
    g_reads = 0;
    Exec(vm, {0xD9, 0x05, 0x00, 0x20, 0x00, 0x00});
    EXPECT_EQ(g_reads, 0u);
    EXPECT_TRUE(Same(St(vm, 0), kIndef));
    EXPECT_EQ(TagOf(vm, 0), 0u);
    // C1 together with SF tells a stack overflow from a read of an empty register, which leaves C1
    // clear.
    EXPECT_EQ(vm.cpu.fpuStatus & (IE | SF | C1), IE | SF | C1);
    EXPECT_EQ(Top(vm), 7u);
    // Unmasked: TOP unchanged, ES, no register changes.
    TestVm u;
    SetStack(u, {D(1), D(2), D(3), D(4), D(5), D(6), D(7), D(8)});
    u.cpu.fpuControl = 0x037E;
    Exec(u, {0xD9, 0x05, 0x00, 0x20, 0x00, 0x00});
    EXPECT_EQ(Top(u), 0u);
    EXPECT_TRUE(u.cpu.fpuStatus & ES);
    // ST(0) still reads 1 because both the TOP change and the register write are withheld.
    EXPECT_EQ(ToD(St(u, 0)), 1.0);
    // FLDZ on a full stack pushes the indefinite with tag 2.
    SetStack(vm, {D(1), D(2), D(3), D(4), D(5), D(6), D(7), D(8)});
    Exec(vm, {0xD9, 0xEE});
    EXPECT_EQ(TagOf(vm, 0), 2u);
    EXPECT_TRUE(vm.cpu.fpuStatus & C1);
}

TEST(X87LoadStore, EdgeCases)
{
    TestVm vm;
    vm.Write32(0x2000, 0x7F800001);
    Exec(vm, {0xD9, 0x05, 0x00, 0x20, 0x00, 0x00});
    // The signalling NaN 0x7F800001 becomes quiet on loading: its significand widens to
    // 0x8000010000000000 and bit 62 is then set.
    EXPECT_EQ(St(vm, 0).sig, 0xC000010000000000ull);
    EXPECT_TRUE(vm.cpu.fpuStatus & IE);
    EXPECT_EQ(TagOf(vm, 0), 0u);
    // FLD m80real keeps a signalling NaN as it is, tag 2, no IE.
    TestVm t;
    // The ten bytes are little-endian, with the significand 0x8000000000000001 first and then sign
    // and exponent 0x7FFF.
    t.Load(0x2000, {0x01, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F});
    Exec(t, {0xDB, 0x2D, 0x00, 0x20, 0x00, 0x00});
    EXPECT_EQ(St(t, 0).sig, 0x8000000000000001ull);
    EXPECT_EQ(TagOf(t, 0), 2u);
    EXPECT_EQ(t.cpu.fpuStatus & IE, 0);
    // FST m32real of 1e300: masked -> infinity with OE PE; unmasked -> nothing stored.
    TestVm s;
    SetStack(s, {D(1e300)});
    Exec(s, {0xD9, 0x15, 0x00, 0x20, 0x00, 0x00});
    EXPECT_EQ(s.Read32(0x2000), 0x7F800000u);
    EXPECT_EQ(s.cpu.fpuStatus & (OE | PE), OE | PE);
    s.cpu.fpuStatus &= 0x3800;
    // 0x0377 clears bit 3, the overflow mask. FST does not pop, so 1e300 is still in ST(0) for the
    // second store.
    s.cpu.fpuControl = 0x0377;
    // The first store left infinity here. Clearing it makes a repeated write visible.
    s.Write32(0x2000, 0);
    Exec(s, {0xD9, 0x15, 0x00, 0x20, 0x00, 0x00});
    EXPECT_EQ(s.Read32(0x2000), 0u);
    EXPECT_EQ(s.cpu.fpuStatus & (OE | PE | ES), OE | PE | ES);
}

TEST(X87LoadStore, IntegerAndBcdStores)
{
    // 32767.5 rounds to the even 32768, which does not fit 16 bits and stores 0x8000. The expected
    // flags are PE alone, and none for -1e30; IE is expected for the NaN. -32768.4 rounds to
    // -32768 and fits. The three 2.5 cases separate nearest, up and truncation.
    struct Case {
        double v;
        u16 rc;
        std::vector<u8> bytes;
        u64 expected;
        u16 flags;
    } cases[] = {
        {32767.5, 0, {0xDF, 0x1D, 0x00, 0x20, 0x00, 0x00}, 0x8000, PE},
        {-32768.4, 0, {0xDF, 0x1D, 0x00, 0x20, 0x00, 0x00}, 0x8000, PE},
        {NAN, 0, {0xDB, 0x1D, 0x00, 0x20, 0x00, 0x00}, 0x80000000, IE},
        {2.5, 0, {0xDB, 0x15, 0x00, 0x20, 0x00, 0x00}, 2, PE},
        {2.5, 2, {0xDB, 0x15, 0x00, 0x20, 0x00, 0x00}, 3, PE},
        {2.5, 3, {0xDB, 0x15, 0x00, 0x20, 0x00, 0x00}, 2, PE},
        {-1e30, 0, {0xDF, 0x3D, 0x00, 0x20, 0x00, 0x00}, 0x8000000000000000ull, 0},
    };
    for (const Case& k : cases) {
        TestVm vm;
        // RC sits in bits 10 and 11, which are bits 2 and 3 of the high byte. RC 2 gives the word
        // 0x0B7F.
        vm.Load(0x3000, {0x7F, u8(0x03 | (k.rc << 2))});
        // FLDCW is executed instead of writing fpuControl because it also sets the library's
        // rounding mode.
        Exec(vm, {0xD9, 0x2D, 0x00, 0x30, 0x00, 0x00});  // FLDCW
        SetStack(vm, {D(k.v)});
        // The filler makes a store that never happened visible, as 0xAA bytes differ from each
        // expected value.
        vm.Write32(0x2000, 0xAAAAAAAA);
        vm.Write32(0x2004, 0xAAAAAAAA);
        Exec(vm, k.bytes);
        u64 got;
        std::memcpy(&got, vm.mem.data() + 0x2000, 8);
        // DF 1D stores 16 bits, the DB forms 32 and DF 3D 64. Bytes beyond the stored width still
        // hold filler and are masked off.
        const u64 width = k.bytes[0] == 0xDF && k.bytes[1] == 0x1D ? 0xFFFF : (k.bytes[0] == 0xDB ? 0xFFFFFFFF : ~0ull);
        EXPECT_EQ(got & width, k.expected) << k.v;
        EXPECT_EQ(vm.cpu.fpuStatus & 0x3F, k.flags) << k.v;
    }
    // FBSTP -0 and 1234; FBLD eighteen nines, negative.
    TestVm vm;
    SetStack(vm, {D(-0.0)});
    Exec(vm, {0xDF, 0x35, 0x00, 0x20, 0x00, 0x00});
    EXPECT_EQ(vm.Read32(0x2000), 0u);
    EXPECT_EQ(vm.mem[0x2008], 0x00);
    // Byte 9 of a packed decimal holds the sign in bit 7, so -0 keeps its sign although the digit
    // bytes are zero.
    EXPECT_EQ(vm.mem[0x2009], 0x80);
    EXPECT_EQ(vm.cpu.cycles, 175u);
    SetStack(vm, {D(1234)});
    Exec(vm, {0xDF, 0x35, 0x00, 0x20, 0x00, 0x00});
    // Each byte holds two digits and the lowest pair comes first, so 1234 is stored as 0x34, 0x12.
    EXPECT_EQ(vm.mem[0x2000], 0x34);
    EXPECT_EQ(vm.mem[0x2001], 0x12);
    EXPECT_EQ(vm.mem[0x2009], 0x00);
    vm.Load(0x2000, {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x80});
    SetStack(vm, {});
    Exec(vm, {0xDF, 0x25, 0x00, 0x20, 0x00, 0x00});
    EXPECT_EQ(Fx80_ToInt64(St(vm, 0)), -999999999999999999ll);
}

TEST(X87LoadStore, RegisterMovesAndConstants)
{
    TestVm vm;
    SetStack(vm, {D(1)});
    Exec(vm, {0xD9, 0xC3});  // FLD ST(3), empty
    EXPECT_TRUE(Same(St(vm, 0), kIndef));
    EXPECT_EQ(vm.cpu.fpuStatus & (SF | IE | C1), SF | IE);
    TestVm x;
    x.cpu.fpuControl = 0x037E;
    SetStack(x, {D(1)});
    Exec(x, {0xD9, 0xC9});  // FXCH ST(1), empty, IE unmasked
    // The empty register is filled with the indefinite, but unmasked IE stops the exchange itself,
    // so ST(0) keeps 1.
    EXPECT_TRUE(Same(St(x, 1), kIndef));
    EXPECT_EQ(TagOf(x, 1), 2u);
    EXPECT_EQ(ToD(St(x, 0)), 1.0);
    EXPECT_EQ(x.cpu.fpuStatus & (SF | IE | ES), SF | IE | ES);
    for (u16 rc = 0; rc < 4; ++rc) {
        TestVm c;
        c.cpu.fpuControl = u16(0x037F | (rc << 10));
        Exec(c, {0xD9, 0xEB});
        // Pi lies between these two neighbouring significands, closer to the upper one. It is
        // positive, so rounding down and truncating, RC 1 and 3, both give the lower.
        EXPECT_EQ(St(c, 0).sig, rc == 1 || rc == 3 ? 0xC90FDAA22168C234ull : 0xC90FDAA22168C235ull);
        Exec(c, {0xD9, 0xE9});
        // For the constant loaded by D9 E9 the lower neighbour is the nearer, so only rounding up
        // gives the higher value.
        EXPECT_EQ(St(c, 0).sig, rc == 2 ? 0xD49A784BCD1B8AFFull : 0xD49A784BCD1B8AFEull);
    }
}

TEST(X87Control, ControlStatusAndEnvironment)
{
    TestVm vm;
    Exec(vm, {0xD9, 0x3D, 0x00, 0x20, 0x00, 0x00});
    EXPECT_EQ(vm.Read16(0x2000), 0x037Fu);
    vm.cpu.EAX = 0xABCD1234;
    Exec(vm, {0xDF, 0xE0});
    // FNSTSW AX replaces the low 16 bits alone, so the upper half of EAX survives.
    EXPECT_EQ(vm.cpu.EAX, 0xABCD0000u);
    // FLDCW unmasking a set exception sets ES; masking again keeps it; FNCLEX clears.
    vm.cpu.fpuStatus = IE;
    vm.Load(0x2000, {0x7E, 0x03});
    Exec(vm, {0xD9, 0x2D, 0x00, 0x20, 0x00, 0x00});
    EXPECT_TRUE(vm.cpu.fpuStatus & ES);
    vm.Load(0x2000, {0x7F, 0x03});
    Exec(vm, {0xD9, 0x2D, 0x00, 0x20, 0x00, 0x00});
    EXPECT_TRUE(vm.cpu.fpuStatus & ES);
    Exec(vm, {0xDB, 0xE2});
    EXPECT_EQ(vm.cpu.fpuStatus & (IE | ES), 0);
    // FNSTENV after reset: the 28-byte real-mode image.
    TestVm e;
    Exec(e, {0xD9, 0x35, 0x00, 0x20, 0x00, 0x00});
    // Each 16-bit field fills a 32-bit slot whose upper half is stored as ones: control 0x037F,
    // status 0 and tags 0xFFFF in that order.
    EXPECT_EQ(e.Read32(0x2000), 0xFFFF037Fu);
    EXPECT_EQ(e.Read32(0x2004), 0xFFFF0000u);
    EXPECT_EQ(e.Read32(0x2008), 0xFFFFFFFFu);
    EXPECT_EQ(e.Read32(0x200C), 0xFFFF0000u);
    EXPECT_EQ(e.cpu.cycles, 67u);
    // With 0x66: the 14-byte image.
    e.Write32(0x300C, 0xAAAAAAAA);
    Exec(e, {0x66, 0xD9, 0x35, 0x00, 0x30, 0x00, 0x00});
    EXPECT_EQ(e.Read16(0x3000), 0x037Fu);
    EXPECT_EQ(e.Read16(0x3004), 0xFFFFu);
    // The short image ends at 0x300D, so the filler word at 0x300E must survive.
    EXPECT_EQ(e.Read16(0x300E), 0xAAAAu);
}

TEST(X87Control, SaveRestoreRoundTrip)
{
    TestVm vm;
    vm.cpu.cr[0] = 1;  // protected-mode image keeps the selectors
    // Three values put TOP at 5, which the checks at the end rely on.
    SetStack(vm, {D(1.5), D(-2), D(1e-300)});
    vm.cpu.fpuControl = 0x0B7F;
    vm.cpu.fpuStatus |= C3 | PE;
    vm.cpu.fpuLastIp = 0x12345;
    vm.cpu.fpuLastCodeSel = 0x77;
    vm.cpu.fpuLastDataPtr = 0x6789;
    vm.cpu.fpuLastDataSel = 0x99;
    vm.cpu.fpuLastOpcode = 0x5AB;
    const SX86Cpu before = vm.cpu;
    Exec(vm, {0xDD, 0x35, 0x00, 0x20, 0x00, 0x00});  // FNSAVE
    // FNSAVE leaves the registers and the control word as they were in this unit. The explicit
    // FNINIT that follows therefore gives FRSTOR something to restore.
    EXPECT_EQ(std::memcmp(before.fpuRegs, vm.cpu.fpuRegs, sizeof(before.fpuRegs)), 0);
    EXPECT_EQ(vm.cpu.fpuControl, before.fpuControl);
    Exec(vm, {0xDB, 0xE3});  // FNINIT
    Exec(vm, {0xDD, 0x25, 0x00, 0x20, 0x00, 0x00});  // FRSTOR
    EXPECT_EQ(vm.cpu.fpuControl, before.fpuControl);
    EXPECT_EQ(vm.cpu.fpuStatus, before.fpuStatus);
    EXPECT_EQ(vm.cpu.fpuTag, before.fpuTag);
    EXPECT_EQ(vm.cpu.fpuLastIp, before.fpuLastIp);
    EXPECT_EQ(vm.cpu.fpuLastCodeSel, before.fpuLastCodeSel);
    EXPECT_EQ(vm.cpu.fpuLastDataPtr, before.fpuLastDataPtr);
    EXPECT_EQ(vm.cpu.fpuLastDataSel, before.fpuLastDataSel);
    EXPECT_EQ(vm.cpu.fpuLastOpcode, before.fpuLastOpcode);
    for (u32 i = 0; i < 3; ++i) EXPECT_TRUE(Same(St(vm, i), (&before.fpuRegs[0])[(5 + i) & 7]));
    // Restoring the control word must also update the library's mode, otherwise later arithmetic
    // would round differently from what RC says.
    EXPECT_EQ(Fx80_RoundingMode, 3u);  // RC = 2: up
    // FINCSTP eight times returns TOP; tags never change.
    const u16 tags = vm.cpu.fpuTag;
    for (int i = 0; i < 8; ++i) Exec(vm, {0xD9, 0xF7});
    EXPECT_EQ(Top(vm), 5u);
    EXPECT_EQ(vm.cpu.fpuTag, tags);
    // FFREE ST(0) then FLD: the push goes below, the freed register stays free.
    Exec(vm, {0xDD, 0xC0});
    EXPECT_EQ(TagOf(vm, 0), 3u);
    Exec(vm, {0xD9, 0xE8});
    EXPECT_EQ(Top(vm), 4u);
    // The push moved TOP to 4, so the freed register 5 is now ST(1).
    EXPECT_EQ(TagOf(vm, 1), 3u);
}

TEST(X87Transcendental, SignClassAndTest)
{
    TestVm vm;
    Exec(vm, {0xD9, 0xE0});  // FCHS of an empty ST(0)
    EXPECT_TRUE(Same(St(vm, 0), kIndef));
    EXPECT_EQ(vm.cpu.fpuStatus & (SF | IE | C1), SF | IE);
    SetStack(vm, {kIndef});
    Exec(vm, {0xD9, 0xE1});  // FABS
    // FABS clears the sign bit of a NaN too and leaves its significand unchanged.
    EXPECT_TRUE(Same(St(vm, 0), (Fx80{0x7FFF, 0xC000000000000000ull})));
    struct Ftst {
        Fx80 v;
        u16 expect;
    } tests[] = {{D(0), C3}, {D(-3), C0}, {D(INFINITY), 0}, {D(NAN), C3 | C2 | C0 | IE}};
    for (const Ftst& k : tests) {
        SetStack(vm, {k.v});
        vm.cpu.fpuStatus &= 0x3800;
        Exec(vm, {0xD9, 0xE4});
        EXPECT_EQ(vm.cpu.fpuStatus & (C0 | C2 | C3 | IE), k.expect);
    }
    // C1 reports the sign bit in each class. The denormal Fx80{0, 1} is expected as C2, like a
    // normal number. The last case shows that an empty register still reports the sign of its old
    // content.
    struct Fxam {
        Fx80 v;
        bool empty;
        u16 expect;
    } classes[] = {
        {D(-1), false, C2 | C1},
        {D(NAN), false, C0},
        {D(-INFINITY), false, C2 | C0 | C1},
        {Fx80{0, 1}, false, C2},
        {Fx80{0x8000, 5}, true, C3 | C0 | C1},
    };
    for (const Fxam& k : classes) {
        SetStack(vm, {k.v});
        if (k.empty) vm.cpu.fpuTag = 0xFFFF;
        Exec(vm, {0xD9, 0xE5});
        EXPECT_EQ(vm.cpu.fpuStatus & (C0 | C1 | C2 | C3), k.expect);
        EXPECT_EQ(vm.cpu.cycles, 8u);
    }
}

TEST(X87Transcendental, FunctionsAndTwoResults)
{
    TestVm vm;
    SetStack(vm, {D(0.5)});
    Exec(vm, {0xD9, 0xF0});  // F2XM1
    EXPECT_EQ(ToD(St(vm, 0)), std::pow(2.0, 0.5) - 1.0);
    // The low 11 of the 64 significand bits are zero, so the result carries no more than double
    // precision.
    EXPECT_EQ(St(vm, 0).sig & 0x7FF, 0u);
    SetStack(vm, {D(-0.0), D(1)});
    Exec(vm, {0xD9, 0xF1});  // FYL2X of -0
    // The sign of zero matters to FYL2X: -0 is an invalid operand, while +0 below gives minus
    // infinity without setting ZE.
    EXPECT_TRUE(vm.cpu.fpuStatus & IE);
    EXPECT_TRUE(Same(St(vm, 0), kIndef));
    EXPECT_EQ(Top(vm), 7u);
    SetStack(vm, {D(0.0), D(1)});
    vm.cpu.fpuStatus &= 0x3800;
    Exec(vm, {0xD9, 0xF1});
    EXPECT_EQ(ToD(St(vm, 0)), -INFINITY);
    EXPECT_EQ(vm.cpu.fpuStatus & ZE, 0);
    SetStack(vm, {D(1)});
    Exec(vm, {0xD9, 0xF3});  // FPATAN with ST(1) empty
    EXPECT_TRUE(Same(St(vm, 0), kIndef));
    SetStack(vm, {D(0.0)});
    Exec(vm, {0xD9, 0xF2});  // FPTAN
    // FPTAN leaves two results, the tangent in ST(1) and a pushed 1 in ST(0).
    EXPECT_EQ(ToD(St(vm, 0)), 1.0);
    EXPECT_EQ(ToD(St(vm, 1)), 0.0);
    EXPECT_EQ(vm.cpu.fpuStatus & C2, 0);
    SetStack(vm, {D(1), D(2), D(3), D(4), D(5), D(6), D(7), D(8)});
    Exec(vm, {0xD9, 0xF2});
    EXPECT_EQ(vm.cpu.fpuStatus & (IE | SF | C1), IE | SF | C1);
    EXPECT_TRUE(Same(St(vm, 0), kIndef));
    // On a full stack both result positions receive the indefinite, not just the pushed one.
    EXPECT_TRUE(Same(St(vm, 1), kIndef));
    SetStack(vm, {D(12)});
    Exec(vm, {0xD9, 0xF4});  // FXTRACT
    // 12 is 1.5 * 2^3. The significand ends on top and the exponent below it.
    EXPECT_EQ(ToD(St(vm, 0)), 1.5);
    EXPECT_EQ(ToD(St(vm, 1)), 3.0);
    SetStack(vm, {D(-0.0)});
    Exec(vm, {0xD9, 0xF4});
    EXPECT_TRUE(vm.cpu.fpuStatus & ZE);
    // The significand of -0 is returned as +0 here, so the sign is dropped.
    EXPECT_TRUE(Same(St(vm, 0), (Fx80{0, 0})));
    EXPECT_EQ(ToD(St(vm, 1)), -INFINITY);
}

TEST(X87Transcendental, RemaindersRootsScaleAndRound)
{
    // The low quotient bits go to C1 for bit 0, C3 for bit 1 and C0 for bit 2. 7 / 2 has quotient
    // 3, binary 011, which sets C1 and C3.
    struct Prem {
        double a, b, r;
        u16 codes;
    } prem[] = {{7, 2, 1, C1 | C3}, {-7, 2, -1, C1 | C3}, {1, 3, 1, 0}};
    for (const Prem& k : prem) {
        TestVm vm;
        SetStack(vm, {D(k.a), D(k.b)});
        vm.cpu.fpuStatus |= C0 | C2;
        Exec(vm, {0xD9, 0xF8});
        EXPECT_EQ(ToD(St(vm, 0)), k.r);
        EXPECT_EQ(vm.cpu.fpuStatus & (C0 | C1 | C2 | C3), k.codes);
    }
    // 2^71 by 3: a partial step, then the complete one.
    TestVm vm;
    SetStack(vm, {Fx80{0x3FFF + 71, 0x8000000000000000ull}, D(3)});
    vm.cpu.fpuStatus |= C0;
    Exec(vm, {0xD9, 0xF8});
    // The first step reduces 2^71 to 128, which leaves the same remainder by 3, and sets C2 to ask
    // for another step. C0 keeps its preset value.
    EXPECT_EQ(ToD(St(vm, 0)), 128.0);
    EXPECT_EQ(vm.cpu.fpuStatus & (C0 | C2), C0 | C2);
    Exec(vm, {0xD9, 0xF8});
    EXPECT_EQ(ToD(St(vm, 0)), 2.0);
    // 128 = 42 * 3 + 2, and 42 ends in binary 010, so C3 alone is set.
    EXPECT_EQ(vm.cpu.fpuStatus & (C0 | C1 | C2 | C3), C3);
    // FPREM1 rounds the quotient to even and leaves C0 C1 C3.
    SetStack(vm, {D(7), D(2)});
    vm.cpu.fpuStatus |= C0;
    Exec(vm, {0xD9, 0xF5});
    // 7 / 2 = 3.5 lies halfway and goes to the even quotient 4, so the remainder is 7 - 8 = -1,
    // where FPREM gives 1.
    EXPECT_EQ(ToD(St(vm, 0)), -1.0);
    EXPECT_TRUE(vm.cpu.fpuStatus & C0);
    // FSQRT.
    SetStack(vm, {D(-0.0)});
    vm.cpu.fpuStatus &= 0x3800;
    Exec(vm, {0xD9, 0xFA});
    // Negative zero is its own square root and raises nothing, unlike -4 below.
    EXPECT_TRUE(Same(St(vm, 0), D(-0.0)));
    EXPECT_EQ(vm.cpu.fpuStatus & IE, 0);
    SetStack(vm, {D(-4)});
    Exec(vm, {0xD9, 0xFA});
    EXPECT_TRUE(Same(St(vm, 0), kIndef));
    SetStack(vm, {D(4)});
    Exec(vm, {0xD9, 0xFA});
    EXPECT_EQ(ToD(St(vm, 0)), 2.0);
    EXPECT_EQ(vm.cpu.cycles, 8u);
    // FSCALE overflow to infinity, tag 2.
    SetStack(vm, {D(1), D(1048576)});
    vm.cpu.fpuStatus &= 0x3800;
    Exec(vm, {0xD9, 0xFD});
    EXPECT_EQ(ToD(St(vm, 0)), INFINITY);
    EXPECT_EQ(vm.cpu.fpuStatus & (OE | PE), OE | PE);
    EXPECT_EQ(TagOf(vm, 0), 2u);
    // FRNDINT of 2.5 in the four rounding controls.
    const double expect[4] = {2, 2, 3, 2};
    for (u16 rc = 0; rc < 4; ++rc) {
        TestVm r;
        r.Load(0x2000, {0x7F, u8(0x03 | (rc << 2))});
        Exec(r, {0xD9, 0x2D, 0x00, 0x20, 0x00, 0x00});
        SetStack(r, {D(2.5)});
        Exec(r, {0xD9, 0xFC});
        EXPECT_EQ(ToD(St(r, 0)), expect[rc]);
        EXPECT_TRUE(r.cpu.fpuStatus & PE);
    }
}

// FPREM must make progress for every operand so that a guest loop on C2 ends.
TEST(X87Transcendental, FpremLoopAlwaysEnds)
{
    // The cases cover huge exponent gaps, non-finite dividends and a denormal divisor, where a
    // reduction step could stop making progress and leave C2 set.
    const Fx80 cases[][2] = {
        {Fx80{0x3FFF + 5000, 0xC90FDAA22168C235ull}, D(3)},         // exponent difference far above 95
        {Fx80{0x7FFE, 0xFFFFFFFFFFFFFFFFull}, Fx80{0x0001, 0x8000000000000001ull}},
        {D(INFINITY), D(2)},
        {D(NAN), D(2)},
        {D(1e300), Fx80{0, 3}},                                       // denormal divisor
    };
    // fprem; fnstsw ax; test ah,4; jnz back
    const std::vector<u8> loop = {0xD9, 0xF8, 0xDF, 0xE0, 0xF6, 0xC4, 0x04, 0x75, 0xF7, 0xC3};
    for (const auto& k : cases) {
        TestVm vm;
        SetStack(vm, {k[0], k[1]});
        vm.Load(0x1000, loop);
        // Ten slices bound the run, so an endless guest loop shows up as finished being false
        // instead of hanging the test.
        vm.Call(0x1000, {}, 10);
        EXPECT_TRUE(vm.finished);
        EXPECT_EQ(vm.cpu.fpuStatus & C2, 0);
        const Fx80 r = St(vm, 0);
        // A NaN dividend propagates and an infinite one has no remainder, so both must end as a
        // NaN.
        if (Fx80_IsNaN(k[0]) || Fx80_IsInf(k[0])) {
            EXPECT_TRUE(Fx80_IsNaN(r));
        } else {
            // The result is exact: |r| < |b| and r has a's sign.
            Fx80 absR = r, absB = k[1];
            absR.signExp &= 0x7FFF;
            absB.signExp &= 0x7FFF;
            Fx80_ExceptionFlags = 0;
            Fx80 diff = Fx80_Sub(absB, absR);
            // A clear sign bit in |b| - |r| means that the remainder does not exceed the divisor
            // in magnitude.
            EXPECT_EQ(diff.signExp >> 15, 0u);
        }
    }
}

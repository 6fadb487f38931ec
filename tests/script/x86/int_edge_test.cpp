// The edge cases of the integer instruction set, as tables: bytes, starting state, expected
// state and cycle cost. Flags that hardware leaves undefined are checked here against the
// values this processor defines.
#include <functional>

#include <gtest/gtest.h>

#include "tests/script/x86/x86_test_vm.h"

using x86test::TestVm;

namespace {

// One row of a table. RunCases applies setup to a new TestVm, steps over the bytes placed at
// 0x1000, then runs check and compares the cycle count. Because code starts at 0x1000, an expected
// eip of 0x1002 means a two-byte instruction that did not branch.
struct Case {
    const char* name;
    std::vector<u8> bytes;
    // May be nullptr when the starting state of a fresh TestVm is enough.
    std::function<void(TestVm&)> setup;
    // May be nullptr when a row is only about its cost.
    std::function<void(TestVm&)> check;
    // Total for the whole step, counted from a new VM. Rows about ending the slice carry 0x100000
    // in it, on top of the instruction's own cost if it has one: LDS expects 0x100000 + 22.
    s64 cycles;  // -1: not checked
};

// The cast drops bits 8 to 31, so a row can check the byte result without fixing what the rest of
// EAX holds. AX below does the same for 16 bits.
u8 AL(const TestVm& v) { return u8(v.cpu.EAX); }
u16 AX(const TestVm& v) { return u16(v.cpu.EAX); }

// Runs every row even after one fails, since the checks are EXPECT and not ASSERT.
void RunCases(const std::vector<Case>& cases)
{
    for (const Case& k : cases) {
        // Adds the row's name to each failure message; without it, a failure inside a shared loop
        // would not say which row it came from.
        SCOPED_TRACE(k.name);
        // Built inside the loop so that no register, flag, memory byte or cycle count carries over
        // from the row before.
        TestVm vm;
        // An empty std::function throws when called, so rows with nullptr depend on this test and
        // the one for check.
        if (k.setup) k.setup(vm);
        vm.StepAt(0x1000, k.bytes);
        if (k.check) k.check(vm);
        // The cast makes both sides signed, and a negative expectation skips the comparison.
        if (k.cycles >= 0) {
            EXPECT_EQ(s64(vm.cpu.cycles), k.cycles);
        }
    }
}

}  // namespace

// The CMP rows differ in direction: 0x39 computes memory minus register, 5 - 7, and borrows, while
// 0x3B computes 7 - 5 and does not; the costs are 5 and 6. Opcode 0x83 sign-extends its byte, so
// 10 + 0xFFFFFFFF gives 9 with a carry out. In the 0x81 row the immediate follows the four
// displacement bytes, which makes the instruction ten bytes long and leaves eip at 0x100A.
TEST(X86Arith, EdgeCases)
{
    // DAA on 0xFA, the binary sum of 0x96 and 0x64, adds 6 and then 0x60, leaving 0x60 with CF as
    // the hundred. AAA adds 0x106 to AX as a whole: 0x00FF + 0x0106 = 0x0205. Adjusting AL and AH
    // apart would lose the carry out of AL and give 0x0105.
    RunCases({
        {"ADD AL,Ib 0xFF+1", {0x04, 0x01}, [](TestVm& v) { v.cpu.EAX = 0xFF; },
         [](TestVm& v) {
             // 0xFF + 1 is 0x100, so the byte is 0 and the ninth bit goes to CF.
             EXPECT_EQ(AL(v), 0);
             EXPECT_EQ(v.cpu.CF, 1);
             EXPECT_EQ(v.cpu.ZF, 1);
             // AF is the carry out of the low four bits: 0xF + 1 = 0x10.
             EXPECT_EQ(v.cpu.AF, 1);
             // Read as signed bytes this is -1 + 1 = 0, which fits, so CF and OF must be worked
             // out separately.
             EXPECT_EQ(v.cpu.OF, 0);
             EXPECT_EQ(v.cpu.PF, 1);
         }, 2},
        {"ADD EAX,Id overflow", {0x05, 1, 0, 0, 0}, [](TestVm& v) { v.cpu.EAX = 0x7FFFFFFF; },
         [](TestVm& v) {
             // The mirror of the row above: 0x7FFFFFFF + 1 = 0x80000000 leaves the signed range
             // but not the unsigned one, so OF is set and CF is not.
             EXPECT_EQ(v.cpu.OF, 1);
             EXPECT_EQ(v.cpu.SF, 1);
             EXPECT_EQ(v.cpu.CF, 0);
         }, 2},
        {"ADC with carry", {0x11, 0xD8}, [](TestVm& v) { v.cpu.EAX = 0xFFFFFFFF; v.cpu.EBX = 0; v.cpu.CF = 1; },
         [](TestVm& v) {
             // EBX is 0, so the carry out comes wholly from the carry in. A test that compared the
             // result with EBX alone, 0 < 0, would miss it.
             EXPECT_EQ(v.cpu.EAX, 0u);
             EXPECT_EQ(v.cpu.CF, 1);
             EXPECT_EQ(v.cpu.ZF, 1);
             EXPECT_EQ(v.cpu.AF, 1);
         }, 2},
        {"SBB with borrow", {0x19, 0xD8}, [](TestVm& v) { v.cpu.EAX = 0; v.cpu.EBX = 0; v.cpu.CF = 1; },
         [](TestVm& v) {
             // 0 - 0 - 1 borrows only because of the incoming CF; comparing EAX with EBX would
             // find them equal and report no borrow.
             EXPECT_EQ(v.cpu.EAX, 0xFFFFFFFFu);
             EXPECT_EQ(v.cpu.CF, 1);
             EXPECT_EQ(v.cpu.SF, 1);
             EXPECT_EQ(v.cpu.AF, 1);
         }, 2},
        {"CMP mem 0x39 costs 5", {0x39, 0x05, 0, 0x20, 0, 0}, [](TestVm& v) { v.Write32(0x2000, 5); v.cpu.EAX = 7; },
         [](TestVm& v) { EXPECT_EQ(v.Read32(0x2000), 5u); EXPECT_EQ(v.cpu.CF, 1); }, 5},
        {"CMP mem 0x3B costs 6", {0x3B, 0x05, 0, 0x20, 0, 0}, [](TestVm& v) { v.Write32(0x2000, 5); v.cpu.EAX = 7; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 7u); EXPECT_EQ(v.cpu.CF, 0); }, 6},
        {"ADD mem,reg costs 7", {0x01, 0x05, 0, 0x20, 0, 0}, [](TestVm& v) { v.Write32(0x2000, 5); v.cpu.EAX = 7; },
         [](TestVm& v) { EXPECT_EQ(v.Read32(0x2000), 12u); }, 7},
        {"AND keeps AF", {0x21, 0xD8}, [](TestVm& v) { v.cpu.AF = 1; v.cpu.CF = 1; v.cpu.OF = 1; v.cpu.EAX = 3; v.cpu.EBX = 5; },
         [](TestVm& v) {
             // 3 & 5 = 1. AF, CF and OF all start at 1, so a flag that is cleared can be told from
             // one that is left alone: CF and OF are cleared, AF stays.
             EXPECT_EQ(v.cpu.EAX, 1u);
             EXPECT_EQ(v.cpu.AF, 1);
             EXPECT_EQ(v.cpu.CF, 0);
             EXPECT_EQ(v.cpu.OF, 0);
         }, 2},
        {"83 /0 with 0xFF adds -1", {0x83, 0xC0, 0xFF}, [](TestVm& v) { v.cpu.EAX = 10; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 9u); EXPECT_EQ(v.cpu.CF, 1); }, 2},
        {"81 reads imm32 after disp", {0x81, 0x05, 0, 0x20, 0, 0, 0x78, 0x56, 0x34, 0x12}, nullptr,
         [](TestVm& v) { EXPECT_EQ(v.Read32(0x2000), 0x12345678u); EXPECT_EQ(v.cpu.eip, 0x100Au); }, 7},
        {"82 behaves as 80", {0x82, 0xC3, 0x10}, [](TestVm& v) { v.cpu.EBX = 0x05; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EBX, 0x15u); }, 2},
        {"INC 0xFFFFFFFF", {0x40}, [](TestVm& v) { v.cpu.EAX = 0xFFFFFFFF; v.cpu.CF = 1; },
         [](TestVm& v) {
             EXPECT_EQ(v.cpu.EAX, 0u);
             EXPECT_EQ(v.cpu.ZF, 1);
             EXPECT_EQ(v.cpu.OF, 0);
             EXPECT_EQ(v.cpu.AF, 1);
             EXPECT_EQ(v.cpu.CF, 1);
         }, 2},
        {"IMUL 6B overflow keeps SF ZF", {0x6B, 0xC0, 0x02}, [](TestVm& v) { v.cpu.EAX = 0x40000000; v.cpu.ZF = 1; v.cpu.SF = 0; },
         [](TestVm& v) {
             // The true product is +2^31, one more than a signed 32-bit value can hold, so the
             // truncated result sets CF and OF together.
             EXPECT_EQ(v.cpu.EAX, 0x80000000u);
             EXPECT_EQ(v.cpu.CF, 1);
             EXPECT_EQ(v.cpu.OF, 1);
             // ZF = 1 and SF = 0 contradict the result, which is non-zero with its top bit set.
             // They can only hold if the multiply leaves both flags as setup put them.
             EXPECT_EQ(v.cpu.ZF, 1);
             EXPECT_EQ(v.cpu.SF, 0);
         }, 42},
        {"DAA 96+64", {0x27}, [](TestVm& v) { v.cpu.EAX = 0xFA; },
         [](TestVm& v) { EXPECT_EQ(AL(v), 0x60); EXPECT_EQ(v.cpu.CF, 1); }, 4},
        {"DAA 0x9A", {0x27}, [](TestVm& v) { v.cpu.EAX = 0x9A; },
         [](TestVm& v) {
             // The low digit 0xA is above 9, so 6 is added, and the starting AL is above 0x99, so
             // 0x60 is added as well: 0x9A + 0x66 = 0x100. The low byte is 0 and CF carries the
             // hundred.
             EXPECT_EQ(AL(v), 0x00);
             EXPECT_EQ(v.cpu.CF, 1);
             EXPECT_EQ(v.cpu.AF, 1);
             EXPECT_EQ(v.cpu.ZF, 1);
         }, 4},
        {"AAA 0x00FF", {0x37}, [](TestVm& v) { v.cpu.EAX = 0x00FF; },
         [](TestVm& v) { EXPECT_EQ(AX(v), 0x0205); EXPECT_EQ(v.cpu.AF, 1); EXPECT_EQ(v.cpu.CF, 1); }, 4},
    });
}

// POP [ESP+4] forms its address after the pop has raised ESP to 0x9004, so the value lands at
// 0x9008. PUSH Ib with a 16-bit operand widens 0x80 to 0xFF80 and stores two bytes at 0x7FFE,
// leaving 0x5678 below it. LEA with 16-bit addressing wraps 0xFFF0 + 0x20 to 0x10.
TEST(X86DataMove, EdgeCases)
{
    // The family 3 segment push still moves ESP by four but stores only two bytes, so the 0xAAAA
    // above them survives. BOUND compares as signed: -3 lies between -10 and 20, though as
    // unsigned it would be far above 20. A short jump counts from the end of the instruction, so
    // 0xFE, which is -2, leads from 0x1002 back to 0x1000.
    RunCases({
        {"PUSHA", {0x60}, [](TestVm& v) { v.cpu.ESP = 0x8000; v.cpu.EAX = 0xA; v.cpu.EDI = 0xD; },
         [](TestVm& v) {
             // EAX goes first and so has the highest address; the eight pushes run down to EDI at
             // 0x7FE0.
             EXPECT_EQ(v.Read32(0x7FFC), 0xAu);
             // The fifth slot holds ESP as it was before the first push, not the value it had
             // reached by then.
             EXPECT_EQ(v.Read32(0x7FEC), 0x8000u);
             EXPECT_EQ(v.Read32(0x7FE0), 0xDu);
             EXPECT_EQ(v.cpu.ESP, 0x7FE0u);
         }, 18},
        {"POP [ESP+4]", {0x8F, 0x44, 0x24, 0x04}, [](TestVm& v) { v.cpu.ESP = 0x9000; v.Write32(0x9000, 0xBEEF); },
         [](TestVm& v) { EXPECT_EQ(v.Read32(0x9008), 0xBEEFu); EXPECT_EQ(v.cpu.ESP, 0x9004u); }, 5},
        {"POPF all ones then packed", {0x9D}, [](TestVm& v) { v.Push(0xFFFFFFFF); },
         [](TestVm& v) { EXPECT_EQ(X86_PackEflags(&v.cpu) & ~0x30000u, 0x00047FD7u); EXPECT_EQ(v.cpu.RF, 0); }, 5},
        {"SAHF 0xFF", {0x9E}, [](TestVm& v) { v.cpu.EAX = 0xFF00; },
         [](TestVm& v) { EXPECT_EQ(X86_PackEflags(&v.cpu), 0xD7u); }, 3},
        {"LAHF", {0x9F}, [](TestVm& v) { X86_UnpackEflags(&v.cpu, 0xD7); },
         [](TestVm& v) { EXPECT_EQ((v.cpu.EAX >> 8) & 0xFF, 0xD7u); }, 2},
        {"MOV Ew,Sreg 32-bit clears upper", {0x8C, 0xC8}, [](TestVm& v) { v.cpu.EAX = 0xFFFFFFFF; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 0xF000u); }, 2},
        {"MOV Ew,Sreg 16-bit keeps upper", {0x66, 0x8C, 0xC8}, [](TestVm& v) { v.cpu.EAX = 0xFFFFFFFF; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 0xFFFFF000u); }, 2},
        {"LEA 16-bit [BX+SI]", {0x67, 0x8D, 0x00}, [](TestVm& v) { v.cpu.EBX = 0xFFF0; v.cpu.ESI = 0x20; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 0x10u); }, 2},
        {"PUSH Ib 16-bit", {0x66, 0x6A, 0x80}, [](TestVm& v) { v.cpu.ESP = 0x8000; v.Write32(0x7FFC, 0x12345678); },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ESP, 0x7FFEu); EXPECT_EQ(v.Read32(0x7FFC), 0xFF805678u); }, 2},
        {"PUSH ES family 3 writes 2 bytes", {0x06},
         [](TestVm& v) { v.cpu.cpuSignature = 0x303; v.cpu.ESP = 0x8000; v.Write32(0x7FFC, 0xAAAAAAAA); },
         [](TestVm& v) { EXPECT_EQ(v.Read32(0x7FFC), 0xAAAA0000u); }, 2},
        {"PUSH ES family 4 writes 4 bytes", {0x06}, [](TestVm& v) { v.cpu.ESP = 0x8000; v.Write32(0x7FFC, 0xAAAAAAAA); },
         [](TestVm& v) { EXPECT_EQ(v.Read32(0x7FFC), 0u); }, 2},
        {"PUSH EAX in protected mode", {0x50}, [](TestVm& v) { v.cpu.cr[0] = 1; v.cpu.ESP = 0x8000; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ESP, 0x8000u); }, 0x100000 + 2},
        {"CALL far", {0x9A, 0x78, 0x56, 0x34, 0x12, 0x22, 0x11}, [](TestVm& v) { v.cpu.ESP = 0x8000; },
         [](TestVm& v) {
             // CS is pushed before the return offset, so it has the higher address. It takes a
             // full four bytes, with the selector in the low half.
             EXPECT_EQ(v.Read32(0x7FFC), 0xF000u);
             // The instruction is seven bytes long: opcode, four offset bytes, two selector bytes.
             // The return address is therefore 0x1007, and in the code bytes the offset comes
             // before the selector.
             EXPECT_EQ(v.Read32(0x7FF8), 0x1007u);
             EXPECT_EQ(v.cpu.seg[kSegCS].selector, 0x1122u);
             EXPECT_EQ(v.cpu.eip, 0x12345678u);
         }, 34},
        {"BOUND outside", {0x62, 0x05, 0, 0x20, 0, 0},
         [](TestVm& v) { v.Write32(0x2000, 10); v.Write32(0x2004, 20); v.cpu.EAX = 5; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 5u); }, 44},
        {"BOUND inside", {0x62, 0x05, 0, 0x20, 0, 0},
         [](TestVm& v) { v.Write32(0x2000, u32(-10)); v.Write32(0x2004, 20); v.cpu.EAX = u32(-3); }, nullptr, 10},
        {"Jcc rel8 FE jumps to itself", {0x74, 0xFE}, [](TestVm& v) { v.cpu.ZF = 1; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.eip, 0x1000u); }, 7},
        {"Jcc not taken", {0x74, 0x10}, nullptr, [](TestVm& v) { EXPECT_EQ(v.cpu.eip, 0x1002u); }, 3},
        {"MOV Sreg ends slice", {0x8E, 0xD8}, nullptr, nullptr, 0x100000},
        {"POP DS reads and drops", {0x1F}, [](TestVm& v) { v.cpu.ESP = 0x8000; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ESP, 0x8000u); }, 0x100000},
    });
}

// Saves the registers with PUSHA, wipes them and brings them back with POPA on the same VM.
TEST(X86DataMove, PopaRestoresAllButEsp)
{
    TestVm vm;
    vm.cpu.ESP = 0x8000;
    // Indexes the registers as an array, which needs the eight u32 fields from EAX on to lie next
    // to each other in the instruction set's order, with ESP at index 4. Reordering those fields
    // breaks this test.
    u32* regs = &vm.cpu.EAX;
    // Each register gets its own value, 0x100 to 0x800, so two that are swapped or restored from
    // the wrong slot show up. ESP is skipped because it must keep pointing at the stack.
    for (u32 i = 0; i < 8; ++i)
        if (i != 4) regs[i] = 0x100 * (i + 1);
    vm.StepAt(0x1000, {0x60});
    // Without this wipe the final comparison would pass even if POPA loaded nothing.
    for (u32 i = 0; i < 8; ++i)
        if (i != 4) regs[i] = 0;
    vm.StepAt(0x1000, {0x61});
    for (u32 i = 0; i < 8; ++i)
        if (i != 4) {
            EXPECT_EQ(regs[i], 0x100 * (i + 1));
        }
    // PUSHA takes ESP down 32 bytes to 0x7FE0 and POPA takes it back up by the same amount.
    EXPECT_EQ(vm.cpu.ESP, 0x8000u);
    // Cycles add up over both steps: 18 for PUSHA, as in the table above, and 6 for POPA.
    EXPECT_EQ(vm.cpu.cycles, 24u);
}

// A repeat count of 0 costs nothing and leaves ESI alone, but still moves eip past prefix and
// opcode. The REP MOVS costs shown fit 8 + 4 per element: 12 for one, 20 for three. With 16-bit
// addressing the counter and pointers change only in their low halves, so ESI goes from 0x1234FFFF
// to 0x12340000.
TEST(X86String, EdgeCases)
{
    // In the override row ESI is 0x12000 but the byte is read from 0x2000, because the CS base
    // takes part in the source address; the destination stays at 0x3000. Before an opcode it does
    // not repeat, F3 is used up alone: eip stops at 0x1001 and RET is left for the next step. F3
    // 90 is taken as one two-byte instruction instead.
    RunCases({
        {"REP MOVSB count 0", {0xF3, 0xA4}, [](TestVm& v) { v.cpu.ESI = 0x2000; v.cpu.EDI = 0x3000; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ESI, 0x2000u); EXPECT_EQ(v.cpu.eip, 0x1002u); }, 0},
        {"REP MOVSD 3", {0xF3, 0xA5},
         [](TestVm& v) { v.cpu.ECX = 3; v.cpu.ESI = 0x2000; v.cpu.EDI = 0x3000; for (u32 i = 0; i < 3; ++i) v.Write32(0x2000 + 4 * i, i + 1); },
         [](TestVm& v) {
             // The third dword lies at offset 8; both pointers end 12 bytes on, just past the last
             // element.
             EXPECT_EQ(v.Read32(0x3008), 3u);
             EXPECT_EQ(v.cpu.ECX, 0u);
             EXPECT_EQ(v.cpu.ESI, 0x200Cu);
             EXPECT_EQ(v.cpu.EDI, 0x300Cu);
         }, 20},
        {"STOSB backward", {0xAA}, [](TestVm& v) { v.cpu.DF = 1; v.cpu.EDI = 0x3000; v.cpu.EAX = 0x5A; },
         [](TestVm& v) { EXPECT_EQ(v.mem[0x3000], 0x5A); EXPECT_EQ(v.cpu.EDI, 0x2FFFu); }, 5},
        {"LODSD backward", {0xAD}, [](TestVm& v) { v.cpu.DF = 1; v.cpu.ESI = 0x3000; v.Write32(0x3000, 77); },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 77u); EXPECT_EQ(v.cpu.ESI, 0x2FFCu); }, 5},
        {"REPE CMPSB stops at mismatch", {0xF3, 0xA6},
         [](TestVm& v) {
             // The strings differ only at index 2 and match again at index 3, so a loop that ran
             // through all four bytes would end with ZF set.
             v.Load(0x2000, {0x61, 0x62, 0x63, 0x64});
             v.Load(0x3000, {0x61, 0x62, 0x78, 0x64});
             v.cpu.ECX = 4; v.cpu.ESI = 0x2000; v.cpu.EDI = 0x3000;
         },
         [](TestVm& v) {
             EXPECT_EQ(v.cpu.ZF, 0);
             // The mismatching element counts as processed: three of the four counts are used, and
             // both pointers stand one past the difference. The cost likewise covers three rounds.
             EXPECT_EQ(v.cpu.ECX, 1u);
             EXPECT_EQ(v.cpu.ESI, 0x2003u);
             EXPECT_EQ(v.cpu.EDI, 0x3003u);
         }, 5 + 9 * 3},
        {"REPNE SCASB finds zero", {0xF2, 0xAE},
         [](TestVm& v) { v.Load(0x3000, {0x61, 0x62, 0x00, 0x63}); v.cpu.ECX = 10; v.cpu.EDI = 0x3000; v.cpu.EAX = 0; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ZF, 1); EXPECT_EQ(v.cpu.ECX, 7u); EXPECT_EQ(v.cpu.EDI, 0x3003u); }, 5 + 8 * 3},
        {"CMPSB 0x80 vs 0x01", {0xA6}, [](TestVm& v) { v.mem[0x2000] = 0x80; v.mem[0x3000] = 0x01; v.cpu.ESI = 0x2000; v.cpu.EDI = 0x3000; },
         [](TestVm& v) {
             // The compare is [ESI] minus [EDI]: 0x80 - 0x01 = 0x7F, with no borrow. Taken the
             // other way round, 0x01 - 0x80 would set CF.
             EXPECT_EQ(v.cpu.CF, 0);
             // As signed bytes, -128 - 1 is out of range, and the wrapped result 0x7F is positive,
             // hence OF = 1 with SF = 0.
             EXPECT_EQ(v.cpu.OF, 1);
             EXPECT_EQ(v.cpu.SF, 0);
             EXPECT_EQ(v.cpu.ZF, 0);
             EXPECT_EQ(v.cpu.AF, 1);
             // 0x7F has seven bits set, an odd number, so PF is clear.
             EXPECT_EQ(v.cpu.PF, 0);
         }, 10},
        {"67 F3 A4 wraps SI keeps upper ESI", {0x67, 0xF3, 0xA4},
         [](TestVm& v) { v.cpu.ECX = 0xABCD0001; v.cpu.ESI = 0x1234FFFF; v.cpu.EDI = 0x00003000; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ESI, 0x12340000u); EXPECT_EQ(v.cpu.ECX, 0xABCD0000u); }, 12},
        {"segment override moves the source only", {0x2E, 0xF3, 0xA4},
         [](TestVm& v) { v.cpu.ECX = 1; v.cpu.ESI = 0x12000; v.cpu.EDI = 0x3000; v.mem[0x2000] = 0x99; },
         [](TestVm& v) { EXPECT_EQ(v.mem[0x3000], 0x99); }, 12},
        {"F3 C3 leaves the RET to the next step", {0xF3, 0xC3}, nullptr,
         [](TestVm& v) { EXPECT_EQ(v.cpu.eip, 0x1001u); }, 0},
        {"F3 90 is PAUSE", {0xF3, 0x90}, nullptr, [](TestVm& v) { EXPECT_EQ(v.cpu.eip, 0x1002u); }, 3},
        {"F3 0F consumed", {0xF3, 0x0F, 0x31}, nullptr, [](TestVm& v) { EXPECT_EQ(v.cpu.eip, 0x1002u); }, 0},
    });
}

// A long repeat must be able to stop part way and go on later, with all its progress held in ECX
// and EDI.
TEST(X86String, RepeatSuspendsAtSliceEndAndResumes)
{
    // The fill ends at 0x10000 + 4 * 0x50000 = 0x150000, which is above 1 MiB, so the memory size
    // is given explicitly.
    TestVm vm(4u << 20);
    vm.cpu.ECX = 0x50000;
    vm.cpu.EDI = 0x10000;
    vm.cpu.EAX = 0xDEADBEEF;
    // A segment prefix stands before F3 so that the instruction starts two bytes ahead of its
    // opcode at 0x1002.
    vm.Load(0x1000, {0x3E, 0xF3, 0xAB, 0xC3});
    vm.cpu.eip = 0x1000;
    X86_RunSlice(&vm.cpu);
    // eip must return to the first prefix byte. If it stayed at the opcode, the next slice would
    // decode a plain STOSD, store one element and move on.
    EXPECT_EQ(vm.cpu.eip, 0x1000u);
    EXPECT_GT(vm.cpu.ECX, 0u);
    EXPECT_LT(vm.cpu.ECX, 0x50000u);
    // Holds at any stopping point: each count used up has moved EDI by exactly four bytes. A
    // mismatch would mean an element skipped or stored twice on resuming.
    EXPECT_EQ(vm.cpu.EDI, 0x10000u + 4 * (0x50000u - vm.cpu.ECX));
    // Nothing is set up again between slices; the saved registers and eip are all that resuming
    // needs. The remaining fill must be done within these two slices.
    X86_RunSlice(&vm.cpu);
    X86_RunSlice(&vm.cpu);
    EXPECT_EQ(vm.cpu.ECX, 0u);
    EXPECT_EQ(vm.cpu.EDI, 0x10000u + 4 * 0x50000u);
    // The last element has index 0x4FFFF, one less than the count.
    EXPECT_EQ(vm.Read32(0x10000 + 4 * 0x4FFFF), 0xDEADBEEFu);
}

// Counts are taken modulo 32 first, so CL = 33 shifts by 1 and CL = 32 leaves the value and flags
// alone. For byte operands 8 and 9 remain distinct: SHL AL,8 moves bit 0 into CF, while by 9 even
// that bit is gone. SAR by 9 fills the byte with its sign, giving 0xFF from 0x80 and 0 from 0x7F.
TEST(X86Shift, EdgeCases)
{
    // ROL AL,8 returns the same byte but still updates CF from bit 0. RCL on a byte turns nine
    // bits, AL plus CF, so a count of 9 is a full turn and both come back unchanged. OF follows
    // the result even for counts above 1: after ROR by 4 the top two bits of 0x81234567 are 1 and
    // 0, and their XOR is 1.
    RunCases({
        {"SHL EAX,1 0x80000000", {0xD1, 0xE0}, [](TestVm& v) { v.cpu.EAX = 0x80000000; },
         [](TestVm& v) {
             EXPECT_EQ(v.cpu.EAX, 0u);
             EXPECT_EQ(v.cpu.CF, 1);
             // For a left shift OF is CF XOR the new top bit, here 1 XOR 0. In the CL = 33 row
             // both are 1, so OF is 0 there.
             EXPECT_EQ(v.cpu.OF, 1);
             EXPECT_EQ(v.cpu.ZF, 1);
             EXPECT_EQ(v.cpu.PF, 1);
             EXPECT_EQ(v.cpu.SF, 0);
         }, 2},
        {"SHR AL,1 0x81", {0xD0, 0xE8}, [](TestVm& v) { v.cpu.EAX = 0x81; },
         [](TestVm& v) { EXPECT_EQ(AL(v), 0x40); EXPECT_EQ(v.cpu.CF, 1); EXPECT_EQ(v.cpu.OF, 1); EXPECT_EQ(v.cpu.SF, 0); }, 2},
        {"SAR AL,9 0x80", {0xC0, 0xF8, 9}, [](TestVm& v) { v.cpu.EAX = 0x80; },
         [](TestVm& v) { EXPECT_EQ(AL(v), 0xFF); EXPECT_EQ(v.cpu.CF, 1); }, 2},
        {"SAR AL,9 0x7F", {0xC0, 0xF8, 9}, [](TestVm& v) { v.cpu.EAX = 0x7F; },
         [](TestVm& v) { EXPECT_EQ(AL(v), 0); EXPECT_EQ(v.cpu.CF, 0); EXPECT_EQ(v.cpu.ZF, 1); }, 2},
        {"SHL AL,8", {0xC0, 0xE0, 8}, [](TestVm& v) { v.cpu.EAX = 1; },
         [](TestVm& v) { EXPECT_EQ(AL(v), 0); EXPECT_EQ(v.cpu.CF, 1); }, 2},
        {"SHL AL,9", {0xC0, 0xE0, 9}, [](TestVm& v) { v.cpu.EAX = 1; },
         [](TestVm& v) { EXPECT_EQ(AL(v), 0); EXPECT_EQ(v.cpu.CF, 0); }, 2},
        {"ROL AL,8", {0xC0, 0xC0, 8}, [](TestVm& v) { v.cpu.EAX = 0x81; },
         [](TestVm& v) { EXPECT_EQ(AL(v), 0x81); EXPECT_EQ(v.cpu.CF, 1); EXPECT_EQ(v.cpu.OF, 0); }, 2},
        {"ROR EAX,4", {0xC1, 0xC8, 4}, [](TestVm& v) { v.cpu.EAX = 0x12345678; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 0x81234567u); EXPECT_EQ(v.cpu.CF, 1); EXPECT_EQ(v.cpu.OF, 1); }, 2},
        {"RCL AL,9", {0xC0, 0xD0, 9}, [](TestVm& v) { v.cpu.EAX = 0x55; v.cpu.CF = 1; },
         [](TestVm& v) { EXPECT_EQ(AL(v), 0x55); EXPECT_EQ(v.cpu.CF, 1); EXPECT_EQ(v.cpu.OF, 1); }, 2},
        {"RCR EAX,1", {0xD1, 0xD8}, [](TestVm& v) { v.cpu.EAX = 1; v.cpu.CF = 0; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 0u); EXPECT_EQ(v.cpu.CF, 1); EXPECT_EQ(v.cpu.OF, 0); }, 2},
        {"SHL CL=33 acts as 1", {0xD3, 0xE0}, [](TestVm& v) { v.cpu.EAX = 0xC0000000; v.cpu.ECX = 33; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 0x80000000u); EXPECT_EQ(v.cpu.CF, 1); EXPECT_EQ(v.cpu.OF, 0); }, 2},
        {"SHL CL=32 changes nothing", {0xD3, 0xE0}, [](TestVm& v) { v.cpu.EAX = 0x12345678; v.cpu.ECX = 32; v.cpu.CF = 1; v.cpu.ZF = 1; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 0x12345678u); EXPECT_EQ(v.cpu.CF, 1); EXPECT_EQ(v.cpu.ZF, 1); }, 2},
    });
}

// Counts the stores, since writing back an unchanged byte cannot be seen in memory.
TEST(X86Shift, MemoryCountZeroWritesBack)
{
    TestVm vm;
    u32 writes = 0;
    // The lambda below can use a static without capturing it, whereas naming the local writes
    // would need a capture. It is pointed at writes again on each run because a static outlives
    // the test body.
    static u32* counter;
    counter = &writes;
    // Takes the place of the VM's byte store, so it has to do the store itself as well as count
    // it.
    vm.cpu.write8 = [](SX86Cpu* c, u32 a, u8 v) {
        ++*counter;
        c->memBase[a] = v;
    };
    // Set directly in memory, so this does not go through write8 and is not counted.
    vm.mem[0x2000] = 0x5A;
    // SHL of the byte at 0x2000 by an immediate 0: opcode, ModRM, four address bytes, then the
    // count.
    vm.StepAt(0x1000, {0xC0, 0x25, 0x00, 0x20, 0x00, 0x00, 0x00});
    EXPECT_EQ(writes, 1u);
    EXPECT_EQ(vm.mem[0x2000], 0x5A);
    EXPECT_EQ(vm.cpu.cycles, 2u);
}

// RET's immediate is unsigned: ESP becomes 0x8000 + 4 + 0x8000, where sign extension would have
// pulled it down. IRET accepts the two bits, 0x30000, that the POPF row masks out. An ENTER level
// of 32 is reduced modulo 32 to 0.
TEST(X86Control, EdgeCases)
{
    // LOOP decrements before testing, so ECX = 0 wraps to 0xFFFFFFFF and jumps. With prefix 0x67
    // only CX counts: 0x10000 becomes 0x1FFFF, with no borrow from the upper half, and the jump is
    // taken. JECXZ on the same 0x10000 falls through, but with 0x67 it sees CX = 0 and jumps from
    // 0x1003 to 0x1013.
    RunCases({
        {"RET imm 0x8000", {0xC2, 0x00, 0x80}, [](TestVm& v) { v.cpu.ESP = 0x8000; v.Write32(0x8000, 0x2000); },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ESP, 0x8000u + 0x8004u); EXPECT_EQ(v.cpu.eip, 0x2000u); }, 10},
        {"RETF 8", {0xCA, 0x08, 0x00}, [](TestVm& v) { v.cpu.ESP = 0x8000; v.Write32(0x8000, 0x2000); v.Write32(0x8004, 0x1234); },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ESP, 0x8010u); EXPECT_EQ(v.cpu.seg[kSegCS].selector, 0x1234u); }, 32},
        {"IRET all ones", {0xCF},
         [](TestVm& v) { v.cpu.ESP = 0x8000; v.Write32(0x8000, 0x2000); v.Write32(0x8004, 0x55); v.Write32(0x8008, 0xFFFFFFFF); },
         [](TestVm& v) { EXPECT_EQ(X86_PackEflags(&v.cpu), 0x00077FD7u); EXPECT_EQ(v.cpu.eip, 0x2000u); }, 22},
        {"ENTER 16,0", {0xC8, 0x10, 0x00, 0x00}, [](TestVm& v) { v.cpu.ESP = 0x8000; v.cpu.EBP = 0x9000; },
         [](TestVm& v) {
             // The old EBP is pushed first, EBP then takes the address of that slot, and only
             // after that are the 16 bytes of locals reserved.
             EXPECT_EQ(v.Read32(0x7FFC), 0x9000u);
             EXPECT_EQ(v.cpu.EBP, 0x7FFCu);
             EXPECT_EQ(v.cpu.ESP, 0x7FFCu - 16);
         }, 10},
        {"ENTER 8,3", {0xC8, 0x08, 0x00, 0x03},
         [](TestVm& v) { v.cpu.ESP = 0x8000; v.cpu.EBP = 0x9000; v.Write32(0x8FFC, 0x11); v.Write32(0x8FF8, 0x22); },
         [](TestVm& v) {
             EXPECT_EQ(v.Read32(0x7FFC), 0x9000u);
             // Level 3 copies two outer frame pointers, read downwards from just below the old
             // EBP: 0x8FFC, then 0x8FF8.
             EXPECT_EQ(v.Read32(0x7FF8), 0x11u);
             EXPECT_EQ(v.Read32(0x7FF4), 0x22u);
             // The last pointer pushed is the new frame's own, which is the address of the saved
             // EBP.
             EXPECT_EQ(v.Read32(0x7FF0), 0x7FFCu);
             EXPECT_EQ(v.cpu.EBP, 0x7FFCu);
             // Three pushes below the saved EBP take 12 bytes and the locals 8, which makes 20.
             EXPECT_EQ(v.cpu.ESP, 0x7FFCu - 20);
         }, 10},
        {"ENTER level 32 acts as 0", {0xC8, 0x10, 0x00, 0x20}, [](TestVm& v) { v.cpu.ESP = 0x8000; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ESP, 0x7FFCu - 16); }, 10},
        {"LOOP ECX=1", {0xE2, 0x10}, [](TestVm& v) { v.cpu.ECX = 1; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ECX, 0u); EXPECT_EQ(v.cpu.eip, 0x1002u); }, 11},
        {"LOOP ECX=0 wraps and jumps", {0xE2, 0x10}, [](TestVm& v) { v.cpu.ECX = 0; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ECX, 0xFFFFFFFFu); EXPECT_EQ(v.cpu.eip, 0x1012u); }, 11},
        {"LOOPE with ZF=0", {0xE1, 0x10}, [](TestVm& v) { v.cpu.ECX = 5; v.cpu.ZF = 0; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ECX, 4u); EXPECT_EQ(v.cpu.eip, 0x1002u); }, 11},
        {"67 LOOP decrements CX only", {0x67, 0xE2, 0xD8}, [](TestVm& v) { v.cpu.ECX = 0x10000; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ECX, 0x1FFFFu); EXPECT_EQ(v.cpu.eip, 0x1003u - 0x28u); }, 11},
        {"JECXZ 0x10000 not taken", {0xE3, 0x10}, [](TestVm& v) { v.cpu.ECX = 0x10000; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.eip, 0x1002u); }, 5},
        {"67 JECXZ tests CX", {0x67, 0xE3, 0x10}, [](TestVm& v) { v.cpu.ECX = 0x10000; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.eip, 0x1013u); }, 9},
        {"CALL far indirect family 4", {0xFF, 0x1D, 0x00, 0x20, 0x00, 0x00},
         [](TestVm& v) { v.cpu.ESP = 0x8000; v.Write32(0x2000, 0x3000); v.Write32(0x2004, 0x77); v.Write32(0x7FFC, 0xAAAAAAAA); },
         [](TestVm& v) {
             // Setup fills this slot with 0xAAAAAAAA, so a clean 0xF000 shows that all four bytes
             // were written. The family 3 row below expects 0xAAAAF000, only the low half being
             // stored.
             EXPECT_EQ(v.Read32(0x7FFC), 0xF000u);
             // Six bytes long: opcode, ModRM and a four-byte address. The target is read from that
             // address, offset first and selector four bytes later.
             EXPECT_EQ(v.Read32(0x7FF8), 0x1006u);
             EXPECT_EQ(v.cpu.eip, 0x3000u);
             EXPECT_EQ(v.cpu.seg[kSegCS].selector, 0x77u);
         }, 38},
        {"CALL far indirect family 3", {0xFF, 0x1D, 0x00, 0x20, 0x00, 0x00},
         [](TestVm& v) { v.cpu.cpuSignature = 0x303; v.cpu.ESP = 0x8000; v.Write32(0x2000, 0x3000); v.Write32(0x7FFC, 0xAAAAAAAA); },
         [](TestVm& v) { EXPECT_EQ(v.Read32(0x7FFC), 0xAAAAF000u); }, 38},
        {"FF /3 register form does nothing", {0xFF, 0xD8}, nullptr,
         [](TestVm& v) { EXPECT_EQ(v.cpu.eip, 0x1002u); }, 0},
        {"INT3 costs 33", {0xCC}, nullptr, [](TestVm& v) { EXPECT_EQ(v.cpu.eip, 0x1001u); }, 33},
    });
}

// A quotient that does not fit leaves the registers as they were but is still charged: 0x400 / 2 =
// 0x200 is too big for AL, and 200 / 1 is above the signed limit of 127. The most negative 64-bit
// value divided by -1 overflows even in 64 bits, so in C++ it has to be caught before dividing,
// not by looking at the quotient.
TEST(X86Misc, EdgeCases)
{
    // AAM splits 0x3F, which is 63, into 6 and 3; AAD does the reverse, 6 * 10 + 3, and clears AH.
    // AAM with base 0 would divide by zero, so it only consumes its two bytes. TEST by opcode 0xA8
    // keeps AF while the F6 /0 form clears it, so the two cannot share one flag rule.
    RunCases({
        {"DIV BL overflow", {0xF6, 0xF3}, [](TestVm& v) { v.cpu.EAX = 0x0400; v.cpu.EBX = 2; v.cpu.CF = 0; },
         [](TestVm& v) { EXPECT_EQ(AX(v), 0x0400); EXPECT_EQ(v.cpu.CF, 0); }, 14},
        {"DIV BL 7/2", {0xF6, 0xF3}, [](TestVm& v) { v.cpu.EAX = 7; v.cpu.EBX = 2; },
         [](TestVm& v) { EXPECT_EQ(AL(v), 3); EXPECT_EQ(AX(v) >> 8, 1); EXPECT_EQ(v.cpu.CF, 1); }, 14},
        {"IDIV BL 200/1 overflow", {0xF6, 0xFB}, [](TestVm& v) { v.cpu.EAX = 200; v.cpu.EBX = 1; },
         [](TestVm& v) { EXPECT_EQ(AX(v), 200); }, 19},
        {"IDIV BL -200/2", {0xF6, 0xFB}, [](TestVm& v) { v.cpu.EAX = u16(-200); v.cpu.EBX = 2; },
         [](TestVm& v) { EXPECT_EQ(AL(v), 0x9C); EXPECT_EQ(AX(v) >> 8, 0); }, 19},
        {"IDIV most negative by -1", {0xF7, 0xF9},
         [](TestVm& v) { v.cpu.EDX = 0x80000000; v.cpu.EAX = 0; v.cpu.ECX = 0xFFFFFFFF; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EDX, 0x80000000u); EXPECT_EQ(v.cpu.EAX, 0u); }, 43},
        {"IDIV 32-bit INT_MIN by -1 quotient overflow", {0xF7, 0xF9},
         [](TestVm& v) { v.cpu.EDX = 0xFFFFFFFF; v.cpu.EAX = 0x80000000; v.cpu.ECX = 0xFFFFFFFF; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 0x80000000u); }, 43},
        {"DIV ECX by zero", {0xF7, 0xF1}, [](TestVm& v) { v.cpu.EAX = 5; v.cpu.EDX = 6; v.cpu.ECX = 0; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 5u); EXPECT_EQ(v.cpu.EDX, 6u); }, 38},
        {"MUL 0x80000000*2", {0xF7, 0xE1}, [](TestVm& v) { v.cpu.EAX = 0x80000000; v.cpu.ECX = 2; v.cpu.ZF = 1; },
         [](TestVm& v) {
             // The product is 0x1_0000_0000, so the high half is 1. CF and OF are set because that
             // half is not zero.
             EXPECT_EQ(v.cpu.EDX, 1u);
             EXPECT_EQ(v.cpu.EAX, 0u);
             EXPECT_EQ(v.cpu.CF, 1);
             EXPECT_EQ(v.cpu.OF, 1);
             EXPECT_EQ(v.cpu.ZF, 1);
         }, 41},
        {"NEG AL 0x80", {0xF6, 0xD8}, [](TestVm& v) { v.cpu.EAX = 0x80; },
         [](TestVm& v) { EXPECT_EQ(AL(v), 0x80); EXPECT_EQ(v.cpu.CF, 1); EXPECT_EQ(v.cpu.OF, 1); }, 2},
        {"NEG AL 0", {0xF6, 0xD8}, [](TestVm& v) { v.cpu.EAX = 0; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.CF, 0); EXPECT_EQ(v.cpu.ZF, 1); }, 2},
        {"TEST AL,0 keeps AF", {0xA8, 0x00}, [](TestVm& v) { v.cpu.AF = 1; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.AF, 1); }, 2},
        {"F6 /0 clears AF", {0xF6, 0xC0, 0x00}, [](TestVm& v) { v.cpu.AF = 1; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.AF, 0); }, 2},
        {"AAM 10", {0xD4, 0x0A}, [](TestVm& v) { v.cpu.EAX = 0x3F; },
         [](TestVm& v) { EXPECT_EQ(AX(v), 0x0603); }, 17},
        {"AAM 0 nothing", {0xD4, 0x00}, [](TestVm& v) { v.cpu.EAX = 0x3F; },
         [](TestVm& v) { EXPECT_EQ(AX(v), 0x3F); EXPECT_EQ(v.cpu.eip, 0x1002u); }, 0},
        {"AAD 10", {0xD5, 0x0A}, [](TestVm& v) { v.cpu.EAX = 0x0603; },
         [](TestVm& v) { EXPECT_EQ(AX(v), 0x003F); }, 19},
        {"XLAT", {0xD7}, [](TestVm& v) { v.cpu.EBX = 0x1000 + 0x1000; v.cpu.EAX = 5; v.mem[0x2005] = 0x42; },
         [](TestVm& v) { EXPECT_EQ(AL(v), 0x42); }, 5},
        {"66 FE /6 pushes 2", {0x66, 0xFE, 0xF0}, [](TestVm& v) { v.cpu.ESP = 0x8000; v.cpu.EAX = 0x7F; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ESP, 0x7FFEu); EXPECT_EQ(v.Read16(0x7FFE), 0x7Fu); }, 5},
        {"FE /6 pushes 4", {0xFE, 0xF0}, [](TestVm& v) { v.cpu.ESP = 0x8000; v.cpu.EAX = 0x7F; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ESP, 0x7FFCu); }, 5},
        {"F6 /1 consumes ModRM only", {0xF6, 0x0D, 0x40, 0x40, 0x40, 0x40}, nullptr,
         [](TestVm& v) { EXPECT_EQ(v.cpu.eip, 0x1002u); }, 0},
        {"LDS ends slice", {0xC5, 0x35, 0x00, 0x20, 0x00, 0x00}, [](TestVm& v) { v.Write32(0x2000, 0x1234); },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ESI, 0x1234u); EXPECT_EQ(v.cpu.seg[kSegDS].selector, 0u); }, 0x100000 + 22},
        {"LOCK NOP", {0xF0, 0x90}, nullptr, nullptr, 4},
        {"HLT ends slice", {0xF4}, nullptr, [](TestVm& v) { EXPECT_EQ(v.cpu.eip, 0x1001u); }, 0x100000},
        {"IN EAX,DX", {0xED}, [](TestVm& v) { v.cpu.EAX = 0x1234; }, [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 0u); }, 25},
    });
}

// Uses one VM for all four steps, since the flag set by one instruction has to be seen by the
// next. Each StepAt puts a new instruction at 0x1000.
TEST(X86Misc, StiCliShowInPushf)
{
    TestVm vm;
    vm.cpu.ESP = 0x8000;
    vm.StepAt(0x1000, {0xFB});
    vm.StepAt(0x1000, {0x9C});
    // 0x200 is the interrupt flag's bit in the pushed image. The second PUSHF writes four bytes
    // lower, at 0x7FF8, because ESP is not reset in between.
    EXPECT_EQ(vm.Read32(0x7FFC) & 0x200u, 0x200u);
    vm.StepAt(0x1000, {0xFA});
    vm.StepAt(0x1000, {0x9C});
    EXPECT_EQ(vm.Read32(0x7FF8) & 0x200u, 0u);
}

// With a memory operand the register is a signed bit offset that can leave the addressed dword: 35
// means bit 3 at 0x2004, and -1 means bit 31 at 0x1FFC. With a register operand it wraps, so 33
// selects bit 1, and an immediate of 40 selects bit 8. BSF of 0 sets ZF and leaves the destination
// alone.
TEST(X86TwoByte, EdgeCases)
{
    // CMPXCHG on equal values keeps CF at 1, although subtracting 9 from 9 would clear it; when
    // they differ, EAX receives the memory value. XADD EAX,EAX must store the sum last, or the old
    // value would overwrite it: 0x80000001 doubled leaves 2, with CF and OF set. SETNE replaces
    // only the low byte.
    RunCases({
        {"BT mem,EAX=35", {0x0F, 0xA3, 0x05, 0x00, 0x20, 0x00, 0x00},
         [](TestVm& v) { v.cpu.EAX = 35; v.Write32(0x2004, 8); },
         [](TestVm& v) { EXPECT_EQ(v.cpu.CF, 1); }, 12},
        {"BT mem,EAX=-1", {0x0F, 0xA3, 0x05, 0x00, 0x20, 0x00, 0x00},
         [](TestVm& v) { v.cpu.EAX = 0xFFFFFFFF; v.Write32(0x1FFC, 0x80000000); },
         [](TestVm& v) { EXPECT_EQ(v.cpu.CF, 1); }, 12},
        {"BTS EAX,ECX=33", {0x0F, 0xAB, 0xC8}, [](TestVm& v) { v.cpu.EAX = 0; v.cpu.ECX = 33; v.cpu.CF = 1; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 2u); EXPECT_EQ(v.cpu.CF, 0); }, 6},
        {"BT reg,imm 40", {0x0F, 0xBA, 0xE0, 40}, [](TestVm& v) { v.cpu.EAX = 0x100; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.CF, 1); }, 3},
        {"SHLD 4", {0x0F, 0xA4, 0xD0, 4}, [](TestVm& v) { v.cpu.EAX = 0x12345678; v.cpu.EDX = 0x9ABCDEF0; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 0x23456789u); EXPECT_EQ(v.cpu.CF, 1); EXPECT_EQ(v.cpu.OF, 1); }, 3},
        {"SHRD 4", {0x0F, 0xAC, 0xD0, 4}, [](TestVm& v) { v.cpu.EAX = 0x12345678; v.cpu.EDX = 0x9ABCDEF0; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 0x01234567u); EXPECT_EQ(v.cpu.CF, 1); EXPECT_EQ(v.cpu.OF, 0); }, 3},
        {"BSF 0x100", {0x0F, 0xBC, 0xC1}, [](TestVm& v) { v.cpu.ECX = 0x100; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 8u); EXPECT_EQ(v.cpu.ZF, 0); }, 35},
        {"BSR 0x100", {0x0F, 0xBD, 0xC1}, [](TestVm& v) { v.cpu.ECX = 0x100; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 8u); }, 78},
        {"BSF 0", {0x0F, 0xBC, 0xC1}, [](TestVm& v) { v.cpu.ECX = 0; v.cpu.EAX = 0x55; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 0x55u); EXPECT_EQ(v.cpu.ZF, 1); }, 11},
        {"CMPXCHG equal keeps CF", {0x0F, 0xB1, 0x0D, 0x00, 0x20, 0x00, 0x00},
         [](TestVm& v) { v.Write32(0x2000, 9); v.cpu.EAX = 9; v.cpu.ECX = 42; v.cpu.CF = 1; },
         [](TestVm& v) { EXPECT_EQ(v.Read32(0x2000), 42u); EXPECT_EQ(v.cpu.ZF, 1); EXPECT_EQ(v.cpu.CF, 1); }, 7},
        {"CMPXCHG not equal", {0x0F, 0xB1, 0x0D, 0x00, 0x20, 0x00, 0x00},
         [](TestVm& v) { v.Write32(0x2000, 9); v.cpu.EAX = 8; v.cpu.ECX = 42; },
         [](TestVm& v) { EXPECT_EQ(v.Read32(0x2000), 9u); EXPECT_EQ(v.cpu.EAX, 9u); EXPECT_EQ(v.cpu.ZF, 0); }, 10},
        {"XADD EAX,EAX", {0x0F, 0xC1, 0xC0}, [](TestVm& v) { v.cpu.EAX = 0x80000001; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 2u); EXPECT_EQ(v.cpu.CF, 1); EXPECT_EQ(v.cpu.OF, 1); }, 10},
        {"MOVSX byte 0x80", {0x0F, 0xBE, 0xC1}, [](TestVm& v) { v.cpu.ECX = 0x80; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 0xFFFFFF80u); }, 3},
        {"MOVZX word 0x8000", {0x0F, 0xB7, 0xC1}, [](TestVm& v) { v.cpu.ECX = 0xFFFF8000; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 0x8000u); }, 3},
        {"SETNE AL", {0x0F, 0x95, 0xC0}, [](TestVm& v) { v.cpu.EAX = 0xFFFFFFFF; v.cpu.ZF = 1; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 0xFFFFFF00u); }, 4},
        {"MOV CR0,EAX", {0x0F, 0x22, 0xC0}, [](TestVm& v) { v.cpu.EAX = 1; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.cr[0], 1u); }, 11},
        {"PUSH FS protected", {0x0F, 0xA0}, [](TestVm& v) { v.cpu.cr[0] = 1; v.cpu.ESP = 0x8000; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ESP, 0x8000u); }, 0x100000 + 2},
        {"MOV EAX,CR0", {0x0F, 0x20, 0xC0}, [](TestVm& v) { v.cpu.cr[0] = 1; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.EAX, 1u); }, 6},
        {"BSWAP", {0x0F, 0xC9}, [](TestVm& v) { v.cpu.ECX = 0x11223344; },
         [](TestVm& v) { EXPECT_EQ(v.cpu.ECX, 0x44332211u); }, 1},
    });
}

// With a count of 0 the operand and CF must both come through unchanged, at the cost of 7 cycles.
TEST(X86TwoByte, ShldCountZeroWritesBack)
{
    TestVm vm;
    vm.Write32(0x2000, 0x12345678);
    // Starts at 1 so that a step that cleared CF would be noticed.
    vm.cpu.CF = 1;
    // The zero count is the last byte, after the four address bytes of the operand at 0x2000.
    vm.StepAt(0x1000, {0x0F, 0xA4, 0x15, 0x00, 0x20, 0x00, 0x00, 0x00});
    EXPECT_EQ(vm.Read32(0x2000), 0x12345678u);
    EXPECT_EQ(vm.cpu.CF, 1);
    EXPECT_EQ(vm.cpu.cycles, 7u);
}

// Differential tests of the integer instructions against the host processor: many random
// operand sets per operation, comparing the registers and the flags that the architecture
// defines; flags that hardware leaves undefined are checked against this processor's own
// rule where it has one (kept unchanged), otherwise not compared.
#include <random>

#include <gtest/gtest.h>

#include "tests/script/x86/host_exec.h"
#include "tests/script/x86/x86_test_vm.h"

using hostx86::Regs;
using namespace hostx86;
using x86test::TestVm;

namespace {

#ifdef KORV_X86_DIFF_ITERATIONS
// Operand sets tried for each entry of Ops(). The build can define the macro to trade run time for
// coverage.
constexpr int kIterations = KORV_X86_DIFF_ITERATIONS;
#else
constexpr int kIterations = 20000;
#endif

// ---- host operations (EAX = destination, EBX = source, ECX = count / third operand) ----
KORV_HOST_OP(HAdd32, "addl %%ebx, %%eax")
KORV_HOST_OP(HOr32, "orl %%ebx, %%eax")
KORV_HOST_OP(HAdc32, "adcl %%ebx, %%eax")
KORV_HOST_OP(HSbb32, "sbbl %%ebx, %%eax")
KORV_HOST_OP(HAnd32, "andl %%ebx, %%eax")
KORV_HOST_OP(HSub32, "subl %%ebx, %%eax")
KORV_HOST_OP(HXor32, "xorl %%ebx, %%eax")
KORV_HOST_OP(HCmp32, "cmpl %%ebx, %%eax")
KORV_HOST_OP(HAdd8, "addb %%bl, %%al")
KORV_HOST_OP(HOr8, "orb %%bl, %%al")
KORV_HOST_OP(HAdc8, "adcb %%bl, %%al")
KORV_HOST_OP(HSbb8, "sbbb %%bl, %%al")
KORV_HOST_OP(HAnd8, "andb %%bl, %%al")
KORV_HOST_OP(HSub8, "subb %%bl, %%al")
KORV_HOST_OP(HXor8, "xorb %%bl, %%al")
KORV_HOST_OP(HCmp8, "cmpb %%bl, %%al")
KORV_HOST_OP(HTest32, "testl %%ebx, %%eax")
KORV_HOST_OP(HTest8, "testb %%bl, %%al")
KORV_HOST_OP(HInc32, "incl %%eax")
KORV_HOST_OP(HDec32, "decl %%eax")
KORV_HOST_OP(HIncEbx, "incl %%ebx")
KORV_HOST_OP(HDecEdx, "decl %%edx")
KORV_HOST_OP(HInc8, "incb %%al")
KORV_HOST_OP(HDec8, "decb %%al")
KORV_HOST_OP(HNeg32, "negl %%eax")
KORV_HOST_OP(HNeg8, "negb %%al")
KORV_HOST_OP(HNot32, "notl %%eax")
KORV_HOST_OP(HRol32, "roll %%cl, %%eax")
KORV_HOST_OP(HRor32, "rorl %%cl, %%eax")
KORV_HOST_OP(HRcl32, "rcll %%cl, %%eax")
KORV_HOST_OP(HRcr32, "rcrl %%cl, %%eax")
KORV_HOST_OP(HShl32, "shll %%cl, %%eax")
KORV_HOST_OP(HShr32, "shrl %%cl, %%eax")
KORV_HOST_OP(HSar32, "sarl %%cl, %%eax")
KORV_HOST_OP(HRol8, "rolb %%cl, %%al")
KORV_HOST_OP(HRor8, "rorb %%cl, %%al")
KORV_HOST_OP(HRcl8, "rclb %%cl, %%al")
KORV_HOST_OP(HRcr8, "rcrb %%cl, %%al")
KORV_HOST_OP(HShl8, "shlb %%cl, %%al")
KORV_HOST_OP(HShr8, "shrb %%cl, %%al")
KORV_HOST_OP(HSar8, "sarb %%cl, %%al")
KORV_HOST_OP(HShld, "shldl %%cl, %%ebx, %%eax")
KORV_HOST_OP(HShrd, "shrdl %%cl, %%ebx, %%eax")
KORV_HOST_OP(HImul2, "imull %%ebx, %%eax")
KORV_HOST_OP(HImul3, "imull $-12345, %%ebx, %%eax")
KORV_HOST_OP(HMul32, "mull %%ebx")
KORV_HOST_OP(HImul1, "imull %%ebx")
KORV_HOST_OP(HMul8, "mulb %%bl")
KORV_HOST_OP(HImul8, "imulb %%bl")
KORV_HOST_OP(HDiv32, "divl %%ebx")
KORV_HOST_OP(HIdiv32, "idivl %%ebx")
KORV_HOST_OP(HDiv8, "divb %%bl")
KORV_HOST_OP(HIdiv8, "idivb %%bl")
KORV_HOST_OP(HBt, "btl %%ebx, %%eax")
KORV_HOST_OP(HBts, "btsl %%ebx, %%eax")
KORV_HOST_OP(HBtr, "btrl %%ebx, %%eax")
KORV_HOST_OP(HBtc, "btcl %%ebx, %%eax")
KORV_HOST_OP(HBtsImm, "btsl $19, %%eax")
KORV_HOST_OP(HBsf, "bsfl %%ebx, %%eax")
KORV_HOST_OP(HBsr, "bsrl %%ebx, %%eax")
KORV_HOST_OP(HBswap, "bswapl %%eax")
KORV_HOST_OP(HXadd32, "xaddl %%ebx, %%eax")
KORV_HOST_OP(HXadd8, "xaddb %%bl, %%al")
KORV_HOST_OP(HCmpxchg, "cmpxchgl %%ebx, %%ecx")
KORV_HOST_OP(HCwde, "cwtl")
KORV_HOST_OP(HCdq, "cltd")
KORV_HOST_OP(HMovsxb, "movsbl %%bl, %%eax")
KORV_HOST_OP(HMovzxb, "movzbl %%bl, %%eax")
KORV_HOST_OP(HMovsxw, "movswl %%bx, %%eax")
KORV_HOST_OP(HMovzxw, "movzwl %%bx, %%eax")
KORV_HOST_OP(HCmc, "cmc")
KORV_HOST_OP(HLahf, "lahf")
KORV_HOST_OP(HSahf, "sahf")

enum EFlagRule : u32 {
    // Also used for instructions that change no flags, such as NOT, BSWAP or MOVZX: both sides
    // start from the same random flags, so an equal result shows that they were left alone.
    kRuleAll,        // every arithmetic flag defined
    kRuleLogic,      // AF undefined on hardware, kept here
    kRuleMul,        // CF OF defined, SZAP kept
    kRuleShift,      // depends on count, see below
    // CF is compared at every count and OF at counts 0 and 1; the other flags are compared too,
    // since rotates do not touch them.
    kRuleRotate,
    kRuleDoubleShift,
    kRuleDiv32,      // nothing defined, all kept
    kRuleDiv8,       // nothing defined, all but CF kept (CF = 1)
    kRuleOnlyCF,     // bit tests
    kRuleOnlyZF,     // BSF, BSR, CMPXCHG
};

// One table entry pairs a guest encoding with the host function for the same operation. Both must
// use the same registers, because all four general registers are compared afterwards. kind steers
// how RunDifferential shapes the random operands.
struct Op {
    const char* name;
    std::vector<u8> bytes;
    HostFn host;
    EFlagRule rule;
    u32 width;  // 8 or 32: the shift width
    int kind;   // 0 plain, 1 shift count in CL, 2 divide, 3 nonzero source
};

// Which flags are compared with the host and which must keep their input values.
void Masks(const Op& op, const Regs& in, u32& compare, u32& keep)
{
    // A flag can be in compare (must equal the host), in keep (must equal the input) or in
    // neither, in which case it is not checked. No flag may be in both unless the host also leaves
    // it unchanged.
    keep = 0;
    compare = 0;
    // The processor uses the low five bits of CL, so a count of 32 behaves as 0 and 33 as 1. The
    // rules must look at this masked value, not at CL.
    const u32 n = in.ecx & 31;
    switch (op.rule) {
    case kRuleAll: compare = kArith; return;
    case kRuleLogic: compare = kArith & ~kAF; keep = kAF; return;
    case kRuleMul: compare = kCF | kOF; keep = kArith & ~(kCF | kOF); return;
    case kRuleDiv32: compare = 0; keep = kArith; return;
    // CF is in neither mask, so the byte divides are not held to any CF value here.
    case kRuleDiv8: compare = 0; keep = kArith & ~kCF; return;
    case kRuleOnlyCF: compare = kCF; keep = kArith & ~kCF; return;
    // On hardware CMPXCHG sets the other arithmetic flags from its comparison as well; here they
    // are expected to keep their input values, so ZF alone is taken from the host.
    case kRuleOnlyZF: compare = kZF; keep = kArith & ~kZF; return;
    case kRuleRotate:
        // A masked count of zero changes no flag, so the host's flags are still the input and all
        // of them can be compared.
        if (n == 0) { compare = kArith; return; }
        // OF is defined for a count of 1 and dropped for larger ones, without being put in keep:
        // with n = 5, CF, PF, AF, ZF and SF are compared and OF is ignored.
        compare = kArith & ~(n == 1 ? 0 : kOF);
        return;
    case kRuleShift:
        if (n == 0) { compare = kArith; return; }
        // CF is undefined on hardware once the count reaches the operand width, which happens for
        // 8-bit shifts. With width 8 and n = 12, PF, ZF and SF are compared, AF and OF must keep
        // their input, and CF is not checked. With n = 1, CF and OF are compared as well.
        compare = kPF | kZF | kSF | (n < op.width ? kCF : 0) | (n == 1 ? kOF : 0);
        keep = kAF | (n == 1 ? 0 : kOF);
        return;
    case kRuleDoubleShift:
        if (n == 0) { compare = kArith; return; }
        // Unlike the plain shifts, OF is not required to be kept for counts above 1; it is then in
        // neither mask.
        compare = kCF | kPF | kZF | kSF | (n == 1 ? kOF : 0);
        keep = kAF;
        return;
    }
}

u32 RandomOperand(std::mt19937& rng)
{
    // Values next to the sign and size limits of 8, 16 and 32 bits, which uniform random numbers
    // would hardly ever hit.
    static const u32 kEdges[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE};
    // One draw in eight is an edge value, one a small byte value, one a repeated byte (0x80 gives
    // 0x80808080), and the other five are full 32-bit numbers.
    switch (rng() % 8) {
    case 0: return kEdges[rng() % (sizeof(kEdges) / sizeof(kEdges[0]))];
    case 1: return rng() & 0xFF;
    case 2: return (rng() & 0xFF) * 0x01010101u;
    default: return rng();
    }
}

// Tells whether the host can execute the divide. On x86 a zero divisor or a quotient too wide for
// its register raises a divide error, which would end the test process, so this must answer false
// for every such input. The operation is recognised by its host function, and whatever is not
// matched falls through to the signed byte divide; a new divide entry needs its own branch.
bool DivideFits(const Op& op, const Regs& r)
{
    if (op.host == HDiv32) {
        if (r.ebx == 0) return false;
        // EDX:EAX = 0x100000000 divided by 1 does not fit in EAX; divided by 2 it gives 0x80000000
        // and does.
        return ((u64(r.edx) << 32 | r.eax) / r.ebx) <= 0xFFFFFFFFull;
    }
    if (op.host == HIdiv32) {
        const s64 n = s64(u64(r.edx) << 32 | r.eax), d = s32(r.ebx);
        // INT64_MIN / -1 would overflow in this function's own 64-bit division, so it is sorted
        // out before the quotient is computed.
        if (d == 0 || (d == -1 && n == INT64_MIN)) return false;
        const s64 q = n / d;
        return q >= INT32_MIN && q <= INT32_MAX;
    }
    if (op.host == HDiv8) {
        const u32 d = r.ebx & 0xFF;
        // The dividend is AX and the quotient goes to AL: 0x0FFF / 0x10 = 0xFF fits, 0x1000 / 0x10
        // = 0x100 does not.
        return d != 0 && (r.eax & 0xFFFF) / d <= 0xFF;
    }
    // Both values are widened to 32 bits, so -32768 / -1 is computed as 32768 without overflow and
    // then refused by the range check.
    const s32 n = s16(u16(r.eax)), d = s8(u8(r.ebx));
    if (d == 0) return false;
    const s32 q = n / d;
    return q >= -128 && q <= 127;
}

// Draws an input, runs it on the host and in the VM, and compares registers and flags under the
// masks from Masks. A fixed seed repeats the same operands on every run, so a failure can be
// reproduced. The loop gives up after five failures to keep a broken operation from flooding the
// output.
void RunDifferential(const Op& op, u32 seed)
{
    std::mt19937 rng(seed);
    TestVm vm;
    int failures = 0;
    for (int it = 0; it < kIterations && failures < 5; ++it) {
        // Braced initialisers are evaluated left to right, so the draws reach the registers in a
        // fixed order; as plain function arguments their order would be up to the compiler.
        Regs in{RandomOperand(rng), RandomOperand(rng), RandomOperand(rng), RandomOperand(rng), 0};
        // Only the arithmetic flags are random. Bit 1 is the reserved bit that reads as 1.
        in.flags = 2 | (rng() & kArith);
        // Replaces CL and keeps the upper bits of ECX, which the instruction must ignore. Counts 0
        // to 39 cover zero, counts beyond an 8-bit operand, and 32 to 39, which the five-bit mask
        // turns into 0 to 7.
        if (op.kind == 1) in.ecx = (in.ecx & ~0xFFu) | (rng() % 40);
        // The other half of the divides keeps its fully random dividend, so quotients that do not
        // fit are tested as well.
        if (op.kind == 2 && (rng() & 1)) {
            // Keep most dividends in range so that real quotients are compared.
            in.edx = (op.host == HIdiv32 && (in.eax >> 31)) ? 0xFFFFFFFF : 0;
            // The byte divides take AX as dividend; clearing AH leaves 0 to 255, which any nonzero
            // unsigned divisor brings into range.
            if (op.host == HDiv8 || op.host == HIdiv8) in.eax &= 0xFF;
        }
        // With a zero source, the destination of BSF and BSR is not defined by the architecture,
        // so there would be nothing reliable to compare.
        if (op.kind == 3 && in.ebx == 0) in.ebx = 1;
        Regs host = in;
        const bool hostRuns = op.kind != 2 || DivideFits(op, in);
        if (hostRuns) op.host(host);

        // The VM is reused between iterations, so all four registers and the flags are loaded anew
        // each time.
        vm.cpu.EAX = in.eax;
        vm.cpu.EBX = in.ebx;
        vm.cpu.ECX = in.ecx;
        vm.cpu.EDX = in.edx;
        X86_UnpackEflags(&vm.cpu, u32(in.flags));
        vm.StepAt(0x1000, op.bytes);
        const u32 outFlags = X86_PackEflags(&vm.cpu);

        u32 compare = 0, keep = 0;
        Masks(op, in, compare, keep);
        if (!hostRuns) {
            // No divide error: registers unchanged.
            host = in;
            // The host has no result here, so no flag is taken from it. keep stays in force: a
            // divide that cannot be done must still preserve the flags its rule lists.
            compare = 0;
        }
        const bool regsOk = vm.cpu.EAX == host.eax && vm.cpu.EBX == host.ebx && vm.cpu.ECX == host.ecx &&
                            vm.cpu.EDX == host.edx;
        // Two independent checks: compare against the host's output flags, keep against the flags
        // that went in.
        const bool flagsOk = (outFlags & compare) == (u32(host.flags) & compare) &&
                             (outFlags & keep) == (u32(in.flags) & keep);
        if (!regsOk || !flagsOk) {
            ++failures;
            ADD_FAILURE() << op.name << std::hex << " in eax=" << in.eax << " ebx=" << in.ebx << " ecx=" << in.ecx
                          << " edx=" << in.edx << " fl=" << in.flags << "\n  host eax=" << host.eax << " ebx=" << host.ebx
                          << " ecx=" << host.ecx << " edx=" << host.edx << " fl=" << (host.flags & kArith)
                          << "\n  vm   eax=" << vm.cpu.EAX << " ebx=" << vm.cpu.EBX << " ecx=" << vm.cpu.ECX
                          << " edx=" << vm.cpu.EDX << " fl=" << (outFlags & kArith) << " compare=" << compare
                          << " keep=" << keep;
        }
    }
}

const std::vector<Op>& Ops()
{
    // In the two-operand forms ModRM D8 means EBX as reg and EAX as r/m, and C3 the reverse, so
    // EAX remains the destination as in the host operations. CMPXCHG uses D9 to make ECX the
    // destination, because EAX is its implicit comparand. Immediates must agree with the host
    // text: C7 CF FF FF is -12345, and the bit number of bts imm is 19.
    static const std::vector<Op> ops = {
        {"add32", {0x01, 0xD8}, HAdd32, kRuleAll, 32, 0},
        {"or32", {0x09, 0xD8}, HOr32, kRuleLogic, 32, 0},
        {"adc32", {0x11, 0xD8}, HAdc32, kRuleAll, 32, 0},
        {"sbb32", {0x19, 0xD8}, HSbb32, kRuleAll, 32, 0},
        {"and32", {0x21, 0xD8}, HAnd32, kRuleLogic, 32, 0},
        {"sub32", {0x29, 0xD8}, HSub32, kRuleAll, 32, 0},
        {"xor32", {0x31, 0xD8}, HXor32, kRuleLogic, 32, 0},
        {"cmp32", {0x39, 0xD8}, HCmp32, kRuleAll, 32, 0},
        {"add32 Gv,Ev", {0x03, 0xC3}, HAdd32, kRuleAll, 32, 0},
        {"sbb32 Gv,Ev", {0x1B, 0xC3}, HSbb32, kRuleAll, 32, 0},
        {"add8", {0x00, 0xD8}, HAdd8, kRuleAll, 8, 0},
        {"or8", {0x08, 0xD8}, HOr8, kRuleLogic, 8, 0},
        {"adc8", {0x10, 0xD8}, HAdc8, kRuleAll, 8, 0},
        {"sbb8", {0x18, 0xD8}, HSbb8, kRuleAll, 8, 0},
        {"and8", {0x20, 0xD8}, HAnd8, kRuleLogic, 8, 0},
        {"sub8", {0x28, 0xD8}, HSub8, kRuleAll, 8, 0},
        {"xor8", {0x30, 0xD8}, HXor8, kRuleLogic, 8, 0},
        {"cmp8", {0x38, 0xD8}, HCmp8, kRuleAll, 8, 0},
        {"test32", {0x85, 0xD8}, HTest32, kRuleLogic, 32, 0},
        {"test8", {0x84, 0xD8}, HTest8, kRuleLogic, 8, 0},
        {"inc32 FF", {0xFF, 0xC0}, HInc32, kRuleAll, 32, 0},
        {"dec32 FF", {0xFF, 0xC8}, HDec32, kRuleAll, 32, 0},
        {"inc ebx 0x43", {0x43}, HIncEbx, kRuleAll, 32, 0},
        {"dec edx 0x4A", {0x4A}, HDecEdx, kRuleAll, 32, 0},
        {"inc8", {0xFE, 0xC0}, HInc8, kRuleAll, 8, 0},
        {"dec8", {0xFE, 0xC8}, HDec8, kRuleAll, 8, 0},
        {"neg32", {0xF7, 0xD8}, HNeg32, kRuleAll, 32, 0},
        {"neg8", {0xF6, 0xD8}, HNeg8, kRuleAll, 8, 0},
        {"not32", {0xF7, 0xD0}, HNot32, kRuleAll, 32, 0},
        {"rol32", {0xD3, 0xC0}, HRol32, kRuleRotate, 32, 1},
        {"ror32", {0xD3, 0xC8}, HRor32, kRuleRotate, 32, 1},
        {"rcl32", {0xD3, 0xD0}, HRcl32, kRuleRotate, 32, 1},
        {"rcr32", {0xD3, 0xD8}, HRcr32, kRuleRotate, 32, 1},
        {"shl32", {0xD3, 0xE0}, HShl32, kRuleShift, 32, 1},
        {"shr32", {0xD3, 0xE8}, HShr32, kRuleShift, 32, 1},
        {"sar32", {0xD3, 0xF8}, HSar32, kRuleShift, 32, 1},
        {"rol8", {0xD2, 0xC0}, HRol8, kRuleRotate, 8, 1},
        {"ror8", {0xD2, 0xC8}, HRor8, kRuleRotate, 8, 1},
        {"rcl8", {0xD2, 0xD0}, HRcl8, kRuleRotate, 8, 1},
        {"rcr8", {0xD2, 0xD8}, HRcr8, kRuleRotate, 8, 1},
        {"shl8", {0xD2, 0xE0}, HShl8, kRuleShift, 8, 1},
        {"shr8", {0xD2, 0xE8}, HShr8, kRuleShift, 8, 1},
        {"sar8", {0xD2, 0xF8}, HSar8, kRuleShift, 8, 1},
        {"shld", {0x0F, 0xA5, 0xD8}, HShld, kRuleDoubleShift, 32, 1},
        {"shrd", {0x0F, 0xAD, 0xD8}, HShrd, kRuleDoubleShift, 32, 1},
        {"imul Gv,Ev", {0x0F, 0xAF, 0xC3}, HImul2, kRuleMul, 32, 0},
        {"imul Gv,Ev,Id", {0x69, 0xC3, 0xC7, 0xCF, 0xFF, 0xFF}, HImul3, kRuleMul, 32, 0},
        {"mul32", {0xF7, 0xE3}, HMul32, kRuleMul, 32, 0},
        {"imul32", {0xF7, 0xEB}, HImul1, kRuleMul, 32, 0},
        {"mul8", {0xF6, 0xE3}, HMul8, kRuleMul, 8, 0},
        {"imul8", {0xF6, 0xEB}, HImul8, kRuleMul, 8, 0},
        {"div32", {0xF7, 0xF3}, HDiv32, kRuleDiv32, 32, 2},
        {"idiv32", {0xF7, 0xFB}, HIdiv32, kRuleDiv32, 32, 2},
        {"div8", {0xF6, 0xF3}, HDiv8, kRuleDiv8, 8, 2},
        {"idiv8", {0xF6, 0xFB}, HIdiv8, kRuleDiv8, 8, 2},
        {"bt", {0x0F, 0xA3, 0xD8}, HBt, kRuleOnlyCF, 32, 0},
        {"bts", {0x0F, 0xAB, 0xD8}, HBts, kRuleOnlyCF, 32, 0},
        {"btr", {0x0F, 0xB3, 0xD8}, HBtr, kRuleOnlyCF, 32, 0},
        {"btc", {0x0F, 0xBB, 0xD8}, HBtc, kRuleOnlyCF, 32, 0},
        {"bts imm", {0x0F, 0xBA, 0xE8, 19}, HBtsImm, kRuleOnlyCF, 32, 0},
        {"bsf", {0x0F, 0xBC, 0xC3}, HBsf, kRuleOnlyZF, 32, 3},
        {"bsr", {0x0F, 0xBD, 0xC3}, HBsr, kRuleOnlyZF, 32, 3},
        {"bswap", {0x0F, 0xC8}, HBswap, kRuleAll, 32, 0},
        {"xadd32", {0x0F, 0xC1, 0xD8}, HXadd32, kRuleAll, 32, 0},
        {"xadd8", {0x0F, 0xC0, 0xD8}, HXadd8, kRuleAll, 8, 0},
        {"cmpxchg", {0x0F, 0xB1, 0xD9}, HCmpxchg, kRuleOnlyZF, 32, 0},
        {"cwde", {0x98}, HCwde, kRuleAll, 32, 0},
        {"cdq", {0x99}, HCdq, kRuleAll, 32, 0},
        {"movsx b", {0x0F, 0xBE, 0xC3}, HMovsxb, kRuleAll, 32, 0},
        {"movzx b", {0x0F, 0xB6, 0xC3}, HMovzxb, kRuleAll, 32, 0},
        {"movsx w", {0x0F, 0xBF, 0xC3}, HMovsxw, kRuleAll, 32, 0},
        {"movzx w", {0x0F, 0xB7, 0xC3}, HMovzxw, kRuleAll, 32, 0},
        {"cmc", {0xF5}, HCmc, kRuleAll, 32, 0},
        {"lahf", {0x9F}, HLahf, kRuleAll, 32, 0},
        {"sahf", {0x9E}, HSahf, kRuleAll, 32, 0},
    };
    return ops;
}

}  // namespace

TEST(X86Differential, IntegerOperationsMatchHost)
{
    u32 seed = 1;
    // The seed follows the position in the table, so inserting an entry gives all later operations
    // different operands.
    for (const Op& op : Ops()) {
        SCOPED_TRACE(op.name);
        RunDifferential(op, seed++);
    }
}

// SETcc and Jcc read the same conditions: every condition under every flag combination.
TEST(X86Differential, ConditionsMatchHost)
{
    TestVm vm;
    for (u32 cc = 0; cc < 16; ++cc) {
        for (u32 combo = 0; combo < 64; ++combo) {
            // Bit b of combo selects bits[b], so combo 9 (binary 1001) sets CF and ZF. The 64
            // combinations cover all six arithmetic flags.
            const u32 bits[6] = {kCF, kPF, kAF, kZF, kSF, kOF};
            u32 flags = 2;
            for (u32 b = 0; b < 6; ++b)
                if (combo & (1u << b)) flags |= bits[b];
            // Host: SETcc through a table of the sixteen forms.
            Regs r{0, 0, 0, 0, flags};
            // The condition is part of the mnemonic and cannot be picked at run time, so each code
            // needs its own asm statement.
            switch (cc) {
// The first LEA moves RSP below the 128-byte red zone, where the System V x86-64 ABI lets a
// function keep data without adjusting RSP; the push would overwrite it otherwise. POPFQ loads the
// wanted flags, SETcc follows at once, and the last LEA restores RSP.
#define KORV_SETCC_CASE(N, M)                                                   \
    case N: {                                                                   \
        u64 f = r.flags;                                                        \
        asm volatile("lea -128(%%rsp), %%rsp\n\tpushq %1\n\tpopfq\n\tset" M " %%al\n\t" \
                     "lea 128(%%rsp), %%rsp" : "+a"(r.eax) : "r"(f) : "cc");    \
        break;                                                                  \
    }
                // The numbers are the condition codes that the opcodes carry in their low four
                // bits, so each must be paired with its own mnemonic.
                KORV_SETCC_CASE(0, "o") KORV_SETCC_CASE(1, "no") KORV_SETCC_CASE(2, "b") KORV_SETCC_CASE(3, "ae")
                KORV_SETCC_CASE(4, "e") KORV_SETCC_CASE(5, "ne") KORV_SETCC_CASE(6, "be") KORV_SETCC_CASE(7, "a")
                KORV_SETCC_CASE(8, "s") KORV_SETCC_CASE(9, "ns") KORV_SETCC_CASE(10, "p") KORV_SETCC_CASE(11, "np")
                KORV_SETCC_CASE(12, "l") KORV_SETCC_CASE(13, "ge") KORV_SETCC_CASE(14, "le") KORV_SETCC_CASE(15, "g")
#undef KORV_SETCC_CASE
            }
            // Loaded once for all three instructions below, since neither SETcc nor Jcc changes
            // flags.
            X86_UnpackEflags(&vm.cpu, flags);
            vm.cpu.EAX = 0xAAAAAA00;
            vm.StepAt(0x1000, {0x0F, u8(0x90 + cc), 0xC0});
            EXPECT_EQ(vm.cpu.EAX & 0xFF, r.eax & 0xFF) << "setcc " << cc << " flags " << flags;
            // Taken, the short jump lands at 0x1002 + 0x10 = 0x1012.
            vm.StepAt(0x1000, {u8(0x70 + cc), 0x10});
            EXPECT_EQ(vm.cpu.eip == 0x1012u, (r.eax & 1) != 0) << "jcc " << cc;
            // The near form is 6 bytes long, so the same displacement leads to 0x1006 + 0x10 =
            // 0x1016.
            vm.StepAt(0x1000, {0x0F, u8(0x80 + cc), 0x10, 0, 0, 0});
            EXPECT_EQ(vm.cpu.eip == 0x1016u, (r.eax & 1) != 0) << "jcc32 " << cc;
        }
    }
}

// x87 addition, subtraction, multiplication and division in every operand form, computed at
// the precision that the control word's PC field selects.
#include "script/x86/x87_unit.h"

using namespace x87;

namespace {

enum : u32 { kOpAdd, kOpMul, kOpSub, kOpDiv };

// The add and sub routines work on magnitudes and take a sign separately, so the choice depends on
// both signs. 3 - (-5) has signs 0 and 1, so it calls add with a's sign 0 and yields 8; 3 + (-5)
// calls sub.
template <typename F, typename AddS, typename SubS, typename Mul, typename Div>
inline F ComputeIn(u32 op, F a, F b, u32 sa, u32 sb, AddS add, SubS sub, Mul mul, Div div)
{
    switch (op) {
    case kOpAdd: return sa == sb ? add(a, b, sa) : sub(a, b, sa);
    case kOpSub: return sa == sb ? sub(a, b, sa) : add(a, b, sa);
    case kOpMul: return mul(a, b);
    default: return div(a, b);
    }
}

Fx80 Compute(SX86Cpu* c, u32 op, Fx80 a, Fx80 b)
{
    // Bits 8-9 of the control word are PC. For the two narrower settings both operands are
    // narrowed first, the operation runs in that format, and the result is widened again.
    switch ((c->fpuControl >> 8) & 3) {
    case 3:
        return ComputeIn<Fx80>(op, a, b, Fx80_Sign(a), Fx80_Sign(b), Fx80_AddSigs, Fx80_SubSigs, Fx80_Mul, Fx80_Div);
    case 2: {
        const float64 na = Fx80_ToF64(a), nb = Fx80_ToF64(b);
        // float64 and float32 hold raw bit patterns here, so shifting by 63 or 31 leaves the sign
        // bit.
        return Fx80_FromF64(ComputeIn<float64>(op, na, nb, u32(na >> 63), u32(nb >> 63), F64_AddSigs, F64_SubSigs,
                                               F64_Mul, F64_Div));
    }
    case 0: {
        const float32 na = Fx80_ToF32(a), nb = Fx80_ToF32(b);
        return Fx80_FromF32(
            ComputeIn<float32>(op, na, nb, na >> 31, nb >> 31, F32_AddSigs, F32_SubSigs, F32_Mul, F32_Div));
    }
    default:
        return kPlusZero;  // PC = 1 is reserved: no operation
    }
}

// The checks every form makes before the library sees its operands.
inline bool Precheck(SX86Cpu* c, u32 op, Fx80 a, Fx80 b, Fx80& result)
{
    // A signaling NaN gives the indefinite value at once; quiet NaNs pass on to the library.
    if (IsSNaN(a) || IsSNaN(b)) {
        c->fpuStatus |= kIE;
        result = kIndefinite;
        return false;
    }
    if ((op == kOpAdd || op == kOpSub) && IsInf(a) && IsInf(b)) {
        const bool signsDiffer = Fx80_Sign(a) != Fx80_Sign(b);
        // Invalid for infinities of opposite sign when adding and of equal sign when subtracting:
        // +inf + -inf and +inf - +inf are caught, while +inf - -inf goes on.
        if ((op == kOpAdd) == signsDiffer) {
            c->fpuStatus |= kIE;
            result = kIndefinite;
            return false;
        }
    }
    return true;
}

// Indexed by KIND, then by the ModRM reg field. Columns 2 and 3 are 0 and unused, since those reg
// values are comparisons, claimed in x87_compare.cpp.
const u8 kMemCycles[4][8] = {
    {8, 11, 0, 0, 8, 8, 73, 73},
    {8, 14, 0, 0, 8, 8, 73, 73},
    {19, 22, 0, 0, 19, 19, 73, 73},
    {20, 22, 0, 0, 20, 20, 73, 73},
};

// KIND: 0 m32real, 1 m64real, 2 m32int, 3 m16int. REG: 0 add, 1 mul, 4 sub, 5 subr, 6 div, 7 divr.
template <u32 KIND, u32 REG>
void OpArithMem(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    constexpr u32 op = REG == 0 ? kOpAdd : REG == 1 ? kOpMul : (REG == 4 || REG == 5) ? kOpSub : kOpDiv;
    constexpr bool reverse = REG == 5 || REG == 7;
    // The operand is decoded before the stack check, so its addressing bytes are consumed even
    // when ST(0) is empty. Its value is read only when ST(0) is occupied.
    const u32 addr = DecodeOperand(c);
    Fx80 result;
    if (IsEmpty(c, 0)) {
        StackFault(c);
        result = kIndefinite;
    } else {
        const Fx80 m = ReadOperand(c, KIND, addr);
        const Fx80 st0 = St(c, 0);
        const Fx80 a = reverse ? m : st0, b = reverse ? st0 : m;
        if (Precheck(c, op, a, b, result)) result = Compute(c, op, a, b);
    }
    InstrRecord(c);
    Fold(c);
    if (CommitReg(c)) WriteSt(c, 0, result);
    c->cycles += kMemCycles[KIND][REG];
}

// SWAP: a = ST(i), b = ST(0); otherwise a = ST(0), b = ST(i).
template <u32 OP, bool SWAP, bool DEST_STI, bool POP>
void OpArithReg(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    const u32 i = c->fpuModRM & 7;
    Fx80 result;
    if (IsEmpty(c, 0) || IsEmpty(c, i)) {
        StackFault(c);
        result = kIndefinite;
    } else {
        // Both operands are copied before anything is written, so i = 0 works with ST(0) on both
        // sides.
        const Fx80 st0 = St(c, 0), sti = St(c, i);
        const Fx80 a = SWAP ? sti : st0, b = SWAP ? st0 : sti;
        if (Precheck(c, OP, a, b, result)) result = Compute(c, OP, a, b);
    }
    InstrRecord(c);
    Fold(c);
    if (CommitReg(c)) {
        // The write must come before the pop, because i counts from the current top. DE C1 stores
        // the sum in ST(1), and the pop then makes it ST(0). If CommitReg refuses, neither step
        // happens.
        WriteSt(c, DEST_STI ? i : 0, result);
        if (POP) Pop(c);
    }
    RegFormRecord(c);
    c->cycles += OP == kOpDiv ? 73 : OP == kOpMul ? 16 : 8;
}

template <u32 KIND>
void ClaimMemRow(SX86OpFn (*e)[256], u32 esc)
{
    X87_ClaimMem(e, esc, 0, OpArithMem<KIND, 0>);
    X87_ClaimMem(e, esc, 1, OpArithMem<KIND, 1>);
    X87_ClaimMem(e, esc, 4, OpArithMem<KIND, 4>);
    X87_ClaimMem(e, esc, 5, OpArithMem<KIND, 5>);
    X87_ClaimMem(e, esc, 6, OpArithMem<KIND, 6>);
    X87_ClaimMem(e, esc, 7, OpArithMem<KIND, 7>);
}

void ClaimRegRow(SX86OpFn (*e)[256], u32 esc, u32 base, SX86OpFn fn)
{
    for (u32 i = 0; i < 8; ++i) X87_ClaimReg(e, esc, base + i, fn);
}

}  // namespace

void X87_InstallArith(SX86OpFn (*e)[256])
{
    // The second argument is the low three bits of the escape byte D8-DF. KIND does not follow
    // that order: DA is kind 2 and DC is kind 1.
    ClaimMemRow<0>(e, 0);  // D8 m32real
    ClaimMemRow<2>(e, 2);  // DA m32int
    ClaimMemRow<1>(e, 4);  // DC m64real
    ClaimMemRow<3>(e, 6);  // DE m16int
    // D8: ST(0) = ST(0) op ST(i)
    ClaimRegRow(e, 0, 0xC0, OpArithReg<kOpAdd, false, false, false>);
    ClaimRegRow(e, 0, 0xC8, OpArithReg<kOpMul, false, false, false>);
    ClaimRegRow(e, 0, 0xE0, OpArithReg<kOpSub, false, false, false>);
    ClaimRegRow(e, 0, 0xE8, OpArithReg<kOpSub, true, false, false>);
    ClaimRegRow(e, 0, 0xF0, OpArithReg<kOpDiv, false, false, false>);
    ClaimRegRow(e, 0, 0xF8, OpArithReg<kOpDiv, true, false, false>);
    // DC: ST(i) = ...
    ClaimRegRow(e, 4, 0xC0, OpArithReg<kOpAdd, false, true, false>);
    ClaimRegRow(e, 4, 0xC8, OpArithReg<kOpMul, false, true, false>);
    // The operand order matches the D8 rows and just the destination differs: E0 gives ST(i) =
    // ST(0) - ST(i), and E8 gives ST(i) = ST(i) - ST(0).
    ClaimRegRow(e, 4, 0xE0, OpArithReg<kOpSub, false, true, false>);
    ClaimRegRow(e, 4, 0xE8, OpArithReg<kOpSub, true, true, false>);
    ClaimRegRow(e, 4, 0xF0, OpArithReg<kOpDiv, false, true, false>);
    ClaimRegRow(e, 4, 0xF8, OpArithReg<kOpDiv, true, true, false>);
    // DE: ST(i) = ..., then pop
    ClaimRegRow(e, 6, 0xC0, OpArithReg<kOpAdd, false, true, true>);
    ClaimRegRow(e, 6, 0xC8, OpArithReg<kOpMul, false, true, true>);
    ClaimRegRow(e, 6, 0xE0, OpArithReg<kOpSub, false, true, true>);
    ClaimRegRow(e, 6, 0xE8, OpArithReg<kOpSub, true, true, true>);
    ClaimRegRow(e, 6, 0xF0, OpArithReg<kOpDiv, false, true, true>);
    ClaimRegRow(e, 6, 0xF8, OpArithReg<kOpDiv, true, true, true>);
}

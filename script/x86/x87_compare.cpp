// x87 comparisons (condition codes or integer flags) and the conditional moves FCMOVcc.
#include "script/x86/x87_unit.h"

using namespace x87;

namespace {

enum EOutcome { kGreater, kLess, kEqual, kUnordered };

// Ordering on the raw fields: +0 equals -0; magnitudes compare as (exponent, significand).
EOutcome Order(Fx80 a, Fx80 b)
{
    // Callers must screen out NaNs first, as they would be ordered here like numbers.
    const bool aZero = (a.signExp & 0x7FFF) == 0 && a.sig == 0;
    const bool bZero = (b.signExp & 0x7FFF) == 0 && b.sig == 0;
    if (a.sig == b.sig && (a.signExp == b.signExp || (aZero && bZero))) return kEqual;
    const u32 sa = Fx80_Sign(a), sb = Fx80_Sign(b);
    if (sa != sb) {
        if (aZero && bZero) return kEqual;
        return sa ? kLess : kGreater;
    }
    const u32 ea = a.signExp & 0x7FFF, eb = b.signExp & 0x7FFF;
    const bool magLess = ea < eb || (ea == eb && a.sig < b.sig);
    // For negatives the larger magnitude is the smaller number, so the sign flips the test. -3
    // against -2 has equal exponents and a larger significand: magLess is false, sa is 1, and the
    // outcome is kLess. Full equality has returned earlier, so no tie reaches this line.
    return (magLess != (sa != 0)) ? kLess : kGreater;
}

// Less maps to CF or C0, equal to ZF or C3, and unordered sets all three bits; greater leaves them
// clear.
void WriteOutcome(SX86Cpu* c, EOutcome o, bool toFlags)
{
    if (toFlags) {
        c->ZF = o == kEqual || o == kUnordered;
        c->PF = o == kUnordered;
        c->CF = o == kLess || o == kUnordered;
        return;
    }
    u16 bits = 0;
    switch (o) {
    case kLess: bits = kC0; break;
    case kEqual: bits = kC3; break;
    case kUnordered: bits = kC3 | kC2 | kC0; break;
    default: break;
    }
    // C1 is left out of the mask because OpCompare handles it.
    c->fpuStatus = u16((c->fpuStatus & ~(kC0 | kC2 | kC3)) | bits);
}

// KIND: memory kind 0-3 (m32real, m64real, m32int, m16int) or 4 = register ST(i), 5 = ST(1).
template <u32 KIND, bool SIGNALING, bool TO_FLAGS, u32 POPS, u32 CYCLES>
void OpCompare(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    constexpr bool kMem = KIND < 4;
    const u32 addr = kMem ? DecodeOperand(c) : 0;
    const u32 src = KIND == 4 ? (c->fpuModRM & 7) : 1;
    if (IsEmpty(c, 0) || (!kMem && IsEmpty(c, src))) {
        StackFault(c);
        // An empty register counts as unordered. A memory operand is then not read, though its
        // address has been decoded.
        WriteOutcome(c, kUnordered, TO_FLAGS);
    } else {
        if (TO_FLAGS) c->fpuStatus &= ~kC1;
        else c->fpuStatus &= ~(kC0 | kC1 | kC2 | kC3);
        const Fx80 a = St(c, 0);
        const Fx80 b = kMem ? ReadOperand(c, KIND, addr) : St(c, src);
        EOutcome o;
        if (IsNaN(a) || IsNaN(b)) {
            o = kUnordered;
            // SIGNALING forms raise invalid for quiet NaNs too; the others do so just for
            // signaling NaNs.
            if (SIGNALING || IsSNaN(a) || IsSNaN(b)) c->fpuStatus |= kIE;
        } else {
            o = Order(a, b);
        }
        WriteOutcome(c, o, TO_FLAGS);
    }
    InstrRecord(c);
    Fold(c);
    const u32 u = Unmasked(c);
    if (u) c->fpuStatus |= kES;
    // The outcome is already written at this point. An unmasked exception holds back the pops, so
    // the operands stay on the stack, unless overflow or underflow is among the unmasked ones.
    if (u == 0 || (u & (kOE | kUE)))
        for (u32 n = 0; n < POPS; ++n) Pop(c);
    if (!kMem) RegFormRecord(c);
    c->cycles += CYCLES;
}

// CC: 0 B (CF), 1 E (ZF), 2 BE (CF or ZF), 3 U (PF); NEG inverts.
template <u32 CC, bool NEG>
void OpFcmov(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    bool cond;
    switch (CC) {
    case 0: cond = c->CF; break;
    case 1: cond = c->ZF; break;
    case 2: cond = c->CF || c->ZF; break;
    default: cond = c->PF; break;
    }
    if (NEG) cond = !cond;
    // When the condition fails, ST(i) is not examined, so an empty source raises no stack fault,
    // and InstrRecord, Fold and the write are skipped.
    if (cond) {
        const u32 i = c->fpuModRM & 7;
        Fx80 v;
        if (IsEmpty(c, i)) {
            StackFault(c);
            v = kIndefinite;
        } else {
            v = St(c, i);
        }
        InstrRecord(c);
        Fold(c);
        if (CommitReg(c)) WriteSt(c, 0, v);
    }
    RegFormRecord(c);
    c->cycles += 4;
}

template <typename F>
void ClaimRow(SX86OpFn (*e)[256], u32 esc, u32 base, F fn)
{
    for (u32 i = 0; i < 8; ++i) X87_ClaimReg(e, esc, base + i, fn);
}

}  // namespace

void X87_InstallCompare(SX86OpFn (*e)[256])
{
    // The last two template arguments are the pop count and the cycle count; reg value 3 is the
    // popping twin of 2.
    X87_ClaimMem(e, 0, 2, OpCompare<0, true, false, 0, 4>);
    X87_ClaimMem(e, 0, 3, OpCompare<0, true, false, 1, 4>);
    X87_ClaimMem(e, 4, 2, OpCompare<1, true, false, 0, 4>);
    X87_ClaimMem(e, 4, 3, OpCompare<1, true, false, 1, 4>);
    X87_ClaimMem(e, 2, 2, OpCompare<2, true, false, 0, 15>);
    X87_ClaimMem(e, 2, 3, OpCompare<2, true, false, 1, 15>);
    X87_ClaimMem(e, 6, 2, OpCompare<3, true, false, 0, 16>);
    X87_ClaimMem(e, 6, 3, OpCompare<3, true, false, 1, 16>);
    ClaimRow(e, 0, 0xD0, OpCompare<4, true, false, 0, 4>);
    ClaimRow(e, 0, 0xD8, OpCompare<4, true, false, 1, 4>);
    // FCOMPP is a single encoding, not a row of eight: it takes ST(1) as its fixed second operand
    // and pops twice. FUCOMPP below does the same.
    X87_ClaimReg(e, 6, 0xD9, OpCompare<5, true, false, 2, 5>);
    ClaimRow(e, 5, 0xE0, OpCompare<4, false, false, 0, 4>);
    ClaimRow(e, 5, 0xE8, OpCompare<4, false, false, 1, 4>);
    X87_ClaimReg(e, 2, 0xE9, OpCompare<5, false, false, 2, 4>);
    ClaimRow(e, 3, 0xF0, OpCompare<4, true, true, 0, 4>);
    ClaimRow(e, 7, 0xF0, OpCompare<4, true, true, 1, 4>);
    ClaimRow(e, 3, 0xE8, OpCompare<4, false, true, 0, 4>);
    ClaimRow(e, 7, 0xE8, OpCompare<4, false, true, 1, 4>);
    // Escape DA moves when the condition holds, and DB when it does not.
    ClaimRow(e, 2, 0xC0, OpFcmov<0, false>);
    ClaimRow(e, 2, 0xC8, OpFcmov<1, false>);
    ClaimRow(e, 2, 0xD0, OpFcmov<2, false>);
    ClaimRow(e, 2, 0xD8, OpFcmov<3, false>);
    ClaimRow(e, 3, 0xC0, OpFcmov<0, true>);
    ClaimRow(e, 3, 0xC8, OpFcmov<1, true>);
    ClaimRow(e, 3, 0xD0, OpFcmov<2, true>);
    ClaimRow(e, 3, 0xD8, OpFcmov<3, true>);
}

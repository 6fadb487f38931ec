// x87 one-operand instructions of escape D9: sign and class tests, the transcendental
// functions (evaluated in double precision by the C library), FXTRACT, FPREM, FPREM1,
// FSQRT, FSCALE and FRNDINT.
#include <cmath>
#include <cstring>

#include "script/x86/x87_unit.h"

using namespace x87;

namespace {

// The two float64 helpers copy bits through memcpy. A plain assignment would convert the integer
// pattern as a number, and a pointer cast would break the aliasing rules.
inline double ToHost(float64 v)
{
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}
inline float64 FromHost(double d)
{
    float64 v;
    std::memcpy(&v, &d, 8);
    return v;
}
// The way into the C library's functions: a double keeps 53 significant bits of the register's 64,
// so a result that came through here and Widen has double precision at best.
inline double Narrow(Fx80 v) { return ToHost(Fx80_ToF64(v)); }
inline Fx80 Widen(double d) { return Fx80_FromF64(FromHost(d)); }

// Handlers call this whether or not the result was committed, so the last-operand record is
// cleared and the cycles are charged even when an unmasked exception held back the write.
inline void Finish(SX86Cpu* c, u32 cycles)
{
    RegFormRecord(c);
    c->cycles += cycles;
}

// One result in ST(0) (or ST(1) with a pop): the common frame of the handlers here.
inline void CommitSt0(SX86Cpu* c, Fx80 v)
{
    // Status bits and library flags must be raised before this call: Fold merges the flags and
    // CommitReg then judges the whole status word.
    InstrRecord(c);
    Fold(c);
    if (CommitReg(c)) WriteSt(c, 0, v);
}
inline void CommitSt1Pop(SX86Cpu* c, Fx80 v)
{
    InstrRecord(c);
    Fold(c);
    if (CommitReg(c)) {
        // The result replaces ST(1) while the old numbering holds, and the pop makes it ST(0). If
        // ST(0) was empty and invalid is masked, Pop faults again but still advances TOP, so the
        // result ends on top there too.
        WriteSt(c, 1, v);
        Pop(c);
    }
}

// Only the sign bit is touched, with no library arithmetic, so zeros, infinities and NaNs are
// treated like any number. FCHS turns 0x3FFF into 0xBFFF; FABS turns it back.
template <bool ABS>
void OpSign(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    c->fpuStatus &= ~kC1;
    Fx80 v;
    if (IsEmpty(c, 0)) {
        StackFault(c);
        v = kIndefinite;
    } else {
        v = St(c, 0);
        v.signExp = ABS ? u16(v.signExp & 0x7FFF) : u16(v.signExp ^ 0x8000);
    }
    CommitSt0(c, v);
    Finish(c, 6);
}

// Compares ST(0) with zero and answers in the condition codes: C3 for a zero of either sign, C0
// for a negative value, none for a positive one, and all three for a NaN or an empty register.
void OpFtst(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    if (IsEmpty(c, 0)) {
        c->fpuStatus = u16((c->fpuStatus & ~kC1) | kSF | kIE | kC3 | kC2 | kC0);
    } else {
        c->fpuStatus &= ~(kC3 | kC2 | kC1 | kC0);
        const Fx80 v = St(c, 0);
        if (IsNaN(v)) c->fpuStatus |= kC3 | kC2 | kC0 | kIE;
        else if ((v.signExp & 0x7FFF) == 0 && v.sig == 0) c->fpuStatus |= kC3;
        else if (v.signExp & 0x8000) c->fpuStatus |= kC0;
    }
    InstrRecord(c);
    Fold(c);
    // No register is written, so the commit rule is not needed; only ES has to follow an unmasked
    // exception.
    SetEsIfUnmasked(c);
    Finish(c, 4);
}

void OpFxam(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    c->fpuStatus &= ~(kC3 | kC2 | kC1 | kC0);
    const Fx80 v = St(c, 0);
    const u32 exp = v.signExp & 0x7FFF;
    const u64 frac = v.sig & 0x7FFFFFFFFFFFFFFFull;
    u16 bits;
    // Emptiness is tested first because an empty register still holds old bits, which would
    // otherwise be classified as a value. A valid 1.0 gives C2 alone, and minus infinity gives C2
    // and C0 with C1 for the sign.
    if (IsEmpty(c, 0)) bits = kC3 | kC0;
    else if (exp == 0 && frac == 0) bits = kC3;
    else if (exp != 0x7FFF) bits = kC2;
    else if (frac == 0) bits = kC2 | kC0;
    else bits = kC0;
    if (v.signExp & 0x8000) bits |= kC1;  // the sign, also of an empty register
    c->fpuStatus |= bits;
    c->cycles += 8;
}

void OpF2xm1(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    Fx80 r = kIndefinite;
    if (IsEmpty(c, 0)) StackFault(c);
    else r = Widen(std::pow(2.0, Narrow(St(c, 0))) - 1.0);
    CommitSt0(c, r);
    Finish(c, 242);
}

template <bool PLUS1>
void OpFyl2x(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    Fx80 r = kIndefinite;
    if (IsEmpty(c, 0) || IsEmpty(c, 1)) {
        StackFault(c);
    } else if (!PLUS1 && (St(c, 0).signExp & 0x8000)) {
        c->fpuStatus |= kIE;
    } else {
        const double x = Narrow(St(c, 0));
        // Changes base by dividing by ln 2; for x = 2 in the plain form the quotient is exactly 1
        // and the result is ST(1) itself.
        const double l = (PLUS1 ? std::log(x + 1.0) : std::log(x)) / std::log(2.0);
        // Only the logarithm is limited to double precision; the product uses the full extended
        // value of ST(1).
        r = Fx80_Mul(Widen(l), St(c, 1));
    }
    CommitSt1Pop(c, r);
    Finish(c, PLUS1 ? 313 : 250);
}

void OpFpatan(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    Fx80 r = kIndefinite;
    if (IsEmpty(c, 0) || IsEmpty(c, 1)) {
        StackFault(c);
    } else {
        const double y = Narrow(St(c, 1));
        const double x = Narrow(St(c, 0));
        // The operand order matters: ST(1) is y and ST(0) is x. The signs of both choose the
        // quadrant, so y = 1 and x = -1 give 3/4 pi, not -1/4 pi.
        r = Widen(std::atan2(y, x));
    }
    CommitSt1Pop(c, r);
    Finish(c, 289);
}

template <bool COS>
void OpSinCos(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    Fx80 r = kIndefinite;
    if (IsEmpty(c, 0)) {
        StackFault(c);
    } else {
        const double x = Narrow(St(c, 0));
        r = Widen(COS ? std::cos(x) : std::sin(x));
        // Guest code reads C2 as a sign that the operand was not reduced, so it is cleared once a
        // result exists; after a stack fault it keeps its old value.
        c->fpuStatus &= ~kC2;
    }
    CommitSt0(c, r);
    Finish(c, 241);
}

// The two-result frame of FPTAN, FSINCOS and FXTRACT. KIND: 0 FPTAN, 1 FSINCOS, 2 FXTRACT.
template <u32 KIND>
void OpTwoResults(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    Fx80 first = kIndefinite, second = kIndefinite;
    if (IsEmpty(c, 0)) {
        StackFault(c);
    } else if (TagOfPhys(c, (Top(c) - 1) & 7) != kTagEmpty) {
        c->fpuStatus |= kIE | kSF | kC1;
    } else if (KIND == 2) {
        const Fx80 v = St(c, 0);
        // The exponent of zero has no finite logarithm, so minus infinity is delivered with the
        // zero-divide flag. If that exception is unmasked, CommitReg normally blocks both results.
        if (Fx80_Equal(v, kPlusZero)) {
            c->fpuStatus |= kZE;
            first = Fx80{0xFFFF, 0x8000000000000000ull};
            second = kPlusZero;
        } else {
            // Splits the value into its unbiased exponent and a significand with exponent 0. For
            // 12.0, stored as 0x4002 with sig 0xC000000000000000, first is 0x4002 - 0x3FFF = 3 and
            // second is 1.5.
            first = Fx80_FromInt32(s32(v.signExp & 0x7FFF) - 0x3FFF);
            second = Fx80{u16((v.signExp & 0x8000) | 0x3FFF), v.sig};
        }
    } else {
        const double x = Narrow(St(c, 0));
        if (KIND == 0) {
            first = Widen(std::tan(x));
            second = kPlusOne;
        } else {
            first = Widen(std::sin(x));
            second = Widen(std::cos(x));
        }
        c->fpuStatus &= ~kC2;
    }
    InstrRecord(c);
    Fold(c);
    if (CommitReg(c)) {
        WriteSt(c, 0, first);
        // The check is repeated because an empty ST(0) skipped the earlier one. With invalid
        // masked, TOP moves even onto an occupied register, which the second result then
        // overwrites.
        if (TagOfPhys(c, (Top(c) - 1) & 7) != kTagEmpty) {
            c->fpuStatus |= kIE | kSF | kC1;
            if (c->fpuControl & kIE) SetTop(c, Top(c) - 1);
        } else {
            SetTop(c, Top(c) - 1);
        }
        WriteSt(c, 0, second);
    }
    Finish(c, KIND == 0 ? 244 : KIND == 1 ? 291 : 21);
}

// FPREM: truncating remainder. A reduction that is not complete sets C2 and shrinks the
// exponent difference by at least 63, so a guest loop on C2 always ends.
void OpFprem(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    Fx80 r = kIndefinite;
    if (IsEmpty(c, 0) || IsEmpty(c, 1)) {
        StackFault(c);
    } else {
        c->fpuStatus &= ~kC2;
        u64 q;
        bool complete;
        r = Fx80_PartialRem(St(c, 0), St(c, 1), &q, &complete);
        // The low three quotient bits go to C1, C3 and C0 in that order. For 17 and 3 the quotient
        // is 5, binary 101, so C1 and C0 are set and C3 is clear. An incomplete step leaves these
        // three as they were.
        if (complete) {
            c->fpuStatus &= ~(kC0 | kC1 | kC3);
            if (q & 1) c->fpuStatus |= kC1;
            if (q & 2) c->fpuStatus |= kC3;
            if (q & 4) c->fpuStatus |= kC0;
        } else {
            c->fpuStatus |= kC2;
        }
    }
    CommitSt0(c, r);
    Finish(c, 84);
}

void OpFprem1(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    Fx80 r = kIndefinite;
    if (IsEmpty(c, 0) || IsEmpty(c, 1)) {
        StackFault(c);
    } else {
        // Fx80_Rem delivers its result in one call, so C2 stays clear and a guest loop that tests
        // it ends after one pass.
        c->fpuStatus &= ~kC2;
        r = Fx80_Rem(St(c, 0), St(c, 1));
    }
    CommitSt0(c, r);
    Finish(c, 94);
}

void OpFsqrt(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    Fx80 r = kIndefinite;
    if (IsEmpty(c, 0)) {
        StackFault(c);
    } else {
        const Fx80 v = St(c, 0);
        const u32 exp = v.signExp & 0x7FFF;
        const u64 frac = v.sig & 0x7FFFFFFFFFFFFFFFull;
        // Minus zero has neither exponent nor fraction bits, so it passes this test and goes on to
        // Fx80_Sqrt.
        if ((v.signExp & 0x8000) && (exp != 0 || frac != 0)) c->fpuStatus |= kIE;
        else if (exp == 0 && !(v.sig >> 63) && frac != 0) c->fpuStatus |= kIE;
        else r = Fx80_Sqrt(v);
    }
    CommitSt0(c, r);
    Finish(c, 8);
}

void OpFscale(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    c->fpuStatus &= ~kC1;
    Fx80 r = kIndefinite;
    if (IsEmpty(c, 0) || IsEmpty(c, 1)) StackFault(c);
    else r = Fx80_Scale(St(c, 0), St(c, 1));
    CommitSt0(c, r);
    Finish(c, 31);
}

void OpFrndint(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    c->fpuStatus &= ~kC1;
    Fx80 r = kIndefinite;
    if (IsEmpty(c, 0)) StackFault(c);
    else r = Fx80_RoundToInt(St(c, 0));
    CommitSt0(c, r);
    Finish(c, 21);
}

}  // namespace

// Escape D9 is shared with X87_InstallLoadStore, which holds C0-CF, D8-DF and E8-EE, and with the
// entry D0 that BuildEscapeTables claims. A new entry here must avoid those, or the assertion in
// X87_ClaimReg fails.
void X87_InstallTranscendental(SX86OpFn (*e)[256])
{
    X87_ClaimReg(e, 1, 0xE0, OpSign<false>);
    X87_ClaimReg(e, 1, 0xE1, OpSign<true>);
    X87_ClaimReg(e, 1, 0xE4, OpFtst);
    X87_ClaimReg(e, 1, 0xE5, OpFxam);
    X87_ClaimReg(e, 1, 0xF0, OpF2xm1);
    X87_ClaimReg(e, 1, 0xF1, OpFyl2x<false>);
    X87_ClaimReg(e, 1, 0xF2, OpTwoResults<0>);
    X87_ClaimReg(e, 1, 0xF3, OpFpatan);
    X87_ClaimReg(e, 1, 0xF4, OpTwoResults<2>);
    X87_ClaimReg(e, 1, 0xF5, OpFprem1);
    X87_ClaimReg(e, 1, 0xF8, OpFprem);
    X87_ClaimReg(e, 1, 0xF9, OpFyl2x<true>);
    X87_ClaimReg(e, 1, 0xFA, OpFsqrt);
    X87_ClaimReg(e, 1, 0xFB, OpTwoResults<1>);
    X87_ClaimReg(e, 1, 0xFC, OpFrndint);
    X87_ClaimReg(e, 1, 0xFD, OpFscale);
    X87_ClaimReg(e, 1, 0xFE, OpSinCos<false>);
    X87_ClaimReg(e, 1, 0xFF, OpSinCos<true>);
}

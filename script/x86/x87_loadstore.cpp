// x87 loads, stores and conversions between the memory formats and the register stack,
// register moves, FXCH and the constant loads.
#include <utility>

#include "script/x86/x87_unit.h"

using namespace x87;

namespace {

// Integer to extended, exact (0 gives +0).
Fx80 FromU64(u32 sign, u64 m)
{
    // Zero has no leading one to normalise on, so it leaves before the shift and keeps only the
    // sign bit.
    if (m == 0) return Fx80{u16(sign << 15), 0};
    // Shifting out the leading zeros puts the top one in bit 63, and the exponent drops by the
    // same count. For m = 1, s is 63, so the exponent is 0x403E - 63 = 0x3FFF and sig is 1 << 63,
    // which is 1.0.
    const int s = Fx80_CountLeadingZeros64(m);
    return Fx80{u16((sign << 15) | u32(0x403E - s)), m << s};
}

// Memory formats: 0 m32real, 1 m64real, 2 m80real, 3 m16int, 4 m32int, 5 m64int, 6 m80bcd.
Fx80 LoadValue(SX86Cpu* c, u32 fmt, u32 a)
{
    switch (fmt) {
    case 0: return Fx80_FromF32(c->read32(c, a));
    case 1: return Fx80_FromF64(c->read64(c, a));
    case 2: {
        // An m80real is taken bit for bit, with no library conversion. The low eight bytes are
        // read before the sign and exponent word.
        const u64 sig = c->read64(c, a);
        return Fx80{c->read16(c, a + 8), sig};
    }
    case 3: return Fx80_FromInt32(s32(s16(c->read16(c, a))));
    case 4: return Fx80_FromInt32(s32(c->read32(c, a)));
    case 5: {
        const s64 v = s64(c->read64(c, a));
        // The magnitude is negated in unsigned arithmetic, so the most negative s64 does not
        // overflow: 0 - 0x8000000000000000 gives the same pattern, which is 2^63 as an unsigned
        // value.
        return FromU64(v < 0, v < 0 ? 0ull - u64(v) : u64(v));
    }
    default: {
        const u64 d = c->read64(c, a);
        const u16 w = c->read16(c, a + 8);
        // The two highest of the 18 digits sit in the low byte of the last word, the tens digit in
        // its high nibble. The loop then appends the other 16 from the top nibble of d downwards.
        // With w = 0x0012 and d = 0, v starts at 12 and ends as 12 * 10^16.
        u64 v = ((w >> 4) & 0xF) * 10ull + (w & 0xF);
        for (int shift = 60; shift >= 0; shift -= 4) v = v * 10 + ((d >> shift) & 0xF);
        Fx80 r = FromU64(0, v);
        // The sign is merged after the conversion, so a packed minus zero stays minus zero instead
        // of losing its sign in the integer.
        r.signExp |= w & 0x8000;
        return r;
    }
    }
}

// Indexed by the FMT number of LoadValue, so the two must keep the same order.
const u8 kLoadCycles[7] = {3, 3, 6, 13, 9, 10, 75};

// Loads push first and write afterwards: PushCheck has already moved TOP when it returns kPushOk,
// so the value goes to the new ST(0).
template <u32 FMT>
void OpLoad(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    const u32 a = DecodeOperand(c);
    const EPush p = PushCheck(c);
    Fx80 v = kIndefinite;
    // Memory is read only when the push found a free register. After a masked overflow the
    // indefinite is written instead, over the occupied register.
    if (p == kPushOk) v = LoadValue(c, FMT, a);
    InstrRecord(c);
    Fold(c);
    // An unmasked overflow leaves TOP where it was, so a write to ST(0) would destroy the current
    // top of the stack. CommitReg alone does not rule that out, because it also lets a write
    // through when an unmasked overflow or underflow bit is set.
    if (CommitReg(c) && p != kPushOverflowUnmasked) WriteSt(c, 0, v);
    c->cycles += kLoadCycles[FMT];
}

// FMT: 0 m32real, 1 m64real, 2 m80real
template <u32 FMT, bool POP, u32 CYCLES>
void OpStoreReal(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    const u32 a = DecodeOperand(c);
    // C1 is cleared before ReadSt0, whose stack fault clears it as well and adds SF and IE.
    c->fpuStatus &= ~kC1;
    const Fx80 v = ReadSt0(c);
    float32 f32 = 0;
    float64 f64 = 0;
    // The conversion has to come before Fold, so that the flags it raises are in the status word
    // when CommitMem decides whether memory may be written.
    if (FMT == 0) f32 = Fx80_ToF32(v);
    if (FMT == 1) f64 = Fx80_ToF64(v);
    InstrRecord(c);
    Fold(c);
    if (CommitMem(c)) {
        if (FMT == 0) c->write32(c, a, f32);
        else if (FMT == 1) c->write64(c, a, f64);
        else {
            c->write64(c, a, v.sig);
            c->write16(c, a + 8, v.signExp);
        }
        // The pop depends on the commit: with an unmasked exception pending, neither memory nor
        // the stack changes, and the operand is still in ST(0).
        if (POP) Pop(c);
    }
    c->cycles += CYCLES;
}

// BITS: 16, 32 or 64
template <u32 BITS, bool POP, u32 CYCLES>
void OpStoreInt(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    u64 value;
    // The integer indefinite is the most negative number of the width, the same bits as a valid
    // store of, for instance, -32768 in the 16-bit form.
    const u64 indefinite = BITS == 16 ? 0x8000 : BITS == 32 ? 0x80000000ull : 0x8000000000000000ull;
    if (IsEmpty(c, 0)) {
        StackFault(c);
        value = indefinite;
    } else {
        c->fpuStatus &= ~kC1;
        // Rounding comes before the range test, so a value is judged by the integer it becomes. If
        // 32767.4 rounds to 32767 it fits 16 bits; if it rounds to 32768 it does not.
        const Fx80 r = Fx80_RoundToInt(St(c, 0));
        // The limits are inclusive and held in extended form. For 16 bits, 0xC00E with only the
        // top bit set is -2^15 = -32768, and 0x400D with fifteen leading ones is 32767.
        static const Fx80 kMin[3] = {{0xC00E, 0x8000000000000000ull}, {0xC01E, 0x8000000000000000ull},
                                     {0xC03E, 0x8000000000000000ull}};
        static const Fx80 kMax[3] = {{0x400D, 0xFFFE000000000000ull}, {0x401D, 0xFFFFFFFE00000000ull},
                                     {0x403D, 0xFFFFFFFFFFFFFFFEull}};
        const u32 k = BITS == 16 ? 0 : BITS == 32 ? 1 : 2;
        // The order of the tests matters: zeros of either sign compare equal before the signs are
        // looked at, and equal values leave before the magnitude test, because negating magLess
        // for two negatives would otherwise call equal values less.
        auto less = [](Fx80 x, Fx80 y) {  // x < y for non-NaN values
            const bool xz = (x.signExp & 0x7FFF) == 0 && x.sig == 0, yz = (y.signExp & 0x7FFF) == 0 && y.sig == 0;
            if (xz && yz) return false;
            const u32 sx = x.signExp >> 15, sy = y.signExp >> 15;
            if (sx != sy) return sx == 1;
            const u32 ex = x.signExp & 0x7FFF, ey = y.signExp & 0x7FFF;
            if (ex == ey && x.sig == y.sig) return false;
            const bool magLess = ex < ey || (ex == ey && x.sig < y.sig);
            return sx ? !magLess : magLess;
        };
        if (Fx80_IsNaN(r)) {
            Fx80_ExceptionFlags |= kFx80Flag_Invalid;
            value = indefinite;
        } else if (less(r, kMin[k]) || less(kMax[k], r)) {
            value = indefinite;
        } else if (BITS == 64) {
            value = u64(Fx80_ToInt64(r));
        } else {
            // Both narrow widths go through the 32-bit conversion. The range test has already
            // bounded r, so cutting the result to 16 bits at the write loses nothing.
            value = u64(u32(Fx80_ToInt32(r)));
        }
    }
    const u32 a = DecodeOperand(c);
    InstrRecord(c);
    Fold(c);
    if (CommitMem(c)) {
        if (BITS == 16) c->write16(c, a, u16(value));
        else if (BITS == 32) c->write32(c, a, u32(value));
        else c->write64(c, a, value);
        if (POP) Pop(c);
    }
    c->cycles += CYCLES;
}

// Packed BCD store, which has only a popping form. The digits are built from the magnitude and the
// sign is carried separately in the top bit of the last word.
void OpStoreBcd(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    u64 lo;
    u16 hi;
    if (IsEmpty(c, 0)) {
        StackFault(c);
        // The packed BCD indefinite, stored when ST(0) is empty and the invalid exception is
        // masked.
        lo = 0xC000000000000000ull;
        hi = 0xFFFF;
    } else {
        Fx80 mag = St(c, 0);
        const bool neg = mag.signExp & 0x8000;
        mag.signExp &= 0x7FFF;
        u64 q = u64(Fx80_ToInt64(mag));
        lo = 0;
        // Digits come off from the least significant end, one nibble each. For 1234 the remainders
        // 4, 3, 2, 1 land in nibbles 0 to 3 and lo becomes 0x1234; the last two digits go to hi.
        for (u32 k = 0; k < 16; ++k) {
            lo |= (q % 10) << (4 * k);
            q /= 10;
        }
        const u32 d16 = u32(q % 10);
        q /= 10;
        const u32 d17 = u32(q % 10);
        hi = u16(d16 | (d17 << 4) | (neg ? 0x8000 : 0));
    }
    const u32 a = DecodeOperand(c);
    InstrRecord(c);
    Fold(c);
    if (CommitMem(c)) {
        c->write64(c, a, lo);
        c->write16(c, a + 8, hi);
        Pop(c);
    }
    c->cycles += 175;
}

// FLD ST(i) duplicates a register onto the top of the stack, so the index has to be corrected for
// the push that PushCheck has already made.
void OpFldSt(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    const u32 i = c->fpuModRM & 7;
    const EPush p = PushCheck(c);
    Fx80 v = kIndefinite;
    // For i = 7 the index i + 1 wraps to the new ST(0), the register PushCheck has just found
    // empty, so that case ends in a stack fault.
    if (p == kPushOk) {
        // The source was ST(i) before the push: ST(i + 1) now.
        if (IsEmpty(c, i + 1)) StackFault(c);
        else v = St(c, i + 1);
    }
    InstrRecord(c);
    Fold(c);
    if (CommitReg(c) && p != kPushOverflowUnmasked) WriteSt(c, 0, v);
    RegFormRecord(c);
    c->cycles += 4;
}

template <bool POP>
void OpFstSt(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    const u32 i = c->fpuModRM & 7;
    c->fpuStatus &= ~kC1;
    const Fx80 v = ReadSt0(c);
    InstrRecord(c);
    Fold(c);
    if (CommitReg(c)) {
        // The copy precedes the pop because i counts from the old top. With i = 0 and POP the
        // register is written onto itself and then freed, which simply discards it.
        WriteSt(c, i, v);
        if (POP) Pop(c);
    }
    RegFormRecord(c);
    c->cycles += 3;
}

void OpFxch(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    const u32 i = c->fpuModRM & 7;
    // An empty register is given the indefinite and a non-empty tag before the exchange. When i is
    // 0 the second test therefore finds the register filled and does not fault again.
    if (IsEmpty(c, 0)) {
        St(c, 0) = kIndefinite;
        SetTagPhys(c, Phys(c, 0), kTagSpecial);
        StackFault(c);
    }
    if (IsEmpty(c, i)) {
        St(c, i) = kIndefinite;
        SetTagPhys(c, Phys(c, i), kTagSpecial);
        StackFault(c);
    }
    InstrRecord(c);
    Fold(c);
    if (CommitReg(c)) {
        const u32 p0 = Phys(c, 0), pi = Phys(c, i);
        std::swap(c->fpuRegs[p0], c->fpuRegs[pi]);
        // The tags travel with the values and are not recomputed. Both are read before either is
        // written, otherwise one would be lost.
        const u32 t0 = TagOfPhys(c, p0), ti = TagOfPhys(c, pi);
        SetTagPhys(c, p0, ti);
        SetTagPhys(c, pi, t0);
    }
    c->cycles += 4;
}

// K: 0 1.0, 1 log2(10), 2 log2(e), 3 pi, 4 log10(2), 5 ln(2), 6 +0
template <u32 K>
void OpConst(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    // Rounding control: 0 nearest, 1 down, 2 up, 3 toward zero. The constants are positive, so
    // down and toward zero pick the same neighbour.
    const u32 rc = (c->fpuControl >> 10) & 3;
    const bool downOrZero = rc == 1 || rc == 3;
    const EPush p = PushCheck(c);
    Fx80 v = kIndefinite;
    u32 tag = kTagSpecial;
    if (p == kPushOk) {
        tag = kTagValid;
        switch (K) {
        case 0: v = {0x3FFF, 0x8000000000000000ull}; break;
        // Here the nearest value is also the lower neighbour, so only rounding up differs. For the
        // other inexact constants the nearest value is the upper one: pi ends in C235 for nearest
        // and up, and in C234 for down and toward zero.
        case 1: v = {0x4000, rc == 2 ? 0xD49A784BCD1B8AFFull : 0xD49A784BCD1B8AFEull}; break;
        case 2: v = {0x3FFF, downOrZero ? 0xB8AA3B295C17F0BBull : 0xB8AA3B295C17F0BCull}; break;
        case 3: v = {0x4000, downOrZero ? 0xC90FDAA22168C234ull : 0xC90FDAA22168C235ull}; break;
        case 4: v = {0x3FFD, downOrZero ? 0x9A209A84FBCFF798ull : 0x9A209A84FBCFF799ull}; break;
        case 5: v = {0x3FFE, downOrZero ? 0xB17217F7D1CF79ABull : 0xB17217F7D1CF79ACull}; break;
        default: v = {0, 0}; tag = kTagZero; break;
        }
    }
    InstrRecord(c);
    Fold(c);
    if (CommitReg(c) && p != kPushOverflowUnmasked) {
        // The tag is set by hand, not through WriteSt, because Classify would return kTagValid for
        // the indefinite.
        St(c, 0) = v;
        SetTagPhys(c, Phys(c, 0), tag);
    }
    RegFormRecord(c);
    c->cycles += (K == 0 || K == 6) ? 4 : 8;
}

// Claims the eight ModRM bytes of one register form; their low three bits are the ST(i) index that
// the handlers take from fpuModRM.
void ClaimRow(SX86OpFn (*e)[256], u32 esc, u32 base, SX86OpFn fn)
{
    for (u32 i = 0; i < 8; ++i) X87_ClaimReg(e, esc, base + i, fn);
}

}  // namespace

// Must run before BuildEscapeTables fills the unclaimed entries with X86_OpNothing, since the
// claim functions assert that an entry is still null. The second argument is the escape byte minus
// 0xD8.
void X87_InstallLoadStore(SX86OpFn (*e)[256])
{
    X87_ClaimMem(e, 1, 0, OpLoad<0>);                   // D9 /0 FLD m32real
    X87_ClaimMem(e, 5, 0, OpLoad<1>);                   // DD /0 FLD m64real
    X87_ClaimMem(e, 3, 5, OpLoad<2>);                   // DB /5 FLD m80real
    X87_ClaimMem(e, 7, 0, OpLoad<3>);                   // DF /0 FILD m16int
    X87_ClaimMem(e, 3, 0, OpLoad<4>);                   // DB /0 FILD m32int
    X87_ClaimMem(e, 7, 5, OpLoad<5>);                   // DF /5 FILD m64int
    X87_ClaimMem(e, 7, 4, OpLoad<6>);                   // DF /4 FBLD
    X87_ClaimMem(e, 1, 2, OpStoreReal<0, false, 7>);    // D9 /2 FST m32real
    X87_ClaimMem(e, 1, 3, OpStoreReal<0, true, 7>);     // D9 /3 FSTP m32real
    X87_ClaimMem(e, 5, 2, OpStoreReal<1, false, 8>);    // DD /2 FST m64real
    X87_ClaimMem(e, 5, 3, OpStoreReal<1, true, 8>);     // DD /3 FSTP m64real
    X87_ClaimMem(e, 3, 7, OpStoreReal<2, true, 6>);     // DB /7 FSTP m80real
    X87_ClaimMem(e, 7, 2, OpStoreInt<16, false, 29>);   // DF /2 FIST m16int
    X87_ClaimMem(e, 3, 2, OpStoreInt<32, false, 28>);   // DB /2 FIST m32int
    X87_ClaimMem(e, 7, 3, OpStoreInt<16, true, 29>);    // DF /3 FISTP m16int
    X87_ClaimMem(e, 3, 3, OpStoreInt<32, true, 29>);    // DB /3 FISTP m32int
    X87_ClaimMem(e, 7, 7, OpStoreInt<64, true, 29>);    // DF /7 FISTP m64int
    X87_ClaimMem(e, 7, 6, OpStoreBcd);                  // DF /6 FBSTP
    ClaimRow(e, 1, 0xC0, OpFldSt);
    ClaimRow(e, 1, 0xC8, OpFxch);
    ClaimRow(e, 5, 0xC8, OpFxch);
    ClaimRow(e, 5, 0xD0, OpFstSt<false>);
    ClaimRow(e, 5, 0xD8, OpFstSt<true>);
    ClaimRow(e, 1, 0xD8, OpFstSt<true>);
    X87_ClaimReg(e, 1, 0xE8, OpConst<0>);
    X87_ClaimReg(e, 1, 0xE9, OpConst<1>);
    X87_ClaimReg(e, 1, 0xEA, OpConst<2>);
    X87_ClaimReg(e, 1, 0xEB, OpConst<3>);
    X87_ClaimReg(e, 1, 0xEC, OpConst<4>);
    X87_ClaimReg(e, 1, 0xED, OpConst<5>);
    X87_ClaimReg(e, 1, 0xEE, OpConst<6>);
}

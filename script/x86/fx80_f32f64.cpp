// IEEE binary32 and binary64 arithmetic, used for the x87's reduced precision control and
// for rounding values to the memory formats.
#include "script/x86/fx80_internal.h"

using namespace fx80;

namespace {

// Implements add, subtract, multiply and divide on raw binary32 and binary64 bit patterns using
// integer arithmetic only. Each operation splits its operands into sign, exponent and fraction,
// settles NaN, infinity and zero cases first, and forms a significand whose lowest bit is sticky
// for whatever was shifted out. Inexact results end in F32_RoundPack or F64_RoundPack, which apply
// the shared Fx80_RoundingMode and report exceptions through Raise, so the mode must be set before
// the call. The significand passed there has its integer bit at bit 30 or 62, and the exponent is
// one below the result's biased exponent. The binary64 half mirrors the binary32 half with wider
// constants.
inline u32 F32Frac(float32 a) { return a & 0x007FFFFF; }
inline s32 F32Exp(float32 a) { return (a >> 23) & 0xFF; }
inline u32 F32Sign(float32 a) { return a >> 31; }
inline u64 F64Frac(float64 a) { return a & 0x000FFFFFFFFFFFFFull; }
inline s32 F64Exp(float64 a) { return s32((a >> 52) & 0x7FF); }
inline u32 F64Sign(float64 a) { return u32(a >> 63); }

// Shifting left drops the sign. Infinity gives exactly 0xFF000000, so anything greater has a full
// exponent and a non-zero fraction.
bool F32IsNaN(float32 a) { return (a << 1) > 0xFF000000u; }
// The nine bits tested are the exponent and the quiet bit: all ones, then a zero. The remaining
// fraction must be non-zero, or the value would be infinity.
bool F32IsSNaN(float32 a) { return ((a >> 22) & 0x1FF) == 0x1FE && (a & 0x003FFFFF); }
bool F64IsNaN(float64 a) { return (a << 1) > 0xFFE0000000000000ull; }
bool F64IsSNaN(float64 a) { return ((a >> 51) & 0xFFF) == 0xFFE && (a & 0x0007FFFFFFFFFFFFull); }

// Moves the leading one of a non-zero subnormal fraction up to bit 23, the hidden bit's place, and
// lowers the exponent to match. A fraction of 1 has 31 leading zeros, so shift is 23, out is
// 0x00800000 and exp is -22. Since sig is taken by value, callers can pass the same variable as
// sig and out.
void NormF32(u32 sig, s32& exp, u32& out)
{
    const int shift = CountLeadingZeros32(sig) - 8;
    out = sig << shift;
    exp = 1 - shift;
}
void NormF64(u64 sig, s32& exp, u64& out)
{
    const int shift = Fx80_CountLeadingZeros64(sig) - 11;
    out = sig << shift;
    exp = 1 - shift;
}

// Used after a subtraction, where cancellation may have cleared any number of top bits. Shifts the
// leading one to bit 30, as F32_RoundPack expects. The significand must be non-zero with bit 31
// clear; the subtract code handles equal operands separately to keep that true.
float32 NormRoundPackF32(u32 sign, s32 exp, u32 sig)
{
    const int shift = CountLeadingZeros32(sig) - 1;
    return F32_RoundPack(sign, s16(exp - shift), sig << shift);
}
float64 NormRoundPackF64(u32 sign, s32 exp, u64 sig)
{
    const int shift = Fx80_CountLeadingZeros64(sig) - 1;
    return F64_RoundPack(sign, s16(exp - shift), sig << shift);
}

}  // namespace

// Rounds away the low 7 bits of sig and packs the rest. The integer bit, at bit 23 after the
// shift, is added into the exponent field, which is why exponent arrives one too low: exponent 126
// with sig 0x40000000 gives 1.0, whose biased exponent is 127.
float32 F32_RoundPack(u32 sign, s16 exponent, u32 sig)
{
    s32 exp = exponent;
    const u8 mode = Fx80_RoundingMode;
    const bool nearest = mode == kFx80Round_Nearest;
    // The increment alone selects the rounding: half a unit for nearest, 0x7F to carry any
    // non-zero remainder away from zero, and 0 to truncate.
    u32 inc = 0x40;
    if (!nearest) {
        inc = 0;
        if ((mode == kFx80Round_Down && sign) || (mode == kFx80Round_Up && !sign)) inc = 0x7F;
    }
    u32 roundBits = sig & 0x7F;
    // The cast turns negative exponents into large values, so one comparison catches both possible
    // overflow and possible underflow.
    if (u16(exp) >= 0xFD) {
        // 0xFD yields the largest finite exponent, so there it overflows only if rounding carries
        // into bit 31, as 0x7FFFFFC0 + 0x40 does.
        if (exp > 0xFD || (exp == 0xFD && s32(sig + inc) < 0)) {
            Raise(kFx80Flag_Overflow | kFx80Flag_Inexact);
            // With a zero increment the result must not round up to infinity; subtracting 1 from
            // the infinity pattern 0x7F800000 gives the largest finite value, 0x7F7FFFFF.
            return PackF32(sign, 0xFF, 0) - (inc == 0);
        }
        if (exp < 0) {
            // Tininess is judged after rounding: at exponent -1 a value that rounds up to the
            // smallest normal number is not tiny. This must be computed before sig is shifted.
            const bool tiny = exp < -1 || sig + inc < 0x80000000u;
            sig = Shift32RightJamming(sig, -exp);
            exp = 0;
            // The shift to subnormal position changes the discarded bits, so they are read again.
            // Underflow is raised only when the result is both tiny and inexact.
            roundBits = sig & 0x7F;
            if (tiny && roundBits) Raise(kFx80Flag_Underflow);
        }
    }
    if (roundBits) Raise(kFx80Flag_Inexact);
    sig = (sig + inc) >> 7;
    // An exact tie was rounded up by the increment; clearing the low bit makes it even. 0x40000040
    // becomes 0x00800001 and then 0x00800000.
    if (nearest && roundBits == 0x40) sig &= ~1u;
    if (sig == 0) exp = 0;
    return PackF32(sign, exp, sig);
}

// Same scheme as F32_RoundPack with 10 rounding bits: half a unit is 0x200, the integer bit sits
// at bit 62, and 0x7FD is the exponent at which a rounding carry overflows.
float64 F64_RoundPack(u32 sign, s16 exponent, u64 sig)
{
    s32 exp = exponent;
    const u8 mode = Fx80_RoundingMode;
    const bool nearest = mode == kFx80Round_Nearest;
    u64 inc = 0x200;
    if (!nearest) {
        inc = 0;
        if ((mode == kFx80Round_Down && sign) || (mode == kFx80Round_Up && !sign)) inc = 0x3FF;
    }
    u64 roundBits = sig & 0x3FF;
    if (u16(exp) >= 0x7FD) {
        if (exp > 0x7FD || (exp == 0x7FD && s64(sig + inc) < 0)) {
            Raise(kFx80Flag_Overflow | kFx80Flag_Inexact);
            return PackF64(sign, 0x7FF, 0) - (inc == 0);
        }
        if (exp < 0) {
            const bool tiny = exp < -1 || sig + inc < 0x8000000000000000ull;
            sig = Shift64RightJamming(sig, -exp);
            exp = 0;
            roundBits = sig & 0x3FF;
            if (tiny && roundBits) Raise(kFx80Flag_Underflow);
        }
    }
    if (roundBits) Raise(kFx80Flag_Inexact);
    sig = (sig + inc) >> 10;
    if (nearest && roundBits == 0x200) sig &= ~1ull;
    if (sig == 0) exp = 0;
    return PackF64(sign, exp, sig);
}

// Expects at least one NaN operand. The first operand wins unless it is signaling and the second
// is also a NaN. The result has its quiet bit set, and a signaling operand on either side raises
// Invalid.
float32 F32_PropagateNaN(float32 a, float32 b)
{
    // Classification has to come before the quiet bits are set below, which would hide signaling
    // NaNs.
    const bool aNaN = F32IsNaN(a), aS = F32IsSNaN(a), bNaN = F32IsNaN(b), bS = F32IsSNaN(b);
    a |= 0x00400000;
    b |= 0x00400000;
    if (aS || bS) Raise(kFx80Flag_Invalid);
    if (aNaN) return (aS && bNaN) ? b : a;
    return b;
}

float64 F64_PropagateNaN(float64 a, float64 b)
{
    const bool aNaN = F64IsNaN(a), aS = F64IsSNaN(a), bNaN = F64IsNaN(b), bS = F64IsSNaN(b);
    a |= 0x0008000000000000ull;
    b |= 0x0008000000000000ull;
    if (aS || bS) Raise(kFx80Flag_Invalid);
    if (aNaN) return (aS && bNaN) ? b : a;
    return b;
}

// ---- binary32 ----

float32 F32_AddSigs(float32 a, float32 b, u32 sign)
{
    u32 aSig = F32Frac(a) << 6, bSig = F32Frac(b) << 6, zSig;
    s32 aExp = F32Exp(a), bExp = F32Exp(b), zExp;
    s32 diff = aExp - bExp;
    if (diff > 0) {
        if (aExp == 0xFF) return aSig ? F32_PropagateNaN(a, b) : a;
        // A subnormal has the scale of exponent 1 but no hidden bit, so the distance shrinks by
        // one instead of the bit being set.
        if (bExp == 0) --diff;
        else bSig |= 0x20000000;
        bSig = Shift32RightJamming(bSig, diff);
        zExp = aExp;
    } else if (diff < 0) {
        // Packs infinity with the caller's sign rather than returning b, because in a subtraction
        // b has the opposite sign.
        if (bExp == 0xFF) return bSig ? F32_PropagateNaN(a, b) : PackF32(sign, 0xFF, 0);
        if (aExp == 0) ++diff;
        else aSig |= 0x20000000;
        aSig = Shift32RightJamming(aSig, -diff);
        zExp = bExp;
    } else {
        if (aExp == 0xFF) return (aSig | bSig) ? F32_PropagateNaN(a, b) : a;
        // Two subnormals add exactly; a carry into bit 23 lands in the exponent field and yields a
        // normal number.
        if (aExp == 0) return PackF32(sign, 0, (aSig + bSig) >> 6);
        // The two hidden bits sum to 0x40000000, so the integer bit is already at bit 30 and aExp
        // is already one below the result's exponent.
        return F32_RoundPack(sign, s16(aExp), 0x40000000 + aSig + bSig);
    }
    // Supplies the larger operand's hidden bit. When b is the larger, bit 29 of the aligned aSig
    // is clear, so setting it there gives the same sum.
    aSig |= 0x20000000;
    // Assumes no carry and shifts the integer bit to bit 30. If bit 31 becomes set, the sum did
    // carry and is used unshifted. For 1.0 + 0.5 the sum 0x30000000 becomes 0x60000000 with
    // exponent 126, giving 1.5.
    zSig = (aSig + bSig) << 1;
    --zExp;
    if (s32(zSig) < 0) {
        zSig = aSig + bSig;
        ++zExp;
    }
    return F32_RoundPack(sign, s16(zExp), zSig);
}

// Subtracts the smaller magnitude from the larger, flipping the sign when b is larger. No carry
// can occur, so the hidden bit goes at bit 30, one higher than in F32_AddSigs.
float32 F32_SubSigs(float32 a, float32 b, u32 sign)
{
    u32 aSig = F32Frac(a) << 7, bSig = F32Frac(b) << 7;
    s32 aExp = F32Exp(a), bExp = F32Exp(b);
    s32 diff = aExp - bExp;
    if (diff > 0) {
        if (aExp == 0xFF) return aSig ? F32_PropagateNaN(a, b) : a;
        if (bExp == 0) --diff;
        else bSig |= 0x40000000;
        bSig = Shift32RightJamming(bSig, diff);
        aSig |= 0x40000000;
        return NormRoundPackF32(sign, aExp - 1, aSig - bSig);
    }
    if (diff < 0) {
        if (bExp == 0xFF) return bSig ? F32_PropagateNaN(a, b) : PackF32(sign ^ 1, 0xFF, 0);
        if (aExp == 0) ++diff;
        else aSig |= 0x40000000;
        aSig = Shift32RightJamming(aSig, -diff);
        bSig |= 0x40000000;
        return NormRoundPackF32(sign ^ 1, bExp - 1, bSig - aSig);
    }
    if (aExp == 0xFF) {
        if (aSig | bSig) return F32_PropagateNaN(a, b);
        Raise(kFx80Flag_Invalid);
        return kF32DefaultNaN;
    }
    // Equal exponents mean the hidden bits cancel and are left out. Exponent 0 is treated as 1,
    // the actual scale of subnormals.
    if (aExp == 0) aExp = bExp = 1;
    if (bSig < aSig) return NormRoundPackF32(sign, aExp - 1, aSig - bSig);
    if (aSig < bSig) return NormRoundPackF32(sign ^ 1, bExp - 1, bSig - aSig);
    // An exact zero difference is +0, except when rounding down, where it is -0.
    return PackF32(Fx80_RoundingMode == kFx80Round_Down, 0, 0);
}

float32 F32_Add(float32 a, float32 b)
{
    const u32 sa = F32Sign(a);
    return sa == F32Sign(b) ? F32_AddSigs(a, b, sa) : F32_SubSigs(a, b, sa);
}
// b is passed with its sign untouched, so a NaN operand propagates with its own sign.
float32 F32_Sub(float32 a, float32 b)
{
    const u32 sa = F32Sign(a);
    return sa == F32Sign(b) ? F32_SubSigs(a, b, sa) : F32_AddSigs(a, b, sa);
}

float32 F32_Mul(float32 a, float32 b)
{
    u32 aSig = F32Frac(a), bSig = F32Frac(b);
    s32 aExp = F32Exp(a), bExp = F32Exp(b);
    const u32 sign = F32Sign(a) ^ F32Sign(b);
    if (aExp == 0xFF) {
        // NaN operands are checked before infinity times zero, so they propagate instead of
        // becoming the default NaN.
        if (aSig || (bExp == 0xFF && bSig)) return F32_PropagateNaN(a, b);
        if ((u32(bExp) | bSig) == 0) { Raise(kFx80Flag_Invalid); return kF32DefaultNaN; }
        return PackF32(sign, 0xFF, 0);
    }
    if (bExp == 0xFF) {
        if (bSig) return F32_PropagateNaN(a, b);
        if ((u32(aExp) | aSig) == 0) { Raise(kFx80Flag_Invalid); return kF32DefaultNaN; }
        return PackF32(sign, 0xFF, 0);
    }
    if (aExp == 0) {
        if (aSig == 0) return PackF32(sign, 0, 0);
        NormF32(aSig, aExp, aSig);
    }
    if (bExp == 0) {
        if (bSig == 0) return PackF32(sign, 0, 0);
        NormF32(bSig, bExp, bSig);
    }
    // Both exponents include the bias, so it is removed once. The shifts by 7 and 8 place the
    // product's leading one at bit 61 or 62, hence at bit 29 or 30 of the upper half.
    s32 zExp = aExp + bExp - 0x7F;
    aSig = (aSig | 0x00800000) << 7;
    bSig = (bSig | 0x00800000) << 8;
    u32 zSig = u32(Shift64RightJamming(u64(aSig) * bSig, 32));
    // Bit 30 is clear when the product of the significands is below 2. For 1.5 x 1.5 zSig is
    // 0x48000000, so no shift is needed and exponent 127 packs to 2.25.
    if (s32(zSig << 1) >= 0) {
        zSig <<= 1;
        --zExp;
    }
    return F32_RoundPack(sign, s16(zExp), zSig);
}

float32 F32_Div(float32 a, float32 b)
{
    u32 aSig = F32Frac(a), bSig = F32Frac(b);
    s32 aExp = F32Exp(a), bExp = F32Exp(b);
    const u32 sign = F32Sign(a) ^ F32Sign(b);
    if (aExp == 0xFF) {
        if (aSig) return F32_PropagateNaN(a, b);
        if (bExp == 0xFF) {
            if (bSig) return F32_PropagateNaN(a, b);
            Raise(kFx80Flag_Invalid);
            return kF32DefaultNaN;
        }
        // Infinity divided by zero leaves here, so it does not raise DivByZero.
        return PackF32(sign, 0xFF, 0);
    }
    if (bExp == 0xFF) return bSig ? F32_PropagateNaN(a, b) : PackF32(sign, 0, 0);
    if (bExp == 0) {
        if (bSig == 0) {
            if ((u32(aExp) | aSig) == 0) { Raise(kFx80Flag_Invalid); return kF32DefaultNaN; }
            Raise(kFx80Flag_DivByZero);
            return PackF32(sign, 0xFF, 0);
        }
        NormF32(bSig, bExp, bSig);
    }
    if (aExp == 0) {
        if (aSig == 0) return PackF32(sign, 0, 0);
        NormF32(aSig, aExp, aSig);
    }
    s32 zExp = aExp - bExp + 0x7D;
    aSig = (aSig | 0x00800000) << 7;
    bSig = (bSig | 0x00800000) << 8;
    // Halving the dividend when its significand is at least the divisor's keeps the quotient's
    // leading one at bit 30. No bits are lost, since the low 7 are zero. For 1.0 / 1.0 the
    // quotient is 0x40000000 with exponent 126.
    if (bSig <= aSig + aSig) {
        aSig >>= 1;
        ++zExp;
    }
    const u64 num = u64(aSig) << 32;
    u64 zSig = num / bSig;
    // A non-zero remainder sets the sticky bit, so an inexact quotient cannot pass for an exact
    // value or a tie.
    zSig |= (num % bSig) != 0;
    return F32_RoundPack(sign, s16(zExp), u32(zSig));
}

// ---- binary64 ----

float64 F64_AddSigs(float64 a, float64 b, u32 sign)
{
    u64 aSig = F64Frac(a) << 9, bSig = F64Frac(b) << 9, zSig;
    s32 aExp = F64Exp(a), bExp = F64Exp(b), zExp;
    s32 diff = aExp - bExp;
    if (diff > 0) {
        if (aExp == 0x7FF) return aSig ? F64_PropagateNaN(a, b) : a;
        if (bExp == 0) --diff;
        else bSig |= 0x2000000000000000ull;
        bSig = Shift64RightJamming(bSig, diff);
        zExp = aExp;
    } else if (diff < 0) {
        if (bExp == 0x7FF) return bSig ? F64_PropagateNaN(a, b) : PackF64(sign, 0x7FF, 0);
        if (aExp == 0) ++diff;
        else aSig |= 0x2000000000000000ull;
        aSig = Shift64RightJamming(aSig, -diff);
        zExp = bExp;
    } else {
        if (aExp == 0x7FF) return (aSig | bSig) ? F64_PropagateNaN(a, b) : a;
        if (aExp == 0) return PackF64(sign, 0, (aSig + bSig) >> 9);
        return F64_RoundPack(sign, s16(aExp), 0x4000000000000000ull + aSig + bSig);
    }
    aSig |= 0x2000000000000000ull;
    zSig = (aSig + bSig) << 1;
    --zExp;
    if (s64(zSig) < 0) {
        zSig = aSig + bSig;
        ++zExp;
    }
    return F64_RoundPack(sign, s16(zExp), zSig);
}

// Follows F32_SubSigs with the hidden bit at bit 62. For 1.0 - 0.5 the difference has its leading
// one at bit 61; normalising moves it to bit 62 and lowers the exponent from 0x3FE to 0x3FD, which
// packs to 0.5.
float64 F64_SubSigs(float64 a, float64 b, u32 sign)
{
    u64 aSig = F64Frac(a) << 10, bSig = F64Frac(b) << 10;
    s32 aExp = F64Exp(a), bExp = F64Exp(b);
    s32 diff = aExp - bExp;
    if (diff > 0) {
        if (aExp == 0x7FF) return aSig ? F64_PropagateNaN(a, b) : a;
        if (bExp == 0) --diff;
        else bSig |= 0x4000000000000000ull;
        bSig = Shift64RightJamming(bSig, diff);
        aSig |= 0x4000000000000000ull;
        return NormRoundPackF64(sign, aExp - 1, aSig - bSig);
    }
    if (diff < 0) {
        if (bExp == 0x7FF) return bSig ? F64_PropagateNaN(a, b) : PackF64(sign ^ 1, 0x7FF, 0);
        if (aExp == 0) ++diff;
        else aSig |= 0x4000000000000000ull;
        aSig = Shift64RightJamming(aSig, -diff);
        bSig |= 0x4000000000000000ull;
        return NormRoundPackF64(sign ^ 1, bExp - 1, bSig - aSig);
    }
    if (aExp == 0x7FF) {
        if (aSig | bSig) return F64_PropagateNaN(a, b);
        Raise(kFx80Flag_Invalid);
        return kF64DefaultNaN;
    }
    if (aExp == 0) aExp = bExp = 1;
    if (bSig < aSig) return NormRoundPackF64(sign, aExp - 1, aSig - bSig);
    if (aSig < bSig) return NormRoundPackF64(sign ^ 1, bExp - 1, bSig - aSig);
    return PackF64(Fx80_RoundingMode == kFx80Round_Down, 0, 0);
}

float64 F64_Add(float64 a, float64 b)
{
    const u32 sa = F64Sign(a);
    return sa == F64Sign(b) ? F64_AddSigs(a, b, sa) : F64_SubSigs(a, b, sa);
}
float64 F64_Sub(float64 a, float64 b)
{
    const u32 sa = F64Sign(a);
    return sa == F64Sign(b) ? F64_SubSigs(a, b, sa) : F64_AddSigs(a, b, sa);
}

float64 F64_Mul(float64 a, float64 b)
{
    u64 aSig = F64Frac(a), bSig = F64Frac(b);
    s32 aExp = F64Exp(a), bExp = F64Exp(b);
    const u32 sign = F64Sign(a) ^ F64Sign(b);
    if (aExp == 0x7FF) {
        if (aSig || (bExp == 0x7FF && bSig)) return F64_PropagateNaN(a, b);
        if ((u64(bExp) | bSig) == 0) { Raise(kFx80Flag_Invalid); return kF64DefaultNaN; }
        return PackF64(sign, 0x7FF, 0);
    }
    if (bExp == 0x7FF) {
        if (bSig) return F64_PropagateNaN(a, b);
        if ((u64(aExp) | aSig) == 0) { Raise(kFx80Flag_Invalid); return kF64DefaultNaN; }
        return PackF64(sign, 0x7FF, 0);
    }
    if (aExp == 0) {
        if (aSig == 0) return PackF64(sign, 0, 0);
        NormF64(aSig, aExp, aSig);
    }
    if (bExp == 0) {
        if (bSig == 0) return PackF64(sign, 0, 0);
        NormF64(bSig, bExp, bSig);
    }
    s32 zExp = aExp + bExp - 0x3FF;
    aSig = (aSig | 0x0010000000000000ull) << 10;
    bSig = (bSig | 0x0010000000000000ull) << 11;
    u64 zSig0, zSig1;
    Mul64To128(aSig, bSig, zSig0, zSig1);
    // The low half of the 128-bit product matters only as being zero or not, so it is folded into
    // the sticky bit before any normalising shift.
    zSig0 |= zSig1 != 0;
    if (s64(zSig0 << 1) >= 0) {
        zSig0 <<= 1;
        --zExp;
    }
    return F64_RoundPack(sign, s16(zExp), zSig0);
}

float64 F64_Div(float64 a, float64 b)
{
    u64 aSig = F64Frac(a), bSig = F64Frac(b);
    s32 aExp = F64Exp(a), bExp = F64Exp(b);
    const u32 sign = F64Sign(a) ^ F64Sign(b);
    if (aExp == 0x7FF) {
        if (aSig) return F64_PropagateNaN(a, b);
        if (bExp == 0x7FF) {
            if (bSig) return F64_PropagateNaN(a, b);
            Raise(kFx80Flag_Invalid);
            return kF64DefaultNaN;
        }
        return PackF64(sign, 0x7FF, 0);
    }
    if (bExp == 0x7FF) return bSig ? F64_PropagateNaN(a, b) : PackF64(sign, 0, 0);
    if (bExp == 0) {
        if (bSig == 0) {
            if ((u64(aExp) | aSig) == 0) { Raise(kFx80Flag_Invalid); return kF64DefaultNaN; }
            Raise(kFx80Flag_DivByZero);
            return PackF64(sign, 0x7FF, 0);
        }
        NormF64(bSig, bExp, bSig);
    }
    if (aExp == 0) {
        if (aSig == 0) return PackF64(sign, 0, 0);
        NormF64(aSig, aExp, aSig);
    }
    s32 zExp = aExp - bExp + 0x3FD;
    aSig = (aSig | 0x0010000000000000ull) << 10;
    bSig = (bSig | 0x0010000000000000ull) << 11;
    // As in F32_Div, this fixes the quotient's leading one at bit 62, so it also fits in 64 bits.
    if (bSig <= aSig + aSig) {
        aSig >>= 1;
        ++zExp;
    }
    // One exact 128-by-64 division; a non-zero remainder becomes the sticky bit.
    const u128 num = u128(aSig) << 64;
    u64 zSig = u64(num / bSig);
    zSig |= u64(num % bSig) != 0;
    return F64_RoundPack(sign, s16(zExp), zSig);
}

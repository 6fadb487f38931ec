// 80-bit extended arithmetic: rounding, conversions and the four operations, square root,
// remainder and scaling. Results are the correctly rounded IEEE results under
// Fx80_RoundingMode; tininess is detected after rounding, as the x87 does.
#include "script/x86/fx80_internal.h"

using namespace fx80;

// Does x87 extended arithmetic with integers. Operations split their operands into sign, biased
// exponent and 64-bit significand, settle NaNs, infinities and zeros, and normalise subnormals
// where the calculation needs it. They then form a result with extra low bits, which
// Fx80_RoundPack rounds and packs; conversions to narrower types use rounders of their own. Lost
// low bits are folded into a sticky bit so that rounding still sees them. The rounding mode is
// global state that must be set before an operation, and exceptions are reported through Raise.
u8 Fx80_RoundingMode = 0;
// No operation here resets it, so a caller that wants the flags of a single operation has to clear
// it first.
u8 Fx80_ExceptionFlags = 0;

namespace {

const u8 kLeadingZeros8[256] = {
    8, 7, 6, 6, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// Corrections subtracted from the first linear guess in Fx80_EstimateSqrt32, picked by the four
// bits below the leading one; the two tables serve odd and even biased exponents.
const u16 kSqrtOddAdjust[16] = {4,    34,   93,   177,  285,  415,  566,  736,
                                924,  1128, 1349, 1585, 1835, 2098, 2374, 2663};
const u16 kSqrtEvenAdjust[16] = {2605, 2223, 1882, 1577, 1306, 1065, 854, 670,
                                 512,  377,  265,  175,  104,  52,   18,  2};

// The explicit integer bit. An infinity has exponent 0x7FFF and just this bit, which is why sig <<
// 1 is the test that tells a NaN from an infinity.
constexpr u64 kIntBit = 0x8000000000000000ull;

// The significand must not be zero, as the shift would then be 64. A subnormal has the scale of
// exponent 1, so a significand of 1 shifts by 63 and gets exponent -62.
void NormalizeSubnormal(u64 sig, s32& exp, u64& outSig)
{
    const int shift = Fx80_CountLeadingZeros64(sig);
    outSig = sig << shift;
    exp = 1 - shift;
}

// For differences and remainders, whose leading bits may have cancelled: moves the top set bit of
// the 128-bit value to bit 63 and lowers the exponent to match. A value that is zero throughout
// keeps the given sign.
Fx80 NormalizeRoundPack(u32 sign, s32 exp, u64 sig0, u64 sig1)
{
    if (sig0 == 0) {
        if (sig1 == 0) return Pack(sign, 0, 0);
        sig0 = sig1;
        sig1 = 0;
        // Moving up a whole word multiplies by 2^64, which the exponent takes back.
        exp -= 64;
    }
    const int shift = Fx80_CountLeadingZeros64(sig0);
    ShortShift128Left(sig0, sig1, shift, sig0, sig1);
    return Fx80_RoundPack(sign, exp - shift, sig0, sig1);
}

Fx80 InvalidNaN()
{
    Raise(kFx80Flag_Invalid);
    return kFx80DefaultNaN;
}

// Rounding down enlarges just negative magnitudes and rounding up just positive ones. Nearest
// falls into the default, so callers have to decide that mode themselves.
bool RoundUpBelow(u32 sign, u64 rest)
{
    // The increment of the directed modes: all of the bits below the last kept unit.
    switch (Fx80_RoundingMode) {
    case kFx80Round_Down: return sign && rest;
    case kFx80Round_Up: return !sign && rest;
    default: return false;
    }
}

}  // namespace

// Narrows to the top byte, then looks it up: 0x12345 skips the first step, adds 8 in the second
// and 7 from the table, giving 15. Zero gives 32.
int fx80::CountLeadingZeros32(u32 a)
{
    int n = 0;
    if (a < 0x10000) { n += 16; a <<= 16; }
    if (a < 0x1000000) { n += 8; a <<= 8; }
    return n + kLeadingZeros8[a >> 24];
}

// Zero gives 64, which is not a valid shift count for a u64, so callers that shift by the result
// exclude zero first.
int Fx80_CountLeadingZeros64(u64 a)
{
    int n = 0;
    if (a < 0x100000000ull) n += 32;
    else a >>= 32;
    return n + CountLeadingZeros32(u32(a));
}

// Expects the leading one in bit 63 of sig0, with sig1 holding the fraction below its last bit, so
// that the top bit of sig1 is worth one half. exp is biased and may lie outside the representable
// range.
Fx80 Fx80_RoundPack(u32 sign, s32 exp, u64 sig0, u64 sig1)
{
    const u8 mode = Fx80_RoundingMode;
    const bool nearest = mode == kFx80Round_Nearest;
    bool increment = nearest ? (sig1 >> 63) != 0 : RoundUpBelow(sign, sig1);
    // One unsigned comparison catches both ends: exp 0 or below wraps to a huge number, and 0x7FFE
    // or above may overflow.
    if (u32(exp - 1) >= 0x7FFD) {
        // At the largest exponent, an all-ones significand overflows only if rounding carries out
        // of it.
        if (exp > 0x7FFE || (exp == 0x7FFE && sig0 == ~0ull && increment)) {
            Raise(kFx80Flag_Overflow | kFx80Flag_Inexact);
            // Modes that round this sign towards zero stop at the largest finite number; the
            // others give infinity.
            if (mode == kFx80Round_TowardZero || (sign && mode == kFx80Round_Up) ||
                (!sign && mode == kFx80Round_Down))
                return Pack(sign, 0x7FFE, ~0ull);
            return Pack(sign, 0x7FFF, kIntBit);
        }
        if (exp <= 0) {
            // At exp 0 a carry out of an all-ones significand would reach the smallest normal
            // number, so that case does not count as tiny.
            const bool tiny = exp < 0 || !increment || sig0 < ~0ull;
            // Exponent field 0 has the scale of exponent 1, hence a shift of 1 - exp. The rounding
            // decision is made again afterwards because the bits have moved.
            Shift64ExtraRightJamming(sig0, sig1, 1 - exp, sig0, sig1);
            exp = 0;
            if (sig1) {
                Raise(kFx80Flag_Inexact);
                if (tiny) Raise(kFx80Flag_Underflow);
            }
            increment = nearest ? (sig1 >> 63) != 0 : RoundUpBelow(sign, sig1);
            if (increment) {
                ++sig0;
                // An exact tie goes to the even neighbour: 5 becomes 6 and stays, while 4 becomes
                // 5 and drops back to 4.
                if (nearest && (sig1 << 1) == 0) sig0 &= ~1ull;
                // Rounding may carry into the integer bit, and the result is then the smallest
                // normal number, with exponent 1.
                exp = (sig0 >> 63) ? 1 : 0;
            }
            return Pack(sign, exp, sig0);
        }
    }
    if (sig1) Raise(kFx80Flag_Inexact);
    if (increment) {
        ++sig0;
        // The carry left the word: the significand is one again, at the next higher exponent.
        if (sig0 == 0) {
            ++exp;
            sig0 = kIntBit;
        } else if (nearest && (sig1 << 1) == 0) {
            sig0 &= ~1ull;
        }
    } else if (sig0 == 0) {
        exp = 0;
    }
    return Pack(sign, exp, sig0);
}

// absZ carries 7 fraction bits. With nearest rounding 2.5 is 0x140; adding 0x40 and shifting gives
// 3, and the tie rule makes it 2.
s32 Fx80_RoundPackToInt32(u32 sign, u64 absZ)
{
    const u8 mode = Fx80_RoundingMode;
    const bool nearest = mode == kFx80Round_Nearest;
    u64 inc = 0x40;
    if (!nearest) {
        inc = 0;
        // Adding 0x7F carries into the integer part for any non-zero fraction.
        if ((mode == kFx80Round_Down && sign) || (mode == kFx80Round_Up && !sign)) inc = 0x7F;
    }
    const u32 roundBits = u32(absZ & 0x7F);
    absZ = (absZ + inc) >> 7;
    if (nearest && roundBits == 0x40) absZ &= ~1ull;
    s32 z = s32(u32(absZ));
    if (sign) z = s32(0u - u32(z));
    // A result whose sign disagrees with the input did not fit: -2^31 passes, +2^31 comes out
    // negative and is refused. Zero is exempt, since a small negative value may round to it.
    if ((absZ >> 32) || (z && ((z < 0) != (sign != 0)))) {
        Raise(kFx80Flag_Invalid);
        return sign ? s32(0x80000000u) : 0x7FFFFFFF;
    }
    if (roundBits) Raise(kFx80Flag_Inexact);
    return z;
}

// absZ0 is the integer magnitude and absZ1 the fraction below it, its top bit worth one half.
s64 Fx80_RoundPackToInt64(u32 sign, u64 absZ0, u64 absZ1)
{
    const u8 mode = Fx80_RoundingMode;
    const bool nearest = mode == kFx80Round_Nearest;
    const bool increment = nearest ? (absZ1 >> 63) != 0 : RoundUpBelow(sign, absZ1);
    bool overflow = false;
    if (increment) {
        ++absZ0;
        // Rounding up from all ones wraps to zero, which the sign test below would let pass, so it
        // is noted here.
        if (absZ0 == 0) overflow = true;
        if (nearest && (absZ1 << 1) == 0) absZ0 &= ~1ull;
    }
    s64 z = s64(sign ? 0ull - absZ0 : absZ0);
    if (overflow || (z && ((z < 0) != (sign != 0)))) {
        Raise(kFx80Flag_Invalid);
        return sign ? s64(0x8000000000000000ull) : s64(0x7FFFFFFFFFFFFFFFull);
    }
    if (absZ1) Raise(kFx80Flag_Inexact);
    return z;
}

// At least one operand has to be a NaN. The first one wins, unless it is signaling and the second
// is a NaN as well.
Fx80 Fx80_PropagateNaN(Fx80 a, Fx80 b)
{
    const bool aNaN = Fx80_IsNaN(a), aSNaN = Fx80_IsSignalingNaN(a);
    const bool bNaN = Fx80_IsNaN(b), bSNaN = Fx80_IsSignalingNaN(b);
    // Makes both quiet, after they were classified above, because a signaling NaN can no longer be
    // recognised once its quiet bit is set.
    a.sig |= 0xC000000000000000ull;
    b.sig |= 0xC000000000000000ull;
    if (aSNaN || bSNaN) Raise(kFx80Flag_Invalid);
    if (aNaN) return (aSNaN && bNaN) ? b : a;
    return b;
}

Fx80 Fx80_FromInt32(s32 v)
{
    if (v == 0) return Pack(0, 0, 0);
    const u32 sign = v < 0;
    // Negating as unsigned also works for the lowest s32, whose magnitude does not fit in an s32.
    const u32 mag = sign ? 0u - u32(v) : u32(v);
    const int shift = CountLeadingZeros32(mag) + 32;
    // 0x403E is the bias 0x3FFF plus 63. For 1 the shift is 63, which gives exponent 0x3FFF and
    // the significand's top bit.
    return Pack(sign, 0x403E - shift, u64(mag) << shift);
}

// Each float fits exactly, so nothing is rounded, and the one flag it can raise is for a signaling
// NaN.
Fx80 Fx80_FromF32(float32 a)
{
    const u32 sign = a >> 31;
    s32 exp = (a >> 23) & 0xFF;
    u32 sig = a & 0x7FFFFF;
    if (exp == 0xFF) {
        if (sig) {
            if ((a & 0x7FC00000) == 0x7F800000) Raise(kFx80Flag_Invalid);
            return Pack(sign, 0x7FFF, 0xC000000000000000ull | (u64(sig) << 40));
        }
        return Pack(sign, 0x7FFF, kIntBit);
    }
    if (exp == 0) {
        if (sig == 0) return Pack(sign, 0, 0);
        // Brings the leading one to bit 23, where a normal float has its hidden bit; the smallest
        // subnormal shifts by 23 and gets exponent -22.
        const int shift = CountLeadingZeros32(sig) - 8;
        sig <<= shift;
        exp = 1 - shift;
    }
    // Adds the difference of the biases, 0x3FFF - 0x7F, and moves bit 23 up to the explicit
    // integer bit.
    return Pack(sign, exp + 0x3F80, u64(sig | 0x800000) << 40);
}

Fx80 Fx80_FromF64(float64 a)
{
    const u32 sign = u32(a >> 63);
    s32 exp = s32((a >> 52) & 0x7FF);
    u64 sig = a & 0x000FFFFFFFFFFFFFull;
    if (exp == 0x7FF) {
        if (sig) {
            if ((a & 0x7FF8000000000000ull) == 0x7FF0000000000000ull) Raise(kFx80Flag_Invalid);
            return Pack(sign, 0x7FFF, 0xC000000000000000ull | (sig << 11));
        }
        return Pack(sign, 0x7FFF, kIntBit);
    }
    if (exp == 0) {
        if (sig == 0) return Pack(sign, 0, 0);
        const int shift = Fx80_CountLeadingZeros64(sig) - 11;
        sig <<= shift;
        exp = 1 - shift;
    }
    // The same rebasing for doubles: 0x3FFF - 0x3FF is 0x3C00, and bit 52 moves to bit 63.
    return Pack(sign, exp + 0x3C00, (sig | 0x0010000000000000ull) << 11);
}

float32 Fx80_ToF32(Fx80 a)
{
    const u32 sign = Fx80_Sign(a);
    s32 exp = s32(Fx80_Exp(a));
    u64 sig = a.sig;
    if (exp == 0x7FFF) {
        if (sig << 1) {
            if (Fx80_IsSignalingNaN(a)) Raise(kFx80Flag_Invalid);
            // The NaN stays quiet and keeps its sign and the upper part of its payload.
            return (sign << 31) | 0x7FC00000u | u32((sig << 1) >> 41);
        }
        return PackF32(sign, 0xFF, 0);
    }
    // Leaves the leading one at bit 30 and folds the 33 lost bits into the lowest one, so that
    // rounding still knows they were there.
    sig = Shift64RightJamming(sig, 33);
    // One more than the bias difference, so the rounder receives an exponent one too low along
    // with the leading one at bit 30: 1.0 gives 0x7E. A zero keeps exponent 0.
    if (exp || sig) exp -= 0x3F81;
    return F32_RoundPack(sign, s16(exp), u32(sig));
}

float64 Fx80_ToF64(Fx80 a)
{
    const u32 sign = Fx80_Sign(a);
    s32 exp = s32(Fx80_Exp(a));
    u64 sig = a.sig;
    if (exp == 0x7FFF) {
        if (sig << 1) {
            if (Fx80_IsSignalingNaN(a)) Raise(kFx80Flag_Invalid);
            return (u64(sign) << 63) | 0x7FF8000000000000ull | ((sig << 1) >> 12);
        }
        return PackF64(sign, 0x7FF, 0);
    }
    const u64 z = Shift64RightJamming(sig, 1);
    // As in Fx80_ToF32, one more than the bias difference, which is 0x3C00 here.
    if (exp || sig) exp -= 0x3C01;
    return F64_RoundPack(sign, s16(exp), z);
}

s32 Fx80_ToInt32(Fx80 a)
{
    u32 sign = Fx80_Sign(a);
    const s32 exp = s32(Fx80_Exp(a));
    // A NaN is treated as positive, so it ends as 0x7FFFFFFF with the invalid flag.
    if (Fx80_IsNaN(a)) sign = 0;
    // Leaves the 7 fraction bits that the rounder expects: 1.0 shifts by 56 and becomes 0x80. For
    // large values the shift is held at 1, which keeps enough high bits for the overflow test.
    s32 shift = 0x4037 - exp;
    if (shift <= 0) shift = 1;
    return Fx80_RoundPackToInt32(sign, Shift64RightJamming(a.sig, shift));
}

s64 Fx80_ToInt64(Fx80 a)
{
    const u32 sign = Fx80_Sign(a);
    const s32 exp = s32(Fx80_Exp(a));
    // At exponent 0x403E the significand is itself the integer. Smaller exponents shift fraction
    // bits out into extra; larger ones cannot fit and saturate.
    const s32 shift = 0x403E - exp;
    u64 sig = a.sig, extra = 0;
    if (shift <= 0) {
        if (shift) {
            Raise(kFx80Flag_Invalid);
            if (!sign || (exp == 0x7FFF && sig != kIntBit)) return s64(0x7FFFFFFFFFFFFFFFull);
            return s64(0x8000000000000000ull);
        }
    } else {
        Shift64ExtraRightJamming(sig, 0, shift, sig, extra);
    }
    return Fx80_RoundPackToInt64(sign, sig, extra);
}

s64 Fx80_ToInt64Trunc(Fx80 a)
{
    const u32 sign = Fx80_Sign(a);
    const s32 exp = s32(Fx80_Exp(a));
    const u64 sig = a.sig;
    const s32 shift = exp - 0x403E;
    if (shift >= 0) {
        // -2^63, with sign and exponent 0xC03E and a bare integer bit, is the one value this large
        // that fits.
        if (a.signExp != 0xC03E || (sig & ~kIntBit)) {
            Raise(kFx80Flag_Invalid);
            if (!sign || (exp == 0x7FFF && (sig & ~kIntBit))) return s64(0x7FFFFFFFFFFFFFFFull);
        }
        return s64(0x8000000000000000ull);
    }
    if (exp < 0x3FFF) {
        if (exp || sig) Raise(kFx80Flag_Inexact);
        return 0;
    }
    const u64 z = sig >> (-shift);
    // The shift count modulo 64 keeps just the bits dropped above: 1.5 gives 1, and the leftover
    // half marks the result inexact.
    if (sig << (shift & 63)) Raise(kFx80Flag_Inexact);
    return s64(sign ? 0ull - z : z);
}

Fx80 Fx80_RoundToInt(Fx80 a)
{
    const s32 exp = s32(Fx80_Exp(a));
    // From 2^63 upwards there are no fraction bits left, so the value is already an integer.
    if (exp >= 0x403E) {
        if (exp == 0x7FFF && (a.sig << 1)) return Fx80_PropagateNaN(a, a);
        return a;
    }
    const u32 sign = Fx80_Sign(a);
    if (exp < 0x3FFF) {
        if (exp == 0 && (a.sig << 1) == 0) return a;
        Raise(kFx80Flag_Inexact);
        switch (Fx80_RoundingMode) {
        case kFx80Round_Nearest:
            // Below one, nearest gives 1 just for values above a half; exactly 0.5 goes to the
            // even zero.
            if (exp == 0x3FFE && (a.sig << 1)) return Pack(sign, 0x3FFF, kIntBit);
            break;
        case kFx80Round_Down: return sign ? Pack(1, 0x3FFF, kIntBit) : Pack(0, 0, 0);
        case kFx80Round_Up: return sign ? Pack(1, 0, 0) : Pack(0, 0x3FFF, kIntBit);
        default: break;
        }
        return Pack(sign, 0, 0);
    }
    // The bit worth one unit at this exponent. Take 2.5 with nearest rounding: last is bit 62,
    // adding half of it clears the bits below, and that sign of a tie clears bit 62 too, leaving
    // 2.
    const u64 last = 1ull << (0x403E - exp);
    const u64 below = last - 1;
    Fx80 z = a;
    const u8 mode = Fx80_RoundingMode;
    if (mode == kFx80Round_Nearest) {
        z.sig += last >> 1;
        if ((z.sig & below) == 0) z.sig &= ~last;
    } else if ((mode == kFx80Round_Down && sign) || (mode == kFx80Round_Up && !sign)) {
        z.sig += below;
    }
    z.sig &= ~below;
    // The increment carried out of the word, as when 1.9 rounds to 2, so the exponent goes up
    // instead.
    if (z.sig == 0) {
        ++z.signExp;
        z.sig = kIntBit;
    }
    if (z.sig != a.sig) Raise(kFx80Flag_Inexact);
    return z;
}

// Adds magnitudes; the caller has established that the signs agree.
Fx80 Fx80_AddSigs(Fx80 a, Fx80 b, u32 sign)
{
    u64 aSig = a.sig, bSig = b.sig, zSig0, zSig1 = 0;
    s32 aExp = s32(Fx80_Exp(a)), bExp = s32(Fx80_Exp(b)), zExp;
    s32 diff = aExp - bExp;
    if (diff > 0) {
        if (aExp == 0x7FFF) return (aSig << 1) ? Fx80_PropagateNaN(a, b) : a;
        // A subnormal has the scale of exponent 1 although its field says 0, so the distance is
        // one less.
        if (bExp == 0) --diff;
        Shift64ExtraRightJamming(bSig, 0, diff, bSig, zSig1);
        zExp = aExp;
    } else if (diff < 0) {
        if (bExp == 0x7FFF) return (bSig << 1) ? Fx80_PropagateNaN(a, b) : Pack(sign, 0x7FFF, kIntBit);
        if (aExp == 0) ++diff;
        Shift64ExtraRightJamming(aSig, 0, -diff, aSig, zSig1);
        zExp = bExp;
    } else {
        if (aExp == 0x7FFF) return ((aSig | bSig) << 1) ? Fx80_PropagateNaN(a, b) : a;
        zSig0 = aSig + bSig;
        if (aExp == 0) {
            if (zSig0 == 0) return Pack(sign, 0, 0);
            NormalizeSubnormal(zSig0, zExp, zSig0);
            return Fx80_RoundPack(sign, zExp, zSig0, 0);
        }
        zExp = aExp;
        // Two normal operands with equal exponents always carry out of bit 63. The shift makes
        // room and kIntBit puts the lost carry back: 1 + 1 wraps to 0 and becomes 1 at the next
        // exponent.
        Shift64ExtraRightJamming(zSig0, 0, 1, zSig0, zSig1);
        return Fx80_RoundPack(sign, zExp + 1, zSig0 | kIntBit, zSig1);
    }
    zSig0 = aSig + bSig;
    // The larger operand had bit 63 set, so finding it clear means that the sum wrapped, and the
    // carry is restored below.
    if (zSig0 >> 63) return Fx80_RoundPack(sign, zExp, zSig0, zSig1);
    Shift64ExtraRightJamming(zSig0, zSig1, 1, zSig0, zSig1);
    return Fx80_RoundPack(sign, zExp + 1, zSig0 | kIntBit, zSig1);
}

// Subtracts the smaller magnitude from the larger and flips the sign when b is the larger one. The
// result may have lost leading bits, hence NormalizeRoundPack.
Fx80 Fx80_SubSigs(Fx80 a, Fx80 b, u32 sign)
{
    u64 aSig = a.sig, bSig = b.sig, zSig0, zSig1 = 0;
    s32 aExp = s32(Fx80_Exp(a)), bExp = s32(Fx80_Exp(b));
    s32 diff = aExp - bExp;
    if (diff > 0) {
        if (aExp == 0x7FFF) return (aSig << 1) ? Fx80_PropagateNaN(a, b) : a;
        if (bExp == 0) --diff;
        Shift128RightJamming(bSig, 0, diff, bSig, zSig1);
        Sub128(aSig, 0, bSig, zSig1, zSig0, zSig1);
        return NormalizeRoundPack(sign, aExp, zSig0, zSig1);
    }
    if (diff < 0) {
        if (bExp == 0x7FFF) return (bSig << 1) ? Fx80_PropagateNaN(a, b) : Pack(sign ^ 1, 0x7FFF, kIntBit);
        if (aExp == 0) ++diff;
        Shift128RightJamming(aSig, 0, -diff, aSig, zSig1);
        Sub128(bSig, 0, aSig, zSig1, zSig0, zSig1);
        return NormalizeRoundPack(sign ^ 1, bExp, zSig0, zSig1);
    }
    if (aExp == 0x7FFF) {
        if ((aSig | bSig) << 1) return Fx80_PropagateNaN(a, b);
        // Infinity minus infinity has no value.
        return InvalidNaN();
    }
    if (aExp == 0) aExp = bExp = 1;
    if (bSig < aSig) return NormalizeRoundPack(sign, aExp, aSig - bSig, 0);
    if (aSig < bSig) return NormalizeRoundPack(sign ^ 1, bExp, bSig - aSig, 0);
    // An exact zero is positive, except when rounding down, where it is negative.
    return Pack(Fx80_RoundingMode == kFx80Round_Down, 0, 0);
}

Fx80 Fx80_Add(Fx80 a, Fx80 b)
{
    const u32 sa = Fx80_Sign(a);
    return sa == Fx80_Sign(b) ? Fx80_AddSigs(a, b, sa) : Fx80_SubSigs(a, b, sa);
}

// The reverse of Fx80_Add: unlike signs add the magnitudes, as in 5 - (-3), and like signs
// subtract them.
Fx80 Fx80_Sub(Fx80 a, Fx80 b)
{
    const u32 sa = Fx80_Sign(a);
    return sa == Fx80_Sign(b) ? Fx80_SubSigs(a, b, sa) : Fx80_AddSigs(a, b, sa);
}

Fx80 Fx80_Mul(Fx80 a, Fx80 b)
{
    u64 aSig = a.sig, bSig = b.sig, zSig0, zSig1;
    s32 aExp = s32(Fx80_Exp(a)), bExp = s32(Fx80_Exp(b));
    const u32 sign = Fx80_Sign(a) ^ Fx80_Sign(b);
    if (aExp == 0x7FFF) {
        if ((aSig << 1) || (bExp == 0x7FFF && (bSig << 1))) return Fx80_PropagateNaN(a, b);
        // Infinity times zero is invalid.
        if ((u64(bExp) | bSig) == 0) return InvalidNaN();
        return Pack(sign, 0x7FFF, kIntBit);
    }
    if (bExp == 0x7FFF) {
        if (bSig << 1) return Fx80_PropagateNaN(a, b);
        if ((u64(aExp) | aSig) == 0) return InvalidNaN();
        return Pack(sign, 0x7FFF, kIntBit);
    }
    if (aExp == 0) {
        if (aSig == 0) return Pack(sign, 0, 0);
        NormalizeSubnormal(aSig, aExp, aSig);
    }
    if (bExp == 0) {
        if (bSig == 0) return Pack(sign, 0, 0);
        NormalizeSubnormal(bSig, bExp, bSig);
    }
    // Assumes a product with its leading one at the very top. 1 x 1 starts at 0x4000 with bit 62
    // set, so the step below shifts once and lowers the exponent to 0x3FFF.
    s32 zExp = aExp + bExp - 0x3FFE;
    Mul64To128(aSig, bSig, zSig0, zSig1);
    if (s64(zSig0) > 0) {
        ShortShift128Left(zSig0, zSig1, 1, zSig0, zSig1);
        --zExp;
    }
    return Fx80_RoundPack(sign, zExp, zSig0, zSig1);
}

Fx80 Fx80_Div(Fx80 a, Fx80 b)
{
    u64 aSig = a.sig, bSig = b.sig;
    s32 aExp = s32(Fx80_Exp(a)), bExp = s32(Fx80_Exp(b));
    const u32 sign = Fx80_Sign(a) ^ Fx80_Sign(b);
    if (aExp == 0x7FFF) {
        if (aSig << 1) return Fx80_PropagateNaN(a, b);
        if (bExp == 0x7FFF) return (bSig << 1) ? Fx80_PropagateNaN(a, b) : InvalidNaN();
        return Pack(sign, 0x7FFF, kIntBit);
    }
    if (bExp == 0x7FFF) return (bSig << 1) ? Fx80_PropagateNaN(a, b) : Pack(sign, 0, 0);
    if (bExp == 0) {
        if (bSig == 0) {
            if ((u64(aExp) | aSig) == 0) return InvalidNaN();
            Raise(kFx80Flag_DivByZero);
            return Pack(sign, 0x7FFF, kIntBit);
        }
        NormalizeSubnormal(bSig, bExp, bSig);
    }
    if (aExp == 0) {
        if (aSig == 0) return Pack(sign, 0, 0);
        NormalizeSubnormal(aSig, aExp, aSig);
    }
    s32 zExp = aExp - bExp + 0x3FFE;
    u64 rem0, rem1 = 0, rem2, term0, term1, term2;
    // The dividend has to be below the divisor for the quotient to fit in 64 bits, so it is halved
    // and the exponent raised in return.
    if (bSig <= aSig) {
        Shift128Right(aSig, 0, 1, aSig, rem1);
        ++zExp;
    }
    u64 zSig0 = Fx80_EstimateDiv128To64(aSig, rem1, bSig);
    Mul64To128(bSig, zSig0, term0, term1);
    Sub128(aSig, rem1, term0, term1, rem0, rem1);
    // The estimate may be too high but not too low, so stepping down until the remainder is no
    // longer negative gives the exact digit.
    while (s64(rem0) < 0) {
        --zSig0;
        Add128(rem0, rem1, 0, bSig, rem0, rem1);
    }
    u64 zSig1 = Fx80_EstimateDiv128To64(rem1, 0, bSig);
    // The low word matters exactly only when it is close to zero or to a half, where a small error
    // could change the rounding. Only then is it corrected, and any remainder is recorded as a
    // sticky bit.
    if ((zSig1 << 1) <= 8) {
        Mul64To128(bSig, zSig1, term1, term2);
        Sub128(rem1, 0, term1, term2, rem1, rem2);
        while (s64(rem1) < 0) {
            --zSig1;
            Add128(rem1, rem2, 0, bSig, rem1, rem2);
        }
        zSig1 |= (rem1 | rem2) != 0;
    }
    return Fx80_RoundPack(sign, zExp, zSig0, zSig1);
}

// The IEEE remainder: the quotient is rounded to nearest, so the result can have the opposite sign
// to a. 5 and 3 give -1.
Fx80 Fx80_Rem(Fx80 a, Fx80 b)
{
    u64 aSig0 = a.sig, aSig1 = 0, bSig = b.sig, term0, term1, alt0, alt1, q;
    s32 aExp = s32(Fx80_Exp(a)), bExp = s32(Fx80_Exp(b));
    u32 sign = Fx80_Sign(a);
    if (aExp == 0x7FFF) {
        if ((aSig0 << 1) || (bExp == 0x7FFF && (bSig << 1))) return Fx80_PropagateNaN(a, b);
        return InvalidNaN();
    }
    if (bExp == 0x7FFF) return (bSig << 1) ? Fx80_PropagateNaN(a, b) : a;
    if (bExp == 0) {
        if (bSig == 0) return InvalidNaN();
        NormalizeSubnormal(bSig, bExp, bSig);
    }
    if (aExp == 0) {
        if ((aSig0 << 1) == 0) return a;
        NormalizeSubnormal(aSig0, aExp, aSig0);
    }
    bSig |= kIntBit;
    s32 diff = aExp - bExp;
    if (diff < 0) {
        // a is less than half of b, so the nearest multiple is zero and a is its own remainder.
        if (diff < -1) return a;
        Shift128Right(aSig0, 0, 1, aSig0, aSig1);
        diff = 0;
    }
    q = bSig <= aSig0;
    if (q) aSig0 -= bSig;
    diff -= 64;
    while (diff > 0) {
        q = Fx80_EstimateDiv128To64(aSig0, aSig1, bSig);
        // Two is taken off because the estimate can be too high, which keeps the partial remainder
        // from going negative. Each round settles 62 quotient bits.
        q = q > 2 ? q - 2 : 0;
        Mul64To128(bSig, q, term0, term1);
        Sub128(aSig0, aSig1, term0, term1, aSig0, aSig1);
        ShortShift128Left(aSig0, aSig1, 62, aSig0, aSig1);
        diff -= 62;
    }
    diff += 64;
    if (diff > 0) {
        q = Fx80_EstimateDiv128To64(aSig0, aSig1, bSig);
        q = q > 2 ? q - 2 : 0;
        q >>= 64 - diff;
        Mul64To128(bSig, q << (64 - diff), term0, term1);
        Sub128(aSig0, aSig1, term0, term1, aSig0, aSig1);
        ShortShift128Left(0, bSig, 64 - diff, term0, term1);
        // Makes up for the lowered estimate by subtracting the divisor until the remainder is
        // smaller than it.
        while (Le128(term0, term1, aSig0, aSig1)) {
            ++q;
            Sub128(aSig0, aSig1, term0, term1, aSig0, aSig1);
        }
    } else {
        term1 = 0;
        term0 = bSig;
    }
    // alt is the distance to the next multiple. If that is nearer, or as near while q is odd, it
    // replaces the remainder and the sign flips: for 3 and 2 both distances are 1 and q is 1, so
    // the result is -1.
    Sub128(term0, term1, aSig0, aSig1, alt0, alt1);
    if (Lt128(alt0, alt1, aSig0, aSig1) || (Eq128(alt0, alt1, aSig0, aSig1) && (q & 1))) {
        aSig0 = alt0;
        aSig1 = alt1;
        sign ^= 1;
    }
    return NormalizeRoundPack(sign, bExp + diff, aSig0, aSig1);
}

// Approximates the root from the top 32 bits of a normalised significand: a linear guess corrected
// by table, then averaging steps. The parity of the exponent decides whether a factor of two goes
// into the root.
u32 Fx80_EstimateSqrt32(s32 exp, u32 a)
{
    const int index = (a >> 27) & 15;
    u32 z;
    if (exp & 1) {
        z = 0x4000 + (a >> 17) - kSqrtOddAdjust[index];
        z = ((a / z) << 14) + (z << 15);
        a >>= 1;
    } else {
        z = 0x8000 + (a >> 17) - kSqrtEvenAdjust[index];
        z = a / z + z;
        z = (z >= 0x20000) ? 0xFFFF8000u : (z << 15);
        if (z <= a) return u32(s32(a) >> 1);
    }
    return u32((u64(a) << 31) / z) + (z >> 1);
}

// Estimates the high 64 bits of a0:a1 divided by b, whose top bit must be set. The result can be
// slightly too high, so callers that need the exact digit correct it downwards; if the quotient
// does not fit, it is all ones.
u64 Fx80_EstimateDiv128To64(u64 a0, u64 a1, u64 b)
{
    if (b <= a0) return ~0ull;
    const u64 b0 = b >> 32;
    u64 z = ((b0 << 32) <= a0) ? 0xFFFFFFFF00000000ull : (a0 / b0) << 32;
    u64 term0, term1, rem0, rem1;
    Mul64To128(b, z, term0, term1);
    Sub128(a0, a1, term0, term1, rem0, rem1);
    // The upper digit came from just the top half of b, so it can be too large; each step takes
    // one off and adds b x 2^32 back.
    while (s64(rem0) < 0) {
        z -= 0x100000000ull;
        Add128(rem0, rem1, b0, b << 32, rem0, rem1);
    }
    rem0 = (rem0 << 32) | (rem1 >> 32);
    z |= ((b0 << 32) <= rem0) ? 0xFFFFFFFFull : rem0 / b0;
    return z;
}

Fx80 Fx80_Sqrt(Fx80 a)
{
    u64 aSig0 = a.sig, aSig1, rem0, rem1, rem2, rem3, term0, term1, term2, term3;
    s32 aExp = s32(Fx80_Exp(a));
    const u32 sign = Fx80_Sign(a);
    if (aExp == 0x7FFF) {
        if (aSig0 << 1) return Fx80_PropagateNaN(a, a);
        if (!sign) return a;
        return InvalidNaN();
    }
    if (sign) {
        // The root of negative zero is negative zero; other negative values are invalid.
        if ((u64(aExp) | aSig0) == 0) return a;
        return InvalidNaN();
    }
    if (aExp == 0) {
        if (aSig0 == 0) return Pack(0, 0, 0);
        NormalizeSubnormal(aSig0, aExp, aSig0);
    }
    // Halves the unbiased exponent, rounding down: 4 has 0x4001 and gets 0x4000, the exponent of
    // 2.
    const s32 zExp = ((aExp - 0x3FFF) >> 1) + 0x3FFF;
    u64 zSig0 = Fx80_EstimateSqrt32(aExp, u32(aSig0 >> 32));
    // Shifting one place less for an even biased exponent keeps the factor of two that halving the
    // exponent left out.
    Shift128Right(aSig0, 0, 2 + (aExp & 1), aSig0, aSig1);
    zSig0 = Fx80_EstimateDiv128To64(aSig0, aSig1, zSig0 << 32) + (zSig0 << 30);
    u64 doubleZSig0 = zSig0 << 1;
    Mul64To128(zSig0, zSig0, term0, term1);
    Sub128(aSig0, aSig1, term0, term1, rem0, rem1);
    while (s64(rem0) < 0) {
        --zSig0;
        doubleZSig0 -= 2;
        // With the root lowered to z, the square shrinks by 2z + 1, which is what goes back into
        // the remainder.
        Add128(rem0, rem1, zSig0 >> 63, doubleZSig0 | 1, rem0, rem1);
    }
    u64 zSig1 = Fx80_EstimateDiv128To64(rem1, 0, doubleZSig0);
    // As in Fx80_Div, the low part is made exact just where its error could affect the rounding.
    if ((zSig1 & 0x3FFFFFFFFFFFFFFFull) <= 5) {
        if (zSig1 == 0) zSig1 = 1;
        Mul64To128(doubleZSig0, zSig1, term1, term2);
        Sub128(rem1, 0, term1, term2, rem1, rem2);
        Mul64To128(zSig1, zSig1, term2, term3);
        // rem1:rem2:0 -= 0:term2:term3 (192-bit)
        rem3 = 0 - term3;
        u64 borrow = term3 != 0;
        u64 t = rem2 - term2;
        u64 borrow2 = rem2 < term2;
        rem2 = t - borrow;
        borrow2 += t < borrow;
        rem1 -= borrow2;
        while (s64(rem1) < 0) {
            --zSig1;
            ShortShift128Left(0, zSig1, 1, term2, term3);
            term3 |= 1;
            term2 |= doubleZSig0;
            // rem1:rem2:rem3 += 0:term2:term3
            u64 s3 = rem3 + term3;
            u64 c = s3 < rem3;
            u64 s2 = rem2 + term2;
            u64 c2 = s2 < rem2;
            s2 += c;
            c2 += s2 < c;
            rem3 = s3;
            rem2 = s2;
            rem1 += c2;
        }
        zSig1 |= (rem1 | rem2 | rem3) != 0;
    }
    // Joins the two parts: the top bit of the low word moves into the empty lowest bit of the
    // doubled high word.
    ShortShift128Left(0, zSig1, 1, zSig0, zSig1);
    zSig0 |= doubleZSig0;
    return Fx80_RoundPack(0, zExp, zSig0, zSig1);
}

// Multiplies a by two to the power of b, with b cut to an integer; most of the code settles NaNs,
// infinities and zeros.
Fx80 Fx80_Scale(Fx80 a, Fx80 b)
{
    u64 aSig = a.sig, bSig = b.sig;
    s32 aExp = s32(Fx80_Exp(a)), bExp = s32(Fx80_Exp(b));
    const u32 aSign = Fx80_Sign(a), bSign = Fx80_Sign(b);
    if (Fx80_IsNaN(a) || Fx80_IsNaN(b)) return Fx80_PropagateNaN(a, b);
    if (aExp == 0x7FFF) {
        if (bExp != 0x7FFF) {
            if (bExp == 0 && bSig) Raise(kFx80Flag_Denormal);
            return a;
        }
        if (bSign) return InvalidNaN();
        return a;
    }
    if (bExp == 0x7FFF) {
        const bool aZero = aExp == 0 && aSig == 0;
        if (aExp == 0 && aSig) Raise(kFx80Flag_Denormal);
        // Zero scaled by plus infinity is invalid, while minus infinity turns a finite value into
        // a zero of the same sign.
        if (!bSign) return aZero ? InvalidNaN() : Pack(aSign, 0x7FFF, kIntBit);
        return aZero ? a : Pack(aSign, 0, 0);
    }
    if (aExp == 0 && aSig == 0) return a;
    if (aExp == 0) {
        Raise(kFx80Flag_Denormal);
        NormalizeSubnormal(aSig, aExp, aSig);
    }
    if (bExp == 0) {
        if (bSig == 0) return a;
        Raise(kFx80Flag_Denormal);
        NormalizeSubnormal(bSig, bExp, bSig);
    }
    if (bExp < 0x3FFF) return a;
    if (bExp < 0x400F) {
        // Drops the fraction of b: for 3.5 the shift is 62 and n is 3. The branch holds b below
        // 2^16, so the sum cannot overflow.
        const s32 n = s32(bSig >> (0x403E - bExp));
        aExp = bSign ? aExp - n : aExp + n;
    } else {
        // For larger b the exponent is put out of range on purpose, and Fx80_RoundPack turns it
        // into an overflow or underflow in the current mode.
        aExp = bSign ? -0x3FFF : 0x7FFF;
    }
    return Fx80_RoundPack(aSign, aExp, aSig, 0);
}

// Zeros of either sign are equal. A NaN equals nothing, and only a signaling one raises the
// invalid flag.
bool Fx80_Equal(Fx80 a, Fx80 b)
{
    if (Fx80_IsNaN(a) || Fx80_IsNaN(b)) {
        if (Fx80_IsSignalingNaN(a) || Fx80_IsSignalingNaN(b)) Raise(kFx80Flag_Invalid);
        return false;
    }
    return a.sig == b.sig && (a.signExp == b.signExp || (a.sig == 0 && Fx80_Exp(a) == 0 && Fx80_Exp(b) == 0));
}

// Remainder of a division whose quotient is cut towards zero, so it keeps the sign of a. When the
// exponents are 64 or more apart, one call does part of the work and clears complete; the caller
// repeats with the result.
Fx80 Fx80_PartialRem(Fx80 a, Fx80 b, u64* quotient, bool* complete)
{
    *quotient = 0;
    *complete = true;
    if (Fx80_IsNaN(a) || Fx80_IsNaN(b)) return Fx80_PropagateNaN(a, b);
    s32 aExp = s32(Fx80_Exp(a)), bExp = s32(Fx80_Exp(b));
    u64 aSig = a.sig, bSig = b.sig;
    const u32 sign = Fx80_Sign(a);
    if (aExp == 0x7FFF || bSig == 0) return InvalidNaN();
    if (bExp == 0x7FFF) return a;
    if (aSig == 0) return a;
    if (aExp == 0) NormalizeSubnormal(aSig, aExp, aSig);
    if (bExp == 0) NormalizeSubnormal(bSig, bExp, bSig);
    const s32 d = aExp - bExp;
    if (d < 0) return a;
    if (d < 64) {
        // 7 and 2 have d = 1: the division gives quotient 3 and a remainder of 2^62, which
        // normalises to 1.
        const u128 num = u128(aSig) << d;
        *quotient = u64(num / bSig);
        return NormalizeRoundPack(sign, bExp, u64(num % bSig), 0);
    }
    // Partial step: divide by b x 2^(d - 63), leaving a remainder below that.
    *complete = false;
    // 63 is the largest step whose quotient surely fits in 64 bits, as the ratio of two normalised
    // significands is below 2.
    const u128 num = u128(aSig) << 63;
    *quotient = u64(num / bSig);
    return NormalizeRoundPack(sign, bExp + (d - 63), u64(num % bSig), 0);
}

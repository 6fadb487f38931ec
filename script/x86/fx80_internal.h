/*
 * Packs sign, exponent and significand into floating-point words and supplies the 64- and 128-bit
 * integer steps behind them. A wide value is a pair with the high word first (a0 above a1), and
 * results come back through z0 and z1. Operands are passed by value, so a result may overwrite the
 * variable it came from. The jamming shifts fold lost bits into bit 0, which keeps an inexact
 * result visible to later rounding. Raise is the one helper that touches shared state.
 */
#pragma once
// Word-level helpers shared by the extended, single and double precision code.
#include "script/x86/fx80.h"

__extension__ typedef unsigned __int128 u128;

namespace fx80 {

inline Fx80 Pack(u32 sign, s32 exp, u64 sig) { return Fx80{u16((sign << 15) + u32(exp)), sig}; }
// The fields are added, not ORed, so a significand that still holds its integer bit carries into
// the exponent: PackF32(0, 126, 0x800000) gives 0x3F800000, which is 1.0.
inline float32 PackF32(u32 sign, s32 exp, u32 sig) { return (sign << 31) + (u32(exp) << 23) + sig; }
inline float64 PackF64(u32 sign, s32 exp, u64 sig) { return (u64(sign) << 63) + (u64(u32(exp)) << 52) + sig; }

int CountLeadingZeros32(u32 a);

inline u64 Shift64RightJamming(u64 a, int count)
{
    if (count == 0) return a;
    // For 1 to 63, (-count) & 63 equals 64 - count and isolates the lost bits: binary 1011 shifted
    // by 2 gives 10, then 11 after jamming.
    if (count < 64) return (a >> count) | ((a << ((-count) & 63)) != 0);
    return a != 0;
}
inline u32 Shift32RightJamming(u32 a, int count)
{
    if (count == 0) return a;
    if (count < 32) return (a >> count) | ((a << ((-count) & 31)) != 0);
    return a != 0;
}
// a0:a1 shifted right; bits below the low word are ORed into its bit 0.
inline void Shift64ExtraRightJamming(u64 a0, u64 a1, int count, u64& z0, u64& z1)
{
    const int neg = (-count) & 63;
    if (count == 0) { z1 = a1; z0 = a0; }
    else if (count < 64) { z1 = (a0 << neg) | (a1 != 0); z0 = a0 >> count; }
    else { z1 = (count == 64) ? (a0 | (a1 != 0)) : ((a0 | a1) != 0); z0 = 0; }
}
inline void Shift128RightJamming(u64 a0, u64 a1, int count, u64& z0, u64& z1)
{
    const int neg = (-count) & 63;
    if (count == 0) { z1 = a1; z0 = a0; }
    else if (count < 64) { z1 = (a0 << neg) | (a1 >> count) | ((a1 << neg) != 0); z0 = a0 >> count; }
    else {
        if (count == 64) z1 = a0 | (a1 != 0);
        else if (count < 128) z1 = (a0 >> (count & 63)) | (((a0 << neg) | a1) != 0);
        else z1 = (a0 | a1) != 0;
        z0 = 0;
    }
}
inline void Shift128Right(u64 a0, u64 a1, int count, u64& z0, u64& z1)
{
    const int neg = (-count) & 63;
    if (count == 0) { z1 = a1; z0 = a0; }
    else if (count < 64) { z1 = (a0 << neg) | (a1 >> count); z0 = a0 >> count; }
    else { z1 = (count < 128) ? (a0 >> (count & 63)) : 0; z0 = 0; }
}
inline void ShortShift128Left(u64 a0, u64 a1, int count, u64& z0, u64& z1)
{
    // The count must be 0 to 63; zero is split off below because it would OR all of a1 into the
    // high word.
    z1 = a1 << count;
    z0 = (count == 0) ? a0 : (a0 << count) | (a1 >> ((-count) & 63));
}
inline void Add128(u64 a0, u64 a1, u64 b0, u64 b1, u64& z0, u64& z1)
{
    // An unsigned sum smaller than its operand has wrapped, and that is the carry.
    const u64 lo = a1 + b1;
    z0 = a0 + b0 + (lo < a1);
    z1 = lo;
}
inline void Sub128(u64 a0, u64 a1, u64 b0, u64 b1, u64& z0, u64& z1)
{
    z1 = a1 - b1;
    z0 = a0 - b0 - (a1 < b1);
}
inline void Mul64To128(u64 a, u64 b, u64& z0, u64& z1)
{
    const u128 p = u128(a) * b;
    z0 = u64(p >> 64);
    z1 = u64(p);
}
inline bool Lt128(u64 a0, u64 a1, u64 b0, u64 b1) { return a0 < b0 || (a0 == b0 && a1 < b1); }
inline bool Le128(u64 a0, u64 a1, u64 b0, u64 b1) { return a0 < b0 || (a0 == b0 && a1 <= b1); }
inline bool Eq128(u64 a0, u64 a1, u64 b0, u64 b1) { return a0 == b0 && a1 == b1; }

inline void Raise(u8 flags) { Fx80_ExceptionFlags |= flags; }

}  // namespace fx80

#pragma once
// Software IEEE 754 arithmetic for the script processor's x87 unit: the 80-bit extended
// format held in the x87 registers, and binary32 / binary64 for memory operands and for
// arithmetic under reduced precision control.
#include "core/types.h"

// One x87 register value: sign and 15-bit biased exponent, significand with explicit integer bit.
struct Fx80 {
    u16 signExp;
    u64 sig;
};

// Rounding modes of the library (not the x87 RC encoding).
enum : u8 {
    kFx80Round_Nearest = 0,
    kFx80Round_TowardZero = 1,
    kFx80Round_Down = 2,
    kFx80Round_Up = 3,
};

// Exception flags, in the bit positions of the x87 status word.
enum : u8 {
    kFx80Flag_Invalid = 0x01,
    kFx80Flag_Denormal = 0x02,
    kFx80Flag_DivByZero = 0x04,
    kFx80Flag_Overflow = 0x08,
    kFx80Flag_Underflow = 0x10,
    kFx80Flag_Inexact = 0x20,
};

// Process-wide state shared by every user of the library (serialised by the VM's execution lock).
extern u8 Fx80_RoundingMode;
extern u8 Fx80_ExceptionFlags;

typedef u32 float32;
typedef u64 float64;

inline Fx80 Fx80_Make(u16 signExp, u64 sig) { return Fx80{signExp, sig}; }
inline u32 Fx80_Exp(Fx80 a) { return a.signExp & 0x7FFF; }
inline u32 Fx80_Sign(Fx80 a) { return a.signExp >> 15; }
inline bool Fx80_IsNaN(Fx80 a) { return (a.signExp & 0x7FFF) == 0x7FFF && (a.sig << 1) != 0; }
inline bool Fx80_IsSignalingNaN(Fx80 a)
{
    return (a.signExp & 0x7FFF) == 0x7FFF && !(a.sig & 0x4000000000000000ull) &&
           (a.sig & 0x3FFFFFFFFFFFFFFFull) != 0;
}
inline bool Fx80_IsInf(Fx80 a) { return (a.signExp & 0x7FFF) == 0x7FFF && (a.sig << 1) == 0; }

// Default NaN of every invalid operation of the library (all significand bits set).
constexpr Fx80 kFx80DefaultNaN = {0xFFFF, 0xFFFFFFFFFFFFFFFFull};
constexpr float32 kF32DefaultNaN = 0xFFFFFFFFu;
constexpr float64 kF64DefaultNaN = 0xFFFFFFFFFFFFFFFFull;

// Packing and rounding.
Fx80 Fx80_RoundPack(u32 sign, s32 exponent, u64 sig0, u64 sig1);
float32 F32_RoundPack(u32 sign, s16 exponent, u32 sig);
float64 F64_RoundPack(u32 sign, s16 exponent, u64 sig);
s32 Fx80_RoundPackToInt32(u32 sign, u64 magnitude);
s64 Fx80_RoundPackToInt64(u32 sign, u64 integer, u64 fraction);
Fx80 Fx80_PropagateNaN(Fx80 a, Fx80 b);
float32 F32_PropagateNaN(float32 a, float32 b);
float64 F64_PropagateNaN(float64 a, float64 b);

// Conversions.
Fx80 Fx80_FromInt32(s32 v);
Fx80 Fx80_FromF32(float32 v);
Fx80 Fx80_FromF64(float64 v);
float32 Fx80_ToF32(Fx80 a);
float64 Fx80_ToF64(Fx80 a);
s32 Fx80_ToInt32(Fx80 a);
s64 Fx80_ToInt64(Fx80 a);
s64 Fx80_ToInt64Trunc(Fx80 a);
Fx80 Fx80_RoundToInt(Fx80 a);

// Arithmetic. The Sigs forms work on magnitudes: the caller picks add or subtract by the signs.
Fx80 Fx80_AddSigs(Fx80 a, Fx80 b, u32 sign);
Fx80 Fx80_SubSigs(Fx80 a, Fx80 b, u32 sign);
Fx80 Fx80_Add(Fx80 a, Fx80 b);
Fx80 Fx80_Sub(Fx80 a, Fx80 b);
Fx80 Fx80_Mul(Fx80 a, Fx80 b);
Fx80 Fx80_Div(Fx80 a, Fx80 b);
Fx80 Fx80_Rem(Fx80 a, Fx80 b);
Fx80 Fx80_Sqrt(Fx80 a);
Fx80 Fx80_Scale(Fx80 a, Fx80 b);
bool Fx80_Equal(Fx80 a, Fx80 b);
// One step of the truncating partial remainder (the x87's FPREM), computed exactly from the
// significands. When the exponent difference is below 64 the reduction is complete: the
// result is a - trunc(a / b) x b and *quotient holds trunc(a / b) (low 64 bits). Otherwise
// the exponent difference shrinks by at least 63 and *complete is false.
Fx80 Fx80_PartialRem(Fx80 a, Fx80 b, u64* quotient, bool* complete);

float32 F32_AddSigs(float32 a, float32 b, u32 sign);
float32 F32_SubSigs(float32 a, float32 b, u32 sign);
float32 F32_Mul(float32 a, float32 b);
float32 F32_Div(float32 a, float32 b);
float32 F32_Add(float32 a, float32 b);
float32 F32_Sub(float32 a, float32 b);
float64 F64_AddSigs(float64 a, float64 b, u32 sign);
float64 F64_SubSigs(float64 a, float64 b, u32 sign);
float64 F64_Mul(float64 a, float64 b);
float64 F64_Div(float64 a, float64 b);
float64 F64_Add(float64 a, float64 b);
float64 F64_Sub(float64 a, float64 b);

// Helpers.
u64 Fx80_EstimateDiv128To64(u64 a0, u64 a1, u64 b);
u32 Fx80_EstimateSqrt32(s32 exponent, u32 a);
int Fx80_CountLeadingZeros64(u64 a);

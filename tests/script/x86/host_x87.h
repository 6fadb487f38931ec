/*
 * Macros stamp out small inline functions, each wrapping one asm block. The x87 ones share a path:
 * save the control word, fninit to empty the stack and clear the sticky exception bits, load the
 * wanted control word, push operands from memory, execute, write out results and status, then
 * fninit again and reload the saved control word. Extended values cross into and out of the asm as
 * M80, while memory-format operands travel as raw bits. The SSE helpers swap MXCSR in the same
 * fashion and share the rounding table with ControlWord.
 */
#pragma once
// The host's own x87 and SSE units as references for the extended-precision library and the
// script processor's x87: each helper loads the operands, runs one operation under a given
// control word and returns the result with the exception bits it raised.
#include <cstring>

#include "core/types.h"
#include "script/x86/fx80.h"

namespace hostfpu {

// Matches the ten-byte memory operand of fldt and fstpt: the significand in bytes 0 to 7, then
// sign and exponent in bytes 8 and 9. Reordering the fields would break every x87 helper that
// passes an extended value.
struct alignas(16) M80 {
    // The integer bit is explicit at bit 63, so 1.0 is stored as 0x8000000000000000 with se
    // 0x3FFF.
    u64 sig;
    // Bit 15 is the sign and the low 15 bits are the exponent biased by 16383, so -1.0 has 0xBFFF
    // here.
    u16 se;
    u8 pad[6];
};
// Fx80 lists signExp first and M80 lists sig first, so the two conversions swap the order. Bits
// are copied unchanged, and fldt does not quiet a signalling NaN, so the tested instruction sees
// the exact operand.
inline M80 ToM80(Fx80 v) { return M80{v.sig, v.signExp, {}}; }
inline Fx80 FromM80(const M80& m) { return Fx80{m.se, m.sig}; }

struct Result {
    // For arithmetic and loads this is the extended result. The store helpers set signExp to 0 and
    // put the zero-extended memory image in sig, so a 32-bit store of -1 reads as 0xFFFFFFFF.
    Fx80 v;
    // The whole status word: exception bits are 0 to 5, with condition codes and the stack top
    // above them, so callers must mask before comparing. The bits are sticky from fninit onward
    // and include what loading the operand raised, such as invalid for a signalling binary32 NaN.
    u16 sw;
};

// Library rounding mode -> x87 / SSE RC field.
inline u16 RcFromMode(u8 mode)
{
    // RC encodes 0 as nearest, 1 as down, 2 as up and 3 as toward zero. Library modes 0 to 3
    // therefore mean nearest, toward zero, down and up.
    static const u16 kRc[4] = {0, 3, 1, 2};
    return kRc[mode & 3];
}
// 0x037F masks all six exceptions, so they set status bits instead of trapping, and selects 64-bit
// precision. Its RC bits, 10 and 11, are clear, so OR is enough: mode 1 maps to RC 3, giving
// 0x0F7F, and mode 2 maps to RC 1, giving 0x077F.
inline u16 ControlWord(u8 mode) { return u16(0x037F | (RcFromMode(mode) << 10)); }

enum EBinary { kAdd, kSub, kMul, kDiv };

// The sequence is framed by saving and restoring the host's control word (Windows runs the
// x87 at 53-bit precision by default).
#define KORV_X87_BIN(NAME, TEXT)                                                                   \
    inline Result NAME(Fx80 a, Fx80 b, u16 cw)                                                     \
    {                                                                                              \
        M80 ma = ToM80(a), mb = ToM80(b), mr{};                                                    \
        u16 sw = 0, saved = 0;                                                                     \
        asm volatile("fnstcw %[saved]\n\tfninit\n\tfldcw %[cw]\n\tfldt %[b]\n\tfldt %[a]\n\t" TEXT   \
                     "\n\tfstpt %[r]\n\tfstp %%st(0)\n\tfnstsw %[sw]\n\tfninit\n\tfldcw %[saved]"  \
                     : [r] "=m"(mr), [sw] "=m"(sw), [saved] "+m"(saved)                            \
                     : [a] "m"(ma), [b] "m"(mb), [cw] "m"(cw)                                      \
                     : "memory", "eax", "st", "st(1)");                                            \
        return Result{FromM80(mr), sw};                                                            \
    }

// b is pushed before a, leaving a in ST(0) and b in ST(1), so Sub gives a - b and Div gives a / b.
// The result replaces a; fstpt pops it and the following fstp discards b, so TEXT must leave
// exactly two values on the stack. In Rem1 and Rem, bit 4 of AH is status bit 10, the C2 flag that
// stays set while a reduction is partial; that is why eax is clobbered.
KORV_X87_BIN(Add, "fadd %%st(1), %%st")
KORV_X87_BIN(Sub, "fsub %%st(1), %%st")
KORV_X87_BIN(Mul, "fmul %%st(1), %%st")
KORV_X87_BIN(Div, "fdiv %%st(1), %%st")
KORV_X87_BIN(Scale, "fscale")
// IEEE remainder and truncating remainder, repeated while the reduction is incomplete.
KORV_X87_BIN(Rem1, "1:\n\tfprem1\n\tfnstsw %%ax\n\ttestb $4, %%ah\n\tjnz 1b")
KORV_X87_BIN(Rem, "1:\n\tfprem\n\tfnstsw %%ax\n\ttestb $4, %%ah\n\tjnz 1b")

#define KORV_X87_UN(NAME, TEXT)                                                                    \
    inline Result NAME(Fx80 a, u16 cw)                                                             \
    {                                                                                              \
        M80 ma = ToM80(a), mr{};                                                                   \
        u16 sw = 0, saved = 0;                                                                     \
        asm volatile("fnstcw %[saved]\n\tfninit\n\tfldcw %[cw]\n\tfldt %[a]\n\t" TEXT              \
                     "\n\tfstpt %[r]\n\tfnstsw %[sw]\n\tfninit\n\tfldcw %[saved]"                  \
                     : [r] "=m"(mr), [sw] "=m"(sw), [saved] "+m"(saved)                            \
                     : [a] "m"(ma), [cw] "m"(cw)                                                   \
                     : "memory", "st");                                                            \
        return Result{FromM80(mr), sw};                                                            \
    }

KORV_X87_UN(Sqrt, "fsqrt")
KORV_X87_UN(RoundInt, "frndint")

// Stores of ST(0) to memory formats; the raw stored bits are returned in v.sig.
#define KORV_X87_STORE(NAME, TEXT, T)                                                              \
    inline Result NAME(Fx80 a, u16 cw)                                                             \
    {                                                                                              \
        M80 ma = ToM80(a);                                                                         \
        T out = 0;                                                                                 \
        u16 sw = 0, saved = 0;                                                                     \
        asm volatile("fnstcw %[saved]\n\tfninit\n\tfldcw %[cw]\n\tfldt %[a]\n\t" TEXT " %[o]"     \
                     "\n\tfnstsw %[sw]\n\tfninit\n\tfldcw %[saved]"                                \
                     : [o] "=m"(out), [sw] "=m"(sw), [saved] "+m"(saved)                           \
                     : [a] "m"(ma), [cw] "m"(cw)                                                   \
                     : "memory", "st");                                                            \
        return Result{Fx80{0, u64(out)}, sw};                                                      \
    }

KORV_X87_STORE(StoreF32, "fstps", u32)
KORV_X87_STORE(StoreF64, "fstpl", u64)
KORV_X87_STORE(StoreI32, "fistpl", u32)
KORV_X87_STORE(StoreI64, "fistpll", u64)
KORV_X87_STORE(StoreI64Trunc, "fisttpll", u64)

// Loads from memory formats into an extended value.
#define KORV_X87_LOAD(NAME, TEXT, T)                                                               \
    inline Result NAME(T in)                                                                       \
    {                                                                                              \
        M80 mr{};                                                                                  \
        u16 sw = 0, saved = 0, cw = 0x037F;                                                        \
        asm volatile("fnstcw %[saved]\n\tfninit\n\tfldcw %[cw]\n\t" TEXT " %[i]\n\tfstpt %[r]"    \
                     "\n\tfnstsw %[sw]\n\tfninit\n\tfldcw %[saved]"                                \
                     : [r] "=m"(mr), [sw] "=m"(sw), [saved] "+m"(saved)                            \
                     : [i] "m"(in), [cw] "m"(cw)                                                   \
                     : "memory", "st");                                                            \
        return Result{FromM80(mr), sw};                                                            \
    }

KORV_X87_LOAD(LoadF32, "flds", u32)
KORV_X87_LOAD(LoadF64, "fldl", u64)
KORV_X87_LOAD(LoadI32, "fildl", u32)

// SSE scalar operations under an MXCSR built from the rounding mode; the exception bits of
// MXCSR (same positions as the library's flags) are returned.
#define KORV_SSE_BIN(NAME, INSN, T, MOVIN)                                                         \
    inline T NAME(T a, T b, u8 mode, u32& flags)                                                   \
    {                                                                                              \
        u32 saved = 0, csr = 0x1F80u | (u32(RcFromMode(mode)) << 13), after = 0;                   \
        T r = a;                                                                                   \
        asm volatile("stmxcsr %[saved]\n\tldmxcsr %[csr]\n\t" MOVIN " %[a], %%xmm0\n\t" MOVIN      \
                     " %[b], %%xmm1\n\t" INSN " %%xmm1, %%xmm0\n\t" MOVIN                          \
                     " %%xmm0, %[r]\n\tstmxcsr %[after]\n\tldmxcsr %[saved]"                        \
                     : [r] "=m"(r), [saved] "+m"(saved), [after] "=m"(after)                       \
                     : [a] "m"(a), [b] "m"(b), [csr] "m"(csr)                                      \
                     : "xmm0", "xmm1", "memory");                                                  \
        flags = after & 0x3F;                                                                      \
        return r;                                                                                  \
    }

KORV_SSE_BIN(AddF32, "addss", u32, "movd")
KORV_SSE_BIN(SubF32, "subss", u32, "movd")
KORV_SSE_BIN(MulF32, "mulss", u32, "movd")
KORV_SSE_BIN(DivF32, "divss", u32, "movd")
KORV_SSE_BIN(AddF64, "addsd", u64, "movq")
KORV_SSE_BIN(SubF64, "subsd", u64, "movq")
KORV_SSE_BIN(MulF64, "mulsd", u64, "movq")
KORV_SSE_BIN(DivF64, "divsd", u64, "movq")

}  // namespace hostfpu

namespace hostfpu {

// One x87 instruction given by its bytes on the stack {ST(0) = a, ST(1) = b}; the status word
// is taken right after it, then ST(0) and ST(1) are stored.
struct Pair {
    // Slots are numbered as they stand after the instruction. When it pops, st0 is the old ST(1)
    // holding the result, and st1 is stored from an empty register, which gives the indefinite NaN
    // under masked invalid.
    Fx80 st0, st1;
    // Read before either store, so the stack underflow from storing an empty slot never shows up
    // here.
    u16 sw;
};
// Raw bytes fix the exact encoding, whereas AT&T assemblers are known for swapping the fsub/fsubr
// and fdiv/fdivr mnemonics when the destination is not ST(0).
#define KORV_X87_FORM(NAME, BYTES)                                                                 \
    inline Pair NAME(Fx80 a, Fx80 b, u16 cw)                                                       \
    {                                                                                              \
        M80 ma = ToM80(a), mb = ToM80(b), r0{}, r1{};                                              \
        u16 sw = 0, saved = 0;                                                                     \
        asm volatile("fnstcw %[saved]\n\tfninit\n\tfldcw %[cw]\n\tfldt %[b]\n\tfldt %[a]\n\t"     \
                     ".byte " BYTES "\n\tfnstsw %[sw]\n\tfstpt %[r0]\n\tfstpt %[r1]\n\t"           \
                     "fninit\n\tfldcw %[saved]"                                                    \
                     : [r0] "=m"(r0), [r1] "=m"(r1), [sw] "=m"(sw), [saved] "+m"(saved)            \
                     : [a] "m"(ma), [b] "m"(mb), [cw] "m"(cw)                                      \
                     : "memory", "st", "st(1)");                                                   \
        return Pair{FromM80(r0), FromM80(r1), sw};                                                 \
    }

// Of the arithmetic forms, D8 writes ST(0), DC writes ST(1), and DE writes ST(1) and then pops.
// FormD9F5 runs a single fprem1 step without the loop of Rem1, so a partial remainder and its C2
// flag remain visible.
KORV_X87_FORM(FormD8C1, "0xD8, 0xC1")
KORV_X87_FORM(FormD8E9, "0xD8, 0xE9")
KORV_X87_FORM(FormD8F9, "0xD8, 0xF9")
KORV_X87_FORM(FormDCE1, "0xDC, 0xE1")
KORV_X87_FORM(FormDCE9, "0xDC, 0xE9")
KORV_X87_FORM(FormDCF1, "0xDC, 0xF1")
KORV_X87_FORM(FormDEC9, "0xDE, 0xC9")
KORV_X87_FORM(FormDEE9, "0xDE, 0xE9")
KORV_X87_FORM(FormDEF9, "0xDE, 0xF9")
KORV_X87_FORM(FormD9FA, "0xD9, 0xFA")
KORV_X87_FORM(FormD9FC, "0xD9, 0xFC")
KORV_X87_FORM(FormD9F5, "0xD9, 0xF5")
KORV_X87_FORM(FormD9FD, "0xD9, 0xFD")

}  // namespace hostfpu

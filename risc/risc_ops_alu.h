#pragma once
// Register-to-register instructions: arithmetic, logic, bits, multiply, shifts, compares, saturation,
// moves and the special conversions. Results and flags are the same in both modes; the timed variants
// add the scoreboard waits and result times.
// The definitions live here so that the run loop can build them into its dispatch; risc_ops_alu.cpp
// instantiates them for the tables. Only the RISC core's own files include this.
#include <algorithm>
#include <bit>

#include "risc/risc_ops.h"

namespace risc {

// Waits for S and D, computes, writes D and the flags, marks both ready 2 cycles later.
template <bool T, typename F>
inline void BinaryOp(CJaguarRisc* r, u16 w, F f) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(r, s);
    WaitReg<T>(r, d);
    const u32 at = r->cycle;  // f leaves the cycle alone; read once, not again after every store
    u32* R = r->currentBank;
    R[d] = f(r, R[d], R[s]);
    if constexpr (T) r->currentReady[d] = r->flagsReady = at + 2;
}
// Waits for D only (immediate forms and single-register forms).
template <bool T, bool SetsFlags, typename F>
inline void UnaryOp(CJaguarRisc* r, u16 w, F f) {
    const u32 d = Field2(w);
    WaitReg<T>(r, d);
    const u32 at = r->cycle;
    u32* R = r->currentBank;
    R[d] = f(r, R[d]);
    if constexpr (T) {
        r->currentReady[d] = at + 2;
        if constexpr (SetsFlags) r->flagsReady = at + 2;
    }
}

inline u32 Zn(CJaguarRisc* r, u32 v) {
    SetZN(r, v);
    return v;
}
inline u32 Znc(CJaguarRisc* r, u32 v, bool c) {
    SetZNC(r, v, c);
    return v;
}

// Bit-reversal of one byte, for mirror.
struct SBitReverse {
    u8 table[256];
    constexpr SBitReverse() : table() {
        for (u32 i = 0; i < 256; i++) {
            u32 v = 0;
            for (u32 b = 0; b < 8; b++) v |= ((i >> b) & 1) << (7 - b);
            table[i] = static_cast<u8>(v);
        }
    }
};
inline constexpr SBitReverse kBitReverse;

}  // namespace risc

using namespace risc;

RISC_OP(Op_Add) {
    BinaryOp<T>(r, w, [](CJaguarRisc* r, u32 n, u32 s) { return Znc(r, n + s, s > ~n); });
}
RISC_OP(Op_Addc) {
    WaitFlags<T>(r);
    BinaryOp<T>(r, w, [](CJaguarRisc* r, u32 n, u32 s) {
        const u32 t = n + CarryIn(r);  // the carry-in wraps first and adds no carry of its own
        return Znc(r, t + s, s > ~t);
    });
}
RISC_OP(Op_Addq) {
    const u32 q = Q32(w);
    UnaryOp<T, true>(r, w, [q](CJaguarRisc* r, u32 n) { return Znc(r, n + q, q > ~n); });
}
RISC_OP(Op_Addqt) {
    const u32 q = Q32(w);
    UnaryOp<T, false>(r, w, [q](CJaguarRisc*, u32 n) { return n + q; });
}
RISC_OP(Op_Sub) {
    BinaryOp<T>(r, w, [](CJaguarRisc* r, u32 n, u32 s) { return Znc(r, n - s, s > n); });
}
RISC_OP(Op_Subc) {
    WaitFlags<T>(r);
    BinaryOp<T>(r, w, [](CJaguarRisc* r, u32 n, u32 s) {
        const u32 t = s + CarryIn(r);
        return Znc(r, n - t, t > n);
    });
}
RISC_OP(Op_Subq) {
    const u32 q = Q32(w);
    UnaryOp<T, true>(r, w, [q](CJaguarRisc* r, u32 n) { return Znc(r, n - q, q > n); });
}
RISC_OP(Op_Subqt) {
    const u32 q = Q32(w);
    UnaryOp<T, false>(r, w, [q](CJaguarRisc*, u32 n) { return n - q; });
}
RISC_OP(Op_Neg) {
    UnaryOp<T, true>(r, w, [](CJaguarRisc* r, u32 n) { return Znc(r, 0u - n, n != 0); });
}
RISC_OP(Op_And) {
    BinaryOp<T>(r, w, [](CJaguarRisc* r, u32 n, u32 s) { return Zn(r, n & s); });
}
RISC_OP(Op_Or) {
    BinaryOp<T>(r, w, [](CJaguarRisc* r, u32 n, u32 s) { return Zn(r, n | s); });
}
RISC_OP(Op_Xor) {
    BinaryOp<T>(r, w, [](CJaguarRisc* r, u32 n, u32 s) { return Zn(r, n ^ s); });
}
RISC_OP(Op_Not) {
    UnaryOp<T, true>(r, w, [](CJaguarRisc* r, u32 n) { return Zn(r, ~n); });
}
RISC_OP(Op_Btst) {
    const u32 bitNo = Field1(w), d = Field2(w);
    WaitReg<T>(r, d);
    const u32 bit = (r->currentBank[d] >> bitNo) & 1;
    // N and C both follow the tested bit only for bit 31
    const u32 nc = bitNo == 31 ? bit : 0;
    r->flags = (r->flags & ~0xFFFFu) | (bit ^ 1) | (nc << 4) | (nc << 8);
    ReadyFlags<T>(r, 2);
}
RISC_OP(Op_Bset) {
    const u32 bitNo = Field1(w);
    WaitReg<T>(r, bitNo);  // the scoreboard reads the immediate's field as a register number
    UnaryOp<T, true>(r, w, [bitNo](CJaguarRisc* r, u32 n) { return Zn(r, n | (1u << bitNo)); });
}
RISC_OP(Op_Bclr) {
    const u32 bitNo = Field1(w);
    WaitReg<T>(r, bitNo);
    UnaryOp<T, true>(r, w, [bitNo](CJaguarRisc* r, u32 n) { return Zn(r, n & ~(1u << bitNo)); });
}
RISC_OP(Op_Mult) {
    BinaryOp<T>(r, w, [](CJaguarRisc* r, u32 n, u32 s) { return Zn(r, (n & 0xFFFF) * (s & 0xFFFF)); });
}
RISC_OP(Op_Imult) {
    BinaryOp<T>(r, w, [](CJaguarRisc* r, u32 n, u32 s) {
        const s32 p = static_cast<s32>(static_cast<s16>(n)) * static_cast<s16>(s);
        return Zn(r, static_cast<u32>(p));
    });
}
RISC_OP(Op_Abs) {
    UnaryOp<T, true>(r, w, [](CJaguarRisc* r, u32 n) {
        const u32 v = (n >> 31) ? 0u - n : n;  // 0x80000000 stays as it is
        return Znc(r, v, n >> 31);
    });
}

// sh/sha: a positive count shifts right (C = old bit 0), zero or negative shifts left (C = old bit 31);
// a magnitude of 32 or more clears the register.
RISC_OP(Op_Sh) {
    BinaryOp<T>(r, w, [](CJaguarRisc* r, u32 n, u32 s) {
        const s64 count = static_cast<s32>(s);
        if (count > 0) return Znc(r, count >= 32 ? 0 : n >> count, n & 1);
        return Znc(r, -count >= 32 ? 0 : n << -count, n >> 31);
    });
}
RISC_OP(Op_Sha) {
    BinaryOp<T>(r, w, [](CJaguarRisc* r, u32 n, u32 s) {
        const s64 count = static_cast<s32>(s);
        if (count > 0) return Znc(r, count >= 32 ? 0 : static_cast<u32>(static_cast<s32>(n) >> count), n & 1);
        return Znc(r, -count >= 32 ? 0 : n << -count, n >> 31);
    });
}
RISC_OP(Op_Shlq) {
    const u32 count = 32 - Field1(w);  // field 0 shifts by 32
    UnaryOp<T, true>(r, w, [count](CJaguarRisc* r, u32 n) { return Znc(r, count >= 32 ? 0 : n << count, n >> 31); });
}
RISC_OP(Op_Shrq) {
    const u32 count = Q32(w);
    UnaryOp<T, true>(r, w, [count](CJaguarRisc* r, u32 n) { return Znc(r, count >= 32 ? 0 : n >> count, n & 1); });
}
RISC_OP(Op_Sharq) {
    const u32 count = Q32(w);
    UnaryOp<T, true>(r, w, [count](CJaguarRisc* r, u32 n) {
        return Znc(r, count >= 32 ? 0 : static_cast<u32>(static_cast<s32>(n) >> count), n & 1);
    });
}
RISC_OP(Op_Ror) {
    BinaryOp<T>(r, w, [](CJaguarRisc* r, u32 n, u32 s) { return Znc(r, std::rotr(n, static_cast<int>(s & 31)), n >> 31); });
}
RISC_OP(Op_Rorq) {
    const u32 count = Q32(w) & 31;  // 32 is a full turn
    UnaryOp<T, true>(r, w, [count](CJaguarRisc* r, u32 n) { return Znc(r, std::rotr(n, static_cast<int>(count)), n >> 31); });
}
RISC_OP(Op_Cmp) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(r, s);
    WaitReg<T>(r, d);
    const u32 n = r->currentBank[d], v = r->currentBank[s];
    SetZNC(r, n - v, v > n);
    ReadyFlags<T>(r, 2);
}
RISC_OP(Op_Cmpq) {
    const u32 d = Field2(w);
    WaitReg<T>(r, d);
    const u32 n = r->currentBank[d], v = static_cast<u32>(S5(Field1(w)));
    SetZNC(r, n - v, v > n);
    ReadyFlags<T>(r, 2);
}

// GPU saturation: the signed value clamped to 0..max.
template <u32 Max>
inline u32 SatUnsigned(CJaguarRisc* r, u32 n) {
    const s32 v = static_cast<s32>(n);
    return Zn(r, v < 0 ? 0u : std::min<u32>(static_cast<u32>(v), Max));
}
RISC_OP(Op_Sat8) { UnaryOp<T, true>(r, w, SatUnsigned<0xFF>); }
RISC_OP(Op_Sat16) { UnaryOp<T, true>(r, w, SatUnsigned<0xFFFF>); }
RISC_OP(Op_Sat24) { UnaryOp<T, true>(r, w, SatUnsigned<0xFFFFFF>); }
RISC_OP(Op_PackUnpack) {
    const bool pack = Field1(w) == 0;
    UnaryOp<T, false>(r, w, [pack](CJaguarRisc*, u32 n) {
        if (pack) return (n & 0xFF) | ((n >> 13) & 0xF) << 8 | ((n >> 22) & 0xF) << 12;
        return (n & 0xFF) | ((n >> 8) & 0xF) << 13 | ((n >> 12) & 0xF) << 22;
    });
}

// DSP modulo arithmetic: bits set in the modulo mask keep Rn's value.
RISC_OP(Op_Subqmod) {
    const u32 q = Q32(w);
    UnaryOp<T, true>(r, w, [q](CJaguarRisc* r, u32 n) {
        const u32 m = r->moduloMask;
        return Znc(r, (n & m) | ((n - q) & ~m), q > n);
    });
}
RISC_OP(Op_Addqmod) {
    const u32 q = Q32(w);
    UnaryOp<T, true>(r, w, [q](CJaguarRisc* r, u32 n) {
        const u32 m = r->moduloMask;
        return Znc(r, (n & m) | ((n + q) & ~m), q > ~n);
    });
}
RISC_OP(Op_Sat16s) {
    UnaryOp<T, true>(r, w, [](CJaguarRisc* r, u32 n) {
        const s32 v = static_cast<s32>(n);
        return Zn(r, v >= 32767 ? 0x7FFFu : v <= -32768 ? 0xFFFF8000u : n);
    });
}
RISC_OP(Op_Sat32s) {
    UnaryOp<T, true>(r, w, [](CJaguarRisc* r, u32 n) {
        // the accumulator's upper bits (its sign-extended top) above Rn
        const s64 v = static_cast<s64>((static_cast<u64>(r->accumulator) & 0xFFFFFFFF00000000ull) | n);
        return Zn(r, v >= 0x7FFFFFFF ? 0x7FFFFFFFu : v <= -0x80000000ll ? 0x80000000u : n);
    });
}
RISC_OP(Op_Mirror) {
    UnaryOp<T, true>(r, w, [](CJaguarRisc* r, u32 n) {
        const u8* t = kBitReverse.table;
        return Zn(r, static_cast<u32>(t[n & 0xFF]) << 24 | static_cast<u32>(t[(n >> 8) & 0xFF]) << 16 |
                         static_cast<u32>(t[(n >> 16) & 0xFF]) << 8 | t[n >> 24]);
    });
}

RISC_OP(Op_Move) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(r, s);
    r->currentBank[d] = r->currentBank[s];
    ReadyReg<T>(r, d, 1);
}
RISC_OP(Op_Moveq) {
    const u32 d = Field2(w);
    r->currentBank[d] = Field1(w);
    ReadyReg<T>(r, d, 1);
}
RISC_OP(Op_Moveta) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(r, s);
    r->otherBank[d] = r->currentBank[s];
    if constexpr (T) r->otherReady[d] = r->cycle + 1;
}
RISC_OP(Op_Movefa) {
    const u32 s = Field1(w), d = Field2(w);
    if constexpr (T) WaitUntil(r, r->otherReady[s]);
    r->currentBank[d] = r->otherBank[s];
    ReadyReg<T>(r, d, 1);
}
RISC_OP(Op_MovePc) {
    const u32 d = Field2(w);
    r->currentBank[d] = r->pc - 2;
    ReadyReg<T>(r, d, 1);
}
RISC_OP(Op_Mtoi) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(r, s);
    const u32 v = r->currentBank[s];
    const u32 m = (v & 0x7FFFFF) | 0x800000;
    const u32 res = (v >> 31) ? 0u - m : m;
    r->currentBank[d] = res;
    r->flags = (r->flags & ~0xFFu) | ((res >> 31) << 4);  // never zero: Z stays clear
    ReadyReg<T>(r, d, 2);
    ReadyFlags<T>(r, 2);
}
RISC_OP(Op_Normi) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(r, s);
    const u32 v = r->currentBank[s];
    const u32 res = v == 0 ? 0u : static_cast<u32>((31 - std::countl_zero(v)) - 23);
    r->currentBank[d] = Zn(r, res);
    ReadyReg<T>(r, d, 2);
    ReadyFlags<T>(r, 2);
}


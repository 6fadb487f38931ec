#pragma once
// Register-to-register instructions: arithmetic, logic, bits, multiply, shifts, compares, saturation,
// moves and the special conversions. Results and flags are the same in both modes; the timed variants
// add the scoreboard waits and result times.
// The definitions live here so that the run loop can build them into its dispatch; risc_ops_alu.cpp
// instantiates them for the tables. Each instruction is written once, as Alu_<name> over SAluRegs: the
// table's handler Op_<name> runs it on the record, the run loop on its own copies of the PC, the cycle
// and the flags. Only the RISC core's own files include this.
#include <algorithm>
#include <bit>

#include "risc/risc_ops.h"

// Defines Op_<name> (the table's handler) and opens the definition of Alu_<name>.
#define RISC_ALU(name)                                                                       \
    template <s32 P, bool T>                                                                 \
    [[gnu::always_inline]] inline void Alu_##name(const SAluRegs& c, u16 w);                 \
    RISC_OP(Op_##name) {                                                                     \
        CRecordRegs<P> record(r);                                                            \
        Alu_##name<P, T>(record.Regs(), w);                                                  \
    }                                                                                        \
    template <s32 P, bool T>                                                                 \
    [[gnu::always_inline]] inline void Alu_##name(const SAluRegs& c, u16 w)

namespace risc {

// Waits for S and D, computes, writes D and the flags, marks both ready 2 cycles later.
template <bool T, typename F>
[[gnu::always_inline]] inline void BinaryOp(const SAluRegs& c, u16 w, F f) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(c, s);
    WaitReg<T>(c, d);
    const u32 at = c.cycle;  // f leaves the cycle alone; read once, not again after every store
    u32* R = c.bank;
    R[d] = f(c, R[d], R[s]);
    if constexpr (T) c.ready[d] = c.r->flagsReady = at + 2;
}
// Waits for D only (immediate forms and single-register forms).
template <bool T, bool SetsFlags, typename F>
[[gnu::always_inline]] inline void UnaryOp(const SAluRegs& c, u16 w, F f) {
    const u32 d = Field2(w);
    WaitReg<T>(c, d);
    const u32 at = c.cycle;
    u32* R = c.bank;
    R[d] = f(c, R[d]);
    if constexpr (T) {
        c.ready[d] = at + 2;
        if constexpr (SetsFlags) c.r->flagsReady = at + 2;
    }
}

template <s32 P>
inline u32 Zn(const SAluRegs& c, u32 v) {
    SetZN<P>(c, v);
    return v;
}
template <s32 P>
inline u32 Znc(const SAluRegs& c, u32 v, bool carry) {
    SetZNC<P>(c, v, carry);
    return v;
}
template <s32 P>
inline u32 CarryIn(const SAluRegs& c) {
    if constexpr (kLazyFlags<P>) return (c.rest >> 8) & 1;
    return (c.flags >> 8) & 1;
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

RISC_ALU(Add) {
    BinaryOp<T>(c, w, [](const SAluRegs& c, u32 n, u32 s) { return Znc<P>(c, n + s, s > ~n); });
}
RISC_ALU(Addc) {
    WaitFlags<T>(c);
    BinaryOp<T>(c, w, [](const SAluRegs& c, u32 n, u32 s) {
        const u32 t = n + CarryIn<P>(c);  // the carry-in wraps first and adds no carry of its own
        return Znc<P>(c, t + s, s > ~t);
    });
}
RISC_ALU(Addq) {
    const u32 q = Q32(w);
    UnaryOp<T, true>(c, w, [q](const SAluRegs& c, u32 n) { return Znc<P>(c, n + q, q > ~n); });
}
RISC_ALU(Addqt) {
    const u32 q = Q32(w);
    UnaryOp<T, false>(c, w, [q](const SAluRegs&, u32 n) { return n + q; });
}
RISC_ALU(Sub) {
    BinaryOp<T>(c, w, [](const SAluRegs& c, u32 n, u32 s) { return Znc<P>(c, n - s, s > n); });
}
RISC_ALU(Subc) {
    WaitFlags<T>(c);
    BinaryOp<T>(c, w, [](const SAluRegs& c, u32 n, u32 s) {
        const u32 t = s + CarryIn<P>(c);
        return Znc<P>(c, n - t, t > n);
    });
}
RISC_ALU(Subq) {
    const u32 q = Q32(w);
    UnaryOp<T, true>(c, w, [q](const SAluRegs& c, u32 n) { return Znc<P>(c, n - q, q > n); });
}
RISC_ALU(Subqt) {
    const u32 q = Q32(w);
    UnaryOp<T, false>(c, w, [q](const SAluRegs&, u32 n) { return n - q; });
}
RISC_ALU(Neg) {
    UnaryOp<T, true>(c, w, [](const SAluRegs& c, u32 n) { return Znc<P>(c, 0u - n, n != 0); });
}
RISC_ALU(And) {
    BinaryOp<T>(c, w, [](const SAluRegs& c, u32 n, u32 s) { return Zn<P>(c, n & s); });
}
RISC_ALU(Or) {
    BinaryOp<T>(c, w, [](const SAluRegs& c, u32 n, u32 s) { return Zn<P>(c, n | s); });
}
RISC_ALU(Xor) {
    BinaryOp<T>(c, w, [](const SAluRegs& c, u32 n, u32 s) { return Zn<P>(c, n ^ s); });
}
RISC_ALU(Not) {
    UnaryOp<T, true>(c, w, [](const SAluRegs& c, u32 n) { return Zn<P>(c, ~n); });
}
RISC_ALU(Btst) {
    const u32 bitNo = Field1(w), d = Field2(w);
    WaitReg<T>(c, d);
    const u32 bit = (c.bank[d] >> bitNo) & 1;
    // N and C both follow the tested bit only for bit 31
    const u32 nc = bitNo == 31 ? bit : 0;
    if constexpr (kLazyFlags<P>) {
        c.zn = static_cast<s64>(static_cast<u64>(nc) << 63 | bit);  // Z = !bit, N = nc
        c.rest = nc << 8;
    } else {
        c.flags = (c.flags & ~0xFFFFu) | (bit ^ 1) | (nc << 4) | (nc << 8);
    }
    ReadyFlags<T>(c, 2);
}
RISC_ALU(Bset) {
    const u32 bitNo = Field1(w);
    WaitReg<T>(c, bitNo);  // the scoreboard reads the immediate's field as a register number
    UnaryOp<T, true>(c, w, [bitNo](const SAluRegs& c, u32 n) { return Zn<P>(c, n | (1u << bitNo)); });
}
RISC_ALU(Bclr) {
    const u32 bitNo = Field1(w);
    WaitReg<T>(c, bitNo);
    UnaryOp<T, true>(c, w, [bitNo](const SAluRegs& c, u32 n) { return Zn<P>(c, n & ~(1u << bitNo)); });
}
RISC_ALU(Mult) {
    BinaryOp<T>(c, w, [](const SAluRegs& c, u32 n, u32 s) { return Zn<P>(c, (n & 0xFFFF) * (s & 0xFFFF)); });
}
RISC_ALU(Imult) {
    BinaryOp<T>(c, w, [](const SAluRegs& c, u32 n, u32 s) {
        const s32 p = static_cast<s32>(static_cast<s16>(n)) * static_cast<s16>(s);
        return Zn<P>(c, static_cast<u32>(p));
    });
}
RISC_ALU(Abs) {
    UnaryOp<T, true>(c, w, [](const SAluRegs& c, u32 n) {
        const u32 v = (n >> 31) ? 0u - n : n;  // 0x80000000 stays as it is
        return Znc<P>(c, v, n >> 31);
    });
}

// sh/sha: a positive count shifts right (C = old bit 0), zero or negative shifts left (C = old bit 31);
// a magnitude of 32 or more clears the register.
RISC_ALU(Sh) {
    BinaryOp<T>(c, w, [](const SAluRegs& c, u32 n, u32 s) {
        const s64 count = static_cast<s32>(s);
        if (count > 0) return Znc<P>(c, count >= 32 ? 0 : n >> count, n & 1);
        return Znc<P>(c, -count >= 32 ? 0 : n << -count, n >> 31);
    });
}
RISC_ALU(Sha) {
    BinaryOp<T>(c, w, [](const SAluRegs& c, u32 n, u32 s) {
        const s64 count = static_cast<s32>(s);
        if (count > 0) return Znc<P>(c, count >= 32 ? 0 : static_cast<u32>(static_cast<s32>(n) >> count), n & 1);
        return Znc<P>(c, -count >= 32 ? 0 : n << -count, n >> 31);
    });
}
RISC_ALU(Shlq) {
    const u32 count = 32 - Field1(w);  // field 0 shifts by 32
    UnaryOp<T, true>(c, w, [count](const SAluRegs& c, u32 n) {
        return Znc<P>(c, count >= 32 ? 0 : n << count, n >> 31);
    });
}
RISC_ALU(Shrq) {
    const u32 count = Q32(w);
    UnaryOp<T, true>(c, w, [count](const SAluRegs& c, u32 n) {
        return Znc<P>(c, count >= 32 ? 0 : n >> count, n & 1);
    });
}
RISC_ALU(Sharq) {
    const u32 count = Q32(w);
    UnaryOp<T, true>(c, w, [count](const SAluRegs& c, u32 n) {
        return Znc<P>(c, count >= 32 ? 0 : static_cast<u32>(static_cast<s32>(n) >> count), n & 1);
    });
}
RISC_ALU(Ror) {
    BinaryOp<T>(c, w, [](const SAluRegs& c, u32 n, u32 s) {
        return Znc<P>(c, std::rotr(n, static_cast<int>(s & 31)), n >> 31);
    });
}
RISC_ALU(Rorq) {
    const u32 count = Q32(w) & 31;  // 32 is a full turn
    UnaryOp<T, true>(c, w, [count](const SAluRegs& c, u32 n) {
        return Znc<P>(c, std::rotr(n, static_cast<int>(count)), n >> 31);
    });
}
RISC_ALU(Cmp) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(c, s);
    WaitReg<T>(c, d);
    const u32 n = c.bank[d], v = c.bank[s];
    SetZNC<P>(c, n - v, v > n);
    ReadyFlags<T>(c, 2);
}
RISC_ALU(Cmpq) {
    const u32 d = Field2(w);
    WaitReg<T>(c, d);
    const u32 n = c.bank[d], v = static_cast<u32>(S5(Field1(w)));
    SetZNC<P>(c, n - v, v > n);
    ReadyFlags<T>(c, 2);
}

// GPU saturation: the signed value clamped to 0..max.
template <s32 P, u32 Max>
inline u32 SatUnsigned(const SAluRegs& c, u32 n) {
    const s32 v = static_cast<s32>(n);
    return Zn<P>(c, v < 0 ? 0u : std::min<u32>(static_cast<u32>(v), Max));
}
RISC_ALU(Sat8) { UnaryOp<T, true>(c, w, SatUnsigned<P, 0xFF>); }
RISC_ALU(Sat16) { UnaryOp<T, true>(c, w, SatUnsigned<P, 0xFFFF>); }
RISC_ALU(Sat24) { UnaryOp<T, true>(c, w, SatUnsigned<P, 0xFFFFFF>); }
RISC_ALU(PackUnpack) {
    const bool pack = Field1(w) == 0;
    UnaryOp<T, false>(c, w, [pack](const SAluRegs&, u32 n) {
        if (pack) return (n & 0xFF) | ((n >> 13) & 0xF) << 8 | ((n >> 22) & 0xF) << 12;
        return (n & 0xFF) | ((n >> 8) & 0xF) << 13 | ((n >> 12) & 0xF) << 22;
    });
}

// DSP modulo arithmetic: bits set in the modulo mask keep Rn's value.
RISC_ALU(Subqmod) {
    const u32 q = Q32(w);
    UnaryOp<T, true>(c, w, [q](const SAluRegs& c, u32 n) {
        const u32 m = c.r->moduloMask;
        return Znc<P>(c, (n & m) | ((n - q) & ~m), q > n);
    });
}
RISC_ALU(Addqmod) {
    const u32 q = Q32(w);
    UnaryOp<T, true>(c, w, [q](const SAluRegs& c, u32 n) {
        const u32 m = c.r->moduloMask;
        return Znc<P>(c, (n & m) | ((n + q) & ~m), q > ~n);
    });
}
RISC_ALU(Sat16s) {
    UnaryOp<T, true>(c, w, [](const SAluRegs& c, u32 n) {
        const s32 v = static_cast<s32>(n);
        return Zn<P>(c, v >= 32767 ? 0x7FFFu : v <= -32768 ? 0xFFFF8000u : n);
    });
}
RISC_ALU(Sat32s) {
    UnaryOp<T, true>(c, w, [](const SAluRegs& c, u32 n) {
        // the accumulator's upper bits (its sign-extended top) above Rn
        const s64 v = static_cast<s64>((static_cast<u64>(c.r->accumulator) & 0xFFFFFFFF00000000ull) | n);
        return Zn<P>(c, v >= 0x7FFFFFFF ? 0x7FFFFFFFu : v <= -0x80000000ll ? 0x80000000u : n);
    });
}
RISC_ALU(Mirror) {
    UnaryOp<T, true>(c, w, [](const SAluRegs& c, u32 n) {
        const u8* t = kBitReverse.table;
        return Zn<P>(c, static_cast<u32>(t[n & 0xFF]) << 24 | static_cast<u32>(t[(n >> 8) & 0xFF]) << 16 |
                         static_cast<u32>(t[(n >> 16) & 0xFF]) << 8 | t[n >> 24]);
    });
}

RISC_ALU(Move) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(c, s);
    c.bank[d] = c.bank[s];
    ReadyReg<T>(c, d, 1);
}
RISC_ALU(Moveq) {
    const u32 d = Field2(w);
    c.bank[d] = Field1(w);
    ReadyReg<T>(c, d, 1);
}
RISC_ALU(Moveta) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(c, s);
    c.r->otherBank[d] = c.bank[s];
    if constexpr (T) c.r->otherReady[d] = c.cycle + 1;
}
RISC_ALU(Movefa) {
    const u32 s = Field1(w), d = Field2(w);
    if constexpr (T) WaitUntil(c.cycle, c.r->otherReady[s]);
    c.bank[d] = c.r->otherBank[s];
    ReadyReg<T>(c, d, 1);
}
RISC_ALU(MovePc) {
    const u32 d = Field2(w);
    c.bank[d] = c.pc - 2;
    ReadyReg<T>(c, d, 1);
}
RISC_ALU(Mtoi) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(c, s);
    const u32 v = c.bank[s];
    const u32 m = (v & 0x7FFFFF) | 0x800000;
    const u32 res = (v >> 31) ? 0u - m : m;
    c.bank[d] = res;
    if constexpr (kLazyFlags<P>) {
        SetZN<P>(c, res | 1);  // never zero: Z stays clear
    } else {
        c.flags = (c.flags & ~0xFFu) | ((res >> 31) << 4);
    }
    ReadyReg<T>(c, d, 2);
    ReadyFlags<T>(c, 2);
}
RISC_ALU(Normi) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(c, s);
    const u32 v = c.bank[s];
    const u32 res = v == 0 ? 0u : static_cast<u32>((31 - std::countl_zero(v)) - 23);
    c.bank[d] = Zn<P>(c, res);
    ReadyReg<T>(c, d, 2);
    ReadyFlags<T>(c, 2);
}


// The multiply-accumulate unit. resmac's handler (risc_ops_flow.cpp) looks for the escapes behind
// `resmac r31` first; the run loop does that itself.
RISC_ALU(Imultn) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(c, s);
    WaitReg<T>(c, d);
    const s32 p = static_cast<s32>(static_cast<s16>(c.bank[s])) * static_cast<s16>(c.bank[d]);
    c.r->accumulator = p;
    SetZN<P>(c, static_cast<u32>(p));
    HoldInterrupts(c, 3);
    ReadyFlags<T>(c, 2);
}
RISC_ALU(Imacn) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(c, s);
    WaitReg<T>(c, d);
    const s32 p = static_cast<s32>(static_cast<s16>(c.bank[s])) * static_cast<s16>(c.bank[d]);
    // the accumulator is 40 bits wide
    c.r->accumulator =
        SignExtend40(static_cast<s64>(static_cast<u64>(c.r->accumulator) + static_cast<u64>(static_cast<s64>(p))));
    HoldInterrupts(c, 3);
}
template <s32 P, bool T>
[[gnu::always_inline]] inline void Alu_Resmac(const SAluRegs& c, u16 w) {
    const u32 d = Field2(w);
    c.bank[d] = static_cast<u32>(c.r->accumulator);
    ReadyReg<T>(c, d, 2);
}

// nop and the DSP's opcode 62 on the loop's registers.
template <s32 P, bool T>
[[gnu::always_inline]] inline void Alu_Nothing(const SAluRegs&, u16) {}

// Opcode -> the instruction on SAluRegs, for processor P and timed mode T, where the dispatch table
// (RISC_TABLE) holds the same instruction's Op_<name> or Risc_OpNothing; null where it holds another
// handler. The run loop builds these in.
using FnAluStep = void (*)(const SAluRegs& c, u16 w);
#define RISC_ALU_PICK(P, T, gpu, dsp) (P == kRisc_Gpu ? Alu_##gpu<P, T> : Alu_##dsp<P, T>)
template <s32 P, bool T>
inline constexpr FnAluStep kRiscAluTable[64] = {
    /*  0 */ Alu_Add<P, T>, Alu_Addc<P, T>, Alu_Addq<P, T>, Alu_Addqt<P, T>,
    /*  4 */ Alu_Sub<P, T>, Alu_Subc<P, T>, Alu_Subq<P, T>, Alu_Subqt<P, T>,
    /*  8 */ Alu_Neg<P, T>, Alu_And<P, T>, Alu_Or<P, T>, Alu_Xor<P, T>,
    /* 12 */ Alu_Not<P, T>, Alu_Btst<P, T>, Alu_Bset<P, T>, Alu_Bclr<P, T>,
    /* 16 */ Alu_Mult<P, T>, Alu_Imult<P, T>, Alu_Imultn<P, T>, nullptr,  // resmac: the run loop's own place
    /* 20 */ Alu_Imacn<P, T>, nullptr, Alu_Abs<P, T>, Alu_Sh<P, T>,
    /* 24 */ Alu_Shlq<P, T>, Alu_Shrq<P, T>, Alu_Sha<P, T>, Alu_Sharq<P, T>,
    /* 28 */ Alu_Ror<P, T>, Alu_Rorq<P, T>, Alu_Cmp<P, T>, Alu_Cmpq<P, T>,
    /* 32 */ RISC_ALU_PICK(P, T, Sat8, Subqmod), RISC_ALU_PICK(P, T, Sat16, Sat16s), Alu_Move<P, T>,
    /* 35 */ Alu_Moveq<P, T>, Alu_Moveta<P, T>, Alu_Movefa<P, T>, nullptr,
    /* 39 */ nullptr, nullptr, nullptr, P == kRisc_Gpu ? nullptr : Alu_Sat32s<P, T>,
    /* 43 */ nullptr, nullptr,
    /* 45 */ nullptr, nullptr, nullptr, P == kRisc_Gpu ? nullptr : Alu_Mirror<P, T>,
    /* 49 */ nullptr, nullptr,
    /* 51 */ Alu_MovePc<P, T>, nullptr, nullptr, nullptr,
    /* 55 */ Alu_Mtoi<P, T>, Alu_Normi<P, T>, Alu_Nothing<P, T>,
    /* 58 */ nullptr, nullptr,
    /* 60 */ nullptr, nullptr,
    /* 62 */ RISC_ALU_PICK(P, T, Sat24, Nothing), RISC_ALU_PICK(P, T, PackUnpack, Addqmod),
};
#undef RISC_ALU_PICK
// Whether kRiscAluTable<P, T> holds the opcode's instruction (the same for both modes): a test the
// compiler can make of a constant, which a test of the table's entries is not.
template <s32 P>
constexpr bool Risc_OnAluRegs(u32 opcode) {
    if (opcode == 19 || opcode == 21) return false;                        // resmac, div
    if ((opcode >= 38 && opcode <= 50) || (opcode >= 58 && opcode <= 61))  // movei, loads and stores
        return P == kRisc_Dsp && (opcode == 42 || opcode == 48);           // the DSP's sat32s, mirror
    return opcode < 52 || opcode > 54;                                     // jump, jr, mmult
}

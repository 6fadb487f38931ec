/*
 * Computes a two-operand result and writes the guest flags straight into the processor state. Alu
 * fixes the operation at compile time, for handlers whose opcode names it, while AluDyn picks the
 * same code from a runtime number. IncDec stands apart because it must preserve CF. None of them
 * stores the result, so the caller decides whether to write it back.
 */
#pragma once
// The eight two-operand operations with their exact flags, shared by every family that uses them.
#include "script/x86/x86_internal.h"

namespace x86 {

// The values are the hardware's operation numbers, used in opcode rows and ModRM reg fields;
// reordering them would break decoding.
enum : u32 { kAluAdd = 0, kAluOr, kAluAdc, kAluSbb, kAluAnd, kAluSub, kAluXor, kAluCmp };

template <u32 OP, typename T>
inline T Alu(SX86Cpu* c, T d, T s)
{
    constexpr u32 W = sizeof(T) * 8;
    constexpr u64 MSB = u64(1) << (W - 1);
    T r;
    if constexpr (OP == kAluAdd || OP == kAluAdc) {
        const u64 cin = OP == kAluAdc ? c->CF : 0;
        const u64 full = u64(d) + u64(s) + cin;
        r = T(full);
        c->CF = u8((full >> W) & 1);
        // Signed overflow means both operands differ in sign from the result: 0x7F + 0x01 gives
        // 0x80.
        c->OF = ((u64(d ^ r) & u64(s ^ r)) & MSB) != 0;
        c->AF = u8((u32(d ^ s ^ r) >> 4) & 1);
    } else if constexpr (OP == kAluSub || OP == kAluSbb || OP == kAluCmp) {
        const u64 cin = OP == kAluSbb ? c->CF : 0;
        r = T(u64(d) - u64(s) - cin);
        // The 64-bit sum keeps s + cin from wrapping when s is 0xFFFFFFFF and a borrow comes in.
        c->CF = u64(d) < u64(s) + cin;
        c->OF = ((u64(d ^ s) & u64(d ^ r)) & MSB) != 0;
        c->AF = u8((u32(d ^ s ^ r) >> 4) & 1);
    } else {
        if constexpr (OP == kAluOr) r = T(d | s);
        else if constexpr (OP == kAluAnd) r = T(d & s);
        else r = T(d ^ s);
        c->CF = 0;
        c->OF = 0;
    }
    c->ZF = r == 0;
    c->SF = u8((u64(r) & MSB) != 0);
    c->PF = kX86ParityTable[u8(r)];
    return r;
}

template <typename T>
inline T AluDyn(SX86Cpu* c, u32 op, T d, T s)
{
    switch (op) {
    case 0: return Alu<0, T>(c, d, s);
    case 1: return Alu<1, T>(c, d, s);
    case 2: return Alu<2, T>(c, d, s);
    case 3: return Alu<3, T>(c, d, s);
    case 4: return Alu<4, T>(c, d, s);
    case 5: return Alu<5, T>(c, d, s);
    case 6: return Alu<6, T>(c, d, s);
    default: return Alu<7, T>(c, d, s);
    }
}

// INC / DEC: CF keeps its value.
template <typename T>
inline T IncDec(SX86Cpu* c, T d, bool dec)
{
    constexpr u32 W = sizeof(T) * 8;
    const T r = dec ? T(d - 1) : T(d + 1);
    // Overflow has one possible operand per direction: the largest positive value for INC, the
    // most negative for DEC.
    const T edge = dec ? T(T(1) << (W - 1)) : T((T(1) << (W - 1)) - 1);
    c->OF = d == edge;
    c->AF = u8((u32(d ^ r) >> 4) & 1);
    c->ZF = r == 0;
    c->SF = u8(r >> (W - 1));
    c->PF = kX86ParityTable[u8(r)];
    return r;
}

}  // namespace x86

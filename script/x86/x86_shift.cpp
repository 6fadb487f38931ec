// Shift group 0xC0, 0xC1, 0xD0-0xD3: ROL, ROR, RCL, RCR, SHL/SAL, SHR, SAR.
#include "script/x86/x86_families.h"

using namespace x86;

namespace {

// Computes one shift or rotate in 64 bits, so bits leaving the operand are still there for CF.
// Expects n in 0-31, which OpShift ensures.
template <typename T>
T ShiftOp(SX86Cpu* c, u32 op, T v, u32 n)
{
    constexpr u32 W = sizeof(T) * 8;
    constexpr u64 MASK = (W == 32) ? 0xFFFFFFFFull : 0xFFull;
    auto msb = [](u64 x) -> u8 { return u8((x >> (W - 1)) & 1); };
    auto bit = [](u64 x, u32 b) -> u8 { return u8((x >> b) & 1); };
    // A zero count must leave all flags as they were.
    if (n == 0) return v;
    u64 r = v;
    switch (op) {
    case 0: {  // ROL
        // A byte rotated by 8 comes back unchanged, yet CF and OF are still updated from it.
        const u32 k = n % W;
        r = k ? (((u64(v) << k) | (u64(v) >> (W - k))) & MASK) : v;
        c->CF = bit(r, 0);
        c->OF = msb(r) ^ c->CF;
        return T(r);
    }
    case 1: {  // ROR
        const u32 k = n % W;
        r = k ? (((u64(v) >> k) | (u64(v) << (W - k))) & MASK) : v;
        c->CF = msb(r);
        c->OF = msb(r) ^ bit(r, W - 2);
        return T(r);
    }
    case 2:
    case 3: {  // RCL, RCR: rotate the (W + 1)-bit quantity CF:v
        // A byte with carry repeats after 9 steps. The 32-bit form repeats after 33, beyond any
        // count allowed here. RCL of 0x80 by 1 with CF clear gives 0x00 and CF = 1.
        const u32 k = (W == 8) ? n % 9 : n;
        if (k) {
            const u64 wide = (u64(c->CF) << W) | v;
            const u64 wideMask = (MASK << 1) | 1;
            const u64 x = (op == 2) ? (((wide << k) | (wide >> (W + 1 - k))) & wideMask)
                                    : (((wide >> k) | (wide << (W + 1 - k))) & wideMask);
            r = x & MASK;
            c->CF = u8((x >> W) & 1);
        }
        if (op == 2) c->OF = msb(r) ^ c->CF;
        else c->OF = msb(r) ^ bit(r, W - 2);
        // Rotates return here and above, so they never reach the ZF, SF and PF updates at the end.
        return T(r);
    }
    case 4:
    case 6:  // SHL / SAL
        r = n < W ? ((u64(v) << n) & MASK) : 0;
        // CF is the last bit shifted out. A byte count of 8 still yields bit 0, while larger
        // counts yield 0.
        c->CF = n <= W ? bit(v, W - n) : 0;
        if (n == 1) c->OF = msb(r) ^ c->CF;
        break;
    case 5:  // SHR
        r = n < W ? (u64(v) >> n) : 0;
        c->CF = n <= W ? bit(v, n - 1) : 0;
        if (n == 1) c->OF = msb(v);
        break;
    default: {  // SAR
        const s64 sv = (W == 8) ? s64(s8(u8(v))) : s64(s32(u32(v)));
        // Capping the count fills the result with copies of the sign bit for oversized byte
        // shifts.
        const u32 k = n < W ? n : W - 1;
        r = u64(sv >> k) & MASK;
        c->CF = n < W ? bit(u64(sv), n - 1) : msb(v);
        if (n == 1) c->OF = 0;
        break;
    }
    }
    c->ZF = r == 0;
    c->SF = msb(r);
    c->PF = kX86ParityTable[r & 0xFF];
    return T(r);
}

// COUNT: 0 imm8, 1 one, 2 CL.
template <typename T, u32 COUNT>
void OpShift(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const u32 op = (modrm >> 3) & 7;
    const bool mem = IsMem(modrm);
    const u32 addr = mem ? X86_DecodeAddress(c, modrm) : 0;
    T v;
    if constexpr (sizeof(T) == 1) v = mem ? c->read8(c, addr) : Reg8(c, kX86ModRMRegTable[modrm].rm8);
    else v = mem ? c->read32(c, addr) : Reg32(c, kX86ModRMRegTable[modrm].rm32);
    // An immediate count follows any displacement, so it must be fetched after the address is
    // decoded.
    u32 n = COUNT == 0 ? Fetch8(c) : COUNT == 1 ? 1u : (c->ECX & 0xFF);
    // Only five bits count, for bytes too: 33 acts as 1.
    n &= 31;
    const T r = ShiftOp<T>(c, op, v, n);
    if constexpr (sizeof(T) == 1) {
        if (mem) c->write8(c, addr, r);
        else Reg8(c, kX86ModRMRegTable[modrm].rm8) = r;
    } else {
        if (mem) c->write32(c, addr, r);
        else Reg32(c, kX86ModRMRegTable[modrm].rm32) = r;
    }
    c->cycles += 2;
}

}  // namespace

// The opcode pairs differ in where the count comes from: immediate, one, or CL.
void X86_InstallShift(SX86OpFn* t)
{
    X86_Claim(t, 256 + 0xC0, OpShift<u8, 0>);
    X86_Claim(t, 256 + 0xC1, OpShift<u32, 0>);
    X86_Claim(t, 256 + 0xD0, OpShift<u8, 1>);
    X86_Claim(t, 256 + 0xD1, OpShift<u32, 1>);
    X86_Claim(t, 256 + 0xD2, OpShift<u8, 2>);
    X86_Claim(t, 256 + 0xD3, OpShift<u32, 2>);
}

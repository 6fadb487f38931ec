// Instructions behind the 0x0F escape (486 set without CPUID/RDTSC): system forms, SETcc,
// bit tests, double shifts, IMUL, CMPXCHG, MOVZX/MOVSX, BSF/BSR, XADD and BSWAP.
#include <utility>

#include "script/x86/x86_alu.h"
#include "script/x86/x86_families.h"

using namespace x86;

namespace {

// Decodes the operand once and hands the address back in addr, so a read-modify-write handler can
// pass it on to WriteEv. Decoding again would take further bytes from the instruction stream. For
// a register operand addr is left unchanged, which is why callers preset it to 0.
inline u32 ReadEv(SX86Cpu* c, u8 modrm, u32& addr)
{
    if (IsMem(modrm)) {
        addr = X86_DecodeAddress(c, modrm);
        return c->read32(c, addr);
    }
    return Reg32(c, kX86ModRMRegTable[modrm].rm32);
}
inline void WriteEv(SX86Cpu* c, u8 modrm, u32 addr, u32 v)
{
    if (IsMem(modrm)) c->write32(c, addr, v);
    else Reg32(c, kX86ModRMRegTable[modrm].rm32) = v;
}

void OpGroup6(SX86Cpu* c, u32) { (void)Fetch8(c); }

template <bool LAR>
void OpLarLsl(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    if (!ProtectedMode(c)) return;
    c->ZF = 0;
    if (IsMem(modrm)) (void)c->read32(c, X86_DecodeAddress(c, modrm));
    if (LAR) c->cycles += IsMem(modrm) ? 16 : 15;
}

void OpClts(SX86Cpu* c, u32)
{
    c->cr[0] &= ~8u;
    c->cycles += 6;
}

// The mod bits are not tested: the low three bits name a general register, so there is no memory
// form.
void OpMovFromCr(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const u32 n = (modrm >> 3) & 7;
    // CR5-CR7 do not exist on this processor and read 0.
    GprN(c, modrm & 7) = n < 5 ? c->cr[n] : 0;
    c->cycles += 6;
}

void OpMovFromDr(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const u32 n = (modrm >> 3) & 7;
    GprN(c, modrm & 7) = c->dr[n];
    c->cycles += n < 4 ? 22 : n < 6 ? 0 : 16;
}

// A write to CR1 or CR5-CR7 is dropped and its kCost entry is 0. The ModRM byte is still consumed,
// so decoding stays in step.
void OpMovToCr(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const u32 n = (modrm >> 3) & 7;
    const u32 v = GprN(c, modrm & 7);
    static const u8 kCost[8] = {11, 0, 4, 5, 1, 0, 0, 0};
    if (n == 0 || n == 2 || n == 3 || n == 4) c->cr[n] = v;
    c->cycles += kCost[n];
}

void OpMovToDr(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const u32 n = (modrm >> 3) & 7;
    if (n != 4 && n != 5) c->dr[n] = GprN(c, modrm & 7);
    c->cycles += n < 4 ? 22 : n < 6 ? 0 : 14;
}

void OpMovTr(SX86Cpu* c, u32)
{
    (void)Fetch8(c);
    c->cycles += 1;
}

// CC is the low nibble of the opcode, bound by ClaimRows. The result is one byte, 0 or 1, so the
// rest of a destination register survives.
template <u32 CC>
void OpSetcc(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const u8 v = Condition(c, CC) ? 1 : 0;
    if (IsMem(modrm)) {
        c->write8(c, X86_DecodeAddress(c, modrm), v);
        c->cycles += 5;
    } else {
        Reg8(c, kX86ModRMRegTable[modrm].rm8) = v;
        c->cycles += 4;
    }
}

template <u32 SEG>
void OpPushFsGs(SX86Cpu* c, u32)
{
    if (ProtectedMode(c)) return NotProvided(c, 2);
    PushSelector(c, c->seg[SEG].selector);
    c->cycles += 2;
}

// KIND: 0 BT, 1 BTS, 2 BTR, 3 BTC
inline u32 BitApply(SX86Cpu* c, u32 kind, u32 v, u32 bit)
{
    const u32 mask = 1u << bit;
    // CF takes the bit as it was before the change, so it must come from v and not from the
    // returned value. Callers reduce bit to 0-31 first, since a shift by 32 or more is undefined.
    c->CF = (v & mask) != 0;
    switch (kind) {
    case 1: return v | mask;
    case 2: return v & ~mask;
    case 3: return v ^ mask;
    default: return v;
    }
}

template <u32 KIND>
void OpBitReg(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const u32 g = Reg32(c, kX86ModRMRegTable[modrm].reg32);
    // With a register operand the bit number wraps modulo 32, so 37 means bit 5. g was copied
    // beforehand, so one register may serve as both operands.
    if (!IsMem(modrm)) {
        u32& r = Reg32(c, kX86ModRMRegTable[modrm].rm32);
        r = BitApply(c, KIND, r, g & 31);
        c->cycles += KIND == 0 ? 3 : 6;
        return;
    }
    u32 seg;
    // The offset and the segment come back separately because the doubleword step, and the 64 KB
    // wrap of 16-bit addressing, must be applied before the segment base is added. For g = 37 the
    // step is +4 and the bit is 5; for g = -1 the step is -4 and the bit is 31.
    const u32 off = X86_DecodeOffset(c, modrm, &seg);
    // The bit offset is signed and selects a doubleword anywhere around the operand.
    u32 at = off + 4u * u32(s32(g) >> 5);
    if (!c->addressSize32) at &= 0xFFFF;
    const u32 addr = c->seg[seg].base + at;
    const u32 v = c->read32(c, addr);
    const u32 r = BitApply(c, KIND, v, g & 31);
    if (KIND != 0) c->write32(c, addr, r);
    c->cycles += KIND == 0 ? 12 : 13;
}

void OpBitImm(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const u32 sub = (modrm >> 3) & 7;
    if (sub < 4) return;
    // Reg field values 4-7 become BitApply kinds 0-3.
    const u32 kind = sub - 4;
    const bool mem = IsMem(modrm);
    u32 addr = 0;
    const u32 v = ReadEv(c, modrm, addr);
    // The immediate follows any displacement bytes, so it must be fetched after ReadEv has decoded
    // the operand. Masking to 31 keeps the access inside the addressed doubleword, unlike the
    // memory form of OpBitReg.
    const u32 bit = Fetch8(c) & 31;
    const u32 r = BitApply(c, kind, v, bit);
    if (kind != 0) WriteEv(c, modrm, addr, r);
    if (kind == 0) c->cycles += mem ? 6 : 3;
    else c->cycles += mem ? 8 : 6;
}

template <bool LEFT, bool CL>
void OpDoubleShift(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    u32 addr = 0;
    const u32 d = ReadEv(c, modrm, addr);
    const u32 s = Reg32(c, kX86ModRMRegTable[modrm].reg32);
    const u32 n = (CL ? c->ECX : Fetch8(c)) & 31;
    u32 r = d;
    // A zero count must leave the flags alone, and the test also avoids the undefined shift by 32
    // - 0 = 32.
    if (n) {
        if (LEFT) {
            r = (d << n) | (s >> (32 - n));
            // CF is the last bit shifted out of d. With d = 0x80000001, s = 0xF0000000 and n = 4,
            // r is 0x0000001F and CF is bit 28 of d, which is 0.
            c->CF = (d >> (32 - n)) & 1;
            c->OF = u8((r >> 31) ^ c->CF);
        } else {
            r = (d >> n) | (s << (32 - n));
            c->CF = (d >> (n - 1)) & 1;
            // OF reports whether the top two bits of the result differ; after a shift by 1 that
            // means the sign changed.
            c->OF = u8(((r >> 31) ^ (r >> 30)) & 1);
        }
        SetSZP32(c, r);
    }
    WriteEv(c, modrm, addr, r);
    c->cycles += IsMem(modrm) ? 7 : 3;
}

void OpImulGvEv(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    u32 addr = 0;
    const u32 e = ReadEv(c, modrm, addr);
    u32& g = Reg32(c, kX86ModRMRegTable[modrm].reg32);
    const s64 p = s64(s32(g)) * s64(s32(e));
    g = u32(u64(p));
    // The full 64-bit product is compared with its low half sign-extended; a difference means it
    // did not fit. 0x10000 times 0x10000 gives 0x100000000, so g becomes 0 and both flags are set.
    c->CF = c->OF = p != s64(s32(g));
    c->cycles += 41;
}

template <typename T>
void OpCmpxchg(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const SX86ModRMRegs& m = kX86ModRMRegTable[modrm];
    const bool mem = IsMem(modrm);
    const u32 addr = mem ? X86_DecodeAddress(c, modrm) : 0;
    if constexpr (sizeof(T) == 1) {
        // Register table entries are byte offsets into SX86Cpu, so the offset of EAX used with
        // Reg8 gives AL, the low byte on a little-endian host.
        u8& acc = Reg8(c, offsetof(SX86Cpu, EAX));
        const u8 e = mem ? c->read8(c, addr) : Reg8(c, m.rm8);
        if (acc == e) {
            c->ZF = 1;
            if (mem) c->write8(c, addr, Reg8(c, m.reg8));
            else Reg8(c, m.rm8) = Reg8(c, m.reg8);
            c->cycles += mem ? 7 : 6;
        } else {
            c->ZF = 0;
            // On a mismatch the accumulator receives the value found, so a retry loop need not
            // load it again.
            acc = e;
            c->cycles += mem ? 10 : 9;
        }
    } else {
        const u32 e = mem ? c->read32(c, addr) : Reg32(c, m.rm32);
        if (c->EAX == e) {
            c->ZF = 1;
            if (mem) c->write32(c, addr, Reg32(c, m.reg32));
            else Reg32(c, m.rm32) = Reg32(c, m.reg32);
            c->cycles += mem ? 7 : 6;
        } else {
            c->ZF = 0;
            c->EAX = e;
            c->cycles += mem ? 10 : 9;
        }
    }
}

template <bool WORD, bool SIGNED>
void OpMovExtend(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const SX86ModRMRegs& m = kX86ModRMRegTable[modrm];
    u32 v;
    if (WORD) {
        const u16 w = IsMem(modrm) ? c->read16(c, X86_DecodeAddress(c, modrm)) : GetReg16(c, m.rm16);
        // The casts through a signed type copy the top bit upwards: 0x8000 becomes 0xFFFF8000 when
        // SIGNED and 0x00008000 otherwise.
        v = SIGNED ? u32(s32(s16(w))) : w;
    } else {
        const u8 b = IsMem(modrm) ? c->read8(c, X86_DecodeAddress(c, modrm)) : Reg8(c, m.rm8);
        v = SIGNED ? u32(s32(s8(b))) : b;
    }
    Reg32(c, m.reg32) = v;
    c->cycles += IsMem(modrm) ? 6 : 3;
}

template <bool REVERSE>
void OpBitScan(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    u32 addr = 0;
    const u32 v = ReadEv(c, modrm, addr);
    // A zero source leaves the destination register untouched and returns early, because
    // __builtin_clz and __builtin_ctz are undefined for 0.
    if (v == 0) {
        c->ZF = 1;
        c->cycles += REVERSE ? 9 : 11;
        return;
    }
    c->ZF = 0;
    const u32 index = REVERSE ? u32(31 - __builtin_clz(v)) : u32(__builtin_ctz(v));
    Reg32(c, kX86ModRMRegTable[modrm].reg32) = index;
    // The cost grows by 3 for each bit passed over before the hit. For v = 0x50, BSF finds bit 4
    // and costs 11 + 12 = 23; BSR finds bit 6 and costs 9 + 75 = 84.
    c->cycles += REVERSE ? 9 + 3 * (31 - index) : 11 + 3 * index;
}

template <typename T>
void OpXadd(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const SX86ModRMRegs& m = kX86ModRMRegTable[modrm];
    if constexpr (sizeof(T) == 1) {
        u8& g = Reg8(c, m.reg8);
        if (IsMem(modrm)) {
            const u32 addr = X86_DecodeAddress(c, modrm);
            const u8 e = c->read8(c, addr);
            c->write8(c, addr, Alu<kAluAdd, u8>(c, e, g));
            g = e;
            c->cycles += 20;
        } else {
            u8& e = Reg8(c, m.rm8);
            const u8 old = e;
            const u8 sum = Alu<kAluAdd, u8>(c, e, g);
            // g is written before e so that the sum wins when both name the same register: if it
            // holds 5, XADD leaves 10.
            g = old;
            e = sum;
            c->cycles += 10;
        }
    } else {
        u32& g = Reg32(c, m.reg32);
        if (IsMem(modrm)) {
            const u32 addr = X86_DecodeAddress(c, modrm);
            const u32 e = c->read32(c, addr);
            c->write32(c, addr, Alu<kAluAdd, u32>(c, e, g));
            g = e;
            c->cycles += 20;
        } else {
            u32& e = Reg32(c, m.rm32);
            const u32 old = e;
            const u32 sum = Alu<kAluAdd, u32>(c, e, g);
            g = old;
            e = sum;
            c->cycles += 10;
        }
    }
}

template <u32 R>
void OpBswap(SX86Cpu* c, u32)
{
    GprN(c, R) = __builtin_bswap32(GprN(c, R));
    c->cycles += 1;
}

// Expands to one claim per condition code: I = 4 binds OpSetcc<4> to opcode 0x94.
template <u32... I>
void ClaimRows(SX86OpFn* t, std::integer_sequence<u32, I...>)
{
    (X86_Claim(t, 0x90 + I, OpSetcc<I>), ...);
}
// The register number is the low three bits of the opcode, so I = 3 claims 0xCB for EBX.
template <u32... I>
void ClaimBswap(SX86OpFn* t, std::integer_sequence<u32, I...>)
{
    (X86_Claim(t, 0xC8 + I, OpBswap<I>), ...);
}

}  // namespace

// The table is indexed by the byte that follows 0x0F. Opcodes not listed here get no handler from
// this function.
void X86_InstallTwoByte(SX86OpFn* t)
{
    X86_Claim(t, 0x00, OpGroup6);
    X86_Claim(t, 0x02, OpLarLsl<true>);
    X86_Claim(t, 0x03, OpLarLsl<false>);
    X86_Claim(t, 0x06, OpClts);
    X86_Claim(t, 0x20, OpMovFromCr);
    X86_Claim(t, 0x21, OpMovFromDr);
    X86_Claim(t, 0x22, OpMovToCr);
    X86_Claim(t, 0x23, OpMovToDr);
    X86_Claim(t, 0x24, OpMovTr);
    X86_Claim(t, 0x26, OpMovTr);
    ClaimRows(t, std::make_integer_sequence<u32, 16>{});
    X86_Claim(t, 0xA0, OpPushFsGs<kSegFS>);
    X86_Claim(t, 0xA8, OpPushFsGs<kSegGS>);
    X86_Claim(t, 0xA1, X86_OpPopSegment);
    X86_Claim(t, 0xA9, X86_OpPopSegment);
    X86_Claim(t, 0xA3, OpBitReg<0>);
    X86_Claim(t, 0xAB, OpBitReg<1>);
    X86_Claim(t, 0xB3, OpBitReg<2>);
    X86_Claim(t, 0xBB, OpBitReg<3>);
    X86_Claim(t, 0xBA, OpBitImm);
    X86_Claim(t, 0xA4, OpDoubleShift<true, false>);
    X86_Claim(t, 0xA5, OpDoubleShift<true, true>);
    X86_Claim(t, 0xAC, OpDoubleShift<false, false>);
    X86_Claim(t, 0xAD, OpDoubleShift<false, true>);
    X86_Claim(t, 0xAF, OpImulGvEv);
    X86_Claim(t, 0xB0, OpCmpxchg<u8>);
    X86_Claim(t, 0xB1, OpCmpxchg<u32>);
    X86_Claim(t, 0xB2, X86_OpLoadFarPointer);
    X86_Claim(t, 0xB4, X86_OpLoadFarPointer);
    X86_Claim(t, 0xB5, X86_OpLoadFarPointer);
    X86_Claim(t, 0xB6, OpMovExtend<false, false>);
    X86_Claim(t, 0xB7, OpMovExtend<true, false>);
    X86_Claim(t, 0xBE, OpMovExtend<false, true>);
    X86_Claim(t, 0xBF, OpMovExtend<true, true>);
    X86_Claim(t, 0xBC, OpBitScan<false>);
    X86_Claim(t, 0xBD, OpBitScan<true>);
    X86_Claim(t, 0xC0, OpXadd<u8>);
    X86_Claim(t, 0xC1, OpXadd<u32>);
    ClaimBswap(t, std::make_integer_sequence<u32, 8>{});
}

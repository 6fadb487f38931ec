// Integer arithmetic and logic: the eight operations in six forms, the immediate group,
// INC/DEC of a register, TEST, three-operand IMUL and the decimal adjustments.
#include <type_traits>
#include <utility>

#include "script/x86/x86_alu.h"
#include "script/x86/x86_families.h"

using namespace x86;

namespace {

// FORM: 0 Eb,Gb  1 Ev,Gv  2 Gb,Eb  3 Gv,Ev  4 AL,Ib  5 EAX,Id
template <u32 OP, u32 FORM>
void OpAlu(SX86Cpu* c, u32)
{
    // CMP runs the same path as the other operations for its flags, but its result must never be
    // stored.
    constexpr bool kWrites = OP != kAluCmp;
    if constexpr (FORM == 4) {
        const u8 imm = Fetch8(c);
        // The offset of EAX names its lowest byte, which is AL on a little-endian host; the upper
        // 24 bits stay as they are.
        u8& al = Reg8(c, offsetof(SX86Cpu, EAX));
        const u8 r = Alu<OP, u8>(c, al, imm);
        if (kWrites) al = r;
        c->cycles += 2;
    } else if constexpr (FORM == 5) {
        const u32 imm = Fetch32(c);
        const u32 r = Alu<OP, u32>(c, c->EAX, imm);
        if (kWrites) c->EAX = r;
        c->cycles += 2;
    } else {
        const u8 modrm = Fetch8(c);
        const SX86ModRMRegs& m = kX86ModRMRegTable[modrm];
        if constexpr (FORM == 0 || FORM == 1) {
            using T = std::conditional_t<FORM == 0, u8, u32>;
            if (IsMem(modrm)) {
                // The address is decoded once and serves both the read and the write-back.
                // Decoding consumes SIB and displacement bytes from the instruction stream, so a
                // second call would eat into the next instruction.
                const u32 addr = X86_DecodeAddress(c, modrm);
                if constexpr (FORM == 0) {
                    const u8 r = Alu<OP, u8>(c, c->read8(c, addr), Reg8(c, m.reg8));
                    if (kWrites) c->write8(c, addr, r);
                } else {
                    const u32 r = Alu<OP, u32>(c, c->read32(c, addr), Reg32(c, m.reg32));
                    if (kWrites) c->write32(c, addr, r);
                }
                c->cycles += kWrites ? 7 : 5;
            } else {
                if constexpr (FORM == 0) {
                    u8& d = Reg8(c, m.rm8);
                    const T r = Alu<OP, u8>(c, d, Reg8(c, m.reg8));
                    if (kWrites) d = r;
                } else {
                    u32& d = Reg32(c, m.rm32);
                    const T r = Alu<OP, u32>(c, d, Reg32(c, m.reg32));
                    if (kWrites) d = r;
                }
                c->cycles += 2;
            }
        } else {
            if constexpr (FORM == 2) {
                // The source is fetched first and copied; the register is then both the first
                // operand and the destination.
                const u8 s = IsMem(modrm) ? c->read8(c, X86_DecodeAddress(c, modrm)) : Reg8(c, m.rm8);
                u8& d = Reg8(c, m.reg8);
                const u8 r = Alu<OP, u8>(c, d, s);
                if (kWrites) d = r;
            } else {
                const u32 s = IsMem(modrm) ? c->read32(c, X86_DecodeAddress(c, modrm)) : Reg32(c, m.rm32);
                u32& d = Reg32(c, m.reg32);
                const u32 r = Alu<OP, u32>(c, d, s);
                if (kWrites) d = r;
            }
            c->cycles += IsMem(modrm) ? 6 : 2;
        }
    }
}

// Group 1: 0x80/0x82 Eb,Ib; 0x81 Ev,Id; 0x83 Ev,Ib sign-extended.
template <u32 KIND>
void OpGroup1(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    // The reg field selects the operation here, not a register: ModRM 0xE8 holds 5 in it, so it is
    // SUB on register 0.
    const u32 op = (modrm >> 3) & 7;
    const bool mem = IsMem(modrm);
    // The address has to be decoded before the immediate is fetched, because SIB and displacement
    // bytes come first in the stream. The reverse order would take displacement bytes as the
    // immediate.
    const u32 addr = mem ? X86_DecodeAddress(c, modrm) : 0;
    if constexpr (KIND == 0) {
        const u8 imm = Fetch8(c);
        // Null marks the memory form; reg is dereferenced only when mem is false.
        u8* reg = mem ? nullptr : &Reg8(c, kX86ModRMRegTable[modrm].rm8);
        const u8 d = mem ? c->read8(c, addr) : *reg;
        const u8 r = AluDyn<u8>(c, op, d, imm);
        if (op != kAluCmp) {
            if (mem) c->write8(c, addr, r);
            else *reg = r;
        }
    } else {
        // The short form widens its byte with the sign, so 0xFF becomes 0xFFFFFFFF and an ADD with
        // it subtracts one.
        const u32 imm = KIND == 1 ? Fetch32(c) : u32(s32(s8(Fetch8(c))));
        u32* reg = mem ? nullptr : &Reg32(c, kX86ModRMRegTable[modrm].rm32);
        const u32 d = mem ? c->read32(c, addr) : *reg;
        const u32 r = AluDyn<u32>(c, op, d, imm);
        if (op != kAluCmp) {
            if (mem) c->write32(c, addr, r);
            else *reg = r;
        }
    }
    c->cycles += !mem ? 2 : (op == kAluCmp ? 5 : 7);
}

// The register number is part of the opcode, so each of the sixteen encodings gets its own
// instance and no ModRM byte is read. IncDec leaves CF alone, which lets a guest loop step a
// counter between ADC instructions.
template <u32 R, bool DEC>
void OpIncDecReg(SX86Cpu* c, u32)
{
    u32& r = GprN(c, R);
    r = IncDec<u32>(c, r, DEC);
    c->cycles += 2;
}

template <typename T>
void OpTest(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const SX86ModRMRegs& m = kX86ModRMRegTable[modrm];
    T d, s;
    if constexpr (sizeof(T) == 1) {
        s = Reg8(c, m.reg8);
        d = IsMem(modrm) ? c->read8(c, X86_DecodeAddress(c, modrm)) : Reg8(c, m.rm8);
    } else {
        s = Reg32(c, m.reg32);
        d = IsMem(modrm) ? c->read32(c, X86_DecodeAddress(c, modrm)) : Reg32(c, m.rm32);
    }
    // TEST is an AND whose result is dropped: only the flags change, CF and OF are cleared and AF
    // is left alone.
    const T r = T(d & s);
    c->CF = c->OF = 0;
    if constexpr (sizeof(T) == 1) SetSZP8(c, r);
    else SetSZP32(c, r);
    c->cycles += IsMem(modrm) ? 5 : 2;
}

template <bool IMM8>
void OpImulImm(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const bool mem = IsMem(modrm);
    // As in the immediate group, the operand's address bytes must be consumed before the immediate
    // that follows them.
    const u32 src = mem ? c->read32(c, X86_DecodeAddress(c, modrm)) : Reg32(c, kX86ModRMRegTable[modrm].rm32);
    const s32 imm = IMM8 ? s32(s8(Fetch8(c))) : s32(Fetch32(c));
    const s64 p = s64(s32(src)) * s64(imm);
    const u32 lo = u32(u64(p));
    Reg32(c, kX86ModRMRegTable[modrm].reg32) = lo;
    // CF and OF tell that the signed product does not fit in 32 bits. For 0x10000 * 0x10000 the
    // low word is 0 while p is 2^32, so both are set; for -2 * 3 the low word sign-extends back to
    // -6 and both are clear.
    c->CF = c->OF = p != s64(s32(lo));
    c->cycles += mem ? 43 : 42;
}

inline u8& AL(SX86Cpu* c) { return Reg8(c, offsetof(SX86Cpu, EAX)); }

void OpDaa(SX86Cpu* c, u32)
{
    // Both decisions use AL and CF as they were on entry, since the first correction changes them.
    // Adding packed 79 and 35 leaves 0xAE: the low digit E adds 6 for 0xB4, then 0xAE > 0x99 adds
    // 0x60, leaving 0x14 with CF set, which reads as 114.
    const u8 a = AL(c);
    const u8 cf = c->CF;
    if ((a & 0x0F) > 9 || c->AF) {
        const u32 sum = u32(AL(c)) + 6;
        AL(c) = u8(sum);
        c->CF = sum > 0xFF;
        c->AF = 1;
    }
    if (cf || a > 0x99) {
        AL(c) = u8(AL(c) + 0x60);
        c->CF = 1;
    }
    SetSZP8(c, AL(c));
    c->cycles += 4;
}

void OpDas(SX86Cpu* c, u32)
{
    // The entry values are saved for the same reason as in OpDaa. Packed 12 - 25 leaves 0xED with
    // CF and AF set: minus 6 is 0xE7, minus 0x60 is 0x87, and CF stays set as the borrow.
    const u8 a = AL(c);
    const u8 cf = c->CF;
    if ((a & 0x0F) > 9 || c->AF) {
        // The borrow has to be taken before AL is changed on the next line.
        c->CF = AL(c) < 6;
        AL(c) = u8(AL(c) - 6);
        c->AF = 1;
    }
    if (cf || a > 0x99) {
        AL(c) = u8(AL(c) - 0x60);
        c->CF = 1;
    }
    SetSZP8(c, AL(c));
    c->cycles += 4;
}

template <bool SUB>
void OpAsciiAdjust(SX86Cpu* c, u32)
{
    if ((AL(c) & 0x0F) > 9 || c->AF) {
        u16 ax = u16(c->EAX);
        // The correction works on all of AX, so a carry or borrow out of AL reaches AH before AH
        // gets its own step of one. After 8 + 5, AX 0x000D becomes 0x0013, AH goes to 1 and the
        // final mask leaves 0x0103.
        ax = SUB ? u16(ax - 6) : u16(ax + 6);
        u8 ah = u8(ax >> 8);
        ah = SUB ? u8(ah - 1) : u8(ah + 1);
        c->EAX = (c->EAX & 0xFFFF0000u) | (u32(ah) << 8) | (ax & 0xFF);
        c->AF = c->CF = 1;
    } else {
        c->AF = c->CF = 0;
    }
    AL(c) &= 0x0F;
    c->cycles += 4;
}

template <u32 OP>
void ClaimAluRow(SX86OpFn* t)
{
    // The opcode is the operation times 8 plus the form, so SUB (5) in form 3 lands on 0x2B.
    // Columns 6 and 7 of each row are not claimed here.
    X86_Claim(t, 256 + OP * 8 + 0, OpAlu<OP, 0>);
    X86_Claim(t, 256 + OP * 8 + 1, OpAlu<OP, 1>);
    X86_Claim(t, 256 + OP * 8 + 2, OpAlu<OP, 2>);
    X86_Claim(t, 256 + OP * 8 + 3, OpAlu<OP, 3>);
    X86_Claim(t, 256 + OP * 8 + 4, OpAlu<OP, 4>);
    X86_Claim(t, 256 + OP * 8 + 5, OpAlu<OP, 5>);
}

template <u32... R>
void ClaimIncDec(SX86OpFn* t, std::integer_sequence<u32, R...>)
{
    (X86_Claim(t, 256 + 0x40 + R, OpIncDecReg<R, false>), ...);
    (X86_Claim(t, 256 + 0x48 + R, OpIncDecReg<R, true>), ...);
}

}  // namespace

// Each slot may be claimed once, and the 256 offset selects the one-byte half of the table.
// Opcodes 0x80 and 0x82 share one handler.
void X86_InstallAlu(SX86OpFn* t)
{
    ClaimAluRow<0>(t);
    ClaimAluRow<1>(t);
    ClaimAluRow<2>(t);
    ClaimAluRow<3>(t);
    ClaimAluRow<4>(t);
    ClaimAluRow<5>(t);
    ClaimAluRow<6>(t);
    ClaimAluRow<7>(t);
    X86_Claim(t, 256 + 0x80, OpGroup1<0>);
    X86_Claim(t, 256 + 0x82, OpGroup1<0>);
    X86_Claim(t, 256 + 0x81, OpGroup1<1>);
    X86_Claim(t, 256 + 0x83, OpGroup1<2>);
    ClaimIncDec(t, std::make_integer_sequence<u32, 8>{});
    X86_Claim(t, 256 + 0x84, OpTest<u8>);
    X86_Claim(t, 256 + 0x85, OpTest<u32>);
    X86_Claim(t, 256 + 0x69, OpImulImm<false>);
    X86_Claim(t, 256 + 0x6B, OpImulImm<true>);
    X86_Claim(t, 256 + 0x27, OpDaa);
    X86_Claim(t, 256 + 0x2F, OpDas);
    X86_Claim(t, 256 + 0x37, OpAsciiAdjust<false>);
    X86_Claim(t, 256 + 0x3F, OpAsciiAdjust<true>);
}

// Immediate moves, TEST with the accumulator, LES/LDS, AAM/AAD/SALC/XLAT, ports, LOCK, HLT,
// the flag instructions and the unary / multiply / divide groups 0xF6, 0xF7 and 0xFE.
#include <utility>

#include "script/x86/x86_alu.h"
#include "script/x86/x86_families.h"

using namespace x86;

namespace {

inline u8& AL(SX86Cpu* c) { return Reg8(c, offsetof(SX86Cpu, EAX)); }
inline u8& AH(SX86Cpu* c) { return Reg8(c, offsetof(SX86Cpu, EAX) + 1); }

// TEST drops the AND result and keeps the flags; AL is not written and AF stays as it was.
void OpTestAlImm(SX86Cpu* c, u32)
{
    const u8 r = AL(c) & Fetch8(c);
    c->CF = c->OF = 0;
    SetSZP8(c, r);
    c->cycles += 2;
}

void OpTestEaxImm(SX86Cpu* c, u32)
{
    const u32 r = c->EAX & Fetch32(c);
    c->CF = c->OF = 0;
    SetSZP32(c, r);
    c->cycles += 2;
}

// R is the low three bits of the opcode, fixed at compile time, so there is no ModRM byte to
// decode.
template <u32 R>
void OpMovReg8Imm(SX86Cpu* c, u32)
{
    Gpr8N(c, R) = Fetch8(c);
    c->cycles += 2;
}

template <u32 R>
void OpMovReg32Imm(SX86Cpu* c, u32)
{
    GprN(c, R) = Fetch32(c);
    c->cycles += 2;
}

void OpMovEbImm(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    if (IsMem(modrm)) {
        // The address is decoded before the immediate is fetched because SIB and displacement
        // bytes precede the immediate in the code stream. Swapping the two would read the
        // displacement as data.
        const u32 addr = X86_DecodeAddress(c, modrm);
        c->write8(c, addr, Fetch8(c));
    } else {
        Reg8(c, kX86ModRMRegTable[modrm].rm8) = Fetch8(c);
    }
    c->cycles += 2;
}

void OpMovEvImm(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    if (IsMem(modrm)) {
        const u32 addr = X86_DecodeAddress(c, modrm);
        c->write32(c, addr, Fetch32(c));
    } else {
        Reg32(c, kX86ModRMRegTable[modrm].rm32) = Fetch32(c);
    }
    c->cycles += 2;
}

void OpAam(SX86Cpu* c, u32)
{
    const u8 imm = Fetch8(c);
    // A zero base would divide by zero on the host. The instruction then ends with its immediate
    // consumed, and registers, flags and cycles unchanged.
    if (imm == 0) return;
    const u8 al = AL(c);
    // With base 10, AL = 63 becomes AH = 6 and AL = 3.
    AH(c) = u8(al / imm);
    AL(c) = u8(al % imm);
    SetSZP8(c, AL(c));
    c->cycles += 17;
}

void OpAad(SX86Cpu* c, u32)
{
    const u8 imm = Fetch8(c);
    // Reverses AAM: AH = 6, AL = 3 and base 10 give 63. The sum is cut to eight bits, and AH must
    // be read here before the next line clears it.
    AL(c) = u8(AL(c) + AH(c) * imm);
    AH(c) = 0;
    SetSZP8(c, AL(c));
    c->cycles += 19;
}

void OpSalc(SX86Cpu* c, u32)
{
    // Spreads CF over AL and leaves the flags alone.
    AL(c) = c->CF ? 0xFF : 0;
    c->cycles += 3;
}

void OpXlat(SX86Cpu* c, u32)
{
    // AL counts as an unsigned index. With 16-bit addressing the sum wraps inside 64 KB before the
    // segment base is added.
    u32 off = c->EBX + AL(c);
    if (!c->addressSize32) off &= 0xFFFF;
    AL(c) = c->read8(c, DefaultDataSegBase(c) + off);
    c->cycles += 5;
}

// There are no ports: IN reads 0 and OUT goes nowhere.
void OpInAlImm(SX86Cpu* c, u32) { (void)Fetch8(c); AL(c) = 0; c->cycles += 27; }
// The port byte is still fetched, or eip would stop on it and run it as the next opcode.
void OpInEaxImm(SX86Cpu* c, u32) { (void)Fetch8(c); c->EAX = 0; c->cycles += 27; }
void OpOutImm(SX86Cpu* c, u32) { (void)Fetch8(c); c->cycles += 25; }
void OpInAlDx(SX86Cpu* c, u32) { AL(c) = 0; c->cycles += 25; }
void OpInEaxDx(SX86Cpu* c, u32) { c->EAX = 0; c->cycles += 25; }
void OpOutDx(SX86Cpu* c, u32) { c->cycles += 24; }

// Runs the following opcode as part of the same step, through the same table half that the
// installers here fill. The opcode field is updated first so that it agrees with the handler about
// to run.
void OpLock(SX86Cpu* c, u32)
{
    c->cycles += 1;
    const u8 op = Fetch8(c);
    c->opcode = op;
    kX86DispatchTable[256 + op](c, op);
}

// Ends the slice by using up its cycles. The eip is not moved back, so execution goes on after the
// HLT in the next slice.
void OpHlt(SX86Cpu* c, u32) { c->cycles = c->sliceLimit; }
// Relies on CF holding exactly 0 or 1.
void OpCmc(SX86Cpu* c, u32) { c->CF ^= 1; c->cycles += 2; }
void OpClc(SX86Cpu* c, u32) { c->CF = 0; c->cycles += 2; }
void OpStc(SX86Cpu* c, u32) { c->CF = 1; c->cycles += 2; }
void OpCli(SX86Cpu* c, u32) { c->IF = 0; c->cycles += 8; }
void OpSti(SX86Cpu* c, u32) { c->IF = 1; c->cycles += 8; }
void OpCld(SX86Cpu* c, u32) { c->DF = 0; c->cycles += 2; }
void OpStd(SX86Cpu* c, u32) { c->DF = 1; c->cycles += 2; }

// Covers TEST, NOT, NEG, MUL, IMUL, DIV and IDIV, chosen by the reg field of ModRM. The operand is
// located and read once ahead of the switch, and the cases differ in what they do with that copy.
template <typename T>
void OpGroup3(SX86Cpu* c, u32)
{
    constexpr bool B = sizeof(T) == 1;
    const u8 modrm = Fetch8(c);
    const u32 sub = (modrm >> 3) & 7;
    if (sub == 1) return;  // no instruction: only the ModRM byte is consumed
    const bool mem = IsMem(modrm);
    const u32 addr = mem ? X86_DecodeAddress(c, modrm) : 0;
    T* reg = nullptr;
    if (!mem) {
        if constexpr (B) reg = &Reg8(c, kX86ModRMRegTable[modrm].rm8);
        else reg = &Reg32(c, kX86ModRMRegTable[modrm].rm32);
    }
    // A copy, not a reference: MUL and DIV may overwrite EAX and EDX even when one of them is the
    // operand.
    T e;
    if constexpr (B) e = mem ? c->read8(c, addr) : *reg;
    else e = mem ? c->read32(c, addr) : *reg;
    // Reuses the decoded address. Decoding again would consume further instruction bytes and leave
    // eip wrong.
    auto store = [&](T v) {
        if (!mem) *reg = v;
        else if constexpr (B) c->write8(c, addr, v);
        else c->write32(c, addr, v);
    };
    auto setSZP = [&](T r) {
        if constexpr (B) SetSZP8(c, r);
        else SetSZP32(c, r);
    };
    switch (sub) {
    case 0: {
        // Of the cases here, TEST alone has an immediate, so it is fetched in this branch and not
        // earlier.
        const T imm = B ? T(Fetch8(c)) : T(Fetch32(c));
        const T r = T(e & imm);
        c->CF = c->OF = c->AF = 0;
        setSZP(r);
        c->cycles += mem ? 5 : 2;
        return;
    }
    case 2:
        // NOT changes no flags.
        store(T(~e));
        c->cycles += mem ? 6 : 2;
        return;
    case 3: {
        const T r = T(0 - e);
        c->CF = e != 0;
        // The lowest negative value is its own negation, so it alone overflows: 0x80 stays 0x80 in
        // the byte form.
        c->OF = e == T(T(1) << (sizeof(T) * 8 - 1));
        // Bit 4 of e ^ r shows a borrow out of the low nibble: e = 0x01 gives r = 0xFF and AF = 1,
        // while e = 0x10 gives r = 0xF0 and AF = 0.
        c->AF = u8(((e ^ r) >> 4) & 1);
        setSZP(r);
        store(r);
        c->cycles += mem ? 6 : 2;
        return;
    }
    case 4:
    case 5:
        if constexpr (B) {
            u16 ax;
            if (sub == 4) {
                ax = u16(AL(c) * e);
                // Both flags tell that the upper half, AH, carries part of the product.
                c->CF = c->OF = (ax >> 8) != 0;
            } else {
                ax = u16(s16(s8(AL(c))) * s16(s8(e)));
                // Flags are set when AL alone, sign-extended, no longer equals the product: 100 *
                // 2 = 200 leaves 0xC8 in AL, which reads as -56.
                c->CF = c->OF = s16(ax) != s16(s8(u8(ax)));
            }
            c->EAX = (c->EAX & 0xFFFF0000u) | ax;
            c->cycles += mem ? 20 : 17;
        } else {
            if (sub == 4) {
                const u64 p = u64(c->EAX) * e;
                c->EAX = u32(p);
                c->EDX = u32(p >> 32);
                c->CF = c->OF = c->EDX != 0;
            } else {
                const s64 p = s64(s32(c->EAX)) * s64(s32(e));
                c->EAX = u32(u64(p));
                c->EDX = u32(u64(p) >> 32);
                c->CF = c->OF = p != s64(s32(c->EAX));
            }
            c->cycles += mem ? 44 : 41;
        }
        return;
    case 6:
        // The processor raises no divide error: a zero divisor or a quotient that does not
        // fit leaves registers and flags as they were.
        if constexpr (B) {
            // Cycles are charged before the checks, so a refused division still costs time.
            c->cycles += mem ? 17 : 14;
            if (e == 0) return;
            const u32 ax = c->EAX & 0xFFFF;
            const u32 q = ax / e;
            // AX = 100 over 7 gives quotient 14 and remainder 2, stored as 0x020E. AX = 1000 over
            // 3 gives 333, which does not fit in AL.
            if (q > 0xFF) return;
            c->EAX = (c->EAX & 0xFFFF0000u) | ((ax % e) << 8) | q;
            c->CF = 1;
        } else {
            c->cycles += mem ? 41 : 38;
            if (e == 0) return;
            // EDX:EAX is gathered into n before either register is written, since the remainder
            // still needs the full dividend.
            const u64 n = (u64(c->EDX) << 32) | c->EAX;
            const u64 q = n / e;
            if (q > 0xFFFFFFFFull) return;
            c->EAX = u32(q);
            c->EDX = u32(n % e);
        }
        return;
    default:
        if constexpr (B) {
            c->cycles += mem ? 22 : 19;
            if (e == 0) return;
            const s32 n = s16(u16(c->EAX));
            const s32 d = s8(e);
            // Working in 32 bits lets -32768 / -1 give 32768, which the range test then turns
            // away. C++ truncates toward zero as IDIV does: -7 / 2 gives -3, remainder -1.
            const s32 q = n / d;
            if (q < -128 || q > 127) return;
            c->EAX = (c->EAX & 0xFFFF0000u) | (u32(u8(n % d)) << 8) | u8(q);
            c->CF = 1;
        } else {
            c->cycles += mem ? 46 : 43;
            if (e == 0) return;
            const s64 n = s64((u64(c->EDX) << 32) | c->EAX);
            const s64 d = s32(e);
            // The most negative dividend over -1 overflows the host's division too: refuse it first.
            if (d == -1 && n == INT64_MIN) return;
            const s64 q = n / d;
            if (q < INT32_MIN || q > INT32_MAX) return;
            c->EAX = u32(s32(q));
            c->EDX = u32(s32(n % d));
        }
        return;
    }
}

// Reg field 0 is INC, 1 is DEC and 6 pushes the byte operand, zero-extended. The other values
// consume just the ModRM byte and add no cycles.
void OpGroupFE(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const u32 sub = (modrm >> 3) & 7;
    const bool mem = IsMem(modrm);
    if (sub == 0 || sub == 1) {
        const u32 addr = mem ? X86_DecodeAddress(c, modrm) : 0;
        u8& reg = Reg8(c, kX86ModRMRegTable[modrm].rm8);
        const u8 r = IncDec<u8>(c, mem ? c->read8(c, addr) : reg, sub == 1);
        if (mem) c->write8(c, addr, r);
        else reg = r;
        c->cycles += mem ? 6 : 2;
    } else if (sub == 6) {
        // The operand is read before ESP moves, so an address based on ESP uses the old stack
        // pointer.
        const u8 v = mem ? c->read8(c, X86_DecodeAddress(c, modrm)) : Reg8(c, kX86ModRMRegTable[modrm].rm8);
        if (c->operandSize32) {
            Push32(c, v);
        } else {
            c->ESP -= 2;
            c->write16(c, c->seg[kSegSS].base + c->ESP, v);
        }
        c->cycles += 5;
    }
}

// Expands to one claim for each register, so opcode 0xB0 + R gets the handler built for R, and
// 0xB8 + R likewise.
template <u32... R>
void ClaimMovImm(SX86OpFn* t, std::integer_sequence<u32, R...>)
{
    (X86_Claim(t, 256 + 0xB0 + R, OpMovReg8Imm<R>), ...);
    (X86_Claim(t, 256 + 0xB8 + R, OpMovReg32Imm<R>), ...);
}

}  // namespace

// Loads the 32-bit offset part of the pointer into the register named by the reg field, then ends
// the slice. A register operand is no valid pointer source, so it changes no register and just
// costs cycles.
void X86_OpLoadFarPointer(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    if (!IsMem(modrm)) {
        c->cycles += 22;
        return;
    }
    const u32 addr = X86_DecodeAddress(c, modrm);
    Reg32(c, kX86ModRMRegTable[modrm].reg32) = c->read32(c, addr);
    (void)c->read16(c, addr + 4);  // the selector: no segment register is ever loaded
    c->cycles = c->sliceLimit + 22;
}

// LES and LDS can share a handler because the selector is dropped, and the OUT pairs can because
// the data goes nowhere.
void X86_InstallMisc(SX86OpFn* t)
{
    X86_Claim(t, 256 + 0xA8, OpTestAlImm);
    X86_Claim(t, 256 + 0xA9, OpTestEaxImm);
    ClaimMovImm(t, std::make_integer_sequence<u32, 8>{});
    X86_Claim(t, 256 + 0xC6, OpMovEbImm);
    X86_Claim(t, 256 + 0xC7, OpMovEvImm);
    X86_Claim(t, 256 + 0xC4, X86_OpLoadFarPointer);
    X86_Claim(t, 256 + 0xC5, X86_OpLoadFarPointer);
    X86_Claim(t, 256 + 0xD4, OpAam);
    X86_Claim(t, 256 + 0xD5, OpAad);
    X86_Claim(t, 256 + 0xD6, OpSalc);
    X86_Claim(t, 256 + 0xD7, OpXlat);
    X86_Claim(t, 256 + 0xE4, OpInAlImm);
    X86_Claim(t, 256 + 0xE5, OpInEaxImm);
    X86_Claim(t, 256 + 0xE6, OpOutImm);
    X86_Claim(t, 256 + 0xE7, OpOutImm);
    X86_Claim(t, 256 + 0xEC, OpInAlDx);
    X86_Claim(t, 256 + 0xED, OpInEaxDx);
    X86_Claim(t, 256 + 0xEE, OpOutDx);
    X86_Claim(t, 256 + 0xEF, OpOutDx);
    X86_Claim(t, 256 + 0xF0, OpLock);
    X86_Claim(t, 256 + 0xF4, OpHlt);
    X86_Claim(t, 256 + 0xF5, OpCmc);
    X86_Claim(t, 256 + 0xF8, OpClc);
    X86_Claim(t, 256 + 0xF9, OpStc);
    X86_Claim(t, 256 + 0xFA, OpCli);
    X86_Claim(t, 256 + 0xFB, OpSti);
    X86_Claim(t, 256 + 0xFC, OpCld);
    X86_Claim(t, 256 + 0xFD, OpStd);
    X86_Claim(t, 256 + 0xF6, OpGroup3<u8>);
    X86_Claim(t, 256 + 0xF7, OpGroup3<u32>);
    X86_Claim(t, 256 + 0xFE, OpGroupFE);
}

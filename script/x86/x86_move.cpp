// Data movement, stack, flag-word and segment-register instructions, the short conditional
// jumps, the far call, BOUND, ARPL and the single port-string forms.
#include <utility>

#include "script/x86/x86_families.h"

using namespace x86;

namespace {

inline u8& AH(SX86Cpu* c) { return Reg8(c, offsetof(SX86Cpu, EAX) + 1); }

template <u32 SEG>
void OpPushSeg(SX86Cpu* c, u32)
{
    // The test comes before ESP or memory is touched, so in protected mode the instruction has no
    // effect beyond ending the slice.
    if (ProtectedMode(c)) return NotProvided(c, 2);
    PushSelector(c, c->seg[SEG].selector);
    c->cycles += 2;
}

template <u32 R>
void OpPushReg(SX86Cpu* c, u32)
{
    if (ProtectedMode(c)) return NotProvided(c, 2);
    // The register is passed by value before ESP drops, so PUSH ESP stores the old stack pointer.
    Push32(c, GprN(c, R));
    c->cycles += 2;
}

template <u32 R>
void OpPopReg(SX86Cpu* c, u32)
{
    if (ProtectedMode(c)) return NotProvided(c, 4);
    // Pop32 has already raised ESP when the register is written. For POP ESP the popped value
    // therefore wins over the increment.
    const u32 v = Pop32(c);
    GprN(c, R) = v;
    c->cycles += 4;
}

void OpPusha(SX86Cpu* c, u32)
{
    if (ProtectedMode(c)) return NotProvided(c, 18);
    // The ESP slot must hold the value from before the first push, and ESP has dropped by 16 when
    // that slot is written.
    const u32 oldEsp = c->ESP;
    Push32(c, c->EAX);
    Push32(c, c->ECX);
    Push32(c, c->EDX);
    Push32(c, c->EBX);
    Push32(c, oldEsp);
    Push32(c, c->EBP);
    Push32(c, c->ESI);
    Push32(c, c->EDI);
    c->cycles += 18;
}

void OpPopa(SX86Cpu* c, u32)
{
    if (ProtectedMode(c)) return NotProvided(c, 24);
    c->EDI = Pop32(c);
    c->ESI = Pop32(c);
    c->EBP = Pop32(c);
    // Skips the saved ESP. Loading it here would move the stack under the four pops that follow.
    c->ESP += 4;
    c->EBX = Pop32(c);
    c->EDX = Pop32(c);
    c->ECX = Pop32(c);
    c->EAX = Pop32(c);
    c->cycles += 24;
}

// Raises no exception for an index out of range: the outcome shows just in the cycle count. With
// signed, inclusive bounds 0 and 9, index 9 costs 10 cycles and index 10 costs 44.
void OpBound(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const s32 index = s32(Reg32(c, kX86ModRMRegTable[modrm].reg32));
    s32 lower, upper;
    if (IsMem(modrm)) {
        const u32 addr = X86_DecodeAddress(c, modrm);
        lower = s32(c->read32(c, addr));
        upper = s32(c->read32(c, addr + 4));
    } else {
        lower = upper = s32(Reg32(c, kX86ModRMRegTable[modrm].rm32));
    }
    c->cycles += (lower <= index && index <= upper) ? 10 : 44;
}

// Raises the privilege level in the low two bits of the destination selector to that of the
// source, and reports through ZF whether it had to. Outside protected mode it stops after the
// ModRM byte.
void OpArpl(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    if (!ProtectedMode(c)) return;
    const SX86ModRMRegs& m = kX86ModRMRegTable[modrm];
    const u16 src = GetReg16(c, m.reg16);
    const bool mem = IsMem(modrm);
    const u32 addr = mem ? X86_DecodeAddress(c, modrm) : 0;
    const u16 dst = mem ? c->read16(c, addr) : GetReg16(c, m.rm16);
    if ((dst & 3) < (src & 3)) {
        // Destination 0x0008 and source 0x0003 give 0x000B with ZF set; a destination already at
        // level 3 is left alone with ZF clear.
        const u16 r = u16((dst & ~3u) | (src & 3u));
        if (mem) c->write16(c, addr, r);
        else SetReg16(c, m.rm16, r);
        c->ZF = 1;
    } else {
        c->ZF = 0;
    }
}

void OpPushImm32(SX86Cpu* c, u32)
{
    // Fetched ahead of the mode test, so eip is past the whole instruction on either path.
    const u32 imm = Fetch32(c);
    if (ProtectedMode(c)) return NotProvided(c, 2);
    Push32(c, imm);
    c->cycles += 2;
}

void OpPushImm8(SX86Cpu* c, u32)
{
    // The byte is sign-extended: 0xFF is pushed as 0xFFFFFFFF, or as 0xFFFF with a 16-bit operand.
    const u32 imm = u32(s32(s8(Fetch8(c))));
    if (c->operandSize32) {
        Push32(c, imm);
    } else {
        c->ESP -= 2;
        c->write16(c, c->seg[kSegSS].base + c->ESP, u16(imm));
    }
    c->cycles += 2;
}

// Index registers of the string forms: ESI/EDI, or SI/DI with 16-bit addressing.
inline u32 IndexValue(SX86Cpu* c, u32 v) { return c->addressSize32 ? v : (v & 0xFFFF); }
inline void StepIndex(SX86Cpu* c, u32& reg, u32 size)
{
    // DF set makes the index walk down; the unsigned negation relies on wraparound to subtract.
    const u32 delta = c->DF ? 0u - size : size;
    // With 16-bit addressing only the low half wraps: 0x0001FFFF plus 1 becomes 0x00010000, with
    // no carry into the upper half.
    if (c->addressSize32) reg += delta;
    else reg = (reg & 0xFFFF0000u) | ((reg + delta) & 0xFFFF);
}

template <u32 SIZE>
void OpIns(SX86Cpu* c, u32)
{
    // The destination uses ES whatever override is active, unlike the source of OUTS, which
    // follows it.
    const u32 addr = c->seg[kSegES].base + IndexValue(c, c->EDI);
    // With no ports to read from, the input element is stored as zero. Memory and EDI still change
    // as the guest expects.
    if (SIZE == 1) c->write8(c, addr, 0);
    else c->write32(c, addr, 0);
    StepIndex(c, c->EDI, SIZE);
    c->cycles += 29;
}

template <u32 SIZE>
void OpOuts(SX86Cpu* c, u32)
{
    const u32 addr = DefaultDataSegBase(c) + IndexValue(c, c->ESI);
    // The element is read and dropped; the access itself still goes through the memory callback.
    if (SIZE == 1) (void)c->read8(c, addr);
    else (void)c->read32(c, addr);
    StepIndex(c, c->ESI, SIZE);
    c->cycles += 28;
}

template <u32 CC>
void OpJccRel8(SX86Cpu* c, u32)
{
    const s8 rel = s8(Fetch8(c));
    if (Condition(c, CC)) {
        // Fetch8 has already moved eip past the displacement, so the jump counts from the next
        // instruction. A displacement of 0xFE is -2 and lands back on this two-byte jump.
        c->eip += u32(s32(rel));
        c->cycles += 7;
    } else {
        c->cycles += 3;
    }
}

template <bool BYTE>
void OpXchg(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const SX86ModRMRegs& m = kX86ModRMRegTable[modrm];
    if (IsMem(modrm)) {
        const u32 addr = X86_DecodeAddress(c, modrm);
        if (BYTE) {
            // The old memory value is held in v, as the register must reach memory before it is
            // overwritten.
            const u8 v = c->read8(c, addr);
            c->write8(c, addr, Reg8(c, m.reg8));
            Reg8(c, m.reg8) = v;
        } else {
            const u32 v = c->read32(c, addr);
            c->write32(c, addr, Reg32(c, m.reg32));
            Reg32(c, m.reg32) = v;
        }
        c->cycles += 5;
    } else {
        if (BYTE) std::swap(Reg8(c, m.reg8), Reg8(c, m.rm8));
        else std::swap(Reg32(c, m.reg32), Reg32(c, m.rm32));
        c->cycles += 3;
    }
}

void OpMovEbGb(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const SX86ModRMRegs& m = kX86ModRMRegTable[modrm];
    if (IsMem(modrm)) c->write8(c, X86_DecodeAddress(c, modrm), Reg8(c, m.reg8));
    else Reg8(c, m.rm8) = Reg8(c, m.reg8);
    c->cycles += 2;
}

void OpMovEvGv(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const SX86ModRMRegs& m = kX86ModRMRegTable[modrm];
    // The 16-bit form copies two bytes and keeps the upper half of a destination register.
    if (c->operandSize32) {
        if (IsMem(modrm)) c->write32(c, X86_DecodeAddress(c, modrm), Reg32(c, m.reg32));
        else Reg32(c, m.rm32) = Reg32(c, m.reg32);
    } else {
        const u16 v = GetReg16(c, m.reg16);
        if (IsMem(modrm)) c->write16(c, X86_DecodeAddress(c, modrm), v);
        else SetReg16(c, m.rm16, v);
    }
    c->cycles += 2;
}

void OpMovGbEb(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const SX86ModRMRegs& m = kX86ModRMRegTable[modrm];
    Reg8(c, m.reg8) = IsMem(modrm) ? c->read8(c, X86_DecodeAddress(c, modrm)) : Reg8(c, m.rm8);
    c->cycles += 2;
}

void OpMovGvEv(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const SX86ModRMRegs& m = kX86ModRMRegTable[modrm];
    if (IsMem(modrm)) {
        Reg32(c, m.reg32) = c->read32(c, X86_DecodeAddress(c, modrm));
        c->cycles += 4;
    } else {
        Reg32(c, m.reg32) = Reg32(c, m.rm32);
        c->cycles += 2;
    }
}

void OpMovEwSreg(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const u32 sreg = (modrm >> 3) & 7;
    // Reg fields 6 and 7 name no segment register: the operand is decoded and nothing is stored.
    if (IsMem(modrm)) {
        const u32 addr = X86_DecodeAddress(c, modrm);
        if (sreg < 6) c->write16(c, addr, c->seg[sreg].selector);
    } else if (sreg < 6) {
        const SX86ModRMRegs& m = kX86ModRMRegTable[modrm];
        // A 32-bit register destination gets the selector zero-extended, while the 16-bit form
        // keeps the upper half. The memory form above writes two bytes for either operand size.
        if (c->operandSize32) Reg32(c, m.rm32) = c->seg[sreg].selector;
        else SetReg16(c, m.rm16, c->seg[sreg].selector);
    }
    c->cycles += 2;
}

// LEA wants the bare offset, without a segment base and without a memory access, hence
// X86_DecodeOffset and not X86_DecodeAddress.
void OpLea(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    // A register operand has no address: only the ModRM byte is consumed.
    if (IsMem(modrm)) Reg32(c, kX86ModRMRegTable[modrm].reg32) = X86_DecodeOffset(c, modrm, nullptr);
    c->cycles += 2;
}

// Consumes the operand but loads no segment register, then ends the slice with cycles exactly at
// the limit.
void OpMovSregEw(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    if (IsMem(modrm)) (void)c->read16(c, X86_DecodeAddress(c, modrm));
    NotProvided(c, 0);
}

void OpPopEv(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    if (ProtectedMode(c)) return NotProvided(c, 5);
    // The pop precedes address decoding, so a destination based on ESP sees the raised value: with
    // ESP = 0x1000 and a zero segment base, POP [ESP] writes to 0x1004.
    const u32 v = Pop32(c);
    if (IsMem(modrm)) c->write32(c, X86_DecodeAddress(c, modrm), v);
    else Reg32(c, kX86ModRMRegTable[modrm].rm32) = v;
    c->cycles += 5;
}

template <u32 R>
void OpXchgEax(SX86Cpu* c, u32)
{
    std::swap(c->EAX, GprN(c, R));
    c->cycles += 3;
}

void OpCwde(SX86Cpu* c, u32)
{
    // Sign-extends AX through the whole register: 0x8000 becomes 0xFFFF8000.
    c->EAX = u32(s32(s16(u16(c->EAX))));
    c->cycles += 3;
}

void OpCdq(SX86Cpu* c, u32)
{
    // Fills EDX with the sign of EAX, which makes EDX:EAX a proper 64-bit dividend for IDIV.
    c->EDX = (c->EAX & 0x80000000u) ? 0xFFFFFFFFu : 0;
    c->cycles += 2;
}

// Both operands are fetched first, so the eip pushed below is the return address. CS goes on the
// stack before it and ends up at the higher address.
void OpCallFar(SX86Cpu* c, u32)
{
    const u32 offset = Fetch32(c);
    const u16 selector = Fetch16(c);
    PushSelector(c, c->seg[kSegCS].selector);
    Push32(c, c->eip);
    // The selector changes but the cached segment base does not, and eip is taken as the plain
    // offset.
    c->seg[kSegCS].selector = selector;
    c->eip = offset;
    // Runs last, with the return address on the stack and eip already at the target.
    X86_HostCallTrap(c, 8);
    c->cycles += 34;
}

inline u32 Iopl(const SX86Cpu* c) { return u32(c->IOPL0) | (u32(c->IOPL1) << 1); }

void OpPushf(SX86Cpu* c, u32)
{
    if (ProtectedMode(c)) return NotProvided(c, 4);
    // RF and VM, bits 16 and 17, are cleared in the pushed image.
    Push32(c, X86_PackEflags(c) & ~0x30000u);
    // In virtual-8086 mode with IOPL 0 the push has been done, but the slice ends here.
    if (c->VM && Iopl(c) == 0) c->cycles = c->sliceLimit + 4;
    else c->cycles += 4;
}

void OpPopf(SX86Cpu* c, u32)
{
    if (ProtectedMode(c)) return NotProvided(c, 5);
    // Mask of the EFLAGS bits that the popped value may replace; bits outside it, VM among them,
    // keep their present state.
    u32 changeable = 0x257FD5;
    bool endSlice = false;
    if (c->VM) {
        // Virtual-8086 code must not change its own privilege, so the two IOPL bits are kept from
        // the current flags.
        changeable &= ~0x3000u;
        endSlice = Iopl(c) < 3;
    }
    const u32 v = Pop32(c);
    // Merges popped and current bits. RF is in the mask but is stripped from the popped value, so
    // it ends up clear.
    X86_UnpackEflags(c, ((v & changeable) & ~0x10000u) | (X86_PackEflags(c) & ~changeable));
    if (endSlice) c->cycles = c->sliceLimit + 5;
    else c->cycles += 5;
}

void OpSahf(SX86Cpu* c, u32)
{
    // 0xD7 drops bits 3 and 5 of AH, which hold no flag. OF lies above the low byte and is kept.
    X86_UnpackEflags(c, (X86_PackEflags(c) & 0xFFFFFF00u) | (AH(c) & 0xD7u));
    c->cycles += 3;
}

void OpLahf(SX86Cpu* c, u32)
{
    AH(c) = u8(X86_PackEflags(c) & 0xD7);
    c->cycles += 2;
}

inline u32 MoffsAddress(SX86Cpu* c)
{
    // The width of the offset follows the address size, not the operand size; a 16-bit offset is
    // zero-extended.
    const u32 off = c->addressSize32 ? Fetch32(c) : Fetch16(c);
    return DefaultDataSegBase(c) + off;
}

void OpMovAlMoffs(SX86Cpu* c, u32)
{
    Reg8(c, offsetof(SX86Cpu, EAX)) = c->read8(c, MoffsAddress(c));
    c->cycles += 2;
}
void OpMovEaxMoffs(SX86Cpu* c, u32)
{
    c->EAX = c->read32(c, MoffsAddress(c));
    c->cycles += 4;
}
void OpMovMoffsAl(SX86Cpu* c, u32)
{
    c->write8(c, MoffsAddress(c), Reg8(c, offsetof(SX86Cpu, EAX)));
    c->cycles += 4;
}
void OpMovMoffsEax(SX86Cpu* c, u32)
{
    c->write32(c, MoffsAddress(c), c->EAX);
    c->cycles += 2;
}

// Fills four rows of eight. For the jumps the low four opcode bits are the condition number, so
// 0x75 gets OpJccRel8<5>, which is JNZ.
template <u32... R>
void ClaimRegRows(SX86OpFn* t, std::integer_sequence<u32, R...>)
{
    (X86_Claim(t, 256 + 0x50 + R, OpPushReg<R>), ...);
    (X86_Claim(t, 256 + 0x58 + R, OpPopReg<R>), ...);
    (X86_Claim(t, 256 + 0x70 + R, OpJccRel8<R>), ...);
    (X86_Claim(t, 256 + 0x78 + R, OpJccRel8<R + 8>), ...);
}

// Starts at register 1, since opcode 0x90 would swap EAX with itself and is claimed as NOP.
template <u32... R>
void ClaimXchgEax(SX86OpFn* t, std::integer_sequence<u32, R...>)
{
    (X86_Claim(t, 256 + 0x91 + R, OpXchgEax<R + 1>), ...);
}

}  // namespace

void X86_OpPopSegment(SX86Cpu* c, u32)
{
    // Segment loads are never performed: outside protected mode the top of the stack is
    // read and dropped, the stack pointer stays, and the slice ends.
    if (!ProtectedMode(c)) (void)c->read32(c, c->seg[kSegSS].base + c->ESP);
    // In protected mode this is all that happens: the stack is not even read.
    NotProvided(c, 0);
}

// The three segment pops share one handler because the popped selector is dropped, so which
// segment was named makes no difference.
void X86_InstallMove(SX86OpFn* t)
{
    X86_Claim(t, 256 + 0x06, OpPushSeg<kSegES>);
    X86_Claim(t, 256 + 0x0E, OpPushSeg<kSegCS>);
    X86_Claim(t, 256 + 0x16, OpPushSeg<kSegSS>);
    X86_Claim(t, 256 + 0x1E, OpPushSeg<kSegDS>);
    X86_Claim(t, 256 + 0x07, X86_OpPopSegment);
    X86_Claim(t, 256 + 0x17, X86_OpPopSegment);
    X86_Claim(t, 256 + 0x1F, X86_OpPopSegment);
    ClaimRegRows(t, std::make_integer_sequence<u32, 8>{});
    X86_Claim(t, 256 + 0x60, OpPusha);
    X86_Claim(t, 256 + 0x61, OpPopa);
    X86_Claim(t, 256 + 0x62, OpBound);
    X86_Claim(t, 256 + 0x63, OpArpl);
    X86_Claim(t, 256 + 0x68, OpPushImm32);
    X86_Claim(t, 256 + 0x6A, OpPushImm8);
    X86_Claim(t, 256 + 0x6C, OpIns<1>);
    X86_Claim(t, 256 + 0x6D, OpIns<4>);
    X86_Claim(t, 256 + 0x6E, OpOuts<1>);
    X86_Claim(t, 256 + 0x6F, OpOuts<4>);
    X86_Claim(t, 256 + 0x86, OpXchg<true>);
    X86_Claim(t, 256 + 0x87, OpXchg<false>);
    X86_Claim(t, 256 + 0x88, OpMovEbGb);
    X86_Claim(t, 256 + 0x89, OpMovEvGv);
    X86_Claim(t, 256 + 0x8A, OpMovGbEb);
    X86_Claim(t, 256 + 0x8B, OpMovGvEv);
    X86_Claim(t, 256 + 0x8C, OpMovEwSreg);
    X86_Claim(t, 256 + 0x8D, OpLea);
    X86_Claim(t, 256 + 0x8E, OpMovSregEw);
    X86_Claim(t, 256 + 0x8F, OpPopEv);
    X86_Claim(t, 256 + 0x90, X86_OpNop);
    ClaimXchgEax(t, std::make_integer_sequence<u32, 7>{});
    X86_Claim(t, 256 + 0x98, OpCwde);
    X86_Claim(t, 256 + 0x99, OpCdq);
    X86_Claim(t, 256 + 0x9A, OpCallFar);
    X86_Claim(t, 256 + 0x9C, OpPushf);
    X86_Claim(t, 256 + 0x9D, OpPopf);
    X86_Claim(t, 256 + 0x9E, OpSahf);
    X86_Claim(t, 256 + 0x9F, OpLahf);
    X86_Claim(t, 256 + 0xA0, OpMovAlMoffs);
    X86_Claim(t, 256 + 0xA1, OpMovEaxMoffs);
    X86_Claim(t, 256 + 0xA2, OpMovMoffsAl);
    X86_Claim(t, 256 + 0xA3, OpMovMoffsEax);
}

// Costs the same 3 cycles as the register exchanges in its opcode row.
void X86_OpNop(SX86Cpu* c, u32) { c->cycles += 3; }

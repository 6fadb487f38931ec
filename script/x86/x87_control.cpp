// x87 control word, status word, environment and state images, FNCLEX, FNINIT, FFREE,
// FDECSTP and FINCSTP.
#include "script/x86/x87_unit.h"

using namespace x87;

namespace {

// Looks at CR0.PE alone and serves the cycle counts; the image layout is chosen by
// ProtectedRecords.
inline bool PeOnly(const SX86Cpu* c) { return c->cr[0] & 1; }

void OpFldcw(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    const u32 a = DecodeOperand(c);
    c->fpuControl = c->read16(c, a);
    // The float library keeps its own rounding mode, so it must follow a change of the control
    // word.
    SetRoundingFromControl(c);
    InstrRecord(c);
    Fold(c);
    // The new word may unmask an exception whose flag was already set, so ES is worked out after
    // the load.
    SetEsIfUnmasked(c);
    c->cycles += 4;
}

void OpFnstcw(SX86Cpu* c, u32)
{
    const u32 a = X86_DecodeAddress(c, u8(c->fpuModRM));
    c->write16(c, a, c->fpuControl);
    c->cycles += 3;
}

void OpFnstswMem(SX86Cpu* c, u32)
{
    const u32 a = X86_DecodeAddress(c, u8(c->fpuModRM));
    c->write16(c, a, c->fpuStatus);
    c->cycles += 3;
}

void OpFnstswAx(SX86Cpu* c, u32)
{
    c->EAX = (c->EAX & 0xFFFF0000u) | c->fpuStatus;
    c->cycles += 3;
}

// Writes the environment image chosen by operand size and mode; returns its size in bytes.
u32 StoreEnvironment(SX86Cpu* c, u32 a)
{
    const bool pm = ProtectedRecords(c);
    if (!c->operandSize32) {
        c->write16(c, a + 0, c->fpuControl);
        c->write16(c, a + 2, c->fpuStatus);
        c->write16(c, a + 4, c->fpuTag);
        c->write16(c, a + 6, u16(c->fpuLastIp));
        if (pm) {
            c->write16(c, a + 8, c->fpuLastCodeSel);
            c->write16(c, a + 10, u16(c->fpuLastDataPtr));
            c->write16(c, a + 12, c->fpuLastDataSel);
        } else {
            // The real-mode layout splits a 20-bit address: the low 16 bits go into the word
            // before, and bits 16-19 into the top nibble here, above the 11-bit opcode. IP 0x12345
            // with opcode 0x1D9 gives 0x2345 at +6 and 0x11D9 at +8.
            c->write16(c, a + 8, u16(((c->fpuLastIp >> 16) & 0xF) << 12 | (c->fpuLastOpcode & 0x7FF)));
            c->write16(c, a + 10, u16(c->fpuLastDataPtr));
            c->write16(c, a + 12, u16(((c->fpuLastDataPtr >> 16) & 0xF) << 12));
        }
        return 14;
    }
    // These fields are 16 bits wide, so the upper halves are filled with ones. LoadEnvironment
    // reads them back as 16-bit words and ignores the filling.
    c->write32(c, a + 0, 0xFFFF0000u | c->fpuControl);
    c->write32(c, a + 4, 0xFFFF0000u | c->fpuStatus);
    c->write32(c, a + 8, 0xFFFF0000u | c->fpuTag);
    if (pm) {
        c->write32(c, a + 12, c->fpuLastIp);
        c->write32(c, a + 16, u32(c->fpuLastCodeSel) | (u32(c->fpuLastOpcode) << 16));
        c->write32(c, a + 20, c->fpuLastDataPtr);
        c->write32(c, a + 24, 0xFFFF0000u | c->fpuLastDataSel);
    } else {
        c->write32(c, a + 12, 0xFFFF0000u | (c->fpuLastIp & 0xFFFF));
        // Sixteen high address bits fit here instead of four, starting at bit 12. IP 0x00123456
        // gives 0xFFFF3456 at +12 and 0x00012000 plus the opcode at +16.
        c->write32(c, a + 16, (c->fpuLastOpcode & 0x7FFu) | (((c->fpuLastIp >> 16) & 0xFFFF) << 12));
        c->write32(c, a + 20, 0xFFFF0000u | (c->fpuLastDataPtr & 0xFFFF));
        c->write32(c, a + 24, ((c->fpuLastDataPtr >> 16) & 0xFFFF) << 12);
    }
    return 28;
}

// Reads the environment image; FRSTOR also clears the code selector of a real-mode image.
u32 LoadEnvironment(SX86Cpu* c, u32 a, bool restore)
{
    const bool pm = ProtectedRecords(c);
    if (!c->operandSize32) {
        c->fpuControl = c->read16(c, a + 0);
        c->fpuStatus = c->read16(c, a + 2);
        c->fpuTag = c->read16(c, a + 4);
        const u16 ip = c->read16(c, a + 6);
        if (pm) {
            c->fpuLastIp = ip;
            c->fpuLastCodeSel = c->read16(c, a + 8);
            c->fpuLastDataPtr = c->read16(c, a + 10);
            c->fpuLastDataSel = c->read16(c, a + 12);
            // The 16-bit protected-mode image has no field for the opcode, so it is cleared.
            c->fpuLastOpcode = 0;
        } else {
            const u16 w8 = c->read16(c, a + 8);
            c->fpuLastIp = ip | (u32(w8 >> 12) << 16);
            c->fpuLastOpcode = w8 & 0x7FF;
            const u16 dp = c->read16(c, a + 10);
            const u16 w12 = c->read16(c, a + 12);
            c->fpuLastDataPtr = dp | (u32(w12 >> 12) << 16);
            c->fpuLastDataSel = 0;
            if (restore) c->fpuLastCodeSel = 0;
        }
    } else {
        c->fpuControl = c->read16(c, a + 0);
        c->fpuStatus = c->read16(c, a + 4);
        c->fpuTag = c->read16(c, a + 8);
        if (pm) {
            c->fpuLastIp = c->read32(c, a + 12);
            const u32 w16 = c->read32(c, a + 16);
            c->fpuLastCodeSel = u16(w16);
            c->fpuLastOpcode = u16((w16 >> 16) & 0x7FF);
            c->fpuLastDataPtr = c->read32(c, a + 20);
            c->fpuLastDataSel = c->read16(c, a + 24);
        } else {
            const u16 ip = c->read16(c, a + 12);
            const u32 w16 = c->read32(c, a + 16);
            c->fpuLastOpcode = u16(w16 & 0x7FF);
            c->fpuLastIp = ip | (((w16 >> 12) & 0xFFFF) << 16);
            const u16 dp = c->read16(c, a + 20);
            const u32 w24 = c->read32(c, a + 24);
            c->fpuLastDataPtr = dp | (((w24 >> 12) & 0xFFFF) << 16);
            c->fpuLastDataSel = 0;
            if (restore) c->fpuLastCodeSel = 0;
        }
    }
    SetRoundingFromControl(c);
    return c->operandSize32 ? 28 : 14;
}

void OpFnstenv(SX86Cpu* c, u32)
{
    const u32 a = X86_DecodeAddress(c, u8(c->fpuModRM));
    StoreEnvironment(c, a);
    // Masks all six exceptions, and must follow the store so that the image keeps the earlier
    // masks.
    c->fpuControl |= 0x3F;
    c->cycles += PeOnly(c) ? 56 : 67;
}

void OpFnsave(SX86Cpu* c, u32)
{
    const u32 a = X86_DecodeAddress(c, u8(c->fpuModRM));
    const u32 at = a + StoreEnvironment(c, a);
    // Each register takes 10 bytes, 8 of significand and 2 of sign and exponent, in stack order
    // from ST(0). With the environment the image is 94 or 108 bytes.
    for (u32 k = 0; k < 8; ++k) {
        const Fx80 v = St(c, k);
        c->write64(c, at + 10 * k, v.sig);
        c->write16(c, at + 10 * k + 8, v.signExp);
    }
    c->cycles += PeOnly(c) ? 56 : 67;
}

void OpFldenv(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    const u32 a = DecodeOperand(c);
    LoadEnvironment(c, a, false);
    InstrRecord(c);
    Fold(c);
    SetEsIfUnmasked(c);
    c->cycles += PeOnly(c) ? 34 : 44;
}

void OpFrstor(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    const u32 a = X86_DecodeAddress(c, u8(c->fpuModRM));
    // The environment must be loaded first, as it brings the TOP that places the registers. With
    // Top = 6, ST(0) goes to physical register 6, ST(1) to 7 and ST(2) to 0. Writing fpuRegs
    // directly leaves the loaded tag word as it is.
    const u32 at = a + LoadEnvironment(c, a, true);
    for (u32 k = 0; k < 8; ++k) {
        Fx80& r = c->fpuRegs[(k + Top(c)) & 7];
        r.sig = c->read64(c, at + 10 * k);
        r.signExp = c->read16(c, at + 10 * k + 8);
    }
    c->cycles += PeOnly(c) ? 34 : 44;
}

void OpFnclex(SX86Cpu* c, u32)
{
    // Keeps bits 8-14, the condition codes and TOP, and clears the exception flags, the summary
    // bits and the busy bit.
    c->fpuStatus &= 0x7F00;
    c->cycles += 7;
}

void OpFninit(SX86Cpu* c, u32)
{
    // 0x037F masks all six exceptions and selects extended precision and round to nearest, which
    // is why the library's rounding mode is set to 0 below.
    c->fpuControl = 0x037F;
    c->fpuStatus = 0;
    c->fpuTag = 0xFFFF;
    c->fpuLastOpcode = 0;
    c->fpuLastIp = 0;
    c->fpuLastDataPtr = 0;
    Fx80_RoundingMode = 0;
    c->cycles += 17;
}

void OpFfree(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    // Marks the slot empty without moving TOP or erasing the value.
    SetTagPhys(c, Phys(c, c->fpuModRM & 7), kTagEmpty);
    c->cycles += 3;
}

template <bool INC>
void OpStackStep(SX86Cpu* c, u32)
{
    if (GateClosed(c)) return;
    c->fpuStatus &= ~kC1;
    // Moves TOP without marking any register empty, so FINCSTP is not a pop.
    SetTop(c, INC ? Top(c) + 1 : Top(c) - 1);
    c->cycles += 3;
}

}  // namespace

void X87_InstallControl(SX86OpFn (*e)[256])
{
    // The second argument is the escape byte less 0xD8, so 1 means D9 and 5 means DD. The third is
    // the ModRM reg field for memory forms and the whole ModRM byte for register forms.
    X87_ClaimMem(e, 1, 4, OpFldenv);
    X87_ClaimMem(e, 1, 5, OpFldcw);
    X87_ClaimMem(e, 1, 6, OpFnstenv);
    X87_ClaimMem(e, 1, 7, OpFnstcw);
    X87_ClaimMem(e, 5, 4, OpFrstor);
    X87_ClaimMem(e, 5, 6, OpFnsave);
    X87_ClaimMem(e, 5, 7, OpFnstswMem);
    X87_ClaimReg(e, 7, 0xE0, OpFnstswAx);
    X87_ClaimReg(e, 3, 0xE2, OpFnclex);
    X87_ClaimReg(e, 3, 0xE3, OpFninit);
    for (u32 i = 0; i < 8; ++i) X87_ClaimReg(e, 5, 0xC0 + i, OpFfree);
    X87_ClaimReg(e, 1, 0xF6, OpStackStep<false>);
    X87_ClaimReg(e, 1, 0xF7, OpStackStep<true>);
}

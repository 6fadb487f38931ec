// Status register, user stack pointer, CHK, TRAP, TRAPV, STOP, RESET, RTE.
#include "cpu68k/m68k_internal.h"

namespace {

// Privileged instructions in user state trap before touching any operand.
inline bool Privileged() {
    // On false the exception has already been raised, so the caller must return at once, before
    // fetching or writing anything.
    if (g_m68k.s) return true;
    M68K_PrivilegeViolation();
    return false;
}

template <int M>
void M68K_OpMoveToCcr() {
    M68K_SetCCR((u16)M68K_ReadEa<2, M>());
}

template <int M>
void M68K_OpMoveToSr() {
    if (!Privileged()) return;
    M68K_SetSR((u16)M68K_ReadEa<2, M>());
    // The new SR may have lowered the interrupt mask, so pending interrupts are looked at straight
    // away.
    M68K_CheckInterrupts();
}

// Not privileged on the 68000, hence no check.
template <int M>
void M68K_OpMoveFromSr() {
    M68K_WriteEa<2, M>(M68K_GetSR());
}

template <bool ToAn>
void M68K_OpMoveUsp() {
    if (!Privileged()) return;
    if constexpr (ToAn) M68K_REG_A(g_m68k.ir & 7) = g_m68k.usp;
    else g_m68k.usp = M68K_REG_A(g_m68k.ir & 7);
}

enum { kAnd, kOr, kEor };

template <int Op>
inline u32 Apply(u32 a, u32 b) {
    if constexpr (Op == kAnd) return a & b;
    else if constexpr (Op == kOr) return a | b;
    else return a ^ b;
}

template <int Op>
void M68K_OpLogicToCcr() {
    const u32 i = M68K_FetchExt16() & 0xFF;
    // Only the five flag bits take part: flags 0x1F with ANDI 0x10 leave 0x10, X alone.
    M68K_SetCCR((u16)Apply<Op>(M68K_GetSR() & 0x1F, i));
}

template <int Op>
void M68K_OpLogicToSr() {
    if (!Privileged()) return;
    const u32 i = M68K_FetchExt16();
    M68K_SetSR((u16)Apply<Op>(M68K_GetSR(), i));
    M68K_CheckInterrupts();
}

template <int M>
void M68K_OpChk() {
    const s32 bound = (s16)M68K_ReadEa<2, M>();
    const s32 v = (s16)M68K_REG_D((g_m68k.ir >> 9) & 7);
    g_m68k.notZ = (u32)v & 0xFFFF;
    g_m68k.v = 0;
    g_m68k.c = 0;
    // N is written only when trapping. With bound 10, -1 sets N and traps, 11 clears N and traps,
    // and 10 passes with N as it was.
    if (v < 0) {
        g_m68k.n = 0x80;
        M68K_TrapException(6);
    } else if (v > bound) {
        g_m68k.n = 0;
        M68K_TrapException(6);
    }
}

void M68K_OpReset() {
    if (!Privileged()) return;
    // The reset line pulse resets no device of this machine; only its time passes.
    g_m68k.cyclesLeft -= g_m68k.cycReset;
}

void M68K_OpStop() {
    if (!Privileged()) return;
    const u16 i = M68K_FetchExt16();
    // Set before the SR load so the interrupt check below already sees a stopped CPU.
    g_m68k.stopState |= kM68KStop_Stopped;
    M68K_SetSR(i);
    M68K_CheckInterrupts();
    const s32 k = g_m68k.cycleTable[g_m68k.ir];
    // Gives up the rest of the slice: if k is 4 and 100 cycles are left, 4 remain.
    g_m68k.cyclesLeft = g_m68k.cyclesLeft >= k ? k : M68K_SliceRemainder(g_m68k.cyclesLeft, k);
}

// The low four opcode bits choose vectors 32 to 47; TRAP 3 uses 35.
void M68K_OpTrap() { M68K_TrapException(32 + (g_m68k.ir & 15)); }

void M68K_OpTrapv() {
    if (g_m68k.v & 0x80) M68K_TrapException(7);
}

void M68K_OpRte() {
    if (!Privileged()) return;
    u32 sp = M68K_SP;
    // The stack frame is the SR word, then the PC long; SP has moved by 6 when both are read. One
    // alignment check covers both, since sp + 2 has the same parity.
    M68K_SP = sp + 2;
    M68K_CheckAlign(sp);
    const u16 sr = M68K_HostRead16(sp & g_m68k.addressMask);
    sp = M68K_SP;
    M68K_SP = sp + 4;
    g_m68k.pc = M68K_HostRead32(sp & g_m68k.addressMask);
    // SR is loaded after both pops because it can switch A7 to the user stack, and the frame lies
    // on the supervisor stack.
    M68K_SetSR(sr);
    M68K_CheckInterrupts();
    g_m68k.groupZeroStacking = 0;
}

}  // namespace

void M68K_AddRowsSystem(CM68KRowList& rows) {
    static const FnM68KInstr toCcr[] = M68K_EA_TABLE1(M68K_OpMoveToCcr);
    static const FnM68KInstr toSr[] = M68K_EA_TABLE1(M68K_OpMoveToSr);
    static const FnM68KInstr fromSr[] = M68K_EA_TABLE1(M68K_OpMoveFromSr);
    static const FnM68KInstr chk[] = M68K_EA_TABLE1(M68K_OpChk);
    // base is captured by value, as the returned lambda outlives the wordCyc call.
    auto wordCyc = [](u32 base) { return [base](int m) -> u32 { return base + M68K_EaTime(m, false); }; };
    // Word operands: the A7 byte rows do not apply (size 2).
    M68K_AddForms(rows, "0100 0100 11ee eeee", {M68K_MODES_DATA}, 2, toCcr, wordCyc(12), "MOVE to CCR");
    M68K_AddForms(rows, "0100 0110 11ee eeee", {M68K_MODES_DATA}, 2, toSr, wordCyc(12), "MOVE to SR");
    M68K_AddForms(rows, "0100 0000 11ee eeee", {M68K_MODES_DATAALT}, 2, fromSr,
                  [](int m) -> u32 { return m == kEaDn ? 6 : 8 + M68K_EaTime(m, false); }, "MOVE from SR");
    M68K_AddForms(rows, "0100 rrr1 10ee eeee", {M68K_MODES_DATA}, 2, chk, wordCyc(10), "CHK");
    rows.Add("0100 1110 0110 0rrr", M68K_OpMoveUsp<false>, 4, "MOVE USP");
    rows.Add("0100 1110 0110 1rrr", M68K_OpMoveUsp<true>, 4, "MOVE USP");
    // These six opcodes sit where the immediate mode (low six bits 0x3C) would be a destination,
    // so they are matched in full.
    rows.AddRaw(0xFFFF, 0x023C, M68K_OpLogicToCcr<kAnd>, 20, "ANDI to CCR");
    rows.AddRaw(0xFFFF, 0x0A3C, M68K_OpLogicToCcr<kEor>, 20, "EORI to CCR");
    rows.AddRaw(0xFFFF, 0x003C, M68K_OpLogicToCcr<kOr>, 20, "ORI to CCR");
    rows.AddRaw(0xFFFF, 0x027C, M68K_OpLogicToSr<kAnd>, 20, "ANDI to SR");
    rows.AddRaw(0xFFFF, 0x0A7C, M68K_OpLogicToSr<kEor>, 20, "EORI to SR");
    rows.AddRaw(0xFFFF, 0x007C, M68K_OpLogicToSr<kOr>, 20, "ORI to SR");
    // Zero here, since M68K_OpReset charges its own time.
    rows.AddRaw(0xFFFF, 0x4E70, M68K_OpReset, 0, "RESET");
    rows.AddRaw(0xFFFF, 0x4E72, M68K_OpStop, 4, "STOP");
    rows.AddRaw(0xFFF0, 0x4E40, M68K_OpTrap, 34, "TRAP");
    rows.AddRaw(0xFFFF, 0x4E76, M68K_OpTrapv, 4, "TRAPV");
    rows.AddRaw(0xFFFF, 0x4E73, M68K_OpRte, 20, "RTE");
}

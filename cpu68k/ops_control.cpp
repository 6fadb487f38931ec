// Bcc BRA BSR DBcc Scc JMP JSR RTS RTR TST.
#include <cstdio>
#include <utility>

#include "cpu68k/m68k_internal.h"

namespace {

// A branch to its own address is an idle loop: end the slice after this instruction.
inline void IdleCheck() {
    // Must run after pc has its final value. A BRA at 0x1000 with displacement -2 counts from
    // 0x1002 and lands on 0x1000 again.
    if (g_m68k.pc == g_m68k.ppc) M68K_EndSlice();
}

// Push the return address; an odd A7 faults with A7 already lowered.
inline void PushPc() {
    // pc is pushed as it stands, so callers must have consumed their extension words first.
    // Checking the old A7 is enough, because subtracting 4 keeps its parity.
    const u32 sp = M68K_SP;
    M68K_SP = sp - 4;
    M68K_CheckAlign(sp);
    M68K_HostWrite32((sp - 4) & g_m68k.addressMask, g_m68k.pc);
}

template <int Cc>
void M68K_OpBcc8() {
    // The low opcode byte is a signed displacement from the address after the opcode. The row's
    // cost of 10 is for a taken branch; the other path corrects cyclesLeft.
    if (M68K_Cond<Cc>()) g_m68k.pc += (u32)(s32)(s8)g_m68k.ir;
    else g_m68k.cyclesLeft -= g_m68k.cycBccNotTakenB;
}

template <int Cc>
void M68K_OpBcc16() {
    if (M68K_Cond<Cc>()) {
        // The displacement counts from its own word's address, so pc is saved before the fetch
        // moves it on. The untaken path has to skip that word by hand.
        const u32 base = g_m68k.pc;
        g_m68k.pc = base + (u32)(s32)(s16)M68K_FetchExt16();
    } else {
        g_m68k.pc += 2;
        g_m68k.cyclesLeft -= g_m68k.cycBccNotTakenW;
    }
}

void M68K_OpBra8() {
    g_m68k.pc += (u32)(s32)(s8)g_m68k.ir;
    IdleCheck();
}

void M68K_OpBra16() {
    const u32 base = g_m68k.pc;
    g_m68k.pc = base + (u32)(s32)(s16)M68K_FetchExt16();
    IdleCheck();
}

void M68K_OpBsr8() {
    // Push before branching, while pc is still the return address.
    PushPc();
    g_m68k.pc += (u32)(s32)(s8)g_m68k.ir;
}

void M68K_OpBsr16() {
    const u32 base = g_m68k.pc;
    // Fetching first moves pc past the displacement, so the right return address is pushed. BSR.W
    // at 0x1000 with displacement 0x10 pushes 0x1004 and goes to 0x1012.
    const u32 disp = (u32)(s32)(s16)M68K_FetchExt16();
    PushPc();
    g_m68k.pc = base + disp;
}

// A true condition ends the loop without touching the counter. Otherwise the low word is
// decremented and the branch is taken unless it was 0, so a counter of 2 allows two branches and
// three passes.
template <int Cc>
void M68K_OpDbcc() {
    if (M68K_Cond<Cc>()) {
        g_m68k.pc += 2;
        return;
    }
    u32& d = M68K_REG_D(g_m68k.ir & 7);
    const u32 low = d & 0xFFFF;
    // Only the low word counts: 0 wraps to 0xFFFF and the upper half is kept.
    d = (d & 0xFFFF0000u) | ((low - 1) & 0xFFFF);
    if (low == 0) {
        g_m68k.pc += 2;
        g_m68k.cyclesLeft -= g_m68k.cycDbccExpired;
    } else {
        const u32 base = g_m68k.pc;
        g_m68k.pc = base + (u32)(s32)(s16)M68K_FetchExt16();
        g_m68k.cyclesLeft -= g_m68k.cycDbccNotExpired;
    }
}

template <int Cc, int M>
void M68K_OpScc() {
    const bool t = M68K_Cond<Cc>();
    if constexpr (M == kEaDn) {
        M68K_SetDReg<1>(g_m68k.ir & 7, t ? 0xFF : 0);
        // Condition 0 is always true and its row already charges 6 instead of 4, so the extra cost
        // is left out for it.
        if (Cc != 0 && t) g_m68k.cyclesLeft -= g_m68k.cycSccRegTrue;
    } else {
        M68K_WriteEa<1, M>(t ? 0xFF : 0);
    }
}

template <int M>
void M68K_OpJmp() {
    // Only the address is computed; the operand is not read.
    g_m68k.pc = M68K_EaAddress<4, M>(g_m68k.ir & 7);
    IdleCheck();
}

template <int M>
void M68K_OpJsr() {
    // The target comes before the push for two reasons: its extension words must be consumed for
    // pc to be the return address, and JSR (A7) must use A7 as it was before the push.
    const u32 ea = M68K_EaAddress<4, M>(g_m68k.ir & 7);
    PushPc();
    g_m68k.pc = ea;
}

void M68K_OpRts() {
    const u32 sp = M68K_SP;
    // A7 is raised before the alignment check, so an odd stack pointer faults with A7 already
    // changed, as in PushPc.
    M68K_SP = sp + 4;
    M68K_CheckAlign(sp);
    g_m68k.pc = M68K_HostRead32(sp & g_m68k.addressMask);
}

void M68K_OpRtr() {
    u32 sp = M68K_SP;
    M68K_SP = sp + 2;
    M68K_CheckAlign(sp);
    const u16 w = M68K_HostRead16(sp & g_m68k.addressMask);
    M68K_SetCCR(w);
    // The second pop needs no check of its own, since adding 2 keeps the parity tested above. From
    // A7 = 0x2000, the flags come from 0x2000, pc from 0x2002, and A7 ends at 0x2006.
    sp = M68K_SP;
    M68K_SP = sp + 4;
    g_m68k.pc = M68K_HostRead32(sp & g_m68k.addressMask);
}

template <int Sz, int M>
void M68K_OpTst() {
    const u32 v = M68K_ReadEa<Sz, M>();
    g_m68k.n = M68K_NFlag<Sz>(v);
    // Storing the value itself is enough: it is zero exactly when Z should be set. X is left
    // alone.
    g_m68k.notZ = v;
    g_m68k.v = 0;
    g_m68k.c = 0;
}

// The pack C runs from 0 to 15 and makes one handler per condition code, so array index and opcode
// field agree.
template <int... C>
void AddBranchRows(CM68KRowList& rows, std::integer_sequence<int, C...>) {
    static const FnM68KInstr b8[] = {&M68K_OpBcc8<C>...};
    static const FnM68KInstr b16[] = {&M68K_OpBcc16<C>...};
    static const FnM68KInstr db[] = {&M68K_OpDbcc<C>...};
    static const FnM68KInstr scc[][kEaCount] = {M68K_EA_TABLE(M68K_OpScc, C)...};
    for (u16 cc = 0; cc < 16; ++cc) {
        const u16 op = (u16)(0x6000 | (cc << 8));
        // Codes 0 and 1 mean BRA and BSR here, so their Bcc instances are passed over. DBcc and
        // Scc use all 16 codes.
        FnM68KInstr h8 = cc == 0 ? M68K_OpBra8 : cc == 1 ? M68K_OpBsr8 : b8[cc];
        FnM68KInstr h16 = cc == 0 ? M68K_OpBra16 : cc == 1 ? M68K_OpBsr16 : b16[cc];
        const u32 cyc = cc == 1 ? 18 : 10;
        const char* name = cc == 0 ? "BRA" : cc == 1 ? "BSR" : "Bcc";
        // The wide row covers every displacement byte, but byte 0 means that a displacement word
        // follows, so that single opcode must go to h16.
        rows.AddRaw(0xFF00, op, h8, cyc, name);
        rows.AddRaw(0xFFFF, op, h16, cyc, name);
        // Displacement byte 0xFF is the 8-bit displacement -1 on the 68000.
        rows.AddRaw(0xFFFF, op | 0xFF, h8, cyc, name);
        char pat[40];
        // Spells the condition out in binary: cc = 6 gives 0101011011001rrr. DBcc sits where Scc
        // would have An as its destination, a mode the Scc rows leave out.
        std::snprintf(pat, sizeof(pat), "0101%c%c%c%c11001rrr", '0' + ((cc >> 3) & 1), '0' + ((cc >> 2) & 1),
                      '0' + ((cc >> 1) & 1), '0' + (cc & 1));
        rows.Add(pat, db[cc], 12, "DBcc");
        std::snprintf(pat, sizeof(pat), "0101%c%c%c%c11eeeeee", '0' + ((cc >> 3) & 1), '0' + ((cc >> 2) & 1),
                      '0' + ((cc >> 1) & 1), '0' + (cc & 1));
        M68K_AddForms(rows, pat, {M68K_MODES_DATAALT}, 1, scc[cc],
                      [cc](int m) -> u32 { return m == kEaDn ? (cc == 0 ? 6 : 4) : 8 + M68K_EaTime(m, false); },
                      "Scc");
    }
}

template <int Sz>
void AddTstRows(CM68KRowList& rows) {
    static const FnM68KInstr tst[] = M68K_EA_TABLE(M68K_OpTst, Sz);
    M68K_AddForms(rows, "0100 1010 ssee eeee", {M68K_MODES_DATAALT}, Sz, tst,
                  [](int m) -> u32 { return 4 + M68K_EaTime(m, Sz == 4); }, "TST");
}

}  // namespace

void M68K_AddRowsControl(CM68KRowList& rows) {
    AddBranchRows(rows, std::make_integer_sequence<int, 16>());
    static const FnM68KInstr jmp[] = M68K_EA_TABLE1(M68K_OpJmp);
    static const FnM68KInstr jsr[] = M68K_EA_TABLE1(M68K_OpJsr);
    // These are whole instruction costs, not a base plus address time.
    auto jmpCyc = [](int m) -> u32 {
        switch (m) {
            case kEaAi: return 8;
            case kEaIx: case kEaPcix: return 14;
            case kEaAl: return 12;
            default: return 10;
        }
    };
    M68K_AddForms(rows, "0100 1110 11ee eeee", {M68K_MODES_CONTROL}, 4, jmp, jmpCyc, "JMP");
    // JSR costs 8 more than JMP in every mode, so (An) takes 16 instead of 8.
    M68K_AddForms(rows, "0100 1110 10ee eeee", {M68K_MODES_CONTROL}, 4, jsr,
                  [jmpCyc](int m) -> u32 { return jmpCyc(m) + 8; }, "JSR");
    rows.AddRaw(0xFFFF, 0x4E75, M68K_OpRts, 16, "RTS");
    rows.AddRaw(0xFFFF, 0x4E77, M68K_OpRtr, 20, "RTR");
    AddTstRows<1>(rows);
    AddTstRows<2>(rows);
    AddTstRows<4>(rows);
}

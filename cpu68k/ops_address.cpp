// MOVEM MOVEP LEA PEA LINK UNLK EXG.
#include "cpu68k/m68k_internal.h"

namespace {

// MOVEM registers to memory. The registers stored are those of the instruction's start: the
// base register is only written back after the last transfer.
template <int Sz, int M>
void M68K_OpMovemToMem() {
    // The register mask is the first extension word, ahead of the displacement or absolute
    // address, so it must be fetched before M68K_EaAddress runs.
    const u32 list = M68K_FetchExt16();
    const u32 r = g_m68k.ir & 7;
    u32 count = 0;
    if constexpr (M == kEaPd) {
        u32 a = M68K_REG_A(r);
        for (u32 i = 0; i < 16; ++i) {
            if (!(list & (1u << i))) continue;
            M68K_CheckAlign(a);
            // For predecrement the mask is reversed: bit 0 is A7 and bit 15 is D0. Mask 0x0003
            // stores A7 first, then A6 below it, so D0 ends up at the lowest address when it is
            // listed.
            const u32 v = g_m68k.regs[15 - i];
            if constexpr (Sz == 2) {
                a -= 2;
                M68K_HostWrite16(a & g_m68k.addressMask, (u16)v);
            } else {
                // The low half goes out first because addresses run downward. With a = 0x1000 and
                // v = 0x12345678, 0x5678 lands at 0xFFE and 0x1234 at 0xFFC, which still reads
                // back as one big-endian long.
                M68K_HostWrite16((a - 2) & g_m68k.addressMask, (u16)v);
                M68K_HostWrite16((a - 4) & g_m68k.addressMask, (u16)(v >> 16));
                a -= 4;
            }
            ++count;
        }
        M68K_REG_A(r) = a;
    } else {
        u32 a = (M == kEaAi) ? M68K_REG_A(r) : M68K_EaAddress<Sz, M>(r);
        for (u32 i = 0; i < 16; ++i) {
            if (!(list & (1u << i))) continue;
            M68K_CheckAlign(a);
            if constexpr (Sz == 2) M68K_HostWrite16(a & g_m68k.addressMask, (u16)g_m68k.regs[i]);
            else M68K_HostWrite32(a & g_m68k.addressMask, g_m68k.regs[i]);
            a += Sz;
            ++count;
        }
    }
    // The opcode table can't know how many registers the mask names, so that share is charged
    // here: 4 cycles per word, 8 per long. Three longs add 3 << 3 = 24 to the row's base; an empty
    // mask adds nothing.
    g_m68k.cyclesLeft -= (s32)(count << (Sz == 2 ? g_m68k.cycMovemW : g_m68k.cycMovemL));
}

// MOVEM memory to registers. Bit 0 is D0 in every mode here, and the running address stays in a
// local, so loading the base register midway does not disturb later transfers.
template <int Sz, int M>
void M68K_OpMovemToReg() {
    const u32 list = M68K_FetchExt16();
    const u32 r = g_m68k.ir & 7;
    u32 a = (M == kEaAi || M == kEaPi) ? M68K_REG_A(r) : M68K_EaAddress<Sz, M>(r);
    u32 count = 0;
    for (u32 i = 0; i < 16; ++i) {
        if (!(list & (1u << i))) continue;
        M68K_CheckAlign(a);
        // A word load fills the whole register, data registers included: 0x8000 becomes
        // 0xFFFF8000.
        if constexpr (Sz == 2) g_m68k.regs[i] = (u32)(s32)(s16)M68K_HostRead16(a & g_m68k.addressMask);
        else g_m68k.regs[i] = M68K_HostRead32(a & g_m68k.addressMask);
        a += Sz;
        ++count;
    }
    // Written after the loop, so the final address replaces whatever was loaded into the base
    // register if the mask lists it.
    if constexpr (M == kEaPi) M68K_REG_A(r) = a;
    g_m68k.cyclesLeft -= (s32)(count << (Sz == 2 ? g_m68k.cycMovemW : g_m68k.cycMovemL));
}

// MOVEP: every other byte, no alignment rule.
template <int Sz, bool ToMem>
void M68K_OpMovep() {
    const u32 a = M68K_REG_A(g_m68k.ir & 7) + (u32)(s32)(s16)M68K_FetchExt16();
    u32& d = M68K_REG_D((g_m68k.ir >> 9) & 7);
    const u32 mask = g_m68k.addressMask;
    if constexpr (ToMem) {
        // The most significant byte goes first. A long 0x11223344 puts 11, 22, 33 and 44 at a,
        // a+2, a+4 and a+6.
        for (int i = Sz - 1, k = 0; i >= 0; --i, k += 2) M68K_HostWrite8((a + k) & mask, (u8)(d >> (8 * i)));
    } else {
        u32 v = 0;
        for (int k = 0; k < Sz * 2; k += 2) v = (v << 8) | M68K_HostRead8((a + k) & mask);
        // The word form keeps the upper half of the data register.
        d = Sz == 2 ? (d & 0xFFFF0000u) | v : v;
    }
}

template <int M>
void M68K_OpLea() {
    M68K_REG_A((g_m68k.ir >> 9) & 7) = M68K_EaAddress<4, M>(g_m68k.ir & 7);
}

template <int M>
void M68K_OpPea() {
    // Computed before the stack pointer moves, so PEA (A7) pushes the old value.
    const u32 ea = M68K_EaAddress<4, M>(g_m68k.ir & 7);
    const u32 sp = M68K_SP;
    M68K_SP = sp - 4;
    M68K_CheckAlign(sp);
    M68K_HostWrite32((sp - 4) & g_m68k.addressMask, ea);
}

// LINK. The A7 form stores the already lowered stack pointer: from 0x1000 it writes 0xFFC at
// 0xFFC.
template <bool A7>
void M68K_OpLink() {
    const u32 r = g_m68k.ir & 7;
    const u32 old = M68K_SP;
    const u32 sp = old - 4;
    M68K_SP = sp;
    M68K_CheckAlign(old);
    M68K_HostWrite32(sp & g_m68k.addressMask, A7 ? sp : M68K_REG_A(r));
    if constexpr (!A7) M68K_REG_A(r) = sp;
    // Signed, so a negative displacement reserves space below the saved register. From SP 0x1000
    // with -8, An becomes 0xFFC and SP 0xFF4.
    const u32 disp = (u32)(s32)(s16)M68K_FetchExt16();
    M68K_SP += disp;
}

// UNLK undoes LINK: with An = 0xFFC, SP returns to 0x1000 and An is reloaded from 0xFFC. For A7
// the loaded long is itself the new stack pointer, so no 4 is added.
template <bool A7>
void M68K_OpUnlk() {
    if constexpr (A7) {
        M68K_CheckAlign(M68K_SP);
        M68K_SP = M68K_HostRead32(M68K_SP & g_m68k.addressMask);
    } else {
        const u32 r = g_m68k.ir & 7;
        const u32 an = M68K_REG_A(r);
        M68K_SP = an + 4;
        M68K_CheckAlign(an);
        M68K_REG_A(r) = M68K_HostRead32(an & g_m68k.addressMask);
    }
}

// EXG: Kind 0 Dx,Dy; 1 Ax,Ay; 2 Dx,Ay.
template <int Kind>
void M68K_OpExg() {
    // The register file holds D0-D7 at 0-7 and A0-A7 at 8-15. Opcode 0xC38A (Kind 2) therefore
    // swaps entries 1 and 10, D1 and A2.
    const u32 x = ((g_m68k.ir >> 9) & 7) + (Kind == 1 ? 8 : 0);
    const u32 y = (g_m68k.ir & 7) + (Kind == 0 ? 0 : 8);
    const u32 t = g_m68k.regs[x];
    g_m68k.regs[x] = g_m68k.regs[y];
    g_m68k.regs[y] = t;
}

template <int Sz>
void AddMovemRows(CM68KRowList& rows) {
    static const FnM68KInstr toMem[] = M68K_EA_TABLE(M68K_OpMovemToMem, Sz);
    static const FnM68KInstr toReg[] = M68K_EA_TABLE(M68K_OpMovemToReg, Sz);
    const char* pm = Sz == 2 ? "0100 1000 10ee eeee" : "0100 1000 11ee eeee";
    const char* pr = Sz == 2 ? "0100 1100 10ee eeee" : "0100 1100 11ee eeee";
    // Base costs only; the handlers charge the per-register part. The default covers absolute
    // long, so a mode added to the list below without its own case would silently get that cost.
    auto memCyc = [](int m) -> u32 {
        switch (m) {
            case kEaAi: case kEaPd: return 8;
            case kEaDi: case kEaAw: return 12;
            case kEaIx: return 14;
            default: return 16;  // (xxx).L
        }
    };
    auto regCyc = [](int m) -> u32 {
        switch (m) {
            case kEaAi: case kEaPi: return 12;
            case kEaDi: case kEaAw: case kEaPcdi: return 16;
            case kEaIx: case kEaPcix: return 18;
            default: return 20;  // (xxx).L
        }
    };
    // Sz 2 or 4 never adds A7 byte rows.
    M68K_AddForms(rows, pm, {kEaAi, kEaPd, kEaDi, kEaIx, kEaAw, kEaAl}, Sz, toMem, memCyc, "MOVEM");
    M68K_AddForms(rows, pr, {kEaAi, kEaPi, kEaDi, kEaIx, kEaAw, kEaAl, kEaPcdi, kEaPcix}, Sz, toReg, regCyc,
                  "MOVEM");
}

}  // namespace

void M68K_AddRowsAddress(CM68KRowList& rows) {
    AddMovemRows<2>(rows);
    AddMovemRows<4>(rows);
    rows.Add("0000 xxx1 0000 1yyy", M68K_OpMovep<2, false>, 16, "MOVEP");
    rows.Add("0000 xxx1 0100 1yyy", M68K_OpMovep<4, false>, 24, "MOVEP");
    rows.Add("0000 xxx1 1000 1yyy", M68K_OpMovep<2, true>, 16, "MOVEP");
    rows.Add("0000 xxx1 1100 1yyy", M68K_OpMovep<4, true>, 24, "MOVEP");

    // Indexed by effective-address form number, so positions must follow the kEa order; null marks
    // forms the instruction does not accept.
    static const FnM68KInstr lea[] = {nullptr, nullptr, M68K_OpLea<kEaAi>, nullptr, nullptr,
                                      M68K_OpLea<kEaDi>, M68K_OpLea<kEaIx>, M68K_OpLea<kEaAw>,
                                      M68K_OpLea<kEaAl>, M68K_OpLea<kEaPcdi>, M68K_OpLea<kEaPcix>,
                                      nullptr, nullptr, nullptr};
    static const FnM68KInstr pea[] = {nullptr, nullptr, M68K_OpPea<kEaAi>, nullptr, nullptr,
                                      M68K_OpPea<kEaDi>, M68K_OpPea<kEaIx>, M68K_OpPea<kEaAw>,
                                      M68K_OpPea<kEaAl>, M68K_OpPea<kEaPcdi>, M68K_OpPea<kEaPcix>,
                                      nullptr, nullptr, nullptr};
    M68K_AddForms(rows, "0100 aaa1 11ee eeee", {M68K_MODES_CONTROL}, 4, lea,
                  [](int m) -> u32 {
                      switch (m) {
                          case kEaAi: return 4;
                          case kEaIx: case kEaPcix: case kEaAl: return 12;
                          default: return 8;
                      }
                  },
                  "LEA");
    // Each form costs 8 cycles more than the same LEA form, for the long pushed.
    M68K_AddForms(rows, "0100 1000 01ee eeee", {M68K_MODES_CONTROL}, 4, pea,
                  [](int m) -> u32 {
                      switch (m) {
                          case kEaAi: return 12;
                          case kEaIx: case kEaPcix: case kEaAl: return 20;
                          default: return 16;
                      }
                  },
                  "PEA");
    rows.Add("0100 1110 0101 0rrr", M68K_OpLink<false>, 16, "LINK");
    // This full mask is built after the 0xFFF8 row above, so opcode 0x4E57 ends up with the A7
    // handler. UNLK relies on the same order for 0x4E5F.
    rows.Add("0100 1110 0101 0111", M68K_OpLink<true>, 16, "LINK");
    rows.Add("0100 1110 0101 1rrr", M68K_OpUnlk<false>, 12, "UNLK");
    rows.Add("0100 1110 0101 1111", M68K_OpUnlk<true>, 12, "UNLK");
    rows.Add("1100 xxx1 0100 0yyy", M68K_OpExg<0>, 6, "EXG");
    rows.Add("1100 xxx1 0100 1yyy", M68K_OpExg<1>, 6, "EXG");
    rows.Add("1100 xxx1 1000 1yyy", M68K_OpExg<2>, 6, "EXG");
}

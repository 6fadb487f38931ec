// ADD SUB ADDA SUBA ADDI SUBI ADDQ SUBQ ADDX SUBX CMP CMPA CMPI CMPM NEG NEGX CLR EXT.
#include <cstdio>

#include "cpu68k/m68k_internal.h"

namespace {

// Register number from opcode bits 9-11, the field the patterns below write as rrr or xxx.
inline u32 RegX() { return (g_m68k.ir >> 9) & 7; }
// Quick data runs from 1 to 8, with field 0 standing for 8: (0 - 1) & 7 is 7, plus 1 gives 8,
// while field 3 gives 2 + 1 = 3. The mask also drops the opcode bits above the field.
inline u32 QuickData() { return (((g_m68k.ir >> 9) - 1) & 7) + 1; }

// Address register arithmetic is 32 bits wide even for a word source, so 0xFFFE has to become
// 0xFFFFFFFE first. Long values pass through.
template <int Sz>
inline u32 SignExtendSrc(u32 v) {
    if constexpr (Sz == 2) return (u32)(s32)(s16)v;
    else return v;
}

// Shift that brings the sign bit of an Sz-byte value down to bit 0: 7, 15 or 31.
template <int Sz>
constexpr u32 kMsbShift = Sz * 8 - 1;

// d + s + X or d - s - X; Z only cleared by a nonzero result.
template <int Sz, bool Sub>
inline u32 ExtendOp(u32 s, u32 d) {
    // Flags are kept unpacked: X and C in bit 8, N and V in bit 7, and notZ is Z inverted, so
    // nonzero means Z clear. Other bits of these fields may hold leftovers, hence the shift and
    // mask.
    const u32 x = (g_m68k.x >> 8) & 1;
    const u32 oldNotZ = g_m68k.notZ;
    u32 r;
    if constexpr (Sub) {
        // Byte and word operands must arrive masked, so that a borrow appears just above the
        // operand: byte 0x00 - 0x01 gives raw 0xFFFFFFFF, whose bit 8 is the carry. A long has no
        // spare bit, so its borrow is rebuilt from the top bits and moved from bit 31 to bit 8.
        const u32 raw = d - s - x;
        if constexpr (Sz == 4) g_m68k.c = ((s & raw) | (~d & (s | raw))) >> 23;
        else if constexpr (Sz == 2) g_m68k.c = raw >> 8;
        else g_m68k.c = raw;
        g_m68k.x = g_m68k.c;
        // Subtraction overflows when the operands differ in sign and the result's sign differs
        // from d, as in byte 0x80 - 0x01 = 0x7F. The shift moves the operand's sign bit to bit 7.
        g_m68k.v = ((s ^ d) & (raw ^ d)) >> (Sz == 4 ? 24 : Sz == 2 ? 8 : 0);
        r = raw & kSizeMask<Sz>;
        g_m68k.n = M68K_NFlag<Sz>(r);
    } else {
        const u32 raw = d + s + x;
        // A long add carries out when both top bits are set, or when one is set and the sum's top
        // bit is clear.
        if constexpr (Sz == 4) g_m68k.c = ((s & d) | (~raw & (s | d))) >> 23;
        else if constexpr (Sz == 2) g_m68k.c = raw >> 8;
        else g_m68k.c = raw;
        g_m68k.x = g_m68k.c;
        // Addition overflows when both operands have the sign opposite to the result, as in byte
        // 0x7F + 0x01 = 0x80.
        g_m68k.v = ((s ^ raw) & (d ^ raw)) >> (Sz == 4 ? 24 : Sz == 2 ? 8 : 0);
        r = raw & kSizeMask<Sz>;
        g_m68k.n = M68K_NFlag<Sz>(r);
    }
    // Z must describe a whole multi-word number. If the low half gave a nonzero result, notZ stays
    // nonzero even when the high half comes out 0.
    g_m68k.notZ = oldNotZ | r;
    return r;
}

// Operands go in as source, destination, and the subtraction is d - s. Swapping them would still
// work for ADD but break SUB.
template <int Sz, bool Sub>
inline u32 AddSub(u32 s, u32 d) {
    if constexpr (Sub) return M68K_SubFlags<Sz>(s, d);
    else return M68K_AddFlags<Sz>(s, d);
}

// ADD/SUB <ea>,Dn
template <bool Sub, int Sz, int M>
void M68K_OpAdd() {
    const u32 s = M68K_ReadEa<Sz, M>();
    const u32 r = RegX();
    // The destination is masked so that register bits above the operand size stay out of the
    // result and the flags.
    M68K_SetDReg<Sz>(r, AddSub<Sz, Sub>(s, M68K_REG_D(r) & kSizeMask<Sz>));
}

// ADD/SUB Dn,<ea>
template <bool Sub, int Sz, int M>
void M68K_OpAddToEa() {
    const u32 s = M68K_REG_D(RegX()) & kSizeMask<Sz>;
    // The lambda gets the old operand and returns the new one, so the address is worked out once
    // and a stepping mode moves its register once.
    M68K_ModifyEa<Sz, M>([s](u32 d) { return AddSub<Sz, Sub>(s, d); });
}

// ADDA/SUBA change no flags. The source is read before the destination register, so in ADDA
// (A0)+,A0 the sum starts from the already stepped A0.
template <bool Sub, int Sz, int M>
void M68K_OpAdda() {
    const u32 s = SignExtendSrc<Sz>(M68K_ReadEa<Sz, M>());
    u32& a = M68K_REG_A(RegX());
    a = Sub ? a - s : a + s;
}

template <bool Sub, int Sz, int M>
void M68K_OpAddi() {
    // The immediate comes before any extension words of the destination in the instruction stream,
    // so it has to be fetched first.
    const u32 s = M68K_FetchImm<Sz>();
    M68K_ModifyEa<Sz, M>([s](u32 d) { return AddSub<Sz, Sub>(s, d); });
}

template <bool Sub, int Sz, int M>
void M68K_OpAddq() {
    const u32 s = QuickData();
    // An as destination cannot share the path below, which sets flags and works at operand size.
    if constexpr (M == kEaAn) {
        u32& a = M68K_REG_A(g_m68k.ir & 7);  // all 32 bits, no flags, word and long alike
        a = Sub ? a - s : a + s;
    } else {
        M68K_ModifyEa<Sz, M>([s](u32 d) { return AddSub<Sz, Sub>(s, d); });
    }
}

// ADDX/SUBX: Mem selects -(Ay),-(Ax); YA7/XA7 name A7 (byte forms step it by 2).
template <bool Sub, int Sz, bool Mem, bool YA7, bool XA7>
void M68K_OpAddx() {
    // The A7 variants have their register fixed at compile time, because the byte step below
    // depends on it.
    const u32 ry = YA7 ? 7 : (g_m68k.ir & 7);
    const u32 rx = XA7 ? 7 : RegX();
    if constexpr (!Mem) {
        const u32 r = ExtendOp<Sz, Sub>(M68K_REG_D(ry) & kSizeMask<Sz>, M68K_REG_D(rx) & kSizeMask<Sz>);
        M68K_SetDReg<Sz>(rx, r);
    } else {
        // A byte step of 2 keeps the stack pointer even; word and long steps do so already.
        constexpr u32 stepY = (Sz == 1 && YA7) ? 2 : Sz;
        constexpr u32 stepX = (Sz == 1 && XA7) ? 2 : Sz;
        // The lowered Ay is stored before Ax is read, so that -(A0),-(A0) steps twice: with A0 =
        // 0x1000 and word size, the source is at 0xFFE and the destination at 0xFFC.
        const u32 ay = M68K_REG_A(ry) - stepY;
        M68K_REG_A(ry) = ay;
        const u32 s = M68K_ReadMem<Sz>(ay);
        const u32 ax = M68K_REG_A(rx) - stepX;
        M68K_REG_A(rx) = ax;
        const u32 d = M68K_ReadMem<Sz>(ax);
        M68K_WriteMem<Sz>(ax, ExtendOp<Sz, Sub>(s, d));
    }
}

template <int Sz, int M>
void M68K_OpCmp() {
    const u32 s = M68K_ReadEa<Sz, M>();
    // Only the flags are wanted and the difference is dropped. Compares leave X alone on the
    // 68000, unlike SUB; the compare handlers pass false here, the subtracting ones do not.
    M68K_SubFlags<Sz, false>(s, M68K_REG_D(RegX()) & kSizeMask<Sz>);
}

template <int Sz, int M>
void M68K_OpCmpa() {
    const u32 s = SignExtendSrc<Sz>(M68K_ReadEa<Sz, M>());
    // The comparison is always 32 bits wide, whatever the source size: a word source of 0x8000 is
    // compared as 0xFFFF8000.
    M68K_SubFlags<4, false>(s, M68K_REG_A(RegX()));
}

template <int Sz, int M>
void M68K_OpCmpi() {
    // Fetch order matters as in ADDI: immediate first, then the operand's own extension words.
    const u32 s = M68K_FetchImm<Sz>();
    const u32 d = M68K_ReadEa<Sz, M>();
    M68K_SubFlags<Sz, false>(s, d);
}

template <int Sz, bool YA7, bool XA7>
void M68K_OpCmpm() {
    const u32 ry = YA7 ? 7 : (g_m68k.ir & 7);
    const u32 rx = XA7 ? 7 : RegX();
    constexpr u32 stepY = (Sz == 1 && YA7) ? 2 : Sz;
    constexpr u32 stepX = (Sz == 1 && XA7) ? 2 : Sz;
    // Each operand is read at the old address, but Ay is stored before Ax is loaded. With A0 =
    // 0x1000, CMPM.W (A0)+,(A0)+ compares 0x1000 with 0x1002 and leaves A0 at 0x1004.
    const u32 ay = M68K_REG_A(ry);
    M68K_REG_A(ry) = ay + stepY;
    const u32 s = M68K_ReadMem<Sz>(ay);
    const u32 ax = M68K_REG_A(rx);
    M68K_REG_A(rx) = ax + stepX;
    const u32 d = M68K_ReadMem<Sz>(ax);
    M68K_SubFlags<Sz, false>(s, d);
}

template <int Sz, int M>
void M68K_OpNeg() {
    // The operand is the source and 0 the destination, which gives 0 - d with the flags of a SUB.
    M68K_ModifyEa<Sz, M>([](u32 d) { return M68K_SubFlags<Sz>(d, 0); });
}

template <int Sz, int M>
void M68K_OpNegx() {
    M68K_ModifyEa<Sz, M>([](u32 d) {
        // X must be used here before the next line overwrites it.
        const u32 r = (0u - d - ((g_m68k.x >> 8) & 1)) & kSizeMask<Sz>;
        // 0 - d - X borrows unless d and X are both 0, and then the top bit of d or r is set. Byte
        // d = 0 with X = 1 gives r = 0xFF and sets C; d = 0xFF with X = 1 gives r = 0, and C comes
        // from d.
        g_m68k.x = g_m68k.c = (((d | r) >> kMsbShift<Sz>) & 1) << 8;
        // Overflow needs both signs set, which happens only when the most negative value maps to
        // itself: byte 0x80 with X clear gives 0x80.
        g_m68k.v = (((d & r) >> kMsbShift<Sz>) & 1) << 7;
        g_m68k.n = M68K_NFlag<Sz>(r);
        // Z can be cleared here but not set, as in ExtendOp.
        g_m68k.notZ |= r;
        return r;
    });
}

template <int Sz, int M>
void M68K_OpClr() {
    M68K_WriteEa<Sz, M>(0);
    g_m68k.n = 0;
    // Zero in notZ means Z is set, matching the cleared operand. X is left as it was.
    g_m68k.notZ = 0;
    g_m68k.v = 0;
    g_m68k.c = 0;
}

template <int Sz>
void M68K_OpExt() {
    u32& d = M68K_REG_D(g_m68k.ir & 7);
    if constexpr (Sz == 2) {
        // The word form extends the low byte and keeps the upper half: 0x12340080 becomes
        // 0x1234FF80. The long form below replaces the whole register: 0x12348000 becomes
        // 0xFFFF8000.
        d = (d & 0xFFFF0000u) | ((u32)(s32)(s8)d & 0xFFFF);
        M68K_SetLogicFlags<2>(d & 0xFFFF);
    } else {
        d = (u32)(s32)(s16)d;
        M68K_SetLogicFlags<4>(d);
    }
}

// ---- Rows ----

template <bool Sub, int Sz>
void AddAddSubRows(CM68KRowList& rows) {
    const bool L = Sz == 4;
    const char* name = Sub ? "SUB" : "ADD";
    // Each instantiation owns its handler tables, indexed by addressing mode, so operation, size
    // and mode are all settled before an instruction runs.
    static const FnM68KInstr toReg[] = M68K_EA_TABLE(M68K_OpAdd, Sub, Sz);
    static const FnM68KInstr toEa[] = M68K_EA_TABLE(M68K_OpAddToEa, Sub, Sz);
    static const FnM68KInstr addi[] = M68K_EA_TABLE(M68K_OpAddi, Sub, Sz);
    static const FnM68KInstr addq[] = M68K_EA_TABLE(M68K_OpAddq, Sub, Sz);
    const char* op = Sub ? "1001 rrr0 ssee eeee" : "1101 rrr0 ssee eeee";
    auto regCyc = [L](int m) -> u32 {
        if (m == kEaImm) return L ? 16 : 10;
        if (L && (m == kEaDn || m == kEaAn)) return 6;
        return (L ? 6 : 4) + M68K_EaTime(m, L);
    };
    // An is not a legal byte operand, so the byte forms use the list without it.
    if (Sz == 1) M68K_AddForms(rows, op, {M68K_MODES_DATA}, Sz, toReg, regCyc, name);
    else M68K_AddForms(rows, op, {M68K_MODES_ALL}, Sz, toReg, regCyc, name);
    const char* opEa = Sub ? "1001 rrr1 ssee eeee" : "1101 rrr1 ssee eeee";
    // Memory destinations only: with a register mode these opcodes are ADDX/SUBX, added further
    // down.
    M68K_AddForms(rows, opEa, {M68K_MODES_MEMALT}, Sz, toEa,
                  [L](int m) -> u32 { return (L ? 12 : 8) + M68K_EaTime(m, L); }, name);

    const char* opI = Sub ? "0000 0100 ssee eeee" : "0000 0110 ssee eeee";
    M68K_AddForms(rows, opI, {M68K_MODES_DATAALT}, Sz, addi,
                  [L](int m) -> u32 { return m == kEaDn ? (L ? 16 : 8) : (L ? 20 : 12) + M68K_EaTime(m, L); },
                  Sub ? "SUBI" : "ADDI");

    const char* opQ = Sub ? "0101 qqq1 ssee eeee" : "0101 qqq0 ssee eeee";
    auto qCyc = [L](int m) -> u32 {
        if (m == kEaDn) return L ? 8 : 4;
        // Word ADDQ to An costs 4, while SUBQ and the long forms cost 8.
        if (m == kEaAn) return (L || Sub) ? 8 : 4;
        return (L ? 12 : 8) + M68K_EaTime(m, L);
    };
    if (Sz == 1) M68K_AddForms(rows, opQ, {M68K_MODES_DATAALT}, Sz, addq, qCyc, Sub ? "SUBQ" : "ADDQ");
    else
        M68K_AddForms(rows, opQ, {kEaDn, kEaAn, M68K_MODES_MEMALT}, Sz, addq, qCyc, Sub ? "SUBQ" : "ADDQ");

    // ADDX/SUBX: Dy,Dx and -(Ay),-(Ax) (byte: four A7 combinations).
    const char* base = Sub ? "1001" : "1101";
    const char* sz = Sz == 1 ? "00" : Sz == 2 ? "01" : "10";
    char pat[40];
    // Builds 16 pattern characters: ADDX.W in memory form gives 1101xxx101001yyy. The result
    // points into pat, which the next call overwrites, so use it before calling again.
    auto mk = [&](const char* rx, const char* mem, const char* ry) {
        std::snprintf(pat, sizeof(pat), "%s%s1%s00%s%s", base, rx, sz, mem, ry);
        return pat;
    };
    const u32 xr = L ? 8 : 4, xm = L ? 30 : 18;
    const char* xname = Sub ? "SUBX" : "ADDX";
    rows.Add(mk("xxx", "0", "yyy"), M68K_OpAddx<Sub, Sz, false, false, false>, xr, xname);
    rows.Add(mk("xxx", "1", "yyy"), M68K_OpAddx<Sub, Sz, true, false, false>, xm, xname);
    // Register 7 needs its own rows for bytes, since the step of 2 is compiled into the handler.
    if (Sz == 1) {
        rows.Add(mk("xxx", "1", "111"), M68K_OpAddx<Sub, Sz, true, true, false>, xm, xname);
        rows.Add(mk("111", "1", "yyy"), M68K_OpAddx<Sub, Sz, true, false, true>, xm, xname);
        rows.Add(mk("111", "1", "111"), M68K_OpAddx<Sub, Sz, true, true, true>, xm, xname);
    }
}

template <bool Sub, int Sz>
void AddAddaRows(CM68KRowList& rows) {
    const bool L = Sz == 4;
    static const FnM68KInstr adda[] = M68K_EA_TABLE(M68K_OpAdda, Sub, Sz);
    // ADDA/SUBA use size code 11, which ADD/SUB do not have, and bit 8 tells word from long.
    const char* op = Sub ? (L ? "1001 rrr1 11ee eeee" : "1001 rrr0 11ee eeee")
                         : (L ? "1101 rrr1 11ee eeee" : "1101 rrr0 11ee eeee");
    M68K_AddForms(rows, op, {M68K_MODES_ALL}, Sz, adda,
                  [L](int m) -> u32 {
                      if (!L) return m == kEaImm ? 14 : 8 + M68K_EaTime(m, false);
                      if (m == kEaImm) return 16;
                      if (m == kEaDn || m == kEaAn) return 6;
                      return 6 + M68K_EaTime(m, true);
                  },
                  Sub ? "SUBA" : "ADDA");
}

template <int Sz>
void AddCompareRows(CM68KRowList& rows) {
    const bool L = Sz == 4;
    static const FnM68KInstr cmp[] = M68K_EA_TABLE(M68K_OpCmp, Sz);
    static const FnM68KInstr cmpi[] = M68K_EA_TABLE(M68K_OpCmpi, Sz);
    auto cmpCyc = [L](int m) -> u32 {
        if (m == kEaImm) return L ? 14 : 8;
        return (L ? 6 : 4) + M68K_EaTime(m, L);
    };
    if (Sz == 1) M68K_AddForms(rows, "1011 rrr0 ssee eeee", {M68K_MODES_DATA}, Sz, cmp, cmpCyc, "CMP");
    else M68K_AddForms(rows, "1011 rrr0 ssee eeee", {M68K_MODES_ALL}, Sz, cmp, cmpCyc, "CMP");
    M68K_AddForms(rows, "0000 1100 ssee eeee", {M68K_MODES_DATAALT}, Sz, cmpi,
                  [L](int m) -> u32 { return m == kEaDn ? (L ? 14 : 8) : (L ? 12 : 8) + M68K_EaTime(m, L); },
                  "CMPI");
    const u32 mc = L ? 20 : 12;
    const char* sz = Sz == 1 ? "00" : Sz == 2 ? "01" : "10";
    char pat[40];
    // CMPM takes the encodings that would be EOR to An, a mode the EOR rows leave out.
    std::snprintf(pat, sizeof(pat), "1011xxx1%s001yyy", sz);
    rows.Add(pat, M68K_OpCmpm<Sz, false, false>, mc, "CMPM");
    if (Sz == 1) {
        rows.Add("1011 xxx1 0000 1111", M68K_OpCmpm<Sz, true, false>, mc, "CMPM");
        rows.Add("1011 1111 0000 1yyy", M68K_OpCmpm<Sz, false, true>, mc, "CMPM");
        rows.Add("1011 1111 0000 1111", M68K_OpCmpm<Sz, true, true>, mc, "CMPM");
    }
    // This is a plain if, so the byte table is still compiled but its rows are not added; CMPA has
    // word and long forms only.
    if (Sz != 1) {
        static const FnM68KInstr cmpa[] = M68K_EA_TABLE(M68K_OpCmpa, Sz);
        M68K_AddForms(rows, L ? "1011 rrr1 11ee eeee" : "1011 rrr0 11ee eeee", {M68K_MODES_ALL}, Sz, cmpa,
                      [L](int m) -> u32 {
                          if (m == kEaImm) return L ? 14 : 10;
                          return 6 + M68K_EaTime(m, L);
                      },
                      "CMPA");
    }
}

template <int Sz>
void AddUnaryRows(CM68KRowList& rows) {
    const bool L = Sz == 4;
    static const FnM68KInstr neg[] = M68K_EA_TABLE(M68K_OpNeg, Sz);
    static const FnM68KInstr negx[] = M68K_EA_TABLE(M68K_OpNegx, Sz);
    static const FnM68KInstr clr[] = M68K_EA_TABLE(M68K_OpClr, Sz);
    // NEG, NEGX and CLR share one cost rule: a fixed register cost, or a memory base plus the
    // address time.
    auto cyc = [L](int m) -> u32 { return m == kEaDn ? (L ? 6 : 4) : (L ? 12 : 8) + M68K_EaTime(m, L); };
    M68K_AddForms(rows, "0100 0100 ssee eeee", {M68K_MODES_DATAALT}, Sz, neg, cyc, "NEG");
    M68K_AddForms(rows, "0100 0000 ssee eeee", {M68K_MODES_DATAALT}, Sz, negx, cyc, "NEGX");
    M68K_AddForms(rows, "0100 0010 ssee eeee", {M68K_MODES_DATAALT}, Sz, clr, cyc, "CLR");
}

}  // namespace

// ADDA/SUBA get no byte instantiation because the 68000 has no such form. EXT has one operand
// mode, so it needs no table.
void M68K_AddRowsArith(CM68KRowList& rows) {
    AddAddSubRows<false, 1>(rows);
    AddAddSubRows<false, 2>(rows);
    AddAddSubRows<false, 4>(rows);
    AddAddSubRows<true, 1>(rows);
    AddAddSubRows<true, 2>(rows);
    AddAddSubRows<true, 4>(rows);
    AddAddaRows<false, 2>(rows);
    AddAddaRows<false, 4>(rows);
    AddAddaRows<true, 2>(rows);
    AddAddaRows<true, 4>(rows);
    AddCompareRows<1>(rows);
    AddCompareRows<2>(rows);
    AddCompareRows<4>(rows);
    AddUnaryRows<1>(rows);
    AddUnaryRows<2>(rows);
    AddUnaryRows<4>(rows);
    rows.Add("0100 1000 1000 0rrr", M68K_OpExt<2>, 4, "EXT");
    rows.Add("0100 1000 1100 0rrr", M68K_OpExt<4>, 4, "EXT");
}

// MULU MULS DIVU DIVS, BTST BCHG BCLR BSET, ABCD SBCD NBCD, TAS.
#include <cstdio>

#include "cpu68k/m68k_internal.h"

namespace {

inline u32 RegX() { return (g_m68k.ir >> 9) & 7; }

// Multiplies the low words into a full 32-bit register. With 0xFFFF in Dn and a source of 2, MULS
// gives 0xFFFFFFFE and MULU gives 0x0001FFFE.
template <bool Signed, int M>
void M68K_OpMul() {
    const u32 s = M68K_ReadEa<2, M>();
    u32& d = M68K_REG_D(RegX());
    // Neither product can overflow: the largest are 0xFFFE0001 unsigned and 0x40000000 signed.
    const u32 r = Signed ? (u32)((s32)(s16)s * (s32)(s16)d) : (s & 0xFFFF) * (d & 0xFFFF);
    d = r;
    M68K_SetLogicFlags<4>(r);
}

template <bool Signed, int M>
void M68K_OpDiv() {
    const u32 src = M68K_ReadEa<2, M>();
    // Division by zero raises exception 5 and leaves Dn as it was. The test must come before the
    // host divides.
    if (src == 0) {
        M68K_TrapException(5);
        return;
    }
    u32& d = M68K_REG_D(RegX());
    u32 q, r;
    if constexpr (Signed) {
        const s32 divisor = (s16)src;
        const s32 dividend = (s32)d;
        // INT_MIN / -1 would trap the host; its quotient overflows 16 bits anyway.
        if (dividend == (s32)0x80000000 && divisor == -1) {
            g_m68k.v = 0x80;
            g_m68k.c = 0;
            return;
        }
        // C++ division truncates toward zero and the remainder takes the dividend's sign, as on
        // the 68000: -7 / 2 gives -3 and -1, stored as 0xFFFFFFFD.
        const s32 sq = dividend / divisor;
        // A quotient that does not fit 16 bits sets V and returns before Dn is written, so the
        // program still has its dividend.
        if (sq < -32768 || sq > 32767) {
            g_m68k.v = 0x80;
            g_m68k.c = 0;
            return;
        }
        q = (u32)sq & 0xFFFF;
        r = (u32)(dividend % divisor) & 0xFFFF;
    } else {
        const u32 uq = d / src;
        if (uq > 0xFFFF) {
            g_m68k.v = 0x80;
            g_m68k.c = 0;
            return;
        }
        q = uq;
        r = d % src;
    }
    // Remainder in the upper word, quotient in the lower: 100000 / 7 is 14285 remainder 5, stored
    // as 0x000537CD. N and Z follow the quotient alone.
    d = (r << 16) | q;
    M68K_SetLogicFlags<2>(q);
}

// The values match the two-bit operation field that AddBitRows puts in the opcode, so their order
// matters.
enum { kBtst, kBchg, kBclr, kBset };

template <int Op>
inline u32 ChangeBit(u32 v, u32 bit) {
    if constexpr (Op == kBchg) return v ^ bit;
    else if constexpr (Op == kBclr) return v & ~bit;
    else if constexpr (Op == kBset) return v | bit;
    else return v;
}

template <int Op, bool Static, int M>
void M68K_OpBit() {
    // A static bit number sits in the word after the opcode, ahead of the operand's extension
    // words, so it is read first.
    u32 number = Static ? M68K_FetchExt16() : M68K_REG_D(RegX());
    if constexpr (M == kEaDn) {
        // Bit numbers wrap at 32 in a register and at 8 in memory: number 9 means bit 9 of Dn but
        // bit 1 of a memory byte.
        const u32 bit = 1u << (number & 31);
        u32& d = M68K_REG_D(g_m68k.ir & 7);
        // Z reports the bit before it is changed, so this must precede the write. No other flag is
        // touched.
        g_m68k.notZ = d & bit;
        d = ChangeBit<Op>(d, bit);
    } else if constexpr (M == kEaImm) {
        g_m68k.notZ = M68K_FetchExt16() & (1u << (number & 7));
    } else if constexpr (kEaIsMemory<M>) {
        const u32 bit = 1u << (number & 7);
        // The address is computed once for both read and write, so a stepping mode moves its
        // register only once.
        const u32 a = M68K_EaAddress<1, M>(M68K_EaReg<M>());
        const u32 b = M68K_ReadMem<1>(a);
        g_m68k.notZ = b & bit;
        if constexpr (Op != kBtst) M68K_WriteMem<1>(a, ChangeBit<Op>(b, bit));
    }
}

inline u32 XBit() { return (g_m68k.x >> 8) & 1; }

// Adds packed decimal digits, fixing the low digit first. 0x27 + 0x45: lo is 12, corrected to
// 0x12, and the tens bring it to 0x72.
u32 Abcd(u32 s, u32 d) {
    const u32 lo = (s & 0x0F) + (d & 0x0F) + XBit();
    u32 r = lo > 9 ? lo + 6 : lo;
    r += (s & 0xF0) + (d & 0xF0);
    // A sum above 99 carries into the next byte: 0x58 + 0x67 reaches 0xC5, which becomes 0x25 with
    // C and X set.
    if (r > 0x99) {
        g_m68k.c = g_m68k.x = 0x100;
        r -= 0xA0;
    } else {
        g_m68k.c = g_m68k.x = 0;
    }
    g_m68k.v = ~lo & r;
    g_m68k.n = r;
    // Z is only ever cleared, so it covers a whole chain of digits.
    g_m68k.notZ |= r & 0xFF;
    return r & 0xFF;
}

u32 Sbcd(u32 s, u32 d) {
    // A borrow wraps to a huge unsigned value, so the test for lo > 9 catches it. 0x45 - 0x27: lo
    // is -2, corrected to -8, and adding 0x40 - 0x20 gives 0x18.
    const u32 lo = (d & 0x0F) - (s & 0x0F) - XBit();
    u32 r = lo > 9 ? lo - 6 : lo;
    r = r + (d & 0xF0) - (s & 0xF0);
    // A negative total also wraps above 0x99. For 0x12 - 0x34 it is -40, and adding 0xA0 leaves
    // 0x78 with C and X set.
    if (r > 0x99) {
        g_m68k.c = g_m68k.x = 0x100;
        r += 0xA0;
    } else {
        g_m68k.c = g_m68k.x = 0;
    }
    g_m68k.v = ~lo & r;
    g_m68k.n = r;
    g_m68k.notZ |= r & 0xFF;
    return r & 0xFF;
}

// ABCD/SBCD; Mem selects -(Ay),-(Ax) and YA7/XA7 name A7 (stepped by 2).
template <bool Sub, bool Mem, bool YA7, bool XA7>
void M68K_OpAbcd() {
    const u32 ry = YA7 ? 7 : (g_m68k.ir & 7);
    const u32 rx = XA7 ? 7 : RegX();
    if constexpr (!Mem) {
        const u32 s = M68K_REG_D(ry) & 0xFF, d = M68K_REG_D(rx) & 0xFF;
        M68K_SetDReg<1>(rx, Sub ? Sbcd(s, d) : Abcd(s, d));
    } else {
        // Ay is written back before Ax is read, so -(A0),-(A0) uses two neighbouring bytes: from
        // 0x1000, the source is 0xFFF and the destination 0xFFE.
        const u32 ay = M68K_REG_A(ry) - (YA7 ? 2 : 1);
        M68K_REG_A(ry) = ay;
        const u32 s = M68K_ReadMem<1>(ay);
        const u32 ax = M68K_REG_A(rx) - (XA7 ? 2 : 1);
        M68K_REG_A(rx) = ax;
        const u32 d = M68K_ReadMem<1>(ax);
        M68K_WriteMem<1>(ax, Sub ? Sbcd(s, d) : Abcd(s, d));
    }
}

// NBCD: answers false when nothing is to be written (operand 0 with X clear).
inline bool Nbcd(u32 d, u32* out) {
    // 0x9A is 100 in packed form with the low digit left at ten. Operand 0x25 gives 0x75 directly.
    const u32 t = (0x9A - d - XBit()) & 0xFF;
    // Here out is not written, so callers must test the answer before using it. notZ is also left
    // alone.
    if (t == 0x9A) {
        g_m68k.v = 0;
        g_m68k.c = g_m68k.x = 0;
        g_m68k.n = 0x80;
        return false;
    }
    // A low digit of ten carries into the tens: operand 0x20 gives 0x7A, which becomes 0x80.
    const u32 r = (t & 0x0F) == 0x0A ? ((t & 0xF0) + 0x10) & 0xFF : t;
    g_m68k.v = ~t & r;
    g_m68k.notZ |= r;
    g_m68k.n = r;
    g_m68k.c = g_m68k.x = 0x100;
    *out = r;
    return true;
}

template <int M>
void M68K_OpNbcd() {
    u32 r;
    if constexpr (M == kEaDn) {
        const u32 reg = g_m68k.ir & 7;
        if (Nbcd(M68K_REG_D(reg) & 0xFF, &r)) M68K_SetDReg<1>(reg, r);
    } else if constexpr (kEaIsMemory<M>) {
        // The address is resolved even if no write follows, so a stepping mode still moves its
        // register.
        const u32 a = M68K_EaAddress<1, M>(M68K_EaReg<M>());
        if (Nbcd(M68K_ReadMem<1>(a), &r)) M68K_WriteMem<1>(a, r);
    }
}

template <int M>
void M68K_OpTas() {
    M68K_ModifyEa<1, M>([](u32 b) {
        // The flags describe the byte as it was read, so they are set before bit 7 is added.
        M68K_SetLogicFlags<1>(b);
        return b | 0x80;
    });
}

template <int Op, bool Static>
void AddBitRows(CM68KRowList& rows, const char* name) {
    static const FnM68KInstr table[] = M68K_EA_TABLE(M68K_OpBit, Op, Static);
    char pat[40];
    const char* oo = Op == 0 ? "00" : Op == 1 ? "01" : Op == 2 ? "10" : "11";
    // The static form has a fixed upper byte; the other names the register holding the bit number
    // in bits 9-11.
    if (Static) std::snprintf(pat, sizeof(pat), "00001000%seeeeee", oo);
    else std::snprintf(pat, sizeof(pat), "0000xxx1%seeeeee", oo);
    const u32 dn = Static ? (Op == kBtst ? 10 : Op == kBclr ? 14 : 12) : (Op == kBtst ? 6 : Op == kBclr ? 10 : 8);
    const u32 memBase = Static ? (Op == kBtst ? 8 : 12) : (Op == kBtst ? 4 : 8);
    auto cyc = [dn, memBase](int m) -> u32 {
        if (m == kEaDn) return dn;
        if (m == kEaImm) return 8;
        return memBase + M68K_EaTime(m, false);
    };
    // BTST never writes, so it may also use PC-relative operands, and an immediate one when the
    // bit number is in a register. The changing forms need a writable destination.
    if (Op == kBtst && !Static) M68K_AddForms(rows, pat, {M68K_MODES_DATA}, 1, table, cyc, name);
    else if (Op == kBtst)
        M68K_AddForms(rows, pat, {kEaDn, M68K_MODES_MEMALT, kEaPcdi, kEaPcix}, 1, table, cyc, name);
    else M68K_AddForms(rows, pat, {M68K_MODES_DATAALT}, 1, table, cyc, name);
}

// sub is a run-time value but the handlers take it as a template argument, so each row picks
// between two instances. The last three rows cover A7 as source, as destination, and as both.
void AddBcdRows(CM68KRowList& rows, bool sub) {
    const char* name = sub ? "SBCD" : "ABCD";
    const char* hi = sub ? "1000" : "1100";
    char pat[40];
    std::snprintf(pat, sizeof(pat), "%sxxx100000yyy", hi);
    rows.Add(pat, sub ? M68K_OpAbcd<true, false, false, false> : M68K_OpAbcd<false, false, false, false>, 6, name);
    std::snprintf(pat, sizeof(pat), "%sxxx100001yyy", hi);
    rows.Add(pat, sub ? M68K_OpAbcd<true, true, false, false> : M68K_OpAbcd<false, true, false, false>, 18, name);
    std::snprintf(pat, sizeof(pat), "%sxxx100001111", hi);
    rows.Add(pat, sub ? M68K_OpAbcd<true, true, true, false> : M68K_OpAbcd<false, true, true, false>, 18, name);
    std::snprintf(pat, sizeof(pat), "%s111100001yyy", hi);
    rows.Add(pat, sub ? M68K_OpAbcd<true, true, false, true> : M68K_OpAbcd<false, true, false, true>, 18, name);
    std::snprintf(pat, sizeof(pat), "%s111100001111", hi);
    rows.Add(pat, sub ? M68K_OpAbcd<true, true, true, true> : M68K_OpAbcd<false, true, true, true>, 18, name);
}

}  // namespace

void M68K_AddRowsMisc(CM68KRowList& rows) {
    static const FnM68KInstr mulu[] = M68K_EA_TABLE(M68K_OpMul, false);
    static const FnM68KInstr muls[] = M68K_EA_TABLE(M68K_OpMul, true);
    static const FnM68KInstr divu[] = M68K_EA_TABLE(M68K_OpDiv, false);
    static const FnM68KInstr divs[] = M68K_EA_TABLE(M68K_OpDiv, true);
    // Costs are flat: they depend on the addressing mode, not on the operand values. base is
    // copied into the returned lambda.
    auto cyc = [](u32 base) { return [base](int m) -> u32 { return base + M68K_EaTime(m, false); }; };
    M68K_AddForms(rows, "1100 rrr0 11ee eeee", {M68K_MODES_DATA}, 2, mulu, cyc(54), "MULU");
    M68K_AddForms(rows, "1100 rrr1 11ee eeee", {M68K_MODES_DATA}, 2, muls, cyc(54), "MULS");
    M68K_AddForms(rows, "1000 rrr0 11ee eeee", {M68K_MODES_DATA}, 2, divu, cyc(140), "DIVU");
    M68K_AddForms(rows, "1000 rrr1 11ee eeee", {M68K_MODES_DATA}, 2, divs, cyc(158), "DIVS");

    AddBitRows<kBtst, false>(rows, "BTST");
    AddBitRows<kBchg, false>(rows, "BCHG");
    AddBitRows<kBclr, false>(rows, "BCLR");
    AddBitRows<kBset, false>(rows, "BSET");
    AddBitRows<kBtst, true>(rows, "BTST");
    AddBitRows<kBchg, true>(rows, "BCHG");
    AddBitRows<kBclr, true>(rows, "BCLR");
    AddBitRows<kBset, true>(rows, "BSET");

    AddBcdRows(rows, false);
    AddBcdRows(rows, true);
    static const FnM68KInstr nbcd[] = M68K_EA_TABLE1(M68K_OpNbcd);
    static const FnM68KInstr tas[] = M68K_EA_TABLE1(M68K_OpTas);
    M68K_AddForms(rows, "0100 1000 00ee eeee", {M68K_MODES_DATAALT}, 1, nbcd,
                  [](int m) -> u32 { return m == kEaDn ? 6 : 8 + M68K_EaTime(m, false); }, "NBCD");
    // TAS takes size code 11 of the TST opcode, which the TST rows for byte, word and long leave
    // free.
    M68K_AddForms(rows, "0100 1010 11ee eeee", {M68K_MODES_DATAALT}, 1, tas,
                  [](int m) -> u32 { return m == kEaDn ? 4 : 14 + M68K_EaTime(m, false); }, "TAS");
}

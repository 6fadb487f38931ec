// AND OR EOR NOT and the immediate forms ANDI ORI EORI (to operands; the CCR/SR forms are system ops).
#include "cpu68k/m68k_internal.h"

namespace {

// Picks the operation at compile time. The handlers named after AND serve OR as well, and the last
// two also EOR.
enum { kAnd, kOr, kEor };

// The result may carry bits above the operand size, so callers mask it.
template <int Op>
inline u32 Apply(u32 s, u32 d) {
    if constexpr (Op == kAnd) return d & s;
    else if constexpr (Op == kOr) return d | s;
    else return d ^ s;
}

template <int Op, int Sz, int M>
void M68K_OpAnd() {  // <ea>,Dn
    const u32 s = M68K_ReadEa<Sz, M>();
    const u32 r = (g_m68k.ir >> 9) & 7;
    // Dn goes in unmasked, so the mask on the result is what keeps its upper bits out of the
    // flags. For OR.B of 0x0F into 0x12345600, res is 0x0F.
    const u32 res = Apply<Op>(s, M68K_REG_D(r)) & kSizeMask<Sz>;
    M68K_SetLogicFlags<Sz>(res);
    M68K_SetDReg<Sz>(r, res);
}

template <int Op, int Sz, int M>
void M68K_OpAndToEa() {  // Dn,<ea> (also EOR)
    // The source register is copied before the destination is touched, so EOR D0,D0 works on the
    // old value on both sides and gives 0.
    const u32 s = M68K_REG_D((g_m68k.ir >> 9) & 7) & kSizeMask<Sz>;
    M68K_ModifyEa<Sz, M>([s](u32 d) {
        const u32 res = Apply<Op>(s, d) & kSizeMask<Sz>;
        M68K_SetLogicFlags<Sz>(res);
        return res;
    });
}

template <int Op, int Sz, int M>
void M68K_OpAndi() {
    // The immediate precedes the destination's extension words, so it is fetched before the
    // address is resolved.
    const u32 s = M68K_FetchImm<Sz>();
    M68K_ModifyEa<Sz, M>([s](u32 d) {
        const u32 res = Apply<Op>(s, d) & kSizeMask<Sz>;
        M68K_SetLogicFlags<Sz>(res);
        return res;
    });
}

template <int Sz, int M>
void M68K_OpNot() {
    M68K_ModifyEa<Sz, M>([](u32 d) {
        // Inverting also sets the bits above the operand, so byte 0x0F becomes 0xFFFFFFF0 and has
        // to be cut to 0xF0.
        const u32 res = ~d & kSizeMask<Sz>;
        M68K_SetLogicFlags<Sz>(res);
        return res;
    });
}

template <int Sz>
void AddLogicRows(CM68KRowList& rows) {
    const bool L = Sz == 4;
    static const FnM68KInstr andReg[] = M68K_EA_TABLE(M68K_OpAnd, kAnd, Sz);
    static const FnM68KInstr orReg[] = M68K_EA_TABLE(M68K_OpAnd, kOr, Sz);
    static const FnM68KInstr andEa[] = M68K_EA_TABLE(M68K_OpAndToEa, kAnd, Sz);
    static const FnM68KInstr orEa[] = M68K_EA_TABLE(M68K_OpAndToEa, kOr, Sz);
    static const FnM68KInstr eorEa[] = M68K_EA_TABLE(M68K_OpAndToEa, kEor, Sz);
    static const FnM68KInstr andi[] = M68K_EA_TABLE(M68K_OpAndi, kAnd, Sz);
    static const FnM68KInstr ori[] = M68K_EA_TABLE(M68K_OpAndi, kOr, Sz);
    static const FnM68KInstr eori[] = M68K_EA_TABLE(M68K_OpAndi, kEor, Sz);
    static const FnM68KInstr notOp[] = M68K_EA_TABLE(M68K_OpNot, Sz);

    // Register destination costs. An is not a legal source at any size here, so unlike ADD there
    // is no An case and one mode list serves all sizes.
    auto regCyc = [L](int m) -> u32 {
        if (m == kEaImm) return L ? 16 : 10;
        if (L && m == kEaDn) return 6;
        return (L ? 6 : 4) + M68K_EaTime(m, L);
    };
    auto memCyc = [L](int m) -> u32 { return (L ? 12 : 8) + M68K_EaTime(m, L); };
    M68K_AddForms(rows, "1100 rrr0 ssee eeee", {M68K_MODES_DATA}, Sz, andReg, regCyc, "AND");
    M68K_AddForms(rows, "1000 rrr0 ssee eeee", {M68K_MODES_DATA}, Sz, orReg, regCyc, "OR");
    // AND and OR to a data register are left out: those byte encodings belong to ABCD and SBCD.
    // EOR has no such clash and accepts Dn.
    M68K_AddForms(rows, "1100 rrr1 ssee eeee", {M68K_MODES_MEMALT}, Sz, andEa, memCyc, "AND");
    M68K_AddForms(rows, "1000 rrr1 ssee eeee", {M68K_MODES_MEMALT}, Sz, orEa, memCyc, "OR");
    M68K_AddForms(rows, "1011 rrr1 ssee eeee", {M68K_MODES_DATAALT}, Sz, eorEa,
                  [&](int m) -> u32 { return m == kEaDn ? (L ? 8 : 4) : memCyc(m); }, "EOR");
    // Returns a cost rule with its own register cost, because long ANDI to Dn takes 14 while ORI
    // and EORI take 16. Both values are captured by copy, so the returned lambda outlives the
    // call.
    auto immCyc = [L](u32 dn) {
        return [L, dn](int m) -> u32 { return m == kEaDn ? dn : (L ? 20 : 12) + M68K_EaTime(m, L); };
    };
    // The mode lists for the immediate forms hold no immediate destination, which leaves the
    // CCR/SR encodings free for other rows.
    M68K_AddForms(rows, "0000 0010 ssee eeee", {M68K_MODES_DATAALT}, Sz, andi, immCyc(L ? 14 : 8), "ANDI");
    M68K_AddForms(rows, "0000 0000 ssee eeee", {M68K_MODES_DATAALT}, Sz, ori, immCyc(L ? 16 : 8), "ORI");
    M68K_AddForms(rows, "0000 1010 ssee eeee", {M68K_MODES_DATAALT}, Sz, eori, immCyc(L ? 16 : 8), "EORI");
    M68K_AddForms(rows, "0100 0110 ssee eeee", {M68K_MODES_DATAALT}, Sz, notOp,
                  [&](int m) -> u32 { return m == kEaDn ? (L ? 6 : 4) : memCyc(m); }, "NOT");
}

}  // namespace

// One pass per operand size in bytes; each adds the rows for that size code.
void M68K_AddRowsLogic(CM68KRowList& rows) {
    AddLogicRows<1>(rows);
    AddLogicRows<2>(rows);
    AddLogicRows<4>(rows);
}

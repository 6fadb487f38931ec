// MOVE MOVEA MOVEQ and MOVE16.
#include <cstdio>
#include <array>
#include <utility>

#include "cpu68k/m68k_internal.h"

namespace {

template <int Sz, int Src, int Dst>
void M68K_OpMove() {
    const u32 v = M68K_ReadEa<Sz, Src>();
    const u32 r = (Dst == kEaPi7 || Dst == kEaPd7) ? 7 : (g_m68k.ir >> 9) & 7;
    if constexpr (Dst == kEaDn) {
        M68K_SetDReg<Sz>(r, v);
    } else if constexpr (Dst == kEaAn) {
        // A word is sign-extended over the whole register: 0x8000 becomes 0xFFFF8000.
        M68K_REG_A(r) = Sz == 2 ? (u32)(s32)(s16)v : v;  // MOVEA: no flags
        return;
    } else if constexpr (Sz == 4 && (Dst == kEaPd || Dst == kEaPd7)) {
        // A long to -(An) is two word writes, low word first.
        const u32 a = M68K_REG_A(r) - 4;
        M68K_REG_A(r) = a;
        M68K_CheckAlign(a);
        M68K_HostWrite16((a + 2) & g_m68k.addressMask, (u16)v);
        M68K_HostWrite16(a & g_m68k.addressMask, (u16)(v >> 16));
    } else if constexpr (kEaIsMemory<Dst> && Dst != kEaPcdi && Dst != kEaPcix) {
        M68K_WriteMem<Sz>(M68K_EaAddress<Sz, Dst>(r), v);
    }
    M68K_SetLogicFlags<Sz>(v);
}

void M68K_OpMoveq() {
    // The low opcode byte is the data, sign-extended to 32 bits: 0xFF loads 0xFFFFFFFF.
    const u32 v = (u32)(s32)(s8)g_m68k.ir;
    M68K_REG_D((g_m68k.ir >> 9) & 7) = v;
    M68K_SetLogicFlags<4>(v);
}

void M68K_OpMove16() {
    const u32 ext = M68K_FetchExt16();
    const u32 x = g_m68k.ir & 7;
    const u32 y = (ext >> 12) & 7;
    for (u32 k = 0; k < 16; k += 4) {
        const u32 ax = M68K_REG_A(x);
        M68K_CheckAlign(ax);
        const u32 v = M68K_HostRead32((ax + k) & g_m68k.addressMask);
        const u32 ay = M68K_REG_A(y);
        M68K_CheckAlign(ay);
        M68K_HostWrite32((ay + k) & g_m68k.addressMask, v);
    }
    // Both pointers stay put until the fourth long is copied, because the loop adds k to the
    // starting addresses.
    M68K_REG_A(x) += 16;
    M68K_REG_A(y) += 16;
}

// Cycles by destination mode, without the source's share, which the cyc lambda adds. The index is
// the kEa number, so the entries must follow that enum's order.
const u8 kDstBaseWord[kEaCount] = {4, 4, 8, 8, 8, 12, 14, 12, 16, 0, 0, 0, 8, 8};
const u8 kDstBaseLong[kEaCount] = {4, 4, 12, 12, 12, 16, 18, 16, 20, 0, 0, 0, 12, 12};

template <int Sz, int Dst, int... S>
constexpr std::array<FnM68KInstr, kEaCount> SourceTable(std::integer_sequence<int, S...>) {
    return {&M68K_OpMove<Sz, S, Dst>...};
}

template <int Sz, int Dst>
void AddMoveDst(CM68KRowList& rows, const char* szBits) {
    static constexpr std::array<FnM68KInstr, kEaCount> table =
        SourceTable<Sz, Dst>(std::make_integer_sequence<int, kEaCount>());
    const bool L = Sz == 4;
    // Destination field: register (bits 11-9) then mode (bits 8-6).
    const char* eb = M68K_EaBits(Dst);
    // Swaps the two halves: "010rrr" becomes "rrr010", then "RRR010".
    char dst[7] = {eb[3], eb[4], eb[5], eb[0], eb[1], eb[2], 0};
    for (char& c : dst) {
        if (c == 'r') c = 'R';
    }
    char pat[40];
    std::snprintf(pat, sizeof(pat), "00%s%seeeeee", szBits, dst);
    const u32 base = L ? kDstBaseLong[Dst] : kDstBaseWord[Dst];
    const char* name = Dst == kEaAn ? "MOVEA" : "MOVE";
    auto cyc = [base, L](int m) -> u32 { return base + M68K_EaTime(m, L); };
    // Byte moves have no address register source.
    if (Sz == 1) M68K_AddForms(rows, pat, {M68K_MODES_DATA}, Sz, table.data(), cyc, name);
    else M68K_AddForms(rows, pat, {M68K_MODES_ALL}, Sz, table.data(), cyc, name);
}

template <int Sz>
void AddMoveRows(CM68KRowList& rows, const char* szBits) {
    AddMoveDst<Sz, kEaDn>(rows, szBits);
    if (Sz != 1) AddMoveDst<Sz, kEaAn>(rows, szBits);
    AddMoveDst<Sz, kEaAi>(rows, szBits);
    AddMoveDst<Sz, kEaPi>(rows, szBits);
    AddMoveDst<Sz, kEaPd>(rows, szBits);
    AddMoveDst<Sz, kEaDi>(rows, szBits);
    AddMoveDst<Sz, kEaIx>(rows, szBits);
    AddMoveDst<Sz, kEaAw>(rows, szBits);
    AddMoveDst<Sz, kEaAl>(rows, szBits);
    // Byte steps through A7 are two, to keep the stack pointer even, so they have handlers of
    // their own.
    if (Sz == 1) {
        AddMoveDst<Sz, kEaPi7>(rows, szBits);
        AddMoveDst<Sz, kEaPd7>(rows, szBits);
    }
}

}  // namespace

void M68K_AddRowsMove(CM68KRowList& rows) {
    // MOVE has its own size code: 01 byte, 11 word, 10 long.
    AddMoveRows<1>(rows, "01");
    AddMoveRows<2>(rows, "11");
    AddMoveRows<4>(rows, "10");
    rows.Add("0111 rrr0 dddd dddd", M68K_OpMoveq, 4, "MOVEQ");
    // The one later-processor form this core executes; the 68000 column charges nothing.
    rows.Add("1111 0110 0010 0rrr", M68K_OpMove16, 0, "MOVE16");
}

// ASL ASR LSL LSR ROL ROR ROXL ROXR (immediate count, register count, memory word) and SWAP.
#include <cstdio>

#include "cpu68k/m68k_internal.h"

namespace {

// Fill entry k: the top min(k, width) bits of the width set.
template <typename T, int W>
struct SShiftFill {
    // Entry 3 at width 8 is 0xE0; from entry 8 on the value stays 0xFF, so an index above the
    // width is still valid, up to 64.
    T v[65];
    constexpr SShiftFill() : v() {
        for (int k = 0; k < 65; ++k) {
            u64 bits = 0;
            for (int b = 0; b < k && b < W; ++b) bits |= (u64)1 << (W - 1 - b);
            v[k] = (T)bits;
        }
    }
};

}  // namespace

const SShiftFill<u8, 8> kShiftFill8Table;
const SShiftFill<u16, 16> kShiftFill16Table;
const SShiftFill<u32, 32> kShiftFill32Table;
const u8* const kM68KShiftFill8 = kShiftFill8Table.v;
const u16* const kM68KShiftFill16 = kShiftFill16Table.v;
const u32* const kM68KShiftFill32 = kShiftFill32Table.v;

namespace {

// The values equal the opcode's two kind bits and index kShiftNames, so the order is fixed.
enum { kAs = 0, kLs = 1, kRox = 2, kRo = 3 };

template <int Sz>
inline u32 Fill(u32 k) {
    if constexpr (Sz == 1) return kM68KShiftFill8[k];
    else if constexpr (Sz == 2) return kM68KShiftFill16[k];
    else return kM68KShiftFill32[k];
}

// Shifts v (Sz bytes) by n (0-63) and sets the flags; no value is shifted by its width or more.
template <int Kind, bool Left, int Sz>
inline u32 ShiftValue(u32 v, u32 n) {
    constexpr u32 w = Sz * 8;
    constexpr u32 mask = kSizeMask<Sz>;
    constexpr u32 msbShift = w - 1;
    SM68KState& s = g_m68k;
    // Reached with a register count of zero: X keeps its value, and C is cleared except for ROXL
    // and ROXR, which copy X to it.
    if (n == 0) {
        s.n = M68K_NFlag<Sz>(v);
        s.notZ = v;
        s.v = 0;
        s.c = (Kind == kRox) ? s.x : 0;
        return v;
    }
    u32 r = 0;
    s.v = 0;
    if constexpr (Kind == kAs || Kind == kLs) {
        u32 carry;
        if constexpr (Left) {
            if (n < w) {
                r = (v << n) & mask;
                // The last bit out is bit w - n: byte 0x81 shifted by 1 gives 0x02 and carry 1.
                carry = (v >> (w - n)) & 1;
            } else {
                r = 0;
                carry = (n == w) ? (v & 1) : 0;
            }
            if constexpr (Kind == kAs) {
                bool changed;
                if (n < w) {
                    // V is set if the sign changes at any step, so the top n + 1 bits must be
                    // equal to keep it clear. Byte 0x40 by 1: fill is 0xC0, top is 0x40, V is set.
                    // Byte 0xC0 by 1: top equals fill, V stays clear.
                    const u32 fill = Fill<Sz>(n + 1);
                    const u32 top = v & fill;
                    changed = top != 0 && top != fill;
                } else {
                    // Zeros have reached the sign bit by now, so a nonzero value must have changed
                    // it on the way.
                    changed = v != 0;
                }
                s.v = changed ? 0x80 : 0;
            }
        } else if constexpr (Kind == kLs) {
            if (n < w) {
                r = v >> n;
                carry = (v >> (n - 1)) & 1;
            } else {
                r = 0;
                carry = (n == w) ? (v >> msbShift) & 1 : 0;
            }
        } else {  // ASR
            const bool neg = (v >> msbShift) & 1;
            if (n < w) {
                r = v >> n;
                // Byte 0x90 by 2: 0x24 with the fill 0xC0 gives 0xE4.
                if (neg) r |= Fill<Sz>(n);
                carry = (v >> (n - 1)) & 1;
            } else {
                r = neg ? mask : 0;
                carry = neg ? 1 : 0;
            }
        }
        s.x = s.c = carry << 8;
    } else if constexpr (Kind == kRo) {
        const u32 k = n % w;
        // A whole turn is handled apart, since w - k would be w and a 32-bit shift by 32 is
        // undefined.
        if (k == 0) r = v;
        else if constexpr (Left) r = ((v << k) | (v >> (w - k))) & mask;
        else r = ((v >> k) | (v << (w - k))) & mask;
        // The last bit moved round now sits at bit 0 after a left rotate and at the top after a
        // right one; X is left alone.
        s.c = Left ? (r & 1) << 8 : ((r >> msbShift) & 1) << 8;
    } else {  // ROX: rotate the (w + 1)-bit value X:v
        const u32 k = n % (w + 1);
        if (k == 0) {
            r = v;
            s.c = s.x;
        } else {
            // X sits above the value at bit w, and the 33 bits for a long need the u64. Byte 0x80
            // with X clear, left by 1: t is 0x100, so the result is 0 and X and C are set.
            const u64 wide = ((u64)((s.x >> 8) & 1) << w) | v;
            const u64 wideMask = ((u64)1 << (w + 1)) - 1;
            u64 t;
            if constexpr (Left) t = ((wide << k) | (wide >> (w + 1 - k))) & wideMask;
            else t = ((wide >> k) | (wide << (w + 1 - k))) & wideMask;
            r = (u32)t & mask;
            s.x = s.c = (u32)((t >> w) & 1) << 8;
        }
    }
    s.n = M68K_NFlag<Sz>(r);
    s.notZ = r;
    return r;
}

template <int Kind, bool Left, int Sz, bool RegCount>
void M68K_OpShiftReg() {
    const u32 ry = g_m68k.ir & 7;
    const u32 field = (g_m68k.ir >> 9) & 7;
    u32 n;
    if constexpr (RegCount) {
        // The count is taken modulo 64, and its time is charged here because it is known only at
        // run time.
        n = M68K_REG_D(field) & 63;
        if (n) g_m68k.cyclesLeft -= (s32)(n << g_m68k.cycShift);
    } else {
        // Field 0 means 8: (0 - 1) & 7 is 7, plus 1. Fields 1 to 7 stand for themselves.
        n = ((field - 1) & 7) + 1;
    }
    // ShiftValue needs the bits above the size cleared, or a right shift would pull them in.
    M68K_SetDReg<Sz>(ry, ShiftValue<Kind, Left, Sz>(M68K_REG_D(ry) & kSizeMask<Sz>, n));
}

template <int Kind, bool Left, int M>
void M68K_OpShiftMem() {
    M68K_ModifyEa<2, M>([](u32 d) { return ShiftValue<Kind, Left, 2>(d, 1); });
}

void M68K_OpSwap() {
    u32& d = M68K_REG_D(g_m68k.ir & 7);
    d = (d << 16) | (d >> 16);
    M68K_SetLogicFlags<4>(d);
}

const char* const kShiftNames[4][2] = {{"ASR", "ASL"}, {"LSR", "LSL"}, {"ROXR", "ROXL"}, {"ROR", "ROL"}};

template <int Kind, bool Left>
void AddShiftKind(CM68KRowList& rows) {
    const char* name = kShiftNames[Kind][Left];
    char pat[40];
    const char* kk = Kind == 0 ? "00" : Kind == 1 ? "01" : Kind == 2 ? "10" : "11";
    const char d = Left ? '1' : '0';
    auto reg = [&](const char* sz, char i) {
        std::snprintf(pat, sizeof(pat), "1110ccc%c%s%c%syyy", d, sz, i, kk);
        return pat;
    };
    // Immediate counts: the table build adds 2 cycles per position to these bases.
    rows.Add(reg("00", '0'), M68K_OpShiftReg<Kind, Left, 1, false>, 6, name);
    rows.Add(reg("01", '0'), M68K_OpShiftReg<Kind, Left, 2, false>, 6, name);
    rows.Add(reg("10", '0'), M68K_OpShiftReg<Kind, Left, 4, false>, 8, name);
    rows.Add(reg("00", '1'), M68K_OpShiftReg<Kind, Left, 1, true>, 6, name);
    rows.Add(reg("01", '1'), M68K_OpShiftReg<Kind, Left, 2, true>, 6, name);
    rows.Add(reg("10", '1'), M68K_OpShiftReg<Kind, Left, 4, true>, 8, name);
    static const FnM68KInstr mem[] = M68K_EA_TABLE(M68K_OpShiftMem, Kind, Left);
    // Size bits 11 mark the memory form, where the kind moves up to bits 10-9.
    std::snprintf(pat, sizeof(pat), "11100%s%c11eeeeee", kk, d);
    M68K_AddForms(rows, pat, {M68K_MODES_MEMALT}, 2, mem,
                  [](int m) -> u32 { return 8 + M68K_EaTime(m, false); }, name);
}

}  // namespace

void M68K_AddRowsShift(CM68KRowList& rows) {
    AddShiftKind<kAs, false>(rows);
    AddShiftKind<kAs, true>(rows);
    AddShiftKind<kLs, false>(rows);
    AddShiftKind<kLs, true>(rows);
    AddShiftKind<kRox, false>(rows);
    AddShiftKind<kRox, true>(rows);
    AddShiftKind<kRo, false>(rows);
    AddShiftKind<kRo, true>(rows);
    rows.Add("0100 1000 0100 0rrr", M68K_OpSwap, 4, "SWAP");
}

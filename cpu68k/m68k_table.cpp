// The opcode table: 65,536 handlers and cycle counts built once from instruction-form rows.
#include <cassert>
#include <cstring>

#include "core/util.h"
#include "cpu68k/m68k_internal.h"

FnM68KInstr g_m68kHandlers[65536];
u8 g_m68kCycles68000[65536];

namespace {

bool g_tablesBuilt = false;
CM68KRowList g_rowList;

// Field bits of each effective-address form: mode then register, 'r' a free register bit.
const char* const kEaBitsText[kEaCount] = {
    "000rrr", "001rrr", "010rrr", "011rrr", "100rrr", "101rrr", "110rrr",
    "111000", "111001", "111010", "111011", "111100", "011111", "100111",
};

// Effective-address times: byte/word and long.
const u8 kEaTimeWord[kEaCount] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4, 4, 6};
const u8 kEaTimeLong[kEaCount] = {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8, 8, 10};

// Mask kinds in build order; a later kind overwrites an earlier one.
const u16 kKindOrder[] = {0xF000, 0xF100, 0xF180, 0xF1C0, 0xFE00, 0xFF00, 0xF1F8, 0xFFF0, 0xF1FF, 0xFFF8, 0xFFFF};

}  // namespace

u32 M68K_EaTime(int mode, bool isLong) { return isLong ? kEaTimeLong[mode] : kEaTimeWord[mode]; }

const char* M68K_EaBits(int mode) { return kEaBitsText[mode]; }

void CM68KRowList::AddRaw(u16 mask, u16 match, FnM68KInstr handler, u32 cycles, const char* name) {
    assert(m_count < kMaxRows);
    assert((match & ~mask) == 0);
    assert(cycles < 256);
    m_rows[m_count++] = SM68KRow{handler, mask, match, (u8)cycles, name};
}

void CM68KRowList::Add(const char* pattern, FnM68KInstr handler, u32 cycles, const char* name) {
    u16 mask = 0, match = 0;
    int bits = 0;
    for (const char* p = pattern; *p; ++p) {
        if (*p == ' ') continue;
        mask <<= 1;
        match <<= 1;
        if (*p == '0' || *p == '1') {
            mask |= 1;
            match |= (*p == '1');
        }
        ++bits;
    }
    assert(bits == 16);
    (void)bits;
    AddRaw(mask, match, handler, cycles, name);
}

void CM68KRowList::AddEa(const char* pattern, int mode, FnM68KInstr handler, u32 cycles, const char* name) {
    char text[40];
    size_t len = 0;
    for (const char* p = pattern; *p && len + 1 < sizeof(text); ++p) {
        if (*p != ' ') text[len++] = *p;
    }
    text[len] = 0;
    char* e = std::strstr(text, "eeeeee");
    assert(e);
    std::memcpy(e, kEaBitsText[mode], 6);
    Add(text, handler, cycles, name);
}

void M68K_OpIllegal() {
    // No exception: stay on the opcode and give up the rest of the slice.
    g_m68k.pc = g_m68k.ppc;
    M68K_EndSlice();
}

void M68K_OpHostCall() {
    const u32 selector = M68K_FetchExt16();
    const s32 r = g_m68kHost.hostService(g_m68kHost.machine, g_m68k.pc, selector);
    if (r < 0) {
        g_m68k.pc = g_m68k.ppc;
        M68K_EndSlice();
        return;
    }
    M68K_CheckAlign(M68K_SP);
    const u32 sp = M68K_SP;
    g_m68k.pc = M68K_HostRead32(sp & g_m68k.addressMask);
    M68K_SP = sp + 4;
}

void M68K_BuildTables() {
    if (g_tablesBuilt) return;
    CM68KRowList& rows = g_rowList;
    rows.AddRaw(0xF000, 0xA000, M68K_OpLineA, 4, "line A");
    rows.AddRaw(0xF000, 0xF000, M68K_OpLineF, 4, "line F");
    M68K_AddRowsMove(rows);
    M68K_AddRowsAddress(rows);
    M68K_AddRowsArith(rows);
    M68K_AddRowsLogic(rows);
    M68K_AddRowsShift(rows);
    M68K_AddRowsControl(rows);
    M68K_AddRowsSystem(rows);
    M68K_AddRowsMisc(rows);
    rows.AddRaw(0xFFFF, 0x4E71, Util_DoNothing, 4, "NOP");
    rows.AddRaw(0xFFFF, 0x4AFC, M68K_OpIllegal, 4, "ILLEGAL");

    for (u32 i = 0; i < 65536; ++i) {
        g_m68kHandlers[i] = M68K_OpIllegal;
        g_m68kCycles68000[i] = 0;
    }
#ifndef NDEBUG
    static u16 owner[65536];
    std::memset(owner, 0xFF, sizeof(owner));
#endif
    for (u16 kind : kKindOrder) {
        for (u32 k = 0; k < rows.Count(); ++k) {
            const SM68KRow& row = rows.Rows()[k];
            if (row.mask != kind) continue;
            const u32 free = (~row.mask) & 0xFFFF;
            // Enumerate the opcodes of the row: every subset of the free bits.
            u32 sub = 0;
            do {
                const u32 op = row.match | sub;
#ifndef NDEBUG
                // Rows of one mask kind never claim the same opcode.
                assert(owner[op] == 0xFFFF || rows.Rows()[owner[op]].mask != kind);
                owner[op] = (u16)k;
#endif
                u32 cycles = row.cycles;
                if (kind == 0xF1F8 && (op & 0xF000) == 0xE000 && !(op & 0x20) && (op & 0xC0) != 0xC0) {
                    // Shift or rotate of a data register by an immediate count: the table holds
                    // the whole per-count cost, 2 cycles per position (field 0 means 8).
                    const u32 count = ((op >> 9) & 7) ? ((op >> 9) & 7) : 8;
                    cycles += 2 * count;
                }
                g_m68kHandlers[op] = row.handler;
                g_m68kCycles68000[op] = (u8)cycles;
                sub = (sub - free) & free;
            } while (sub != 0);
        }
    }
    g_m68kHandlers[0x004A] = M68K_OpHostCall;
    g_tablesBuilt = true;
}

FnM68KInstr M68K_GetHandler(u16 opcode) { return g_m68kHandlers[opcode]; }

const SM68KRow* M68K_GetRows(u32* count) {
    *count = g_rowList.Count();
    return g_rowList.Rows();
}

// 68000 disassembler: word reading, number and effective-address texts, table expansion.
#include "cpu68k/m68k_disasm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu68k/m68k_disasm_internal.h"
#include "cpu68k/m68k_host.h"

// While this is null, words are read through the host's memory functions instead; otherwise its
// first byte stands for address M68KDasm_SourceBase.
const u8* M68KDasm_SourceBuffer = nullptr;
u32 M68KDasm_SourceBase = 0;
// Zero switches the bounds check off rather than meaning an empty buffer.
u32 M68KDasm_SourceSize = 0;

// The read position, text and comment of the instruction being decoded, shared by the readers and
// formatters, so only one decode can run at a time.
SM68KDasmState g_dasm;

namespace {

void (*g_expanded[65536])();
bool g_built = false;

u8 ReadByte(u32 a) {
    if (M68KDasm_SourceBuffer) {
        // Unsigned subtraction lets one comparison cover both ends: an address below the base
        // wraps to a huge offset. Out-of-range bytes read as 0.
        const u32 off = a - M68KDasm_SourceBase;
        if (M68KDasm_SourceSize && off >= M68KDasm_SourceSize) return 0;
        return M68KDasm_SourceBuffer[off];
    }
    return 0;
}

u32 PopCount16(u32 v) {
    u32 n = 0;
    // Clears the lowest set bit on each pass, so the loop runs once per set bit.
    for (v &= 0xFFFF; v; v &= v - 1) ++n;
    return n;
}

}  // namespace

// The position advances even when the bytes lie outside the buffer, so instruction lengths stay
// right. Only host reads mask the address.
u32 M68KDasm_Read16() {
    const u32 a = g_dasm.pc;
    g_dasm.pc += 2;
    if (!M68KDasm_SourceBuffer) return M68K_HostRead16(a & g_dasm.addressMask);
    return (u32)ReadByte(a) << 8 | ReadByte(a + 1);
}

u32 M68KDasm_ReadImm32() {
    const u32 a = g_dasm.pc;
    g_dasm.pc += 4;
    if (!M68KDasm_SourceBuffer) return M68K_HostRead32(a & g_dasm.addressMask);
    return (u32)ReadByte(a) << 24 | (u32)ReadByte(a + 1) << 16 | (u32)ReadByte(a + 2) << 8 | ReadByte(a + 3);
}

// Only the low byte counts, as a signed value: 0xFE becomes -$2. The static buffer is overwritten
// by the next call, so the text must be used or copied before then.
const char* M68KDasm_SignedHex8(u32 v) {
    static char buf[16];
    const s32 s = (s8)v;
    if (s < 0) std::snprintf(buf, sizeof(buf), "-$%x", (u32)-s);
    else std::snprintf(buf, sizeof(buf), "$%x", (u32)s);
    return buf;
}

const char* M68KDasm_SignedHex16(u32 v) {
    static char buf[16];
    const s32 s = (s16)v;
    if (s < 0) std::snprintf(buf, sizeof(buf), "-$%x", (u32)-s);
    else std::snprintf(buf, sizeof(buf), "$%x", (u32)s);
    return buf;
}

const char* M68KDasm_SignedHex32(u32 v) {
    static char buf[16];
    // Unsigned negation also handles 0x80000000, which has no positive s32 counterpart; it prints
    // as -$80000000.
    if (v & 0x80000000u) std::snprintf(buf, sizeof(buf), "-$%x", 0u - v);
    else std::snprintf(buf, sizeof(buf), "$%x", v);
    return buf;
}

const char* M68KDasm_ImmediateText(u32 size) {
    static char buf[16];
    u32 v;
    // A byte immediate still occupies a whole extension word, with the value in its low half.
    if (size == 0) v = M68KDasm_Read16() & 0xFF;
    else if (size == 1) v = M68KDasm_Read16();
    else v = M68KDasm_ReadImm32();
    std::snprintf(buf, sizeof(buf), "#$%x", v);
    return buf;
}

namespace {

// Bit 15 picks A or D, bits 12-14 the register, bit 11 long or word, and bits 9-10 the scale:
// 0x3A00 gives D3.l*2.
void IndexText(char* out, size_t n, u32 ext) {
    char scale[8] = "";
    if (ext & 0x600) std::snprintf(scale, sizeof(scale), "*%d", 1 << ((ext >> 9) & 3));
    std::snprintf(out, n, "%c%d.%c%s", (ext & 0x8000) ? 'A' : 'D', (ext >> 12) & 7, (ext & 0x800) ? 'l' : 'w', scale);
}

// Full extension format (later processors' memory-indirect modes).
void FullFormatText(char* out, size_t n, u32 ext, const char* baseName) {
    // Base register, index and base displacement are all absent here, and no outer displacement
    // follows, so no more words need reading.
    if ((ext & 0xE4) == 0xC4 || (ext & 0xE2) == 0xC0) {
        std::snprintf(out, n, "0");
        return;
    }
    s32 baseDisp = 0, outerDisp = 0;
    bool hasBase = false, hasOuter = false;
    bool baseLong = false, outerLong = false;
    // The base displacement precedes the outer one in the instruction stream, so the two reads
    // must stay in this order.
    if (ext & 0x20) {
        hasBase = true;
        baseLong = (ext & 0x30) == 0x30;
        baseDisp = baseLong ? (s32)M68KDasm_ReadImm32() : (s16)M68KDasm_Read16();
    }
    // With the index suppressed (bit 6), only selectors 2 and 3 carry an outer displacement; with
    // it present, 6 and 7 do as well.
    if ((ext & 2) && (ext & 0x47) < 0x44) {
        hasOuter = true;
        outerLong = (ext & 3) == 3;
        outerDisp = outerLong ? (s32)M68KDasm_ReadImm32() : (s16)M68KDasm_Read16();
    }
    const bool noBase = (ext & 0x80) != 0, noIndex = (ext & 0x40) != 0;
    // Selectors 1-3 place the index inside the brackets and 5-7 after them; 0 and 4 use no
    // brackets.
    const bool pre = (ext & 7) >= 1 && (ext & 7) <= 3, post = (ext & 7) >= 5;
    std::string s = "(";
    bool preceded = false;
    if (pre || post) s += "[";
    // A zero displacement is left out of the text, though its words have already been consumed.
    if (hasBase && baseDisp) {
        s += baseLong ? M68KDasm_SignedHex32((u32)baseDisp) : M68KDasm_SignedHex16((u32)baseDisp);
        preceded = true;
    }
    if (!noBase) {
        if (preceded) s += ",";
        s += baseName;
        preceded = true;
    }
    if (post) {
        s += "]";
        preceded = true;
    }
    if (!noIndex) {
        char idx[16];
        IndexText(idx, sizeof(idx), ext);
        if (preceded) s += ",";
        s += idx;
        preceded = true;
    }
    if (pre) {
        s += "]";
        preceded = true;
    }
    if (hasOuter && outerDisp) {
        if (preceded) s += ",";
        s += outerLong ? M68KDasm_SignedHex32((u32)outerDisp) : M68KDasm_SignedHex16((u32)outerDisp);
    }
    s += ")";
    std::snprintf(out, n, "%s", s.c_str());
}

void IndexedText(char* out, size_t n, const char* baseName) {
    const u32 ext = M68KDasm_Read16();
    if (ext & 0x100) {
        FullFormatText(out, n, ext, baseName);
        return;
    }
    char idx[16];
    IndexText(idx, sizeof(idx), ext);
    if (ext & 0xFF) std::snprintf(out, n, "(%s,%s,%s)", M68KDasm_SignedHex8(ext), baseName, idx);
    else std::snprintf(out, n, "(%s,%s)", baseName, idx);
}

}  // namespace

// Two buffers take turns so that a formatter can hold source and destination texts together; a
// third call overwrites the first. Extension words are consumed here, so calls must follow their
// order in the instruction.
const char* M68KDasm_EaText(u32 field, u32 size) {
    static char bufs[2][96];
    static int which = 0;
    which ^= 1;
    char* out = bufs[which];
    const size_t n = sizeof(bufs[0]);
    const u32 r = field & 7;
    char an[4] = {'A', (char)('0' + r), 0, 0};
    switch (field >> 3) {
        case 0: std::snprintf(out, n, "D%u", r); break;
        case 1: std::snprintf(out, n, "A%u", r); break;
        case 2: std::snprintf(out, n, "(A%u)", r); break;
        case 3: std::snprintf(out, n, "(A%u)+", r); break;
        case 4: std::snprintf(out, n, "-(A%u)", r); break;
        case 5: std::snprintf(out, n, "(%s,A%u)", M68KDasm_SignedHex16(M68KDasm_Read16()), r); break;
        case 6: IndexedText(out, n, an); break;
        default:
            switch (r) {
                case 0: std::snprintf(out, n, "$%x.w", M68KDasm_Read16()); break;
                case 1: std::snprintf(out, n, "$%x.l", M68KDasm_ReadImm32()); break;
                case 2: {
                    // The displacement counts from its own extension word, so the position is
                    // saved before the read: 0xFFFE at $1002 points to $1000.
                    const u32 at = g_dasm.pc;
                    const u32 d = M68KDasm_Read16();
                    std::snprintf(out, n, "(%s,PC)", M68KDasm_SignedHex16(d));
                    std::snprintf(g_dasm.comment, sizeof(g_dasm.comment), "; ($%x)", at + (u32)(s32)(s16)d);
                    break;
                }
                case 3: IndexedText(out, n, "PC"); break;
                case 4: std::snprintf(out, n, "%s", M68KDasm_ImmediateText(size)); break;
                default: std::snprintf(out, n, "INVALID %x", field); break;
            }
    }
    return out;
}

// Maps the mode and register to one bit and tests it in eaMask; an immediate, field 0x3C, needs
// 0x004. A zero mask accepts everything, even fields that name no mode.
bool M68KDasm_IsValidEa(u32 field, u32 eaMask) {
    if (eaMask == 0) return true;
    field &= 0x3F;
    u32 bit;
    switch (field >> 3) {
        case 0: bit = 0x800; break;
        case 1: bit = 0x400; break;
        case 2: bit = 0x200; break;
        case 3: bit = 0x100; break;
        case 4: bit = 0x080; break;
        case 5: bit = 0x040; break;
        case 6: bit = 0x020; break;
        default:
            switch (field & 7) {
                case 0: bit = 0x010; break;
                case 1: bit = 0x008; break;
                case 2: bit = 0x002; break;
                case 3: bit = 0x001; break;
                case 4: bit = 0x004; break;
                default: return false;
            }
    }
    return (eaMask & bit) != 0;
}

// Rows with more fixed bits sort first, so a specific pattern is tried before a general one that
// also covers it.
int M68KDasm_CompareRows(const void* a, const void* b) {
    const u32 na = PopCount16(static_cast<const SM68KDasmRow*>(a)->mask);
    const u32 nb = PopCount16(static_cast<const SM68KDasmRow*>(b)->mask);
    return na > nb ? -1 : na < nb ? 1 : 0;
}

void M68KDasm_BuildTable() {
    if (g_built) return;
    u32 count;
    const SM68KDasmRow* rows = M68KDasm_GetRows(&count);
    SM68KDasmRow* sorted = new SM68KDasmRow[count];
    std::memcpy(sorted, rows, sizeof(SM68KDasmRow) * count);
    // A stable order among equal bit counts keeps the expansion deterministic.
    for (u32 i = 1; i < count; ++i) {
        SM68KDasmRow r = sorted[i];
        u32 j = i;
        // Only a strictly worse neighbour moves, so rows with equal bit counts keep their order.
        while (j > 0 && M68KDasm_CompareRows(&sorted[j - 1], &r) > 0) {
            sorted[j] = sorted[j - 1];
            --j;
        }
        sorted[j] = r;
    }
    for (u32 op = 0; op < 65536; ++op) {
        // Stays in place when no row matches, so every opcode has a function to call.
        g_expanded[op] = M68KDasm_OpIllegal;
        for (u32 k = 0; k < count; ++k) {
            const SM68KDasmRow& row = sorted[k];
            if ((op & row.mask) != row.match) continue;
            if (!M68KDasm_IsValidEa(op & 0x3F, row.eaMask)) continue;
            // MOVE keeps its destination with register above mode, so the halves are swapped into
            // the usual order first. 0xBF8 leaves out address registers, PC-relative forms and
            // immediates: 0x2040 has destination field 0x08, an address register, and is refused.
            if (M68KDasm_IsMoveRow(row) && !M68KDasm_IsValidEa(((op >> 9) & 7) | ((op >> 3) & 0x38), 0xBF8)) continue;
            g_expanded[op] = row.formatter;
            break;
        }
    }
    delete[] sorted;
    g_built = true;
}

// Answers the bytes consumed, extension words included, so the next instruction starts at address
// plus the result.
s32 M68KDasm_Disassemble(char* out, u32 address) {
    M68KDasm_BuildTable();
    g_dasm.cpuClass = 0;  // 68000
    g_dasm.addressMask = 0xFFFFFF;
    g_dasm.pc = address;
    // Operands write the comment only for a PC-relative address, so an earlier instruction's
    // comment would otherwise show again.
    g_dasm.comment[0] = 0;
    g_dasm.text[0] = 0;
    g_dasm.opcode = M68KDasm_Read16();
    g_expanded[g_dasm.opcode]();
    // "%s%s" of text and comment, kept within the 128 bytes the caller provides.
    size_t n = 0;
    for (const char* part : {g_dasm.text, g_dasm.comment}) {
        for (const char* p = part; *p && n < 127; ++p) out[n++] = *p;
    }
    out[n] = 0;
    return (s32)(g_dasm.pc - address);
}

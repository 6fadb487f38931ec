// Formatters of the disassembler rows and the row list built from the row descriptions.
#include <cstdio>
#include <cstring>
#include <array>
#include <cassert>
#include <string>
#include <utility>

#include "cpu68k/m68k_disasm_internal.h"
#include "cpu68k/m68k_disasm_formats.h"

namespace {

// Indexed by bits 11-8 of the opcode: 0x6700 gives 7, so "eq".
const char* const kCondNames[16] = {"t", "f", "hi", "ls", "cc", "cs", "ne", "eq",
                                    "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};
// The index is the low four bits of the opcode for MmuBranch16 and MmuBranch32, but of the
// extension word for MmuDbcc.
const char* const kMmuCond[16] = {"bs", "bc", "ls", "lc", "ss", "sc", "as", "ac",
                                  "ws", "wc", "is", "ic", "gs", "gc", "cs", "cc"};
// The three-bit quick field cannot hold 8, so a field of 0 stands for it; 1 to 7 stand for
// themselves.
const u32 kQuick[8] = {8, 1, 2, 3, 4, 5, 6, 7};

// One evaluated operand. Render takes text for a %s conversion and value for %d or %x, so a row's
// format must agree with what Evaluate fills in for that operand kind.
struct SArg {
    bool isText;
    u32 value;
    char text[96];
};

// Bits 0-7 are D0-D7 and bits 8-15 are A0-A7. Neighbouring registers collapse into a range: 0x030F
// becomes "D0-D3/A0-A1". An empty mask gives empty text.
void RegListText(char* out, size_t n, u32 mask, bool predecrement) {
    if (predecrement) {
        u32 r = 0;
        // The predecrement form stores the mask mirrored, with A7 in bit 0 and D0 in bit 15.
        // Turning it round lets the loop below serve both forms.
        for (u32 i = 0; i < 16; ++i) r |= ((mask >> i) & 1) << (15 - i);
        mask = r;
    }
    std::string s;
    for (u32 bank = 0; bank < 2; ++bank) {
        const char letter = bank ? 'A' : 'D';
        for (u32 i = 0; i < 8;) {
            if (!(mask & (1u << (bank * 8 + i)))) {
                ++i;
                continue;
            }
            // A run stops at register 7 of its bank, so D7 and A0 are listed as separate items
            // even when both bits are set.
            u32 j = i;
            while (j + 1 < 8 && (mask & (1u << (bank * 8 + j + 1)))) ++j;
            char item[12];
            if (j > i) std::snprintf(item, sizeof(item), "%c%u-%c%u", letter, i, letter, j);
            else std::snprintf(item, sizeof(item), "%c%u", letter, i);
            if (!s.empty()) s += "/";
            s += item;
            i = j + 1;
        }
    }
    std::snprintf(out, n, "%s", s.c_str());
}

// A non-zero low byte is the signed displacement itself: with pc at 0x1002, opcode 0x60FE gives
// 0x1000. A zero low byte means that a displacement word follows, and that word is consumed here.
u32 BranchTarget() {
    const u32 op = g_dasm.opcode;
    if (op & 0xFF) return g_dasm.pc + (u32)(s32)(s8)op;
    // The displacement counts from the address of its own word, so pc is saved before the read
    // moves it on.
    const u32 at = g_dasm.pc;
    return at + (u32)(s32)(s16)M68KDasm_Read16();
}

// Turns one operand kind into text or a number. Several kinds read extension words and so advance
// g_dasm.pc, which means calls must follow the order of those words in the instruction.
void Evaluate(u8 kind, SArg* a) {
    const u32 op = g_dasm.opcode;
    a->isText = false;
    a->value = 0;
    a->text[0] = 0;
    auto text = [a](const char* s) {
        a->isText = true;
        std::snprintf(a->text, sizeof(a->text), "%s", s);
    };
    switch (kind) {
        case kDop_EAB: text(M68KDasm_EaText(op & 0x3F, 0)); break;
        case kDop_EAW: text(M68KDasm_EaText(op & 0x3F, 1)); break;
        case kDop_EAL: text(M68KDasm_EaText(op & 0x3F, 2)); break;
        case kDop_DSTB:
        case kDop_DSTW:
        case kDop_DSTL:
            // MOVE keeps its destination with the register above the mode, so the two are swapped
            // back into the usual order: 0x2280 yields 0x11, mode 2 with register 1. The size
            // relies on the three DST kinds being consecutive in the enum.
            text(M68KDasm_EaText(((op >> 9) & 7) | ((op >> 3) & 0x38), (u32)(kind - kDop_DSTB)));
            break;
        case kDop_RX: a->value = (op >> 9) & 7; break;
        case kDop_RY: a->value = op & 7; break;
        case kDop_QK: a->value = kQuick[(op >> 9) & 7]; break;
        case kDop_SIB: {
            // A byte immediate still occupies a whole extension word; only its low byte counts.
            std::string s = std::string("#") + M68KDasm_SignedHex8(M68KDasm_Read16() & 0xFF);
            text(s.c_str());
            break;
        }
        case kDop_SIW: {
            std::string s = std::string("#") + M68KDasm_SignedHex16(M68KDasm_Read16());
            text(s.c_str());
            break;
        }
        case kDop_SIL: {
            std::string s = std::string("#") + M68KDasm_SignedHex32(M68KDasm_ReadImm32());
            text(s.c_str());
            break;
        }
        case kDop_UIB: text(M68KDasm_ImmediateText(0)); break;
        case kDop_UIW: text(M68KDasm_ImmediateText(1)); break;
        case kDop_UIL: text(M68KDasm_ImmediateText(2)); break;
        case kDop_BIT: text(M68KDasm_ImmediateText(0)); break;
        case kDop_DISP: a->value = M68KDasm_Read16(); break;
        case kDop_MQ: text(M68KDasm_SignedHex8(op & 0xFF)); break;
        case kDop_CC: text(kCondNames[(op >> 8) & 15]); break;
        case kDop_TGT: a->value = BranchTarget(); break;
        case kDop_DBT: {
            const u32 at = g_dasm.pc;
            a->value = at + (u32)(s32)(s16)M68KDasm_Read16();
            break;
        }
        case kDop_RLIST: {
            const u32 mask = M68KDasm_Read16();
            a->isText = true;
            // Mode 4 in bits 5-3 is predecrement, the one mode with the mirrored mask.
            RegListText(a->text, sizeof(a->text), mask, (op & 0x38) == 0x20);
            break;
        }
        case kDop_OPC: a->value = op; break;
        case kDop_TRAPV: a->value = op & 15; break;
        default: break;
    }
}

// Substitutes the arguments into the row's format, one conversion at a time.
void Render(const char* format, const SArg* args, u32 count) {
    std::string out;
    u32 next = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        // A conversion runs from the percent sign to the first s, d or x, so widths such as %04x
        // survive. Formats may use only those three letters.
        const char* start = p++;
        while (*p && !std::strchr("sdx", *p)) ++p;
        if (!*p) break;
        const std::string conversion(start, (size_t)(p - start + 1));
        char piece[128];
        // When conversions outnumber operands, the last operand is repeated. A format containing a
        // conversion therefore needs at least one operand.
        const SArg& a = args[next < count ? next : count - 1];
        ++next;
        if (*p == 's') std::snprintf(piece, sizeof(piece), conversion.c_str(), a.text);
        else std::snprintf(piece, sizeof(piece), conversion.c_str(), a.value);
        out += piece;
    }
    std::snprintf(g_dasm.text, sizeof(g_dasm.text), "%s", out.c_str());
}

void FormatOperands(const char* format, const u8* ops) {
    SArg args[4];
    u32 count = 0;
    while (count < 4 && ops[count] != kDop_None) ++count;
    // The register list word precedes the effective address's extension words.
    for (u32 i = 0; i < count; ++i) {
        if (ops[i] == kDop_RLIST) Evaluate(ops[i], &args[i]);
    }
    // The remaining operands are read in listed order, so a row must list them as their extension
    // words lie in the instruction.
    for (u32 i = 0; i < count; ++i) {
        if (ops[i] != kDop_RLIST) Evaluate(ops[i], &args[i]);
    }
    Render(format, args, count);
}

// Row formatters take no arguments, so the row's index is fixed at compile time and each row gets
// a function of its own.
template <u32 I>
void OperandFormatter() {
    const SM68KDasmFormat& s = kM68KDasmFormats[I];
    if (!s.format) {
        M68KDasm_OpIllegal();
        return;
    }
    FormatOperands(s.format, s.ops);
}

template <u32... I>
constexpr auto MakeOperandFormatters(std::integer_sequence<u32, I...>) {
    return std::array<void (*)(), sizeof...(I)>{&OperandFormatter<I>...};
}

constexpr u32 kMaxFormats = 224;
const auto kOperandFormatters = MakeOperandFormatters(std::make_integer_sequence<u32, kMaxFormats>());

// ---- Memory-management coprocessor group ----
void MmuBranch16() {
    const u32 at = g_dasm.pc;
    const u32 t = at + (u32)(s32)(s16)M68KDasm_Read16();
    std::snprintf(g_dasm.text, sizeof(g_dasm.text), "pb%s %x", kMmuCond[g_dasm.opcode & 15], t);
}

void MmuBranch32() {
    const u32 at = g_dasm.pc;
    const u32 t = at + M68KDasm_ReadImm32();
    std::snprintf(g_dasm.text, sizeof(g_dasm.text), "pb%s %x", kMmuCond[g_dasm.opcode & 15], t);
}

void MmuDbcc() {
    // The condition sits in the first extension word and the displacement in the second, so the
    // branch base is taken between the two reads.
    const u32 ext = M68KDasm_Read16();
    const u32 at = g_dasm.pc;
    const u32 t = at + (u32)(s32)(s16)M68KDasm_Read16();
    std::snprintf(g_dasm.text, sizeof(g_dasm.text), "pb%s %x", kMmuCond[ext & 15], t);
}

void Mmu001() { std::snprintf(g_dasm.text, sizeof(g_dasm.text), "MMU 001 group"); }

void MmuGeneral() {
    const u32 x = M68KDasm_Read16();
    char ea[96];
    // The address text is built before the form is known, so its extension words are consumed
    // whichever branch follows.
    std::snprintf(ea, sizeof(ea), "%s", M68KDasm_EaText(g_dasm.opcode & 0x3F, 2));
    char* t = g_dasm.text;
    const size_t n = sizeof(g_dasm.text);
    static const char* const kRegs[8] = {"tc", "drp", "srp", "crp", "cal", "val", "sccr", "acr"};
    // This test must precede the next one, whose looser mask also accepts 0x2010.
    if ((x & 0xFDE0) == 0x2000) {
        if (x & 0x200) std::snprintf(t, n, "pload  #%u, %s", (x >> 10) & 7, ea);
        else std::snprintf(t, n, "pload  %s, #%u", ea, (x >> 10) & 7);
    } else if ((x & 0xE200) == 0x2000) {
        std::snprintf(t, n, "pflushr %x, %x, %s", x & 0x1F, (x >> 5) & 0xF, ea);
    } else if (x == 0xA000) {
        std::snprintf(t, n, "pflushr %s", ea);
    } else if (x == 0x2800) {
        std::snprintf(t, n, "pvalid VAL, %s", ea);
    } else if ((x & 0xFFF8) == 0x2C00) {
        std::snprintf(t, n, "pvalid A%u, %s", x & 0xF, ea);
    } else if ((x & 0xE000) == 0x8000) {
        std::snprintf(t, n, "ptest #%u, %s", x & 0x1F, ea);
    } else if ((x >> 13) == 0 || (x >> 13) == 2) {
        // Bits 12-10 pick the register and bit 9 the direction: 0x4200 prints tc as the source and
        // the effective address as the destination.
        const char* name = kRegs[(x >> 10) & 7];
        const char* fmt = (x & 0x100) ? "pmovefd  %s, %s" : "pmove  %s, %s";
        if (x & 0x200) std::snprintf(t, n, fmt, name, ea);
        else std::snprintf(t, n, fmt, ea, name);
    } else if ((x >> 13) == 3) {
        if (x & 0x200) std::snprintf(t, n, "pmove  mmusr, %s", ea);
        else std::snprintf(t, n, "pmove  %s, mmusr", ea);
    } else {
        std::snprintf(t, n, "pmove [unknown form] %s", ea);
    }
}

// Room for the format rows, the five coprocessor rows and up to 82 later rows; raise it if
// kM68KDasmLaterCount outgrows that.
SM68KDasmRow g_rows[kMaxFormats + 5 + 80 + 2];
u32 g_rowCount = 0;

}  // namespace

// Reads no further words, so only the opcode word is consumed.
void M68KDasm_OpIllegal() {
    if ((g_dasm.opcode & 0xF000) == 0xF000)
        std::snprintf(g_dasm.text, sizeof(g_dasm.text), "dc.w    $%04x; opcode 1111", g_dasm.opcode);
    else std::snprintf(g_dasm.text, sizeof(g_dasm.text), "dc.w $%04x; ILLEGAL", g_dasm.opcode);
}

bool M68KDasm_IsMoveRow(const SM68KDasmRow& row) {
    return row.mask == 0xF000 && (row.match == 0x1000 || row.match == 0x2000 || row.match == 0x3000);
}

const SM68KDasmRow* M68KDasm_GetRows(u32* count) {
    if (!g_rowCount) {
        // Formatter i reads description i, so kMaxFormats has to change together with the table.
        assert(kM68KDasmFormatCount == kMaxFormats);
        u32 n = 0;
        for (u32 i = 0; i < kM68KDasmFormatCount && i < kMaxFormats; ++i) {
            const SM68KDasmFormat& s = kM68KDasmFormats[i];
            g_rows[n++] = SM68KDasmRow{kOperandFormatters[i], s.mask, s.match, s.eaMask};
        }
        g_rows[n++] = SM68KDasmRow{MmuGeneral, 0xFFC0, 0xF000, 0};
        g_rows[n++] = SM68KDasmRow{MmuBranch16, 0xFFC0, 0xF080, 0};
        g_rows[n++] = SM68KDasmRow{MmuBranch32, 0xFFC0, 0xF0C0, 0};
        // Opcodes 0xF048 to 0xF04F also match the wider Mmu001 row, so this narrower row has to
        // win the lookup.
        g_rows[n++] = SM68KDasmRow{MmuDbcc, 0xFFF8, 0xF048, 0};
        g_rows[n++] = SM68KDasmRow{Mmu001, 0xFFC0, 0xF040, 0};
        for (u32 i = 0; i < kM68KDasmLaterCount; ++i) {
            const SM68KDasmLater& l = kM68KDasmLater[i];
            // These rows claim their opcodes but print the fallback text; the name is not carried
            // over.
            g_rows[n++] = SM68KDasmRow{M68KDasm_OpIllegal, l.mask, l.match, l.eaMask};
        }
        g_rowCount = n;
    }
    *count = g_rowCount;
    return g_rows;
}

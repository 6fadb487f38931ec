// GPU and DSP disassembler: lower-case text, one space after the mnemonic, operands separated by commas,
// registers "r<n>", immediates "#<decimal>", the movei constant "#$XXXXXXXX".
#include "risc/risc_dasm.h"

#include <cstdio>
#include <cstring>

namespace {

// One row per opcode: mnemonic and form on the GPU, then on the DSP.
struct SOpText {
    const char* gpuName;
    ERiscForm gpuForm;
    const char* dspName;
    ERiscForm dspForm;
};
// Fills both processors' halves of a row at once. Rows written out in braces are the opcodes whose
// mnemonic differs between the GPU and the DSP, such as 32, sat8 against subqmod.
#define SAME(name, form) {name, form, name, form}
// The position of a row is its opcode; the numbers in the comments are not checked by anything. A
// row left out would shift every later opcode and leave a null mnemonic in the last row, without a
// compile error.
constexpr SOpText kOpText[64] = {
    /*  0 */ SAME("add", kRiscForm_RsRn),    SAME("addc", kRiscForm_RsRn),   SAME("addq", kRiscForm_Q32Rn),
    /*  3 */ SAME("addqt", kRiscForm_Q32Rn), SAME("sub", kRiscForm_RsRn),    SAME("subc", kRiscForm_RsRn),
    /*  6 */ SAME("subq", kRiscForm_Q32Rn),  SAME("subqt", kRiscForm_Q32Rn), SAME("neg", kRiscForm_Rn),
    /*  9 */ SAME("and", kRiscForm_RsRn),    SAME("or", kRiscForm_RsRn),     SAME("xor", kRiscForm_RsRn),
    /* 12 */ SAME("not", kRiscForm_Rn),      SAME("btst", kRiscForm_U5Rn),   SAME("bset", kRiscForm_U5Rn),
    /* 15 */ SAME("bclr", kRiscForm_U5Rn),   SAME("mult", kRiscForm_RsRn),   SAME("imult", kRiscForm_RsRn),
    /* 18 */ SAME("imultn", kRiscForm_RsRn), SAME("resmac", kRiscForm_Rn),   SAME("imacn", kRiscForm_RsRn),
    /* 21 */ SAME("div", kRiscForm_RsRn),    SAME("abs", kRiscForm_Rn),      SAME("sh", kRiscForm_RsRn),
    /* 24 */ SAME("shlq", kRiscForm_ShlqRn), SAME("shrq", kRiscForm_Q32Rn),  SAME("sha", kRiscForm_RsRn),
    /* 27 */ SAME("sharq", kRiscForm_Q32Rn), SAME("ror", kRiscForm_RsRn),    SAME("rorq", kRiscForm_Q32Rn),
    /* 30 */ SAME("cmp", kRiscForm_RsRn),    SAME("cmpq", kRiscForm_S5Rn),
    /* 32 */ {"sat8", kRiscForm_Rn, "subqmod", kRiscForm_Q32Rn},
    /* 33 */ {"sat16", kRiscForm_Rn, "sat16s", kRiscForm_Rn},
    /* 34 */ SAME("move", kRiscForm_RsRn),   SAME("moveq", kRiscForm_U5Rn),  SAME("moveta", kRiscForm_RsRn),
    /* 37 */ SAME("movefa", kRiscForm_RsRn), SAME("movei", kRiscForm_MoveiRn),
    /* 39 */ SAME("loadb", kRiscForm_IndRsRn), SAME("loadw", kRiscForm_IndRsRn), SAME("load", kRiscForm_IndRsRn),
    /* 42 */ {"loadp", kRiscForm_IndRsRn, "sat32s", kRiscForm_Rn},
    /* 43 */ SAME("load", kRiscForm_R14Q32Rn), SAME("load", kRiscForm_R15Q32Rn),
    /* 45 */ SAME("storeb", kRiscForm_RnIndRs), SAME("storew", kRiscForm_RnIndRs), SAME("store", kRiscForm_RnIndRs),
    /* 48 */ {"storep", kRiscForm_RnIndRs, "mirror", kRiscForm_Rn},
    /* 49 */ SAME("store", kRiscForm_RnR14Q32), SAME("store", kRiscForm_RnR15Q32),
    /* 51 */ SAME("move", kRiscForm_PcRn),   SAME("jump", kRiscForm_JumpCond), SAME("jr", kRiscForm_JrCond),
    /* 54 */ SAME("mmult", kRiscForm_RsRn),  SAME("mtoi", kRiscForm_RsRn),   SAME("normi", kRiscForm_RsRn),
    /* 57 */ SAME("nop", kRiscForm_None),
    /* 58 */ SAME("load", kRiscForm_R14RsRn), SAME("load", kRiscForm_R15RsRn),
    /* 60 */ SAME("store", kRiscForm_RnR14Rs), SAME("store", kRiscForm_RnR15Rs),
    /* 62 */ {"sat24", kRiscForm_Rn, "invalid", kRiscForm_None},
    /* 63 */ {"(un)pack", kRiscForm_PackRn, "addqmod", kRiscForm_Q32Rn},
};
#undef SAME

// A five-bit field cannot hold 32, so 0 stands for it: 0 gives 32, 1 to 31 give themselves.
inline int Q32(u32 f) { return f ? static_cast<int>(f) : 32; }
// Sign-extends a five-bit field, which must be 0 to 31: 15 gives 31 - 16 = 15, 16 gives 0 - 16 =
// -16, 31 gives 15 - 16 = -1.
inline int S5(u32 f) { return static_cast<int>(f ^ 16) - 16; }
inline int I(u32 v) { return static_cast<int>(v); }

// One printer per form.
template <ERiscForm F>
u32 Print(char* o, const char* m, u16 w, u32 f1, u32 f2, const unsigned char* in) {
    // The longest condition text, "!zz!nn,", takes 8 bytes with its terminator.
    char cc[16];
    // Each instantiation keeps just the branch of its own form. The bound of 64 equals
    // kRiscDasmMaxText, so the caller's buffer must hold that much whatever the text's real
    // length.
    if constexpr (F == kRiscForm_None) std::snprintf(o, 64, "%s", m);
    if constexpr (F == kRiscForm_Rn) std::snprintf(o, 64, "%s r%i", m, I(f2));
    if constexpr (F == kRiscForm_RsRn) std::snprintf(o, 64, "%s r%i,r%i", m, I(f1), I(f2));
    if constexpr (F == kRiscForm_IndRsRn) std::snprintf(o, 64, "%s (r%i),r%i", m, I(f1), I(f2));
    // In stores field 2 is the register written out and field 1 the address, so the fields print
    // in the opposite order to a load.
    if constexpr (F == kRiscForm_RnIndRs) std::snprintf(o, 64, "%s r%i,(r%i)", m, I(f2), I(f1));
    if constexpr (F == kRiscForm_U5Rn) std::snprintf(o, 64, "%s #%i,r%i", m, I(f1), I(f2));
    // The word holds 32 minus the shift count: field 28 prints as #4, and field 0 as #32.
    if constexpr (F == kRiscForm_ShlqRn) std::snprintf(o, 64, "%s #%i,r%i", m, 32 - I(f1), I(f2));
    if constexpr (F == kRiscForm_Q32Rn) std::snprintf(o, 64, "%s #%i,r%i", m, Q32(f1), I(f2));
    if constexpr (F == kRiscForm_S5Rn) std::snprintf(o, 64, "%s #%i,r%i", m, S5(f1), I(f2));
    if constexpr (F == kRiscForm_PcRn) std::snprintf(o, 64, "%s pc,r%i", m, I(f2));
    if constexpr (F == kRiscForm_MoveiRn) {
        // The low half of the constant comes first in memory, each half big-endian: bytes 56 78 12
        // 34 after the opcode word give $12345678. The casts to unsigned keep the shift by 16 out
        // of signed arithmetic.
        const unsigned value = static_cast<unsigned>(in[4] << 8 | in[5]) << 16 | static_cast<unsigned>(in[2] << 8 | in[3]);
        std::snprintf(o, 64, "%s #$%08X,r%i", m, value, I(f2));
        return 6;
    }
    if constexpr (F == kRiscForm_JumpCond) {
        // For jumps field 2 is a condition code, not a register. The text brings its own comma or
        // is empty, so the format below serves both "jump z,(r5)" and "jump (r5)".
        RiscDasm_ConditionText(cc, f2);
        std::snprintf(o, 64, "%s %s(r%i)", m, cc, I(f1));
    }
    if constexpr (F == kRiscForm_JrCond) {
        RiscDasm_ConditionText(cc, f2);
        // The field counts signed 16-bit words, so the byte displacement runs from -32 to 30. It
        // is printed as a displacement because the printer is not given the instruction's address.
        std::snprintf(o, 64, "%s %s%i", m, cc, S5(f1) * 2);
    }
    // the processor unpacks for every non-zero field 1, so the text says so too
    if constexpr (F == kRiscForm_PackRn) std::snprintf(o, 64, "%s r%i", f1 ? "unpack" : "pack", I(f2));
    // The offset field counts 32-bit words: field 1 prints 4, and field 0 prints 128.
    if constexpr (F == kRiscForm_R14Q32Rn) std::snprintf(o, 64, "%s (r%i+%i),r%i", m, 14, 4 * Q32(f1), I(f2));
    if constexpr (F == kRiscForm_R15Q32Rn) std::snprintf(o, 64, "%s (r%i+%i),r%i", m, 15, 4 * Q32(f1), I(f2));
    if constexpr (F == kRiscForm_RnR14Q32) std::snprintf(o, 64, "%s r%i,(r%i+%i)", m, I(f2), 14, 4 * Q32(f1));
    if constexpr (F == kRiscForm_RnR15Q32) std::snprintf(o, 64, "%s r%i,(r%i+%i)", m, I(f2), 15, 4 * Q32(f1));
    if constexpr (F == kRiscForm_R14RsRn) std::snprintf(o, 64, "%s (r%i+r%i),r%i", m, 14, I(f1), I(f2));
    if constexpr (F == kRiscForm_R15RsRn) std::snprintf(o, 64, "%s (r%i+r%i),r%i", m, 15, I(f1), I(f2));
    if constexpr (F == kRiscForm_RnR14Rs) std::snprintf(o, 64, "%s r%i,(r%i+r%i)", m, I(f2), 14, I(f1));
    if constexpr (F == kRiscForm_RnR15Rs) std::snprintf(o, 64, "%s r%i,(r%i+r%i)", m, I(f2), 15, I(f1));
    (void)w;
    return 2;
}

// Indexed by form, so the order must follow ERiscForm exactly. A form added to the enum without a
// printer here would leave a null pointer at the end.
constexpr FnRiscPrinter kFormPrinters[kRiscForm_Count] = {
    Print<kRiscForm_None>,     Print<kRiscForm_Rn>,       Print<kRiscForm_RsRn>,     Print<kRiscForm_IndRsRn>,
    Print<kRiscForm_RnIndRs>,  Print<kRiscForm_U5Rn>,     Print<kRiscForm_ShlqRn>,   Print<kRiscForm_Q32Rn>,
    Print<kRiscForm_S5Rn>,     Print<kRiscForm_PcRn>,     Print<kRiscForm_MoveiRn>,  Print<kRiscForm_JumpCond>,
    Print<kRiscForm_JrCond>,   Print<kRiscForm_PackRn>,   Print<kRiscForm_R14Q32Rn>, Print<kRiscForm_R15Q32Rn>,
    Print<kRiscForm_RnR14Q32>, Print<kRiscForm_RnR15Q32>, Print<kRiscForm_R14RsRn>,  Print<kRiscForm_R15RsRn>,
    Print<kRiscForm_RnR14Rs>,  Print<kRiscForm_RnR15Rs>,
};

// Turns the rows of opcode pairs into three parallel arrays at compile time, the DSP's 64 entries
// first and the GPU's after them. Opcode 32, for example, lands as subqmod at index 32 and as sat8
// at index 96.
struct STables {
    const char* names[128];
    u8 forms[128];
    FnRiscPrinter printers[128];
    constexpr STables() : names(), forms(), printers() {
        for (u32 op = 0; op < 64; op++) {
            names[op] = kOpText[op].dspName;
            forms[op] = kOpText[op].dspForm;
            names[64 + op] = kOpText[op].gpuName;
            forms[64 + op] = kOpText[op].gpuForm;
        }
        // Runs after the loop above because it looks printers up by the forms stored there, for
        // both halves.
        for (u32 i = 0; i < 128; i++) printers[i] = kFormPrinters[forms[i]];
    }
};
constexpr STables kTables;

}  // namespace

// An array cannot be initialized from another array, so these macros spell out the 128 elements
// one by one.
#define RISC_ROW8(t, i) t[i], t[i + 1], t[i + 2], t[i + 3], t[i + 4], t[i + 5], t[i + 6], t[i + 7]
#define RISC_ROW32(t, i) RISC_ROW8(t, i), RISC_ROW8(t, i + 8), RISC_ROW8(t, i + 16), RISC_ROW8(t, i + 24)
#define RISC_ALL128(t) RISC_ROW32(t, 0), RISC_ROW32(t, 32), RISC_ROW32(t, 64), RISC_ROW32(t, 96)
// The header's extern declarations give these const tables external linkage; without them they
// would be private to this source file.
const char* const kRiscMnemonicTable[128] = {RISC_ALL128(kTables.names)};
const u8 kRiscFormTable[128] = {RISC_ALL128(kTables.forms)};
const FnRiscPrinter kRiscPrinterTable[128] = {RISC_ALL128(kTables.printers)};
#undef RISC_ALL128
#undef RISC_ROW32
#undef RISC_ROW8

// Bits 0 and 1 ask for zero clear and zero set, bits 2 and 3 the same for the flag that bit 4
// picks, carry or negative. Code 5 gives "!z!c,", code 24 gives "n,", and codes 0 and 16 give an
// empty text.
void RiscDasm_ConditionText(char* out, u32 code) {
    char* p = out;
    const char letter = (code & 16) ? 'n' : 'c';
    if (code & 1) *p++ = '!', *p++ = 'z';
    if (code & 2) *p++ = 'z';
    if (code & 4) *p++ = '!', *p++ = letter;
    if (code & 8) *p++ = letter;
    if (p != out) *p++ = ',';
    *p = 0;
}

u32 RiscDasm_Disassemble(char* out, const unsigned char* instruction, bool gpu) {
    const u16 word = static_cast<u16>(instruction[0] << 8 | instruction[1]);
    // The opcode is the top six bits, so the index stays below 128.
    const u32 index = (gpu ? 64u : 0u) + (word >> 10);
    // Field 1 is bits 5-9 and field 2 bits 0-4. On either processor 0xD7E2 splits into opcode 53,
    // field 1 = 31 and field 2 = 2, which prints "jr z,-2". The returned length tells the caller
    // how far to advance.
    return kRiscPrinterTable[index](out, kRiscMnemonicTable[index], word, (word >> 5) & 31, word & 31, instruction);
}

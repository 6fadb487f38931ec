#pragma once
// Disassembler of GPU and DSP instructions: one instruction -> one line of assembler text.
// The operand forms below are the one description of the instruction set's text: the printers are
// built from them, and so is the test suite's assembler.
#include "core/types.h"

// (out, mnemonic, word, field 1, field 2, instruction bytes) -> length in bytes (2, or 6 for movei)
typedef u32 (*FnRiscPrinter)(char* out, const char* mnemonic, u16 word, u32 field1, u32 field2,
                             const unsigned char* instruction);

// Operand forms: how an opcode's fields are written.
enum ERiscForm : u8 {
    kRiscForm_None,        // mnemonic alone
    kRiscForm_Rn,          // r<f2>
    kRiscForm_RsRn,        // r<f1>,r<f2>
    kRiscForm_IndRsRn,     // (r<f1>),r<f2>
    kRiscForm_RnIndRs,     // r<f2>,(r<f1>)
    kRiscForm_U5Rn,        // #<f1>,r<f2>            0..31
    kRiscForm_ShlqRn,      // #<32-f1>,r<f2>         1..32
    kRiscForm_Q32Rn,       // #<f1, 0 as 32>,r<f2>   1..32
    kRiscForm_S5Rn,        // #<f1 sign-extended>,r<f2>
    kRiscForm_PcRn,        // pc,r<f2>
    kRiscForm_MoveiRn,     // #$XXXXXXXX,r<f2>       6 bytes
    kRiscForm_JumpCond,    // <cc>(r<f1>)
    kRiscForm_JrCond,      // <cc><displacement in bytes>
    kRiscForm_PackRn,      // "pack"/"unpack" r<f2>
    kRiscForm_R14Q32Rn,    // (r14+<4 x q32>),r<f2>
    kRiscForm_R15Q32Rn,    // (r15+<4 x q32>),r<f2>
    kRiscForm_RnR14Q32,    // r<f2>,(r14+<4 x q32>)
    kRiscForm_RnR15Q32,    // r<f2>,(r15+<4 x q32>)
    kRiscForm_R14RsRn,     // (r14+r<f1>),r<f2>
    kRiscForm_R15RsRn,     // (r15+r<f1>),r<f2>
    kRiscForm_RnR14Rs,     // r<f2>,(r14+r<f1>)
    kRiscForm_RnR15Rs,     // r<f2>,(r15+r<f1>)
    kRiscForm_Count
};

// 128 entries each: the DSP's 64 opcodes, then the GPU's, so (gpu ? 64 : 0) + opcode indexes them.
extern const char* const kRiscMnemonicTable[128];
extern const u8 kRiscFormTable[128];
extern const FnRiscPrinter kRiscPrinterTable[128];
inline const char* const* const kRiscMnemonics_Dsp = kRiscMnemonicTable;
inline const char* const* const kRiscMnemonics_Gpu = kRiscMnemonicTable + 64;
inline const FnRiscPrinter* const kRiscPrinters_Dsp = kRiscPrinterTable;
inline const FnRiscPrinter* const kRiscPrinters_Gpu = kRiscPrinterTable + 64;

// Longest text a printer writes, terminator included: callers pass buffers at least this large.
enum : u32 { kRiscDasmMaxText = 64 };

// Disassembles the instruction at `instruction` (big-endian bytes; 6 must be readable for movei).
u32 RiscDasm_Disassemble(char* out, const unsigned char* instruction, bool gpu);
// The condition text of a jump/jr condition code: "", "z,", "!z!c,", ...
void RiscDasm_ConditionText(char* out, u32 code);

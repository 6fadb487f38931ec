#pragma once
// A small assembler for test programs, built from the disassembler's own tables (mnemonics, operand
// forms, condition texts), so that what the tests write and what the disassembler prints cannot drift.
// Lines are separated by '\n' or ';'. "name:" defines a label; jr accepts a label as its target.
// "dc.w <value>" emits a raw word.
#include <string>
#include <vector>

#include "core/types.h"

struct SRiscAsmResult {
    std::vector<u16> words;
    std::string error;  // empty on success
};

// Assembles for the GPU (gpu = true) or the DSP; `origin` is the address of the first word.
SRiscAsmResult RiscAsm_Assemble(const std::string& source, bool gpu, u32 origin = 0);
// One instruction (no labels); false with a reason in error when the text is not an instruction.
bool RiscAsm_AssembleLine(const std::string& line, bool gpu, std::vector<u16>* out, std::string* error);

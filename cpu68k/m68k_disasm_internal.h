#pragma once
// Shared state and helpers of the disassembler's formatters.
#include <string>

#include "cpu68k/m68k_disasm.h"

struct SM68KDasmState {
    u32 pc;           // advances as words are read
    u32 opcode;
    u32 cpuClass;     // 0: 68000
    u32 addressMask;  // 0xFFFFFF
    char text[128];
    char comment[64];
};

extern SM68KDasmState g_dasm;

u32 M68KDasm_Read16();
u32 M68KDasm_ReadImm32();
const char* M68KDasm_SignedHex8(u32 v);
const char* M68KDasm_SignedHex16(u32 v);
const char* M68KDasm_SignedHex32(u32 v);
const char* M68KDasm_ImmediateText(u32 size);
// Effective-address text of a 6-bit field (mode, register) at size 0 byte, 1 word, 2 long.
const char* M68KDasm_EaText(u32 field, u32 size);

void M68KDasm_OpIllegal();
bool M68KDasm_IsMoveRow(const SM68KDasmRow& row);

#pragma once
// 68000 disassembler for the debugger: one instruction to text, table-driven.
#include "core/types.h"

// One row of the instruction table: an opcode belongs to it when (op & mask) == match and the
// effective-address field passes eaMask (one bit per mode, 0 accepts every field).
struct SM68KDasmRow {
    void (*formatter)();
    u32 mask;
    u32 match;
    u32 eaMask;
};

// Source of the instruction words: when set, words are read from
// M68KDasm_SourceBuffer[address - M68KDasm_SourceBase]; otherwise through the processor's host
// (M68K_HostRead16/32).
// M68KDasm_SourceSize, when not 0, bounds the buffer (bytes past it read as 0).
extern const u8* M68KDasm_SourceBuffer;
extern u32 M68KDasm_SourceBase;
extern u32 M68KDasm_SourceSize;

// Writes the instruction at address (text and comment) into out (at least 128 bytes) and
// answers its length in bytes (at least 2).
s32 M68KDasm_Disassemble(char* out, u32 address);

// Table access (the expanded table is built on the first call).
void M68KDasm_BuildTable();
bool M68KDasm_IsValidEa(u32 field, u32 eaMask);
int M68KDasm_CompareRows(const void* a, const void* b);
const SM68KDasmRow* M68KDasm_GetRows(u32* count);

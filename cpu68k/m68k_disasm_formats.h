#pragma once
// Row descriptions of the disassembler table: format text and operand kinds.
#include "core/types.h"

enum : u8 {
    kDop_None = 0,
    kDop_EAB, kDop_EAW, kDop_EAL,     // effective address of bits 5-0 at a size
    kDop_DSTB, kDop_DSTW, kDop_DSTL,  // MOVE destination field
    kDop_RX, kDop_RY,                 // bits 11-9, bits 2-0
    kDop_QK,                          // quick value {8,1..7}
    kDop_SIB, kDop_SIW, kDop_SIL,     // "#" + signed text
    kDop_UIB, kDop_UIW, kDop_UIL,     // "#$%x"
    kDop_BIT,                         // bit number: low byte of the extension word, "#$%x"
    kDop_DISP,                        // MOVEP displacement word, unsigned
    kDop_MQ,                          // MOVEQ data: signed text of the low byte
    kDop_CC,                          // condition name
    kDop_TGT,                         // branch target
    kDop_DBT,                         // DBcc target
    kDop_RLIST,                       // MOVEM register list
    kDop_OPC,                         // the opcode word
    kDop_TRAPV,                       // TRAP vector, bits 3-0
    kDop_ILLEGAL,                     // the ILLEGAL row: fallback text
};

struct SM68KDasmFormat {
    u16 mask;
    u16 match;
    u16 eaMask;
    const char* format;  // null: the fallback text
    u8 ops[4];
};

struct SM68KDasmLater {
    u16 mask;
    u16 match;
    u16 eaMask;
    const char* name;  // the instruction the row stands for
};

extern const SM68KDasmFormat kM68KDasmFormats[];
extern const u32 kM68KDasmFormatCount;
extern const SM68KDasmLater kM68KDasmLater[];
extern const u32 kM68KDasmLaterCount;

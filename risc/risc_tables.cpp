// The condition table of jump/jr and the empty table of escape extensions.
#include "risc/risc_ops.h"

// No extension instruction exists: the 0xC476 escape only skips its words.
const FnRiscOp kRiscEscapeExtensions[64] = {};

// Condition code bits: 0 = Z clear, 1 = Z set, 2 = C clear, 3 = C set, 4 = test N in place of C.
// Entry: low half the mask over the flags word, high half the value the masked flags must equal.
static constexpr u32 ConditionEntry(u32 code) {
    if ((code & 3) == 3 || (code & 12) == 12) return 0xFFFF0000;  // asks for both states of one flag
    const u32 other = (code & 16) ? kRiscFlag_N : kRiscFlag_C;
    u32 mask = 0, expect = 0;
    if (code & 1) mask |= kRiscFlag_Z;
    if (code & 2) mask |= kRiscFlag_Z, expect |= kRiscFlag_Z;
    if (code & 4) mask |= other;
    if (code & 8) mask |= other, expect |= other;
    return expect << 16 | mask;
}

#define RISC_COND4(c) ConditionEntry(c), ConditionEntry(c + 1), ConditionEntry(c + 2), ConditionEntry(c + 3)
const u32 kRiscConditions[32] = {RISC_COND4(0),  RISC_COND4(4),  RISC_COND4(8),  RISC_COND4(12),
                                 RISC_COND4(16), RISC_COND4(20), RISC_COND4(24), RISC_COND4(28)};
#undef RISC_COND4

static_assert(ConditionEntry(5) == 0x00000101 && ConditionEntry(10) == 0x01010101);
static_assert(ConditionEntry(24) == 0x00100010 && ConditionEntry(26) == 0x00110011);
static_assert(ConditionEntry(7) == 0xFFFF0000 && ConditionEntry(16) == 0);

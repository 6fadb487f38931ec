// The four dispatch tables (processor x dispatch mode), the condition table of jump/jr and the empty
// table of escape extensions.
#include "risc/risc_ops.h"

// Opcode field (bits 15-10) -> handler, for processor P and timed mode T. Where the two processors
// differ, RISC_PICK names the GPU's instruction first.
#define RISC_PICK(P, T, gpu, dsp) (P == kRisc_Gpu ? gpu<P, T> : dsp<P, T>)
#define RISC_TABLE(P, T)                                                                                \
    {                                                                                                   \
        /*  0 */ Op_Add<P, T>, Op_Addc<P, T>, Op_Addq<P, T>, Op_Addqt<P, T>,                            \
        /*  4 */ Op_Sub<P, T>, Op_Subc<P, T>, Op_Subq<P, T>, Op_Subqt<P, T>,                            \
        /*  8 */ Op_Neg<P, T>, Op_And<P, T>, Op_Or<P, T>, Op_Xor<P, T>,                                 \
        /* 12 */ Op_Not<P, T>, Op_Btst<P, T>, Op_Bset<P, T>, Op_Bclr<P, T>,                             \
        /* 16 */ Op_Mult<P, T>, Op_Imult<P, T>, Op_Imultn<P, T>, Op_Resmac<P, T>,                       \
        /* 20 */ Op_Imacn<P, T>, Op_Div<P, T>, Op_Abs<P, T>, Op_Sh<P, T>,                               \
        /* 24 */ Op_Shlq<P, T>, Op_Shrq<P, T>, Op_Sha<P, T>, Op_Sharq<P, T>,                            \
        /* 28 */ Op_Ror<P, T>, Op_Rorq<P, T>, Op_Cmp<P, T>, Op_Cmpq<P, T>,                              \
        /* 32 */ RISC_PICK(P, T, Op_Sat8, Op_Subqmod), RISC_PICK(P, T, Op_Sat16, Op_Sat16s), Op_Move<P, T>,        \
        /* 35 */ Op_Moveq<P, T>, Op_Moveta<P, T>, Op_Movefa<P, T>, Op_Movei<P, T>,                      \
        /* 39 */ Op_Loadb<P, T>, Op_Loadw<P, T>, Op_Load<P, T>, RISC_PICK(P, T, Op_Loadp, Op_Sat32s),        \
        /* 43 */ Op_LoadIndexedImm<P, T>, Op_LoadIndexedImm<P, T>,                                      \
        /* 45 */ Op_Storeb<P, T>, Op_Storew<P, T>, Op_Store<P, T>, RISC_PICK(P, T, Op_Storep, Op_Mirror),    \
        /* 49 */ Op_StoreIndexedImm<P, T>, Op_StoreIndexedImm<P, T>,                                    \
        /* 51 */ Op_MovePc<P, T>, Op_Jump<P, T>, Op_Jr<P, T>, Op_Mmult<P, T>,                           \
        /* 55 */ Op_Mtoi<P, T>, Op_Normi<P, T>, Risc_OpNothing,                                         \
        /* 58 */ Op_LoadIndexedReg<P, T>, Op_LoadIndexedReg<P, T>,                                      \
        /* 60 */ Op_StoreIndexedReg<P, T>, Op_StoreIndexedReg<P, T>,                                    \
        /* 62 */ (P == kRisc_Gpu ? Op_Sat24<P, T> : Risc_OpNothing), RISC_PICK(P, T, Op_PackUnpack, Op_Addqmod), \
    }

const FnRiscOp kRiscOps_GpuPlain[64] = RISC_TABLE(kRisc_Gpu, false);
const FnRiscOp kRiscOps_GpuTimed[64] = RISC_TABLE(kRisc_Gpu, true);
const FnRiscOp kRiscOps_DspPlain[64] = RISC_TABLE(kRisc_Dsp, false);
const FnRiscOp kRiscOps_DspTimed[64] = RISC_TABLE(kRisc_Dsp, true);
#undef RISC_TABLE
#undef RISC_PICK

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

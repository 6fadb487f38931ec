#pragma once
// The instruction handlers of both processors in both dispatch modes, as templates over the processor
// (P: 0 GPU, 1 DSP) and the mode (T: timed). Each handler file instantiates its own; the dispatch
// tables are built from them in risc_tables.cpp.
#include "risc/risc_internal.h"

// Register-to-register arithmetic and logic (risc_ops_alu.cpp).
RISC_OP(Op_Add); RISC_OP(Op_Addc); RISC_OP(Op_Addq); RISC_OP(Op_Addqt);
RISC_OP(Op_Sub); RISC_OP(Op_Subc); RISC_OP(Op_Subq); RISC_OP(Op_Subqt);
RISC_OP(Op_Neg); RISC_OP(Op_And); RISC_OP(Op_Or); RISC_OP(Op_Xor); RISC_OP(Op_Not);
RISC_OP(Op_Btst); RISC_OP(Op_Bset); RISC_OP(Op_Bclr);
RISC_OP(Op_Mult); RISC_OP(Op_Imult); RISC_OP(Op_Abs);
RISC_OP(Op_Sh); RISC_OP(Op_Shlq); RISC_OP(Op_Shrq); RISC_OP(Op_Sha); RISC_OP(Op_Sharq);
RISC_OP(Op_Ror); RISC_OP(Op_Rorq); RISC_OP(Op_Cmp); RISC_OP(Op_Cmpq);
RISC_OP(Op_Sat8); RISC_OP(Op_Sat16); RISC_OP(Op_Sat24); RISC_OP(Op_PackUnpack);
RISC_OP(Op_Subqmod); RISC_OP(Op_Addqmod); RISC_OP(Op_Sat16s); RISC_OP(Op_Sat32s); RISC_OP(Op_Mirror);
RISC_OP(Op_Move); RISC_OP(Op_Moveq); RISC_OP(Op_Moveta); RISC_OP(Op_Movefa); RISC_OP(Op_MovePc);
RISC_OP(Op_Mtoi); RISC_OP(Op_Normi);

// Loads, stores and movei (risc_ops_mem.cpp).
RISC_OP(Op_Loadb); RISC_OP(Op_Loadw); RISC_OP(Op_Load); RISC_OP(Op_Loadp);
RISC_OP(Op_LoadIndexedImm); RISC_OP(Op_LoadIndexedReg);
RISC_OP(Op_Storeb); RISC_OP(Op_Storew); RISC_OP(Op_Store); RISC_OP(Op_Storep);
RISC_OP(Op_StoreIndexedImm); RISC_OP(Op_StoreIndexedReg);
RISC_OP(Op_Movei);

// The multiply-accumulate unit (risc_ops_alu.cpp).
RISC_OP(Op_Imultn); RISC_OP(Op_Imacn);

// Flow control, the escapes behind resmac and the other special units (risc_ops_flow.cpp).
RISC_OP(Op_Jump); RISC_OP(Op_Jr);
RISC_OP(Op_Resmac);
RISC_OP(Op_Div); RISC_OP(Op_Mmult);
// The taken branches behind Op_Jump (to the target read from the register) and Op_Jr: the run loop
// tests the condition itself and calls these only when it holds.
template <s32 P, bool T> void Risc_TakeJump(CJaguarRisc* r, u32 target);
template <s32 P, bool T> void Risc_TakeJr(CJaguarRisc* r, u16 w);

// nop and the DSP's opcode 62: nothing at all, in every table.
void Risc_OpNothing(CJaguarRisc* r, u16 w);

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

// The dispatch tables (64 handlers, indexed by word >> 10), constants so that a dispatch may call the
// handler of a known opcode directly.
template <s32 P, bool T>
inline constexpr FnRiscOp kRiscOpTable[64] = RISC_TABLE(P, T);

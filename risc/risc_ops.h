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

// Flow control and the special units (risc_ops_flow.cpp).
RISC_OP(Op_Jump); RISC_OP(Op_Jr);
RISC_OP(Op_Imultn); RISC_OP(Op_Imacn); RISC_OP(Op_Resmac);
RISC_OP(Op_Div); RISC_OP(Op_Mmult);

// nop and the DSP's opcode 62: nothing at all, in every table.
void Risc_OpNothing(CJaguarRisc* r, u16 w);

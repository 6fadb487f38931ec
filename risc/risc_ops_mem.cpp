// The load, store and movei handlers of both processors in both dispatch modes (risc_ops_mem.h).
#include "risc/risc_ops_mem.h"

RISC_INSTANTIATE(Op_Loadb); RISC_INSTANTIATE(Op_Loadw); RISC_INSTANTIATE(Op_Load); RISC_INSTANTIATE(Op_Loadp);
RISC_INSTANTIATE(Op_LoadIndexedImm); RISC_INSTANTIATE(Op_LoadIndexedReg);
RISC_INSTANTIATE(Op_Storeb); RISC_INSTANTIATE(Op_Storew); RISC_INSTANTIATE(Op_Store); RISC_INSTANTIATE(Op_Storep);
RISC_INSTANTIATE(Op_StoreIndexedImm); RISC_INSTANTIATE(Op_StoreIndexedReg); RISC_INSTANTIATE(Op_Movei);

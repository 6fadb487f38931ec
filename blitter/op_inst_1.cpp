// Line renderers of scaled bitmaps.
#define KORV_OP_SHARD 1
#include "blitter/op_inst.h"

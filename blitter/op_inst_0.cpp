// Line renderers of unscaled bitmaps.
#define KORV_OP_SHARD 0
#include "blitter/op_inst.h"

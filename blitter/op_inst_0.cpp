// Line renderers of unscaled bitmaps.
#define KORV_OP_PART 0
#include "blitter/op_inst.h"

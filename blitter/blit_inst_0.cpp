// Pixel-engine instances with key bits 9-11 = 0.
#define KORV_BLIT_SHARD 0
#include "blitter/blit_inst.h"

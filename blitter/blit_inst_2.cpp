// Pixel-engine instances with key bits 9-11 = 2.
#define KORV_BLIT_SHARD 2
#include "blitter/blit_inst.h"

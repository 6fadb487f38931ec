// Pixel-engine instances with key bits 9-11 = 6.
#define KORV_BLIT_SHARD 6
#include "blitter/blit_inst.h"

// Pixel-engine instances with key bits 9-11 = 3.
#define KORV_BLIT_SHARD 3
#include "blitter/blit_inst.h"

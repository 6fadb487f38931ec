// Pixel-engine instances with key bits 9-11 = 1.
#define KORV_BLIT_SHARD 1
#include "blitter/blit_inst.h"

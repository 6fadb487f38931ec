// Pixel-engine instances with key bits 9-11 = 4.
#define KORV_BLIT_SHARD 4
#include "blitter/blit_inst.h"

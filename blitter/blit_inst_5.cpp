// Pixel-engine instances with key bits 9-11 = 5.
#define KORV_BLIT_SHARD 5
#include "blitter/blit_inst.h"

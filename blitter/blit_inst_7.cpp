// Pixel-engine instances with key bits 9-11 = 7.
#define KORV_BLIT_SHARD 7
#include "blitter/blit_inst.h"

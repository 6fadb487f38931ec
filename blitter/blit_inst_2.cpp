// Pixel-engine instances with key bits 9-11 = 2.
#define KORV_BLIT_PART 2
#include "blitter/blit_inst.h"

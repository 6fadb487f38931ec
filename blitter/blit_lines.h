#pragma once
// The line engine: a faster way through the most common blits, which draws exactly what the pixel
// engine of the mode key draws.
#include "blitter/blitter.h"

// Runs the blit when its mode is one the line engine takes: both windows step one pixel to the right
// with no window-2 mask, depths of 8 bits or more, no clipping, comparators, Z stage, Gouraud
// shading or bit expansion, and no base that wraps or clips. Answers false, having touched nothing,
// for every other blit.
bool Blit_RunLineEngine(SJaguarBlitter* regs);

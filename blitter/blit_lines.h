#pragma once
// The line engine: a faster way through the most common blits, which draws exactly what the pixel
// engine of the mode key draws.
#include "blitter/blitter.h"

// Runs the blit when its mode is one the line engine takes: both windows step one pixel to the right
// with no window-2 mask, depths of 8 bits or more, no clipping, comparators, Z stage, Gouraud
// shading or bit expansion, and no base that wraps or clips. Answers false, having touched nothing,
// for every other blit.
bool Blit_RunLineEngine(SJaguarBlitter* regs);

// Runs the blit when it is text of the common form: the command kCmdGlyphs (blit_cmd.h), window 1 the
// destination at 8 bits or more stepping one pixel to the right, window 2 a source of 2 to 8 bits stepping
// one pixel to the right without a mask, no base that wraps or clips. A line whose pixels lie in writable
// memory apart from its source bytes, with no debugger mark on either, is drawn straight on the image (the
// pattern where a bit is set; elsewhere the background write puts back the pixel just read); any other
// line pixel by pixel with the pixel engine's own accesses. Answers false, having touched nothing, for
// every other blit.
bool Blit_RunGlyphLines(SJaguarBlitter* regs);

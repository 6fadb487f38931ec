#pragma once
// The pixel-engine template as the table sees it: declared here, defined in blit_engine.h and
// instantiated for every key in the blit_inst_*.cpp files.
#include "blitter/blitter.h"

namespace blit {

template <u32 KEY>
void PixelEngine(SJaguarBlitter* r);

constexpr bool IsValidLoopKey(u32 key) { return ((key >> 1) & 7) <= 5 && ((key >> 4) & 7) <= 5; }

}  // namespace blit

#pragma once
// The console's CRY-to-RGB table, shared by the machine's line conversion and the video plug-ins.
#include <array>

#include "core/types.h"

// 65,536 entries indexed by the CRY word (intensity in bits 0-7, bits 8-15 the colour): red in
// the low byte, then green, then blue, alpha 255 in the top byte.
extern const std::array<u32, 65536> kCryToRgbTable;

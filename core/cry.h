#pragma once
// The console's CRY-to-RGB table, shared by the machine's line conversion and the video plug-ins.
#include <array>

#include "core/types.h"

// 65,536 entries indexed by the CRY word (intensity in bits 0-7, bits 8-15 the colour): red in
// the low byte, then green, then blue, alpha 255 in the top byte.
extern const std::array<u32, 65536> kCryToRgbTable;

// The base colour of each colour byte (bits 8-15 of the CRY word) at full intensity, one 16-bit lane
// per component: red in bits 0-15, green in 16-31, blue in 32-47, 0 above. For converters that scale
// by the intensity themselves: each component is base * y / 255, rounded down, as in the table.
extern const std::array<u64, 256> kCryBaseLanes;

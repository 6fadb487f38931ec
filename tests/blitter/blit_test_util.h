#pragma once
// Small builders for blitter register sets used by several test files.
#include "fake_host.h"

namespace blittest {

constexpr u32 kA1_BASE = 0xF02200, kA1_FLAGS = 0xF02204, kA1_CLIP = 0xF02208, kA1_PIXEL = 0xF0220C;
constexpr u32 kA2_BASE = 0xF02224, kA2_PIXEL = 0xF02230, kB_CMD = 0xF02238, kB_COUNT = 0xF0223C;
constexpr u32 kB_SRCD = 0xF02240, kB_PATD = 0xF02268, kB_I3 = 0xF0227C, kB_Z3 = 0xF0228C;

// Width field for 2^log2 pixels (mantissa 0): ((4 + 0) << e) >> 2 with e = log2.
constexpr u32 WidthPow2(u32 log2) { return log2 << 11; }

// A window flags word: depth code, XADD (0 = phrase mode, 1 = pixel mode) and a width of 64 pixels.
constexpr u32 Flags(u32 psize, u32 xadd, u32 extra = 0, u32 widthLog2 = 6) {
    return psize << 3 | xadd << 16 | WidthPow2(widthLog2) | extra;
}

constexpr u32 Count(u32 lines, u32 pixels) { return lines << 16 | pixels; }

}  // namespace blittest

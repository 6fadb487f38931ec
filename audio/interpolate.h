#pragma once
// The interpolators of interleaved stereo 16-bit audio. Lengths count values (two per stereo frame).
// They keep no state and use no library, so any thread and any component may call them.
#include "core/types.h"

// Write dstValues values into dst from srcValues values of src; the first and last frames meet.
void Resamp_Nearest(s16* dst, s32 dstValues, const s16* src, s32 srcValues);
void Resamp_Linear(s16* dst, s32 dstValues, const s16* src, s32 srcValues);
void Resamp_Cubic(s16* dst, s32 dstValues, const s16* src, s32 srcValues);
// Cubic interpolation that maps the output onto the first spanValues values of the source.
void Resamp_CubicSpan(s16* dst, s32 dstValues, const s16* src, s32 srcValues, u32 spanValues);

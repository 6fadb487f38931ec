// The interpolators of interleaved stereo 16-bit audio: nearest, linear and cubic. Stateless and free
// of any library, so that the sound path and the CD unit's system-audio disc share them.
#include "audio/interpolate.h"

#include <algorithm>

namespace {

inline s16 ClampTruncate(f32 y) {
    if (y >= 32767.0f) return 32767;
    if (y <= -32768.0f) return -32768;
    return (s16)(s32)y;
}

// Source position of output value index i (even), in frames. The first and the last output frame meet
// the first and the last source frame; a one-frame output takes the first source frame.
inline f32 SourcePosition(s32 i, s32 dstValues, u32 spanFrames) {
    if (dstValues <= 2) return 0.0f;
    return (f32)i / (f32)(dstValues - 2) * (f32)(spanFrames - 1);
}

// Lengths are whole frames: an odd trailing value is written as 0 and otherwise ignored.
// Answers false when there is nothing to interpolate from (dst then holds silence).
bool PrepareLengths(s16* dst, s32& dstValues, s32& srcValues, const s16* src) {
    if (dstValues <= 0) return false;
    if (dstValues & 1) dst[dstValues - 1] = 0;
    dstValues &= ~1;
    srcValues = srcValues > 0 ? (srcValues & ~1) : 0;
    if (srcValues < 2 || !src) {
        std::fill(dst, dst + dstValues, (s16)0);
        return false;
    }
    return true;
}

}  // namespace

void Resamp_Nearest(s16* dst, s32 dstValues, const s16* src, s32 srcValues) {
    if (!PrepareLengths(dst, dstValues, srcValues, src)) return;
    const s32 lastFrame = srcValues / 2 - 1;
    for (s32 i = 0; i < dstValues; i += 2) {
        const f32 p = SourcePosition(i, dstValues, (u32)srcValues / 2);
        s32 frame = (s32)(p + 0.5f);
        if (frame > lastFrame) frame = lastFrame;
        dst[i] = src[frame * 2];
        dst[i + 1] = src[frame * 2 + 1];
    }
}

void Resamp_Linear(s16* dst, s32 dstValues, const s16* src, s32 srcValues) {
    if (!PrepareLengths(dst, dstValues, srcValues, src)) return;
    const s32 lastFrame = srcValues / 2 - 1;
    for (s32 i = 0; i < dstValues; i += 2) {
        const f32 p = SourcePosition(i, dstValues, (u32)srcValues / 2);
        s32 d = (s32)p;
        if (d > lastFrame) d = lastFrame;
        const f32 f = std::min(p - (f32)d, 1.0f);
        const s32 i0 = 2 * d;
        if (f > 0.0f) {
            const s32 i1 = std::min(2 * d + 2, srcValues - 2);
            for (s32 c = 0; c < 2; ++c) {
                const f32 y0 = src[i0 + c], y1 = src[i1 + c];
                dst[i + c] = ClampTruncate(y0 + (y1 - y0) * f);
            }
        } else {
            dst[i] = src[i0];
            dst[i + 1] = src[i0 + 1];
        }
    }
}

void Resamp_CubicSpan(s16* dst, s32 dstValues, const s16* src, s32 srcValues, u32 spanValues) {
    if (!PrepareLengths(dst, dstValues, srcValues, src)) return;
    u32 spanFrames = std::min(spanValues, (u32)srcValues) / 2;
    if (spanFrames < 1) spanFrames = 1;
    const s32 lastFrame = srcValues / 2 - 1;
    for (s32 i = 0; i < dstValues; i += 2) {
        const f32 p = SourcePosition(i, dstValues, spanFrames);
        s32 d = (s32)p;
        if (d > lastFrame) d = lastFrame;
        const f32 f = std::min(p - (f32)d, 1.0f);
        const s32 i0 = 2 * d;
        if (f > 0.0f) {
            const s32 im1 = std::max(2 * d - 2, 0);
            const s32 i1 = std::min(2 * d + 2, srcValues - 2);
            const s32 i2 = std::min(2 * d + 4, srcValues - 2);
            for (s32 c = 0; c < 2; ++c) {
                const f32 p0 = src[i0 + c], pm1 = src[im1 + c], p1 = src[i1 + c], p2 = src[i2 + c];
                const f32 a0 = p2 - p1 - pm1 + p0;
                const f32 a1 = pm1 - p0 - a0;
                const f32 a2 = p1 - pm1;
                dst[i + c] = ClampTruncate(a0 * f * f * f + a1 * f * f + a2 * f + p0);
            }
        } else {
            dst[i] = src[i0];
            dst[i + 1] = src[i0 + 1];
        }
    }
}

void Resamp_Cubic(s16* dst, s32 dstValues, const s16* src, s32 srcValues) {
    Resamp_CubicSpan(dst, dstValues, src, srcValues, srcValues > 0 ? (u32)srcValues : 0u);
}

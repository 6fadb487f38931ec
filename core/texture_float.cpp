// Reductions of single-channel float images to the 64 x 64 shadow pictures of the touch overlay.
#include <cstring>
#include <new>

#include "core/texture.h"

// Averages each 2 x 2 square. An odd last row or column is dropped: width 5 gives two outputs,
// from columns 0-1 and 2-3. Sides below 2 would make the subtraction of 2 wrap.
void Util_HalveFloatImage(f32* dst, const f32* src, u32 width, u32 height) {
    const u32 outW = width / 2 ? width / 2 : 1, outH = height / 2 ? height / 2 : 1;
    for (u32 y = 0; y < outH; y++) {
        const u32 sy = 2 * y < height - 2 ? 2 * y : height - 2;
        for (u32 x = 0; x < outW; x++) {
            const u32 sx = 2 * x < width - 2 ? 2 * x : width - 2;
            const f32* s = src + static_cast<size_t>(sy) * width + sx;
            dst[static_cast<size_t>(y) * outW + x] = (s[1] + s[0] + s[width] + s[width + 1]) * 0.25f;
        }
    }
}

// The step is 1/64, which a float holds exactly, so the running sums do not drift. At width 100,
// output column 63 reads source column 98. Both sides must be nonzero.
void Util_ResampleFloatImage64(f32* dst, const f32* src, u32 width, u32 height) {
    f32 fy = 0.0f;
    for (u32 y = 0; y < 64; y++, fy += 0.015625f) {
        u32 sy = static_cast<u32>(static_cast<f32>(height) * fy);
        if (sy > height - 1) sy = height - 1;
        f32 fx = 0.0f;
        for (u32 x = 0; x < 64; x++, fx += 0.015625f) {
            u32 sx = static_cast<u32>(static_cast<f32>(width) * fx);
            if (sx > width - 1) sx = width - 1;
            dst[y * 64 + x] = src[static_cast<size_t>(sy) * width + sx];
        }
    }
}

void Util_CopyFloatTile64(f32* dst, const f32* src) {
    for (u32 y = 0; y < 64; y++) std::memcpy(dst + y * 256, src + y * 64, 64 * sizeof(f32));
}

// Halves while both sides are at least 128, then resamples what is left: 512 x 256 goes through
// 256 x 128 to 128 x 64, then to 64 x 64. The comparisons of cur with dst keep a step from reading
// and writing the same buffer when src and dst are equal.
void Util_DownscaleFloatImage64(f32* dst, const f32* src, u32 width, u32 height) {
    if (!width || !height) return;
    const size_t scratchFloats = static_cast<size_t>(width > 64 ? width : 64) * (height > 64 ? height : 64);
    f32* scratch[2] = {nullptr, nullptr};
    s32 next = 0;
    auto scratchBuffer = [&]() -> f32* {
        f32*& b = scratch[next];
        // Alternating the two buffers keeps a step's output apart from its input, which is the
        // previous step's output.
        next ^= 1;
        if (!b) b = new (std::nothrow) f32[scratchFloats];
        return b;
    };
    const f32* cur = src;
    u32 w = width, h = height;
    bool done = false;
    while (w >= 128 && h >= 128) {
        // Sides of 128 and 129 both halve to 64, so this last step can write straight to dst.
        if (w <= 129 && h <= 129 && cur != dst) {
            Util_HalveFloatImage(dst, cur, w, h);
            cur = dst;
            w = h = 64;
            done = true;
            break;
        }
        f32* out = scratchBuffer();
        // Without memory the loop stops at the last complete image, and the resampling below
        // continues from there.
        if (!out) break;
        Util_HalveFloatImage(out, cur, w, h);
        cur = out;
        w /= 2;
        h /= 2;
    }
    if (!done && !(w == 64 && h == 64)) {
        f32* out = cur == dst ? scratchBuffer() : dst;
        if (out) {
            Util_ResampleFloatImage64(out, cur, w, h);
            cur = out;
        }
    }
    // Reached with a 64 x 64 input, or when the result had to be built in scratch because src is
    // dst.
    if (cur != dst) std::memcpy(dst, cur, 64 * 64 * sizeof(f32));
    delete[] scratch[0];
    delete[] scratch[1];
}

// CPU-side pixel work before texture uploads.
#include "plugins/gl_renderer/gfx_texdata.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugins/gl_renderer/gfx_formats.h"

// Doubles p until it reaches v: 5 gives 8, and 8 stays 8. The loop also stops at 0x80000000, since
// one more shift would turn p into 0 and never end.
u32 Gfx_NextPow2(u32 v) {
    if (v <= 1) return v;
    u32 p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    // Above 0x80000000 no larger power fits in 32 bits, so v comes back unchanged.
    return p < v ? v : p;
}

// Alpha starts to rise 10 steps before colour, which gives glyph edges a dark rim: d = 240 gives
// colour 0 and alpha 65, d = 250 gives 130 and 195, d = 255 gives 260 for both, cut to 255. The
// signed maths lets low bytes go negative before the clamp to 0.
u32 Gfx_MaskRampTexel(u8 d) {
    s32 c = std::min(255, std::max(0, 26 * ((s32)d - 245)));
    s32 a = std::min(255, std::max(0, 13 * ((s32)d - 235)));
    return (u32)c | ((u32)c << 8) | ((u32)c << 16) | ((u32)a << 24);
}

// The texel is written byte by byte, so dstRgba needs no alignment and gets R, G, B, A in that
// order. It must hold count x 4 bytes.
void Gfx_ExpandMask(u8* dstRgba, const u8* mask, u64 count) {
    for (u64 i = 0; i < count; ++i) {
        u32 t = Gfx_MaskRampTexel(mask[i]);
        dstRgba[i * 4 + 0] = (u8)t;
        dstRgba[i * 4 + 1] = (u8)(t >> 8);
        dstRgba[i * 4 + 2] = (u8)(t >> 16);
        dstRgba[i * 4 + 3] = (u8)(t >> 24);
    }
}

void Gfx_HalveRgba(u32* dst, const u32* src, u32 sw, u32 sh) {
    u32 dw = std::max(1u, sw / 2);
    u32 dh = std::max(1u, sh / 2);
    for (u32 i = 0; i < dh; ++i) {
        // With an odd size the last row or column is left out: a width of 5 gives 2 texels, from
        // columns 0-1 and 2-3. Both sizes must be at least 2, or the unsigned subtraction wraps.
        u32 row = std::min(2 * i, sh - 2);
        const u32* r0 = src + (size_t)row * sw;
        const u32* r1 = r0 + sw;
        for (u32 j = 0; j < dw; ++j) {
            u32 col = std::min(2 * j, sw - 2);
            u32 a = r0[col], b = r0[col + 1], c = r1[col], d = r1[col + 1];
            u32 out = 0;
            for (u32 lane = 0; lane < 32; lane += 8) {
                // Each channel is summed by itself, at most 4 x 255 = 1020, and the division drops
                // the fraction, so no channel spills into its neighbour: 255, 255, 255 and 254
                // give 1019 / 4 = 254.
                u32 sum = ((a >> lane) & 0xFF) + ((b >> lane) & 0xFF) + ((c >> lane) & 0xFF) + ((d >> lane) & 0xFF);
                out |= (sum / 4) << lane;
            }
            dst[(size_t)i * dw + j] = out;
        }
    }
}

void Gfx_ResampleRgba(u32* dst, u32 dw, u32 dh, const u32* src, u32 sw, u32 sh) {
    // Two buffers take turns, so that a reduction never reads from the buffer it is resizing and
    // writing.
    std::vector<u32> scratch[2];
    int nextScratch = 0;
    const u32* cur = src;

    // Box reductions while the source is at least twice the destination in both directions.
    if (sw / 2 >= dw) {
        while (sh / 2 >= dh && sw >= 2 && sh >= 2) {
            u32 nw = std::max(1u, sw / 2), nh = std::max(1u, sh / 2);
            u32* out;
            // The last reduction goes straight to dst when it lands on the exact size, unless dst
            // is also the image being read.
            if (nw == dw && nh == dh && cur != dst) {
                out = dst;
            } else {
                scratch[nextScratch].resize((size_t)nw * nh);
                out = scratch[nextScratch].data();
                nextScratch ^= 1;
            }
            Gfx_HalveRgba(out, cur, sw, sh);
            // The loop condition checks only the height against the target; this checks the width
            // for the next round, using the size before halving. From 512 to 100 square: 512
            // becomes 256 (128 is not below 100), then 128 (64 is below 100, stop), and nearest
            // sampling does the rest.
            bool last = sw / 4 < dw;
            cur = out;
            sw = nw;
            sh = nh;
            if (last) break;
        }
    }

    if (sw != dw || sh != dh) {
        u32* out;
        // cur is still dst here only when the caller resamples in place; writing directly would
        // overwrite texels that are yet to be read.
        if (cur == dst) {
            scratch[nextScratch].resize((size_t)dw * dh);
            out = scratch[nextScratch].data();
        } else {
            out = dst;
        }
        f32 v = 0.0f;
        const f32 dv = 1.0f / (f32)dh, du = 1.0f / (f32)dw;
        for (u32 i = 0; i < dh; ++i, v += dv) {
            // v is built up by repeated addition, so rounding may push it too far; the clamp keeps
            // the row inside the source. Going from 3 to 4 rows, the positions 0, 0.75, 1.5 and
            // 2.25 take rows 0, 0, 1 and 2.
            u32 sr = std::min((u32)std::floor((f32)sh * v), sh - 1);
            f32 u = 0.0f;
            for (u32 j = 0; j < dw; ++j, u += du) {
                u32 sc = std::min((u32)std::floor((f32)sw * u), sw - 1);
                out[(size_t)i * dw + j] = cur[(size_t)sr * sw + sc];
            }
        }
        cur = out;
    }

    // Reached when the result lies in a scratch buffer, or when the sizes were equal from the
    // start and src still has to be copied.
    if (cur != dst) {
        for (u32 i = 0; i < dh; ++i) memcpy(dst + (size_t)i * dw, cur + (size_t)i * dw, (size_t)dw * 4);
    }
}

// Source rows are tightly packed at 4 bytes a texel. dstWidth must be at least width, otherwise
// each row would overwrite part of the one before.
void Gfx_CopyRowsPadded(u8* dst, u32 dstWidth, const u8* src, u32 width, u32 height) {
    for (u32 y = 0; y < height; ++y) {
        memcpy(dst + (size_t)y * dstWidth * 4, src + (size_t)y * width * 4, (size_t)width * 4);
    }
}

u32 Gfx_FirstUploadLevel(u32 width, u32 height, u32 levels, s32 maxTextureSize) {
    if (levels <= 1) return 0;
    // A limit of zero or less counts as 0 instead of wrapping to a huge unsigned number.
    u64 limit = maxTextureSize > 0 ? (u64)maxTextureSize : 0;
    if (width <= limit && height <= limit) return 0;
    u32 i = 1;
    // Stops before the last level, which is therefore returned without a test. With a limit of
    // 2048, a 4096 x 4096 chain starts at level 1.
    for (; i < levels - 1; ++i) {
        if (Gfx_LevelSize(width, i) <= limit && Gfx_LevelSize(height, i) <= limit) break;
    }
    return i;
}

bool Gfx_DecodeDxtLevel(FnGfxDecodeDxt decode, std::vector<u8>& outRgba, const void* blocks, s32 format, u32 width,
                        u32 height) {
    if (!decode) return false;
    // Blocks cover 4 x 4 texels, so sizes are rounded up: 5 becomes 8, and a 1 x 1 level still
    // decodes as 4 x 4. Rows in full are aw texels long, which is why the crop below copies row by
    // row.
    u32 aw = (width + 3) & ~3u, ah = (height + 3) & ~3u;
    std::vector<u8> full((size_t)aw * ah * 4);
    if (!decode(full.data(), blocks, format, aw, ah)) return false;
    outRgba.resize((size_t)width * height * 4);
    for (u32 y = 0; y < height; ++y) {
        memcpy(outRgba.data() + (size_t)y * width * 4, full.data() + (size_t)y * aw * 4, (size_t)width * 4);
    }
    return true;
}

std::vector<u32> Gfx_ResizeNearest(const u32* src, u32 srcWidth, u32 srcHeight, u32 dstWidth, u32 dstHeight) {
    std::vector<u32> out((size_t)dstWidth * dstHeight);
    for (u32 i = 0; i < dstHeight; ++i) {
        // Each position is computed afresh from i, so rounding errors do not add up from row to
        // row; the clamp catches a product rounded up to srcHeight.
        u32 row = (u32)((f32)i / (f32)dstHeight * (f32)srcHeight);
        if (row > srcHeight - 1) row = srcHeight - 1;
        for (u32 j = 0; j < dstWidth; ++j) {
            u32 column = (u32)((f32)j / (f32)dstWidth * (f32)srcWidth);
            if (column > srcWidth - 1) column = srcWidth - 1;
            out[(size_t)i * dstWidth + j] = src[(size_t)row * srcWidth + column];
        }
    }
    return out;
}

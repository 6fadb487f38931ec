// The software renderer's rectangle and triangle fillers.
#include "plugins/video_software/soft_raster.h"

#include <algorithm>

// Fills rectangles and triangles into a bottom-up B G R A surface that the caller owns. The public
// rectangle members choose a variant of the Blit template, except the fast copy, which has its own
// loop without clipping. The triangle members all go through the Triangles template, with or
// without depth. Both templates clip to the surface and share the tint and pixel rules defined
// here. Nothing is kept between calls except what lies in the caller's pixel and depth buffers.
const u32 kSoftWhiteTexture[16] = {
    0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
    0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
};

namespace {

u32 ChannelByte(f32 v) {
    // Truncates, so 0.5 gives 127. The range checks come before the cast because converting an
    // out-of-range float to an integer is undefined.
    const f32 s = v * 255.0f;
    if (!(s > 0.0f)) return 0;  // also NaN
    if (s >= 255.0f) return 255;
    return static_cast<u32>(s);
}

// Pixel rules. The destination bytes are B, G, R, A; the texel's R, G, B, A from the low byte up.
inline void WriteReplace(u8* d, u32 t) {
    d[0] = static_cast<u8>(t >> 16);
    d[1] = static_cast<u8>(t >> 8);
    d[2] = static_cast<u8>(t);
    d[3] = static_cast<u8>(t >> 24);
}

// Shifts by 8 where an exact mix would divide by 255, so the result is at most 65025 >> 8 = 254.
inline u8 Mix(u32 s, u32 d, u32 a) { return static_cast<u8>(std::min<u32>(255, (s * a + d * (255 - a)) >> 8)); }

inline void WriteBlend(u8* d, u32 t) {
    const u32 a = t >> 24;
    // Opaque texels are copied, since Mix would turn 255 into 254.
    if (a == 255) {
        d[0] = static_cast<u8>(t >> 16);
        d[1] = static_cast<u8>(t >> 8);
        d[2] = static_cast<u8>(t);
    } else if (a != 0) {
        d[0] = Mix((t >> 16) & 0xFF, d[0], a);
        d[1] = Mix((t >> 8) & 0xFF, d[1], a);
        d[2] = Mix(t & 0xFF, d[2], a);
    }
    // The alpha byte is replaced by the texel's, not mixed, even where alpha 0 leaves the colour
    // alone.
    d[3] = static_cast<u8>(a);
}

// A template argument of Blit, so the choice costs nothing per pixel: no tint, one word for the
// whole rectangle, or a word worked out for each row.
enum ETint { kTint_None, kTint_Word, kTint_Gradient };

// Row tint of the gradient members: row r of h between the top and bottom colours.
u32 GradientTint(const f32* top, const f32* bottom, s32 r, s32 h) {
    // r stops at h - 1, so the bottom colour is approached but not reached: with h = 4 the last
    // row uses 0.75.
    f32 m = static_cast<f32>(r) / static_cast<f32>(h);
    m = std::clamp(m, 0.0f, 1.0f);
    f32 c[4];
    for (int i = 0; i < 4; i++) c[i] = (bottom[i] - top[i]) * m + top[i];
    return SoftRast_ColourWord(c);
}

// Nearest-texel stretch. Columns are clipped before the loops by starting part-way into the
// source; rows are clipped inside the loop, where the row stepping goes on.
template <bool kBlend, ETint kTint>
void Blit(const SSoftSurface& d, s32 x, s32 y, s32 w, s32 h, const u32* src, s32 srcW, s32 srcH, s32 srcPitch,
          u32 tint, const f32* top, const f32* bottom) {
    if (!d.pixels || !src || w <= 0 || h <= 0 || srcW <= 0 || srcH <= 0) return;
    const s64 W = d.width, H = d.height;
    if (static_cast<s64>(x) * 4 >= W * 4 || y >= H) return;
    // The added 1 makes up for the truncated division. Three texels over nine columns step by
    // 21846, so column 3 stands at 65538 and shows texel 1; a step of 21845 would reach only 65535
    // and still show texel 0.
    const u64 stepX = static_cast<u64>(srcW) * 65536 / static_cast<u32>(w) + 1;
    const u64 stepY = static_cast<u64>(srcH) * 65536 / static_cast<u32>(h) + 1;
    // Columns first to n - 1 are visible. With W = 640, x = -10 and w = 100, n is 100 and first is
    // 10.
    const s64 n = std::min<s64>(std::max<s64>(W - x, 0), w);
    const s64 first = std::max<s64>(-static_cast<s64>(x), 0);
    if (first >= n) return;
    // Where the source stands after the skipped columns: the accumulator keeps the remainder, so
    // after k columns it has advanced floor(k * stepX / 65536) texels.
    const u64 skipped = static_cast<u64>(first) * stepX;
    const s64 startCol = std::min<u64>(skipped >> 16, static_cast<u64>(srcW - 1));
    const u64 startAcc = skipped & 0xFFFF;

    const u8* srcRow = reinterpret_cast<const u8*>(src);
    s64 row = 0;
    u64 rowAcc = 0;
    for (s64 r = 0; r < h; r++) {
        const s64 sy = y + r;
        // Rows go down the screen, so none after this one can be visible.
        if (sy >= H) break;
        if (sy >= 0) {
            const u32* texels = reinterpret_cast<const u32*>(srcRow + row * srcPitch);
            u32 rowTint = tint;
            if constexpr (kTint == kTint_Gradient) rowTint = GradientTint(top, bottom, static_cast<s32>(r), h);
            s64 col = startCol;
            u64 acc = startAcc;
            u32 texel = texels[col];
            // The tinted texel is kept until the source column changes, so an enlarged texel is
            // modulated once for its run of pixels.
            if constexpr (kTint != kTint_None) texel = SoftRast_Modulate(texel, rowTint);
            u8* out = d.pixels + ((H - 1 - sy) * W + x + first) * 4;
            for (s64 c = first; c < n; c++, out += 4) {
                if constexpr (kBlend)
                    WriteBlend(out, texel);
                else
                    WriteReplace(out, texel);
                acc += stepX;
                if (acc > 0xFFFF) {
                    // The rounded-up step can run past the end of the source, so the column is
                    // held at the last texel.
                    col = std::min<s64>(col + static_cast<s64>(acc >> 16), srcW - 1);
                    acc &= 0xFFFF;
                    texel = texels[col];
                    if constexpr (kTint != kTint_None) texel = SoftRast_Modulate(texel, rowTint);
                }
            }
        }
        // Also done for rows above the screen, or a rectangle that starts off the top would show
        // its source from the first row.
        rowAcc += stepY;
        if (rowAcc >= 0x10000) {
            row = std::min<s64>(row + static_cast<s64>(rowAcc >> 16), srcH - 1);
            rowAcc &= 0xFFFF;
        }
    }
}

// Integer vertex position: trunc(v + 0.5) toward zero, kept in a range the edge sums cannot leave.
s64 PixelOf(f32 v) {
    constexpr f32 kLimit = 16777216.0f;
    // With coordinates held to 2^24, a product of two is at most 2^48 and the sums stay well
    // inside 64 bits.
    if (!(v > -kLimit)) v = -kLimit;  // also NaN
    if (v > kLimit) v = kLimit;
    return static_cast<s64>(v + 0.5f);
}

struct SBounds {
    // Half-open: x1 and y1 are the first column and row outside.
    s64 x0, y0, x1, y1;
};

SBounds BoundsOf(const SSoftSurface& d, const s32* scissor) {
    SBounds b{0, 0, d.width, d.height};
    // The scissor can only shrink the surface's own area. The result may be empty, which the
    // caller checks.
    if (scissor) {
        b.x0 = std::max<s64>(b.x0, scissor[0]);
        b.y0 = std::max<s64>(b.y0, scissor[1]);
        b.x1 = std::min<s64>(b.x1, scissor[2]);
        b.y1 = std::min<s64>(b.y1, scissor[3]);
    }
    return b;
}

s32 TexelIndex(f32 v, s32 size) {
    // Coordinates are clamped, not wrapped. With size 4, 0.25 gives 1.5 and so texel 1, while 1.0
    // gives 4.5 and is held at texel 3.
    const f32 f = v * static_cast<f32>(size) + 0.5f;
    // Written as a negated comparison so that NaN also ends at texel 0.
    if (!(f >= 1.0f)) return 0;
    if (f >= static_cast<f32>(size - 1)) return size - 1;
    return static_cast<s32>(f);
}

template <bool kDepth>
void Triangles(const SSoftSurface& d, const SSoftTriangles& t, const SSoftRasterState& st) {
    if (!d.pixels || d.width <= 0 || d.height <= 0 || !t.indices || !t.positions) return;
    // Must come before the depth pointer is taken, because a resize can move the storage.
    if constexpr (kDepth) SoftRast_EnsureDepth(d);
    f32* depth = kDepth ? d.depth->data() : nullptr;
    const SBounds b = BoundsOf(d, st.scissor);
    if (b.x0 >= b.x1 || b.y0 >= b.y1) return;
    const s64 W = d.width, H = d.height;
    // Without a usable image or without uvs the texel stays white and only the vertex colours
    // show.
    const bool textured = t.texture && t.texture->texels && t.texture->width > 0 && t.texture->height > 0 && t.uvs;
    const s32 tw = textured ? t.texture->width : 0, th = textured ? t.texture->height : 0;

    for (u32 tri = 0; tri < t.triangleCount; tri++) {
        const u32 i0 = t.indices[tri * 3], i1 = t.indices[tri * 3 + 1], i2 = t.indices[tri * 3 + 2];
        if (i0 >= t.vertexCount || i1 >= t.vertexCount || i2 >= t.vertexCount) continue;
        const s64 X0 = PixelOf(t.positions[i0][0]), Y0 = PixelOf(t.positions[i0][1]);
        const s64 X1 = PixelOf(t.positions[i1][0]), Y1 = PixelOf(t.positions[i1][1]);
        const s64 X2 = PixelOf(t.positions[i2][0]), Y2 = PixelOf(t.positions[i2][1]);
        // Twice the signed area. The corners (0,0), (4,0), (0,4), clockwise on screen, give 16;
        // swapping two of them gives -16.
        const s64 area = X1 * Y2 - Y1 * X2 + Y0 * (X2 - X1) + X0 * (Y1 - Y2);
        // Drops the other winding and also triangles with no area, so the division for inv never
        // meets zero.
        if (area < 1) continue;
        // The triangle's bounding box cut to the bounds; its right column and bottom row are left
        // out.
        const s64 k0 = std::max(std::min({X0, X1, X2}), b.x0), k1 = std::min(std::max({X0, X1, X2}), b.x1);
        const s64 j0 = std::max(std::min({Y0, Y1, Y2}), b.y0), j1 = std::min(std::max({Y0, Y1, Y2}), b.y1);
        if (k0 >= k1 || j0 >= j1) continue;
        // Each weight is linear in the pixel position: the a terms are its change per column and
        // the c terms its change per row. The weights start at (k0, j0) and are then only added
        // to.
        const s64 a0 = Y1 - Y2, c0 = X2 - X1, a1 = Y2 - Y0, c1 = X0 - X2, a2 = Y0 - Y1, c2 = X1 - X0;
        s64 r0 = X1 * Y2 - Y1 * X2 + a0 * k0 + c0 * j0;
        s64 r1 = Y0 * X2 - X0 * Y2 + a1 * k0 + c1 * j0;
        s64 r2 = X0 * Y1 - Y0 * X1 + a2 * k0 + c2 * j0;
        const f32 inv = 1.0f / static_cast<f32>(area);
        const f32* uv0 = textured ? t.uvs[i0] : nullptr;
        const f32* uv1 = textured ? t.uvs[i1] : nullptr;
        const f32* uv2 = textured ? t.uvs[i2] : nullptr;
        const f32* col0 = t.colours ? t.colours[i0] : nullptr;
        const f32* col1 = t.colours ? t.colours[i1] : nullptr;
        const f32* col2 = t.colours ? t.colours[i2] : nullptr;
        const f32 z0 = t.positions[i0][2], z1 = t.positions[i1][2], z2 = t.positions[i2][2];

        for (s64 j = j0; j < j1; j++, r0 += c0, r1 += c1, r2 += c2) {
            s64 w0 = r0, w1 = r1, w2 = r2;
            u8* out = d.pixels + ((H - 1 - j) * W + k0) * 4;
            f32* zrow = kDepth ? depth + (H - 1 - j) * W + k0 : nullptr;
            for (s64 k = k0; k < k1; k++, w0 += a0, w1 += a1, w2 += a2, out += 4) {
                // The OR is negative as soon as one weight is, which means outside. A weight of
                // zero, on an edge, still counts as inside.
                if ((w0 | w1 | w2) <= 0) continue;
                // The weights add up to area, so these add up to about 1. In the triangle of area
                // 16 above, pixel (1,1) has weights 8, 4 and 4, which give 0.5, 0.25 and 0.25.
                const f32 b0 = static_cast<f32>(w0) * inv, b1 = static_cast<f32>(w1) * inv,
                          b2 = static_cast<f32>(w2) * inv;
                u32 texel = 0xFFFFFFFFu;
                if (textured) {
                    const s32 s = TexelIndex(b0 * uv0[0] + b1 * uv1[0] + b2 * uv2[0], tw);
                    const s32 tt = TexelIndex(b0 * uv0[1] + b1 * uv1[1] + b2 * uv2[1], th);
                    texel = t.texture->texels[s + static_cast<s64>(tw) * tt];
                }
                if (col0) {
                    f32 c[4];
                    for (int i = 0; i < 4; i++) c[i] = b0 * col0[i] + b1 * col1[i] + b2 * col2[i];
                    texel = SoftRast_Modulate(texel, SoftRast_ColourWord(c));
                }
                f32* zp = nullptr;
                f32 oldZ = 0.0f;
                if constexpr (kDepth) {
                    const f32 z = b0 * z0 + b1 * z1 + b2 * z2;
                    zp = zrow + (k - k0);
                    // An equal depth passes, so of two surfaces at the same depth the later one
                    // shows. NaN fails the test.
                    if (st.depthTest && !(z <= *zp)) continue;
                    oldZ = *zp;
                    if (st.depthWrite) *zp = z;
                }
                const u32 a = texel >> 24;
                if (st.alphaTest && a < 128) {
                    // The depth was already stored, so a pixel cut out by the alpha test puts the
                    // old one back and hides nothing behind it.
                    if constexpr (kDepth) *zp = oldZ;
                    continue;
                }
                // No shortcut for opaque texels here, unlike WriteBlend: white at alpha 255 comes
                // out as 254.
                if (st.blendMode == 1) {
                    out[0] = Mix((texel >> 16) & 0xFF, out[0], a);
                    out[1] = Mix((texel >> 8) & 0xFF, out[1], a);
                    out[2] = Mix(texel & 0xFF, out[2], a);
                    out[3] = static_cast<u8>(a);
                } else if (st.blendMode == 2) {
                    // The texel is added without being scaled by its alpha, and held at 255: 200 +
                    // 100 gives 255.
                    out[0] = static_cast<u8>(std::min<u32>(255, ((texel >> 16) & 0xFF) + out[0]));
                    out[1] = static_cast<u8>(std::min<u32>(255, ((texel >> 8) & 0xFF) + out[1]));
                    out[2] = static_cast<u8>(std::min<u32>(255, (texel & 0xFF) + out[2]));
                    out[3] = static_cast<u8>(a);
                } else {
                    WriteReplace(out, texel);
                }
            }
        }
    }
}

}  // namespace

u32 SoftRast_ColourWord(const f32 rgba[4]) {
    return ChannelByte(rgba[0]) | ChannelByte(rgba[1]) << 8 | ChannelByte(rgba[2]) << 16 | ChannelByte(rgba[3]) << 24;
}

u32 SoftRast_Modulate(u32 texel, u32 tint) {
    u32 out = 0;
    // The shift by 8 makes a full tint take one off each non-zero channel: 255 * 255 >> 8 is 254.
    for (int shift = 0; shift < 32; shift += 8)
        out |= ((((texel >> shift) & 0xFF) * ((tint >> shift) & 0xFF)) >> 8) << shift;
    return out;
}

void SoftRast_BlitCopy(const SSoftSurface& dst, s32 x, s32 y, s32 w, s32 h, const u32* src, s32 srcW, s32 srcH,
                       s32 srcPitch) {
    Blit<false, kTint_None>(dst, x, y, w, h, src, srcW, srcH, srcPitch, 0, nullptr, nullptr);
}

void SoftRast_BlitBlend(const SSoftSurface& dst, s32 x, s32 y, s32 w, s32 h, const u32* src, s32 srcW, s32 srcH,
                        s32 srcPitch) {
    Blit<true, kTint_None>(dst, x, y, w, h, src, srcW, srcH, srcPitch, 0, nullptr, nullptr);
}

void SoftRast_BlitBlendTint(const SSoftSurface& dst, s32 x, s32 y, s32 w, s32 h, const u32* src, s32 srcW,
                            s32 srcH, s32 srcPitch, u32 tint) {
    Blit<true, kTint_Word>(dst, x, y, w, h, src, srcW, srcH, srcPitch, tint, nullptr, nullptr);
}

void SoftRast_BlitBlendGradient(const SSoftSurface& dst, s32 x, s32 y, s32 w, s32 h, const u32* src, s32 srcW,
                                s32 srcH, s32 srcPitch, const f32 top[4], const f32 bottom[4]) {
    Blit<true, kTint_Gradient>(dst, x, y, w, h, src, srcW, srcH, srcPitch, 0, top, bottom);
}

void SoftRast_BlitCopyGradient(const SSoftSurface& dst, s32 x, s32 y, s32 w, s32 h, const u32* src, s32 srcW,
                               s32 srcH, s32 srcPitch, const f32 top[4], const f32 bottom[4]) {
    Blit<false, kTint_Gradient>(dst, x, y, w, h, src, srcW, srcH, srcPitch, 0, top, bottom);
}

void SoftRast_FillTint(const SSoftSurface& dst, s32 x, s32 y, s32 w, s32 h, u32 tint) {
    // A pitch of 16 bytes is the four texels of a row. The fill goes through SoftRast_Modulate, so
    // a tint channel of 255 is stored as 254.
    Blit<false, kTint_Word>(dst, x, y, w, h, kSoftWhiteTexture, 4, 4, 16, tint, nullptr, nullptr);
}

void SoftRast_BlitCopyFast(const SSoftSurface& d, s32 x, s32 y, s32 w, s32 h, const u32* src, s32 srcW, s32 srcH,
                           s32 srcPitch) {
    // Steps through the source as Blit does, so a rectangle that needs no clipping comes out the
    // same from either.
    if (!d.pixels || !src || w <= 0 || h <= 0 || srcW <= 0 || srcH <= 0) return;
    const s64 W = d.width, H = d.height;
    const u64 stepX = static_cast<u64>(srcW) * 65536 / static_cast<u32>(w) + 1;
    const u64 stepY = static_cast<u64>(srcH) * 65536 / static_cast<u32>(h) + 1;
    const u8* srcBytes = reinterpret_cast<const u8*>(src);
    s64 row = 0;
    u64 rowAcc = 0;
    for (s64 r = 0; r < h; r++) {
        const u32* texels = reinterpret_cast<const u32*>(srcBytes + row * srcPitch);
        u8* out = d.pixels + ((H - 1 - (y + r)) * W + x) * 4;
        s64 col = 0;
        u64 acc = 0;
        u32 texel = texels[0];
        for (s64 c = 0; c < w; c++, out += 4) {
            WriteReplace(out, texel);
            acc += stepX;
            if (acc > 0xFFFF) {
                col = std::min<s64>(col + static_cast<s64>(acc >> 16), srcW - 1);
                acc &= 0xFFFF;
                texel = texels[col];
            }
        }
        // The extra unit a row adds up on very tall stretches: the last row is never passed.
        rowAcc += stepY;
        if (rowAcc >= 0x10000) {
            row = std::min<s64>(row + static_cast<s64>(rowAcc >> 16), srcH - 1);
            rowAcc &= 0xFFFF;
        }
    }
}

void SoftRast_DrawTriangles(const SSoftSurface& dst, const SSoftTriangles& tris) {
    Triangles<false>(dst, tris, SSoftRasterState{});
}

void SoftRast_DrawTrianglesBlend(const SSoftSurface& dst, const SSoftTriangles& tris, const SSoftRasterState& state) {
    Triangles<false>(dst, tris, state);
}

void SoftRast_DrawTrianglesDepth(const SSoftSurface& dst, const SSoftTriangles& tris, const SSoftRasterState& state) {
    // Without a depth buffer nothing is drawn at all; the depth variant of Triangles would follow
    // this pointer.
    if (!dst.depth) return;
    Triangles<true>(dst, tris, state);
}

void SoftRast_EnsureDepth(const SSoftSurface& dst) {
    if (!dst.depth) return;
    const size_t n = static_cast<size_t>(std::max(dst.width, 0)) * static_cast<size_t>(std::max(dst.height, 0));
    // Depths are left alone when the count already matches, so a caller that wants a fresh buffer
    // has to fill it itself.
    if (dst.depth->size() != n) dst.depth->assign(n, 1.0f);
}

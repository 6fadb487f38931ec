// The software rasteriser against a small reference written here in closed form: for the rectangle
// family the source texel of destination column c is min(srcW - 1, c * (srcW * 65536 / w + 1) >> 16)
// (the same for rows), and the pixel rules are written out per channel; for triangles every pixel
// is tested on its own with the sign of the three edge functions and weights in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "plugins/video_software/soft_raster.h"

namespace {

// A test image stored bottom row first as B, G, R, A bytes: in a 40 x 30 buffer screen pixel (0,
// 0) starts at byte 29 * 40 * 4 = 4640. `depth` starts empty and is sized by the first draw that
// needs it.
struct SBuffer {
    s32 w, h;
    std::vector<u8> px;
    std::vector<f32> depth;
    // The noise depends on the seed alone, so two buffers of equal size and seed start identical.
    // Comparing them after drawing therefore also catches writes outside the intended area.
    SBuffer(s32 width, s32 height, u32 seed = 1) : w(width), h(height), px(static_cast<size_t>(width) * height * 4) {
        std::mt19937 rng(seed);
        for (u8& b : px) b = static_cast<u8>(rng());
    }
    // The surface points into this buffer, so the buffer must outlive it and `px` must not be
    // resized meanwhile.
    SSoftSurface Surface() {
        SSoftSurface s;
        s.pixels = px.data();
        s.width = w;
        s.height = h;
        s.depth = &depth;
        return s;
    }
    // B, G, R, A of screen pixel (x, y).
    u8* At(s32 x, s32 y) { return &px[(static_cast<size_t>(h - 1 - y) * w + x) * 4]; }
    // Repacks the bytes with red lowest, the layout of the texel words, so a pixel compares
    // directly with a texel: bytes 10, 20, 30, 0 give 0x000A141E.
    u32 Rgba(s32 x, s32 y) {
        const u8* p = At(x, y);
        return p[2] | p[1] << 8 | p[0] << 16 | static_cast<u32>(p[3]) << 24;
    }
};

std::vector<u32> Texels(s32 w, s32 h, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u32> t(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < t.size(); i++) {
        u32 v = rng();
        // Alphas 0 and 255 are the rules' special cases: make them common.
        if (i % 3 == 0) v |= 0xFF000000u;
        // Runs after the line that sets alpha to 255, so where both apply (i = 0, 15, 30) alpha
        // ends as 0.
        if (i % 5 == 0) v &= 0x00FFFFFFu;
        t[i] = v;
    }
    return t;
}

// Channel 0 is red, 1 green, 2 blue and 3 alpha.
u32 Ch(u32 word, int i) { return (word >> (8 * i)) & 0xFF; }

// Truncates instead of rounding: 0.5 * 255 = 127.5 becomes 127. The clamp comes before the cast
// because converting a negative double to an unsigned type is undefined.
u32 RefTintWord(const f32 c[4]) {
    u32 w = 0;
    for (int i = 0; i < 4; i++) {
        const double v = std::clamp(static_cast<double>(c[i]) * 255.0, 0.0, 255.0);
        w |= static_cast<u32>(v) << (8 * i);
    }
    return w;
}

// Dividing by 256 means full white is not neutral: 255 * 255 / 256 gives 254, and 127 * 255 / 256
// gives 126.
u32 RefModulate(u32 t, u32 m) {
    u32 out = 0;
    for (int i = 0; i < 4; i++) out |= (Ch(t, i) * Ch(m, i) / 256) << (8 * i);
    return out;
}

// Writes texel t (RGBA word) onto the BGRA bytes d by the replace or blend rule.
void RefWrite(u8* d, u32 t, bool blend) {
    const u32 r = Ch(t, 0), g = Ch(t, 1), b = Ch(t, 2), a = Ch(t, 3);
    const u32 src[3] = {b, g, r};
    for (int i = 0; i < 3; i++) {
        // Alpha 255 needs its own branch, as the blend formula would turn a source of 255 into
        // 254. Alpha 0 leaves the colour bytes alone, where the formula would darken them.
        if (!blend || a == 255)
            d[i] = static_cast<u8>(src[i]);
        else if (a != 0)
            d[i] = static_cast<u8>(std::min<u32>(255, (src[i] * a + d[i] * (255 - a)) / 256));
    }
    // The source alpha is stored in every case, even when the colour was kept.
    d[3] = static_cast<u8>(a);
}

// The values index kKindNames, so both lists must keep the same order.
enum EKind { kCopy, kBlend, kTint, kBlendGradient, kCopyGradient, kFill, kFast };
const char* kKindNames[] = {"copy", "blend", "tint", "blend-gradient", "copy-gradient", "fill", "fast"};

const f32 kTop[4] = {0.9f, 0.2f, 0.55f, 1.0f};
const f32 kBottom[4] = {0.1f, 0.8f, 0.3f, 0.4f};
// Red 0x40, green 0xFF, blue 0x80, alpha 0xC0.
const u32 kTintWord = 0xC080FF40u;

// Maps each destination pixel to its texel on its own and skips those off the buffer, so clipping
// cannot shift the mapping. w and h must be positive, since they are divisors.
void RefBlit(SBuffer& b, EKind kind, s32 x, s32 y, s32 w, s32 h, const std::vector<u32>& tex, s32 sw, s32 sh) {
    // Steps in 16.16 fixed point. The added 1 makes up for the truncated division: 7 texels over
    // 21 columns give 21845, and column 3 would reach 65535, still texel 0; with 21846 it reaches
    // 65538, texel 1.
    const u64 sx = static_cast<u64>(sw) * 65536 / w + 1, sy = static_cast<u64>(sh) * 65536 / h + 1;
    for (s32 r = 0; r < h; r++) {
        for (s32 c = 0; c < w; c++) {
            const s32 X = x + c, Y = y + r;
            if (X < 0 || Y < 0 || X >= b.w || Y >= b.h) continue;
            // The added 1 can carry a long run past the last texel, hence the limit. c counts from
            // the rectangle's own left edge, so columns cut off on the left still advance the
            // texture.
            const s64 tx = std::min<s64>(sw - 1, static_cast<s64>((c * sx) >> 16));
            const s64 ty = std::min<s64>(sh - 1, static_cast<s64>((r * sy) >> 16));
            // A fill is treated as a white texture under the tint, so it loses the same fraction
            // as a modulated texel: kTintWord ends up stored as 0xBF7FFE3F.
            u32 t = kind == kFill ? 0xFFFFFFFFu : tex[ty * sw + tx];
            if (kind == kTint || kind == kFill) t = RefModulate(t, kTintWord);
            if (kind == kBlendGradient || kind == kCopyGradient) {
                // The factor counts rows from the unclipped top and stops short of 1: with h = 8
                // the last row gets 7 / 8 = 0.875, so kBottom itself is not reached.
                const double m = std::clamp(static_cast<double>(r) / h, 0.0, 1.0);
                f32 g[4];
                for (int i = 0; i < 4; i++) g[i] = static_cast<f32>((kBottom[i] - kTop[i]) * static_cast<f32>(m) + kTop[i]);
                t = RefModulate(t, RefTintWord(g));
            }
            // Copy, copy-gradient and fill replace the pixel; the other three kinds handled here
            // blend by the texel's alpha after modulation.
            RefWrite(b.At(X, Y), t, kind == kBlend || kind == kTint || kind == kBlendGradient);
        }
    }
}

// Runs the rasteriser entry that matches the kind. The texels are tightly packed, so the stride is
// sw * 4 bytes; the fill takes no texture.
void Blit(SBuffer& b, EKind kind, s32 x, s32 y, s32 w, s32 h, const std::vector<u32>& tex, s32 sw, s32 sh) {
    const SSoftSurface s = b.Surface();
    switch (kind) {
    case kCopy: SoftRast_BlitCopy(s, x, y, w, h, tex.data(), sw, sh, sw * 4); break;
    case kBlend: SoftRast_BlitBlend(s, x, y, w, h, tex.data(), sw, sh, sw * 4); break;
    case kTint: SoftRast_BlitBlendTint(s, x, y, w, h, tex.data(), sw, sh, sw * 4, kTintWord); break;
    case kBlendGradient: SoftRast_BlitBlendGradient(s, x, y, w, h, tex.data(), sw, sh, sw * 4, kTop, kBottom); break;
    case kCopyGradient: SoftRast_BlitCopyGradient(s, x, y, w, h, tex.data(), sw, sh, sw * 4, kTop, kBottom); break;
    case kFill: SoftRast_FillTint(s, x, y, w, h, kTintWord); break;
    case kFast: SoftRast_BlitCopyFast(s, x, y, w, h, tex.data(), sw, sh, sw * 4); break;
    }
}

// Counts pixels, not channels, and describes the first mismatch in reading order if `first` is
// given. The loops use the size of `got`, so both buffers must have the same dimensions.
s32 CountDiffs(SBuffer& got, SBuffer& want, std::string* first) {
    s32 n = 0;
    for (s32 y = 0; y < got.h; y++)
        for (s32 x = 0; x < got.w; x++)
            if (!std::equal(got.At(x, y), got.At(x, y) + 4, want.At(x, y))) {
                if (n++ == 0 && first) {
                    char msg[128];
                    std::snprintf(msg, sizeof msg, "first at (%d,%d): %08X want %08X", x, y, got.Rgba(x, y),
                                  want.Rgba(x, y));
                    *first = msg;
                }
            }
    return n;
}

TEST(SoftRaster, RectanglesMatchTheReferenceAtEveryScaleAndEdge) {
    struct Case {
        const char* what;
        s32 x, y, w, h, sw, sh;
    };
    // The buffer is 40 x 30.
    const Case cases[] = {
        {"1x", 5, 4, 8, 6, 8, 6},
        {"2x", 3, 2, 8, 8, 4, 4},
        {"fractional up", 1, 1, 13, 7, 5, 3},
        {"fractional down", 6, 9, 3, 3, 7, 7},
        {"3x", 0, 0, 21, 12, 7, 4},
        {"left edge", -3, 5, 12, 6, 6, 3},
        {"right edge", 35, 5, 12, 6, 6, 3},
        {"top edge", 4, -5, 10, 9, 5, 3},
        {"bottom edge", 4, 26, 10, 9, 5, 3},
        {"all edges", -7, -6, 55, 44, 9, 5},
        {"outside right", 40, 2, 5, 5, 2, 2},
        {"outside below", 2, 30, 5, 5, 2, 2},
        {"outside left", -9, 2, 5, 5, 2, 2},
    };
    // 63 texels, enough for the largest case below, which takes 7 * 7 = 49; a new case must not
    // need more.
    const std::vector<u32> tex = Texels(9, 7, 7);
    for (const Case& c : cases) {
        for (EKind kind : {kCopy, kBlend, kTint, kBlendGradient, kCopyGradient, kFill}) {
            // The equal seed matters most for the cases outside the buffer, where the expected
            // result is the untouched noise.
            SBuffer got(40, 30, 3), want(40, 30, 3);
            // Takes the first sw * sh words and reads them as a packed image sw wide; it is not a
            // crop of the 9 x 7 texture.
            std::vector<u32> src(tex.begin(), tex.begin() + c.sw * c.sh);
            Blit(got, kind, c.x, c.y, c.w, c.h, src, c.sw, c.sh);
            RefBlit(want, kind, c.x, c.y, c.w, c.h, src, c.sw, c.sh);
            std::string first;
            EXPECT_EQ(CountDiffs(got, want, &first), 0) << c.what << " " << kKindNames[kind] << ": " << first;
        }
    }
}

TEST(SoftRaster, FastCopyMatchesTheClippedCopyInside) {
    const std::vector<u32> tex = Texels(7, 5, 11);
    // The rectangles all lie inside the 40 x 30 buffer, some up to its borders: {10, 1, 5, 29}
    // ends on the last row and {39, 29, 1, 1} is the last pixel.
    for (auto [x, y, w, h] : {std::array<s32, 4>{0, 0, 40, 30}, {3, 2, 14, 10}, {10, 1, 5, 29}, {39, 29, 1, 1}}) {
        SBuffer fast(40, 30, 5), copy(40, 30, 5);
        Blit(fast, kFast, x, y, w, h, tex, 7, 5);
        Blit(copy, kCopy, x, y, w, h, tex, 7, 5);
        EXPECT_EQ(fast.px, copy.px) << x << "," << y << " " << w << "x" << h;
    }
}

TEST(SoftRaster, DoubledTextureRepeatsTexelsAndEndsOnTheLast) {
    std::vector<u32> tex(16);
    // The texel number sits in the red byte under full alpha, so a wrong pixel names the texel it
    // came from.
    for (u32 i = 0; i < 16; i++) tex[i] = 0xFF000000u | i;
    SBuffer b(8, 8);
    Blit(b, kCopy, 0, 0, 8, 8, tex, 4, 4);
    for (s32 y = 0; y < 8; y++)
        for (s32 x = 0; x < 8; x++) EXPECT_EQ(b.Rgba(x, y), tex[(y / 2) * 4 + x / 2]) << x << "," << y;
    // Started three columns left of the buffer, the texture stays aligned as if they were drawn.
    SBuffer shifted(8, 8);
    Blit(shifted, kCopy, -3, 0, 8, 8, tex, 4, 4);
    // Screen column 0 is column 3 of the rectangle, and 3 / 2 gives texel 1.
    EXPECT_EQ(shifted.Rgba(0, 0), tex[1]);
    EXPECT_EQ(shifted.Rgba(1, 0), tex[2]);
    // Column 4 is rectangle column 7, texel 3; row 6 is texel row 3, hence index 12 + 3.
    EXPECT_EQ(shifted.Rgba(4, 6), tex[12 + 3]);
}

TEST(SoftRaster, BlendRules) {
    SBuffer b(2, 1);
    u8* p = b.At(0, 0);
    // The bytes are blue, green, red, alpha. The old alpha of 99 must be gone after the blend.
    p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 99;
    const std::vector<u32> clear = {0x00FFFFFFu};
    Blit(b, kBlend, 0, 0, 1, 1, clear, 1, 1);
    // Alpha 0 keeps the colour but takes the alpha.
    EXPECT_EQ(b.Rgba(0, 0), 0x000A141Eu);
    // White tinted by white is 254: callers use the plain blend for white.
    EXPECT_EQ(SoftRast_Modulate(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFEFEFEFEu);
    const std::vector<u32> white = {0xFFFFFFFFu};
    // Clears the noise so that the destination adds nothing to the sum below.
    std::fill(b.At(1, 0), b.At(1, 0) + 4, 0);
    SoftRast_BlitBlendTint(b.Surface(), 1, 0, 1, 1, white.data(), 1, 1, 4, 0xFFFFFFFFu);
    // The tint turns the texel into 0xFEFEFEFE. Each colour is then 254 * 254 / 256 = 252 (FC),
    // while alpha is stored unscaled as 254 (FE).
    EXPECT_EQ(b.Rgba(1, 0), 0xFEFCFCFCu) << "254 at alpha 254 over black";
}

TEST(SoftRaster, FastCopyStaysOnTheLastRowOnExtremeUpscales) {
    // One texel row stretched over 70,000 rows: the rounding unit added per row passes a whole row.
    SBuffer b(2, 70000);
    const std::vector<u32> tex = {0xFF112233u, 0xFF445566u};
    // The row step is 65536 / 70000 + 1 = 1, so from row 65,536 on the shifted value is 1, one
    // past the single texel row, unless it is limited to 0.
    Blit(b, kFast, 0, 0, 2, 70000, tex, 2, 1);
    EXPECT_EQ(b.Rgba(0, 69999), tex[0]);
    EXPECT_EQ(b.Rgba(1, 69999), tex[1]);
}

// ---- Triangles ----

struct SMesh {
    // The three vertex arrays run in parallel and `idx` takes three entries per triangle. An empty
    // `uv` or `col` means the mesh has no texture coordinates or no colours.
    std::vector<std::array<f32, 3>> pos;
    std::vector<std::array<f32, 2>> uv;
    std::vector<std::array<f32, 4>> col;
    std::vector<u16> idx;
    // The result points into this mesh and at `tex`, so both must outlive it and the vectors must
    // not grow while it is in use. Indices left over after the last full three are not counted.
    SSoftTriangles Tris(const SSoftImage* tex) const {
        SSoftTriangles t;
        t.texture = tex;
        t.triangleCount = static_cast<u32>(idx.size() / 3);
        t.indices = idx.data();
        t.vertexCount = static_cast<u32>(pos.size());
        t.positions = reinterpret_cast<const f32(*)[3]>(pos.data());
        t.uvs = uv.empty() ? nullptr : reinterpret_cast<const f32(*)[2]>(uv.data());
        t.colours = col.empty() ? nullptr : reinterpret_cast<const f32(*)[4]>(col.data());
        return t;
    }
};

// Reference: one pixel at a time, coverage by the signs of the edge functions.
void RefTriangles(SBuffer& b, const SMesh& m, const SSoftImage* tex, const SSoftRasterState& st, bool useDepth) {
    s32 bx0 = 0, by0 = 0, bx1 = b.w, by1 = b.h;
    // The scissor holds left, top, right, bottom with the last two exclusive: {5, 4, 33, 25}
    // covers columns 5 to 32 and rows 4 to 24.
    if (st.scissor) {
        bx0 = std::max(bx0, st.scissor[0]);
        by0 = std::max(by0, st.scissor[1]);
        bx1 = std::min(bx1, st.scissor[2]);
        by1 = std::min(by1, st.scissor[3]);
    }
    // A plane of the right size is kept, so depths carry over from one draw to the next; otherwise
    // it starts at 1.0.
    if (useDepth && b.depth.size() != static_cast<size_t>(b.w) * b.h) b.depth.assign(static_cast<size_t>(b.w) * b.h, 1.0f);
    for (size_t t = 0; t + 2 < m.idx.size(); t += 3) {
        const u16 ii[3] = {m.idx[t], m.idx[t + 1], m.idx[t + 2]};
        if (ii[0] >= m.pos.size() || ii[1] >= m.pos.size() || ii[2] >= m.pos.size()) continue;
        s64 X[3], Y[3];
        for (int v = 0; v < 3; v++) {
            // Vertices snap to whole pixels. The cast truncates toward zero, so positive values
            // round to nearest (30.6 gives 31) but -12 becomes -11. 64-bit values leave room for
            // the products below.
            X[v] = static_cast<s64>(m.pos[ii[v]][0] + 0.5f);
            Y[v] = static_cast<s64>(m.pos[ii[v]][1] + 0.5f);
        }
        // The cross product of the edge a to c with the vector from a to the point; its sign tells
        // the side. For (0,0), (10,0), (0,10) the third vertex gives 100, twice the area.
        auto edge = [&](int a, int c, s64 px, s64 py) { return (X[c] - X[a]) * (py - Y[a]) - (Y[c] - Y[a]) * (px - X[a]); };
        const s64 area = edge(0, 1, X[2], Y[2]);
        // Drops triangles without area as well as those of the other winding, whose area is
        // negative.
        if (area < 1) continue;
        // The highest row and column are excluded, so a triangle reaching 10 draws nothing in row
        // 10 or column 10.
        for (s64 j = *std::min_element(Y, Y + 3); j < *std::max_element(Y, Y + 3); j++) {
            for (s64 k = *std::min_element(X, X + 3); k < *std::max_element(X, X + 3); k++) {
                // Each value belongs to the edge opposite one vertex and the three add up to
                // `area`, so dividing by `area` gives the weights of vertices 0, 1 and 2.
                const s64 e0 = edge(1, 2, k, j), e1 = edge(2, 0, k, j), e2 = edge(0, 1, k, j);
                // Zero counts as covered, so a pixel on an edge shared by two triangles is drawn
                // by both.
                if (e0 < 0 || e1 < 0 || e2 < 0 || (e0 == 0 && e1 == 0 && e2 == 0)) continue;
                if (k < bx0 || k >= bx1 || j < by0 || j >= by1) continue;
                const double w[3] = {double(e0) / area, double(e1) / area, double(e2) / area};
                u32 texel = 0xFFFFFFFFu;
                if (tex && !m.uv.empty()) {
                    double u = 0, v = 0;
                    for (int q = 0; q < 3; q++) u += w[q] * m.uv[ii[q]][0], v += w[q] * m.uv[ii[q]][1];
                    // Half a texel is added before truncation, and coordinates are clamped, not
                    // wrapped: u = 0.97 on a width of 16 gives 16.02, then 16, limited to 15.
                    const s64 s = std::clamp<s64>(static_cast<s64>(u * tex->width + 0.5), 0, tex->width - 1);
                    const s64 tt = std::clamp<s64>(static_cast<s64>(v * tex->height + 0.5), 0, tex->height - 1);
                    texel = tex->texels[tt * tex->width + s];
                }
                if (!m.col.empty()) {
                    f32 c[4];
                    for (int i = 0; i < 4; i++) {
                        double s = 0;
                        for (int q = 0; q < 3; q++) s += w[q] * m.col[ii[q]][i];
                        c[i] = static_cast<f32>(s);
                    }
                    texel = RefModulate(texel, RefTintWord(c));
                }
                // The depth plane is stored bottom row first, like the pixels.
                f32* zp = useDepth ? &b.depth[static_cast<size_t>(b.h - 1 - j) * b.w + k] : nullptr;
                if (useDepth) {
                    double z = 0;
                    for (int q = 0; q < 3; q++) z += w[q] * m.pos[ii[q]][2];
                    // Equal depth passes. The small margin absorbs the difference between the
                    // double computed here and the float stored in the plane.
                    if (st.depthTest && !(z <= *zp + 1e-6)) continue;
                    // Has to come before the depth write, so that a pixel dropped for its alpha
                    // does not hide what is drawn later.
                    if (st.alphaTest && Ch(texel, 3) < 128) continue;
                    if (st.depthWrite) *zp = static_cast<f32>(z);
                } else if (st.alphaTest && Ch(texel, 3) < 128) {
                    continue;
                }
                u8* d = b.At(static_cast<s32>(k), static_cast<s32>(j));
                const u32 src[3] = {Ch(texel, 2), Ch(texel, 1), Ch(texel, 0)}, a = Ch(texel, 3);
                for (int i = 0; i < 3; i++) {
                    // Unlike RefWrite, this blend has no special cases for alpha: at 255 a source
                    // of 200 gives 199, and at 0 a destination of 100 falls to 99.
                    if (st.blendMode == 1)
                        d[i] = static_cast<u8>(std::min<u32>(255, (src[i] * a + d[i] * (255 - a)) / 256));
                    else if (st.blendMode == 2)
                        d[i] = static_cast<u8>(std::min<u32>(255, src[i] + d[i]));
                    else
                        d[i] = static_cast<u8>(src[i]);
                }
                // Alpha is replaced in every blend mode, the additive one included.
                d[3] = static_cast<u8>(a);
            }
        }
    }
}

// Colour interpolation in floats may land one step from the double reference on a channel.
s32 CountFarPixels(SBuffer& got, SBuffer& want, s32 tolerance, std::string* first) {
    s32 n = 0;
    for (s32 y = 0; y < got.h; y++)
        for (s32 x = 0; x < got.w; x++) {
            const u8 *g = got.At(x, y), *w = want.At(x, y);
            for (int i = 0; i < 4; i++)
                if (std::abs(int(g[i]) - int(w[i])) > tolerance) {
                    if (n++ == 0 && first) {
                        char msg[128];
                        std::snprintf(msg, sizeof msg, "first at (%d,%d): %08X want %08X", x, y, got.Rgba(x, y),
                                      want.Rgba(x, y));
                        *first = msg;
                    }
                    // Leaves the channel loop, so a pixel counts once however many channels are
                    // off.
                    break;
                }
        }
    return n;
}

// Builds a convex fan around the first point with seeded coordinates and colours. Braced
// initialisers are evaluated left to right, so the seed fixes which number goes into which field.
// Texture coordinates stay between 0.03 and about 0.93.
SMesh Fan(std::initializer_list<std::array<f32, 3>> pts, u32 seed) {
    SMesh m;
    std::mt19937 rng(seed);
    for (const auto& p : pts) {
        m.pos.push_back(p);
        m.uv.push_back({static_cast<f32>(rng() % 1000) / 1000.0f * 0.9f + 0.03f, static_cast<f32>(rng() % 1000) / 1000.0f * 0.9f + 0.03f});
        m.col.push_back({static_cast<f32>(rng() % 256) / 255.0f, static_cast<f32>(rng() % 256) / 255.0f,
                         static_cast<f32>(rng() % 256) / 255.0f, static_cast<f32>(rng() % 256) / 255.0f});
    }
    // Four points give the triangles (0, 1, 2) and (0, 2, 3). The points must run in the winding
    // that has positive area, or nothing is drawn.
    for (u16 i = 1; i + 1u < m.pos.size(); i++) m.idx.insert(m.idx.end(), {0, i, static_cast<u16>(i + 1)});
    return m;
}

TEST(SoftRaster, TrianglesMatchTheReference) {
    const std::vector<u32> texels = Texels(16, 16, 21);
    const SSoftImage tex{texels.data(), 16, 16};
    const s32 scissor[4] = {5, 4, 33, 25};
    struct Case {
        const char* what;
        SMesh mesh;
    };
    const Case meshes[] = {
        {"inside", Fan({{{3.2f, 2.7f, 0.3f}}, {{30.6f, 6.1f, 0.5f}}, {{26.4f, 27.2f, 0.9f}}, {{4.9f, 22.3f, 0.1f}}}, 1)},
        {"past every edge", Fan({{{-12.f, -9.f, 0.2f}}, {{55.f, -3.f, 0.4f}}, {{49.f, 41.f, 0.6f}}, {{-8.f, 38.f, 0.8f}}}, 2)},
        {"thin", Fan({{{0.f, 0.f, 0.5f}}, {{39.f, 1.f, 0.5f}}, {{39.f, 3.f, 0.5f}}}, 3)},
    };
    for (const Case& c : meshes) {
        // Mode 0 is the plain opaque call, 1 and 2 go through the blend call, 3 and 4 through the
        // depth call; the scissor is used in 1 and 4.
        for (int mode : {0, 1, 2, 3, 4}) {
            SSoftRasterState st;
            bool depth = false;
            switch (mode) {
            case 1: st.blendMode = 1; st.scissor = scissor; break;
            case 2: st.blendMode = 2; st.alphaTest = true; break;
            case 3: st.depthTest = st.depthWrite = true; st.alphaTest = true; st.blendMode = 1; depth = true; break;
            case 4: st.depthTest = true; st.scissor = scissor; depth = true; break;
            }
            // The null entry runs the same mesh with vertex colours alone.
            for (const SSoftImage* t : {&tex, static_cast<const SSoftImage*>(nullptr)}) {
                SBuffer got(40, 30, 9), want(40, 30, 9);
                const SSoftTriangles tris = c.mesh.Tris(t);
                if (mode == 0)
                    SoftRast_DrawTriangles(got.Surface(), tris);
                else if (depth)
                    SoftRast_DrawTrianglesDepth(got.Surface(), tris, st);
                else
                    SoftRast_DrawTrianglesBlend(got.Surface(), tris, st);
                RefTriangles(want, c.mesh, t, st, depth);
                std::string first;
                // Texel choice may differ where a coordinate falls within float rounding of a texel edge.
                EXPECT_LE(CountFarPixels(got, want, 1, &first), t ? 3 : 0)
                    << c.what << " mode " << mode << (t ? " textured" : " plain") << ": " << first;
            }
        }
    }
}

TEST(SoftRaster, TriangleCoverageRules) {
    SMesh m;
    m.pos = {{{0, 0, 0}}, {{10, 0, 0}}, {{0, 10, 0}}, {{10, 10, 0}}};
    // The other winding draws nothing.
    m.idx = {0, 2, 1};
    SBuffer b(12, 12, 0);
    std::fill(b.px.begin(), b.px.end(), 0);
    SoftRast_DrawTriangles(b.Surface(), m.Tris(nullptr));
    EXPECT_TRUE(std::all_of(b.px.begin(), b.px.end(), [](u8 v) { return v == 0; }));
    // (0,0) (10,0) (0,10): nothing in column 10 or row 10; the diagonal is drawn.
    m.idx = {0, 1, 2};
    SoftRast_DrawTriangles(b.Surface(), m.Tris(nullptr));
    for (s32 i = 0; i < 12; i++) {
        EXPECT_EQ(b.Rgba(10, i), 0u) << i;
        EXPECT_EQ(b.Rgba(i, 10), 0u) << i;
    }
    // (5, 5) lies exactly on the edge from (10, 0) to (0, 10), where the edge function is zero.
    EXPECT_EQ(b.Rgba(5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(b.Rgba(9, 0), 0xFFFFFFFFu);
    // Two triangles sharing the diagonal both draw the pixels on it: additive blending shows both.
    SBuffer add(12, 12, 0);
    std::fill(add.px.begin(), add.px.end(), 0);
    SMesh half;
    half.pos = m.pos;
    half.col = {{{0.5f, 0.5f, 0.5f, 1.f}}, {{0.5f, 0.5f, 0.5f, 1.f}}, {{0.5f, 0.5f, 0.5f, 1.f}}, {{0.5f, 0.5f, 0.5f, 1.f}}};
    // The second triangle runs 1, 3, 2 so that it has the same winding as the first; 1, 2, 3 would
    // be dropped.
    half.idx = {0, 1, 2, 1, 3, 2};
    SSoftRasterState st;
    st.blendMode = 2;
    SoftRast_DrawTrianglesBlend(add.Surface(), half.Tris(nullptr), st);
    // Colour 0.5 is 127, white modulated by it 126.
    EXPECT_EQ(add.At(5, 5)[2], 2 * 126) << "on the shared edge";
    EXPECT_EQ(add.At(2, 2)[2], 126) << "inside one";
    // An index past the vertex count skips its triangle.
    SBuffer bad(12, 12, 0);
    std::fill(bad.px.begin(), bad.px.end(), 0);
    // There are four vertices, so 4 is the first index out of range.
    m.idx = {0, 1, 4};
    SoftRast_DrawTriangles(bad.Surface(), m.Tris(nullptr));
    EXPECT_TRUE(std::all_of(bad.px.begin(), bad.px.end(), [](u8 v) { return v == 0; }));
}

TEST(SoftRaster, AlphaTestDepthAndAdditiveLimits) {
    SMesh m;
    m.pos = {{{0, 0, 0.25f}}, {{8, 0, 0.25f}}, {{0, 8, 0.25f}}};
    m.idx = {0, 1, 2};
    // Same colour, with alpha on either side of the threshold of 128.
    const u32 t127 = 0x7F3080C0u, t128 = 0x803080C0u;
    SSoftRasterState st;
    st.depthTest = st.depthWrite = st.alphaTest = true;
    for (u32 texel : {t127, t128}) {
        // The buffer has no depth plane yet, so the 1.0 expected for a dropped pixel also shows
        // that the draw created and filled it.
        SBuffer b(8, 8, 0);
        std::fill(b.px.begin(), b.px.end(), 0);
        m.uv = {{{0.1f, 0.1f}}, {{0.1f, 0.1f}}, {{0.1f, 0.1f}}};
        const SSoftImage tex{&texel, 1, 1};
        SoftRast_DrawTrianglesDepth(b.Surface(), m.Tris(&tex), st);
        const bool drawn = texel == t128;
        EXPECT_EQ(b.Rgba(1, 1), drawn ? texel : 0u);
        // Row 8 - 1 - 1 = 6 in memory is screen row 1.
        EXPECT_EQ(b.depth[(8 - 1 - 1) * 8 + 1], drawn ? 0.25f : 1.0f) << "a dropped pixel leaves the depth";
    }
    // A nearer triangle drawn first keeps its pixels against a farther one.
    SBuffer b(8, 8, 0);
    SMesh near = m, far = m;
    near.uv.clear();
    far.uv.clear();
    near.col = {{{1, 0, 0, 1}}, {{1, 0, 0, 1}}, {{1, 0, 0, 1}}};
    far.col = {{{0, 0, 1, 1}}, {{0, 0, 1, 1}}, {{0, 0, 1, 1}}};
    for (auto& p : far.pos) p[2] = 0.75f;
    st.alphaTest = false;
    SoftRast_DrawTrianglesDepth(b.Surface(), near.Tris(nullptr), st);
    SoftRast_DrawTrianglesDepth(b.Surface(), far.Tris(nullptr), st);
    // The far triangle's 0.75 fails against the stored 0.25, so red stays. White modulated by full
    // red leaves 254 (FE) in the low byte; the mask drops alpha.
    EXPECT_EQ(b.Rgba(2, 2) & 0xFFFFFF, 0x0000FEu);
    // Additive 200 onto 100 saturates at 255.
    SBuffer a(8, 8, 0);
    for (size_t i = 0; i < a.px.size(); i++) a.px[i] = 100;
    const u32 c200 = 0xFFC8C8C8u;
    const SSoftImage tex200{&c200, 1, 1};
    m.uv = {{{0, 0}}, {{0, 0}}, {{0, 0}}};
    SSoftRasterState add;
    add.blendMode = 2;
    SoftRast_DrawTrianglesBlend(a.Surface(), m.Tris(&tex200), add);
    // 200 + 100 = 300 is capped at 255 in each colour, while the alpha of 255 is the texel's own.
    // The mesh has no colours, so the 200 is not reduced by modulation first.
    EXPECT_EQ(a.Rgba(1, 1), 0xFFFFFFFFu);
}

}  // namespace

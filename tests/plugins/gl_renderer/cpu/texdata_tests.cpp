// CPU pixel work before uploads: mask ramp, power-of-two resampling, level skipping, block
// decoding through the host's decoder, format tables. Expected values come from small
// independent models written here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/cry.h"
#include "core/texture.h"
#include "plugins/gl_renderer/gfx_formats.h"
#include "plugins/gl_renderer/gfx_gl_headers.h"
#include "plugins/gl_renderer/gfx_texdata.h"

namespace {

// Packs red into the lowest byte, so on a little-endian machine the bytes lie in memory as R, G,
// B, A. Nothing is masked: an argument above 255 would spill into the next lane.
u32 Rgba(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }

// The rows fit two ramps that start at different places: alpha is (d - 235) * 13 and colour is (d
// - 245) * 26, both held between 0 and 255. For 246 that gives 143 and 26; for 255 both products
// are 260 and stop at 255. Up to 235 a texel is wholly transparent, and up to 245 it is black with
// growing alpha.
TEST(GfxMaskRamp, EdgeValues) {
    struct Case { u8 d; u32 colour; u32 alpha; };
    const Case cases[] = {{0, 0, 0},     {235, 0, 0},    {236, 0, 13},   {245, 0, 130},
                          {246, 26, 143}, {254, 234, 247}, {255, 255, 255}};
    for (const Case& c : cases) {
        u32 t = Gfx_MaskRampTexel(c.d);
        EXPECT_EQ(t, Rgba(c.colour, c.colour, c.colour, c.alpha)) << int(c.d);
    }
    // One mask byte becomes four output bytes, so 3 texels fill the 12 bytes of `out`.
    u8 mask[3] = {235, 246, 255};
    u8 out[12];
    Gfx_ExpandMask(out, mask, 3);
    const u8 want[12] = {0, 0, 0, 0, 26, 26, 26, 143, 255, 255, 255, 255};
    EXPECT_EQ(memcmp(out, want, 12), 0);
}

// Exact powers map to themselves, and 0 stays 0 instead of becoming 1.
TEST(GfxPow2, NextPowerOfTwo) {
    const u32 in[] = {0, 1, 2, 3, 240, 256, 300, 326, 513};
    const u32 out[] = {0, 1, 2, 4, 256, 256, 512, 512, 1024};
    for (size_t i = 0; i < sizeof(in) / sizeof(in[0]); ++i) EXPECT_EQ(Gfx_NextPow2(in[i]), out[i]) << in[i];
}

TEST(GfxResample, UpscaleIsNearestNeighbour) {
    // 300 x 200 to 512 x 256 (a non-power-of-two image on a driver without such textures).
    const u32 sw = 300, sh = 200, dw = 512, dh = 256;
    // Red and blue together hold the column and green holds the row, so each source texel has a
    // value of its own and a wrong pick cannot pass unnoticed.
    std::vector<u32> src(sw * sh);
    for (u32 y = 0; y < sh; ++y)
        for (u32 x = 0; x < sw; ++x) src[y * sw + x] = Rgba(x & 255, y, x >> 8, 255);
    std::vector<u32> dst(dw * dh);
    Gfx_ResampleRgba(dst.data(), dw, dh, src.data(), sw, sh);
    // Model: accumulated single-precision steps, floor, clamp.
    float v = 0.0f;
    // The last row has v = 255/256, and 200 * v = 199.2 gives source row 199; the last column
    // gives 300 * 511/512 = 299.4, so 299. The clamp guards the source edge but does not take
    // effect at these sizes.
    for (u32 i = 0; i < dh; ++i, v += 1.0f / dh) {
        u32 sy = std::min((u32)std::floor(sh * v), sh - 1);
        float u = 0.0f;
        for (u32 j = 0; j < dw; ++j, u += 1.0f / dw) {
            u32 sx = std::min((u32)std::floor(sw * u), sw - 1);
            ASSERT_EQ(dst[i * dw + j], src[sy * sw + sx]) << i << "," << j;
        }
    }
}

TEST(GfxResample, LargeReductionsBoxFilterFirst) {
    // 8 x 8 to 2 x 2: two box halvings, no point sampling.
    std::vector<u32> src(64);
    // Each lane carries a different gradient and alpha is constant, so mixed-up lanes or a carry
    // from one lane into the next would show.
    for (u32 i = 0; i < 64; ++i) src[i] = Rgba(i * 4, 255 - i, (i % 8) * 32, 200);
    std::vector<u32> dst(4);
    Gfx_ResampleRgba(dst.data(), 2, 2, src.data(), 8, 8);
    for (u32 oy = 0; oy < 2; ++oy) {
        for (u32 ox = 0; ox < 2; ++ox) {
            // Average of averages of 2 x 2 blocks, each rounded down, per lane.
            u32 want = 0;
            // The lane is the bit shift of one colour channel. Each is averaged by itself, as the
            // halving must do.
            for (u32 lane = 0; lane < 32; lane += 8) {
                u32 outer = 0;
                for (u32 by = 0; by < 2; ++by)
                    for (u32 bx = 0; bx < 2; ++bx) {
                        u32 inner = 0;
                        for (u32 py = 0; py < 2; ++py)
                            for (u32 px = 0; px < 2; ++px) {
                                u32 x = ox * 4 + bx * 2 + px, y = oy * 4 + by * 2 + py;
                                inner += (src[y * 8 + x] >> lane) & 255;
                            }
                        // Rounds down after the first halving as well as after the second, so the
                        // result can be lower than a single average over all 16 texels.
                        outer += inner / 4;
                    }
                want |= (outer / 4) << lane;
            }
            EXPECT_EQ(dst[oy * 2 + ox], want) << ox << "," << oy;
        }
    }
}

TEST(GfxResample, HalveOddSizesUsesTheLastFullBlock) {
    // 3 x 3 halves to 1 x 1 from the top-left block; 5 x 2 to 2 x 1 with blocks at columns 0 and 2.
    const u32 src3[9] = {Rgba(4, 0, 0, 0), Rgba(8, 0, 0, 0), Rgba(100, 0, 0, 0), Rgba(12, 0, 0, 0), Rgba(16, 0, 0, 0),
                         Rgba(100, 0, 0, 0), Rgba(100, 0, 0, 0), Rgba(100, 0, 0, 0), Rgba(100, 0, 0, 0)};
    // (4 + 8 + 12 + 16) / 4 = 10; the 100s fill the third column and row, which have no partner
    // and are dropped.
    u32 out = 0;
    Gfx_HalveRgba(&out, src3, 3, 3);
    EXPECT_EQ(out, Rgba(10, 0, 0, 0));
    const u32 src5[10] = {Rgba(1, 0, 0, 0), Rgba(1, 0, 0, 0), Rgba(7, 0, 0, 0), Rgba(9, 0, 0, 0), Rgba(200, 0, 0, 0),
                          Rgba(1, 0, 0, 0), Rgba(2, 0, 0, 0), Rgba(7, 0, 0, 0), Rgba(9, 0, 0, 0), Rgba(200, 0, 0, 0)};
    // Two texels come out of five columns. The 200s stand in the fifth column and must not show;
    // the second texel is (7 + 9 + 7 + 9) / 4 = 8.
    u32 out2[2] = {};
    Gfx_HalveRgba(out2, src5, 5, 2);
    EXPECT_EQ(out2[0], Rgba(1, 0, 0, 0));  // (1 + 1 + 1 + 2) / 4 rounds down
    EXPECT_EQ(out2[1], Rgba(8, 0, 0, 0));
}

// The arguments are width, height, number of levels and the largest side allowed. 8192 halves to
// 4096 at level 1, which fits. With a single level there is nothing to skip to, so 0 comes back
// although the image is too large. 32768 needs level 3 to reach 4096; with three levels the search
// ends at index 2, which is still too wide, so a caller cannot take the result as a level that
// fits.
TEST(GfxLevels, OversizedLevelsAreSkipped) {
    EXPECT_EQ(Gfx_FirstUploadLevel(8192, 8192, 3, 4096), 1u);
    EXPECT_EQ(Gfx_FirstUploadLevel(8192, 8192, 1, 4096), 0u);
    EXPECT_EQ(Gfx_FirstUploadLevel(4096, 4096, 3, 4096), 0u);
    EXPECT_EQ(Gfx_FirstUploadLevel(32768, 16, 3, 4096), 2u);  // stops at the last level
    EXPECT_EQ(Gfx_FirstUploadLevel(32768, 16, 5, 4096), 3u);
    // A side of 6 needs two blocks of 4, so the level holds 2 x 2 blocks: 4 * 8 bytes for DXT1 and
    // 4 * 16 for DXT5.
    EXPECT_EQ(Gfx_LevelBytes(kGfxFormat_DXT1, 6, 6, 0), 32u);
    EXPECT_EQ(Gfx_LevelBytes(kGfxFormat_DXT5, 6, 6, 0), 64u);
    EXPECT_EQ(Gfx_LevelBytes(kGfxFormat_DXT1, 6, 6, 1), 8u);  // 3 x 3 -> one block
    EXPECT_EQ(Gfx_LevelBytes(kGfxFormat_RGBA8, 8192, 8192, 1), 4096ull * 4096 * 4);
    // Sides halve down to 1 and no further: 5 x 3 at level 3 is 1 x 1, one byte.
    EXPECT_EQ(Gfx_LevelBytes(kGfxFormat_R8, 5, 3, 3), 1u);
    // A format number the size function does not know gives 0 bytes.
    EXPECT_EQ(Gfx_LevelBytes(7, 4, 4, 0), 0u);
}

// One DXT1 block of a single 565 colour (both end points equal, every index 0).
void SolidDxt1Block(u8* out, u16 c565) {
    // The colour is stored low byte first, so 0xF800 becomes 00 F8.
    out[0] = (u8)c565;
    out[1] = (u8)(c565 >> 8);
    out[2] = (u8)c565;
    out[3] = (u8)(c565 >> 8);
    // Index 0 picks the first end point for all 16 texels.
    memset(out + 4, 0, 4);
}

TEST(GfxDxt, SixBySixLevelKeepsTheTopLeftOfTheDecodedBlocks) {
    // 2 x 2 blocks: pure red, green, blue, white.
    const u16 colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    const u32 rgba[4] = {Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255), Rgba(0, 0, 255, 255), Rgba(255, 255, 255, 255)};
    // Four blocks of 8 bytes in row order: red and green on top, blue and white below.
    u8 blocks[32];
    for (int i = 0; i < 4; ++i) SolidDxt1Block(blocks + i * 8, colours[i]);
    std::vector<u8> out;
    ASSERT_TRUE(Gfx_DecodeDxtLevel(
        [](u8* dst, const void* b, int f, u32 w, u32 h) { return Util_DecodeDxtBlocks(dst, (const u8*)b, f, w, h); },
        out, blocks, kGfxFormat_DXT1, 6, 6));
    // The blocks cover 8 x 8 texels, but the output is cut to the level's own 6 x 6.
    ASSERT_EQ(out.size(), 6u * 6 * 4);
    for (u32 y = 0; y < 6; ++y)
        for (u32 x = 0; x < 6; ++x) {
            u32 t;
            memcpy(&t, &out[(y * 6 + x) * 4], 4);
            // Texel (5, 1) lies in block column 1 of block row 0, so entry 1, green, is expected.
            // A decoder that kept the 8-texel stride would fail from the second row on.
            EXPECT_EQ(t, rgba[(y / 4) * 2 + x / 4]) << x << "," << y;
        }
    // Without a decoder the call reports failure instead of calling through null. The next call
    // has a working decoder but a format number that is not a DXT one, and fails too.
    EXPECT_FALSE(Gfx_DecodeDxtLevel(nullptr, out, blocks, kGfxFormat_DXT1, 6, 6));
    EXPECT_FALSE(Gfx_DecodeDxtLevel(
        [](u8* dst, const void* b, int f, u32 w, u32 h) { return Util_DecodeDxtBlocks(dst, (const u8*)b, f, w, h); },
        out, blocks, 1, 6, 6));
}

TEST(GfxPadding, RowsLandAtTheTextureStrideAndThePaddingStays) {
    // Starts as zeros, so any byte written past the third texel of a row shows up as 0xAB in the
    // padding.
    std::vector<u8> dst(8 * 2 * 4, 0);
    std::vector<u8> src(3 * 2 * 4, 0xAB);
    Gfx_CopyRowsPadded(dst.data(), 8, src.data(), 3, 2);
    for (u32 y = 0; y < 2; ++y)
        for (u32 x = 0; x < 8; ++x)
            EXPECT_EQ(dst[(y * 8 + x) * 4], x < 3 ? 0xAB : 0) << x << "," << y;
}

// GL rejects an upload that pairs an integer internal format with a normalised client format, or
// the other way round. The two kinds must therefore agree for each entry, under both ten-bit
// settings, since entries 11 and 12 change with that flag.
TEST(GfxFormats, IntegerTargetsGetIntegerClientFormats) {
    const u32 integerFormats[] = {GL_R8UI,   GL_R8I,    GL_RG8UI,   GL_RG8I,    GL_RGBA8UI, GL_RGBA8I, GL_RGBA16UI,
                                  GL_R16UI,  GL_R16I,   GL_RG16UI,  GL_RG16I,   GL_RGBA16I, GL_R32UI,  GL_R32I,
                                  GL_RG32UI, GL_RG32I,  GL_RGBA32UI, GL_RGBA32I, GL_RGB10_A2UI};
    for (bool tenBit : {false, true}) {
        // Starts at 1 because entry 0 has no format.
        for (s32 i = 1; i < kGfxTargetFormatCount; ++i) {
            SGfxTargetFormat f = Gfx_TargetFormat(i, tenBit);
            bool isInteger = false;
            for (u32 g : integerFormats) isInteger |= f.internalFormat == g;
            bool integerClient = f.clientFormat == GL_RED_INTEGER || f.clientFormat == GL_RG_INTEGER ||
                                 f.clientFormat == GL_RGBA_INTEGER;
            EXPECT_NE(f.internalFormat, 0u) << i;
            EXPECT_EQ(isInteger, integerClient) << i << " tenBit " << tenBit;
        }
    }
    EXPECT_EQ(Gfx_TargetFormat(0, false).internalFormat, 0u);
    EXPECT_EQ(Gfx_TargetFormat(32, false).internalFormat, 0u);
    EXPECT_EQ(Gfx_TargetFormat(10, false).internalFormat, (u32)GL_RGBA8);
    EXPECT_EQ(Gfx_TargetFormat(21, false).internalFormat, (u32)GL_RGBA16F);
    EXPECT_EQ(Gfx_TargetFormat(11, false).internalFormat, (u32)GL_RGBA16F);
    // Entry 11 falls back to half floats where ten-bit targets are not available.
    EXPECT_EQ(Gfx_TargetFormat(11, true).internalFormat, (u32)GL_RGB10_A2);
    EXPECT_EQ(Gfx_TargetFormat(12, false).internalFormat, (u32)GL_RGBA16UI);
    EXPECT_EQ(Gfx_TargetFormat(12, true).internalFormat, (u32)GL_RGB10_A2UI);
    SGfxTargetFormat ds = Gfx_TargetFormat(22, false);
    EXPECT_EQ(ds.internalFormat, (u32)GL_DEPTH24_STENCIL8);
    EXPECT_EQ(ds.clientFormat, (u32)GL_DEPTH_STENCIL);
    EXPECT_EQ(ds.clientType, (u32)GL_UNSIGNED_INT_24_8);
    EXPECT_EQ(Gfx_WrapMode(0), (u32)GL_REPEAT);
    EXPECT_EQ(Gfx_WrapMode(1), (u32)GL_CLAMP);
    EXPECT_EQ(Gfx_WrapMode(2), (u32)GL_CLAMP_TO_EDGE);
    EXPECT_EQ(Gfx_WrapMode(3), (u32)GL_CLAMP_TO_BORDER);
}

TEST(GfxTexData, NearestResizeOfScriptLayers) {
    // 320 x 200 without non-power-of-two textures: 512 x 256; each texel names its source.
    std::vector<u32> src(320 * 200);
    // Row in the upper half, column in the lower, so an output texel can be read back as the place
    // it came from.
    for (u32 y = 0; y < 200; ++y)
        for (u32 x = 0; x < 320; ++x) src[y * 320 + x] = y << 16 | x;
    std::vector<u32> out = Gfx_ResizeNearest(src.data(), 320, 200, 512, 256);
    ASSERT_EQ(out.size(), 512u * 256u);
    EXPECT_EQ(out[511], 319u);                  // column min(trunc(511/512 x 320), 319)
    EXPECT_EQ(out[255 * 512] >> 16, 199u);      // row trunc(255/256 x 200) = 199
    EXPECT_EQ(out[100 * 512 + 100], (78u << 16) | 62u);  // trunc(100/256 x 200), trunc(100/512 x 320)
    // A single source texel has to fill all 4 * 2 = 8 output texels.
    std::vector<u32> one = {7};
    EXPECT_EQ(Gfx_ResizeNearest(one.data(), 1, 1, 4, 2), std::vector<u32>(8, 7));
}

// The index is the colour byte shifted up by 8 plus the intensity, and an entry has red in its
// lowest byte.
TEST(GfxTexData, CryTableRowsScaleTheBaseColours) {
    // Row 255 (intensity 255) holds the base colours by high byte.
    EXPECT_EQ(kCryToRgbTable[0x00FF], 0xFFFF0000u);  // (0, 0, 255)
    EXPECT_EQ(kCryToRgbTable[0x0FFF], 0xFFFFFF00u);  // (0, 255, 255)
    EXPECT_EQ(kCryToRgbTable[0xF0FF], 0xFF0000FFu);  // (255, 0, 0)
    EXPECT_EQ(kCryToRgbTable[0xFFFF], 0xFF00FFFFu);  // (255, 255, 0)
    // Other rows: the base colour times y / 255, rounded down.
    for (u32 high : {0x00u, 0x37u, 0x8Cu, 0xF0u})
        for (u32 y : {0u, 1u, 100u, 254u}) {
            // `base` is the full-intensity entry of the same colour. For high byte 0x00 and y =
            // 100 its blue is 255 * 100 / 255 = 100, with red and green at 0; alpha stays 255 at
            // any intensity.
            const u32 base = kCryToRgbTable[high << 8 | 0xFF], got = kCryToRgbTable[high << 8 | y];
            for (u32 s = 0; s < 24; s += 8) EXPECT_EQ((got >> s) & 255, ((base >> s) & 255) * y / 255) << high << " " << y;
            EXPECT_EQ(got >> 24, 255u);
        }
}

}  // namespace

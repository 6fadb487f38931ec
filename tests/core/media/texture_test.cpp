/*
 * Checks the texture and image helpers against small hand-built inputs whose results can be worked
 * out on paper. The block tests pack endpoints and indices into bytes, decode them into a tightly
 * packed RGBA picture and read single pixels back. The container tests compare mip chain sizes and
 * then spoil one header field at a time. Texture creation and the scratch frame buffers work
 * through state that outlives a call, so those tests keep each fake device in its own scope and
 * undo the globals, queries and buffers they set up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/texture.h"
#include "tests/core/media/fake_video.h"

namespace {

// The low byte goes first whatever the host's byte order, so 0x8410 is stored as 10 84, the order
// in which DXT blocks hold their endpoints.
void Put16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
void Put32(u8* p, u32 v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (8 * i));
}

// A colour block whose pixel k uses palette entry k & 3.
void ColourBlock(u8* b, u16 c0, u16 c1) {
    Put16(b, c0);
    Put16(b + 2, c1);
    // Each byte is one row of four 2-bit indices, lowest bits leftmost. 0xE4 is 11 10 01 00 in
    // binary, so a row reads 0, 1, 2, 3 from left to right.
    Put32(b + 4, 0xE4E4E4E4u);
}

struct Rgba {
    u8 r, g, b, a;
};
Rgba Pixel(const std::vector<u8>& img, u32 width, u32 x, u32 y) {
    // Rows are packed without padding, so width must be the width the picture was decoded with.
    // There is no range check: x and y have to lie inside the picture.
    const u8* p = &img[(y * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}
// The pixel expression is evaluated once into q, and the do/while wrapper makes the macro a single
// statement. EXPECT rather than ASSERT lets one run report all four channels.
#define EXPECT_RGBA(px, R, G, B, A)           \
    do {                                      \
        const Rgba q = (px);                  \
        EXPECT_EQ(q.r, R);                    \
        EXPECT_EQ(q.g, G);                    \
        EXPECT_EQ(q.b, B);                    \
        EXPECT_EQ(q.a, A);                    \
    } while (0)

TEST(Dxt, Bc1EqualEndpointsUseTheThreeColourRule) {
    // 0x8410 expands to (132, 130, 132): even channels, so colour 2 = c0; colour 3 is opaque black.
    u8 block[8];
    // BC1 chooses its palette by comparing the raw endpoints: only c0 > c1 gives four colours.
    // Equal endpoints fail that test and must take the three-colour branch.
    ColourBlock(block, 0x8410, 0x8410);
    std::vector<u8> img(4 * 4 * 4);
    ASSERT_TRUE(Util_DecodeDxtBlocks(img.data(), block, kGfxTexFmt_BC1, 4, 4));
    EXPECT_RGBA(Pixel(img, 4, 0, 0), 132, 130, 132, 255);
    EXPECT_RGBA(Pixel(img, 4, 1, 0), 132, 130, 132, 255);
    EXPECT_RGBA(Pixel(img, 4, 2, 0), 132, 130, 132, 255);
    EXPECT_RGBA(Pixel(img, 4, 3, 0), 0, 0, 0, 255);
    // The last row has its own index byte, so this also shows that the fourth byte of the indices
    // is read.
    EXPECT_RGBA(Pixel(img, 4, 3, 3), 0, 0, 0, 255);
}

TEST(Dxt, Bc1FourColourBlock) {
    u8 block[8];
    // 0xFFFF > 0x0000 selects four colours. Entry 2 is (2 * 255 + 0) / 3 = 170 and entry 3 is (255
    // + 2 * 0) / 3 = 85.
    ColourBlock(block, 0xFFFF, 0x0000);
    std::vector<u8> img(16 * 4);
    ASSERT_TRUE(Util_DecodeDxtBlocks(img.data(), block, kGfxTexFmt_BC1, 4, 4));
    EXPECT_RGBA(Pixel(img, 4, 0, 2), 255, 255, 255, 255);
    EXPECT_RGBA(Pixel(img, 4, 1, 2), 0, 0, 0, 255);
    EXPECT_RGBA(Pixel(img, 4, 2, 2), 170, 170, 170, 255);
    EXPECT_RGBA(Pixel(img, 4, 3, 2), 85, 85, 85, 255);
    // Pure red and pure blue as 5-6-5 endpoints: thirds are taken per channel, truncating.
    ColourBlock(block, 0xF800, 0x001F);
    // 0xF800 is still the larger endpoint, so the four-colour rule holds. The old img is reused,
    // which means the decoder has to overwrite every channel checked below.
    ASSERT_TRUE(Util_DecodeDxtBlocks(img.data(), block, kGfxTexFmt_BC1, 4, 4));
    EXPECT_RGBA(Pixel(img, 4, 2, 0), 170, 0, 85, 255);
    EXPECT_RGBA(Pixel(img, 4, 3, 0), 85, 0, 170, 255);
}

// Builds the alpha half of a BC3 block: two endpoint bytes, then sixteen 3-bit indices in 48 bits,
// low bits first. Pixel k uses entry k & 7, so each entry is used twice.
void AlphaBlock(u8* b, u8 a0, u8 a1) {
    b[0] = a0;
    b[1] = a1;
    u64 bits = 0;
    // The shift reaches 45 for the last pixel, so the index has to be widened to 64 bits before it
    // is shifted. Pixel 2 takes bits 6 to 8 and crosses a byte boundary.
    for (u32 k = 0; k < 16; k++) bits |= static_cast<u64>(k & 7) << (3 * k);
    for (int i = 0; i < 6; i++) b[2 + i] = static_cast<u8>(bits >> (8 * i));
}

TEST(Dxt, Bc3AlphaRamps) {
    // With a0 > a1 there are six steps between the endpoints: entry 2 is (6 * 255 + 0) / 7 = 218,
    // truncated. Otherwise there are four steps, and entries 6 and 7 are fixed at 0 and 255: for
    // 0/255, entry 2 is (4 * 0 + 255) / 5 = 51. Equal endpoints belong to the second kind, which
    // the 100/100 row pins down.
    struct Case {
        u8 a0, a1;
        u8 want[8];
    } cases[] = {
        {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
        {100, 100, {100, 100, 100, 100, 100, 100, 0, 255}},
    };
    for (const Case& c : cases) {
        u8 block[16];
        AlphaBlock(block, c.a0, c.a1);
        // In a BC3 block the colour half follows the eight alpha bytes.
        ColourBlock(block + 8, 0xFFFF, 0x0000);
        std::vector<u8> img(16 * 4);
        ASSERT_TRUE(Util_DecodeDxtBlocks(img.data(), block, kGfxTexFmt_BC3, 4, 4));
        for (u32 k = 0; k < 16; k++) EXPECT_EQ(img[k * 4 + 3], c.want[k & 7]) << int(c.a0) << "/" << int(c.a1) << " " << k;
        // Each comparison counts as 0 or 1, so exactly one term survives and gives entry 2 of the
        // ramp under test. The colours must come out the same whatever the alpha is.
        EXPECT_RGBA(Pixel(img, 4, 2, 0), 170, 170, 170, 218 * (c.a0 == 255) + 51 * (c.a0 == 0) + 100 * (c.a0 == 100));
    }
}

TEST(Dxt, BlocksRunLeftToRightThenDownAndStayInsideOddSizes) {
    // 6 x 5 pixels: 2 x 2 blocks, of which only the parts inside the picture are written.
    u8 blocks[4][8];
    // Red, green, blue and white, one per block, so a pixel's colour tells which block it was
    // decoded from.
    const u16 colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (int i = 0; i < 4; i++) {
        Put16(blocks[i], colours[i]);
        Put16(blocks[i] + 2, 0);
        Put32(blocks[i] + 4, 0);  // every pixel colour 0
    }
    const u32 w = 6, h = 5;
    // The picture takes 6 * 5 * 4 = 120 bytes; the 64 bytes after it are a guard filled with 0xEE.
    // A write to x = 6 in the last row would hit byte 120, the first guard byte.
    std::vector<u8> img(w * h * 4 + 64, 0xEE);
    ASSERT_TRUE(Util_DecodeDxtBlocks(img.data(), &blocks[0][0], kGfxTexFmt_BC1, w, h));
    // These four pixels come from blocks 0 to 3 in turn. (3, 3) is the last pixel of the first
    // block, and (5, 4) is the last one of the picture, inside a block that has only two pixels in
    // view.
    EXPECT_RGBA(Pixel(img, w, 3, 3), 255, 0, 0, 255);
    EXPECT_RGBA(Pixel(img, w, 5, 0), 0, 255, 0, 255);
    EXPECT_RGBA(Pixel(img, w, 0, 4), 0, 0, 255, 255);
    EXPECT_RGBA(Pixel(img, w, 5, 4), 255, 255, 255, 255);
    for (size_t i = w * h * 4; i < img.size(); i++) ASSERT_EQ(img[i], 0xEE) << "wrote past the picture at " << i;
}

TEST(Dxt, OtherFormatsAreRefused) {
    u8 block[16] = {};
    u8 img[64];
    for (s32 f : {s32(kGfxTexFmt_R8), s32(kGfxTexFmt_RGBA8), 4, -1}) EXPECT_FALSE(Util_DecodeDxtBlocks(img, block, f, 4, 4)) << f;
}

TEST(TexContainer, LevelAndChainSizes) {
    // Sizes are summed over all levels, each side halving, rounding down and stopping at 1: 64 x
    // 80 passes through 4 x 5 to 2 x 2, and 128 x 32 ends with 4 x 1, 2 x 1 and 1 x 1. The 32
    // subtracted in the first two rows is the container header, which the chain size leaves out.
    // An unknown format yields 0.
    struct Case {
        u32 format, w, h, levels;
        u64 bytes;
    } cases[] = {
        {kTexFmt_BC3, 1024, 1024, 11, 1398160 - 32},  // the large controller picture
        {kTexFmt_BC3, 512, 512, 10, 349584 - 32},     // the small one
        {kTexFmt_BC1, 8, 8, 4, 32 + 8 + 8 + 8},       // 2 x 2 and 1 x 1 levels still take a block
        {kTexFmt_RGBA8, 64, 80, 7, 4 * (64 * 80 + 32 * 40 + 16 * 20 + 8 * 10 + 4 * 5 + 2 * 2 + 1 * 1)},
        {kTexFmt_RGBA8, 128, 32, 8, 4 * (128 * 32 + 64 * 16 + 32 * 8 + 16 * 4 + 8 * 2 + 4 * 1 + 2 * 1 + 1 * 1)},
        {3, 16, 16, 1, 0},  // unknown format
    };
    for (const Case& c : cases) EXPECT_EQ(Tex_ChainBytes(c.format, c.w, c.h, c.levels), c.bytes) << c.w << "x" << c.h;
}

TEST(TexContainer, ValidationOfHeaders) {
    std::vector<u8> buf(32 + 64 * 4 + 16 + 4 * 4 * 4 + 4 * 4);
    // An 8 x 8 RGBA picture with four levels holds 4 * (64 + 16 + 4 + 1) = 340 bytes, so the whole
    // container is 372 bytes.
    SKorvTexHeader h{kTex_Magic, 1, kTexFmt_RGBA8, 8, 8, 4, 0, 0};
    h.dataBytes = static_cast<u32>(Tex_ChainBytes(h.format, 8, 8, 4));
    const u64 total = 32 + h.dataBytes;
    EXPECT_TRUE(Tex_IsValidContainer(&h, total));
    EXPECT_FALSE(Tex_IsValidContainer(&h, total - 1));  // truncated level data
    // Every refusal below starts again from a copy of the good header, so only the field just
    // changed can be the cause.
    SKorvTexHeader bad = h;
    bad.magic ^= 1;
    EXPECT_FALSE(Tex_IsValidContainer(&bad, total));
    bad = h;
    bad.version = 2;
    EXPECT_FALSE(Tex_IsValidContainer(&bad, total));
    bad = h;
    bad.format = 3;
    EXPECT_FALSE(Tex_IsValidContainer(&bad, total));
    bad = h;
    bad.levels = 0;
    EXPECT_FALSE(Tex_IsValidContainer(&bad, total));
    bad = h;
    // The container is still long enough here; what must be refused is a dataBytes that disagrees
    // with the 340 bytes the sides and levels call for.
    bad.dataBytes = 10;
    EXPECT_FALSE(Tex_IsValidContainer(&bad, total));
    // Sides whose level sizes wrap 64-bit arithmetic to a few bytes: a 36-byte container must not pass.
    for (u32 side : {0x80000000u, 0x80000001u, 0xFFFFFFFFu, kTex_MaxSide + 1}) {
        // For side 0x80000000, side * side * 4 is 2^64 and wraps to 0. For 0x80000001 the wrapped
        // product is 2^34 + 4, whose low 32 bits are 4, just the dataBytes claimed below. The last
        // value is one past the permitted side.
        bad = h;
        bad.width = bad.height = side;
        bad.levels = 1;
        bad.dataBytes = 4;
        EXPECT_FALSE(Tex_IsValidContainer(&bad, 36)) << side;
        // Now the claim is the largest the field can hold, far more than the 4 bytes that follow
        // the header.
        bad.dataBytes = 0xFFFFFFFF;
        EXPECT_FALSE(Tex_IsValidContainer(&bad, 36)) << side;
    }
}

TEST(TexContainer, CreateTextureMapsFormatsAndNeedsADevice) {
    // The bytes are accessed as a header, hence the explicit alignment. The 64 bytes behind it
    // hold a 4 x 4 picture in the largest of the three formats, RGBA8.
    alignas(8) u8 buf[32 + 64] = {};
    SKorvTexHeader* h = reinterpret_cast<SKorvTexHeader*>(buf);
    *h = {kTex_Magic, 1, 0, 4, 4, 1, 8, 0};
    buf[32] = 0x5A;
    {
        // The fake is not passed to Res_CreateTexture, yet it records the calls, so it works
        // through shared state. Each fake gets its own scope so that it is gone before the next
        // one is built.
        CFakeVideo video;
        const s32 want[3] = {kGfxTexFmt_BC1, kGfxTexFmt_BC3, kGfxTexFmt_RGBA8};
        for (u32 f = 0; f < 3; f++) {
            h->format = f;
            SGfxTexture* tex = nullptr;
            ASSERT_TRUE(Res_CreateTexture(&tex, h, kGfxTexFlag_Repeat | kGfxTexFlag_Point));
            EXPECT_NE(tex, nullptr);
            const SFakeVideoCall& c = video.creates.back();
            EXPECT_EQ(c.format, want[f]);
            // The device is handed a pointer into the container itself, just past the 32-byte
            // header.
            EXPECT_EQ(c.data, buf + 32);
            EXPECT_EQ(c.width, 4u);
            EXPECT_EQ(c.height, 4u);
            EXPECT_EQ(c.levels, 1u);
            EXPECT_EQ(c.flags, 12u);
        }
        h->format = 3;
        SGfxTexture* tex = nullptr;
        EXPECT_FALSE(Res_CreateTexture(&tex, h, 0));
        // Still three: an unknown format has to be turned down before the device is asked.
        EXPECT_EQ(video.creates.size(), 3u);
        h->format = 2;
        // From here the fake device refuses, and that failure must reach the caller.
        video.answer = false;
        EXPECT_FALSE(Res_CreateTexture(&tex, h, 0));
    }
    {
        CFakeVideo noDevice(false);
        SGfxTexture* tex = nullptr;
        EXPECT_FALSE(Res_CreateTexture(&tex, h, 0));
        EXPECT_TRUE(noDevice.creates.empty());
    }
    {
        CFakeVideo noSlot(true, false);
        SGfxTexture* tex = nullptr;
        EXPECT_FALSE(Res_CreateTexture(&tex, h, 0));
    }
    SGfxTexture* tex = nullptr;
    // No fake is alive at this point, so the ready flag alone must not be enough. It is cleared
    // again because it is global and would carry over into later tests.
    g_videoDeviceReady = true;
    EXPECT_FALSE(Res_CreateTexture(&tex, h, 0));  // no video plug-in loaded
    g_videoDeviceReady = false;
}

// Source value at (x, y) = x + 1000 y: a 2 x 2 average is then exact in floats of this size.
std::vector<f32> Ramp(u32 w, u32 h) {
    // Row-major, x running fastest. The largest value used here is 99 + 1000 * 299 = 299099, well
    // below 2^24, so each sample is an exact float.
    std::vector<f32> v(static_cast<size_t>(w) * h);
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) v[y * w + x] = static_cast<f32>(x) + 1000.0f * static_cast<f32>(y);
    return v;
}

TEST(FloatImage, DownscaleTo64) {
    // One halving averages columns 2x and 2x + 1, giving 2x + 0.5; two average 4x to 4x + 3,
    // giving 4x + 1.5. 100 x 300 is not halved but point sampled, so x = 5 reads column 500 / 64 =
    // 7. 256 x 128 does both: one halving, then every second column. The lambdas must stay
    // captureless to convert to a plain function pointer.
    struct Case {
        u32 w, h;
        f32 (*want)(u32 x, u32 y);
    } cases[] = {
        {128, 128, [](u32 x, u32 y) { return (2 * x + 0.5f) + 1000.0f * (2 * y + 0.5f); }},  // one halving
        {256, 256, [](u32 x, u32 y) { return (4 * x + 1.5f) + 1000.0f * (4 * y + 1.5f); }},  // two halvings
        {100, 300, [](u32 x, u32 y) { return static_cast<f32>(100 * x / 64) + 1000.0f * (300 * y / 64); }},
        {64, 64, [](u32 x, u32 y) { return static_cast<f32>(x) + 1000.0f * y; }},  // copied unchanged
        {256, 128, [](u32 x, u32 y) { return (2 * (128 * x / 64) + 0.5f) + 1000.0f * (2 * y + 0.5f); }},
    };
    for (const Case& c : cases) {
        const std::vector<f32> src = Ramp(c.w, c.h);
        // No expected value is negative, so a pixel left unwritten shows up as -1.
        std::vector<f32> dst(64 * 64, -1.0f);
        Util_DownscaleFloatImage64(dst.data(), src.data(), c.w, c.h);
        for (u32 y = 0; y < 64; y += 7)
            for (u32 x = 0; x < 64; x += 5)
                ASSERT_FLOAT_EQ(dst[y * 64 + x], c.want(x, y)) << c.w << "x" << c.h << " at " << x << "," << y;
    }
}

TEST(FloatImage, HalveDropsAnOddLastColumnAndCopyTileStrides) {
    const std::vector<f32> src = Ramp(5, 4);
    std::vector<f32> dst(2 * 2);
    Util_HalveFloatImage(dst.data(), src.data(), 5, 4);
    // Columns 2 and 3 average to 2.5, rows 0 and 1 to 500; column 4 contributes nothing.
    EXPECT_FLOAT_EQ(dst[1], 2.5f + 500.0f);
    EXPECT_FLOAT_EQ(dst[3], 2.5f + 2500.0f);

    const std::vector<f32> tile = Ramp(64, 64);
    std::vector<f32> atlas(256 * 64, 0.0f);
    Util_CopyFloatTile64(atlas.data(), tile.data());
    // The tile is 64 wide but the atlas row is 256, so tile row 10 must start at 256 * 10. The
    // next pixel belongs to the neighbouring tile and has to stay 0.
    EXPECT_FLOAT_EQ(atlas[256 * 10 + 63], 63.0f + 10000.0f);
    EXPECT_FLOAT_EQ(atlas[256 * 10 + 64], 0.0f);
}

TEST(ScratchFrames, ReuseGrowAndEntries) {
    u8* a = Util_GetScratchFrameBuffer(0, 16, 16, 4, 0);
    ASSERT_NE(a, nullptr);
    // A marker pattern, so that the smaller request below can show that the buffer was neither
    // cleared nor replaced.
    std::memset(a, 0x77, 16 * 16 * 4);
    EXPECT_EQ(Util_GetScratchFrameBuffer(2, 16, 16, 4, 0), a);  // index mod 2 when not `many`
    EXPECT_EQ(Util_GetScratchFrameBuffer(0, 8, 8, 4, 0), a);    // smaller: same buffer, contents kept
    EXPECT_EQ(a[100], 0x77);
    u8* b = Util_GetScratchFrameBuffer(1, 16, 16, 4, 0);
    EXPECT_NE(b, a);
    u8* grown = Util_GetScratchFrameBuffer(0, 32, 32, 4, 0);
    ASSERT_NE(grown, nullptr);
    // A buffer that had to grow comes back zeroed over its whole new size.
    for (u32 i = 0; i < 32 * 32 * 4; i++) ASSERT_EQ(grown[i], 0) << i;
    // `many` spreads over 8 entries: 9 shares 1's, 10 does not share 2's with the pair ring.
    u8* m1 = Util_GetScratchFrameBuffer(1, 4, 4, 4, 1);
    EXPECT_EQ(Util_GetScratchFrameBuffer(9, 4, 4, 4, 1), m1);
    EXPECT_NE(Util_GetScratchFrameBuffer(2, 4, 4, 4, 1), m1);

    // Frames whose output is dropped use an entry of their own.
    Media_SetDroppedFrameQuery([] { return true; });
    u8* extra = Util_GetScratchFrameBuffer(0, 16, 16, 4, 0);
    // The query is global; with it removed, index 0 must lead back to the ordinary entry, still
    // holding the grown buffer.
    Media_SetDroppedFrameQuery(nullptr);
    EXPECT_NE(extra, grown);
    EXPECT_EQ(Util_GetScratchFrameBuffer(0, 16, 16, 4, 0), grown);
    Util_FreeScratchFrameBuffers();
}

TEST(ScratchFrames, SizesThatWrapIn32BitsAreNotServedByASmallBuffer) {
    // Leaves a real 16 KiB buffer in entry 0. A size that wrapped to 0 would seem to fit in it and
    // return a non-null pointer.
    ASSERT_NE(Util_GetScratchFrameBuffer(0, 64, 64, 4, 0), nullptr);
    // 65536 x 65536 x 1 is 0 in 32-bit arithmetic and 65536 x 65537 is 65536; both are 4 GiB.
    EXPECT_EQ(Util_GetScratchFrameBuffer(0, 65536, 65536, 1, 0), nullptr);
    EXPECT_EQ(Util_GetScratchFrameBuffer(0, 65536, 65537, 1, 0), nullptr);
    // 2^16 * 2^14 * 4 is 2^32, so here the wrap comes only with the bytes per pixel, and in the
    // larger ring.
    EXPECT_EQ(Util_GetScratchFrameBuffer(0, 0x10000, 0x4000, 4, 1), nullptr);
    Util_FreeScratchFrameBuffers();
}

}  // namespace

/*
 * Computes mip level sizes, checks containers against them, hands textures to the video plug-in
 * and decodes block-compressed pictures on the host. The size functions build on each other: a
 * level's bytes feed the chain total, which the container check compares with the claimed and the
 * actual length. Res_CreateTexture repeats only the null and format checks and passes the other
 * header fields on unchanged. Decoding is a separate path that walks the blocks in row order,
 * builds each block's palettes and writes its pixels. Nothing is kept between calls.
 */
#include "core/texture.h"

#include <cstring>

namespace {

// A side stops shrinking at 1, so level 4 of a 256 x 4 texture is 16 x 1. Shifting a 32-bit value
// by 32 or more is undefined, hence the test on level.
u32 LevelSide(u32 side, u32 level) {
    u32 s = level < 32 ? side >> level : 0;
    return s ? s : 1;
}

struct SRgba {
    u8 r, g, b;
};

// Repeats the top bits of each field in its low bits, so the full range is reached: 31 becomes 248
// | 7 = 255, and 0 stays 0.
SRgba Expand565(u32 c) {
    return {static_cast<u8>(((c >> 11) << 3) | ((c >> 13) & 7)),
            static_cast<u8>((((c >> 5) & 63) << 2) | ((c >> 9) & 3)),
            static_cast<u8>(((c & 31) << 3) | ((c >> 2) & 7))};
}

u16 ReadU16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
u32 ReadU32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }

// The four colours of a colour block; in the three-colour form colour 3 is black.
void BlockPalette(const u8* block, SRgba pal[4]) {
    const u16 c0 = ReadU16(block), c1 = ReadU16(block + 2);
    pal[0] = Expand565(c0);
    pal[1] = Expand565(c1);
    const SRgba a = pal[0], b = pal[1];
    // The raw 16-bit values are compared, not the expanded colours: their order in the block
    // selects the four-colour or three-colour form.
    if (c0 > c1) {
        // Each division happens before the sum and drops its own remainder: 8 at both ends gives 2
        // * 2 + 2 = 6.
        pal[2] = {static_cast<u8>(2 * (a.r / 3) + b.r / 3), static_cast<u8>(2 * (a.g / 3) + b.g / 3),
                  static_cast<u8>(2 * (a.b / 3) + b.b / 3)};
        pal[3] = {static_cast<u8>(a.r / 3 + 2 * (b.r / 3)), static_cast<u8>(a.g / 3 + 2 * (b.g / 3)),
                  static_cast<u8>(a.b / 3 + 2 * (b.b / 3))};
    } else {
        pal[2] = {static_cast<u8>(a.r / 2 + b.r / 2), static_cast<u8>(a.g / 2 + b.g / 2),
                  static_cast<u8>(a.b / 2 + b.b / 2)};
        pal[3] = {0, 0, 0};
    }
}

// With a0 above a1 the six other entries step between them: 70 and 0 give 60, 50 and so on down to
// 10. Otherwise four steps are followed by fixed 0 and 255.
void AlphaPalette(const u8* block, u8 alpha[8]) {
    const u32 a0 = block[0], a1 = block[1];
    alpha[0] = static_cast<u8>(a0);
    alpha[1] = static_cast<u8>(a1);
    if (a0 > a1) {
        for (u32 i = 1; i <= 6; i++) alpha[i + 1] = static_cast<u8>(((7 - i) * a0 + i * a1) / 7);
    } else {
        for (u32 i = 1; i <= 4; i++) alpha[i + 1] = static_cast<u8>(((5 - i) * a0 + i * a1) / 5);
        alpha[6] = 0;
        alpha[7] = 255;
    }
}

// Decodes one 4 x 4 block into the pixels of it that lie inside width x height.
void DecodeBlock(u8* dst, const u8* block, bool bc3, u32 bx, u32 by, u32 width, u32 height) {
    u8 alpha[8];
    u64 alphaBits = 0;
    if (bc3) {
        AlphaPalette(block, alpha);
        // Byte 2 ends up lowest, so pixel k has its 3-bit index at bit 3 * k; pixel 15 uses bits
        // 45 to 47.
        for (s32 i = 7; i >= 2; i--) alphaBits = (alphaBits << 8) | block[i];
        // The second half of a BC3 block has the layout of a BC1 block, so the code below serves
        // both.
        block += 8;
    }
    SRgba pal[4];
    BlockPalette(block, pal);
    const u32 indices = ReadU32(block + 4);
    for (u32 row = 0; row < 4; row++) {
        const u32 y = by * 4 + row;
        if (y >= height) break;
        for (u32 col = 0; col < 4; col++) {
            const u32 x = bx * 4 + col;
            // Edge blocks are cut here: at width 5 the second block of a row writes only column 4.
            if (x >= width) break;
            const u32 k = 4 * row + col;
            const SRgba& c = pal[(indices >> (2 * k)) & 3];
            u8* p = dst + (static_cast<size_t>(y) * width + x) * 4;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            // The alpha palette is filled only for BC3, so it must not be read for BC1, where even
            // the black entry is opaque.
            p[3] = bc3 ? alpha[(alphaBits >> (3 * k)) & 7] : 255;
        }
    }
}

}  // namespace

u64 Tex_LevelBytes(u32 format, u32 width, u32 height, u32 level) {
    const u64 w = LevelSide(width, level), h = LevelSide(height, level);
    switch (format) {
        // A partial block costs a whole one: 5 x 5 pixels take 2 * 2 * 8 = 32 bytes, and a 1 x 1
        // level still takes 8.
        case kTexFmt_BC1: return ((w + 3) / 4) * ((h + 3) / 4) * 8;
        case kTexFmt_BC3: return ((w + 3) / 4) * ((h + 3) / 4) * 16;
        case kTexFmt_RGBA8: return w * h * 4;
        default: return 0;
    }
}

u64 Tex_ChainBytes(u32 format, u32 width, u32 height, u32 levels) {
    u64 total = 0;
    for (u32 l = 0; l < levels; l++) {
        const u64 bytes = Tex_LevelBytes(format, width, height, l);
        // Sides never fall below 1, so zero bytes can only mean an unknown format.
        if (!bytes) return 0;
        total += bytes;
    }
    return total;
}

bool Tex_IsValidContainer(const SKorvTexHeader* header, u64 totalBytes) {
    if (!header || totalBytes < sizeof(SKorvTexHeader)) return false;
    if (header->magic != kTex_Magic || header->version != kTex_Version) return false;
    if (header->format > kTexFmt_RGBA8 || !header->width || !header->height) return false;
    // Sides beyond any texture a video device makes; below this bound no level size can wrap 64 bits.
    if (header->width > kTex_MaxSide || header->height > kTex_MaxSide) return false;
    if (header->levels == 0 || header->levels > 32) return false;
    const u64 need = Tex_ChainBytes(header->format, header->width, header->height, header->levels);
    // The levels must fit both the header's own claim and the real length; a dataBytes larger than
    // needed is accepted.
    return need && need <= header->dataBytes && sizeof(SKorvTexHeader) + need <= totalBytes;
}

bool Res_CreateTexture(SGfxTexture** out, const SKorvTexHeader* container, u32 flags) {
    // Indexed by the container format, so the order must follow kTexFmt_BC1, kTexFmt_BC3,
    // kTexFmt_RGBA8.
    static const s32 kPluginFormat[] = {kGfxTexFmt_BC1, kGfxTexFmt_BC3, kGfxTexFmt_RGBA8};
    if (!container || container->format > kTexFmt_RGBA8) return false;
    if (!g_videoDeviceReady) return false;
    const SMediaVideoSlots* video = Media_GetVideoSlots();
    if (!video || !video->CreateTexture) return false;
    return video->CreateTexture(out, container + 1, kPluginFormat[container->format], container->width,
                                container->height, container->levels, flags);
}

bool Util_DecodeDxtBlocks(u8* dstRgba, const u8* blocks, s32 format, u32 width, u32 height) {
    // These are the plug-in's format numbers, not the container's kTexFmt_ values.
    if (format != kGfxTexFmt_BC1 && format != kGfxTexFmt_BC3) return false;
    const bool bc3 = format == kGfxTexFmt_BC3;
    const u32 blockBytes = bc3 ? 16 : 8;
    const u32 blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    for (u32 by = 0; by < blocksY; by++)
        for (u32 bx = 0; bx < blocksX; bx++) {
            DecodeBlock(dstRgba, blocks, bc3, bx, by, width, height);
            blocks += blockBytes;
        }
    return true;
}

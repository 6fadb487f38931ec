// Korvane_Video_Software: textures (level data in memory, RGBA8 or one byte a texel).
#include <algorithm>
#include <cstring>

#include "plugins/video_software/soft_video.h"

namespace {

// A glyph mask byte as a grey texel with alpha: the distance-field edge ramps of the font pages.
u32 MaskTexel(u8 v) {
    // Alpha rises first and grey later, so a glyph gets a black rim round a white body: 225 gives
    // alpha 130 with grey 0, and 250 gives alpha 255 with grey 130.
    const u32 a = v <= 215 ? 0 : v <= 234 ? 13u * (v - 215) : 255;
    const u32 g = v <= 245 ? 0 : v <= 254 ? 26u * (v - 245) : 255;
    return g | g << 8 | g << 16 | a << 24;
}

// Rounds up to whole 4 x 4 blocks: 5 becomes 8, and 8 stays 8.
u32 Round4(u32 v) { return (v + 3) & ~3u; }

}  // namespace

bool SoftVid_CreateTexture(SGfxTexture** inout, const void* data, s32 format, u32 width, u32 height, u32 levels,
                           u32 flags) {
    if (!inout) return false;
    // The mask flag overrides the format: the input is one byte a texel and the result is 32-bit.
    const bool mask = (flags & 1) != 0;
    const bool blocks = !mask && (format == 2 || format == 3);
    if (!mask && !blocks && format != 0 && format != 1) return false;
    // The limit also keeps the largest level, 16384 x 16384 x 4 = 2^30 bytes, inside 32 bits.
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;

    SSoftTexture* t = static_cast<SSoftTexture*>(*inout);
    // An existing texture is refilled in place only when flag 2 asks for it and it is live.
    if (!((flags & 2) && t && t->kind == 0 && t->live)) {
        t = new SSoftTexture();
        t->kind = 0;
        t->live = 1;
        *inout = t;
    }
    if (blocks) {
        width = Round4(width);
        height = Round4(height);
    }
    // One to sixteen levels: a count outside that range from a bad file must not index past the
    // level table.
    levels = std::clamp<u32>(levels, 1, kSoftMaxLevels);
    // Drops the largest levels of a long chain: 2048 x 2048 with 12 levels is kept as 512 x 512
    // with 10.
    const u32 skip = (width > 512 && height > 512 && levels > 10) ? levels - 10 : 0;
    const s32 outFormat = (mask || blocks) ? 1 : format;
    t->format = outFormat;
    t->width = std::max<u32>(1, width >> skip);
    t->height = std::max<u32>(1, height >> skip);
    t->levelCount = levels - skip;

    const SPluginHostServices* host = SoftVid_State().host;
    const u8* in = static_cast<const u8*>(data);
    std::vector<u8> decoded;
    // Dropped levels are walked too, because the input pointer has to move past their data.
    for (u32 i = 0; i < levels; i++) {
        const u32 lw = std::max<u32>(1, width >> i), lh = std::max<u32>(1, height >> i);
        const u64 texels = static_cast<u64>(lw) * lh;
        // Small levels still fill a whole block: 1 x 1 takes 8 bytes in format 2 and 16 in format
        // 3.
        const u64 inBytes = blocks ? static_cast<u64>(Round4(lw)) * Round4(lh) / (format == 2 ? 2 : 1)
                                   : texels * ((mask || format == 0) ? 1 : 4);
        if (i >= skip) {
            const u32 k = i - skip;
            const u32 bytes = static_cast<u32>(texels * (outFormat == 1 ? 4 : 1));
            // Storage of the right size is reused; new storage starts as zeros, which is what
            // remains when no data is given.
            if (!t->levels[k] || t->levelBytes[k] != bytes) {
                t->levels[k] = std::shared_ptr<u8[]>(new u8[bytes]());
                t->levelBytes[k] = bytes;
            }
            u8* out = t->levels[k].get();
            if (in && mask) {
                u32* texelsOut = reinterpret_cast<u32*>(out);
                for (u64 n = 0; n < texels; n++) texelsOut[n] = MaskTexel(in[n]);
            } else if (in && blocks) {
                // The decoder is given at least a whole block, and only the level's own rows and
                // columns are copied out of it.
                const u32 dw = std::max<u32>(lw, 4), dh = std::max<u32>(lh, 4);
                decoded.assign(static_cast<size_t>(dw) * dh * 4, 0);
                if (host && host->Util_DecodeDxtBlocks && host->Util_DecodeDxtBlocks(decoded.data(), in, format, dw, dh))
                    for (u32 r = 0; r < lh; r++)
                        std::memcpy(out + static_cast<size_t>(r) * lw * 4, decoded.data() + static_cast<size_t>(r) * dw * 4,
                                    static_cast<size_t>(lw) * 4);
            } else if (in) {
                std::memcpy(out, in, bytes);
            }
        }
        if (in) in += inBytes;
    }
    // A refilled texture may have had more levels before, so the rest are emptied.
    for (u32 k = t->levelCount; k < kSoftMaxLevels; k++) {
        t->levels[k].reset();
        t->levelBytes[k] = 0;
    }
    return true;
}

void SoftVid_ReleaseTexture(SGfxTexture* tex) {
    // The kind is checked before the downcast, so other kinds of texture are left alone.
    if (!tex || tex->kind != 0) return;
    SSoftTexture* t = static_cast<SSoftTexture*>(tex);
    for (auto& l : t->levels) l.reset();
    t->live = 0;
    delete t;
}

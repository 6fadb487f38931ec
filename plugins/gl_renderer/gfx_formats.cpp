// Render-target and texture format tables.
#include "plugins/gl_renderer/gfx_formats.h"

#include "plugins/gl_renderer/gfx_gl_headers.h"

namespace {

// Index -> internal format and the client format/type it is allocated with. Integer formats
// take their *_INTEGER client format (a GL_RED upload into an integer format is an error and
// leaves the attachment incomplete); float and normalised formats take GL_RED/GL_UNSIGNED_BYTE.
const SGfxTargetFormat kTargetFormats[kGfxTargetFormatCount] = {
    {0, 0, 0},
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE},
    {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE},
    {GL_R8I, GL_RED_INTEGER, GL_BYTE},
    {GL_RG8, GL_RED, GL_UNSIGNED_BYTE},
    {GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE},
    {GL_RG8I, GL_RG_INTEGER, GL_BYTE},
    {GL_RGBA8, GL_RED, GL_UNSIGNED_BYTE},
    {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE},
    {GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE},
    {GL_RGBA8, GL_RED, GL_UNSIGNED_BYTE},
    {GL_RGBA16F, GL_RED, GL_UNSIGNED_BYTE},
    {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT},
    {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT},
    {GL_R16I, GL_RED_INTEGER, GL_SHORT},
    {GL_R16F, GL_RED, GL_UNSIGNED_BYTE},
    {GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT},
    {GL_RG16I, GL_RG_INTEGER, GL_SHORT},
    {GL_RG16F, GL_RED, GL_UNSIGNED_BYTE},
    {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT},
    {GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT},
    {GL_RGBA16F, GL_RED, GL_UNSIGNED_BYTE},
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
    {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT},
    {GL_R32I, GL_RED_INTEGER, GL_INT},
    {GL_R32F, GL_RED, GL_UNSIGNED_BYTE},
    {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT},
    {GL_RG32I, GL_RG_INTEGER, GL_INT},
    {GL_RG32F, GL_RED, GL_UNSIGNED_BYTE},
    {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT},
    {GL_RGBA32I, GL_RGBA_INTEGER, GL_INT},
    {GL_RGBA32F, GL_RED, GL_UNSIGNED_BYTE},
};

}  // namespace

// Returns a copy of the row, so callers may change it without touching the table.
SGfxTargetFormat Gfx_TargetFormat(s32 index, bool tenBit) {
    // The range test comes before the table is read, so a negative or too large index can't reach
    // past the array; index 0 gets the same zeros as its table row.
    if (index <= 0 || index >= kGfxTargetFormatCount) return {0, 0, 0};
    // Both overrides must run before the table lookup, which holds 16-bit formats at 11 and 12.
    // Index 21 is GL_RGBA16F as well but stays so with tenBit set.
    if (tenBit && index == 11) return {GL_RGB10_A2, GL_RED, GL_UNSIGNED_BYTE};
    if (tenBit && index == 12) return {GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV};
    return kTargetFormats[index];
}

u32 Gfx_WrapMode(s32 index) {
    // Index 2 has no case of its own and reaches clamp to edge through the default, as do negative
    // values.
    switch (index) {
        case 0: return GL_REPEAT;
        case 1: return GL_CLAMP;
        case 3: return GL_CLAMP_TO_BORDER;
        default: return GL_CLAMP_TO_EDGE;
    }
}

u32 Gfx_LevelSize(u32 size, u32 level) {
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such levels are answered
    // before the shift.
    if (level >= 32) return 1;
    u32 s = size >> level;
    // A size of 5 gives 5, 2, 1 for levels 0 to 2, then the shift yields 0 and this keeps it at 1.
    // A size of 0 also becomes 1.
    return s ? s : 1;
}

// The sides are widened to 64 bits before multiplying: 65536 x 65536 RGBA8 needs 2^34 bytes, which
// a u32 can't hold.
u64 Gfx_LevelBytes(s32 format, u32 width, u32 height, u32 level) {
    u64 w = Gfx_LevelSize(width, level);
    u64 h = Gfx_LevelSize(height, level);
    switch (format) {
        case kGfxFormat_R8: return w * h;
        case kGfxFormat_RGBA8: return w * h * 4;
        // Adding 3 and clearing the low two bits rounds a side up to a multiple of 4. A 5 x 3
        // level becomes 8 x 4, or 32 texels at half a byte each: 16 bytes, two blocks.
        case kGfxFormat_DXT1: return ((w + 3) & ~3ull) * ((h + 3) & ~3ull) / 2;
        case kGfxFormat_DXT5: return ((w + 3) & ~3ull) * ((h + 3) & ~3ull);
        default: return 0;
    }
}

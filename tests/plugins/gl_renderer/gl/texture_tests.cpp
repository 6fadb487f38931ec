// Textures and render targets on a real context: mask ramp, CPU block decoding, level skipping,
// power-of-two resampling, in-place updates, wrap flags and every render-target format.
#include "tests/plugins/gl_renderer/gl/gl_fixture.h"

using gltest::Rgba;
using namespace gfxtest;

namespace {

// Creates textures and framebuffers on a live GL context and checks what arrived by reading back
// texels, level sizes and parameters, or the objects' own fields. The tests choose a path by
// overwriting fields of the shared g_dev, such as a capability or a built-program flag, so the
// override has to come before the create call it is meant to steer. Textures are then bound by
// their raw handle to unit 0, inspected with plain GL queries and released.
TEST_F(GfxGl, MaskTexturesUseTheRampWithoutTheFontProgram) {
    const u8 mask[8] = {0, 235, 236, 245, 246, 254, 255, 240};
    g_dev.builtins->built[kGfxProg_Font] = false;
    SGfxTexture* tex = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&tex, mask, kGfxFormat_R8, 8, 1, 1, kGfxCreate_Mask));
    std::vector<u32> texels(8);
    Gfx_BindTexture(0, (u32)Gfx_GetTextureHandle(tex));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(texels[i], Gfx_MaskRampTexel(mask[i])) << i;
    // Fixed values keep this check independent of Gfx_MaskRampTexel, which supplies the expected
    // side of the loop above: mask 236 must give black at alpha 13, and mask 254 grey 234 at alpha
    // 247.
    EXPECT_EQ(texels[2], Rgba(0, 0, 0, 13));
    EXPECT_EQ(texels[5], Rgba(234, 234, 234, 247));
    // The object reports the requested format even though its texels were expanded to four
    // channels.
    EXPECT_EQ(static_cast<SGfxTextureGL*>(tex)->format, kGfxFormat_R8);
    Gfx_ReleaseTexture(tex);

    // With the font program the mask stays one channel.
    g_dev.builtins->built[kGfxProg_Font] = true;
    // Gfx_CreateTexture can read the pointer as well as write it (see the in-place update test),
    // so the released texture must not be left in it.
    tex = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&tex, mask, kGfxFormat_R8, 8, 1, 1, kGfxCreate_Mask));
    Gfx_BindTexture(0, (u32)Gfx_GetTextureHandle(tex));
    u8 red[8] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, red);
    EXPECT_EQ(memcmp(red, mask, 8), 0);
    Gfx_ReleaseTexture(tex);
}

// One DXT1 block of a single 565 colour.
void SolidDxt1Block(u8* out, u16 c565) {
    // Both endpoints get the same colour, low byte first: 0xF800 is stored as 00 F8 00 F8.
    out[0] = out[2] = (u8)c565;
    out[1] = out[3] = (u8)(c565 >> 8);
    // Zero index bits select endpoint 0 for all 16 texels. With equal endpoints index 3 would
    // decode to black, so the indices matter even in a one-colour block.
    memset(out + 4, 0, 4);
}

TEST_F(GfxGl, SixBySixDxt1IsDecodedOnTheCpuWithoutCompressedTextures) {
    // Each channel is at its minimum or maximum, which expands to exactly 0 or 255, so rounding
    // differences between the CPU decoder and the driver cannot show.
    const u16 colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    const u32 rgba[4] = {Rgba(255, 0, 0), Rgba(0, 255, 0), Rgba(0, 0, 255), Rgba(255, 255, 255)};
    // A 6 x 6 level rounds up to 2 x 2 blocks, 32 bytes, and the 3 x 3 level below it still takes
    // one whole block of 8.
    u8 blocks[40];
    for (int i = 0; i < 4; ++i) SolidDxt1Block(blocks + i * 8, colours[i]);
    SolidDxt1Block(blocks + 32, 0xFFE0);  // level 1 (3 x 3): yellow
    // Both paths, decoded blocks and compressed upload, must read back the same texels.
    for (bool compressed : {false, true}) {
        g_dev.caps.compressedTextures = compressed;
        SGfxTexture* tex = nullptr;
        ASSERT_TRUE(Gfx_CreateTexture(&tex, blocks, kGfxFormat_DXT1, 6, 6, 2, kGfxCreate_Point));
        Gfx_BindTexture(0, (u32)Gfx_GetTextureHandle(tex));
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(w, 6);
        EXPECT_EQ(h, 6);
        std::vector<u32> texels(36);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        // Blocks are stored row by row: texel (5, 3) lies in block 0 * 2 + 1 = 1, green. Columns
        // and rows 4 and 5 come from blocks that are only half used, where a decoder could write
        // past the image.
        for (u32 y = 0; y < 6; ++y)
            for (u32 x = 0; x < 6; ++x)
                EXPECT_EQ(texels[y * 6 + x], rgba[(y / 4) * 2 + x / 4]) << compressed << " " << x << "," << y;
        std::vector<u32> level1(9);
        glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, level1.data());
        for (u32 t : level1) EXPECT_EQ(t, Rgba(255, 255, 0)) << compressed;
        Gfx_ReleaseTexture(tex);
    }
}

TEST_F(GfxGl, LevelsLargerThanTheDriverTakesAreSkipped) {
    g_dev.caps.maxTextureSize = 16;
    // Three tightly packed levels: 4096 + 1024 + 256 texels.
    std::vector<u32> data(64 * 64 + 32 * 32 + 16 * 16);
    // The first 5120 texels, the two levels over the limit, are red; only the 16 x 16 level is
    // blue.
    for (size_t i = 0; i < data.size(); ++i) data[i] = i < 64 * 64 + 32 * 32 ? Rgba(255, 0, 0) : Rgba(0, 0, 255);
    SGfxTexture* tex = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&tex, data.data(), kGfxFormat_RGBA8, 64, 64, 3, 0));
    Gfx_BindTexture(0, (u32)Gfx_GetTextureHandle(tex));
    GLint w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    // GL level 0 is now the third source level.
    EXPECT_EQ(w, 16);
    std::vector<u32> texels(16 * 16);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // Blue throughout shows that the source pointer moved past the skipped levels too. ASSERT
    // stops at the first wrong texel instead of reporting up to 256.
    for (u32 t : texels) ASSERT_EQ(t, Rgba(0, 0, 255));
    Gfx_ReleaseTexture(tex);
}

TEST_F(GfxGl, NonPowerOfTwoRgbaIsResampledAndOtherFormatsRefused) {
    g_dev.caps.npot = false;
    std::vector<u32> image(300 * 200, Rgba(10, 20, 30));
    SGfxTexture* tex = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&tex, image.data(), kGfxFormat_RGBA8, 300, 200, 1, 0));
    auto* gl = static_cast<SGfxTextureGL*>(tex);
    // Each side rounds up to the next power of two, 300 to 512 and 200 to 256, and the object
    // records the resampled size, not the requested one.
    EXPECT_EQ(gl->width, 512u);
    EXPECT_EQ(gl->height, 256u);
    Gfx_ReleaseTexture(tex);
    SGfxTexture* refused = nullptr;
    std::vector<u8> bytes(300 * 200);
    // One-channel data of the same size is refused rather than resampled, and the caller's pointer
    // stays null.
    EXPECT_FALSE(Gfx_CreateTexture(&refused, bytes.data(), kGfxFormat_R8, 300, 200, 1, 0));
    EXPECT_EQ(refused, nullptr);
}

TEST_F(GfxGl, InPlaceUpdateKeepsTheHandleAndANewHandleLeavesTheOldOneToTheCaller) {
    std::vector<u32> image(4 * 4, Rgba(1, 2, 3));
    SGfxTexture* tex = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&tex, image.data(), kGfxFormat_RGBA8, 4, 4, 1, 0));
    SGfxTexture* first = tex;
    const uintptr_t name = Gfx_GetTextureHandle(tex);
    ASSERT_TRUE(Gfx_CreateTexture(&tex, image.data(), kGfxFormat_RGBA8, 4, 4, 1, kGfxCreate_UpdateInPlace));
    EXPECT_EQ(tex, first);
    EXPECT_EQ(Gfx_GetTextureHandle(tex), name);
    // Without the update flag the pointer is overwritten with a new object and the old one is not
    // released, so a caller must keep its own copy, as first does, or leak it.
    ASSERT_TRUE(Gfx_CreateTexture(&tex, image.data(), kGfxFormat_RGBA8, 4, 4, 1, 0));
    EXPECT_NE(tex, first);
    EXPECT_TRUE(first->live);
    EXPECT_TRUE(glIsTexture((GLuint)name));
    Gfx_ReleaseTexture(first);
    Gfx_ReleaseTexture(tex);
    Gfx_ReleaseTexture(nullptr);
}

TEST_F(GfxGl, EveryTargetFormatMakesACompleteFramebuffer) {
    for (s32 format = 1; format < kGfxTargetFormatCount; ++format) {
        // Covered below, where it fills both the depth and the stencil slot and one texture must
        // serve both.
        if (format == kGfxTargetFormat_DepthStencil) continue;
        CGfxFBO target(format, 0, 0, false);
        EXPECT_TRUE(target.Bind(16, 8, 0)) << "format " << format;
        EXPECT_NE(target.colourTexture, 0u) << format;
    }
    CGfxFBO depthStencil(kGfxTargetFormat_RGBA8, kGfxTargetFormat_DepthStencil, kGfxTargetFormat_DepthStencil, false);
    ASSERT_TRUE(depthStencil.Bind(16, 8, 0));
    EXPECT_EQ(depthStencil.stencilTexture, depthStencil.depthTexture);
    Gfx_BindMainTarget();

    // Multisampled: remade once for another sample count, kept afterwards.
    CGfxFBO ms(kGfxTargetFormat_RGBA8, 0, 0, false);
    ASSERT_TRUE(ms.Bind(16, 8, 4));
    EXPECT_TRUE(ms.multisampled);
    ASSERT_TRUE(ms.Bind(16, 8, 0));
    EXPECT_FALSE(ms.multisampled);
    // Taken after the remake, so the next Bind with equal size and sample count must reuse this
    // framebuffer.
    const u32 framebuffer = ms.framebuffer;
    ASSERT_TRUE(ms.Bind(16, 8, 0));
    EXPECT_EQ(ms.framebuffer, framebuffer);
    g_dev.caps.multisample = false;
    CGfxFBO noMs(kGfxTargetFormat_RGBA8, 0, 0, false);
    // Bind fails instead of falling back to one sample, and it leaves no GL names behind.
    EXPECT_FALSE(noMs.Bind(16, 8, 4));
    EXPECT_EQ(noMs.framebuffer, 0u);
    EXPECT_EQ(noMs.colourTexture, 0u);
    Gfx_BindMainTarget();

    SGfxTexture* rt = nullptr;
    ASSERT_TRUE(Gfx_CreateRenderTarget(&rt, 1, 32, 32));
    EXPECT_EQ(rt->kind, 1);
    EXPECT_NE(Gfx_GetTextureHandle(rt), 0u);
    Gfx_ReleaseTexture(rt);
    SGfxTexture* bad = nullptr;
    EXPECT_FALSE(Gfx_CreateRenderTarget(&bad, 2, 32, 32));
}

TEST_F(GfxGl, OddWidthMasksAndClampFlags) {
    // One byte a texel: rows of 5 bytes must not be read at a 4-byte stride.
    const u8 mask[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    SGfxTexture* tex = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&tex, mask, kGfxFormat_R8, 5, 3, 1, kGfxCreate_ClampToEdge));
    Gfx_BindTexture(0, (u32)Gfx_GetTextureHandle(tex));
    u8 red[15] = {};
    // At the default alignment of 4, rows would start at bytes 0, 8 and 16 and end at 21, past the
    // 15-byte array.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, red);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    EXPECT_EQ(memcmp(red, mask, 15), 0);
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    Gfx_ReleaseTexture(tex);

    struct Case {
        u32 flags;
        bool shaders;
        GLint wrap;
    };
    // No flag gives GL_CLAMP, repeat wins over clamp-to-edge, and without shaders both the edge
    // and the border flag fall back to GL_CLAMP.
    const Case cases[] = {{0, true, GL_CLAMP},
                          {(u32)kGfxCreate_Repeat | kGfxCreate_ClampToEdge, true, GL_REPEAT},
                          {kGfxCreate_ClampToEdge, false, GL_CLAMP},
                          {kGfxCreate_ClampToBorder, true, GL_CLAMP_TO_BORDER},
                          {kGfxCreate_ClampToBorder, false, GL_CLAMP}};
    for (const Case& c : cases) {
        g_dev.caps.shaders = c.shaders;
        tex = nullptr;
        ASSERT_TRUE(Gfx_CreateTexture(&tex, nullptr, kGfxFormat_RGBA8, 4, 4, 1, c.flags));
        Gfx_BindTexture(0, (u32)Gfx_GetTextureHandle(tex));
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
        EXPECT_EQ(wrap, c.wrap) << c.flags << " shaders " << c.shaders;
        Gfx_ReleaseTexture(tex);
    }
    // The last case leaves the capability false.
    g_dev.caps.shaders = true;
}


}  // namespace

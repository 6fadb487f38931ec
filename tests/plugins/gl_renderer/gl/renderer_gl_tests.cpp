// The GL renderer on a real context (Wine's WGL on Mesa llvmpipe under Xvfb): the screen picture
// read back from the back buffer, padding, filtering, the fixed-function path, texture uploads
// (mask ramp, CPU block decoding, level skipping), render-target formats, the stream ring, the
// built-in and CRY programs and a program that does not link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/texture.h"
#include "plugins/gl_renderer/gfx_formats.h"
#include "plugins/gl_renderer/gfx_internal.h"
#include "plugins/gl_renderer/gfx_shader_text.h"
#include "plugins/gl_renderer/gfx_texdata.h"
#include "tests/plugins/gl_renderer/gl_window.h"

using gltest::Rgba;

namespace {

// Collects the renderer's messages in order as "level:text" with no separator of its own, so line
// breaks come from the messages. SetUp clears it before the device is made, which lets a test
// search the creation messages; many assertions also stream it as their failure text.
std::string g_log;

// Formats into a fixed buffer, so a message is cut at 4095 characters. The level is written in
// front with a colon, which is why tests look for strings such as "2:Shader link error:".
void CaptureLog(s32 level, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    g_log += std::to_string(level) + ":" + text;
}

// Adapts the decoder to the hook's signature, which passes the blocks as an untyped pointer.
bool DecodeDxt(u8* dst, const void* blocks, int format, u32 w, u32 h) {
    return Util_DecodeDxtBlocks(dst, static_cast<const u8*>(blocks), format, w, h);
}

constexpr int kWidth = 640, kHeight = 480;

// wglSwapIntervalEXT is looked up once per process; the tests count the calls through this one.
int g_swapIntervalCalls = 0;
// Starts at -1, a value no test expects, so a 0 or 1 found here must have come through
// CountingSwapInterval.
int g_lastSwapInterval = -1;
// Stands in for the driver's function: it records the interval, reports success and leaves the
// real swap interval alone. WINAPI has to match the extension's calling convention because the
// renderer calls it through a pointer.
BOOL WINAPI CountingSwapInterval(int interval) {
    ++g_swapIntervalCalls;
    g_lastSwapInterval = interval;
    return TRUE;
}
// Hands out the counting function for one name and asks the driver for the others. Some WGL
// drivers answer 1, 2, 3 or -1 instead of null for an unknown function, so those values are turned
// into nullptr before a caller can mistake them for an address.
void* LookupWithCountingSwapInterval(const char* name) {
    if (strcmp(name, "wglSwapIntervalEXT") == 0) return (void*)CountingSwapInterval;
    void* p = (void*)wglGetProcAddress(name);
    return (uintptr_t)p <= 3 || (intptr_t)p == -1 ? nullptr : p;
}

// Declared early because a compatibility test uses it before its definition further down.
std::vector<u32> DrawScaled(u32 w, u32 h);

// One window serves the whole suite, while the device is made and destroyed around each test.
// Several tests overwrite g_dev.caps or the built flags without putting them back and rely on the
// next Gfx_CreateDevice to probe afresh. State that must not outlive a test in another way is
// reset by the test itself.
class GfxGl : public ::testing::Test {
protected:
    // The lookup must be installed before the first device is created, since the swap function is
    // looked up only once per process. GoogleTest also runs this for the derived GfxGlCompat
    // suite, which then stores its own window in s_window.
    static void SetUpTestSuite() {
        s_window = gltest::MakeWindow(kWidth, kHeight);
        Gfx_SetProcLookup(LookupWithCountingSwapInterval);
    }

    // The hooks go in and the log is cleared before the device is created, so g_log holds exactly
    // what creation reported. The window must be set before Gfx_CreateDevice, which answers false
    // without one.
    void SetUp() override {
        SGfxHostHooks hooks;
        hooks.logPrint = CaptureLog;
        hooks.decodeDxtBlocks = DecodeDxt;
        Gfx_SetHostHooks(hooks);
        g_log.clear();
        Gfx_SetWindow(s_window, 0, GetModuleHandleW(nullptr));
        ASSERT_TRUE(Gfx_CreateDevice(ForceCompat(), false, false)) << g_log;
        gltest::PumpMessages();
    }
    // Runs even when an assertion ended the test early. Tests that destroy the device themselves
    // create another, so there is one left to destroy here.
    void TearDown() override { Gfx_DestroyDevice(); }
    // Passed by SetUp to Gfx_CreateDevice, so a derived fixture can switch the whole test to the
    // fixed-function path.
    virtual bool ForceCompat() const { return false; }

    // Uploads the pattern and draws it 1:1 at (x, y); answers the read-back rectangle.
    std::vector<u32> DrawPattern(u32 w, u32 h, int x, int y, u32 flags) {
        // The order matters: the viewport sets the back-buffer size, the upload fills the screen
        // texture, Gfx_BeginFrame clears, and the draw comes last. Nothing is presented, so the
        // picture is still in the back buffer when it is read.
        std::vector<u32> pattern = gltest::Pattern(w, h);
        Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
        Gfx_UploadScreen(pattern.data(), w, h, 7, flags);
        Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
        // The rectangle is x, y, width, height in pixels from the top left corner.
        const f32 rect[4] = {(f32)x, (f32)y, (f32)w, (f32)h};
        Gfx_DrawScreen(rect, 0);
        glFinish();
        // OpenGL counts rows from the bottom, so the reader needs the back-buffer height to find a
        // rectangle given from the top.
        return gltest::ReadPixelsTopDown(x, y, (int)w, (int)h, kHeight);
    }

    static HWND s_window;
};
HWND GfxGl::s_window = nullptr;

class GfxGlCompat : public GfxGl {
protected:
    bool ForceCompat() const override { return true; }
};

// Counts the differing pixels and reports only the first, so a broken picture gives one message
// instead of thousands. The width is used only to turn an index into a position: with w = 326,
// index 331 is (5,1). A size mismatch returns from this helper, but the calling test goes on.
void ExpectSamePicture(const std::vector<u32>& got, const std::vector<u32>& want, u32 w) {
    ASSERT_EQ(got.size(), want.size());
    size_t bad = 0, first = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            if (!bad) first = i;
            ++bad;
        }
    }
    EXPECT_EQ(bad, 0u) << "first difference at (" << first % w << "," << first / w << "): got " << std::hex
                       << got[first] << " want " << want[first];
}

// Checks the capabilities, the programs and the log of a normal device. The CRY programs are built
// before the last check, so the search for "error" covers their messages as well as those of
// device creation.
TEST_F(GfxGl, DeviceProbesMesaAndBuildsEveryProgram) {
    EXPECT_TRUE(Gfx_SupportsShaders());
    EXPECT_TRUE(Gfx_SupportsRenderTargets());
    EXPECT_TRUE(g_dev.caps.vertexBuffers && g_dev.caps.npot && g_dev.caps.multisample);
    // A range is checked, not one number, because the count of texture units depends on the
    // driver.
    EXPECT_GE(g_dev.caps.textureUnits, 4);
    EXPECT_LE(g_dev.caps.textureUnits, 16);
    ASSERT_TRUE(g_dev.builtins);
    for (s32 i = 0; i < kGfxProg_Count; ++i) EXPECT_TRUE(g_dev.builtins->built[i]) << i << "\n" << g_log;
    EXPECT_NE(g_log.find("0:OpenGL: "), std::string::npos) << g_log;
    EXPECT_NE(g_log.find("render targets 1"), std::string::npos) << g_log;
    SGfxCryPrograms cry;
    EXPECT_TRUE(Gfx_BuildCryPrograms(&cry)) << g_log;
    EXPECT_EQ(g_log.find("error"), std::string::npos) << g_log;
}

// Uses a size that is not a power of two and an odd origin, so a half-texel shift or a wrong scale
// would show up as differing pixels.
TEST_F(GfxGl, UploadedFrameReadsBackExactlyInItsRectangle) {
    std::vector<u32> got = DrawPattern(326, 240, 37, 51, 0);
    ExpectSamePicture(got, gltest::Pattern(326, 240), 326);
    // Outside the rectangle only the clear colour.
    std::vector<u32> left = gltest::ReadPixelsTopDown(36, 51, 1, 240, kHeight);
    // The mask drops the top byte, alpha, and compares only the three colour bytes. Column 36 is
    // the one directly left of the picture, which starts at 37.
    for (u32 p : left) EXPECT_EQ(p & 0xFFFFFF, 0u);
    s32 w = 0, h = 0;
    u8 tag = 0;
    // The 7 is the number DrawPattern hands to Gfx_UploadScreen; it comes back as the result,
    // beside the size.
    EXPECT_EQ(Gfx_GetScreenInfo(&w, &h, &tag), 7);
    EXPECT_EQ(w, 326);
    EXPECT_EQ(h, 240);
}

TEST_F(GfxGl, WithoutNonPowerOfTwoTexturesTheFrameIsPaddedWithBlack) {
    // Switched off after the device exists but before the upload, which is when the texture size
    // is chosen. The frame of 326 x 240 then lands in a texture of 512 x 256, the next powers of
    // two.
    g_dev.caps.npot = false;
    std::vector<u32> got = DrawPattern(326, 240, 10, 20, 0);
    ExpectSamePicture(got, gltest::Pattern(326, 240), 326);
    EXPECT_EQ(g_frame.textureWidth, 512u);
    EXPECT_EQ(g_frame.textureHeight, 256u);
    // The picture fills only part of the texture, so the draw must stop at 326 / 512 = 0.637
    // across and 240 / 256 = 0.9375 down. With larger coordinates the padding would be drawn too.
    EXPECT_FLOAT_EQ(g_frame.uScale, 326.0f / 512.0f);
    EXPECT_FLOAT_EQ(g_frame.vScale, 240.0f / 256.0f);
    std::vector<u32> texels(512 * 256);
    // glGetTexImage reads whatever is bound on the active unit. Binding through the renderer keeps
    // its record of bound textures in step with OpenGL.
    Gfx_BindTexture(0, g_frame.screenTexture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    std::vector<u32> pattern = gltest::Pattern(326, 240);
    size_t padding = 0, wrong = 0;
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 512; ++x) {
            u32 t = texels[y * 512 + x];
            if (x < 326 && y < 240) {
                wrong += t != pattern[y * 326 + x];
            } else {
                ++padding;
                // Padding must be zero in all four bytes, alpha included.
                wrong += t != 0;
            }
        }
    // 512 * 256 - 326 * 240 = 131072 - 78240 = 52832 texels, which shows that the loop really
    // visited the padding.
    EXPECT_EQ(padding, 512u * 256 - 326 * 240);
    EXPECT_EQ(wrong, 0u);
}

TEST_F(GfxGl, PointSamplingFlagSwitchesTheFilterWithoutReallocating) {
    // Drawn twice as large: linear filtering blends neighbours, point sampling repeats texels.
    std::vector<u32> pattern = gltest::Pattern(64, 32);
    const f32 rect[4] = {0, 0, 128, 64};
    Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
    Gfx_UploadScreen(pattern.data(), 64, 32, 0, 0);
    // The texture name is kept to compare after the second upload: the same name means the texture
    // was reused and only its filter changed.
    const u32 texture = g_frame.screenTexture;
    Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    Gfx_DrawScreen(rect, 0);
    std::vector<u32> linear = gltest::ReadPixelsTopDown(0, 0, 128, 64, kHeight);
    GLint filter = 0;
    // No bind is needed here because the draw left the screen texture bound on the active unit.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR);

    Gfx_UploadScreen(pattern.data(), 64, 32, 0, kGfxScreenFlag_Point);
    EXPECT_EQ(g_frame.screenTexture, texture);
    Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    Gfx_DrawScreen(rect, 0);
    std::vector<u32> point = gltest::ReadPixelsTopDown(0, 0, 128, 64, kHeight);
    Gfx_BindTexture(0, g_frame.screenTexture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);

    size_t pointWrong = 0, linearDiffers = 0;
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 128; ++x) {
            // At double size each texel covers 2 x 2 pixels, so pixel (5,3) must show texel (2,1).
            pointWrong += point[y * 128 + x] != pattern[(y / 2) * 64 + x / 2];
            linearDiffers += linear[y * 128 + x] != pattern[(y / 2) * 64 + x / 2];
        }
    EXPECT_EQ(pointWrong, 0u);
    // A blended pixel can happen to equal its texel, so the test only asks that more than half of
    // the 8192 pixels differ from the point-sampled picture.
    EXPECT_GT(linearDiffers, 128u * 64 / 2);
}

TEST_F(GfxGl, DrawScreenBeforeAnyUploadLeavesTheClearColour) {
    Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
    // The buffer is first filled with white, so black pixels afterwards prove that Gfx_BeginFrame
    // cleared it and that the draw without a picture added nothing.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    const f32 rect[4] = {0, 0, 100, 100};
    Gfx_DrawScreen(rect, 0);
    std::vector<u32> got = gltest::ReadPixelsTopDown(0, 0, 100, 100, kHeight);
    for (u32 p : got) ASSERT_EQ(p & 0xFFFFFF, 0u);
    // Even with nothing to draw, Gfx_DrawScreen must leave face culling switched on.
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FLOAT_EQ(g_frame.uiScale, 1.0f);
}

TEST_F(GfxGl, UiScaleFollowsTheBackBufferHeight) {
    Gfx_SetViewport(0, 0, 640, 960, 1.0f, 1.0f, false);
    Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    // The scale is the back-buffer height over 480: 960 / 480 = 2. At 480 lines it is 1, as the
    // previous test checks.
    EXPECT_FLOAT_EQ(g_frame.uiScale, 2.0f);
    Gfx_SetViewport(0, 0, 640, 0, 1.0f, 1.0f, false);
    // A height of 0 is raised to 1, so later divisions by the height stay defined.
    EXPECT_EQ(g_dev.backHeight, 1);
}

// The forced mode reports no shaders, render targets or vertex buffers and a single texture unit,
// and builds none of the built-in programs. The picture must still match the pattern exactly, as
// on the shader path.
TEST_F(GfxGlCompat, ForceCompatDrawsTheSamePictureFixedFunction) {
    EXPECT_FALSE(Gfx_SupportsShaders());
    EXPECT_FALSE(Gfx_SupportsRenderTargets());
    EXPECT_FALSE(g_dev.caps.vertexBuffers);
    EXPECT_EQ(g_dev.caps.textureUnits, 1);
    ASSERT_TRUE(g_dev.builtins);
    for (s32 i = 0; i < kGfxProg_Count; ++i) EXPECT_FALSE(g_dev.builtins->built[i]);
    std::vector<u32> got = DrawPattern(326, 240, 37, 51, 0);
    ExpectSamePicture(got, gltest::Pattern(326, 240), 326);
    SGfxCryPrograms cry;
    EXPECT_FALSE(Gfx_BuildCryPrograms(&cry));
}

TEST_F(GfxGlCompat, PictureScaleReachesOnlyShaderDrawing) {
    std::vector<u32> pattern = gltest::Pattern(32, 16);
    std::vector<u32> got = DrawScaled(32, 16);
    size_t wrong = 0;
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 64; ++x) wrong += x < 32 ? got[y * 64 + x] != pattern[y * 32 + x] : (got[y * 64 + x] & 0xFFFFFF) != 0;
    EXPECT_EQ(wrong, 0u);
}

TEST_F(GfxGl, ADrawWithoutTextureShowsTheVertexColours) {
    Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
    Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    Gfx_SetCurrentProgram(g_dev.defaultProgram);
    // Four corners with three coordinates each, going round the square: (0,0), (8,0), (8,8),
    // (0,8). The indices split it into the triangles 0-1-3 and 3-1-2.
    const f32 pos[12] = {0, 0, 0, 8, 0, 0, 8, 8, 0, 0, 8, 0};
    const f32 uv[8] = {};
    f32 col[16];
    for (int i = 0; i < 4; ++i) {
        col[i * 4 + 0] = 0.2f;
        col[i * 4 + 1] = 0.4f;
        col[i * 4 + 2] = 0.6f;
        col[i * 4 + 3] = 1.0f;
    }
    const u16 idx[6] = {0, 1, 3, 3, 1, 2};
    // With culling off, the winding of the two triangles cannot hide them.
    glDisable(GL_CULL_FACE);
    Gfx_DrawIndexed(6, idx, 4, pos, uv, col);
    std::vector<u32> got = gltest::ReadPixelsTopDown(0, 0, 8, 8, kHeight);
    // The colours turn into bytes without rounding trouble: 0.2 * 255 = 51, 0.4 * 255 = 102 and
    // 0.6 * 255 = 153.
    for (u32 p : got) ASSERT_EQ(p, Rgba(51, 102, 153)) << std::hex << p;
    // An untextured draw binds the white texture on unit 0, so a program that multiplies texel and
    // vertex colour gives the vertex colour alone.
    EXPECT_EQ(g_draw.boundTexture[0], g_dev.whiteTexture);
}

TEST_F(GfxGl, ALargeDrawMovesToTheNextRingEntryAndGrowsIt) {
    Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
    Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    Gfx_SetCurrentProgram(g_dev.defaultProgram);
    // One vertex takes 3 + 2 + 4 floats, 36 bytes, so 40000 vertices need 1440000 bytes. The three
    // indices use only the first vertices; the vertex count alone decides how much is streamed.
    const s32 n = 40000;
    std::vector<f32> pos(n * 3, 0.0f), uv(n * 2, 0.0f), col(n * 4, 1.0f);
    std::vector<u16> idx = {0, 1, 2};
    Gfx_DrawIndexed(3, idx.data(), 4, pos.data(), uv.data(), col.data());  // the ring exists now
    const s32 before = g_draw.ringIndex;
    Gfx_DrawIndexed(3, idx.data(), n, pos.data(), uv.data(), col.data());
    ASSERT_EQ(g_draw.ring.size(), 8u);
    // The large draw does not fit the current entry, so the ring moves on one place, wrapping from
    // 7 to 0.
    EXPECT_EQ(g_draw.ringIndex, (before + 1) % 8);
    EXPECT_EQ(g_draw.ring[g_draw.ringIndex].vertexCapacity, 1440000u);
    // The entry was grown to exactly the size of this draw, and the offset then stands at its end,
    // so the entry is full.
    EXPECT_EQ(g_draw.ring[g_draw.ringIndex].vertexOffset, 1440000u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GfxGl, MaskTexturesUseTheRampWithoutTheFontProgram) {
    const u8 mask[8] = {0, 235, 236, 245, 246, 254, 255, 240};
    // Clearing the flag makes the upload behave as if the font program had not been built. The
    // one-channel mask is then expanded to RGBA through the ramp, so that drawing does not depend
    // on that program.
    g_dev.builtins->built[kGfxProg_Font] = false;
    SGfxTexture* tex = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&tex, mask, kGfxTexFmt_R8, 8, 1, 1, kGfxTexFlag_Mask));
    std::vector<u32> texels(8);
    Gfx_BindTexture(0, (u32)Gfx_GetTextureHandle(tex));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(texels[i], Gfx_MaskRampTexel(mask[i])) << i;
    // Two fixed values stand beside the comparison with Gfx_MaskRampTexel, so a change in the ramp
    // itself is noticed too: mask 236 gives black with alpha 13, mask 254 gives grey 234 with
    // alpha 247.
    EXPECT_EQ(texels[2], Rgba(0, 0, 0, 13));
    EXPECT_EQ(texels[5], Rgba(234, 234, 234, 247));
    // The texture still reports the format the caller asked for, although OpenGL holds it as RGBA.
    EXPECT_EQ(static_cast<SGfxTextureGL*>(tex)->format, kGfxTexFmt_R8);
    Gfx_ReleaseTexture(tex);

    // With the font program the mask stays one channel.
    g_dev.builtins->built[kGfxProg_Font] = true;
    // Gfx_CreateTexture takes the pointer in and out, so the released texture must not be passed
    // in again.
    tex = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&tex, mask, kGfxTexFmt_R8, 8, 1, 1, kGfxTexFlag_Mask));
    Gfx_BindTexture(0, (u32)Gfx_GetTextureHandle(tex));
    u8 red[8] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, red);
    EXPECT_EQ(memcmp(red, mask, 8), 0);
    Gfx_ReleaseTexture(tex);
}

// One DXT1 block of a single 565 colour.
void SolidDxt1Block(u8* out, u16 c565) {
    // Both end colours of the block are the same, stored low byte first: 0xF800 becomes 00 F8. The
    // four index bytes stay zero, so each texel picks colour 0 and avoids index 3, which is
    // transparent black in DXT1 when the first colour is not greater than the second.
    out[0] = out[2] = (u8)c565;
    out[1] = out[3] = (u8)(c565 >> 8);
    memset(out + 4, 0, 4);
}

TEST_F(GfxGl, SixBySixDxt1IsDecodedOnTheCpuWithoutCompressedTextures) {
    const u16 colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    const u32 rgba[4] = {Rgba(255, 0, 0), Rgba(0, 255, 0), Rgba(0, 0, 255), Rgba(255, 255, 255)};
    // Level 0 of 6 x 6 texels needs 2 x 2 blocks, 32 bytes, because partial blocks are stored
    // whole. Level 1 of 3 x 3 needs one more block of 8 bytes, 40 in all.
    u8 blocks[40];
    for (int i = 0; i < 4; ++i) SolidDxt1Block(blocks + i * 8, colours[i]);
    SolidDxt1Block(blocks + 32, 0xFFE0);  // level 1 (3 x 3): yellow
    // The same data goes once through the CPU decoder and once to the driver as compressed blocks;
    // both ways must give the same texels.
    for (bool compressed : {false, true}) {
        g_dev.caps.compressedTextures = compressed;
        SGfxTexture* tex = nullptr;
        ASSERT_TRUE(Gfx_CreateTexture(&tex, blocks, kGfxTexFmt_BC1, 6, 6, 2, kGfxTexFlag_Point));
        Gfx_BindTexture(0, (u32)Gfx_GetTextureHandle(tex));
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(w, 6);
        EXPECT_EQ(h, 6);
        std::vector<u32> texels(36);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        // Blocks are 4 texels wide, so the right and bottom ones are cut to 2. Texel (5,2) lies in
        // block (2 / 4) * 2 + 5 / 4 = 1, the green one.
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
    // With a limit of 16, the 64 and 32 levels are too large and the 16 level must become level 0
    // of the texture.
    g_dev.caps.maxTextureSize = 16;
    std::vector<u32> data(64 * 64 + 32 * 32 + 16 * 16);
    // The three levels lie one after another. The first 4096 + 1024 = 5120 texels are red and the
    // last 256 blue, so reading the kept level from a wrong offset would bring in red.
    for (size_t i = 0; i < data.size(); ++i) data[i] = i < 64 * 64 + 32 * 32 ? Rgba(255, 0, 0) : Rgba(0, 0, 255);
    SGfxTexture* tex = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&tex, data.data(), kGfxTexFmt_RGBA8, 64, 64, 3, 0));
    Gfx_BindTexture(0, (u32)Gfx_GetTextureHandle(tex));
    GLint w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 16);
    std::vector<u32> texels(16 * 16);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    for (u32 t : texels) ASSERT_EQ(t, Rgba(0, 0, 255));
    Gfx_ReleaseTexture(tex);
}

TEST_F(GfxGl, NonPowerOfTwoRgbaIsResampledAndOtherFormatsRefused) {
    g_dev.caps.npot = false;
    std::vector<u32> image(300 * 200, Rgba(10, 20, 30));
    SGfxTexture* tex = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&tex, image.data(), kGfxTexFmt_RGBA8, 300, 200, 1, 0));
    auto* gl = static_cast<SGfxTextureGL*>(tex);
    // The texture object holds the size after resampling: 300 grows to 512 and 200 to 256.
    EXPECT_EQ(gl->width, 512u);
    EXPECT_EQ(gl->height, 256u);
    Gfx_ReleaseTexture(tex);
    SGfxTexture* refused = nullptr;
    std::vector<u8> bytes(300 * 200);
    // Resampling is tried only with RGBA8 here; the one-channel image of the same size is refused,
    // and the caller's pointer stays null.
    EXPECT_FALSE(Gfx_CreateTexture(&refused, bytes.data(), kGfxTexFmt_R8, 300, 200, 1, 0));
    EXPECT_EQ(refused, nullptr);
}

TEST_F(GfxGl, InPlaceUpdateKeepsTheHandleAndANewHandleLeavesTheOldOneToTheCaller) {
    std::vector<u32> image(4 * 4, Rgba(1, 2, 3));
    SGfxTexture* tex = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&tex, image.data(), kGfxTexFmt_RGBA8, 4, 4, 1, 0));
    SGfxTexture* first = tex;
    const uintptr_t name = Gfx_GetTextureHandle(tex);
    // With the update flag the existing object and its OpenGL name are both kept, so copies of the
    // handle held elsewhere stay usable.
    ASSERT_TRUE(Gfx_CreateTexture(&tex, image.data(), kGfxTexFmt_RGBA8, 4, 4, 1, kGfxTexFlag_UpdateInPlace));
    EXPECT_EQ(tex, first);
    EXPECT_EQ(Gfx_GetTextureHandle(tex), name);
    // Without the flag a new object replaces the caller's pointer and the old one is not released.
    // Whoever calls this with a texture already in the pointer must keep the old one and release
    // it, as the test does with both below.
    ASSERT_TRUE(Gfx_CreateTexture(&tex, image.data(), kGfxTexFmt_RGBA8, 4, 4, 1, 0));
    EXPECT_NE(tex, first);
    EXPECT_TRUE(first->live);
    EXPECT_TRUE(glIsTexture((GLuint)name));
    Gfx_ReleaseTexture(first);
    Gfx_ReleaseTexture(tex);
    // Releasing null is allowed and does nothing.
    Gfx_ReleaseTexture(nullptr);
}

TEST_F(GfxGl, EveryTargetFormatMakesACompleteFramebuffer) {
    for (s32 format = 1; format < kGfxTargetFormatCount; ++format) {
        // The combined depth-stencil format cannot be a colour attachment, so it is left out here
        // and tested below as the depth and stencil part of a target.
        if (format == kGfxTargetFormat_DepthStencil) continue;
        CGfxFBO target(format, 0, 0, false);
        EXPECT_TRUE(target.Bind(16, 8, 0)) << "format " << format;
        EXPECT_NE(target.colourTexture, 0u) << format;
    }
    CGfxFBO depthStencil(kGfxTargetFormat_RGBA8, kGfxTargetFormat_DepthStencil, kGfxTargetFormat_DepthStencil, false);
    ASSERT_TRUE(depthStencil.Bind(16, 8, 0));
    // Depth and stencil in the combined format share one texture, so the target must not treat
    // them as two separate objects to own.
    EXPECT_EQ(depthStencil.stencilTexture, depthStencil.depthTexture);
    Gfx_BindMainTarget();

    // Multisampled: remade once for another sample count, kept afterwards.
    CGfxFBO ms(kGfxTargetFormat_RGBA8, 0, 0, false);
    ASSERT_TRUE(ms.Bind(16, 8, 4));
    EXPECT_TRUE(ms.multisampled);
    ASSERT_TRUE(ms.Bind(16, 8, 0));
    EXPECT_FALSE(ms.multisampled);
    // The third argument of Bind is the sample count. Going from 4 to 0 rebuilt the target;
    // binding again with the same size and count must keep the framebuffer name.
    const u32 framebuffer = ms.framebuffer;
    ASSERT_TRUE(ms.Bind(16, 8, 0));
    EXPECT_EQ(ms.framebuffer, framebuffer);
    g_dev.caps.multisample = false;
    CGfxFBO noMs(kGfxTargetFormat_RGBA8, 0, 0, false);
    // Without multisampling support the request fails instead of falling back to a plain target,
    // and no framebuffer or texture is left behind.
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
    // Kind 1 is accepted above, kind 2 is refused.
    EXPECT_FALSE(Gfx_CreateRenderTarget(&bad, 2, 32, 32));
}

TEST_F(GfxGl, AProgramThatFailsToLinkIsReportedInvalid) {
    u32 vertexLength = 0;
    const char* vertex = Gfx_ShaderText(kGfxText_DefaultVertex, &vertexLength);
    // Compiles, but calls a function nobody defines: only the link can find out.
    const char pixel[] = "#version 130\r\nvec4 missing();\r\nvoid main() { gl_FragColor = missing(); }\r\n";
    // Both halves compile here and only the linked program is invalid. Gfx_BuildProgram still
    // fills in the pair on failure, so the caller can see from the valid flags which step went
    // wrong.
    PGfxShaderPair program;
    g_log.clear();
    EXPECT_FALSE(Gfx_BuildProgram(&program, vertex, vertexLength, pixel, sizeof(pixel), true));
    ASSERT_TRUE(program);
    EXPECT_FALSE(program->valid);
    EXPECT_FALSE(program->handle->valid);
    EXPECT_TRUE(program->vertex->valid);
    EXPECT_TRUE(program->fragment->valid);
    EXPECT_NE(g_log.find("2:Shader link error:\n"), std::string::npos) << g_log;

    // Cleared so that the next check can demand that the log begins with the build error, not
    // merely contains it.
    g_log.clear();
    const char broken[] = "#version 130\r\nvoid main() { gl_FragColor = nonsense; }\r\n";
    EXPECT_FALSE(Gfx_BuildProgram(&program, vertex, vertexLength, broken, sizeof(broken), true));
    EXPECT_FALSE(program->fragment->valid);
    EXPECT_EQ(g_log.rfind("2:Shader build error:\n", 0), 0u) << g_log;
    EXPECT_EQ(g_log.back(), '\n');
}

// CRY texel: intensity in red, the colour nibbles in the high halves of green and blue.
u32 Cry(u32 y, u32 g, u32 b, u32 a = 255) { return Rgba(y, g << 4, b << 4, a); }

// Draws one row of source texels over one row of destination texels through a CRY add program
// into an RGBA target; answers the target row.
std::vector<u32> RunCryAdd(const PGfxShaderPair& program, const std::vector<u32>& src, const std::vector<u32>& dst) {
    // The texture size, the target and the quad are all n x 1, so each pixel samples exactly one
    // source and one destination texel. The source goes on unit 0 and the destination on unit 1.
    const u32 n = (u32)src.size();
    SGfxTexture *s = nullptr, *d = nullptr;
    Gfx_CreateTexture(&s, src.data(), kGfxTexFmt_RGBA8, n, 1, 1, kGfxTexFlag_Point);
    Gfx_CreateTexture(&d, dst.data(), kGfxTexFmt_RGBA8, n, 1, 1, kGfxTexFlag_Point);
    CGfxFBO target(kGfxTargetFormat_RGBA8, 0, 0, false);
    EXPECT_TRUE(target.Bind((s32)n, 1, 0));
    glViewport(0, 0, (GLsizei)n, 1);
    glDisable(GL_CULL_FACE);
    // The projection maps one unit to one pixel with y running downwards; the row is one pixel
    // high, so its vertical direction cannot change the result.
    Gfx_LoadMatrices(Gfx_Ortho(0, (f32)n, 1, 0, -1, 1), Gfx_Identity());
    Gfx_SetCurrentProgram(program);
    Gfx_EnableTexturing(0, true);
    Gfx_BindTexture(0, (u32)Gfx_GetTextureHandle(s));
    Gfx_EnableTexturing(1, true);
    Gfx_BindTexture(1, (u32)Gfx_GetTextureHandle(d));
    const f32 w = (f32)n;
    const f32 pos[12] = {0, 0, 0, w, 0, 0, w, 1, 0, 0, 1, 0};
    const f32 uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    f32 col[16];
    for (f32& c : col) c = 1.0f;
    const u16 idx[6] = {0, 1, 3, 3, 1, 2};
    Gfx_DrawIndexed(6, idx, 4, pos, uv, col);
    std::vector<u32> out(n);
    // Must come before Gfx_BindMainTarget, since glReadPixels reads from the framebuffer bound at
    // that moment.
    glReadPixels(0, 0, (GLsizei)n, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    Gfx_BindMainTarget();
    // Unit 1 is switched off again and the full viewport restored below, so that later draws in
    // the same test start from the usual state.
    Gfx_EnableTexturing(1, false);
    Gfx_ReleaseTexture(s);
    Gfx_ReleaseTexture(d);
    glViewport(0, 0, kWidth, kHeight);
    return out;
}

TEST_F(GfxGl, CryAddProgramsSaturateOrWrap) {
    SGfxCryPrograms cry;
    ASSERT_TRUE(Gfx_BuildCryPrograms(&cry)) << g_log;
    // Cases: intensity 255 reads as -1; nibble 15 pins (saturating) or subtracts one (wrapping);
    // intensity clamps at 0 and 255; nibbles clamp at 0 and 15.
    const std::vector<u32> src = {Cry(255, 0, 0), Cry(0, 0, 15), Cry(0x80, 0, 0), Cry(10, 3, 4),
                                  Cry(1, 15, 15), Cry(0, 1, 2, 128)};
    // Intensity is added as a signed byte: 100 + (-1) = 99 in the first case, 100 - 128 clamped to
    // 0 in the third, and 250 + 10 clamped to 255 in the fourth. Both programs treat it alike;
    // they differ only in the nibbles.
    const std::vector<u32> dst = {Cry(100, 5, 6), Cry(100, 5, 6), Cry(100, 5, 6), Cry(250, 14, 13),
                                  Cry(0, 0, 0), Cry(7, 8, 9)};
    // Expected outputs: Y as a byte, the nibbles as n * 17 (n / 15 in a unorm channel).
    auto out = [](u32 y, u32 g, u32 b, u32 a = 255) { return Rgba(y, g * 17, b * 17, a); };
    // In the fourth case the nibbles add to 14 + 3 = 17 and 13 + 4 = 17. Saturating gives 15,
    // wrapping gives 17 - 16 = 1. The last case shows that the alpha of 128 comes from the source.
    const std::vector<u32> wantSat = {out(99, 5, 6), out(100, 5, 15), out(0, 5, 6), out(255, 15, 15),
                                      out(1, 15, 15), out(7, 9, 11, 128)};
    const std::vector<u32> wantWrap = {out(99, 5, 6), out(100, 5, 5), out(0, 5, 6), out(255, 1, 1),
                                       out(1, 15, 15), out(7, 9, 11, 128)};
    std::vector<u32> sat = RunCryAdd(cry.addSaturate, src, dst);
    std::vector<u32> wrap = RunCryAdd(cry.addWrap, src, dst);
    for (size_t i = 0; i < src.size(); ++i) {
        EXPECT_EQ(sat[i], wantSat[i]) << "saturating case " << i << std::hex << " got " << sat[i];
        EXPECT_EQ(wrap[i], wantWrap[i]) << "wrapping case " << i << std::hex << " got " << wrap[i];
    }
}

TEST_F(GfxGl, SwapIntervalIsSetOnlyWhenVsyncChanges) {
    Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, true);
    // The count is taken after the first switch to vsync because earlier tests and device creation
    // may already have called the function. From here on only the difference is compared.
    const int calls = g_swapIntervalCalls;
    EXPECT_GE(calls, 1);
    EXPECT_EQ(g_lastSwapInterval, 1);
    Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, true);
    // The same setting again must not reach the driver.
    EXPECT_EQ(g_swapIntervalCalls, calls);
    Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
    EXPECT_EQ(g_swapIntervalCalls, calls + 1);
    EXPECT_EQ(g_lastSwapInterval, 0);
    // A negative size takes the window's client area.
    Gfx_SetViewport(0, 0, -1, -1, 1.0f, 1.0f, false);
    EXPECT_EQ(g_dev.backWidth, kWidth);
    EXPECT_EQ(g_dev.backHeight, kHeight);
}

// The pattern drawn at (0, 0) with point sampling and picture scale (2, 1).
std::vector<u32> DrawScaled(u32 w, u32 h) {
    std::vector<u32> pattern = gltest::Pattern(w, h);
    // Only the horizontal picture scale is 2. Point sampling keeps the widened texels unblended,
    // so callers can compare exact values.
    Gfx_SetViewport(0, 0, kWidth, kHeight, 2.0f, 1.0f, false);
    Gfx_UploadScreen(pattern.data(), w, h, 0, kGfxScreenFlag_Point);
    Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    const f32 rect[4] = {0, 0, (f32)w, (f32)h};
    Gfx_DrawScreen(rect, 0);
    // Reads twice the drawn width, so a caller sees both the widened picture and, where the scale
    // is ignored, the untouched area beside it.
    std::vector<u32> got = gltest::ReadPixelsTopDown(0, 0, (int)w * 2, (int)h, kHeight);
    Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
    return got;
}

TEST_F(GfxGl, PictureScaleWidensTheShaderDrawnPicture) {
    std::vector<u32> pattern = gltest::Pattern(32, 16);
    std::vector<u32> got = DrawScaled(32, 16);
    size_t wrong = 0;
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 64; ++x) wrong += got[y * 64 + x] != pattern[y * 32 + x / 2];
    EXPECT_EQ(wrong, 0u);
}

TEST_F(GfxGl, DeletingATextureBoundOnUnitOneLeavesUnitZeroActive) {
    u32 name = 0;
    // The name comes straight from OpenGL, but it is bound through the renderer, so the renderer's
    // record of unit 1 holds a texture that is about to vanish.
    glGenTextures(1, &name);
    Gfx_EnableTexturing(1, true);
    Gfx_BindTexture(1, name);
    EXPECT_EQ(g_draw.activeUnit, 1);
    Gfx_DeleteTexture(name);
    // The record must be cleared with the texture. OpenGL may hand out the same name again, and a
    // stale entry would make a later bind look unnecessary.
    EXPECT_EQ(g_draw.boundTexture[1], 0u);
    EXPECT_FALSE(g_draw.texturing[1]);
    EXPECT_EQ(g_draw.activeUnit, 0);
    // Asks OpenGL itself as well, because the recorded unit and the real one must agree for the
    // next bind to reach the right unit.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(GfxGl, HdrOutputFallsBackOrDrawsThroughTheHdrTarget) {
    // SetUp made an ordinary device, so it is destroyed first and a new one is requested with HDR
    // output.
    Gfx_DestroyDevice();
    ASSERT_TRUE(Gfx_CreateDevice(false, true, false)) << g_log;
    // The window already carries a classic format, so no floating-point format can be set on it:
    // the device runs without an HDR target and draws straight to the window.
    EXPECT_FALSE(g_dev.hdrTarget);
    std::vector<u32> got = DrawPattern(64, 48, 5, 6, 0);
    ExpectSamePicture(got, gltest::Pattern(64, 48), 64);
}

TEST_F(GfxGl, HdrTargetTakesTheFrameAndPresentDrawsItThroughTheHdrProgram) {
    // A window with a floating-point format cannot be had under Xvfb; the renderer's HDR path is
    // the same once the flag is set: the frame goes to the off-screen target, Present draws it.
    Gfx_DestroyDevice();
    // The flag is set only while the device is created and cleared before the first assertion, so
    // a failure cannot carry it into the next test.
    g_dev.hdrFormat = true;
    const bool created = Gfx_CreateDevice(false, true, false);
    g_dev.hdrFormat = false;
    ASSERT_TRUE(created) << g_log;
    ASSERT_TRUE(g_dev.hdrTarget);
    ASSERT_TRUE(g_dev.hdrProgram && g_dev.hdrProgram->valid);
    g_dev.singleBuffered = true;  // Present finishes instead of swapping, so the back buffer stays readable

    std::vector<u32> pattern = gltest::Pattern(64, 48);
    Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
    // Binds the window directly, past the renderer, and clears it, so that black pixels later
    // prove the frame went to the off-screen target.
    g_gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    Gfx_UploadScreen(pattern.data(), 64, 48, 0, kGfxScreenFlag_Point);
    Gfx_BeginFrame(0.0, 1.0f / 2.2f, 1.0f, 1.0f);
    const f32 rect[4] = {3, 4, 64, 48};
    Gfx_DrawScreen(rect, 0);
    // The off-screen target takes the size of the back buffer.
    EXPECT_EQ(g_dev.hdrTarget->width, kWidth);
    g_gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    std::vector<u32> before = gltest::ReadPixelsTopDown(3, 4, 64, 48, kHeight);
    for (u32 p : before) ASSERT_EQ(p & 0xFFFFFF, 0u);  // nothing reached the window yet
    // The raw bind above left the window bound, so the renderer's own target is put back before
    // Present.
    Gfx_BindMainTarget();
    Gfx_Present();
    std::vector<u32> after = gltest::ReadPixelsTopDown(3, 4, 64, 48, kHeight);
    // Linearised, then raised to 1/2.2 again: the picture within rounding.
    int worst = 0;
    // Steps through the red, green and blue bytes at bits 0, 8 and 16; alpha is not compared.
    for (size_t i = 0; i < after.size(); ++i)
        for (int lane = 0; lane < 24; lane += 8)
            worst = std::max(worst, std::abs((int)((after[i] >> lane) & 255) - (int)((pattern[i] >> lane) & 255)));
    EXPECT_LE(worst, 2);

    // Gamma 1 and scale 0.5 leave the linear values halved.
    Gfx_UploadScreen(pattern.data(), 64, 48, 0, kGfxScreenFlag_Point);
    Gfx_BeginFrame(0.0, 1.0f, 0.5f, 1.0f);
    Gfx_DrawScreen(rect, 0);
    Gfx_Present();
    after = gltest::ReadPixelsTopDown(3, 4, 64, 48, kHeight);
    worst = 0;
    for (size_t i = 0; i < after.size(); ++i)
        for (int lane = 0; lane < 24; lane += 8) {
            const double c = ((pattern[i] >> lane) & 255) / 255.0;
            // The expected value is (c / 255) ^ 2.2 * 0.5 * 255. A byte of 255 gives 128 and a
            // byte of 128 gives 28. The tolerance of 2 allows for rounding on the way.
            const int want = (int)std::lround(std::pow(c, 2.2) * 0.5 * 255.0);
            worst = std::max(worst, std::abs((int)((after[i] >> lane) & 255) - want));
        }
    EXPECT_LE(worst, 2);
    // Cleared so that later Presents swap the buffers again.
    g_dev.singleBuffered = false;
}

// Draws a w x 1 quad through `program` into an RGBA target with the given textures on units 0
// and 1 (0: none, so the draw samples white); answers the target row.
std::vector<u32> RenderRow(const PGfxShaderPair& program, u32 w, u32 tex0, u32 tex1, const f32 colour[4],
                           const f32* uvs = nullptr) {
    // The target lives only for this call. The pixels are copied out and the main target is bound
    // again before it is destroyed at the end of the function.
    CGfxFBO target(kGfxTargetFormat_RGBA8, 0, 0, false);
    EXPECT_TRUE(target.Bind((s32)w, 1, 0));
    glViewport(0, 0, (GLsizei)w, 1);
    glDisable(GL_CULL_FACE);
    // Without blending, the program's output, alpha included, lands in the target unchanged, so
    // tests can check alpha as a value of its own.
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    Gfx_LoadMatrices(Gfx_Ortho(0, (f32)w, 1, 0, -1, 1), Gfx_Identity());
    Gfx_SetCurrentProgram(program);
    Gfx_EnableTexturing(0, tex0 != 0);
    Gfx_BindTexture(0, tex0);
    Gfx_EnableTexturing(1, tex1 != 0);
    Gfx_BindTexture(1, tex1);
    const f32 fw = (f32)w;
    const f32 pos[12] = {0, 0, 0, fw, 0, 0, fw, 1, 0, 0, 1, 0};
    const f32 uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    f32 col[16];
    // All four vertices get the same colour, so interpolation leaves it constant across the row.
    // The line test uses this to pass segment end points in place of a colour.
    for (int i = 0; i < 16; ++i) col[i] = colour[i % 4];
    const u16 idx[6] = {0, 1, 3, 3, 1, 2};
    Gfx_DrawIndexed(6, idx, 4, pos, uvs ? uvs : uv, col);
    std::vector<u32> out(w);
    glReadPixels(0, 0, (GLsizei)w, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    Gfx_BindMainTarget();
    Gfx_EnableTexturing(1, false);
    glViewport(0, 0, kWidth, kHeight);
    return out;
}

TEST_F(GfxGl, FontProgramEdgesFollowTheDistanceValue) {
    // The default font style at edge scale 1: a1 = sat((t - 0.5) / 0.375), a2 = sat((t - 0.25) / 0.675).
    SGfxOverlayUniforms& u = g_overlayUniforms;
    const f32 e = 1.0f;
    // At e = 1 this gives -0.5, 1 / 0.375, -0.25 and 1 / 0.675: an offset and a factor for each of
    // the two edges.
    const f32 style[4] = {0.5f / e - 1.0f, 1.0f / ((0.5f / e) * 0.75f), 0.75f / e - 1.0f, 1.0f / ((0.75f / e) * 0.9f)};
    memcpy(u.fontDrawData, style, 16);
    const f32 pri[4] = {1, 0, 0, 1}, sec[4] = {0, 0, 1, 1};
    memcpy(u.fontPriColor, pri, 16);
    memcpy(u.fontSecColor, sec, 16);
    const u8 distances[8] = {0, 64, 100, 128, 160, 200, 224, 255};
    SGfxTexture* tex = nullptr;
    g_dev.builtins->built[kGfxProg_Font] = true;
    ASSERT_TRUE(Gfx_CreateTexture(&tex, distances, kGfxTexFmt_R8, 8, 1, 1, kGfxTexFlag_Mask | (u32)kGfxTexFlag_Point));
    const f32 white[4] = {1, 1, 1, 1};
    std::vector<u32> got =
        RenderRow(g_dev.builtins->programs[kGfxProg_Font], 8, (u32)Gfx_GetTextureHandle(tex), 0, white);
    auto sat = [](double v) { return std::min(1.0, std::max(0.0, v)); };
    for (int i = 0; i < 8; ++i) {
        const double t = distances[i] / 255.0;
        // For distance 160, t = 0.627, a1 = 0.127 / 0.375 = 0.34 and a2 = 0.377 / 0.675 = 0.56.
        // That gives red 87, blue 168 and alpha 143, a blend of both colours whose opacity follows
        // the wider edge.
        const double a1 = sat((t + style[0]) * style[1]), a2 = sat((t + style[2]) * style[3]);
        const int r = (int)std::lround(a1 * 255.0), b = (int)std::lround((1.0 - a1) * 255.0);
        const int a = (int)std::lround(std::max(a1, a2) * 255.0);
        EXPECT_NEAR((int)(got[i] & 255), r, 1) << i;
        EXPECT_NEAR((int)((got[i] >> 16) & 255), b, 1) << i;
        EXPECT_NEAR((int)(got[i] >> 24), a, 1) << i;
    }
    EXPECT_EQ(got[0], Rgba(0, 0, 255, 0));    // far outside: the outline colour, fully transparent
    EXPECT_EQ(got[7], Rgba(255, 0, 0, 255));  // inside: the primary colour
    Gfx_ReleaseTexture(tex);
}

TEST_F(GfxGl, CryLookupProgramAddressesTheTableByColourAcrossAndIntensityDown) {
    SGfxCryPrograms cry;
    ASSERT_TRUE(Gfx_BuildCryPrograms(&cry)) << g_log;
    // Table texel (x, y) = (x, y, x ^ y).
    std::vector<u32> table(256 * 256);
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 256; ++x) table[y * 256 + x] = Rgba(x, y, x ^ y);
    SGfxTexture* lookup = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&lookup, table.data(), kGfxTexFmt_RGBA8, 256, 256, 1,
                                  (u32)kGfxTexFlag_Point | kGfxTexFlag_ClampToEdge));
    const u32 words[6][3] = {{0, 0, 0}, {255, 15, 15}, {128, 3, 9}, {1, 15, 0}, {77, 0, 15}, {200, 8, 8}};
    std::vector<u32> texels;
    for (const auto& w : words) texels.push_back(Cry(w[0], w[1], w[2], 100));
    SGfxTexture* src = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&src, texels.data(), kGfxTexFmt_RGBA8, 6, 1, 1, kGfxTexFlag_Point));
    const f32 white[4] = {1, 1, 1, 1};
    std::vector<u32> got =
        RenderRow(cry.lookup, 6, (u32)Gfx_GetTextureHandle(src), (u32)Gfx_GetTextureHandle(lookup), white);
    for (int i = 0; i < 6; ++i) {
        // The first colour nibble forms the high half of the column and the second the low half.
        // For {128, 3, 9} the column is 9 + 48 = 57, the row 128 and blue 57 ^ 128 = 185; the
        // alpha of 100 passes through from the source texel.
        const u32 across = words[i][2] | (words[i][1] << 4), down = words[i][0];
        EXPECT_EQ(got[i], Rgba(across, down, across ^ down, 100)) << i << std::hex << " got " << got[i];
    }
    Gfx_ReleaseTexture(src);
    Gfx_ReleaseTexture(lookup);
}

TEST_F(GfxGl, LineProgramFallsOffWithTheDistanceToTheSegment) {
    SGfxOverlayUniforms& u = g_overlayUniforms;
    const f32 draw[4] = {0.5f, 1.0f, 1.0f, 0.5f};  // fall-off 0.5 per pixel past 1 pixel; colour edge at 0.5
    const f32 more[4] = {0, 0, 0, 0};              // no end attenuation
    const f32 pri[4] = {1, 0, 0, 1}, sec[4] = {0, 1, 0, 1};
    memcpy(u.lineDrawData, draw, 16);
    memcpy(u.lineMoreDrawData, more, 16);
    memcpy(u.linePriColor, pri, 16);
    memcpy(u.lineSecColor, sec, 16);
    // A vertical segment at x = 2.5 (end points in the colour), clamp range (0, 1) everywhere.
    const f32 ends[4] = {2.5f, -10.0f, 2.5f, 10.0f};
    const f32 range[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    std::vector<u32> got = RenderRow(g_dev.builtins->programs[kGfxProg_Line], 8, 0, 0, ends, range);
    auto sat = [](double v) { return std::min(1.0, std::max(0.0, v)); };
    for (int i = 0; i < 8; ++i) {
        // Pixel centres lie at i + 0.5. Pixel 3 is 1 away: still opaque, with red and green mixed
        // half and half. Pixel 4 is 2 away: alpha 1 - (2 - 1) * 0.5 = 0.5 and wholly the second
        // colour.
        const double d = std::fabs(i + 0.5 - 2.5);
        const double f = 1.0 - sat((d - draw[1]) * draw[0]);
        const double fc = sat((d - draw[3]) * draw[2]);
        EXPECT_NEAR((int)(got[i] & 255), (int)std::lround((1.0 - fc) * 255.0), 1) << i;
        EXPECT_NEAR((int)((got[i] >> 8) & 255), (int)std::lround(fc * 255.0), 1) << i;
        EXPECT_NEAR((int)(got[i] >> 24), (int)std::lround(f * 255.0), 1) << i;
    }
    EXPECT_EQ(got[2] >> 24, 255u);  // on the segment
    EXPECT_EQ(got[6] >> 24, 0u);    // 4 pixels away: gone
}

TEST_F(GfxGl, RadialOutlineWithoutFallOffShowsTheVertexColour) {
    // radOLDrawData.z = 0: no fall-off, so the colour (through HSV and back) comes out gamma-encoded.
    const f32 draw[4] = {3.0f, 0.5f, 0.0f, 2.0f};
    memcpy(g_overlayUniforms.radOLDrawData, draw, 16);
    const f32 colour[4] = {0.2f, 0.5f, 0.8f, 0.6f};
    std::vector<u32> got = RenderRow(g_dev.builtins->programs[kGfxProg_Outline], 8, 0, 0, colour);
    for (int i = 0; i < 8; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Colour is raised to 1 / 2.2, so 0.2 becomes 0.481, byte 123. Alpha is not encoded:
            // 0.6 * 255 = 153. The colour tolerance is wider because of the trip through HSV.
            const int want = (int)std::lround(std::pow((double)colour[c], 1.0 / 2.2) * 255.0);
            EXPECT_NEAR((int)((got[i] >> (8 * c)) & 255), want, 2) << i << " channel " << c;
        }
        EXPECT_NEAR((int)(got[i] >> 24), 153, 1) << i;
    }
}

TEST_F(GfxGl, DefaultProgramMultipliesTextureAndColour) {
    const u32 texels[4] = {Rgba(255, 255, 255), Rgba(200, 100, 50, 128), Rgba(0, 0, 0, 0), Rgba(10, 20, 30, 40)};
    SGfxTexture* tex = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&tex, texels, kGfxTexFmt_RGBA8, 4, 1, 1, kGfxTexFlag_Point));
    const f32 colour[4] = {0.5f, 1.0f, 0.25f, 1.0f};
    std::vector<u32> got = RenderRow(g_dev.defaultProgram, 4, (u32)Gfx_GetTextureHandle(tex), 0, colour);
    for (int i = 0; i < 4; ++i)
        for (int lane = 0; lane < 32; lane += 8) {
            // For the second texel this gives 200 * 0.5 = 100, 100 * 1 = 100, 50 * 0.25 = 12.5 and
            // alpha 128. The tolerance of 1 covers halves that the driver may round either way.
            const int want = (int)std::lround(((texels[i] >> lane) & 255) * colour[lane / 8]);
            EXPECT_NEAR((int)((got[i] >> lane) & 255), want, 1) << i << " lane " << lane;
        }
    Gfx_ReleaseTexture(tex);
}

TEST_F(GfxGl, OddWidthMasksAndClampFlags) {
    // One byte a texel: rows of 5 bytes must not be read at a 4-byte stride.
    const u8 mask[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    SGfxTexture* tex = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&tex, mask, kGfxTexFmt_R8, 5, 3, 1, kGfxTexFlag_ClampToEdge));
    Gfx_BindTexture(0, (u32)Gfx_GetTextureHandle(tex));
    u8 red[15] = {};
    // Reading back needs the same care as uploading: with the default pack alignment of 4, each
    // row of 5 bytes would take 8 and overrun the 15-byte array.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, red);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    EXPECT_EQ(memcmp(red, mask, 15), 0);
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    Gfx_ReleaseTexture(tex);

    // One row gives the creation flags, whether the device claims shaders, and the wrap mode
    // OpenGL must then report.
    struct Case {
        u32 flags;
        bool shaders;
        GLint wrap;
    };
    // Repeat wins when combined with clamping to the edge. Without shaders, both the edge and the
    // border flag fall back to plain GL_CLAMP.
    const Case cases[] = {{0, true, GL_CLAMP},
                          {(u32)kGfxTexFlag_Repeat | kGfxTexFlag_ClampToEdge, true, GL_REPEAT},
                          {kGfxTexFlag_ClampToEdge, false, GL_CLAMP},
                          {kGfxTexFlag_ClampToBorder, true, GL_CLAMP_TO_BORDER},
                          {kGfxTexFlag_ClampToBorder, false, GL_CLAMP}};
    for (const Case& c : cases) {
        g_dev.caps.shaders = c.shaders;
        tex = nullptr;
        // Null data allocates the texture without contents, which is enough because only its
        // parameters are read.
        ASSERT_TRUE(Gfx_CreateTexture(&tex, nullptr, kGfxTexFmt_RGBA8, 4, 4, 1, c.flags));
        Gfx_BindTexture(0, (u32)Gfx_GetTextureHandle(tex));
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
        EXPECT_EQ(wrap, c.wrap) << c.flags << " shaders " << c.shaders;
        Gfx_ReleaseTexture(tex);
    }
    // Put back so that the device is torn down with the capability it was created with.
    g_dev.caps.shaders = true;
}

// Windows lets a window's pixel format be set only once, so the second device has to work with the
// format the first one left on the window.
TEST_F(GfxGl, DestroyAndCreateAgainOnTheSameWindow) {
    Gfx_DestroyDevice();
    EXPECT_FALSE(g_dev.context);
    EXPECT_TRUE(Gfx_CreateDevice(false, false, false)) << g_log;
    std::vector<u32> got = DrawPattern(32, 16, 0, 0, 0);
    ExpectSamePicture(got, gltest::Pattern(32, 16), 32);
}

TEST_F(GfxGl, ASecondCreateDeviceReplacesTheFirst) {
    std::vector<u32> pattern = gltest::Pattern(16, 8);
    Gfx_UploadScreen(pattern.data(), 16, 8, 0, 0);
    // Called without destroying the first device, so Gfx_CreateDevice itself has to drop the old
    // context and its textures.
    ASSERT_TRUE(Gfx_CreateDevice(false, false, false)) << g_log;
    EXPECT_NE(g_dev.context, nullptr);
    EXPECT_EQ(wglGetCurrentContext(), g_dev.context);
    EXPECT_EQ(g_frame.uploadedWidth, 0u);  // the old device's screen went with it
    std::vector<u32> got = DrawPattern(32, 16, 0, 0, 0);
    ExpectSamePicture(got, gltest::Pattern(32, 16), 32);
}

// Does not use the fixture, so it sets the window, creates the device and destroys it by itself. A
// popup window has no frame, which lets its client area really be empty.
TEST(GfxGlZeroWindow, AWindowWithoutClientAreaGivesAOneByOneBackBuffer) {
    gltest::RegisterTestWindowClass();
    HWND window = CreateWindowW(L"KorvaneGlTestWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    RECT client;
    GetClientRect(window, &client);
    ASSERT_EQ(client.right - client.left, 0);
    Gfx_SetWindow(window, 0, GetModuleHandleW(nullptr));
    ASSERT_TRUE(Gfx_CreateDevice(false, false, false)) << g_log;
    // An empty client area counts as 1 x 1, so sizes derived from the back buffer are never zero.
    EXPECT_EQ(g_dev.backWidth, 1);
    EXPECT_EQ(g_dev.backHeight, 1);
    Gfx_DestroyDevice();
    DestroyWindow(window);
}

TEST(GfxGlOwnContext, ARendererOnAContextMadeByThePlugInLeavesTheContextToIt) {
    // As the SDL2 plug-in does: the window and context are made outside the renderer.
    HWND window = gltest::MakeWindow(320, 240, L"own context");
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR pfd;
    memset(&pfd, 0, sizeof(pfd));
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    // The pixel format must be set before wglCreateContext, which fails on a device context
    // without one.
    ASSERT_TRUE(SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd));
    HGLRC context = wglCreateContext(dc);
    ASSERT_TRUE(wglMakeCurrent(dc, context));

    // The size is passed in because the renderer is given no window of its own here, only the
    // context that is current on this thread.
    ASSERT_TRUE(Gfx_CreateDeviceOnCurrentContext(false, 320, 240)) << g_log;
    EXPECT_TRUE(Gfx_SupportsShaders());
    std::vector<u32> pattern = gltest::Pattern(100, 50);
    Gfx_UploadScreen(pattern.data(), 100, 50, 0, 0);
    Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    const f32 rect[4] = {10, 10, 100, 50};
    Gfx_DrawScreen(rect, 0);
    Gfx_PresentHdrTarget();  // no HDR target: nothing
    std::vector<u32> got = gltest::ReadPixelsTopDown(10, 10, 100, 50, 240);
    ExpectSamePicture(got, pattern, 100);
    Gfx_DestroyDevice();
    // Destroying the device must leave the foreign context current. The clear and the error check
    // that follow show that it still works.
    EXPECT_EQ(wglGetCurrentContext(), context);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // Taken down in reverse order: the context is released from the thread before it is deleted,
    // and the device context goes back before its window is destroyed.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(window, dc);
    DestroyWindow(window);
}

TEST(GfxGlNoWindow, CreateDeviceWithoutAWindowAnswersFalseSilently) {
    // The log is emptied and its hook installed first, so an empty log afterwards means that the
    // renderer really said nothing.
    g_log.clear();
    SGfxHostHooks hooks;
    hooks.logPrint = CaptureLog;
    Gfx_SetHostHooks(hooks);
    // Replaces the window that an earlier test may have left set in the renderer.
    Gfx_SetWindow(nullptr, 0, nullptr);
    EXPECT_FALSE(Gfx_CreateDevice(false, false, false));
    EXPECT_TRUE(g_log.empty()) << g_log;
}

}  // namespace

// The GL device and the screen path on a real context: the probe, the uploaded frame read back
// from its rectangle, padding, filtering, the fixed-function path, viewport, picture scale, the
// HDR target and its output pass, device re-creation, and a context the plug-in made itself.
#include "tests/plugins/gl_renderer/gl/gl_fixture.h"

using gltest::Rgba;
using namespace gfxtest;

namespace {

// Declared ahead because the fixed-function test uses it before its definition.
std::vector<u32> DrawScaled(u32 w, u32 h);

TEST_F(GfxGl, DeviceProbesMesaAndBuildsEveryProgram) {
    EXPECT_TRUE(Gfx_SupportsShaders());
    EXPECT_TRUE(Gfx_SupportsRenderTargets());
    EXPECT_TRUE(g_dev.caps.vertexBuffers && g_dev.caps.npot && g_dev.caps.multisample);
    EXPECT_GE(g_dev.caps.textureUnits, 4);
    EXPECT_LE(g_dev.caps.textureUnits, 16);
    // Fatal on purpose: the loop below reads through this pointer.
    ASSERT_TRUE(g_dev.builtins);
    for (s32 i = 0; i < kGfxProg_Count; ++i) EXPECT_TRUE(g_dev.builtins->built[i]) << i << "\n" << g_log;
    EXPECT_NE(g_log.find("0:OpenGL: "), std::string::npos) << g_log;
    EXPECT_NE(g_log.find("render targets 1"), std::string::npos) << g_log;
    SGfxCryPrograms cry;
    EXPECT_TRUE(Gfx_BuildCryPrograms(&cry)) << g_log;
    // Searched after the extra programs are built too, so a complaint from any of these builds
    // fails the test.
    EXPECT_EQ(g_log.find("error"), std::string::npos) << g_log;
}

TEST_F(GfxGl, UploadedFrameReadsBackExactlyInItsRectangle) {
    std::vector<u32> got = DrawPattern(326, 240, 37, 51, 0);
    ExpectSamePicture(got, gltest::Pattern(326, 240), 326);
    // Outside the rectangle only the clear colour.
    std::vector<u32> left = gltest::ReadPixelsTopDown(36, 51, 1, 240, kHeight);
    for (u32 p : left) EXPECT_EQ(p & 0xFFFFFF, 0u);
    s32 w = 0, h = 0;
    u8 tag = 0;
    // The size reported is that of the uploaded frame.
    EXPECT_EQ(Gfx_GetScreenInfo(&w, &h, &tag), 7);
    EXPECT_EQ(w, 326);
    EXPECT_EQ(h, 240);
}

TEST_F(GfxGl, WithoutNonPowerOfTwoTexturesTheFrameIsPaddedWithBlack) {
    // Changed on the live device before anything is uploaded, because the texture's size is
    // settled by the upload inside DrawPattern.
    g_dev.caps.npot = false;
    std::vector<u32> got = DrawPattern(326, 240, 10, 20, 0);
    ExpectSamePicture(got, gltest::Pattern(326, 240), 326);
    EXPECT_EQ(g_frame.textureWidth, 512u);
    EXPECT_EQ(g_frame.textureHeight, 256u);
    // Only part of the texture holds the frame, so the coordinates have to stop at 326/512 and
    // 240/256 or the padding would be drawn as well.
    EXPECT_FLOAT_EQ(g_frame.uScale, 326.0f / 512.0f);
    EXPECT_FLOAT_EQ(g_frame.vScale, 240.0f / 256.0f);
    std::vector<u32> texels(512 * 256);
    Gfx_BindTexture(0, g_frame.screenTexture);
    // Reads the whole texture back, since the padding cannot be seen on the screen.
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
                // The padding is zero in alpha as well as in colour.
                wrong += t != 0;
            }
        }
    // 131072 - 78240 = 52832 padding texels. Counting them shows that the loop visited both
    // regions.
    EXPECT_EQ(padding, 512u * 256 - 326 * 240);
    EXPECT_EQ(wrong, 0u);
}

TEST_F(GfxGl, PointSamplingFlagSwitchesTheFilterWithoutReallocating) {
    // Drawn twice as large: linear filtering blends neighbours, point sampling repeats texels.
    std::vector<u32> pattern = gltest::Pattern(64, 32);
    const f32 rect[4] = {0, 0, 128, 64};
    Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
    Gfx_UploadScreen(pattern.data(), 64, 32, 0, 0);
    // Kept to show that the second upload, equal in size and different only in its flag, goes into
    // the same texture.
    const u32 texture = g_frame.screenTexture;
    Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    Gfx_DrawScreen(rect, 0);
    std::vector<u32> linear = gltest::ReadPixelsTopDown(0, 0, 128, 64, kHeight);
    GLint filter = 0;
    // Reads the texture still bound after the draw; the later query binds it explicitly.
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
            // At twice the size each texel covers 2 x 2 pixels, so pixel (x, y) must equal texel
            // (x/2, y/2).
            pointWrong += point[y * 128 + x] != pattern[(y / 2) * 64 + x / 2];
            linearDiffers += linear[y * 128 + x] != pattern[(y / 2) * 64 + x / 2];
        }
    EXPECT_EQ(pointWrong, 0u);
    // Linear filtering must change more than half of the 8192 pixels, otherwise the comparison
    // would not tell the two filters apart.
    EXPECT_GT(linearDiffers, 128u * 64 / 2);
}

TEST_F(GfxGl, DrawScreenBeforeAnyUploadLeavesTheClearColour) {
    Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
    // The buffer is painted white first. Black pixels afterwards then come from the clear in
    // Gfx_BeginFrame and not from what was there before.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    const f32 rect[4] = {0, 0, 100, 100};
    Gfx_DrawScreen(rect, 0);
    std::vector<u32> got = gltest::ReadPixelsTopDown(0, 0, 100, 100, kHeight);
    for (u32 p : got) ASSERT_EQ(p & 0xFFFFFF, 0u);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FLOAT_EQ(g_frame.uiScale, 1.0f);
}

TEST_F(GfxGl, UiScaleFollowsTheBackBufferHeight) {
    Gfx_SetViewport(0, 0, 640, 960, 1.0f, 1.0f, false);
    Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    // A back buffer 960 lines high doubles the scale.
    EXPECT_FLOAT_EQ(g_frame.uiScale, 2.0f);
    // A height of 0 is raised to 1, so that later divisions by the height have something to divide
    // by.
    Gfx_SetViewport(0, 0, 640, 0, 1.0f, 1.0f, false);
    EXPECT_EQ(g_dev.backHeight, 1);
}

TEST_F(GfxGlCompat, ForceCompatDrawsTheSamePictureFixedFunction) {
    EXPECT_FALSE(Gfx_SupportsShaders());
    EXPECT_FALSE(Gfx_SupportsRenderTargets());
    EXPECT_FALSE(g_dev.caps.vertexBuffers);
    EXPECT_EQ(g_dev.caps.textureUnits, 1);
    // The program table exists in this mode too, with each entry marked as not built, so code may
    // look into it without knowing the path in use.
    ASSERT_TRUE(g_dev.builtins);
    for (s32 i = 0; i < kGfxProg_Count; ++i) EXPECT_FALSE(g_dev.builtins->built[i]);
    std::vector<u32> got = DrawPattern(326, 240, 37, 51, 0);
    ExpectSamePicture(got, gltest::Pattern(326, 240), 326);
    SGfxCryPrograms cry;
    EXPECT_FALSE(Gfx_BuildCryPrograms(&cry));
}

TEST_F(GfxGlCompat, PictureScaleReachesOnlyShaderDrawing) {
    std::vector<u32> pattern = gltest::Pattern(32, 16);
    // The helper asks for twice the width, and the fixed-function path ignores it: columns 0 to 31
    // must hold the plain picture and columns 32 to 63 only the clear colour.
    std::vector<u32> got = DrawScaled(32, 16);
    size_t wrong = 0;
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 64; ++x) wrong += x < 32 ? got[y * 64 + x] != pattern[y * 32 + x] : (got[y * 64 + x] & 0xFFFFFF) != 0;
    EXPECT_EQ(wrong, 0u);
}

TEST_F(GfxGl, SwapIntervalIsSetOnlyWhenVsyncChanges) {
    Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, true);
    // The count so far is taken as the base, as creating the device may already have set the
    // interval; only the differences matter below.
    const int calls = g_swapIntervalCalls;
    EXPECT_GE(calls, 1);
    EXPECT_EQ(g_lastSwapInterval, 1);
    // The same setting again must not reach the driver.
    Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, true);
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
    Gfx_SetViewport(0, 0, kWidth, kHeight, 2.0f, 1.0f, false);
    Gfx_UploadScreen(pattern.data(), w, h, 0, kGfxScreenFlag_Point);
    Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    const f32 rect[4] = {0, 0, (f32)w, (f32)h};
    Gfx_DrawScreen(rect, 0);
    // Reads twice the picture's width, so the caller sees both the widened picture and, where the
    // scale has no effect, the empty half beside it.
    std::vector<u32> got = gltest::ReadPixelsTopDown(0, 0, (int)w * 2, (int)h, kHeight);
    // Set back only after the pixels are read, so that later drawing is not widened.
    Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
    return got;
}

TEST_F(GfxGl, PictureScaleWidensTheShaderDrawnPicture) {
    std::vector<u32> pattern = gltest::Pattern(32, 16);
    std::vector<u32> got = DrawScaled(32, 16);
    size_t wrong = 0;
    // Each texel is repeated once to the right, hence x / 2, while rows are unchanged. The picture
    // starts at x = 0, so scaling leaves its left edge where it is.
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 64; ++x) wrong += got[y * 64 + x] != pattern[y * 32 + x / 2];
    EXPECT_EQ(wrong, 0u);
}

// The renderer keeps its own record of bound textures, and GL may hand out a deleted name again. A
// stale entry could then pass for the new texture, so deleting has to clear the record, turn
// texturing off on that unit and go back to unit 0.
TEST_F(GfxGl, DeletingATextureBoundOnUnitOneLeavesUnitZeroActive) {
    u32 name = 0;
    glGenTextures(1, &name);
    Gfx_EnableTexturing(1, true);
    // A generated name becomes a texture only when it is first bound, so without this the
    // glIsTexture check at the end would hold for the wrong reason.
    Gfx_BindTexture(1, name);
    EXPECT_EQ(g_draw.activeUnit, 1);
    Gfx_DeleteTexture(name);
    EXPECT_EQ(g_draw.boundTexture[1], 0u);
    EXPECT_FALSE(g_draw.texturing[1]);
    EXPECT_EQ(g_draw.activeUnit, 0);
    GLint active = 0;
    // Asks GL itself, since the record and the real active unit could have drifted apart.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(GfxGl, HdrOutputFallsBackOrDrawsThroughTheHdrTarget) {
    // The fixture's device was made without HDR, so it has to go before one is asked for with HDR.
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
    // Raised only around the creation and lowered before the assertion, so a failed creation does
    // not leave it set for later tests.
    g_dev.hdrFormat = true;
    const bool created = Gfx_CreateDevice(false, true, false);
    g_dev.hdrFormat = false;
    ASSERT_TRUE(created) << g_log;
    ASSERT_TRUE(g_dev.hdrTarget);
    ASSERT_TRUE(g_dev.hdrProgram && g_dev.hdrProgram->valid);
    g_dev.singleBuffered = true;  // Present finishes instead of swapping, so the back buffer stays readable

    std::vector<u32> pattern = gltest::Pattern(64, 48);
    Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
    // Clears the window's own framebuffer and not the HDR target, which makes it known to be black
    // before the frame is drawn.
    g_gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    Gfx_UploadScreen(pattern.data(), 64, 48, 0, kGfxScreenFlag_Point);
    Gfx_BeginFrame(0.0, 1.0f / 2.2f, 1.0f, 1.0f);
    const f32 rect[4] = {3, 4, 64, 48};
    Gfx_DrawScreen(rect, 0);
    EXPECT_EQ(g_dev.hdrTarget->width, kWidth);
    // Bound directly so that the read below sees the window and not the off-screen target.
    g_gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    std::vector<u32> before = gltest::ReadPixelsTopDown(3, 4, 64, 48, kHeight);
    for (u32 p : before) ASSERT_EQ(p & 0xFFFFFF, 0u);  // nothing reached the window yet
    // Undoes the direct bind above before the frame is presented.
    Gfx_BindMainTarget();
    Gfx_Present();
    std::vector<u32> after = gltest::ReadPixelsTopDown(3, 4, 64, 48, kHeight);
    // Linearised, then raised to 1/2.2 again: the picture within rounding.
    int worst = 0;
    for (size_t i = 0; i < after.size(); ++i)
        for (int lane = 0; lane < 24; lane += 8)
            worst = std::max(worst, std::abs((int)((after[i] >> lane) & 255) - (int)((pattern[i] >> lane) & 255)));
    // Two steps per channel are allowed for the trip through the power curve and back.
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
            // With gamma 1 the output pass does not undo the linearisation, so a full channel
            // gives 1 * 0.5 * 255 = 127.5, rounded to 128.
            const int want = (int)std::lround(std::pow(c, 2.2) * 0.5 * 255.0);
            worst = std::max(worst, std::abs((int)((after[i] >> lane) & 255) - want));
        }
    EXPECT_LE(worst, 2);
    g_dev.singleBuffered = false;
}

// Draws a w x 1 quad through `program` into an RGBA target with the given textures on units 0
TEST_F(GfxGl, DestroyAndCreateAgainOnTheSameWindow) {
    // Windows lets a window's pixel format be set only once, so the second creation has to manage
    // with the format already on the window.
    Gfx_DestroyDevice();
    EXPECT_FALSE(g_dev.context);
    EXPECT_TRUE(Gfx_CreateDevice(false, false, false)) << g_log;
    std::vector<u32> got = DrawPattern(32, 16, 0, 0, 0);
    ExpectSamePicture(got, gltest::Pattern(32, 16), 32);
}

TEST_F(GfxGl, ASecondCreateDeviceReplacesTheFirst) {
    std::vector<u32> pattern = gltest::Pattern(16, 8);
    // Leaves a frame 16 wide behind, so the zero width checked after the second creation shows a
    // real reset.
    Gfx_UploadScreen(pattern.data(), 16, 8, 0, 0);
    // Called without Gfx_DestroyDevice: the creation itself has to take down the old device and
    // leave its new context current.
    ASSERT_TRUE(Gfx_CreateDevice(false, false, false)) << g_log;
    EXPECT_NE(g_dev.context, nullptr);
    EXPECT_EQ(wglGetCurrentContext(), g_dev.context);
    EXPECT_EQ(g_frame.uploadedWidth, 0u);  // the old device's screen went with it
    std::vector<u32> got = DrawPattern(32, 16, 0, 0, 0);
    ExpectSamePicture(got, gltest::Pattern(32, 16), 32);
}

TEST(GfxGlZeroWindow, AWindowWithoutClientAreaGivesAOneByOneBackBuffer) {
    // Needed here because the window is not made through MakeWindow, which would register the
    // class.
    gltest::RegisterTestWindowClass();
    // A popup has no frame, so a size of 0 x 0 gives a client area of 0 x 0, which the assertion
    // below confirms before the renderer sees the window.
    HWND window = CreateWindowW(L"KorvaneGlTestWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    RECT client;
    GetClientRect(window, &client);
    ASSERT_EQ(client.right - client.left, 0);
    Gfx_SetWindow(window, 0, GetModuleHandleW(nullptr));
    ASSERT_TRUE(Gfx_CreateDevice(false, false, false)) << g_log;
    EXPECT_EQ(g_dev.backWidth, 1);
    EXPECT_EQ(g_dev.backHeight, 1);
    // The device goes before its window, as its context draws to that window.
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
    // The format has to be on the device context before wglCreateContext can make a GL context for
    // it.
    ASSERT_TRUE(SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd));
    HGLRC context = wglCreateContext(dc);
    ASSERT_TRUE(wglMakeCurrent(dc, context));

    // Works on whatever context is current, so wglMakeCurrent must come first. The size is passed
    // in because no window was given to the renderer.
    ASSERT_TRUE(Gfx_CreateDeviceOnCurrentContext(false, 320, 240)) << g_log;
    EXPECT_TRUE(Gfx_SupportsShaders());
    std::vector<u32> pattern = gltest::Pattern(100, 50);
    Gfx_UploadScreen(pattern.data(), 100, 50, 0, 0);
    Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    const f32 rect[4] = {10, 10, 100, 50};
    Gfx_DrawScreen(rect, 0);
    Gfx_PresentHdrTarget();  // no HDR target: nothing
    // The last argument is this window's height, needed to turn GL's bottom-up rows around; it is
    // not the fixture's height.
    std::vector<u32> got = gltest::ReadPixelsTopDown(10, 10, 100, 50, 240);
    ExpectSamePicture(got, pattern, 100);
    Gfx_DestroyDevice();
    // Destroying the device frees the renderer's objects only: the context must stay current and,
    // as the clear below shows, still take GL calls.
    EXPECT_EQ(wglGetCurrentContext(), context);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // Taken down in reverse order: the context is released before it is deleted, and the window
    // goes last.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(window, dc);
    DestroyWindow(window);
}

TEST(GfxGlNoWindow, CreateDeviceWithoutAWindowAnswersFalseSilently) {
    // Emptied first, so that anything found at the end was logged by this creation.
    g_log.clear();
    SGfxHostHooks hooks;
    hooks.logPrint = CaptureLog;
    // The hook is set so that a message would be captured; without it the empty log would say
    // nothing.
    Gfx_SetHostHooks(hooks);
    // Takes away any window an earlier test has set.
    Gfx_SetWindow(nullptr, 0, nullptr);
    EXPECT_FALSE(Gfx_CreateDevice(false, false, false));
    EXPECT_TRUE(g_log.empty()) << g_log;
}


}  // namespace

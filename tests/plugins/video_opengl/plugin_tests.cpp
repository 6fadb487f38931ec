// Korvane_Video_OpenGL as the program sees it: loaded from "Plugins" under Wine, its identity and
// record, a device on a real window (Mesa llvmpipe through Wine's WGL), the emulated frame read
// back before Present, the fixed-function path and teardown.
#include <gtest/gtest.h>

#include <vector>

#include "tests/plugins/gl_renderer/gl_window.h"
#include "tests/plugins/video_opengl/plugin_host.h"

namespace {

using gltest::HostLog;

constexpr int kWidth = 640, kHeight = 480;

// The suite loads the plug-in once and the tests share its record and window, so a device left by
// one test is still there for the next. A failed ASSERT returns before the closing DestroyDevice;
// the two tests that begin with DestroyDevice clear such a leftover.
class VideoOpenGL : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        // A failed load is recorded, not reported, at this point; the window is made either way.
        s_loaded = gltest::LoadVideoPlugin(&s_plugin, &error);
        s_error = error;
        s_window = gltest::MakeWindow(kWidth, kHeight, L"Korvane_Video_OpenGL test");
    }
    // A fatal failure here makes gtest skip the test body, so the null function pointers of an
    // unloaded record are not called.
    void SetUp() override { ASSERT_TRUE(s_loaded) << s_error; }
    const SPluginInterface& R() const { return s_plugin.record; }

    // Draws the frame 1:1 at (x, y) and reads the same rectangle back. The read has to come before
    // Present, since a swap leaves the back buffer's contents undefined.
    std::vector<u32> DrawFrame(const std::vector<u32>& frame, u32 w, u32 h, int x, int y) {
        R().SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
        R().UploadScreen(frame.data(), w, h, 3, 0);
        R().BeginFrame(16.0, 1.0f, 1.0f, 1.0f);
        const f32 rect[4] = {(f32)x, (f32)y, (f32)w, (f32)h};
        R().DrawScreen(rect, 0);
        glFinish();
        return gltest::ReadPixelsTopDown(x, y, (int)w, (int)h, kHeight);
    }

    static gltest::LoadedVideoPlugin s_plugin;
    static bool s_loaded;
    static std::string s_error;
    static HWND s_window;
};
gltest::LoadedVideoPlugin VideoOpenGL::s_plugin;
bool VideoOpenGL::s_loaded = false;
std::string VideoOpenGL::s_error;
HWND VideoOpenGL::s_window = nullptr;

// The length difference is added to the mismatches, so a short read cannot pass: 10 words against
// 8 equal ones count as 2.
size_t CountDifferent(const std::vector<u32>& a, const std::vector<u32>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

TEST_F(VideoOpenGL, IdentityAndRecord) {
    EXPECT_EQ(s_plugin.version, 5);
    EXPECT_EQ(R().GetKind(), (s32)kPluginKind_Video);
    ASSERT_TRUE(R().GetGraphicsApi);
    EXPECT_EQ(R().GetGraphicsApi(), kGfxApi_OpenGL);
    EXPECT_EQ(R().GetKind, R().GetGraphicsApi);  // one function answers both
    EXPECT_STREQ(R().GetDescription(), "Stock OpenGL video component.");
    EXPECT_NE(R().GetAuthor(), nullptr);
    // Nothing outside the video and common slots.
    const void* const* slots = reinterpret_cast<const void* const*>(&R());
    // Offsets are in bytes and slots hold 8-byte pointers, so 328 is slot 41. The loader zeroes
    // the record before Init, so a null slot is one that Init left alone. Offsets 768 and 776 lie
    // between the two loops and are not checked.
    for (size_t offset = 328; offset <= 760; offset += 8) EXPECT_EQ(slots[offset / 8], nullptr) << offset;
    for (size_t offset = 784; offset <= 856; offset += 8) EXPECT_EQ(slots[offset / 8], nullptr) << offset;
    for (size_t offset : {0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 224, 232, 256, 272, 288, 296, 304, 312, 320})
        EXPECT_NE(slots[offset / 8], nullptr) << offset;
    HMODULE m = s_plugin.module;
    EXPECT_TRUE(GetProcAddress(m, "KorvanePlugin_GetAPIVersion") && GetProcAddress(m, "KorvanePlugin_Init"));
}

TEST_F(VideoOpenGL, DeviceDrawsTheFrameAndLogsItsCapabilities) {
    R().DestroyDevice();
    // Emptied so that the searches below see just what this CreateDevice logs; the "0:" they look
    // for is the level HostLogPrint puts before the text.
    HostLog().clear();
    R().SetWindow(s_window, 0, GetModuleHandleW(nullptr));
    ASSERT_TRUE(R().CreateDevice(0, false, false)) << HostLog();
    EXPECT_NE(HostLog().find("0:OpenGL: "), std::string::npos) << HostLog();
    EXPECT_NE(HostLog().find("shaders 1"), std::string::npos) << HostLog();
    EXPECT_TRUE(R().SupportsShaders());
    EXPECT_TRUE(R().SupportsRenderTargets());

    std::vector<u32> frame = gltest::Pattern(326, 240);
    // The picture is centred: (640 - 326) / 2 = 157 and (480 - 240) / 2 = 120.
    std::vector<u32> got = DrawFrame(frame, 326, 240, 157, 120);
    EXPECT_EQ(CountDifferent(got, frame), 0u);
    s32 w = 0, h = 0;
    u8 tag = 0;
    // The 3 is the format DrawFrame handed to UploadScreen.
    EXPECT_EQ(R().GetScreenInfo(&w, &h, &tag), 3);
    EXPECT_EQ(w, 326);
    EXPECT_EQ(h, 240);
    R().Present();
    R().Finish();

    // Point sampling at twice the size repeats every texel.
    R().UploadScreen(frame.data(), 326, 240, 3, 8);
    R().BeginFrame(32.0, 1.0f, 1.0f, 1.0f);
    // Twice 326 is 652, wider than the window, so the last 12 columns fall outside; the read stops
    // at column 639, which shows texel 319.
    const f32 rect[4] = {0, 0, 652, 480};
    R().DrawScreen(rect, 0);
    std::vector<u32> big = gltest::ReadPixelsTopDown(0, 0, 640, 480, kHeight);
    size_t wrong = 0;
    for (u32 y = 0; y < 480; ++y)
        for (u32 x = 0; x < 640; ++x) wrong += big[y * 640 + x] != frame[(y / 2) * 326 + x / 2];
    EXPECT_EQ(wrong, 0u);

    // Textures through the record.
    SGfxTexture* tex = nullptr;
    std::vector<u32> pixels(16, gltest::Rgba(9, 8, 7));
    ASSERT_TRUE(R().CreateTexture(&tex, pixels.data(), 1, 4, 4, 1, 0));
    EXPECT_EQ(tex->kind, 0);
    EXPECT_EQ(tex->live, 1);
    EXPECT_NE(R().GetTextureHandle(tex), 0u);
    R().ReleaseTexture(tex);
    SGfxTexture* rt = nullptr;
    ASSERT_TRUE(R().CreateRenderTarget(&rt, 0, 64, 64));
    EXPECT_EQ(rt->kind, 1);
    R().ReleaseTexture(rt);
    R().DestroyDevice();
}

TEST_F(VideoOpenGL, ForceCompatGivesTheSamePictureWithoutShaders) {
    R().SetWindow(s_window, 0, GetModuleHandleW(nullptr));
    HostLog().clear();
    // The first argument is 1 here and 0 in the other tests; the log and both capability queries
    // must then report no shaders.
    ASSERT_TRUE(R().CreateDevice(1, false, false)) << HostLog();
    EXPECT_FALSE(R().SupportsShaders());
    EXPECT_FALSE(R().SupportsRenderTargets());
    EXPECT_NE(HostLog().find("vertex buffers 0, shaders 0"), std::string::npos) << HostLog();
    std::vector<u32> frame = gltest::Pattern(326, 240);
    EXPECT_EQ(CountDifferent(DrawFrame(frame, 326, 240, 157, 120), frame), 0u);
    SGfxTexture* rt = nullptr;
    // Creation has to fail here, in step with SupportsRenderTargets answering false.
    EXPECT_FALSE(R().CreateRenderTarget(&rt, 1, 64, 64));
    R().Present();
    R().DestroyDevice();
}

TEST_F(VideoOpenGL, SingleBufferedDeviceDrawsToTheFrontBuffer) {
    R().SetWindow(s_window, 0, GetModuleHandleW(nullptr));
    // The last argument asks for a single buffer, which the GL_FRONT draw buffer below confirms.
    ASSERT_TRUE(R().CreateDevice(0, false, true)) << HostLog();
    GLint drawBuffer = 0;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    EXPECT_EQ(drawBuffer, GL_FRONT);
    std::vector<u32> frame = gltest::Pattern(64, 48);
    R().SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
    R().UploadScreen(frame.data(), 64, 48, 0, 0);
    R().BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    const f32 rect[4] = {0, 0, 64, 48};
    R().DrawScreen(rect, 0);
    R().Present();  // waits for the GPU instead of swapping
    // Without a swap the picture stays where it was drawn, so here it can be read after Present.
    glReadBuffer(GL_FRONT);
    EXPECT_EQ(CountDifferent(gltest::ReadPixelsTopDown(0, 0, 64, 48, kHeight), frame), 0u);
    R().DestroyDevice();
}

TEST_F(VideoOpenGL, CallsWithoutADeviceAreIgnored) {
    R().DestroyDevice();
    std::vector<u32> frame(16, 0);
    R().UploadScreen(frame.data(), 4, 4, 1, 0);
    // Start values that differ from the expected zeros, so the checks show that GetScreenInfo
    // wrote both sizes and that the 4 x 4 upload was not kept.
    s32 w = -1, h = -1;
    u8 tag = 9;
    R().GetScreenInfo(&w, &h, &tag);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    // With no window CreateDevice must answer false and log nothing.
    R().SetWindow(nullptr, 0, nullptr);
    HostLog().clear();
    EXPECT_FALSE(R().CreateDevice(0, false, false));
    EXPECT_TRUE(HostLog().empty()) << HostLog();
}

}  // namespace

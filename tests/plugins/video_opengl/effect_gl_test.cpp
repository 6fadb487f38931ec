// Screen effects through the program's own effect manager and loader with Korvane_Video_OpenGL
// under Wine + Xvfb: the effect files shipped in "Data/ScreenEffects" (pass-through, two-pass blur,
// scan lines) and the generated two-renderer effect read back against models of them, a two-pass effect
// that samples its first pass's previous-frame buffer and the frame count, pass blocks beside common
// blocks, and load failures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/screen_effect_manager.h"
#include "core/file.h"
#include "core/platform.h"
#include "tests/app/plugin_host/plugin_test_support.h"
#include "tests/plugins/gl_renderer/gl_window.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// Test-only effects, written beside the shipped ones.
const char kVertex[] = R"(#version 130
#extension GL_ARB_explicit_attrib_location : require
layout(location = 0) in vec3 inPos;
layout(location = 1) in vec2 inUV;
uniform mat4 mvp;
out vec2 uv;
void main() { gl_Position = mvp * vec4(inPos, 1.0); uv = inUV; }
)";

// Pass 0 keeps the frame count in red and last frame's red (its own alternate buffer) in green.
const char kCountPixel[] = R"(#version 130
uniform sampler2D lastFrame;
uniform uint frames;
in vec2 uv;
void main() { gl_FragColor = vec4(float(frames % 256u) / 255.0, texture(lastFrame, uv).r, 0.0, 1.0); }
)";
const char kShowPixel[] = R"(#version 130
uniform sampler2D counter;
in vec2 uv;
void main() { gl_FragColor = texture(counter, vec2(0.5, 0.5)); }
)";
const char kCountEffect[] = R"({"SornPostStack": {"Passes": [
  {"Name": "count", "VertexGLSL": "vs.glsl", "PixelGLSL": "count.glsl", "RTSizeType": "Explicit", "RTScale": [4, 4],
   "TextureProviders": [{"Name": "lastFrame", "SourceType": "NamedPass", "RefName": "count", "SourceAltBuffer": true}],
   "DataBlocks": [{"Type": "Loose", "DataProviders": [
      {"Name": "mvp", "Type": "float4x4", "SourceType": "MVP"},
      {"Name": "frames", "Type": "uint32", "SourceType": "FrameCount"}]}]},
  {"Name": "show", "VertexGLSL": "vs.glsl", "PixelGLSL": "show.glsl",
   "TextureProviders": [{"Name": "counter", "SourceType": "PreviousPass"}],
   "DataBlocks": [{"Type": "Loose", "DataProviders": [{"Name": "mvp", "Type": "float4x4", "SourceType": "MVP"}]}]}]}})";

// A common block and a pass block, each with its own colour.
const char kBlocksPixel[] = R"(#version 130
#extension GL_ARB_uniform_buffer_object : require
layout(std140) uniform Shared { vec4 sharedColour; };
layout(std140) uniform Own { vec4 ownColour; };
in vec2 uv;
void main() { gl_FragColor = vec4(sharedColour.r, ownColour.g, 0.0, 1.0); }
)";
const char kBlocksEffect[] = R"({"SornPostStack": {
  "CommonDataBlocks": [{"Name": "Shared", "Type": "ConstantBuffer", "Size": 16,
     "DataProviders": [{"Name": "c", "Type": "float4", "InlineData": [1, 0, 0, 1], "Offset": 0}]}],
  "Passes": [{"Name": "only", "VertexGLSL": "vs.glsl", "PixelGLSL": "blocks.glsl",
   "DataBlocks": [{"Type": "Loose", "DataProviders": [{"Name": "mvp", "Type": "float4x4", "SourceType": "MVP"},
                                                     {"Name": "flag", "Type": "bool", "SourceType": "Constant1"}]},
                  {"Name": "Own", "Type": "ConstantBuffer", "Size": 16,
                   "DataProviders": [{"Name": "o", "Type": "float4", "InlineData": [0, 1, 0, 1], "Offset": 0}]}]}]}})";

const char kMissingEffect[] = R"({"SornPostStack": {"Passes": [
  {"Name": "p", "VertexGLSL": "vs.glsl", "PixelGLSL": "nowhere.glsl"}]}})";

class EffectGl : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_window = gltest::MakeWindow(kWidth, kHeight, L"Korvane screen effects"); }

    void SetUp() override {
        plugtest::FreshConfig();
        g_pluginLoader = new CKorvanePluginLoader();
        Fx_InstallEffectManager();
        std::wstring dir = std::wstring(File_GetExeDir()) + L"Data\\ScreenEffects\\korv_gl_fx_test";
        Plat_CreateDirectory(dir.c_str());
        m_dir = dir + L"\\";
        Write(L"vs.glsl", kVertex);
        Write(L"count.glsl", kCountPixel);
        Write(L"show.glsl", kShowPixel);
        Write(L"count.sstack", kCountEffect);
        Write(L"blocks.glsl", kBlocksPixel);
        Write(L"blocks.sstack", kBlocksEffect);
        Write(L"missing.sstack", kMissingEffect);
        SLoadedPlugin* plugin = g_pluginLoader->Load(L"Korvane_Video_OpenGL", kPluginKind_Video);
        ASSERT_NE(plugin, nullptr);
        m_video = &plugin->record;
        m_video->SetWindow(s_window, 0, GetModuleHandleW(nullptr));
        ASSERT_TRUE(m_video->CreateDevice(0, false, false));
    }
    void TearDown() override {
        if (m_video) {
            Fx_UnloadScreenEffect(g_screenEffect, m_video);
            m_video->DestroyDevice();
        }
        delete g_pluginLoader;
        g_pluginLoader = nullptr;
        plugtest::ReleaseConfig();
    }
    void Write(const wchar_t* name, const std::string& text) {
        File_WriteAll(text.data(), text.size(), (m_dir + name).c_str());
    }

    // One frame of the picture at (x, y), read back where it lands.
    std::vector<u32> Frame(const std::vector<u32>& picture, u32 w, u32 h, int x, int y) {
        const SPluginInterface& r = *m_video;
        r.SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
        r.UploadScreen(picture.data(), w, h, 0, 0x8);
        r.BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
        const f32 rect[4] = {(f32)x, (f32)y, (f32)w, (f32)h};
        r.DrawScreen(rect, 0);
        glFinish();
        return gltest::ReadPixelsTopDown(x, y, (int)w, (int)h, kHeight);
    }

    SPluginInterface* m_video = nullptr;
    std::wstring m_dir;
    inline static HWND s_window = nullptr;
};

int Channel(u32 p, int c) { return (int)((p >> (c * 8)) & 255); }

TEST_F(EffectGl, PassThroughShowsThePictureUnchanged) {
    ASSERT_TRUE(Fx_LoadScreenEffect(g_screenEffect, L"passthrough.sstack"));
    const std::vector<u32> picture = gltest::Pattern(96, 64);
    std::vector<u32> got = Frame(picture, 96, 64, 100, 50);
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += (got[i] & 0xFFFFFF) != (picture[i] & 0xFFFFFF);
    EXPECT_EQ(differ, 0u);
}

TEST_F(EffectGl, TwoPassBlurSpreadsAPointBothWays) {
    ASSERT_TRUE(Fx_LoadScreenEffect(g_screenEffect, L"blur.sstack"));
    std::vector<u32> picture(32 * 32, gltest::Rgba(0, 0, 0));
    picture[10 * 32 + 10] = gltest::Rgba(255, 255, 255);
    std::vector<u32> got = Frame(picture, 32, 32, 200, 100);
    // The kernel (1/4, 1/2, 1/4) in each direction: 1/4 at the point, 1/8 beside it, 1/16 diagonally.
    const int want[3][3] = {{16, 32, 16}, {32, 64, 32}, {16, 32, 16}};
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            EXPECT_NEAR(Channel(got[(10 + dy) * 32 + 10 + dx], 0), want[dy + 1][dx + 1], 2) << dx << "," << dy;
    EXPECT_EQ(Channel(got[10 * 32 + 12], 0), 0);
    EXPECT_EQ(Channel(got[12 * 32 + 10], 0), 0);
}

TEST_F(EffectGl, ScanlinesHalveEveryOtherLine) {
    ASSERT_TRUE(Fx_LoadScreenEffect(g_screenEffect, L"scanlines.sstack"));
    const std::vector<u32> picture = gltest::Pattern(64, 40);
    std::vector<u32> got = Frame(picture, 64, 40, 10, 10);
    size_t bad = 0;
    for (u32 y = 0; y < 40; ++y)
        for (u32 x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) {
                const int src = Channel(picture[y * 64 + x], c);
                const int want = (y & 1) ? src / 2 : src;
                bad += std::abs(Channel(got[y * 64 + x], c) - want) > 1;
            }
    EXPECT_EQ(bad, 0u);
}

TEST_F(EffectGl, APassReadsItsOwnPreviousFrameAndTheFrameCount) {
    ASSERT_TRUE(Fx_LoadScreenEffect(g_screenEffect, L"korv_gl_fx_test\\count.sstack"));
    ASSERT_EQ(g_screenEffect->passes.size(), 2u);
    EXPECT_TRUE(g_screenEffect->passes[0].needsAltBuffer);
    const std::vector<u32> picture(16 * 16, gltest::Rgba(9, 9, 9));
    int lastRed = -1;
    for (int frame = 0; frame < 4; ++frame) {
        std::vector<u32> got = Frame(picture, 16, 16, 300, 300);
        const int red = Channel(got[8 * 16 + 8], 0), green = Channel(got[8 * 16 + 8], 1);
        if (lastRed >= 0) {
            EXPECT_EQ(red, (lastRed + 1) & 255) << frame;
            EXPECT_EQ(green, lastRed) << frame;  // last frame's output of the first pass
        } else {
            EXPECT_EQ(green, 0);  // its targets start cleared
        }
        lastRed = red;
    }
}

TEST_F(EffectGl, PassBlocksDoNotShareTheCommonBlocksBindingPoint) {
    plugtest::CLogCapture log;
    ASSERT_TRUE(Fx_LoadScreenEffect(g_screenEffect, L"korv_gl_fx_test\\blocks.sstack"));
    const std::vector<u32> picture(16 * 16, 0);
    std::vector<u32> got;
    for (int i = 0; i < 3; ++i) got = Frame(picture, 16, 16, 300, 300);
    EXPECT_EQ(got[0] & 0xFFFFFF, 0x00FFFFu);  // red from the common block, green from the pass block
    // The bool provider of a loose block is refused once, at load.
    size_t warnings = 0;
    for (const plugtest::SLogLine& line : log.Lines())
        warnings += line.level == 1 && line.text == "Invalid data type on provider 'flag'.\n";
    EXPECT_EQ(warnings, 1u);
}

// The effect that make_screen_effect.py writes for both plug-ins (its GLSL texts here, its DXBC packages
// in the Direct3D 12 plug-in's checks): every colour inverted.
TEST_F(EffectGl, TheGeneratedTwoRendererEffectInvertsThePicture) {
    ASSERT_TRUE(Fx_LoadScreenEffect(g_screenEffect, L"korv_d3d12_fx\\invert.sstack"));
    const std::vector<u32> picture = gltest::Pattern(48, 32);
    std::vector<u32> got = Frame(picture, 48, 32, 60, 40);
    size_t bad = 0;
    for (size_t i = 0; i < got.size(); ++i)
        for (int c = 0; c < 3; ++c) bad += std::abs(Channel(got[i], c) - (255 - Channel(picture[i], c))) > 1;
    EXPECT_EQ(bad, 0u);
}

TEST_F(EffectGl, AMissingShaderFailsTheLoad) {
    plugtest::CLogCapture log;
    EXPECT_FALSE(Fx_LoadScreenEffect(g_screenEffect, L"korv_gl_fx_test\\missing.sstack"));
    bool missing = false;
    for (const plugtest::SLogLine& line : log.Lines())
        missing |= line.level == 2 && line.text.rfind("Missing pixel shader: ", 0) == 0 &&
                   line.text.find("nowhere.glsl") != std::string::npos;
    EXPECT_TRUE(missing);
    // No effect is left: the picture is drawn plainly.
    const std::vector<u32> picture = gltest::Pattern(16, 16);
    std::vector<u32> got = Frame(picture, 16, 16, 20, 20);
    EXPECT_EQ(got[5] & 0xFFFFFF, picture[5] & 0xFFFFFF);
}

}  // namespace

// The shared renderer in Korvane_Video_D3D12 through the program's own loader under Wine + Xvfb: the HDR
// output preference, and screen effects from their package files through the program's effect manager
// (the generated effect of make_screen_effect.py, laid out under bin/Data/ScreenEffects/korv_d3d12_fx by
// the build, loads and draws frames; each broken effect is refused with its own reason, leaving no effect
// loaded).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/screen_effect_manager.h"
#include "tests/app/plugin_host/plugin_test_support.h"
#include "tests/plugins/video_d3d12/d3d12_window.h"

namespace {

constexpr int kRendererWidth = 320, kRendererHeight = 240;

bool Logged(const plugtest::CLogCapture& log, s32 level, const std::string& start) {
    for (const plugtest::SLogLine& line : log.Lines())
        if (line.level == level && line.text.rfind(start, 0) == 0) return true;
    return false;
}

void Frames(const SPluginInterface& r, int count, f32 hdrGamma = 1.0f, f32 hdrScale = 1.0f) {
    std::vector<u32> picture(64 * 48, 0xFF204080u);
    for (int i = 0; i < count; ++i) {
        r.UploadScreen(picture.data(), 64, 48, 0, 0);
        r.BeginFrame(0.0, hdrGamma, hdrScale, 1.0f);
        const f32 rect[4] = {20.0f, 20.0f, 256.0f, 192.0f};
        r.DrawScreen(rect, 0);
        r.Present();
        d3d12test::PumpMessages();
    }
}

bool LoggedAnywhere(const plugtest::CLogCapture& log, const std::string& part) {
    for (const plugtest::SLogLine& line : log.Lines())
        if (line.text.find(part) != std::string::npos) return true;
    return false;
}

// The plug-in through the program's loader (with its effect manager), given a window of its own; the
// loader's unload at the end frees the module.
class VideoD3D12Renderer : public ::testing::Test {
protected:
    void SetUp() override {
        plugtest::FreshConfig();
        g_pluginLoader = new CKorvanePluginLoader();
        Fx_InstallEffectManager();
        plugin = g_pluginLoader->Load(L"Korvane_Video_D3D12", kPluginKind_Video);
        ASSERT_NE(plugin, nullptr);
        window = d3d12test::MakeWindow(kRendererWidth, kRendererHeight, L"Korvane_Video_D3D12 renderer");
        plugin->record.SetWindow(window, 0, GetModuleHandleW(nullptr));
    }
    void TearDown() override {
        if (plugin) {
            Fx_UnloadScreenEffect(g_screenEffect, &plugin->record);
            plugin->record.DestroyDevice();
        }
        if (window) DestroyWindow(window);
        delete g_pluginLoader;
        g_pluginLoader = nullptr;
        plugtest::ReleaseConfig();
    }
    SLoadedPlugin* plugin = nullptr;
    HWND window = nullptr;
    plugtest::CLogCapture log;
};

TEST_F(VideoD3D12Renderer, HdrOutputDrawsThroughTheHdrTargetAndTheDefaultDoesNot) {
    const SPluginInterface& r = plugin->record;
    for (bool hdr : {true, false, true}) {
        SCOPED_TRACE(hdr ? "HDR output" : "default output");
        log.Clear();
        ASSERT_TRUE(r.CreateDevice(0, hdr, false));
        // The probe's line: the renderer found the layer's float back buffer and made its HDR program
        // and target (which BeginFrame binds and Present draws to the window with "hdrInfo").
        EXPECT_TRUE(LoggedAnywhere(log, hdr ? "HDR window 1," : "HDR window 0,"));
        r.SetViewport(0, 0, kRendererWidth, kRendererHeight, 1.0f, 1.0f, false);
        Frames(r, 10, 2.2f, 0.8f);
        r.DestroyDevice();
        for (const plugtest::SLogLine& line : log.Lines()) EXPECT_NE(line.level, 2) << line.text;
    }
}

TEST_F(VideoD3D12Renderer, TheGeneratedEffectLoadsFromItsPackagesAndBrokenOnesAreRefusedWithTheirReason) {
    const SPluginInterface& r = plugin->record;
    ASSERT_TRUE(r.CreateDevice(0, false, false));
    r.SetViewport(0, 0, kRendererWidth, kRendererHeight, 1.0f, 1.0f, false);
    ASSERT_TRUE(r.SupportsRenderTargets());

    // The effect whose pass names DXBC packages (and GLSL texts, which this plug-in leaves alone).
    ASSERT_TRUE(Fx_LoadScreenEffect(g_screenEffect, L"korv_d3d12_fx\\invert.sstack"));
    ASSERT_EQ(g_screenEffect->passes.size(), 1u);
    Frames(r, 5);
    for (const plugtest::SLogLine& line : log.Lines()) EXPECT_NE(line.level, 2) << line.text;

    const std::string rejected = "The video plugin rejected the screen effect";
    struct SCase {
        const wchar_t* file;
        const char* reason;
    };
    // A package the layer refuses fails only its own effect: the good one loads again after it.
    const SCase cases[] = {
        {L"no_passes.sstack", "Effect has no passes.\n"},
        {L"no_vertex_dxbc.sstack", "Effect pass is missing pixel/vertex shader data for this renderer.\n"},
        {L"glsl_only.sstack", "Effect pass is missing pixel/vertex shader data for this renderer.\n"},
        {L"missing_file.sstack", "Missing pixel shader: "},
        {L"empty_file.sstack", "Missing pixel shader: "},
        {L"invert.sstack", nullptr},
        {L"bad_package.sstack", "Shader compile/link error, screen effect can't be loaded.\n"},
        {L"invert.sstack", nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(plugtest::Narrow(c.file));
        log.Clear();
        const std::wstring name = std::wstring(L"korv_d3d12_fx\\") + c.file;
        const bool loaded = Fx_LoadScreenEffect(g_screenEffect, name.c_str());
        if (!c.reason) {
            // A refused effect leaves the plug-in able to load the next one.
            EXPECT_TRUE(loaded);
            EXPECT_EQ(g_screenEffect->passes.size(), 1u);
            Frames(r, 2);
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(Logged(log, 2, c.reason)) << c.reason;
        EXPECT_TRUE(Logged(log, 2, rejected));
        // The layer gives its own reason for a package it refused.
        if (std::wstring(c.file) == L"bad_package.sstack") {
            EXPECT_TRUE(Logged(log, 2, "Shader build error:\nInvalid shader data."));
        }
        EXPECT_TRUE(g_screenEffect->passes.empty());
        Frames(r, 1);  // and the frames go on without one
    }
}

}  // namespace

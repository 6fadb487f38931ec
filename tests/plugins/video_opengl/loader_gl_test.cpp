// Korvane_Video_OpenGL through the program's own plug-in loader under Wine + Xvfb: the loader's
// checks pass, the device's capability line reaches the host log through the services table, and
// the frame drawn through the loaded record reads back exactly.
#include <gtest/gtest.h>

#include <vector>

#include "app/plugin_host/plugin_loader.h"
#include "tests/app/plugin_host/plugin_test_support.h"
#include "tests/plugins/gl_renderer/gl_window.h"

namespace {

TEST(VideoOpenGLLoader, TheProgramsLoaderLoadsItAndItDrawsThroughTheRecord) {
    plugtest::FreshConfig();
    g_pluginLoader = new CKorvanePluginLoader();
    plugtest::CLogCapture log;
    SLoadedPlugin* plugin = g_pluginLoader->Load(L"Korvane_Video_OpenGL", kPluginKind_Video);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(g_pluginLoader->video.plugin, plugin);
    const SPluginInterface& r = plugin->record;
    EXPECT_EQ(r.GetKind(), (s32)kPluginKind_Video);
    EXPECT_EQ(r.GetGraphicsApi(), kGfxApi_OpenGL);

    const int width = 640, height = 480;
    HWND window = gltest::MakeWindow(width, height, L"Korvane_Video_OpenGL through the loader");
    r.SetWindow(window, 0, GetModuleHandleW(nullptr));
    ASSERT_TRUE(r.CreateDevice(0, false, false));
    bool capabilities = false;
    for (const plugtest::SLogLine& line : log.Lines())
        capabilities |= line.level == 0 && line.text.rfind("OpenGL: ", 0) == 0 &&
                        line.text.find("shaders 1") != std::string::npos;
    EXPECT_TRUE(capabilities);

    std::vector<u32> frame = gltest::Pattern(326, 240);
    r.SetViewport(0, 0, width, height, 1.0f, 1.0f, false);
    r.UploadScreen(frame.data(), 326, 240, 0, 0);
    r.BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    const f32 rect[4] = {100, 80, 326, 240};
    r.DrawScreen(rect, 0);
    std::vector<u32> got = gltest::ReadPixelsTopDown(100, 80, 326, 240, height);
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += got[i] != frame[i];
    EXPECT_EQ(differ, 0u);
    r.Present();
    r.DestroyDevice();
    DestroyWindow(window);

    delete g_pluginLoader;
    g_pluginLoader = nullptr;
    plugtest::ReleaseConfig();
}

}  // namespace

// Milliseconds per presented frame of Korvane_Video_OpenGL: UploadScreen + BeginFrame + DrawScreen
// + Present into a 1280 x 960 back buffer, with a new emulated frame every time. Runs under Wine
// (llvmpipe on Xvfb in CI). Usage: gl_present_bench [frames] [forcecompat].
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/plugins/gl_renderer/gl_window.h"
#include "tests/plugins/video_opengl/plugin_host.h"

namespace {

double Seconds() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)f.QuadPart;
}

// Presents `frames` frames of the given source size scaled into the back buffer; ms per frame.
double Run(const SPluginInterface& r, u32 fw, u32 fh, int frames, int bw, int bh, bool pointSampling) {
    std::vector<u32> a = gltest::Pattern(fw, fh), b(a.size());
    for (size_t i = 0; i < a.size(); ++i) b[i] = ~a[i] | 0xFF000000u;
    const f32 scale = (f32)bh / (f32)fh;
    const f32 rect[4] = {(bw - fw * scale) * 0.5f, 0.0f, fw * scale, (f32)bh};
    for (int i = 0; i < 10; ++i) {  // warm-up: texture allocation, program, driver caches
        r.UploadScreen(a.data(), fw, fh, 0, pointSampling ? 8 : 0);
        r.BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
        r.DrawScreen(rect, 0);
        r.Present();
    }
    r.Finish();
    const double start = Seconds();
    for (int i = 0; i < frames; ++i) {
        gltest::PumpMessages();
        const std::vector<u32>& frame = (i & 1) ? b : a;
        r.UploadScreen(frame.data(), fw, fh, 0, pointSampling ? 8 : 0);
        r.BeginFrame(i * 16.667, 1.0f, 1.0f, 1.0f);
        r.DrawScreen(rect, 0);
        r.Present();
    }
    r.Finish();
    return (Seconds() - start) * 1000.0 / frames;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? atoi(argv[1]) : 300;
    const bool forceCompat = argc > 2 && strcmp(argv[2], "forcecompat") == 0;
    gltest::LoadedVideoPlugin plugin;
    std::string error;
    if (!gltest::LoadVideoPlugin(&plugin, &error)) {
        fprintf(stderr, "plug-in: %s\n", error.c_str());
        return 1;
    }
    const SPluginInterface& r = plugin.record;
    const int bw = 1280, bh = 960;
    HWND window = gltest::MakeWindow(bw, bh, L"Korvane present benchmark");
    r.SetWindow(window, 0, GetModuleHandleW(nullptr));
    if (!r.CreateDevice(forceCompat ? 1 : 0, false, false)) {
        fprintf(stderr, "CreateDevice failed: %s\n", gltest::HostLog().c_str());
        return 1;
    }
    r.SetViewport(0, 0, bw, bh, 1.0f, 1.0f, false);
    const char* path = forceCompat ? "fixed-function" : "shaders";
    const struct {
        u32 w, h;
        bool point;
    } cases[] = {{326, 240, false}, {326, 240, true}, {652, 480, false}, {1280, 960, false}};
    for (const auto& c : cases) {
        double ms = Run(r, c.w, c.h, frames, bw, bh, c.point);
        printf("present %s %ux%u -> %dx%d %s: %.3f ms/frame (%d frames)\n", path, c.w, c.h, bw, bh,
               c.point ? "point" : "linear", ms, frames);
    }
    r.DestroyDevice();
    DestroyWindow(window);
    return 0;
}

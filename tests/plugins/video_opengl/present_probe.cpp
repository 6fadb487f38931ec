// Shows a frame through Korvane_Video_OpenGL and keeps presenting it, so that a script can take an
// X screenshot of the window.
//
//   gl_present_probe <marker file> [<frame.rgba> <width> <height> <rect x> <rect y> <rect w> <rect h>]
//
// Without a frame file it shows the test pattern 1:1; with one, the file's RGBA pixels drawn into
// the given rectangle with linear filtering. Once the first frame is presented, the marker
// receives "x y width height" of the drawn rectangle in screen pixels; the probe exits when
// "<marker>.done" appears (or after 60 s).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/plugins/gl_renderer/gl_window.h"
#include "tests/plugins/video_opengl/plugin_host.h"
#include "tests/plugins/video_opengl/present_marker.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: gl_present_probe <marker file>\n");
        return 2;
    }
    const std::string marker = argv[1];
    gltest::LoadedVideoPlugin plugin;
    std::string error;
    if (!gltest::LoadVideoPlugin(&plugin, &error)) {
        fprintf(stderr, "plug-in: %s\n", error.c_str());
        return 1;
    }
    const SPluginInterface& r = plugin.record;
    u32 fw = 326, fh = 240;
    int x = 157, y = 120, rw = (int)fw, rh = (int)fh;
    std::vector<u32> frame = gltest::Pattern(fw, fh);
    if (argc >= 9) {
        fw = (u32)atoi(argv[3]);
        fh = (u32)atoi(argv[4]);
        x = atoi(argv[5]);
        y = atoi(argv[6]);
        rw = atoi(argv[7]);
        rh = atoi(argv[8]);
        frame.assign((size_t)fw * fh, 0);
        FILE* f = fopen(argv[2], "rb");
        if (!f || fread(frame.data(), 4, frame.size(), f) != frame.size()) {
            fprintf(stderr, "cannot read %u x %u pixels from %s\n", fw, fh, argv[2]);
            return 1;
        }
        fclose(f);
    }
    const int width = std::max(640, x + rw + 8), height = std::max(480, y + rh + 8);
    HWND window = gltest::MakeWindow(width, height, L"Korvane present probe");
    r.SetWindow(window, 0, GetModuleHandleW(nullptr));
    if (!r.CreateDevice(0, false, false)) {
        fprintf(stderr, "CreateDevice failed: %s\n", gltest::HostLog().c_str());
        return 1;
    }
    r.SetViewport(0, 0, width, height, 1.0f, 1.0f, false);
    bool announced = false;
    for (int i = 0; i < 1200; ++i) {
        gltest::PumpMessages();
        r.UploadScreen(frame.data(), fw, fh, 0, 0);
        r.BeginFrame(i * 16.0, 1.0f, 1.0f, 1.0f);
        const f32 rect[4] = {(f32)x, (f32)y, (f32)rw, (f32)rh};
        r.DrawScreen(rect, 0);
        r.Present();
        r.Finish();
        if (!announced && i >= 5) {
            if (!PresentMarker_Announce(marker, window, x, y, rw, rh)) return 1;
            announced = true;
        }
        if (announced && PresentMarker_Done(marker)) break;
        Sleep(50);
    }
    r.DestroyDevice();
    DestroyWindow(window);
    return 0;
}

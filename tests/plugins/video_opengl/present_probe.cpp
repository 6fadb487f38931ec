// Shows a known frame through Korvane_Video_OpenGL and keeps presenting it, so that a script can
// take an X screenshot of the window. Usage: gl_present_probe <marker file>. Once the first frame
// is presented, the marker receives "x y width height" of the drawn rectangle in screen pixels;
// the probe exits when "<marker>.done" appears (or after 60 s).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/plugins/gl_renderer/gl_window.h"
#include "tests/plugins/video_opengl/plugin_host.h"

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
    const int width = 640, height = 480;
    HWND window = gltest::MakeWindow(width, height, L"Korvane present probe");
    r.SetWindow(window, 0, GetModuleHandleW(nullptr));
    if (!r.CreateDevice(0, false, false)) {
        fprintf(stderr, "CreateDevice failed: %s\n", gltest::HostLog().c_str());
        return 1;
    }
    const u32 fw = 326, fh = 240;
    const int x = 157, y = 120;
    std::vector<u32> frame = gltest::Pattern(fw, fh);
    r.SetViewport(0, 0, width, height, 1.0f, 1.0f, false);
    bool announced = false;
    for (int i = 0; i < 1200; ++i) {
        gltest::PumpMessages();
        r.UploadScreen(frame.data(), fw, fh, 0, 0);
        r.BeginFrame(i * 16.0, 1.0f, 1.0f, 1.0f);
        const f32 rect[4] = {(f32)x, (f32)y, (f32)fw, (f32)fh};
        r.DrawScreen(rect, 0);
        r.Present();
        r.Finish();
        if (!announced && i >= 5) {
            POINT origin = {x, y};
            ClientToScreen(window, &origin);
            FILE* f = fopen((marker + ".tmp").c_str(), "w");
            if (!f) return 1;
            fprintf(f, "%ld %ld %u %u\n", origin.x, origin.y, fw, fh);
            fclose(f);
            MoveFileA((marker + ".tmp").c_str(), marker.c_str());
            announced = true;
        }
        if (announced && GetFileAttributesA((marker + ".done").c_str()) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(50);
    }
    r.DestroyDevice();
    DestroyWindow(window);
    return 0;
}

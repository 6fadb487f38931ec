// Shows a frame through Korvane_Various_SDL2 in the plug-in's own window and keeps presenting it, so
// that a script can take an X screenshot (the same command line and marker protocol as the OpenGL
// plug-in's probe, so tests/plugins/video_opengl/present_screenshot.py drives both).
//
//   sdl2_present_probe <marker file> <frame.rgba> <width> <height> <rect x> <rect y> <rect w> <rect h>
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/common/plugin_api.h"
#include "tests/plugins/video_opengl/present_marker.h"

namespace {

// HostGetRequest reads these, so main must set them before CreateDevice.
s32 g_width = 640, g_height = 480;

void HostLog(s32, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
}
void HostGetRequest(SDisplayRequest* out) {
    *out = SDisplayRequest{};
    out->x = 24;
    out->y = 24;
    out->width = g_width;
    out->height = g_height;
}
const char* HostProductName() { return "Korvane SDL2 present probe"; }

template <typename T>
void Find(HMODULE m, T* out, const char* name) {
    *out = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

}  // namespace

// Returns 2 for missing arguments and 1 for a failed step. The result is 0 once the loop ends,
// whether the marker ended it or the frames ran out.
int main(int argc, char** argv) {
    if (argc < 9) {
        fprintf(stderr, "usage: sdl2_present_probe <marker> <frame.rgba> <w> <h> <x> <y> <rw> <rh>\n");
        return 2;
    }
    const std::string marker = argv[1];
    const u32 fw = (u32)atoi(argv[3]), fh = (u32)atoi(argv[4]);
    const int x = atoi(argv[5]), y = atoi(argv[6]), rw = atoi(argv[7]), rh = atoi(argv[8]);
    // Widening fw before the multiplication keeps the pixel count from wrapping at 32 bits.
    std::vector<u32> frame((size_t)fw * fh);
    FILE* f = fopen(argv[2], "rb");
    // fread counts whole 4-byte pixels, so a file shorter than width x height fails, while extra
    // bytes at the end are ignored.
    if (!f || fread(frame.data(), 4, frame.size(), f) != frame.size()) {
        fprintf(stderr, "cannot read %u x %u pixels from %s\n", fw, fh, argv[2]);
        return 1;
    }
    fclose(f);
    // Leaves at least 8 pixels beyond the rectangle: x 100 and width 600 give 708, while x 10 and
    // width 320 give 338 and so the minimum of 640.
    g_width = std::max(640, x + rw + 8);
    g_height = std::max(480, y + rh + 8);

    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dir = exe;
    dir = dir.substr(0, dir.find_last_of(L"\\/") + 1);
    SetDllDirectoryW((dir + L"Data\\ThirdParty\\bin").c_str());
    HMODULE module = LoadLibraryW((dir + L"Plugins\\Korvane_Various_SDL2.dll").c_str());
    FnKorvanePluginInit init = nullptr;
    if (module) Find(module, &init, KORV_PLUGIN_EXPORT_INIT);
    // Covers both a DLL that did not load and one without the export, since init stays null either
    // way.
    if (!init) {
        fprintf(stderr, "cannot load the SDL2 plug-in\n");
        return 1;
    }
    SPluginHostServices host{};
    host.Log_Print = HostLog;
    host.Plugin_GetDisplayRequest = HostGetRequest;
    host.Plugin_GetProductName = HostProductName;
    SPluginInterface r{};
    // The short circuit matters: CreateDevice is a slot that init fills, so it may be called only
    // after init succeeds.
    if (!init(&r, &host) || !r.CreateDevice(0, false, false)) {
        fprintf(stderr, "CreateDevice failed\n");
        return 1;
    }
    s32 ok = 0;
    HWND window = r.GetWindowHandle(&ok);
    r.SetViewport(0, 0, g_width, g_height, 1.0f, 1.0f, false);
    bool announced = false;
    // With 50 ms of sleep per pass, 1200 passes bound the run at a minute plus drawing time if no
    // one signals the end.
    for (int i = 0; i < 1200; ++i) {
        r.PumpEvents();
        r.UploadScreen(frame.data(), fw, fh, 0, 0);
        r.BeginFrame(i * 16.0, 1.0f, 1.0f, 1.0f);
        const f32 rect[4] = {(f32)x, (f32)y, (f32)rw, (f32)rh};
        r.DrawScreen(rect, 0);
        r.Present();
        r.Finish();
        // Announces once, after at least six frames (0 to 5) were presented and finished. Without
        // a window handle it is never announced, and the loop runs to its limit.
        if (!announced && i >= 5 && window) {
            if (!PresentMarker_Announce(marker, window, x, y, rw, rh)) return 1;
            announced = true;
        }
        if (announced && PresentMarker_Done(marker)) break;
        Sleep(50);
    }
    r.DestroyDevice();
    return 0;
}

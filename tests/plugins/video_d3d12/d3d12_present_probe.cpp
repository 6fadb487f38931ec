// Presents frames through Direct3D 12 and keeps presenting, so that a script can take an X screenshot.
//
//   d3d12_present_probe <marker file> layer|plugin
//
// layer: the plug-in's device code in this process, every frame cleared with glClearColor(20, 160,
// 200) + glClear. plugin: Korvane_Video_D3D12.dll from the Plugins folder beside the probe, driven
// through its record (SetWindow, CreateDevice, SetViewport, BeginFrame, Present), whose frame start
// clears to black over the window's white background. Once frames are on the screen the marker receives
// "x y width height" of the client area; the probe exits when "<marker>.done" appears (or after 60 s).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "plugins/video_d3d12/dx12_device.h"
#include "plugins/video_d3d12/gl_layer/gl_state.h"
#include "tests/plugins/video_d3d12/d3d12_window.h"
#include "tests/plugins/video_opengl/present_marker.h"

namespace {

constexpr int kWidth = 256, kHeight = 192;

void LayerFrame() {
    glClearColor(20 / 255.0f, 160 / 255.0f, 200 / 255.0f, 1.0f);
    glClear(kGL_ColorBufferBit);
    Dx12_Present();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: d3d12_present_probe <marker file> layer|plugin\n");
        return 2;
    }
    const std::string marker = argv[1];
    const bool layer = std::strcmp(argv[2], "layer") == 0;
    HWND window = d3d12test::MakeWindow(kWidth, kHeight, L"Korvane_Video_D3D12 present probe");

    SPluginInterface record;
    std::memset(&record, 0, sizeof(record));
    if (layer) {
        Dx12_SetWindow(window, 0, GetModuleHandleW(nullptr));
        if (!d3d12test::MakeLayerDevice()) {
            fprintf(stderr, "no device\n");
            return 1;
        }
    } else {
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        wchar_t* slash = wcsrchr(path, L'\\');
        if (slash) slash[1] = 0;
        wcscat(path, L"Plugins\\Korvane_Video_D3D12.dll");
        HMODULE module = LoadLibraryW(path);
        auto init = module ? (bool (*)(SPluginInterface*, const SPluginHostServices*))(void*)GetProcAddress(
                                 module, "KorvanePlugin_Init")
                           : nullptr;
        static SPluginHostServices services = {};
        if (!init || !init(&record, &services)) {
            fprintf(stderr, "plug-in not loaded\n");
            return 1;
        }
        record.SetWindow(window, 0, GetModuleHandleW(nullptr));
        if (!record.CreateDevice(0, false, false)) {
            fprintf(stderr, "no device\n");
            return 1;
        }
        record.SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, true);
    }

    bool announced = false;
    const DWORD start = GetTickCount();
    for (int frame = 0; GetTickCount() - start < 60000; ++frame) {
        if (layer) {
            LayerFrame();
        } else {
            record.BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
            record.Present();
        }
        d3d12test::PumpMessages();
        if (frame == 5 && !announced) announced = PresentMarker_Announce(marker, window, 0, 0, kWidth, kHeight);
        if (announced && PresentMarker_Done(marker)) break;
        Sleep(10);
    }
    if (layer) {
        Dx12_ReleaseWindowContext();
    } else {
        record.DestroyDevice();
    }
    DestroyWindow(window);
    return announced ? 0 : 1;
}

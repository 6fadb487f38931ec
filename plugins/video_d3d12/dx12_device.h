#pragma once
// The Direct3D 12 plug-in's device slots: the window, device creation and teardown on a layer
// context, the viewport, the frame's start and presentation. One device per process, main thread only.
#include <windows.h>

#include "plugins/common/plugin_api.h"
#include "plugins/video_d3d12/dx12_extensions.h"

class CGLDeviceContext;

// The device state the slots share.
struct SDx12Device {
    const SPluginHostServices* services = nullptr;
    HWND window = nullptr;         // from SetWindow; the device is made on it
    HINSTANCE instance = nullptr;  // kept, not used further
    HWND deviceWindow = nullptr;
    HDC dc = nullptr;
    bool deviceCreated = false;
    bool forceGpuSync = false;
    bool hdrOutput = false;
    CGLDeviceContext* context = nullptr;
    PIXELFORMATDESCRIPTOR pixelFormat{};
    bool pixelFormatBuilt = false;
    CGfxExtensionSet extensions;
    // Viewport state.
    s32 backWidth = 1, backHeight = 1;
    f32 scaleX = 1.0f, scaleY = 1.0f;
    bool scaled = false;
    bool viewportKnown = false;
    f32 uiScale = 1.0f;
    // Swap interval: looked up by name on first use, set again when the vsync choice changes.
    s32 (*swapInterval)(u32) = nullptr;
    bool swapIntervalSet = false;
    bool vsync = false;
};
extern SDx12Device g_dx12;

void Dx12_SetServices(const SPluginHostServices* services);
void Dx12_SetWindow(HWND window, uintptr_t flag, HINSTANCE instance);
bool Dx12_CreateDeviceContext(s32 forceCompat, bool hdrOutput, bool forceGpuSync);
void Dx12_DestroyDeviceContext();
void Dx12_SetupWindowContext(bool hdrOutput, bool forceGpuSync);
void Dx12_ReleaseWindowContext();
// The renderer's viewport setter of this build: the size (a negative side from the client area, each
// at least 1) becomes the swap chain's pending size and the GL viewport.
void Dx12_ApplyViewport(s32 x, s32 y, s32 width, s32 height, f32 scaleX, f32 scaleY);
void Dx12_SetViewport(f32 x, f32 y, s32 width, s32 height, f32 scaleX, f32 scaleY, bool vsync);
void Dx12_BeginFrame(f64 time, f32 hdrGamma, f32 hdrScale, f32 uiScale);
void Dx12_GetBackbufferSize(f32* width, f32* height);
void Dx12_Present();

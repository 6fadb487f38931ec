#pragma once
// The Direct3D 12 plug-in's window context: the host window, the layer context made on it and torn
// down with it, the swap chain's size and presentation. The shared renderer's device, viewport and frame
// slots run on this context (its device creation calls the set-up below). One device per process, main
// thread only.
#include <windows.h>

#include "plugins/common/plugin_api.h"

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
    // The window's size as the layer context's set-up found it (the renderer takes it from here).
    s32 backWidth = 1, backHeight = 1;
};
extern SDx12Device g_dx12;

void Dx12_SetServices(const SPluginHostServices* services);
void Dx12_SetWindow(HWND window, uintptr_t flag, HINSTANCE instance);
// The device slots: the shared renderer's device creation and teardown, which make and release the
// layer context on the stored window through the two steps below.
bool Dx12_CreateDeviceContext(s32 forceCompat, bool hdrOutput, bool forceGpuSync);
void Dx12_DestroyDeviceContext();
// Makes the layer context on the stored window; g_dx12.deviceCreated tells whether it was made. With
// hdrOutput the back buffer is 16-bit float per channel.
void Dx12_SetupWindowContext(bool hdrOutput, bool forceGpuSync);
// Destroys the layer context (the device too when it was the last) and hands the window's DC back.
void Dx12_ReleaseWindowContext();
// The size (a negative side from the client area, each at least 1) becomes the swap chain's pending size
// and the GL viewport; the renderer's viewport slot does the same with its own scale state.
void Dx12_ApplyViewport(s32 x, s32 y, s32 width, s32 height);
void Dx12_Present();

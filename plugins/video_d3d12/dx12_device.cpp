/*
 * Carries one window context from set-up to teardown, with its state in g_dx12 and a few settings
 * mirrored in g_glDevice. The window has to be stored first; set-up then takes its DC, fixes the
 * pixel format, makes the layer context current and records the client size. Presenting ends that
 * context's frame and flips its swap chain. Release undoes the set-up and also copes with one that
 * stopped halfway.
 */
#include "plugins/video_d3d12/dx12_device.h"

#include "plugins/video_d3d12/gl_layer/gl_device.h"
#include "plugins/video_d3d12/gl_layer/gl_state.h"

SDx12Device g_dx12;

void Dx12_SetServices(const SPluginHostServices* services) {
    g_dx12.services = services;
    // Null services clear the log pointer too, so the layer keeps no function of a host that has
    // gone.
    g_glDevice.log = services ? services->Log_Print : nullptr;
}

void Dx12_SetWindow(HWND window, uintptr_t flag, HINSTANCE instance) {
    g_dx12.window = window;
    g_dx12.instance = instance;
    // The device context is only looked at here: a common one is handed back at once rather than
    // left taken for good.
    if (window && flag == 0) ReleaseDC(window, GetDC(window));
}

void Dx12_SetupWindowContext(bool hdrOutput, bool forceGpuSync) {
    g_dx12.deviceWindow = g_dx12.window;
    g_dx12.dc = GetDC(g_dx12.window);
    g_glDevice.forceGpuSync = g_dx12.forceGpuSync = forceGpuSync;
    g_glDevice.hdrOutput = g_dx12.hdrOutput = hdrOutput;
    PIXELFORMATDESCRIPTOR& pfd = g_dx12.pixelFormat;
    if (!g_dx12.pixelFormatBuilt) {
        // Built once per process: the double-buffer flag keeps the first creation's choice.
        g_dx12.pixelFormatBuilt = true;
        pfd = {};
        pfd.nSize = sizeof(pfd);
        pfd.nVersion = 1;
        pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (forceGpuSync ? 0 : PFD_DOUBLEBUFFER);
        pfd.iPixelType = PFD_TYPE_RGBA;
        pfd.cDepthBits = 24;
    }
    // Set on each call, outside the block above, so a later set-up can change between 4 x 16 bits
    // for HDR and 4 x 8 bits.
    pfd.cColorBits = hdrOutput ? 64 : 32;
    const int format = ChoosePixelFormat(g_dx12.dc, &pfd);
    if (format == 0 || !SetPixelFormat(g_dx12.dc, format, &pfd)) return;

    CGLDeviceContext* context = Dx12_CreateGLContext(g_dx12.dc);
    if (!context) return;
    g_dx12.context = context;
    // Has to come before Dx12_ApplyViewport below, which stores the pending size on the current
    // context.
    g_glCurrentContext = context;
    g_dx12.deviceCreated = true;

    RECT client{};
    GetClientRect(g_dx12.window, &client);
    s32 width = client.right - client.left, height = client.bottom - client.top;
    if (width < 2) width = 1;
    if (height < 2) height = 1;
    Dx12_ApplyViewport(0, 0, width, height);
}

void Dx12_ReleaseWindowContext() {
    if (g_dx12.context) {
        g_glCurrentContext = nullptr;
        if (g_glDevice.contextCount > 0) {
            // Current during its own destruction, because the objects it frees release their
            // pipelines against the current context.
            g_glCurrentContext = g_dx12.context;
            delete g_dx12.context;
            --g_glDevice.contextCount;
            g_glCurrentContext = nullptr;
            if (g_glDevice.contextCount == 0) Gl_ReleaseDevice();
        }
        g_dx12.context = nullptr;
    }
    // Uses the window the DC was taken from; Dx12_SetWindow may have stored another one since.
    // This runs without a context too, which returns the DC of a failed set-up.
    if (g_dx12.dc && g_dx12.deviceWindow) ReleaseDC(g_dx12.deviceWindow, g_dx12.dc);
    g_dx12.dc = nullptr;
    g_dx12.deviceWindow = nullptr;
    g_dx12.deviceCreated = false;
    g_dx12.backWidth = g_dx12.backHeight = 1;
}

void Dx12_ApplyViewport(s32 x, s32 y, s32 width, s32 height) {
    // With a 1280 x 720 client area, (-1, 600) becomes 1280 x 600. Without a window the rectangle
    // stays zero and the side ends up as 1.
    if (width < 0 || height < 0) {
        RECT client{};
        if (g_dx12.window) GetClientRect(g_dx12.window, &client);
        if (width < 0) width = client.right - client.left;
        if (height < 0) height = client.bottom - client.top;
    }
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    g_dx12.backWidth = width;
    g_dx12.backHeight = height;
    if (g_glCurrentContext) {
        // Applied by the next frame begin on a closed command list.
        g_glCurrentContext->pendingWidth = (u32)width;
        g_glCurrentContext->pendingHeight = (u32)height;
    }
    glViewport(x, y, width, height);
}

void Dx12_Present() {
    CGLDeviceContext* context = g_dx12.context;
    if (!context) return;
    CGLContext* previous = g_glCurrentContext;
    g_glCurrentContext = context;
    // Direct3D 12 presents only work already submitted to the queue, so the frame is ended before
    // the flip.
    context->EndFrame();
    context->swapChain->Present(context->swapInterval, 0);
    g_glCurrentContext = previous;
}

// The shared renderer's window context and shader sources in this build: the layer context made on
// the host window, presented by the layer's swap chain, and the precompiled packages of the built-in
// programs in place of their GLSL texts.
#include "plugins/gl_renderer/gfx_internal.h"
#include "plugins/video_d3d12/dx12_device.h"
#include "plugins/video_d3d12/gl_layer/gl_device.h"
#include "plugins/video_d3d12/shaders/shader_packages.h"

bool Gfx_SetupWindowContext(bool hdrOutput, bool forceGpuSync) {
    Dx12_SetWindow(static_cast<HWND>(g_dev.window), 1, static_cast<HINSTANCE>(g_dev.instance));
    Dx12_SetupWindowContext(hdrOutput, forceGpuSync);
    if (!g_dx12.deviceCreated) return false;
    // The layer waits for the GPU itself when asked to: the renderer keeps presenting as usual.
    g_dev.singleBuffered = false;
    Gfx_ResetDrawCaches();
    g_dev.contextReady = true;
    // A 16-bit float back buffer is the HDR window: the probe then makes the HDR program and the
    // off-screen target every frame is drawn into.
    g_dev.hdrFormat = g_dx12.context->backFormat == DXGI_FORMAT_R16G16B16A16_FLOAT;
    g_dev.backWidth = g_dx12.backWidth;
    g_dev.backHeight = g_dx12.backHeight;
    g_dev.scaleX = g_dev.scaleY = 1.0f;
    g_draw.matrices.ResetScale();
    glViewport(0, 0, g_dev.backWidth, g_dev.backHeight);
    return true;
}

void Gfx_ReleaseWindowContext() { Dx12_ReleaseWindowContext(); }

void Gfx_SwapWindowBuffers() { Dx12_Present(); }

const char* Gfx_ShaderSource(EGfxShaderText id, u32* length) {
    struct SPackage {
        const u8* bytes;
        u32 size;
    };
#define KORV_PKG(n) {kShaderPkg_##n, kShaderPkg_##n##Size}
    static const SPackage packages[kGfxText_Count] = {
        KORV_PKG(TexturedVS),      KORV_PKG(TexturedPS),     KORV_PKG(HdrPS),           KORV_PKG(FontPS),
        KORV_PKG(LineVS),          KORV_PKG(LinePS),         KORV_PKG(MirrorBlendVS),   KORV_PKG(MirrorBlendPS),
        KORV_PKG(RadialOutlineVS), KORV_PKG(RadialOutlinePS), KORV_PKG(EffectVS),       KORV_PKG(EffectPS),
        KORV_PKG(CirclePS),        KORV_PKG(CryAddWrapVS),   KORV_PKG(CryAddSaturatePS), KORV_PKG(CryAddWrapPS),
        KORV_PKG(CryLookupPS),
    };
#undef KORV_PKG
    if ((u32)id >= kGfxText_Count) {
        *length = 0;
        return nullptr;
    }
    *length = packages[id].size;
    return reinterpret_cast<const char*>(packages[id].bytes);
}

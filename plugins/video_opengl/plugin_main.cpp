// Korvane_Video_OpenGL: the video plug-in that draws through the system OpenGL library with the
// shared GL renderer. It keeps the host services table and hands the renderer the host functions
// it calls back through.
#include "plugins/common/plugin_api.h"
#include "plugins/gl_renderer/gfx_renderer.h"

namespace {

const SPluginHostServices* g_services = nullptr;

// GetKind and GetGraphicsApi: video, OpenGL.
s32 AnswerOne() { return 1; }
const char* GetAuthor() { return "Korvane developers"; }
const char* GetDescription() { return "Stock OpenGL video component."; }

void SetWindow(HWND window, uintptr_t flag, HINSTANCE instance) { Gfx_SetWindow(window, flag, instance); }
bool CreateDevice(s32 forceCompat, bool hdrOutput, bool forceGpuSync) {
    return Gfx_CreateDevice(forceCompat != 0, hdrOutput, forceGpuSync);
}

// Slots whose record types are wider than the renderer's.
bool DrawQuadTwoTextures(SGfxTexture* tex, SGfxTexture* second, f32 x, f32 y, f32 w, f32 h, const void* top,
                         const void* bottom) {
    return Gfx_DrawQuadTwoTextures(tex, second, x, y, w, h, static_cast<const f32*>(top),
                                   static_cast<const f32*>(bottom));
}
// The mesh's colours are four floats a vertex.
void DrawMesh(SGfxTexture* tex, u32 triangles, const u16* indices, u32 vertices, const f32* positions, const f32* uvs,
              const u32* colours) {
    Gfx_DrawMesh(tex, triangles, indices, vertices, positions, uvs, reinterpret_cast<const f32*>(colours));
}

void RenderToTarget(SGfxTexture* target, SGfxTexture* source, u32 targetWidth, u32 targetHeight, u32 sourceWidth,
                    u32 sourceHeight, s32 displayMode, const void* projection, f32 centreX, f32 centreY, f32 scale,
                    const SVrLensMesh* lens) {
    Gfx_RenderToTarget(target, source, targetWidth, targetHeight, sourceWidth, sourceHeight, displayMode,
                       static_cast<const f32*>(projection), centreX, centreY, scale, lens);
}

}  // namespace

KORV_PLUGIN_EXPORT s32 KorvanePlugin_GetAPIVersion() { return kPluginApiVersion; }

KORV_PLUGIN_EXPORT bool KorvanePlugin_Init(SPluginInterface* record, const SPluginHostServices* services) {
    g_services = services;
    SGfxHostHooks hooks;
    if (services) {
        hooks.logPrint = services->Log_Print;
        hooks.decodeDxtBlocks = services->Util_DecodeDxtBlocks;
        hooks.computeDisplayOffset = services->Util_ComputeDisplayOffset;
        hooks.renderUi = services->Plugin_RenderUi;
        hooks.fileGetSize = services->File_GetSize;
        hooks.fileReadAll = services->File_ReadAll;
        hooks.getPathDirectory = services->Plugin_GetPathDirectory;
        hooks.loadShaderSource = services->Plugin_LoadShaderSource;
        hooks.getSharedValue = services->Plugin_GetSharedValue;
        hooks.logPrintW = services->Log_PrintW;
        hooks.computeDisplaySize = services->Util_ComputeDisplaySize;
    }
    Gfx_SetHostHooks(hooks);

    Plugin_ZeroSlots(record, 328, 760);
    Plugin_ZeroSlots(record, 784, 856);

    record->GetKind = AnswerOne;
    record->GetAuthor = GetAuthor;
    record->GetDescription = GetDescription;
    record->SetWindow = SetWindow;

    record->CreateDevice = CreateDevice;
    record->DestroyDevice = Gfx_DestroyDevice;
    record->SetViewport = Gfx_SetViewport;
    record->UploadScreen = Gfx_UploadScreen;
    record->GetScreenInfo = Gfx_GetScreenInfo;
    record->BeginFrame = Gfx_BeginFrame;
    record->DrawScreen = Gfx_DrawScreen;
    record->GetBackbufferSize = Gfx_GetBackbufferSize;
    record->BeginOverlay = Gfx_BeginOverlay;
    record->EndOverlay = Gfx_EndOverlay;
    record->GetUIScale = Gfx_GetUIScale;
    record->GetCenteredOrigin = Gfx_GetCenteredOrigin;
    record->GetUISize = Gfx_GetUISize;
    record->DrawChars = Gfx_DrawChars;
    record->DrawCharsWithOffsets = Gfx_DrawCharsWithOffsets;
    record->DrawQuad = Gfx_DrawQuad;
    record->DrawQuadTwoTextures = DrawQuadTwoTextures;
    record->DrawPolyline = Gfx_DrawPolyline;
    record->DrawMesh = DrawMesh;
    record->DrawCircle = Gfx_DrawCircle;
    record->SetFontStyle = Gfx_SetFontStyle;
    record->SetBlendEnabled = Gfx_SetBlendEnabled;
    record->SetAdditiveBlend = Gfx_SetAdditiveBlend;
    record->SetShaderMode = Gfx_SetShaderMode;
    record->SetDebugFlags = Gfx_SetDebugFlags;
    record->SupportsShaders = Gfx_SupportsShaders;
    record->SupportsRenderTargets = Gfx_SupportsRenderTargets;
    record->Finish = Gfx_Finish;
    record->GetGraphicsApi = AnswerOne;
    record->Present = Gfx_Present;
    record->CreateTexture = Gfx_CreateTexture;
    record->CreateRenderTarget = Gfx_CreateRenderTarget;
    record->GetTextureHandle = Gfx_GetTextureHandle;
    record->ReleaseTexture = Gfx_ReleaseTexture;
    record->LoadScreenEffect = Gfx_LoadScreenEffect;
    record->UnloadScreenEffect = Gfx_UnloadScreenEffect;
    record->RenderToTarget = RenderToTarget;
    record->SetScriptLayers = Gfx_SetScriptLayers;
    record->SetMultisample = Gfx_SetMultisample;
    return true;
}

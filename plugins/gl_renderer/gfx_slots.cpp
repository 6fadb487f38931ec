// The video slots the GL renderer serves, filled the same way by every plug-in that carries it; the plug-in
// then puts its own device, viewport and present slots over them.
#include "plugins/gl_renderer/gfx_renderer.h"

namespace {

// Slots whose record types are wider than the renderer's.
bool DrawQuadTwoTextures(SGfxTexture* tex, SGfxTexture* second, f32 x, f32 y, f32 w, f32 h, const void* top,
                         const void* bottom) {
    // Both colour arguments come through the slot as untyped pointers and are handed on as float
    // arrays, so the caller must point them at f32 data; the cast converts nothing.
    return Gfx_DrawQuadTwoTextures(tex, second, x, y, w, h, static_cast<const f32*>(top),
                                   static_cast<const f32*>(bottom));
}
// The mesh's colours are four floats a vertex.
void DrawMesh(SGfxTexture* tex, u32 triangles, const u16* indices, u32 vertices, const f32* positions, const f32* uvs,
              const u32* colours) {
    // The slot's type says u32, but the pointer is only reinterpreted, never converted: a mesh of
    // 3 vertices must bring 12 floats (48 bytes) here, not 3 packed colours.
    Gfx_DrawMesh(tex, triangles, indices, vertices, positions, uvs, reinterpret_cast<const f32*>(colours));
}

// Adapter for the one argument whose type differs, the projection. A null projection may be
// passed: Gfx_RenderToTarget then keeps the identity matrix; otherwise it copies a whole matrix
// from the pointer.
void RenderToTarget(SGfxTexture* target, SGfxTexture* source, u32 targetWidth, u32 targetHeight, u32 sourceWidth,
                    u32 sourceHeight, s32 displayMode, const void* projection, f32 centreX, f32 centreY, f32 scale,
                    const SVrLensMesh* lens) {
    Gfx_RenderToTarget(target, source, targetWidth, targetHeight, sourceWidth, sourceHeight, displayMode,
                       static_cast<const f32*>(projection), centreX, centreY, scale, lens);
}

}  // namespace

// Copies single function pointers out of the host's table, so the result does not refer to the
// table itself afterwards. With null services the hooks go back just as SGfxHostHooks constructs
// them.
SGfxHostHooks Gfx_HostHooksFrom(const SPluginHostServices* services) {
    SGfxHostHooks hooks;
    if (!services) return hooks;
    hooks.logPrint = services->Log_Print;
    // Gfx_CreateTexture falls back on this decoder when the driver takes no compressed textures;
    // when it is null, Gfx_DecodeDxtLevel answers false and the level is not uploaded.
    hooks.decodeDxtBlocks = services->Util_DecodeDxtBlocks;
    hooks.computeDisplayOffset = services->Util_ComputeDisplayOffset;
    hooks.renderUi = services->Plugin_RenderUi;
    hooks.fileGetSize = services->File_GetSize;
    hooks.fileReadAll = services->File_ReadAll;
    hooks.getPathDirectory = services->Plugin_GetPathDirectory;
    hooks.loadShaderSource = services->Plugin_LoadShaderSource;
    hooks.getSharedValue = services->Plugin_GetSharedValue;
    hooks.logPrintW = services->Log_PrintW;
    // Gfx_RenderToTarget tests this hook before calling it and uses the plain source size when it
    // is null.
    hooks.computeDisplaySize = services->Util_ComputeDisplaySize;
    return hooks;
}

// Writes straight through r, which must point to a valid table. Only the slots assigned here
// change, and anything the plug-in stored in them earlier is lost, so its own slots must be set
// after this call.
void Gfx_FillVideoSlots(SPluginInterface* r) {
    // A lambda bridges the types: the slot carries forceCompat as s32, and any value but 0 becomes
    // true.
    r->CreateDevice = [](s32 forceCompat, bool hdrOutput, bool forceGpuSync) {
        return Gfx_CreateDevice(forceCompat != 0, hdrOutput, forceGpuSync);
    };
    r->DestroyDevice = Gfx_DestroyDevice;
    r->SetViewport = Gfx_SetViewport;
    r->UploadScreen = Gfx_UploadScreen;
    r->GetScreenInfo = Gfx_GetScreenInfo;
    r->BeginFrame = Gfx_BeginFrame;
    r->DrawScreen = Gfx_DrawScreen;
    r->GetBackbufferSize = Gfx_GetBackbufferSize;
    r->BeginOverlay = Gfx_BeginOverlay;
    r->EndOverlay = Gfx_EndOverlay;
    r->GetUIScale = Gfx_GetUIScale;
    r->GetCenteredOrigin = Gfx_GetCenteredOrigin;
    r->GetUISize = Gfx_GetUISize;
    r->DrawChars = Gfx_DrawChars;
    r->DrawCharsWithOffsets = Gfx_DrawCharsWithOffsets;
    r->DrawQuad = Gfx_DrawQuad;
    // This slot, DrawMesh and RenderToTarget take the local adapters above, because their
    // signatures differ from those of the Gfx_ functions.
    r->DrawQuadTwoTextures = DrawQuadTwoTextures;
    r->DrawPolyline = Gfx_DrawPolyline;
    r->DrawMesh = DrawMesh;
    r->DrawCircle = Gfx_DrawCircle;
    r->SetFontStyle = Gfx_SetFontStyle;
    r->SetBlendEnabled = Gfx_SetBlendEnabled;
    r->SetAdditiveBlend = Gfx_SetAdditiveBlend;
    r->SetShaderMode = Gfx_SetShaderMode;
    r->SetDebugFlags = Gfx_SetDebugFlags;
    r->SupportsShaders = Gfx_SupportsShaders;
    r->SupportsRenderTargets = Gfx_SupportsRenderTargets;
    r->Finish = Gfx_Finish;
    // Without a capture the lambda converts to a plain function pointer, which the slot needs.
    r->GetGraphicsApi = [] { return static_cast<s32>(kGfxApi_OpenGL); };
    r->Present = Gfx_Present;
    r->CreateTexture = Gfx_CreateTexture;
    r->CreateRenderTarget = Gfx_CreateRenderTarget;
    r->GetTextureHandle = Gfx_GetTextureHandle;
    r->ReleaseTexture = Gfx_ReleaseTexture;
    r->LoadScreenEffect = Gfx_LoadScreenEffect;
    r->UnloadScreenEffect = Gfx_UnloadScreenEffect;
    r->RenderToTarget = RenderToTarget;
    r->SetScriptLayers = Gfx_SetScriptLayers;
    r->SetMultisample = Gfx_SetMultisample;
}

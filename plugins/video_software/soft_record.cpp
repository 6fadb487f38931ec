// Korvane_Video_Software: the plug-in record.
#include "plugins/video_software/soft_video.h"

namespace {

s32 SoftVid_GetKind() { return kPluginKind_Video | kPluginKind_DevOnly; }
const char* SoftVid_GetAuthor() { return "Korvane developers"; }
const char* SoftVid_GetDescription() { return KORV_DESC_VIDEO_SOFTWARE; }
s32 SoftVid_GetGraphicsApi() { return kGfxApi_Software; }
// There is no graphics API object behind a texture, so the handle is 0 for each one.
uintptr_t SoftVid_GetTextureHandle(SGfxTexture*) { return 0; }

// The slots of features this renderer does not have.
bool SoftVid_UnsupportedQuadTwo(SGfxTexture*, SGfxTexture*, f32, f32, f32, f32, const void*, const void*) {
    // Reports the quad as not drawn and touches neither texture.
    return false;
}
bool SoftVid_UnsupportedCircle(SGfxTexture*, f32, f32, f32, f32, f32, const f32*, const f32*, f32) { return false; }
// Answers both capability questions, shaders and render targets, with no.
bool SoftVid_UnsupportedQuery() { return false; }
// The texture pointer is left as it was, so the caller must go by the result.
bool SoftVid_UnsupportedTarget(SGfxTexture**, s32, u32, u32) { return false; }
// Counts no characters as drawn, whatever was passed.
u32 SoftVid_IgnoreCharsWithOffsets(const SDrawChar*, const f32*, u32) { return 0; }
void SoftVid_IgnoreFontStyle(f32, f32, f32, f32, const f32*, const f32*) {}
void SoftVid_IgnoreBool(bool) {}
void SoftVid_IgnoreMode(s32) {}
// Shared by slots that take no arguments and need no work here.
void SoftVid_Ignore() {}
// Shared by the debug flag and multisample slots, which have the same signature.
void SoftVid_IgnoreFlags(u32) {}
void SoftVid_IgnoreRenderToTarget(SGfxTexture*, SGfxTexture*, u32, u32, u32, u32, s32, const void*, f32, f32, f32,
                                  const SVrLensMesh*) {}

}  // namespace

void SoftVid_FillRecord(SPluginInterface* r) {
    // The clearing has to come before the assignments, or it would wipe the entries set inside
    // these ranges. The ranges are plain numbers and must follow the layout of SPluginInterface.
    Plugin_ZeroSlots(r, 328, 760);
    Plugin_ZeroSlots(r, 784, 856);
    r->GetKind = SoftVid_GetKind;
    r->GetAuthor = SoftVid_GetAuthor;
    r->GetDescription = SoftVid_GetDescription;
    r->SetWindow = SoftVid_SetWindow;
    r->CreateDevice = SoftVid_CreateDevice;
    r->DestroyDevice = SoftVid_DestroyDevice;
    r->SetViewport = SoftVid_SetViewport;
    r->UploadScreen = SoftVid_UploadScreen;
    r->GetScreenInfo = SoftVid_GetScreenInfo;
    r->BeginFrame = SoftVid_BeginFrame;
    r->DrawScreen = SoftVid_DrawScreen;
    r->GetBackbufferSize = SoftVid_GetBackbufferSize;
    r->BeginOverlay = SoftVid_BeginOverlay;
    r->EndOverlay = SoftVid_EndOverlay;
    r->GetUIScale = SoftVid_GetUIScale;
    r->GetCenteredOrigin = SoftVid_GetCenteredOrigin;
    r->GetUISize = SoftVid_GetUISize;
    r->DrawChars = SoftVid_DrawChars;
    r->DrawCharsWithOffsets = SoftVid_IgnoreCharsWithOffsets;
    r->DrawQuad = SoftVid_DrawQuad;
    r->DrawQuadTwoTextures = SoftVid_UnsupportedQuadTwo;
    r->DrawPolyline = SoftVid_DrawPolyline;
    r->DrawMesh = SoftVid_DrawMesh;
    r->DrawCircle = SoftVid_UnsupportedCircle;
    r->SetFontStyle = SoftVid_IgnoreFontStyle;
    r->SetBlendEnabled = SoftVid_SetBlendEnabled;
    // Additive mode is ignored here; additive blending is reached only through the blend mode of
    // the triangle state.
    r->SetAdditiveBlend = SoftVid_IgnoreBool;
    r->SetShaderMode = SoftVid_IgnoreMode;
    r->SupportsShaders = SoftVid_UnsupportedQuery;
    r->SupportsRenderTargets = SoftVid_UnsupportedQuery;
    r->LoadScreenEffect = SoftVid_LoadScreenEffect;
    r->UnloadScreenEffect = SoftVid_Ignore;
    r->Finish = SoftVid_Ignore;
    r->SetDebugFlags = SoftVid_IgnoreFlags;
    r->GetGraphicsApi = SoftVid_GetGraphicsApi;
    r->RenderToTarget = SoftVid_IgnoreRenderToTarget;
    r->Present = SoftVid_Present;
    r->CreateTexture = SoftVid_CreateTexture;
    r->CreateRenderTarget = SoftVid_UnsupportedTarget;
    r->GetTextureHandle = SoftVid_GetTextureHandle;
    r->ReleaseTexture = SoftVid_ReleaseTexture;
    r->SetScriptLayers = SoftVid_SetScriptLayers;
    r->SetMultisample = SoftVid_IgnoreFlags;
}

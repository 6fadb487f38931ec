#pragma once
// The GL renderer as the plug-ins that carry it see it: the host hooks it calls back through,
// and the functions behind the video slots of the plug-in record. One renderer per process;
// every function runs on the thread that owns the GL context.
#include "plugins/common/plugin_api.h"

// What the renderer needs of the host. The plug-in fills it from the host services table
// before the device is created; a null entry is skipped.
struct SGfxHostHooks {
    void (*logPrint)(s32 level, const char* format, ...) = nullptr;
    bool (*decodeDxtBlocks)(u8* dst, const void* blocks, int format, u32 width, u32 height) = nullptr;
    void (*computeDisplayOffset)(f32* outX, f32* outY, f32 width, f32 height, f32 targetWidth, f32 targetHeight,
                                 s32 anchor, f32 marginX, f32 marginY) = nullptr;
    // Draws the host's backdrop through the video slots (into the scene target).
    void (*renderUi)() = nullptr;
    // Screen effects: shader files, their include expansion, shared values; wide messages.
    u64 (*fileGetSize)(const wchar_t* path) = nullptr;
    u64 (*fileReadAll)(void* buffer, u64 maxBytes, const wchar_t* path) = nullptr;
    SHostBuffer* (*getPathDirectory)(SHostBuffer* out, const wchar_t* path) = nullptr;
    SHostBuffer* (*loadShaderSource)(SHostBuffer* out, const char* source, const std::wstring& directory) = nullptr;
    void (*getSharedValue)(void* out, const std::string& name, s32 type) = nullptr;
    void (*logPrintW)(s32 level, const wchar_t* format, ...) = nullptr;
    // Render to target: the size a picture takes in a target by display mode.
    void (*computeDisplaySize)(f32* w, f32* h, f32 srcW, f32 srcH, f32 targetW, f32 targetH, s32 mode) = nullptr;
};
void Gfx_SetHostHooks(const SGfxHostHooks& hooks);
// The hooks from the host services table (every hook empty without one).
SGfxHostHooks Gfx_HostHooksFrom(const SPluginHostServices* services);
// Every video slot of the renderer (device on the host's window, OpenGL): the plug-in that carries it fills
// these first and then its own slots over them.
void Gfx_FillVideoSlots(SPluginInterface* record);

// Where the renderer finds GL extension entry points by name (wglGetProcAddress unless a
// plug-in offers its own GL).
typedef void* (*FnGfxGetProc)(const char* name);
void Gfx_SetProcLookup(FnGfxGetProc lookup);

// Device (window, context, capability probe).
void Gfx_SetWindow(void* window, uintptr_t flag, void* instance);
bool Gfx_CreateDevice(bool forceCompat, bool hdrOutput, bool forceGpuSync);
// For a plug-in that makes its window and context itself (SDL2): the capability probe and the
// built-in programs on the context current now, with a back buffer of width x height. The
// context stays the plug-in's: DestroyDevice releases the renderer's objects but not the context.
bool Gfx_CreateDeviceOnCurrentContext(bool forceCompat, s32 width, s32 height);
void Gfx_DestroyDevice();
bool Gfx_SupportsShaders();
bool Gfx_SupportsRenderTargets();

// Frame upload, screen draw and present.
void Gfx_SetViewport(f32 x, f32 y, s32 width, s32 height, f32 scaleX, f32 scaleY, bool vsync);
void Gfx_UploadScreen(const u32* rgba, u32 width, u32 height, u8 tag, u32 flags);
u8 Gfx_GetScreenInfo(s32* width, s32* height, u8* tag);
void Gfx_BeginFrame(f64 time, f32 hdrGamma, f32 hdrScale, f32 uiScale);
void Gfx_DrawScreen(const f32 rect[4], s32 anchor);
void Gfx_Present();
// Present's first step alone, for a plug-in that swaps by itself: the HDR target drawn into the
// window's framebuffer (nothing without an HDR target).
void Gfx_PresentHdrTarget();
void Gfx_Finish();

// Overlay: 2-D drawing between the screen draw and Present, in UI units (pixels / UI scale).
// BeginOverlay's page array ends with a null entry (glyphs naming a page past it are skipped).
void Gfx_GetBackbufferSize(f32* w, f32* h);
void Gfx_GetUIScale(f32* sx, f32* sy);
void Gfx_GetCenteredOrigin(f32* x, f32* y, f32 w, f32 h);
void Gfx_GetUISize(f32* w, f32* h);
void Gfx_BeginOverlay(SGfxTexture** fontPages, s32 distanceFieldPages, f32 edgeScale);
void Gfx_EndOverlay();
void Gfx_SetFontStyle(f32 a, f32 b, f32 c, f32 d, const f32* primary, const f32* secondary);
void Gfx_SetBlendEnabled(bool enable);
void Gfx_SetAdditiveBlend(bool additive);
void Gfx_SetShaderMode(s32 mode);
void Gfx_SetDebugFlags(u32 flags);
void Gfx_DrawQuad(SGfxTexture* tex, f32 x, f32 y, f32 w, f32 h, const f32* top, const f32* bottom);
bool Gfx_DrawQuadTwoTextures(SGfxTexture* tex, SGfxTexture* second, f32 x, f32 y, f32 w, f32 h, const f32* top,
                             const f32* bottom);
void Gfx_DrawPolyline(const f32 (*points)[3], u32 count, f32 width, f32 colourWidth, f32 sharpness,
                      const f32* colour, const f32* secondColour, f32 fadeLength);
// Positions in pixels (three floats a vertex), coordinates two, colours four (RGBA floats). A
// mesh with an index at or past `vertices` is not drawn.
void Gfx_DrawMesh(SGfxTexture* tex, u32 triangles, const u16* indices, u32 vertices, const f32* positions,
                  const f32* uvs, const f32* colours);
bool Gfx_DrawCircle(SGfxTexture* tex, f32 x, f32 y, f32 radius, f32 halfWidth, f32 wedgeDegrees, const f32* colour,
                    const f32* altColour, f32 alpha);
u32 Gfx_DrawChars(const SDrawChar* chars, u32 count);
u32 Gfx_DrawCharsWithOffsets(const SDrawChar* chars, const f32* offsets, u32 count);

// Script layers (lists are the host's std::vector of SGfxDrawBatch and SGfxImageLayer, or null)
// and the scene layer pass's sample count.
void Gfx_SetScriptLayers(const void* drawBatches, const void* imageLayers, bool scissor);
void Gfx_SetMultisample(u32 samples);

// Screen effects: the host's parsed effect, kept (not copied) while loaded.
bool Gfx_LoadScreenEffect(SScreenEffect* effect, bool forceHdr);
void Gfx_UnloadScreenEffect();

// Draws source into the render target with the caller's projection (column-major 4 x 4), as a
// quad or through a lens mesh; the screen output, overlay projection and viewport come back.
void Gfx_RenderToTarget(SGfxTexture* target, SGfxTexture* source, u32 targetWidth, u32 targetHeight,
                        u32 sourceWidth, u32 sourceHeight, s32 displayMode, const f32* projection, f32 centreX,
                        f32 centreY, f32 scale, const SVrLensMesh* lens);

// Textures and render targets. The caller owns every handle it gets: a call that makes a new
// handle in place of a live one (no in-place update) does not release the old one, so the caller
// releases it.
bool Gfx_CreateTexture(SGfxTexture** inout, const void* data, s32 format, u32 width, u32 height, u32 levels,
                       u32 flags);
bool Gfx_CreateRenderTarget(SGfxTexture** out, s32 format, u32 width, u32 height);
uintptr_t Gfx_GetTextureHandle(SGfxTexture* texture);
void Gfx_ReleaseTexture(SGfxTexture* texture);

// Screen upload flag: point sampling.
constexpr u32 kGfxScreenFlag_Point = 0x8;

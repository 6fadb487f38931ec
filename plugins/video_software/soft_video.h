#pragma once
// Korvane_Video_Software: the video slots served without a graphics API. A back buffer in memory
// receives the emulated picture, the user interface and the scripts' scenes through the
// rasteriser, and the window gets it through GDI (soft_platform.h). All state is module-wide, one
// instance per process; every slot runs on the host's main thread.
#include <memory>
#include <vector>

#include "plugins/common/plugin_api.h"
#include "plugins/video_software/soft_raster.h"

constexpr u32 kSoftMaxLevels = 16;

// The software renderer's texture handle.
struct SSoftTexture : SGfxTexture {
    s32 format = 0;  // 0 one byte a texel, 1 RGBA8
    u32 width = 0;   // first kept level
    u32 height = 0;
    u32 levelCount = 0;
    std::shared_ptr<u8[]> levels[kSoftMaxLevels];  // level 0 first, rows top-down, tightly packed
    u32 levelBytes[kSoftMaxLevels] = {};
};

// The record layouts of script scenes as the host hands them to SetScriptLayers: each list is a
// std::vector of these records.
struct SGfxDrawVertex {
    f32 x, y;  // 0..1 across the screen rectangle
    f32 z;
    f32 u, v;
    u32 colour;  // R in the low byte, then G, B; the top byte is not read
};
struct SGfxDrawBatchRecord {
    std::vector<SGfxDrawVertex> vertices;
    u32 unused24;
    s32 layer;  // index into the image layers; out of range: untextured
    u8 noDepthTest;
    u8 noDepthWrite;
    u8 cryColours;
    u8 cryAdd;
    u8 crySaturate;
    u8 unused37[3];
    s32 blend;  // 0 none, 1 alpha, 2 additive
    u32 unused44;
};
struct SGfxImageLayerRecord {
    s32 width;
    s32 height;
    std::shared_ptr<u8[]> pixels;  // width x height RGBA8
    SGfxTexture* texture;          // used instead of the pixels when set
    u8 linear;
    u8 alphaTest;
    u8 cry;
    u8 unused35[5];
};
static_assert(sizeof(SGfxDrawVertex) == 24);
static_assert(sizeof(SGfxDrawBatchRecord) == 48 && offsetof(SGfxDrawBatchRecord, layer) == 28);
static_assert(offsetof(SGfxDrawBatchRecord, noDepthTest) == 32 && offsetof(SGfxDrawBatchRecord, blend) == 40);
static_assert(sizeof(SGfxImageLayerRecord) == 40 && offsetof(SGfxImageLayerRecord, texture) == 24);
static_assert(offsetof(SGfxImageLayerRecord, linear) == 32 && offsetof(SGfxImageLayerRecord, cry) == 34);

// ---- Slots ----
void SoftVid_SetHost(const SPluginHostServices* services);
void SoftVid_FillRecord(SPluginInterface* record);

void SoftVid_SetWindow(HWND window, uintptr_t dc, HINSTANCE instance);
bool SoftVid_CreateDevice(s32 forceCompat, bool hdrOutput, bool forceGpuSync);
void SoftVid_DestroyDevice();
void SoftVid_SetViewport(f32 x, f32 y, s32 width, s32 height, f32 scaleX, f32 scaleY, bool vsync);
void SoftVid_UploadScreen(const u32* rgba, u32 width, u32 height, u8 tag, u32 flags);
u8 SoftVid_GetScreenInfo(s32* width, s32* height, u8* tag);
void SoftVid_BeginFrame(f64 timeMs, f32 hdrGamma, f32 hdrScale, f32 uiScale);
void SoftVid_DrawScreen(const f32 rect[4], s32 anchor);
void SoftVid_GetBackbufferSize(f32* width, f32* height);
void SoftVid_BeginOverlay(SGfxTexture** font, s32 fontParam, f32 edgeScale);
void SoftVid_EndOverlay();
void SoftVid_GetUIScale(f32* sx, f32* sy);
void SoftVid_GetCenteredOrigin(f32* x, f32* y, f32 w, f32 h);
void SoftVid_GetUISize(f32* w, f32* h);
u32 SoftVid_DrawChars(const SDrawChar* chars, u32 count);
void SoftVid_DrawQuad(SGfxTexture* tex, f32 x, f32 y, f32 w, f32 h, const f32 top[4], const f32 bottom[4]);
void SoftVid_DrawPolyline(const f32 (*points)[3], u32 count, f32 width, f32 colourWidth, f32 sharpness,
                          const f32 colour[4], const f32 secondColour[4], f32 fadeLength);
void SoftVid_DrawMesh(SGfxTexture* tex, u32 triangleCount, const u16* indices, u32 vertexCount, const f32* positions,
                      const f32* uvs, const u32* colours);
void SoftVid_SetBlendEnabled(bool enable);
bool SoftVid_LoadScreenEffect(SScreenEffect* effect, bool forceHdr);
void SoftVid_Present();
bool SoftVid_CreateTexture(SGfxTexture** inout, const void* data, s32 format, u32 width, u32 height, u32 levels,
                           u32 flags);
void SoftVid_ReleaseTexture(SGfxTexture* tex);
void SoftVid_SetScriptLayers(const void* drawBatches, const void* imageLayers, bool scissor);

// Script scene composition (soft_layers.cpp): draws the kept batches into the back buffer for the
// screen rectangle; true when there were batches (the picture must then be blended over them).
bool SoftVid_ComposeScriptLayers(f32 x, f32 y, f32 w, f32 h);
void SoftVid_EnsureDepthBuffer();

// ---- Module state shared by the plug-in's files ----
struct SSoftVideoState {
    const SPluginHostServices* host = nullptr;
    HWND window = nullptr;
    uintptr_t dc = 0;
    bool ownsDc = false;      // the context came from GetDC here and is released here
    void* surface = nullptr;  // the back buffer's record on the window (soft_platform.h)
    s32 width = 0;            // back buffer W x H
    s32 height = 0;
    std::vector<u8> colour;  // W x H x 4, B G R A, bottom-up
    std::vector<f32> depth;
    bool clearPending = false;
    s32 blending = 1;
    f32 uiScale = 1.0f;
    std::vector<u32> frame;  // the uploaded picture; grows only
    s32 frameWidth = 0;
    s32 frameHeight = 0;
    u8 hasFrame = 0;
    SGfxTexture** fontPages = nullptr;
};
SSoftVideoState& SoftVid_State();
// The back buffer as the rasteriser draws into it.
SSoftSurface SoftVid_Surface();

#pragma once
// The GL renderer's own objects and module state, shared by its files. Not for the plug-ins:
// they see gfx_renderer.h.
#include <map>
#include <memory>
#include <vector>

#include "plugins/common/plugin_api.h"
#include "plugins/gl_renderer/gfx_caps.h"
#include "plugins/gl_renderer/gfx_gl.h"
#include "plugins/gl_renderer/gfx_matrix.h"
#include "plugins/gl_renderer/gfx_renderer.h"
#include "plugins/gl_renderer/gfx_shader_text.h"

// ---- Logging through the host ----
void Gfx_Log(s32 level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
const SGfxHostHooks& Gfx_Host();

// ---- Shader and framebuffer objects ----

// A uniform the program asks a provider for before each draw.
struct SGfxUniformProvider {
    const char* name = nullptr;
    u32 kind = 0;  // 0 one vec4, 1 one 4 x 4 matrix (column-major)
    bool (*provider)(void* out, const char* name, u32 kind, void* user) = nullptr;
    void* user = nullptr;
    s32 location = -1;
};
enum : u32 { kGfxUniform_Vec4 = 0, kGfxUniform_Mat4 = 1 };

class CGfxShader {
public:
    struct Handle {
        u32 object = 0;
        bool valid = false;
    };
    // stage 0 vertex, 1 fragment; the length counts the text's terminating zero.
    CGfxShader(s32 stage, const char* text, u32 length);
    ~CGfxShader();
    CGfxShader(const CGfxShader&) = delete;
    CGfxShader& operator=(const CGfxShader&) = delete;

    bool valid = false;
    s32 stage = 0;
    std::unique_ptr<Handle> handle;
};

class CGfxShaderPair {
public:
    struct Handle {
        u32 object = 0;
        bool valid = false;
    };
    CGfxShaderPair(std::shared_ptr<CGfxShader> vertex, std::shared_ptr<CGfxShader> fragment, bool bindStandard);
    ~CGfxShaderPair();
    CGfxShaderPair(const CGfxShaderPair&) = delete;
    CGfxShaderPair& operator=(const CGfxShaderPair&) = delete;
    void SetUniformProviders(const std::vector<SGfxUniformProvider>& list);

    std::shared_ptr<CGfxShader> vertex, fragment;
    std::unique_ptr<Handle> handle;
    s32 attribPos = -1, attribUV = -1, attribColor = -1;
    s32 mvp = -1, clipSpaceToUvSpace = -1, defaultTexture = -1, secTexture = -1;
    bool valid = false;
    std::vector<SGfxUniformProvider> providers;
};

class CGfxFBO {
public:
    struct Sampling {
        s32 wrap = 2;
        s32 filter = 1;
        bool mipmaps = false;
    };
    CGfxFBO(s32 colourFormat, s32 depthFormat, s32 stencilFormat, bool srgbWrites);
    ~CGfxFBO();
    CGfxFBO(const CGfxFBO&) = delete;
    CGfxFBO& operator=(const CGfxFBO&) = delete;

    bool Bind(s32 width, s32 height, s32 samples);
    void SetColourSampling(s32 wrap, s32 filter, bool mipmaps);
    void Release();

    s32 colourFormat = 0, depthFormat = 0, stencilFormat = 0;
    s32 width = -1, height = -1;
    bool srgbWrites = false;
    u32 framebuffer = 0;
    u32 colourTexture = 0, depthTexture = 0, stencilTexture = 0;
    Sampling colour, depth, stencil;
    bool multisampled = false;
    s32 samples = 0;
    u32 msFramebuffer = 0, msColour = 0, msDepth = 0;
};

using PGfxShader = std::shared_ptr<CGfxShader>;
using PGfxShaderPair = std::shared_ptr<CGfxShaderPair>;
using PGfxFBO = std::shared_ptr<CGfxFBO>;

// Applies wrap, filter and mipmap sampling to the texture bound on the active unit's target.
void Gfx_ApplySampling(u32 texture, s32 wrap, s32 filter, bool mipmaps);
// Binds the frame's main target: the HDR target when there is one, else the window.
void Gfx_BindMainTarget();

// ---- Built-in programs ----

enum : s32 {
    kGfxProg_Font = 0,
    kGfxProg_Line,
    kGfxProg_Mirror,
    kGfxProg_Outline,
    kGfxProg_Effect,
    kGfxProg_Circle,
    kGfxProg_Count
};

struct SGfxBuiltinPrograms {
    PGfxShaderPair programs[kGfxProg_Count];
    bool built[kGfxProg_Count] = {};
};

// The uniform values the overlay programs read; each a vec4.
struct SGfxOverlayUniforms {
    f32 fontDrawData[4] = {}, fontPriColor[4] = {}, fontSecColor[4] = {};
    f32 lineDrawData[4] = {}, lineMoreDrawData[4] = {}, linePriColor[4] = {}, lineSecColor[4] = {};
    f32 radOLDrawData[4] = {};
    f32 effData0[4] = {}, effData1[4] = {}, effData2[4] = {};
    f32 circleDrawData[4] = {}, circleDrawData2[4] = {}, circleDrawData3[4] = {}, circleDrawData4[4] = {};
};
extern SGfxOverlayUniforms g_overlayUniforms;

// The scene layer pass's CRY programs: saturating add, wrapping add, lookup.
struct SGfxCryPrograms {
    PGfxShaderPair addSaturate, addWrap, lookup;
};

// Compiles, links and stores a program in `slot`; its valid flag.
bool Gfx_BuildProgram(PGfxShaderPair* slot, const char* vertexText, u32 vertexLength, const char* pixelText,
                      u32 pixelLength, bool standardNames);
void Gfx_CreateBuiltinPrograms(SGfxBuiltinPrograms* out);
// Builds the three CRY programs; true when all three are valid.
bool Gfx_BuildCryPrograms(SGfxCryPrograms* out);

// ---- Device state ----

struct SGfxDevice {
    HWND window = nullptr;
    HINSTANCE instance = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
    bool singleBuffered = false;
    bool contextReady = false;
    bool hdrFormat = false;
    s32 backWidth = 1, backHeight = 1;
    f32 scaleX = 1.0f, scaleY = 1.0f;
    SGfxCaps caps;
    CGfxExtensionSet extensions;
    u32 whiteTexture = 0;
    PGfxShaderPair defaultProgram, hdrProgram;
    PGfxFBO hdrTarget;
    std::vector<u8> attribFlags;
    std::unique_ptr<SGfxBuiltinPrograms> builtins;
    s32 shaderMode = 0;
};
extern SGfxDevice g_dev;

// The window context of the build (WGL's, or the Direct3D 12 plug-in's layer context): window, pixel
// format and context; true when a context was made current. Released by the device teardown; the
// buffers are swapped (presented) at the end of each frame.
bool Gfx_SetupWindowContext(bool hdrOutput, bool forceGpuSync);
void Gfx_ReleaseWindowContext();
void Gfx_SwapWindowBuffers();
// The source of a built-in shader for the build's shader objects: GLSL text (its length with the
// terminating zero), or the precompiled package of the same role and its size.
const char* Gfx_ShaderSource(EGfxShaderText id, u32* length);
// The capability probe on the current context.
bool Gfx_ProbeCaps(bool forceCompat);

// ---- Draw core ----

struct SGfxTriBatch {
    std::vector<u16> triangles;   // three indices each
    std::vector<f32> positions;   // three floats each
    std::vector<f32> uvs;         // two floats each
    std::vector<f32> colours;     // four floats each
    SGfxTriBatch* next = nullptr;
};

struct SGfxStreamEntry {
    u32 vertexOffset = 0, indexOffset = 0;
    u32 vertexBuffer = 0, indexBuffer = 0;
    u32 vertexCapacity = 0, indexCapacity = 0;
};

constexpr s32 kGfxMaxUnits = 16;
constexpr s32 kGfxStreamRingSize = 8;
// The least storage of a ring buffer: a frame of the menu and the overlays takes a few tens of kB, and a
// larger draw gets a buffer of its own size.
constexpr u32 kGfxStreamBufferBytes = 0x40000;

struct SGfxDrawState {
    CGfxMatrixState matrices;
    u32 boundTexture[kGfxMaxUnits] = {};
    bool texturing[kGfxMaxUnits] = {};
    s32 activeUnit = 0;
    PGfxShaderPair current;  // null: the default program
    bool programChanged = true;
    std::vector<SGfxStreamEntry> ring;
    s32 ringIndex = 0;
    u32 boundArrayBuffer = 0, boundElementBuffer = 0;
    SGfxTriBatch* batches = nullptr;
    std::map<const void*, SGfxTriBatch*> batchMap;
};
extern SGfxDrawState g_draw;

void Gfx_SetOverlayProjection();
#if defined(KORV_GFX_D3D12)
// Remaps a GL projection to the layer's clip-space depth range of 0 to 1.
void Gfx_ToZeroToOneDepth(SGfxMatrix* projection);
#endif
void Gfx_LoadMatrices(const SGfxMatrix& projection, const SGfxMatrix& modelView);
void Gfx_SetCurrentProgram(const PGfxShaderPair& program);
void Gfx_SelectUnit(s32 unit);
void Gfx_BindTexture(s32 unit, u32 name);
void Gfx_EnableTexturing(s32 unit, bool on);
void Gfx_DeleteTexture(u32 name);
SGfxStreamEntry* Gfx_AcquireStreamBuffers(u32 vertexBytes, u32 indexBytes);
void Gfx_DrawIndexed(s32 indexCount, const u16* indices, s32 vertexCount, const f32* positions, const f32* uvs,
                     const f32* colours);
void Gfx_DrawFullTargetQuad(u32 texture, bool flipVertically);
SGfxTriBatch* Gfx_GetTriangleBatch(SGfxTriBatch** slot);
void Gfx_FreeTriangleBatches();
void Gfx_ClearBatchMap();
// Deletes the ring's buffers and empties it; forgets the buffer bindings.
void Gfx_ReleaseStreamRing();
// Forgets every cached binding (a new context starts with nothing bound).
void Gfx_ResetDrawCaches();

// The most vertices one indexed draw takes: its indices are 16-bit.
constexpr size_t kGfxMaxBatchVertices = 65536;

// Appends a quad at vertex count n: index triples (n, n+1, n+2), (n+2, n+1, n+3), corners in the
// order top-left, top-right, bottom-left, bottom-right, z = 0.
void Gfx_AppendQuad(SGfxTriBatch* b, const f32 corners[4][2], const f32 uvs[4][2], const f32* colours[4]);

// ---- Overlay ----

constexpr s32 kGfxMaxOverlayPages = 256;
enum : s32 { kShaderMode_None = 0, kShaderMode_RadialOutline = 1, kShaderMode_MirrorBlend = 2 };

struct SGfxOverlayState {
    SGfxTexture** fontPages = nullptr;  // null outside BeginOverlay .. EndOverlay
    s32 pageCount = 0;                  // entries of fontPages before its null terminator
    s32 distanceFieldPages = 0;
    f32 edgeScale = 1.0f;
    u32 debugFlags = 0;
};
extern SGfxOverlayState g_overlay;

// ---- Scene layer pass ----

// Draws the script batches into the current target, or composes them through the scene target;
// answers the post-effect target when it composed the scene there for the effect path.
CGfxFBO* Gfx_DrawSceneLayers(bool* blendLeftOn, f32 x, f32 y, f32 w, f32 h, u32 samples, bool effectPath);
u32 Gfx_GetMultisample();
// Drops the script layers and every object of the pass (device teardown).
void Gfx_ReleaseSceneObjects();

// ---- Screen effects ----

bool Gfx_ScreenEffectLoaded();
// Runs the passes; uvs and colours belong to the corners top-left, top-right, bottom-right,
// bottom-left; source holds the unfiltered picture, or null for the screen texture.
void Gfx_ApplyScreenEffect(f32 W, f32 H, f32 tx, f32 ty, f32 tw, f32 th, const f32 uvs[8], const f32 colours[16],
                           CGfxFBO* source);

// ---- Frame state ----

struct SGfxFrame {
    u32 screenTexture = 0;
    u32 uploadedWidth = 0, uploadedHeight = 0;
    u32 textureWidth = 0, textureHeight = 0;
    f32 uScale = 1.0f, vScale = 1.0f;
    std::vector<u8> staging;
    u8 tag = 0;
    s32 minFilter = -1, magFilter = -1;
    u64 frameCounter = 0;
    f64 time = 0.0;
    f32 hdrGamma = 1.0f, hdrScale = 1.0f;
    f32 uiScale = 1.0f;
    bool swapIntervalSet = false;
    bool swapIntervalValue = false;
    PFNWGLSWAPINTERVALEXTPROC swapInterval = nullptr;
};
extern SGfxFrame g_frame;

// Forgets the screen texture's sizes, tag, counter and cached filters (device teardown).
void Gfx_ResetFrameState();

// ---- Textures ----

// The renderer's handle: the common head (kind, live), then a texture's GL name, format and
// level-0 size, or a render target's framebuffer object.
struct SGfxTextureGL : SGfxTexture {
    u32 texture = 0;
    s32 format = 0;
    u32 width = 0, height = 0;
    PGfxFBO target;
};
enum : s32 { kGfxHandle_Texture = 0, kGfxHandle_RenderTarget = 1, kGfxHandle_Building = 2 };

#pragma once
// The layer's rendering context: the GL state every entry point works on, and the bookkeeping of
// its frame slots, descriptor slots and upload pages. The Direct3D 12 side (queue, swap chain, heaps,
// command list) is the device context built over it on Windows; this part is the same everywhere, so
// the entry points' state and the frame arithmetic are checked natively too.
#include <map>
#include <vector>

#include "core/types.h"
#include "plugins/video_d3d12/gl_layer/gl_heaps.h"
#include "plugins/video_d3d12/gl_layer/gl_objects.h"

class CGLBuffer;
class CGLFramebuffer;
class CGLProgram;
class CGLSampler;
class CGLTexture;
struct SSamplerKey;

enum : u32 {
    kGL_InvalidEnum = 0x500,
    kGL_InvalidOperation = 0x502,
    kGL_ModelView = 0x1700,
    kGL_Projection = 0x1701,
    kGL_FragmentShader = 0x8B30,
    kGL_VertexShader = 0x8B31,
    kGL_ObjectCompileStatus = 0x8B81,
    kGL_ObjectLinkStatus = 0x8B82,
    kD3D12_ComparisonLessEqual = 4,
};

// What changed since the last flush: set by the entry points, cleared by the flush step that consumes it.
enum : u64 {
    kGLDirty_Viewport = 0x1,
    kGLDirty_Scissor = 0x2,
    kGLDirty_Textures = 0x4,
    kGLDirty_Constants = 0x8,
    kGLDirty_Program = 0x10,
    kGLDirty_Cull = 0x20,
    kGLDirty_Blend = 0x40,
    kGLDirty_Depth = 0x80,
    kGLDirty_ArrayBuffer = 0x100,
    kGLDirty_ElementBuffer = 0x200,
    kGLDirty_VertexInput = 0x400,
    kGLDirty_Targets = 0x800,
    kGLDirty_All = 0xfff,
};

struct SGLViewport {
    f32 left = 0, top = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
};
struct SGLRect {
    s32 left = 0, top = 0, right = 0, bottom = 0;
};
// One vertex-attribute record. Size, type and normalised are kept as given; the program's input layout
// decides every element's format and place, so only stride, offset and vertex count are read.
struct SGLVertexAttrib {
    s32 size = 0;
    u32 type = 0;
    u8 normalised = 0;
    s64 stride = 0;
    u64 offset = 0;  // a byte offset into the array buffer bound at the draw
    u32 vertexCount = 0;  // 0: not set
};
constexpr u32 kGLVertexAttribs = 32;
constexpr u32 kGLTextureUnits = 16;
constexpr u32 kGLUniformBindingPoints = 32;  // one per bit of the bound-point mask

// A descriptor table as last copied into a shader-visible heap: CPU slot numbers.
struct SGLDescriptorTable {
    u32 length = 0;
    u32 slots[16] = {};
};

class CGLContext {
public:
    CGLContext();
    virtual ~CGLContext();
    CGLContext(const CGLContext&) = delete;
    CGLContext& operator=(const CGLContext&) = delete;

    // Opens a frame: the first GL call after a frame end runs it. The device context waits for the
    // slot and records on its command list; without a device only the bookkeeping is done.
    virtual void BeginFrame();
    // Makes pipeline state current on the command list (when one is recording).
    virtual void SetPipelineOnList(GLUnknown* pipeline);
    // Writes a texture's shader resource view into its slot, and a sampler into its CPU slot.
    virtual void WriteTextureView(CGLTexture* texture);
    virtual void WriteSampler(CGLSampler* sampler);

    // Builds a linked program's bases, input layout and constant-buffer lists.
    bool LinkProgram(CGLProgram* program);
    // Destroys the queued objects whose release frame has come.
    void RunDeferredReleases(u64 frame);
    // The per-frame counters, the last tables and the frame slot's upload pages back to their start.
    void ResetFrameState();
    // The free lists of the CPU heaps, filled as a new context has them.
    void FillFreeSlots();
    // The cached sampler for a texture's filters, wraps and bias; null when no sampler slot is free.
    CGLSampler* GetSampler(const CGLTexture* texture);
    // Realises a framebuffer's colour and depth attachments whose attached names changed: view slots
    // from the free lists, the textures' sample counts and flags; the resources come from the hook below.
    void RealizeFramebufferAttachments(CGLFramebuffer* framebuffer);
    // Replaces an attached texture's resource by a render-target (or depth) resource with its sample
    // count and writes its view into the framebuffer's slot; false when the resource was not made. The
    // device context makes them; without a device only the texture's state flags are set.
    virtual bool CreateAttachmentResource(CGLFramebuffer* framebuffer, CGLTexture* texture, bool depth);
    // Records the resolve of a multisample colour texture into a single-sample one.
    virtual void ResolveTexture(CGLTexture* destination, CGLTexture* source);
    // glGenerateMipmapEXT's work on the device: the texture uploaded, then its chain built.
    virtual void GenerateMips(CGLTexture* texture);
    // Writes `size` bytes of `data` (zeros for null) at `offset` into a buffer's upload-heap storage,
    // first re-creating that storage with `end` bytes when the write does not fit. Without a device only
    // the capacity is kept.
    virtual void WriteBufferStorage(CGLBuffer* buffer, u32 offset, u32 size, const void* data);
    // The layer's own objects (default program and texture, samplers, queued releases): destroyed once,
    // by the device teardown in its order or else by the destructor.
    void ReleaseLayerObjects();

    SGLNameTable textures;
    SGLNameTable objects;
    SGLDeferredQueue deferred;
    u64 frameCounter = 0;
    bool frameBegun = false;
    bool listOpen = false;
    bool computeRootBound = false;

    // Frame slots: the one being recorded (the back-buffer index) and the fence values signalled.
    u32 frameSlot = 0;
    SGLFenceBook fences;
    u32 backWidth = 0, backHeight = 0;
    u32 pendingWidth = 0, pendingHeight = 0;  // a requested back-buffer size; 0 = none
    u32 swapInterval = 1;

    // Per-frame state.
    u32 constantOffset = 0;
    u32 viewHeapIndex = 0, viewDescriptorsUsed = 0;
    u32 samplerHeapIndex = 0, samplerDescriptorsUsed = 0;
    SGLDescriptorTable lastSrvTable, lastSamplerTable;
    std::vector<SUploadPage> uploadPages[kGLFrameSlots];

    CGLFreeSlots freeViews, freeSamplers, freeRtvs, freeDsvs;
    std::map<SSamplerKey, u32> samplerCache;
    std::vector<CGLSampler*> samplers;  // owned; live until the context goes

    // Render state of the entry points.
    SGLViewport viewport;
    SGLRect scissor;
    bool scissorTest = false;
    // GL_FRAMEBUFFER_SRGB. GL converts writes to sRGB only into attachments whose format is sRGB-encoded;
    // the layer has no such format (an effect's sRGB pass gets GL_RGBA8 from the renderer, as under the
    // OpenGL plug-in), so the switch is kept for glIsEnabled and changes no write, as it changes none there.
    bool framebufferSrgb = false;
    bool cullEnabled = true;  // unlike GL's initial state: the renderer relies on it
    bool cullFront = false;
    f32 clearColour[4] = {};
    f32 clearDepth = 1.0f;
    u32 boundFramebuffer = 0;  // on the command list; 0 = the back buffer
    u32 activeTexture = 0;
    u32 clientActiveTexture = 0;
    u32 currentRenderbuffer = 0;  // glBindRenderbufferEXT's name, read by the multisample storage
    u32 boundTextures[kGLTextureUnits] = {};
    u32 matrixMode = kGL_Projection;
    f32 projection[16] = {};
    f32 modelView[16] = {};

    // Vertex input and buffer bindings (the array and element buffers are named in the key).
    SGLVertexAttrib attribs[kGLVertexAttribs];
    u32 enabledAttribs = 0;
    u32 uniformBuffer = 0;  // the generic GL_UNIFORM_BUFFER binding
    u32 uniformBindings[kGLUniformBindingPoints] = {};
    u32 boundPointMask = 0;

    // What the flush did, for the checks: pipeline states created, descriptor tables copied into the
    // shader-visible heaps, constant buffers uploaded, indexed draws recorded.
    struct SCounters {
        u64 pipelinesCreated = 0;
        u64 srvTableCopies = 0;
        u64 samplerTableCopies = 0;
        u64 constantUploads = 0;
        u64 draws = 0;
        u64 mipChains = 0;  // mip generations that dispatched
    } counters;

    SPipelineKey key{};
    u64 dirty = 0;
    std::map<SPipelineKey, TGLRef<GLUnknown>> pipelineCache;
    GLUnknown* currentPipeline = nullptr;  // not counted
    TGLRef<GLUnknown> defaultPipeline;

    CGLProgram* defaultProgram = nullptr;
    CGLTexture* defaultTexture = nullptr;  // owned; sampled where no usable texture is bound

private:
    bool m_layerObjectsReleased = false;
};

// The module-level state of the layer: the context every entry point works on and the GL error word,
// which only ever takes GL_INVALID_OPERATION and is never cleared.
extern CGLContext* g_glCurrentContext;
extern u32 g_glError;

// The common start of every entry point: the current context with its frame begun, or null after
// setting the error word.
CGLContext* Gl_EnterEntry();

#pragma once
// Layer objects and the two name tables of a context. A GL name is the table index + 1 and the
// lowest free name is handed out first; a deleted object leaves its table at once and is destroyed
// four frames later, so that command lists already recorded or still on the GPU keep valid objects.
#include <cstring>
#include <memory>
#include <vector>

#include "core/types.h"
#include "plugins/video_d3d12/gl_layer/gl_ref.h"

enum EGLObjectKind : u32 {
    kGLObject_Texture = 1,
    kGLObject_Sampler = 2,
    kGLObject_Framebuffer = 3,
    kGLObject_Shader = 4,
    kGLObject_Program = 5,
    kGLObject_Buffer = 6,
    kGLObject_ComResource = 7,  // a replaced resource outliving its last use
    kGLObject_ComPipeline = 8,  // a pipeline state dropped from the cache
};

// The pipeline-relevant GL state: 40 bytes, zero-filled, ordered bytewise in the pipeline cache.
enum : u64 {
    kPipelineKey_DepthWrite = 0x1,
    kPipelineKey_DepthTest = 0x2,
    kPipelineKey_ColorWrite = 0x4,
    kPipelineKey_CullBack = 0x8,
    kPipelineKey_CullFront = 0x10,
    kPipelineKey_Blend = 0x20,
    kPipelineKey_AlphaTest = 0x40,
};
struct SPipelineKey {
    u64 stateBits;
    u32 program;
    u32 framebuffer;
    u32 textureEnableMask;
    u16 sourceBlend;
    u16 destBlend;
    u32 elementBuffer;
    u32 arrayBuffer;
    u32 depthFunc;
    u32 reserved;
    bool operator<(const SPipelineKey& other) const { return std::memcmp(this, &other, sizeof(*this)) < 0; }
    bool operator==(const SPipelineKey& other) const { return std::memcmp(this, &other, sizeof(*this)) == 0; }
};
static_assert(sizeof(SPipelineKey) == 40, "the pipeline key is compared as 40 raw bytes");

// The head of every layer object.
struct SGLObject {
    explicit SGLObject(u32 objectKind) : kind(objectKind) {}
    SGLObject(const SGLObject&) = delete;
    SGLObject& operator=(const SGLObject&) = delete;
    virtual ~SGLObject();
    // Takes every cached pipeline state whose key names this object out of the current context's
    // cache; deferred (queued for four frames) unless immediate.
    void ReleasePipelines(bool immediate);

    u32 kind;
    std::vector<SPipelineKey> pipelineKeys;
};

// Carries one interface reference into the deferred-release queue.
struct SGLComWrapper : SGLObject {
    SGLComWrapper(u32 objectKind, TGLRef<GLUnknown> held) : SGLObject(objectKind), object(std::move(held)) {}
    TGLRef<GLUnknown> object;
};

struct SGLDeferredRelease {
    u64 releaseFrame;
    std::unique_ptr<SGLObject> object;
};
using SGLDeferredQueue = std::vector<SGLDeferredRelease>;

// One name table: element n - 1 holds the object named n, null when the name is free; the hint is
// the lowest free index, or the length when none is free.
struct SGLNameTable {
    std::vector<std::unique_ptr<SGLObject>> objects;
    u32 hint = 0;
};

// Puts a new object at the lowest free name and answers the name.
u32 Gl_AllocateName(SGLNameTable& table, std::unique_ptr<SGLObject> object);
// The object named, or null for 0, a name beyond the table or a free name.
SGLObject* Gl_FindObject(const SGLNameTable& table, u32 name);
// Deletes objects by name from one table: skips free and unknown names, deletes a shader's
// companion with it, queues a program's alpha-test variant, drops the cached pipelines that name each
// object and queues it for destruction at frameCounter + 4.
void Dx12_DeleteObjectNames(u32 count, const u32 names[], u32& hint, std::vector<std::unique_ptr<SGLObject>>& table,
                            SGLDeferredQueue& queue, u64 frameCounter);

#pragma once
// The layer's rendering context: the part every GL entry point of the shader, program and object
// families works on. The Direct3D 12 device side of the context (queue, swap chain, heaps, frame
// slots) joins it with the plug-in's device code.
#include <map>

#include "core/types.h"
#include "plugins/video_d3d12/gl_layer/gl_objects.h"

class CGLProgram;

enum : u32 {
    kGL_InvalidOperation = 0x502,
    kGL_FragmentShader = 0x8B30,
    kGL_VertexShader = 0x8B31,
    kGL_ObjectCompileStatus = 0x8B81,
    kGL_ObjectLinkStatus = 0x8B82,
    kD3D12_ComparisonLessEqual = 4,
};

// Dirty bits the entry points of this family set.
enum : u64 {
    kGLDirty_Program = 0x10,
};

class CGLContext {
public:
    CGLContext();
    ~CGLContext();
    CGLContext(const CGLContext&) = delete;
    CGLContext& operator=(const CGLContext&) = delete;

    // Builds a linked program's bases, input layout and constant-buffer lists.
    bool LinkProgram(CGLProgram* program);
    // Makes pipeline state current on the command list (when one is recording).
    void SetPipelineOnList(GLUnknown* pipeline);
    // Destroys the queued objects whose release frame has come.
    void RunDeferredReleases(u64 frame);

    SGLNameTable textures;
    SGLNameTable objects;
    SGLDeferredQueue deferred;
    u64 frameCounter = 0;
    bool listOpen = false;

    SPipelineKey key{};
    u64 dirty = 0;
    std::map<SPipelineKey, TGLRef<GLUnknown>> pipelineCache;
    GLUnknown* currentPipeline = nullptr;  // not counted
    TGLRef<GLUnknown> defaultPipeline;

    CGLProgram* defaultProgram = nullptr;
};

// The module-level state of the layer: the context every entry point works on and the GL error word,
// which only ever takes GL_INVALID_OPERATION and is never cleared.
extern CGLContext* g_glCurrentContext;
extern u32 g_glError;

// The common start of every entry point: the current context, or null after setting the error word.
CGLContext* Gl_EnterEntry();

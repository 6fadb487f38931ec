#pragma once
// Buffer objects and vertex input. Vertex and index data live in upload-heap resources the GPU reads
// in place; uniform-buffer data stays in a CPU copy that every draw's constant step copies. Formats
// never come from the attribute calls: the current program's input layout decides them, and every
// enabled attribute is read through one vertex-buffer view in input slot 0.
#include <cstddef>
#include <memory>

#include "plugins/video_d3d12/gl_layer/gl_context.h"

enum : u32 {
    kGL_ArrayBuffer = 0x8892,
    kGL_ElementArrayBuffer = 0x8893,
    kGL_UniformBuffer = 0x8A11,
};

class CGLBuffer : public SGLObject {
public:
    CGLBuffer() : SGLObject(kGLObject_Buffer) {}
    ~CGLBuffer() override;

    TGLRef<GLUnknown> resource;  // upload heap; made by the first array or element-array write
    std::unique_ptr<u8[]> cpuCopy;  // made by the first uniform-buffer write
    u32 cpuSize = 0;  // bytes of the CPU copy (the capacity may have grown past it through the other target)
    u32 capacity = 0;  // bytes of storage; one count serves both kinds
    u64 gpuAddress = 0;
    struct SView {
        u64 location = 0;
        u32 size = 0;
        u32 strideOrFormat = 0;
    } view;
};

// The live buffer object of a name, or null (0, unknown, freed, or another kind of object).
CGLBuffer* Gl_FindBuffer(CGLContext* context, u32 name);

// The one vertex-buffer view of the enabled attributes: the smallest offset, the largest stride, and
// the largest vertex count times the stride (else the rest of the buffer), never reaching past the
// buffer's capacity. False when no attribute is enabled (slot 0 is then left empty).
bool Gl_BuildVertexView(const SGLVertexAttrib attribs[kGLVertexAttribs], u32 enabled, u64 gpuAddress, u32 capacity,
                        CGLBuffer::SView* view);
// The index view of a draw: `count` 16-bit indices from byte `offset`; false when they do not lie
// inside the buffer's capacity.
bool Gl_BuildIndexView(u64 gpuAddress, u32 capacity, s32 count, uintptr_t offset, CGLBuffer::SView* view);

void glVertexAttribPointerARB(u32 index, s32 size, u32 type, u8 normalized, s32 stride, const void* pointer);
void glVertexAttribIPointerARB(u32 index, s32 size, u32 type, s32 stride, const void* pointer);
void glEnableVertexAttribArrayARB(u32 index);
void glDisableVertexAttribArrayARB(u32 index);
// Layer extensions the renderer of this build calls directly: how many vertices a draw reads through
// an attribute, and how many float components an input element of the current program takes.
void Gl_SetVertexAttribCount(u32 index, u32 count);
bool Gl_GetVertexInputComponents(s32* components, u32 element);
void glGenBuffersARB(s32 n, u32* names);
void glBindBufferARB(u32 target, u32 name);
void glDeleteBuffersARB(s32 n, const u32* names);
u8 glIsBufferARB(u32 name);
void glBufferDataARB(u32 target, ptrdiff_t size, const void* data, u32 usage);
void glBufferSubDataARB(u32 target, ptrdiff_t offset, ptrdiff_t size, const void* data);

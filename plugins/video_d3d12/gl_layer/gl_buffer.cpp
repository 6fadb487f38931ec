/*
 * Turns GL buffer and vertex-attribute calls into context state and into the views a draw reads
 * through. Binding stores just a name and a dirty bit; the object is looked up when data is
 * written, so a stale name finds nothing at that point. Uniform data goes into a CPU copy, while
 * array and element data goes to the context's WriteBufferStorage. Attribute calls fill records on
 * the context, from which Gl_BuildVertexView derives one view for all enabled attributes.
 */
#include "plugins/video_d3d12/gl_layer/gl_buffer.h"

#include <algorithm>
#include <cstring>

#include "plugins/video_d3d12/gl_layer/gl_program.h"

// Releases pipelines against the current context, so the owning context has to be current when a
// buffer dies; CGLContext::ReleaseLayerObjects arranges that.
CGLBuffer::~CGLBuffer() { ReleasePipelines(true); }

CGLBuffer* Gl_FindBuffer(CGLContext* context, u32 name) {
    // Buffers share one name table with shaders and programs, so the kind is checked before the
    // downcast.
    SGLObject* object = Gl_FindObject(context->objects, name);
    return object && object->kind == kGLObject_Buffer ? static_cast<CGLBuffer*>(object) : nullptr;
}

// Two attributes at offsets 0 and 12 with stride 24 and 100 vertices in a 4096-byte buffer give a
// view at offset 0 with stride 24 and size 2400. With 200 vertices the 4800 bytes are cut to 4096.
bool Gl_BuildVertexView(const SGLVertexAttrib attribs[kGLVertexAttribs], u32 enabled, u64 gpuAddress, u32 capacity,
                        CGLBuffer::SView* view) {
    if (enabled == 0) return false;
    u32 stride = 0, maxCount = 0;
    u64 minOffset = ~0ull;
    for (u32 i = 0; i < kGLVertexAttribs; ++i) {
        if (!(enabled & (1u << i))) continue;
        const SGLVertexAttrib& a = attribs[i];
        stride = std::max(stride, (u32)a.stride);
        minOffset = std::min(minOffset, a.offset);
        maxCount = std::max(maxCount, a.vertexCount);
    }
    // The view never reaches past the buffer: an offset beyond it gives an empty view, a count beyond
    // it is cut at its end.
    const u32 rest = minOffset < capacity ? capacity - (u32)minOffset : 0;
    u32 size = rest;
    // The comparison is done in 64 bits so that a large count cannot wrap. The 32-bit product is
    // exact once it is known to be below the rest. A count of 0 means not given and keeps the
    // whole rest.
    if (maxCount != 0 && (u64)maxCount * stride < rest) size = maxCount * stride;
    view->location = gpuAddress + (minOffset < capacity ? minOffset : capacity);
    view->strideOrFormat = stride;
    view->size = size;
    return true;
}

bool Gl_BuildIndexView(u64 gpuAddress, u32 capacity, s32 count, uintptr_t offset, CGLBuffer::SView* view) {
    // The offset is compared first, since the subtraction would wrap for an offset past the end.
    // With capacity 600 and offset 588, 6 indices take the last 12 bytes and fit; 7 need 14 and
    // are refused.
    if (count <= 0 || offset > capacity || (u64)count * 2 > capacity - offset) return false;
    view->location = gpuAddress + offset;
    view->size = (u32)count * 2;
    view->strideOrFormat = 57;  // DXGI_FORMAT_R16_UINT
    return true;
}

// Tracks the capacity without copying data. It only grows, so a smaller write leaves it alone; the
// sum cannot wrap because glBufferSubDataARB refuses ends beyond 32 bits.
void CGLContext::WriteBufferStorage(CGLBuffer* buffer, u32 offset, u32 size, const void*) {
    if (offset + size > buffer->capacity) buffer->capacity = offset + size;
}

namespace {

// The attribute calls name 32 records: a larger index has none and is refused, as GL refuses an index
// at or beyond its attribute count.
SGLVertexAttrib* AttribRecord(CGLContext* context, u32 index) {
    return index < kGLVertexAttribs ? &context->attribs[index] : nullptr;
}

}  // namespace

void glVertexAttribPointerARB(u32 index, s32 size, u32 type, u8 normalized, s32 stride, const void* pointer) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    SGLVertexAttrib* a = AttribRecord(context, index);
    if (!a) return;
    a->size = size;
    a->type = type;
    a->normalised = normalized == 1;
    a->stride = stride;
    // The pointer is a byte offset into the array buffer. The record does not note which buffer
    // was bound at the time.
    a->offset = (u64)(uintptr_t)pointer;
    context->dirty |= kGLDirty_VertexInput;
}

void glVertexAttribIPointerARB(u32 index, s32 size, u32 type, s32 stride, const void* pointer) {
    // Integer and float attributes can share a path because the program's input layout, not this
    // call, decides the format.
    glVertexAttribPointerARB(index, size, type, 0, stride, pointer);
}

void glEnableVertexAttribArrayARB(u32 index) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    // The modulo keeps the shift inside the 32-bit mask, as shifting by 32 or more is undefined.
    context->enabledAttribs |= 1u << (index % 32);
    context->dirty |= kGLDirty_VertexInput;
}

void glDisableVertexAttribArrayARB(u32 index) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    // Only the bit is cleared. The record keeps its stride, offset and count for when the
    // attribute is enabled again.
    context->enabledAttribs &= ~(1u << (index % 32));
    context->dirty |= kGLDirty_VertexInput;
}

// The count bounds the view's size in Gl_BuildVertexView; 0 goes back to the rest of the buffer.
void Gl_SetVertexAttribCount(u32 index, u32 count) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    SGLVertexAttrib* a = AttribRecord(context, index);
    if (!a) return;
    a->vertexCount = count;
    context->dirty |= kGLDirty_VertexInput;
}

// `element` is a position in the drawing program's input layout, not an attribute index. When the
// result is false, *components has not been written.
bool Gl_GetVertexInputComponents(s32* components, u32 element) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return false;
    const CGLProgram* program = Gl_DrawingProgram(context);
    if (!program || element >= program->inputLayout.size()) return false;
    switch (program->inputLayout[element].format) {
        case kDxgi_R32G32B32A32_Float:
            *components = 4;
            return true;
        case kDxgi_R32G32B32_Float:
            *components = 3;
            return true;
        case kDxgi_R32G32_Float:
            *components = 2;
            return true;
        case kDxgi_R32_Float:
            *components = 1;
            return true;
        default:
            return false;
    }
}

void glGenBuffersARB(s32 n, u32* names) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || n < 0 || (n > 0 && !names)) return;
    // The object is made along with its name, so a generated name is already a live buffer of zero
    // capacity before its first bind.
    for (s32 i = 0; i < n; ++i) names[i] = Gl_AllocateName(context->objects, std::make_unique<CGLBuffer>());
}

// The name is stored unchecked and 0 unbinds. An unknown target changes nothing and sets no error.
void glBindBufferARB(u32 target, u32 name) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    switch (target) {
        case kGL_ArrayBuffer:
            context->key.arrayBuffer = name;
            context->dirty |= kGLDirty_ArrayBuffer;
            break;
        case kGL_ElementArrayBuffer:
            context->key.elementBuffer = name;
            context->dirty |= kGLDirty_ElementBuffer;
            break;
        case kGL_UniformBuffer:
            context->uniformBuffer = name;
            context->dirty |= kGLDirty_Constants;
            break;
        default:
            break;
    }
}

void glDeleteBuffersARB(s32 n, const u32* names) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || n <= 0 || !names) return;
    // The deferred list and frame counter go along so that an object the GPU may still be reading
    // can be destroyed in a later frame.
    Dx12_DeleteObjectNames((u32)n, names, context->objects.hint, context->objects.objects, context->deferred,
                           context->frameCounter);
}

u8 glIsBufferARB(u32) {
    Gl_EnterEntry();
    return 0;
}

// A full upload is a write from offset 0: existing storage is reused and never shrinks, and the
// usage hint is ignored.
void glBufferDataARB(u32 target, ptrdiff_t size, const void* data, u32) { glBufferSubDataARB(target, 0, size, data); }

void glBufferSubDataARB(u32 target, ptrdiff_t offset, ptrdiff_t size, const void* data) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    u32 name = 0;
    switch (target) {
        case kGL_ArrayBuffer:
            name = context->key.arrayBuffer;
            break;
        case kGL_ElementArrayBuffer:
            name = context->key.elementBuffer;
            break;
        case kGL_UniformBuffer:
            name = context->uniformBuffer;
            // New uniform bytes must be copied again by the next draw's constant step. Array and
            // element data is read in place, so those targets set no dirty bit here.
            context->dirty |= kGLDirty_Constants;
            break;
        default:
            return;
    }
    CGLBuffer* buffer = Gl_FindBuffer(context, name);
    // A negative offset or size, or an end at or past 4 GiB, is refused as GL refuses it: nothing is
    // written and the storage is left as it was.
    if (!buffer || offset < 0 || size < 0 || (u64)offset + (u64)size > 0xFFFFFFFFull) return;
    const u32 end = (u32)(offset + size);
    if (target == kGL_UniformBuffer) {
        // Growth makes a zero-filled copy of exactly the size the write needs; earlier bytes are dropped.
        if (end > buffer->capacity || end > buffer->cpuSize || !buffer->cpuCopy) {
            // The capacity may be ahead of the copy after writes through another target: with
            // capacity 1024 and a 256-byte copy, a write ending at 300 makes a copy of 1024 bytes.
            const u32 bytes = std::max(end, buffer->capacity);
            buffer->cpuCopy.reset(new u8[bytes ? bytes : 1]());
            buffer->cpuSize = bytes;
            buffer->capacity = bytes;
        }
        if (data && size > 0) std::memcpy(buffer->cpuCopy.get() + offset, data, (size_t)size);
        // An address from earlier contents would not stand for the new bytes, so it is cleared.
        buffer->gpuAddress = 0;
        return;
    }
    context->WriteBufferStorage(buffer, (u32)offset, (u32)size, data);
}

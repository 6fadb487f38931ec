// The state flush after its target steps: vertex buffer, cull bits, program, texture and sampler
// tables, pipeline state from the cache, constant buffers; the indexed draw and buffer storage.
#include <algorithm>
#include <cstring>

#include "plugins/video_d3d12/gl_layer/gl_buffer.h"
#include "plugins/video_d3d12/gl_layer/gl_device.h"
#include "plugins/video_d3d12/gl_layer/gl_framebuffer.h"
#include "plugins/video_d3d12/gl_layer/gl_texture.h"
#include "plugins/video_d3d12/gl_layer/gl_uniform.h"

namespace {

constexpr u64 kDirtyVertex = kGLDirty_ArrayBuffer | kGLDirty_ElementBuffer | kGLDirty_VertexInput;
constexpr u64 kDirtyDrawState = 0xffc;  // bits 0x4 .. 0x800
constexpr u32 kRootTableRegisters = 16;  // the size of the root signature's texture and sampler tables

// Table entry i := slot; entries from the length up to i take the same slot, so the table has no
// never-written descriptor below a used register.
void PutTableEntry(SGLDescriptorTable& table, u32 i, u32 slot) {
    for (u32 k = table.length; k < i; ++k) table.slots[k] = slot;
    table.slots[i] = slot;
    table.length = std::max(table.length, i + 1);
}

bool SameTable(const SGLDescriptorTable& a, const SGLDescriptorTable& b) {
    return a.length == b.length && std::memcmp(a.slots, b.slots, a.length * sizeof(u32)) == 0;
}

}  // namespace

void CGLDeviceContext::FlushState() {
    if (dirty == 0 || !defaultProgram) return;
    FlushTargets();
    if (!(dirty & kDirtyDrawState)) return;
    if (dirty & kDirtyVertex) FlushVertexBuffer();
    if (dirty & kGLDirty_Cull) {
        key.stateBits &= ~(kPipelineKey_CullBack | kPipelineKey_CullFront);
        if (cullEnabled) key.stateBits |= cullFront ? kPipelineKey_CullBack : kPipelineKey_CullFront;
    }
    SDrawProgram draw;
    if (ChooseDrawProgram(&draw)) {
        if ((dirty & (kGLDirty_Textures | kGLDirty_Program)) && !draw.fragment->textureBindings.empty()) {
            FlushTextures(draw);
        }
        FlushPipeline(draw);
        if (dirty & (kGLDirty_Constants | kGLDirty_Program)) FlushConstants(draw);
    }
    dirty &= ~kDirtyDrawState;
}

bool CGLDeviceContext::ChooseDrawProgram(SDrawProgram* draw) {
    draw->program = Gl_DrawingProgram(this);
    if (!draw->program) return false;
    draw->fragment = Gl_FindShader(this, draw->program->fragmentShader);
    draw->vertex = Gl_FindShader(this, draw->program->vertexShader);
    // The alpha-test variant draws with the companion fragment shader, which no uniform entry reaches:
    // the texture units, fragment constants and block bindings set on the program serve it too.
    CGLProgram* named = Gl_FindProgram(this, key.program);
    draw->settings = named ? named : defaultProgram;
    draw->settingsFragment = Gl_FindShader(this, draw->settings->fragmentShader);
    if (!draw->settingsFragment || draw->settings->fragmentCBuffers.size() != draw->program->fragmentCBuffers.size()) {
        draw->settings = draw->program;
        draw->settingsFragment = draw->fragment;
    }
    return draw->fragment && draw->vertex && draw->fragment->HasPackage() && draw->vertex->HasPackage();
}

void CGLDeviceContext::FlushVertexBuffer() {
    if (key.arrayBuffer == 0) return;
    CGLBuffer* buffer = Gl_FindBuffer(this, key.arrayBuffer);
    // A name that is no live buffer, or a buffer without storage, leaves slot 0 empty: nothing is read.
    if (!buffer || !buffer->resource ||
        !Gl_BuildVertexView(attribs, enabledAttribs, buffer->gpuAddress, buffer->capacity, &buffer->view)) {
        list->IASetVertexBuffers(0, 1, nullptr);
        return;
    }
    const D3D12_VERTEX_BUFFER_VIEW view = {buffer->view.location, buffer->view.size, buffer->view.strideOrFormat};
    list->IASetVertexBuffers(0, 1, &view);
}

CGLTexture* CGLDeviceContext::SampledTexture(u32 unit, CGLSampler** sampler) {
    if (unit < kGLTextureUnits && (key.textureEnableMask & (1u << unit))) {
        SGLObject* object = Gl_FindObject(textures, boundTextures[unit]);
        if (object && object->kind == kGLObject_Texture) {
            auto* texture = static_cast<CGLTexture*>(object);
            if (Dx12_UploadTexture(this, texture)) {
                *sampler = Dx12_GetSampler(this, texture);
                if (*sampler) return texture;
            }
        }
    }
    *sampler = Dx12_GetSampler(this, defaultTexture);
    return defaultTexture;
}

void CGLDeviceContext::FlushTextures(const SDrawProgram& draw) {
    SGLDescriptorTable srvs, samplerTable;
    const CGLProgram& units = *draw.settings;
    for (const auto& [textureIndex, samplerIndex] : draw.fragment->textureBindings) {
        const SReflectionResource* texRes = draw.fragment->Resource(textureIndex);
        const SReflectionResource* samplerRes = draw.fragment->Resource(samplerIndex);
        const bool assigned = textureIndex < 32 && (units.unitMask & (1u << textureIndex));
        const s32 unit = assigned ? units.textureUnits[textureIndex] : (s32)texRes->bindPoint;
        CGLSampler* sampler = nullptr;
        CGLTexture* texture = SampledTexture(unit < 0 ? ~0u : (u32)unit, &sampler);
        if (!sampler || texture->viewSlot == kGLNoSlot) continue;
        auto* resource = static_cast<ID3D12Resource*>(texture->resource.Get());
        if (resource && texture->inRenderTarget && !texture->viewOnMipCopy) {
            const D3D12_RESOURCE_BARRIER b = Dx12_TransitionBarrier(resource, D3D12_RESOURCE_STATE_RENDER_TARGET,
                                                                    D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
            list->ResourceBarrier(1, &b);
            texture->inRenderTarget = false;
        } else if (resource && !texture->inRenderTarget && texture->inDepthWrite) {
            const D3D12_RESOURCE_BARRIER b = Dx12_TransitionBarrier(resource, D3D12_RESOURCE_STATE_DEPTH_WRITE,
                                                                    D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
            list->ResourceBarrier(1, &b);
            texture->inDepthWrite = false;
        } else if (resource && texture->inRenderTarget && texture->viewOnMipCopy && texture->rendered) {
            // Rendered into since its chain was built: the mip copy is built again (once a frame
            // at most while nothing renders into it again).
            Dx12_GenerateMips(this, texture);
        }
        // The root tables hold registers 0 to 15; a register beyond them has no place to go.
        if (texRes->bindPoint >= kRootTableRegisters || samplerRes->bindPoint >= kRootTableRegisters) continue;
        PutTableEntry(srvs, texRes->bindPoint, texture->viewSlot);
        PutTableEntry(samplerTable, samplerRes->bindPoint, sampler->slot);
    }
    // The root signature's view table covers all its registers, and the driver reads every descriptor a
    // bound table covers: registers above the last used one take the fallback view rather than whatever
    // an earlier table left in the heap (a view of a texture since released crashes lavapipe).
    if (srvs.length != 0 && defaultTexture->viewSlot != kGLNoSlot) {
        for (u32 k = srvs.length; k < kRootTableRegisters; ++k) srvs.slots[k] = defaultTexture->viewSlot;
        srvs.length = kRootTableRegisters;
    }
    // A sampler table that moves to a new heap sets the heaps again, which unbinds the view table just
    // set: it is copied once more, into the heap now bound (that copy never moves the sampler heap).
    for (int pass = 0; pass < 2; ++pass) {
        CopyTable(srvs, lastSrvTable, cpuViewHeap.Get(), viewHeaps, &viewHeapIndex, &viewDescriptorsUsed,
                  kGLViewHalf, viewIncrement, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 4, &counters.srvTableCopies);
        if (pass == 1) break;
        CopyTable(samplerTable, lastSamplerTable, cpuSamplerHeap.Get(), samplerHeaps, &samplerHeapIndex,
                  &samplerDescriptorsUsed, kGLSamplerHalf, samplerIncrement, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 5,
                  &counters.samplerTableCopies);
        if (lastSrvTable.length != 0 || srvs.length == 0) break;
    }
}

void CGLDeviceContext::CopyTable(const SGLDescriptorTable& table, SGLDescriptorTable& last, ID3D12DescriptorHeap* cpu,
                                 std::vector<TComRef<ID3D12DescriptorHeap>>& heaps, u32* heapIndex, u32* used, u32 half,
                                 u32 increment, D3D12_DESCRIPTOR_HEAP_TYPE type, u32 rootParameter, u64* copies) {
    if (table.length == 0 || SameTable(table, last)) return;
    const u32 viewHeapBefore = viewHeapIndex, samplerHeapBefore = samplerHeapIndex;
    if (!ReserveShaderVisibleDescriptors(heaps, heapIndex, used, table.length, half, type)) return;
    // Setting other heaps unbinds the tables set before: the other kind's table is copied again.
    if (viewHeapIndex != viewHeapBefore || samplerHeapIndex != samplerHeapBefore) {
        lastSrvTable.length = 0;
        lastSamplerTable.length = 0;
    }
    ID3D12DescriptorHeap* heap = heaps[*heapIndex].Get();
    const u32 base = Gl_HalfBase(frameSlot, half, *used);
    ID3D12Device* device = g_glDevice.device.Get();
    for (u32 k = 0; k < table.length; ++k) {
        device->CopyDescriptorsSimple(1, CpuHandle(heap, base + k, increment),
                                      CpuHandle(cpu, table.slots[k], increment), type);
    }
    list->SetGraphicsRootDescriptorTable(rootParameter, GpuHandle(heap, base, increment));
    *used += table.length;
    last = table;
    ++*copies;
}

void CGLDeviceContext::FillPipelineDesc(const SDrawProgram& draw) {
    D3D12_GRAPHICS_PIPELINE_STATE_DESC& d = pipelineDesc;
    d.pRootSignature = graphicsRoot.Get();
    d.VS = Dx12_ShaderBytecode(draw.vertex->bytecode.get(), draw.vertex->bytecodeSize);
    d.PS = Dx12_ShaderBytecode(draw.fragment->bytecode.get(), draw.fragment->bytecodeSize);
    D3D12_RENDER_TARGET_BLEND_DESC& blend = d.BlendState.RenderTarget[0];
    blend.BlendEnable = (key.stateBits & kPipelineKey_Blend) ? TRUE : FALSE;
    blend.LogicOpEnable = FALSE;
    if (key.stateBits & kPipelineKey_Blend) {
        // Before the first glBlendFunc the factors are unset (0): GL's initial ONE, ZERO stands in.
        const bool set = key.sourceBlend != 0 && key.destBlend != 0;
        blend.SrcBlend = blend.SrcBlendAlpha = set ? (D3D12_BLEND)key.sourceBlend : D3D12_BLEND_ONE;
        blend.DestBlend = blend.DestBlendAlpha = set ? (D3D12_BLEND)key.destBlend : D3D12_BLEND_ZERO;
    }
    blend.BlendOp = blend.BlendOpAlpha = D3D12_BLEND_OP_ADD;
    blend.RenderTargetWriteMask = (key.stateBits & kPipelineKey_ColorWrite) ? D3D12_COLOR_WRITE_ENABLE_ALL : 0;
    d.SampleMask = 0xFFFFFFFFu;
    d.RasterizerState.CullMode = (key.stateBits & kPipelineKey_CullBack)    ? D3D12_CULL_MODE_BACK
                                 : (key.stateBits & kPipelineKey_CullFront) ? D3D12_CULL_MODE_FRONT
                                                                            : D3D12_CULL_MODE_NONE;
    d.DepthStencilState.DepthEnable = (key.stateBits & kPipelineKey_DepthTest) ? TRUE : FALSE;
    d.DepthStencilState.DepthWriteMask =
        (key.stateBits & kPipelineKey_DepthWrite) ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
    d.DepthStencilState.DepthFunc = (D3D12_COMPARISON_FUNC)key.depthFunc;
    d.DepthStencilState.StencilEnable = FALSE;
    d.InputLayout = {reinterpret_cast<const D3D12_INPUT_ELEMENT_DESC*>(draw.program->inputLayout.data()),
                     (UINT)draw.program->inputLayout.size()};
    d.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    d.NumRenderTargets = 1;
    d.RTVFormats[0] = backFormat;
    d.DSVFormat = depthFormat;
    d.SampleDesc = {1, 0};
    // A framebuffer's pipelines take their formats from the attachments drawn to and its sample count.
    // Without colour (a depth-only framebuffer) the pipeline has no render target, as no view is bound:
    // the pixel shader's colour is discarded, as GL discards it with no colour attachment.
    if (const CGLFramebuffer* fb = Gl_FindFramebuffer(this, key.framebuffer)) {
        CGLTexture *colour, *depth;
        DrawnAttachments(fb, &colour, &depth);
        d.NumRenderTargets = colour ? 1 : 0;
        d.RTVFormats[0] = colour ? (DXGI_FORMAT)colour->format : DXGI_FORMAT_UNKNOWN;
        d.DSVFormat = depth ? (DXGI_FORMAT)depth->format : DXGI_FORMAT_UNKNOWN;
        d.SampleDesc = {fb->samples, 0};
    }
}

void CGLDeviceContext::FlushPipeline(const SDrawProgram& draw) {
    const auto cached = pipelineCache.find(key);
    if (cached != pipelineCache.end()) {
        // Wine's d3d12 applies root constant-buffer views changed on a list only after a pipeline is set
        // on it: when the constant step follows, the pipeline is set again, unchanged or not.
        if (cached->second.Get() != currentPipeline || (dirty & (kGLDirty_Constants | kGLDirty_Program))) {
            SetPipelineOnList(cached->second.Get());
        }
        return;
    }
    FillPipelineDesc(draw);
    ID3D12PipelineState* pipeline = nullptr;
    const HRESULT hr = g_glDevice.device->CreateGraphicsPipelineState(&pipelineDesc, IID_PPV_ARGS(&pipeline));
    if (FAILED(hr)) {
        Gl_LogError("CreateGraphicsPipelineState (dynamic) failed: %08X\n", (unsigned)hr);
        return;
    }
    ++counters.pipelinesCreated;
    for (u32 name : {key.program, key.framebuffer, key.elementBuffer, key.arrayBuffer}) {
        if (SGLObject* object = Gl_FindObject(objects, name)) object->pipelineKeys.push_back(key);
    }
    pipelineCache[key] = TGLRef<GLUnknown>(pipeline);
    SetPipelineOnList(pipeline);
}

void CGLDeviceContext::FlushConstants(const SDrawProgram& draw) {
    struct SStage {
        const std::vector<SConstantBufferCopy*>& list;
        const CGLShader* shader;  // whose block bindings apply
        u32 rootBase;
    };
    const SStage stages[2] = {{draw.program->vertexCBuffers, draw.vertex, 2},
                              {draw.settings->fragmentCBuffers, draw.settingsFragment, 0}};
    ID3D12Resource* heap = constantHeaps[frameSlot].Get();
    u8* mapped = constantMapped[frameSlot];
    if (!heap || !mapped) return;
    for (const SStage& stage : stages) {
        for (u32 i = 0; i < 2 && i < stage.list.size(); ++i) {
            const SConstantBufferCopy* copy = stage.list[i];
            if (!copy || copy->size == 0 || copy->registerIndex >= 2) continue;
            // The frame slot's constant space is not enlarged: what does not fit keeps the buffers bound
            // before, for the rest of this stage.
            if ((u64)constantOffset + copy->allocatedSize > kGLConstantHeapSize) break;
            list->SetGraphicsRootConstantBufferView(copy->registerIndex + stage.rootBase,
                                                    heap->GetGPUVirtualAddress() + constantOffset);
            u32 bound = 0;
            const u8* source = Gl_BoundBlockData(this, stage.shader, i, &bound);
            // A bound buffer shorter than the constant buffer gives its bytes and zeros after them.
            const u32 fromSource = source ? std::min(bound, copy->size) : copy->size;
            std::memcpy(mapped + constantOffset, source ? source : copy->data.get(), fromSource);
            std::memset(mapped + constantOffset + fromSource, 0, copy->size - fromSource);
            constantOffset += copy->allocatedSize;
            ++counters.constantUploads;
        }
    }
}

void CGLDeviceContext::WriteBufferStorage(CGLBuffer* buffer, u32 offset, u32 size, const void* data) {
    const u32 end = offset + size;
    auto* resource = static_cast<ID3D12Resource*>(buffer->resource.Get());
    if (end > buffer->capacity || (!resource && size > 0)) {
        if (resource) {
            resource->AddRef();
            buffer->resource.Reset();
            DeferRelease(&resource);
        }
        // Storage of exactly what the write needs (or of the capacity a uniform-buffer copy gave it).
        const u32 bytes = std::max(end, buffer->capacity);
        const D3D12_HEAP_PROPERTIES heap = Dx12_HeapProperties(D3D12_HEAP_TYPE_UPLOAD);
        const D3D12_RESOURCE_DESC desc = Dx12_BufferResourceDesc(bytes);
        resource = nullptr;
        if (FAILED(g_glDevice.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                              D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                                              IID_PPV_ARGS(&resource)))) {
            buffer->capacity = 0;
            buffer->gpuAddress = 0;
            return;
        }
        buffer->resource = TGLRef<GLUnknown>(resource);
        buffer->capacity = bytes;
    }
    if (!resource) return;
    buffer->gpuAddress = resource->GetGPUVirtualAddress();
    const D3D12_RANGE none = {0, 0};
    u8* mapped = nullptr;
    if (FAILED(resource->Map(0, &none, reinterpret_cast<void**>(&mapped)))) return;
    if (data) {
        std::memcpy(mapped + offset, data, size);
    } else {
        std::memset(mapped + offset, 0, size);
    }
    const D3D12_RANGE written = {offset, end};
    resource->Unmap(0, &written);
}

void glDrawElements(u32, s32 count, u32, const void* indices) {
    auto* context = static_cast<CGLDeviceContext*>(Gl_EnterEntry());
    if (!context || !context->defaultProgram) return;
    context->FlushState();
    if (context->key.arrayBuffer == 0 || context->key.elementBuffer == 0) return;
    CGLBuffer* vertices = Gl_FindBuffer(context, context->key.arrayBuffer);
    CGLBuffer* elements = Gl_FindBuffer(context, context->key.elementBuffer);
    // Every draw is a list of triangles with 16-bit indices, read from the element buffer at the given
    // byte offset; indices that do not lie inside it are refused rather than read past its end.
    if (!vertices || !vertices->resource || !elements || !elements->resource ||
        !Gl_BuildIndexView(elements->gpuAddress, elements->capacity, count, (uintptr_t)indices, &elements->view)) {
        return;
    }
    const D3D12_INDEX_BUFFER_VIEW view = {elements->view.location, elements->view.size, DXGI_FORMAT_R16_UINT};
    context->list->IASetIndexBuffer(&view);
    context->list->DrawIndexedInstanced((UINT)count, 1, 0, 0, 0);
    ++context->counters.draws;
}

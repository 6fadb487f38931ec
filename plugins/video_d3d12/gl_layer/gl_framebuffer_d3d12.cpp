// Framebuffer attachments, resolves and mip chains on the device: render-target and depth resources
// with their views, the framebuffer's targets bound by the flush, and the compute pass that builds a
// texture's mip chain one level from the level above.
#include <algorithm>
#include <cstring>

#include "plugins/video_d3d12/gl_layer/gl_device.h"
#include "plugins/video_d3d12/gl_layer/gl_framebuffer.h"
#include "plugins/video_d3d12/gl_layer/gl_texture.h"
#include "plugins/video_d3d12/shaders/shader_packages.h"

namespace {

ID3D12Resource* AsResource(const TGLRef<GLUnknown>& ref) { return static_cast<ID3D12Resource*>(ref.Get()); }

// Gives the state a colour texture rests in between passes, as recorded by inRenderTarget. A
// barrier's before state has to match the real one, so the flag must change together with any
// transition that is meant to last.
D3D12_RESOURCE_STATES ColourState(const CGLTexture* t) {
    return t->inRenderTarget ? D3D12_RESOURCE_STATE_RENDER_TARGET : D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
}

}  // namespace

// Replaces the texture's resource by one made for rendering, writes its view over the
// framebuffer's RTV or DSV slot and keeps the handle for BindFramebufferTargets. It needs a live
// device and a slot already assigned to fb, since neither is checked here. The base class method
// runs last, and only on success.
bool CGLDeviceContext::CreateAttachmentResource(CGLFramebuffer* fb, CGLTexture* texture, bool depth) {
    ID3D12Device* device = g_glDevice.device.Get();
    DeferRelease(texture->resource);
    texture->mipCopy.Reset();
    texture->inRenderTarget = texture->inDepthWrite = false;
    const D3D12_HEAP_PROPERTIES heap = Dx12_HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
    // A multisample resource has one level whatever the attachment call asked for.
    const D3D12_RESOURCE_DESC desc = Dx12_TextureResourceDesc(
        std::max(1u, texture->width), std::max(1u, texture->height),
        depth || fb->samples > 1 ? 1 : std::max(1u, texture->levelCount), texture->format, fb->samples,
        depth ? D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL : D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    // The optimised clear value must carry the format of the view; a clear to another value still
    // works but can be slower. Colour stays at zero, depth uses 1.0.
    D3D12_CLEAR_VALUE clear{};
    clear.Format = desc.Format;
    if (depth) clear.DepthStencil = {1.0f, 0};
    const D3D12_RESOURCE_STATES state =
        depth ? D3D12_RESOURCE_STATE_DEPTH_WRITE : D3D12_RESOURCE_STATE_RENDER_TARGET;
    ID3D12Resource* resource = nullptr;
    const HRESULT hr = device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, &clear,
                                                       IID_PPV_ARGS(&resource));
    if (FAILED(hr)) {
        Gl_LogError("CreateCommittedResource (attachment) failed: %08X\n", (unsigned)hr);
        return false;
    }
    texture->resource = TGLRef<GLUnknown>(resource);
    // The count actually created is stored: a texture that came with 9 levels ends with 1 here
    // when it is a depth or multisample attachment.
    texture->levelCount = desc.MipLevels;
    texture->realisedWidth = texture->width;
    texture->realisedHeight = texture->height;
    texture->realisedFormat = texture->format;
    if (depth) {
        // A resource made again with another sample count reuses the same slot, so the view is
        // simply overwritten. Its dimension follows the sample count, because a multisample
        // resource cannot be viewed as a plain TEXTURE2D.
        const D3D12_CPU_DESCRIPTOR_HANDLE h = CpuHandle(dsvHeaps[0].Get(), (u32)fb->dsvSlot, dsvIncrement);
        D3D12_DEPTH_STENCIL_VIEW_DESC d{};
        d.Format = desc.Format;
        d.ViewDimension = fb->samples > 1 ? D3D12_DSV_DIMENSION_TEXTURE2DMS : D3D12_DSV_DIMENSION_TEXTURE2D;
        device->CreateDepthStencilView(resource, &d, h);
        fb->dsvHandle = h.ptr;
    } else {
        const D3D12_CPU_DESCRIPTOR_HANDLE h = CpuHandle(rtvHeaps[0].Get(), (u32)fb->rtvSlot, rtvIncrement);
        D3D12_RENDER_TARGET_VIEW_DESC d{};
        d.Format = desc.Format;
        d.ViewDimension = fb->samples > 1 ? D3D12_RTV_DIMENSION_TEXTURE2DMS : D3D12_RTV_DIMENSION_TEXTURE2D;
        device->CreateRenderTargetView(resource, &d, h);
        fb->rtvHandle = h.ptr;
    }
    return CGLContext::CreateAttachmentResource(fb, texture, depth);
}

// Resolves level 0 of a multisample source into level 0 of the destination. Both need a resource,
// with matching sizes and formats. The states are read from the flags first and restored
// afterwards, so inRenderTarget remains correct without being changed.
void CGLDeviceContext::ResolveTexture(CGLTexture* destination, CGLTexture* source) {
    ID3D12Resource* s = AsResource(source->resource);
    ID3D12Resource* d = AsResource(destination->resource);
    const D3D12_RESOURCE_STATES sState = ColourState(source), dState = ColourState(destination);
    D3D12_RESOURCE_BARRIER to[2] = {Dx12_TransitionBarrier(s, sState, D3D12_RESOURCE_STATE_RESOLVE_SOURCE),
                                    Dx12_TransitionBarrier(d, dState, D3D12_RESOURCE_STATE_RESOLVE_DEST)};
    list->ResourceBarrier(2, to);
    list->ResolveSubresource(d, 0, s, 0, (DXGI_FORMAT)destination->format);
    D3D12_RESOURCE_BARRIER back[2] = {Dx12_TransitionBarrier(s, D3D12_RESOURCE_STATE_RESOLVE_SOURCE, sState),
                                      Dx12_TransitionBarrier(d, D3D12_RESOURCE_STATE_RESOLVE_DEST, dState)};
    list->ResourceBarrier(2, back);
    // What was rendered reaches the destination here: a mip copy of it is out of date.
    destination->rendered = true;
}

// Answers the size that drawing covers: the realised colour attachment's, else the depth
// attachment's. The back-buffer size, written first, remains the answer when key.framebuffer names
// no framebuffer or neither texture is found.
void CGLDeviceContext::TargetSize(u32* width, u32* height) const {
    *width = backWidth;
    *height = backHeight;
    const CGLFramebuffer* fb = Gl_FindFramebuffer(this, key.framebuffer);
    if (!fb) return;
    const CGLTexture* t = Gl_FindTexture(this, fb->realisedColour);
    if (!t) t = Gl_FindTexture(this, fb->realisedDepth);
    if (!t) return;
    *width = t->width;
    *height = t->height;
}

void CGLDeviceContext::DrawnAttachments(const CGLFramebuffer* fb, CGLTexture** colour, CGLTexture** depth) const {
    *colour = Gl_FindTexture(this, fb->realisedColour);
    *depth = Gl_FindTexture(this, fb->realisedDepth);
    if (*colour && !(*colour)->resource) *colour = nullptr;
    if (*depth && !(*depth)->resource) *depth = nullptr;
}

// Brings the attachments into their writable states and sets them as targets. A barrier is
// recorded only where the flag says the texture is still readable, so binding the same framebuffer
// twice in a row adds none the second time.
void CGLDeviceContext::BindFramebufferTargets(u32 name) {
    const CGLFramebuffer* fb = Gl_FindFramebuffer(this, name);
    if (!fb) {
        // A name that is no framebuffer draws nowhere rather than into the back buffer.
        list->OMSetRenderTargets(0, nullptr, FALSE, nullptr);
        return;
    }
    CGLTexture *colour, *depth;
    DrawnAttachments(fb, &colour, &depth);
    D3D12_RESOURCE_BARRIER barriers[2];
    u32 count = 0;
    if (colour) {
        if (!colour->inRenderTarget) {
            barriers[count++] = Dx12_TransitionBarrier(AsResource(colour->resource),
                                                       D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                                       D3D12_RESOURCE_STATE_RENDER_TARGET);
            colour->inRenderTarget = true;
        }
        colour->rendered = true;
    }
    if (depth) {
        if (!depth->inDepthWrite) {
            barriers[count++] = Dx12_TransitionBarrier(AsResource(depth->resource),
                                                       D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                                       D3D12_RESOURCE_STATE_DEPTH_WRITE);
            depth->inDepthWrite = true;
        }
        depth->rendered = true;
    }
    if (count) list->ResourceBarrier(count, barriers);
    // A missing attachment passes a null pointer instead of its handle, which may still be 0. A
    // depth-only framebuffer thus binds 0 colour targets and its DSV.
    const D3D12_CPU_DESCRIPTOR_HANDLE rtv{(SIZE_T)fb->rtvHandle}, dsv{(SIZE_T)fb->dsvHandle};
    list->OMSetRenderTargets(colour ? 1 : 0, colour ? &rtv : nullptr, FALSE, depth ? &dsv : nullptr);
}

// Copies the whole of level 0 into level 0 of the destination, which must rest in
// PIXEL_SHADER_RESOURCE. Both resources return to the state they came in, so the callers' state
// flags need no update.
void CGLDeviceContext::CopyBaseLevel(ID3D12Resource* source, ID3D12Resource* destination, bool sourceIsRenderTarget) {
    const D3D12_RESOURCE_STATES sourceState =
        sourceIsRenderTarget ? D3D12_RESOURCE_STATE_RENDER_TARGET : D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
    D3D12_RESOURCE_BARRIER to[2] = {
        Dx12_TransitionBarrier(source, sourceState, D3D12_RESOURCE_STATE_COPY_SOURCE),
        Dx12_TransitionBarrier(destination, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                               D3D12_RESOURCE_STATE_COPY_DEST)};
    list->ResourceBarrier(2, to);
    D3D12_TEXTURE_COPY_LOCATION dst{}, src{};
    dst.pResource = destination;
    dst.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    src.pResource = source;
    src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    D3D12_RESOURCE_BARRIER back[2] = {
        Dx12_TransitionBarrier(source, D3D12_RESOURCE_STATE_COPY_SOURCE, sourceState),
        Dx12_TransitionBarrier(destination, D3D12_RESOURCE_STATE_COPY_DEST,
                               D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE)};
    list->ResourceBarrier(2, back);
}

void CGLDeviceContext::GenerateMips(CGLTexture* texture) {
    // The CPU image reaches the resource first; an attachment's level 0 is what was rendered.
    if (!texture->attachment && !Dx12_UploadTexture(this, texture)) return;
    Dx12_GenerateMips(this, texture);
}

// Records the building of a full mip chain on the open command list; nothing here waits for the
// GPU. First a resource with enough levels and unordered access is found or made and level 0 put
// into it, then one dispatch per level reads the level above.
void Dx12_GenerateMips(CGLDeviceContext* c, CGLTexture* t) {
    ID3D12Device* device = g_glDevice.device.Get();
    // A multisample texture has no levels to build (it is resolved into one that has).
    if (!device || !c->listOpen || t->sampleCount > 1 || t->width == 0 || t->height == 0) return;
    // For 300 x 200 the larger side has bit length 9, so the widths run 300, 150, 75, 37, 18, 9,
    // 4, 2, 1.
    const u32 levels = Gl_FullMipLevels(t->width, t->height);
    // An attachment's resource is made as a render target without unordered access, so its levels
    // are built in mipCopy; other textures get them in their own resource.
    TGLRef<GLUnknown>& slot = t->attachment ? t->mipCopy : t->resource;
    // Levels given by the caller leave a resource without unordered access: it is replaced too.
    const bool usable = slot && (AsResource(slot)->GetDesc().Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
    if (t->levelCount >= levels && usable) {
        if (t->attachment) c->CopyBaseLevel(AsResource(t->resource), AsResource(t->mipCopy), t->inRenderTarget);
    } else {
        const D3D12_HEAP_PROPERTIES heap = Dx12_HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
        const D3D12_RESOURCE_DESC desc = Dx12_TextureResourceDesc(t->width, t->height, levels, t->format, 1,
                                                                  D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
        ID3D12Resource* made = nullptr;
        const HRESULT hr = device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                           D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, nullptr,
                                                           IID_PPV_ARGS(&made));
        if (FAILED(hr)) {
            Gl_LogError("CreateCommittedResource (mips) failed: %08X\n", (unsigned)hr);
            return;
        }
        // Level 0 is carried over before the slot changes hands. The recorded copy may still read
        // the old resource when the GPU runs it, hence the deferred release. For an attachment
        // only the old mipCopy is given up; the rendered resource stays.
        if (t->resource) c->CopyBaseLevel(AsResource(t->resource), made, t->attachment && t->inRenderTarget);
        c->DeferRelease(slot);
        slot = TGLRef<GLUnknown>(made);
        // For an attachment this count now describes mipCopy, while the rendered resource may have
        // fewer levels.
        t->levelCount = levels;
        if (!t->attachment) {
            t->realisedWidth = t->width;
            t->realisedHeight = t->height;
            t->realisedFormat = t->format;
        }
        // An existing view would still refer to what was there before the new resource, so it is
        // written again.
        if (t->viewSlot != kGLNoSlot) c->WriteTextureView(t);
    }
    ID3D12GraphicsCommandList* list = c->list.Get();
    if (!c->computeRootBound) {
        list->SetComputeRootSignature(c->computeRoot.Get());
        c->computeRootBound = true;
    }
    if (!c->mipPipeline) {
        D3D12_COMPUTE_PIPELINE_STATE_DESC pd{};
        pd.pRootSignature = c->computeRoot.Get();
        pd.CS = Dx12_ShaderBytecode(kMipGenerateCS, kMipGenerateCSSize);
        const HRESULT hr = device->CreateComputePipelineState(&pd, IID_PPV_ARGS(c->mipPipeline.Put()));
        if (FAILED(hr)) {
            c->mipPipeline.Reset();
            Gl_LogError("CreateComputePipelineState (mips) failed: %08X\n", (unsigned)hr);
            return;
        }
    }
    ID3D12Resource* target = AsResource(slot);
    list->SetPipelineState(c->mipPipeline.Get());
    // Each level is in the state its use needs: the one being written in UNORDERED_ACCESS, the one
    // above it readable by the compute stage. The chain rests in PIXEL_SHADER_RESOURCE; while it is
    // built, every level is readable by both stages, and one level at a time leaves that for writing.
    const auto readable = (D3D12_RESOURCE_STATES)(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE |
                                                  D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    D3D12_RESOURCE_BARRIER b = Dx12_TransitionBarrier(target, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, readable);
    list->ResourceBarrier(1, &b);

    // s0: bilinear and clamped, so that the sample at the centre of a 2 x 2 block is its average.
    c->ReserveShaderVisibleDescriptors(c->samplerHeaps, &c->samplerHeapIndex, &c->samplerDescriptorsUsed, 1,
                                       kGLSamplerHalf, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    ID3D12DescriptorHeap* samplers = c->samplerHeaps[c->samplerHeapIndex].Get();
    // Samplers are counted from the current frame slot's half: slot 1 with 5 used gives 1 * 256 +
    // 5 = 261.
    const u32 samplerIndex = c->frameSlot * kGLSamplerHalf + c->samplerDescriptorsUsed++;
    D3D12_SAMPLER_DESC sd{};
    sd.Filter = D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT;
    sd.AddressU = sd.AddressV = sd.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    sd.MaxAnisotropy = 1;
    sd.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
    sd.MaxLOD = D3D12_FLOAT32_MAX;
    device->CreateSampler(&sd, c->CpuHandle(samplers, samplerIndex, c->samplerIncrement));
    list->SetComputeRootDescriptorTable(4, c->GpuHandle(samplers, samplerIndex, c->samplerIncrement));

    for (u32 i = 1; i < t->levelCount; ++i) {
        // u0 is level i; level i - 1 is read through t0 (typed loads of every format from a UAV are
        // not guaranteed at feature level 11_0, sampling is).
        c->ReserveShaderVisibleDescriptors(c->viewHeaps, &c->viewHeapIndex, &c->viewDescriptorsUsed, 2, kGLViewHalf,
                                           D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
        ID3D12DescriptorHeap* views = c->viewHeaps[c->viewHeapIndex].Get();
        // Two neighbouring descriptors are taken, the UAV at base and the SRV at base + 1: slot 1
        // with 10 used gives 8202 and 8203. Each level needs its own pair, because the GPU reads
        // descriptors when the list executes and reuse would overwrite those of earlier levels.
        const u32 base = c->frameSlot * kGLViewHalf + c->viewDescriptorsUsed;
        c->viewDescriptorsUsed += 2;
        D3D12_UNORDERED_ACCESS_VIEW_DESC ud{};
        ud.Format = (DXGI_FORMAT)t->format;
        ud.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
        ud.Texture2D.MipSlice = i;
        device->CreateUnorderedAccessView(target, nullptr, &ud, c->CpuHandle(views, base, c->viewIncrement));
        D3D12_SHADER_RESOURCE_VIEW_DESC srv{};
        srv.Format = (DXGI_FORMAT)t->format;
        srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
        srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
        srv.Texture2D.MostDetailedMip = i - 1;
        srv.Texture2D.MipLevels = 1;
        device->CreateShaderResourceView(target, &srv, c->CpuHandle(views, base + 1, c->viewIncrement));
        // The sides halve separately and stop at 1: 300 x 200 at level 8 shifts to 1 and 0, which
        // becomes 1 x 1.
        const u32 w = std::max(1u, t->width >> i), h = std::max(1u, t->height >> i);
        b = Dx12_TransitionBarrier(target, readable, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
        // Only level i changes state; level i - 1 has to stay readable, as the same dispatch
        // samples it.
        b.Transition.Subresource = i;
        list->ResourceBarrier(1, &b);
        list->SetComputeRootDescriptorTable(2, c->GpuHandle(views, base, c->viewIncrement));
        list->SetComputeRootDescriptorTable(3, c->GpuHandle(views, base + 1, c->viewIncrement));
        ID3D12Resource* constants = c->constantHeaps[c->frameSlot].Get();
        list->SetComputeRootConstantBufferView(0, constants->GetGPUVirtualAddress() + c->constantOffset);
        // Without constant space left in this frame the level keeps what it had.
        if (c->constantOffset + 256 <= kGLConstantHeapSize) {
            // The constants hold the size of one texel of the written level in 0 to 1 coordinates,
            // for example 0.25 and 0.5 for a 4 x 2 level.
            const f32 texel[2] = {1.0f / (f32)w, 1.0f / (f32)h};
            std::memcpy(c->constantMapped[c->frameSlot] + c->constantOffset, texel, sizeof(texel));
            // Constant buffer addresses must be multiples of 256, so these 8 bytes use up a whole
            // block.
            c->constantOffset += 256;
            // Group counts round up in steps of 8 texels: width 37 gives (37 + 7) / 8 = 5. Plain
            // division would give 4 and leave out the last 5 columns.
            list->Dispatch((w + 7) / 8, (h + 7) / 8, 1);
        }
        // The written level becomes readable for the next one (the transition orders the writes first).
        b = Dx12_TransitionBarrier(target, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, readable);
        b.Transition.Subresource = i;
        list->ResourceBarrier(1, &b);
    }
    b = Dx12_TransitionBarrier(target, readable, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    list->ResourceBarrier(1, &b);
    // A command list holds a single pipeline for graphics and compute together, so the mip
    // pipeline has displaced the one set for drawing. Without putting that back, the next draw
    // could run with the wrong one.
    if (c->currentPipeline) list->SetPipelineState(static_cast<ID3D12PipelineState*>(c->currentPipeline));
    // The chain now matches level 0, until the next bind as a target or resolve sets the flag
    // again.
    t->rendered = false;
    ++c->counters.mipChains;
}

// Frame begin, the state flush's target steps, clears and the shader-visible heaps.
#include "plugins/video_d3d12/gl_layer/gl_device.h"
#include "plugins/video_d3d12/gl_layer/gl_framebuffer.h"
#include "plugins/video_d3d12/gl_layer/gl_state.h"
#include "plugins/video_d3d12/gl_layer/gl_texture.h"

void CGLDeviceContext::BeginFrame() {
    // With forced GPU sync the previous frame (its slot is still recorded) is waited for as well.
    if (forceGpuSync) WaitForFrameSlot(frameSlot);
    frameSlot = swapChain->GetCurrentBackBufferIndex();
    ResetFrameState();
    WaitForFrameSlot(frameSlot);
    if (!listOpen) {
        if (pendingWidth != 0 && pendingHeight != 0) {
            ResizeSwapChain(pendingWidth, pendingHeight);
            frameSlot = swapChain->GetCurrentBackBufferIndex();
            pendingWidth = pendingHeight = 0;
        }
        allocators[frameSlot]->Reset();
        currentPipeline = defaultPipeline.Get();
        list->Reset(allocators[frameSlot].Get(), static_cast<ID3D12PipelineState*>(defaultPipeline.Get()));
        list->SetGraphicsRootSignature(graphicsRoot.Get());
        ID3D12DescriptorHeap* heaps[2] = {viewHeaps[0].Get(), samplerHeaps[0].Get()};
        list->SetDescriptorHeaps(2, heaps);
        list->SetGraphicsRootDescriptorTable(4, viewHeaps[0]->GetGPUDescriptorHandleForHeapStart());
        list->SetGraphicsRootDescriptorTable(5, samplerHeaps[0]->GetGPUDescriptorHandleForHeapStart());
    }
    dirty = kGLDirty_All;
    FlushState();
    // After a failed resize the slot may have no back buffer or depth buffer: the frame then records
    // without targets (clears find none) until a later resize succeeds.
    targetsReady = backBuffers[frameSlot] && depthBuffer;
    frameRtv = CpuHandle(rtvHeaps[0].Get(), frameSlot, rtvIncrement);
    frameDsv = CpuHandle(dsvHeaps[0].Get(), 0, dsvIncrement);
    if (targetsReady) {
        const D3D12_RESOURCE_BARRIER barrier = Dx12_TransitionBarrier(
            backBuffers[frameSlot].Get(), D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
        list->ResourceBarrier(1, &barrier);
        list->OMSetRenderTargets(1, &frameRtv, FALSE, &frameDsv);
    }
    boundFramebuffer = 0;
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    frameBegun = true;
    listOpen = true;
    computeRootBound = false;
}

void CGLDeviceContext::FlushTargets() {
    if (dirty & kGLDirty_Viewport) {
        d3dViewport = {viewport.left, viewport.top, viewport.width, viewport.height, viewport.minDepth,
                       viewport.maxDepth};
        list->RSSetViewports(1, &d3dViewport);
        dirty &= ~(u64)kGLDirty_Viewport;
    }
    if (dirty & (kGLDirty_Scissor | kGLDirty_Targets)) {
        // Without the test the scissor covers the whole target.
        u32 width = 0, height = 0;
        TargetSize(&width, &height);
        D3D12_RECT rect = {0, 0, (LONG)width, (LONG)height};
        if (scissorTest) rect = {scissor.left, scissor.top, scissor.right, scissor.bottom};
        list->RSSetScissorRects(1, &rect);
        dirty &= ~(u64)kGLDirty_Scissor;
    }
    if (dirty & kGLDirty_Targets) {
        if (key.framebuffer != boundFramebuffer) {
            boundFramebuffer = key.framebuffer;
            if (key.framebuffer == 0 && targetsReady) list->OMSetRenderTargets(1, &frameRtv, FALSE, &frameDsv);
            if (key.framebuffer != 0) BindFramebufferTargets(key.framebuffer);
        }
        dirty &= ~(u64)kGLDirty_Targets;
    }
}

void glClear(u32 mask) {
    auto* context = static_cast<CGLDeviceContext*>(Gl_EnterEntry());
    if (!context) return;
    // Viewport, scissor and targets only, even without a default program; the draw state waits for
    // the next draw.
    if (context->dirty != 0) context->FlushTargets();
    const bool backBuffer = context->key.framebuffer == 0 && context->targetsReady;
    const D3D12_CPU_DESCRIPTOR_HANDLE* rtv = backBuffer ? &context->frameRtv : nullptr;
    const D3D12_CPU_DESCRIPTOR_HANDLE* dsv = backBuffer ? &context->frameDsv : nullptr;
    // A framebuffer's views, where its attachments were realised with a resource.
    D3D12_CPU_DESCRIPTOR_HANDLE fbRtv{}, fbDsv{};
    CGLTexture* fbColour = nullptr;
    if (const CGLFramebuffer* fb = Gl_FindFramebuffer(context, context->key.framebuffer)) {
        CGLTexture* colour = Gl_FindTexture(context, fb->realisedColour);
        const CGLTexture* depth = Gl_FindTexture(context, fb->realisedDepth);
        fbRtv.ptr = (SIZE_T)fb->rtvHandle;
        fbDsv.ptr = (SIZE_T)fb->dsvHandle;
        if (colour && colour->resource) {
            rtv = &fbRtv;
            fbColour = colour;
        }
        if (depth && depth->resource) dsv = &fbDsv;
    }
    if ((mask & kGL_ColorBufferBit) && rtv) {
        context->list->ClearRenderTargetView(*rtv, context->clearColour, 0, nullptr);
        // Also while the framebuffer stays bound: a mip copy built since is out of date.
        if (fbColour) fbColour->rendered = true;
    }
    if ((mask & (kGL_DepthBufferBit | kGL_StencilBufferBit)) && dsv) {
        D3D12_CLEAR_FLAGS flags = (D3D12_CLEAR_FLAGS)0;
        if (mask & kGL_DepthBufferBit) flags |= D3D12_CLEAR_FLAG_DEPTH;
        if (mask & kGL_StencilBufferBit) flags |= D3D12_CLEAR_FLAG_STENCIL;
        context->list->ClearDepthStencilView(*dsv, flags, context->clearDepth, 0, 0, nullptr);
    }
}

void CGLDeviceContext::SetPipelineOnList(GLUnknown* pipeline) {
    currentPipeline = pipeline;
    if (listOpen && pipeline) list->SetPipelineState(static_cast<ID3D12PipelineState*>(pipeline));
}

bool CGLDeviceContext::FillShaderVisibleHeap(ID3D12DescriptorHeap* heap, D3D12_DESCRIPTOR_HEAP_TYPE type,
                                             u32 count) {
    ID3D12Device* device = g_glDevice.device.Get();
    const bool views = type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    if (!defaultTexture || defaultTexture->viewSlot == kGLNoSlot || samplers.empty()) return false;
    const D3D12_CPU_DESCRIPTOR_HANDLE source =
        views ? CpuHandle(cpuViewHeap.Get(), defaultTexture->viewSlot, viewIncrement)
              : CpuHandle(cpuSamplerHeap.Get(), samplers[0]->slot, samplerIncrement);
    const u32 increment = views ? viewIncrement : samplerIncrement;
    for (u32 i = 0; i < count; ++i) device->CopyDescriptorsSimple(1, CpuHandle(heap, i, increment), source, type);
    heapsFilled += count;
    return true;
}

bool CGLDeviceContext::ReserveShaderVisibleDescriptors(std::vector<TComRef<ID3D12DescriptorHeap>>& heaps,
                                                       u32* heapIndex, u32* used, u32 count, u32 half,
                                                       D3D12_DESCRIPTOR_HEAP_TYPE type) {
    const u32 previousIndex = *heapIndex, previousUsed = *used;
    if (!Gl_MoveToNextHeap(heapIndex, used, count, half)) return true;
    if (*heapIndex >= heaps.size()) {
        // A heap that cannot be made leaves the draw without its tables rather than binding a missing
        // heap; the half stays as it was.
        if (!Dx12_AddDescriptorHeap(heaps, 2 * half, type, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE)) {
            heaps.pop_back();
            *heapIndex = previousIndex;
            *used = previousUsed;
            return false;
        }
        FillShaderVisibleHeap(heaps.back().Get(), type, 2 * half);
    }
    ID3D12DescriptorHeap* bound[2] = {viewHeaps[viewHeapIndex].Get(), samplerHeaps[samplerHeapIndex].Get()};
    list->SetDescriptorHeaps(2, bound);
    return true;
}

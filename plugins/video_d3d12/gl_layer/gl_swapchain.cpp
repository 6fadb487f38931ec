// The flip-model swap chain with its depth buffer, the frame end and the fence waits.
#include "plugins/video_d3d12/gl_layer/gl_device.h"

namespace {

// A wait on a frame fence sleeps on the event in slices and gives up after this long: a device that
// was lost (its fences then answer UINT64_MAX) or hangs must not hold the program for ever.
constexpr DWORD kFenceWaitSliceMs = 500;
// Twenty slices of 500 ms. Only slices that time out are counted.
constexpr DWORD kFenceWaitLimitMs = 10000;

}  // namespace

// Creates the swap chain on the first call and resizes it on later ones, then rebuilds what
// depends on the size: back-buffer views, depth buffer and its view.
bool CGLDeviceContext::ResizeSwapChain(u32 width, u32 height) {
    ID3D12Device* device = g_glDevice.device.Get();
    // DXGI does not let ResizeBuffers add or remove the tearing flag, so creation and resize must
    // pass the same value.
    const UINT flags = g_glDevice.tearingSupported ? DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING : 0;
    const bool resize = (bool)swapChain;
    if (resize) {
        if (width == backWidth && height == backHeight) return true;
        // ResizeBuffers fails while a reference to a back buffer is still held, and the GPU may
        // still be using them. So the wait comes first, then the releases, then the resize.
        WaitForGpu();
        backBuffers[0].Reset();
        backBuffers[1].Reset();
        depthBuffer.Reset();
        const HRESULT hr = swapChain->ResizeBuffers(2, width, height, backFormat, flags);
        if (FAILED(hr)) {
            Gl_LogError("SwapChain ResizeBuffers failed: %08X\n", (unsigned)hr);
            return false;
        }
    } else {
        DXGI_SWAP_CHAIN_DESC1 desc{};
        desc.Width = width;
        desc.Height = height;
        desc.Format = backFormat;
        desc.SampleDesc = {1, 0};
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        // Two buffers is the minimum for the flip model and matches the two entries released
        // above.
        desc.BufferCount = 2;
        desc.Scaling = DXGI_SCALING_STRETCH;
        desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
        desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
        desc.Flags = flags;
        TComRef<IDXGISwapChain1> chain;
        // Direct3D 12 takes the command queue here, not the device.
        const HRESULT hr = g_glDevice.factory->CreateSwapChainForHwnd(queue.Get(), window, &desc, nullptr, nullptr,
                                                                      chain.Put());
        if (FAILED(hr)) {
            Gl_LogError("CreateSwapChainForHwnd failed: %08X\n", (unsigned)hr);
            return false;
        }
        // The base interface has no GetCurrentBackBufferIndex, which is needed just below.
        if (FAILED(chain->QueryInterface(IID_PPV_ARGS(swapChain.Put())))) return false;
    }
    backWidth = width;
    backHeight = height;
    frameSlot = swapChain->GetCurrentBackBufferIndex();
    for (u32 i = 0; i < kGLFrameSlots; ++i) {
        if (FAILED(swapChain->GetBuffer(i, IID_PPV_ARGS(backBuffers[i].Put())))) return false;
        // View i always describes buffer i. It is written again after a resize because the old
        // view pointed at a released buffer.
        device->CreateRenderTargetView(backBuffers[i].Get(), nullptr, CpuHandle(rtvHeaps[0].Get(), i, rtvIncrement));
    }

    const D3D12_HEAP_PROPERTIES heap = Dx12_HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = width;
    desc.Height = height;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 0;
    desc.Format = depthFormat;
    desc.SampleDesc = {1, 0};
    desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    D3D12_CLEAR_VALUE clear{};
    clear.Format = depthFormat;
    // Clears to exactly this depth and stencil can take the driver's fast path.
    clear.DepthStencil = {1.0f, 0};
    depthBuffer.Reset();
    if (FAILED(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_DEPTH_WRITE,
                                               &clear, IID_PPV_ARGS(depthBuffer.Put())))) {
        Gl_LogError("Failed to create depth buffer resource.\n");
        return false;
    }
    D3D12_DEPTH_STENCIL_VIEW_DESC dsv{};
    dsv.Format = depthFormat;
    dsv.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
    device->CreateDepthStencilView(depthBuffer.Get(), &dsv, CpuHandle(dsvHeaps[0].Get(), 0, dsvIncrement));
    if (resize) WaitForGpu();
    return true;
}

// Closes and submits the frame's list, then signals the slot's fence, then advances the frame
// counter that ages deferred releases. This order matters: a signal queued before the list could
// report the slot finished too early.
void CGLDeviceContext::EndFrame() {
    // The barrier names RENDER_TARGET as the state before, so it may be recorded only when the
    // back buffer really is in that state, and before the list closes.
    if (frameBegun && targetsReady) {
        const D3D12_RESOURCE_BARRIER barrier = Dx12_TransitionBarrier(
            backBuffers[frameSlot].Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
        list->ResourceBarrier(1, &barrier);
    }
    if (listOpen) {
        list->Close();
        ID3D12CommandList* lists[1] = {list.Get()};
        queue->ExecuteCommandLists(1, lists);
        listOpen = false;
    }
    frameBegun = false;
    // Signalled even when no list was open, so the slot still gets a new value to wait for.
    queue->Signal(fenceObjects[frameSlot].Get(), fences.NextSignal(frameSlot));
    ++frameCounter;
    RunDeferredReleases(frameCounter);
}

// Returns true once the slot's last signal is reached, or when the slot has no fence; false on a
// failed registration or on giving up.
bool CGLDeviceContext::WaitForFrameSlot(u32 slot) {
    ID3D12Fence* fence = fenceObjects[slot].Get();
    if (!fence) return true;
    DWORD waited = 0;
    while (!fences.Reached(slot, fence->GetCompletedValue())) {
        // One event serves both slots, so a wake-up may come from an earlier registration. The
        // loop therefore checks the fence value again after every wake.
        if (FAILED(fence->SetEventOnCompletion(fences.recorded[slot], fenceEvent))) return false;
        if (WaitForSingleObject(fenceEvent, kFenceWaitSliceMs) == WAIT_TIMEOUT) {
            waited += kFenceWaitSliceMs;
            if (waited >= kFenceWaitLimitMs) {
                Gl_LogError("Fence wait gave up after %u ms: frame slot %u at %llu of %llu.\n", (unsigned)waited,
                            slot, (unsigned long long)fence->GetCompletedValue(),
                            (unsigned long long)fences.recorded[slot]);
                return false;
            }
        }
    }
    return true;
}

// Drains the queue: after both slots, a fresh signal on slot 0 covers work submitted since their
// own signals. Only the last wait decides the answer. Commands in a list that is still open are
// not covered.
bool CGLDeviceContext::WaitForGpu() {
    if (!queue || !fenceObjects[0]) return false;
    WaitForFrameSlot(0);
    WaitForFrameSlot(1);
    queue->Signal(fenceObjects[0].Get(), fences.NextSignal(0));
    return WaitForFrameSlot(0);
}

// The reference must hold an ID3D12Resource, since the cast is unchecked. The extra AddRef keeps
// the object alive when held had the last reference.
void CGLDeviceContext::DeferRelease(TGLRef<GLUnknown>& held) {
    ID3D12Resource* old = static_cast<ID3D12Resource*>(held.Get());
    if (!old) return;
    old->AddRef();
    held.Reset();
    DeferRelease(&old);
}

void CGLDeviceContext::DeferRelease(ID3D12Resource** resource) {
    if (!*resource) return;
    (*resource)->AddRef();
    // Tagged four frames ahead: queued at frameCounter 10, the entry carries 14, the value reached
    // after four more EndFrame calls. The GPU may still read the resource in frames already
    // submitted.
    deferred.push_back({frameCounter + 4, std::make_unique<SGLComWrapper>(kGLObject_ComResource,
                                                                          TGLRef<GLUnknown>(*resource))});
    (*resource)->Release();
    *resource = nullptr;
}

#pragma once
// Test windows, and a read-back of the layer's current back buffer recorded on its open command list.
#include <windows.h>

#include <vector>

#include "plugins/video_d3d12/dx12_device.h"
#include "plugins/video_d3d12/gl_layer/gl_device.h"
#include "tests/plugins/common/test_window.h"

namespace d3d12test {

// The Direct3D 12 tests' windows are painted white until something presents over them.
inline HWND MakeWindow(int clientWidth, int clientHeight, const wchar_t* title) {
    return testwin::MakeWindow(clientWidth, clientHeight, title, L"KorvaneWhiteTestWindow");
}
using testwin::PumpMessages;

// The plug-in's layer context alone on the window given to Dx12_SetWindow (no renderer on it).
inline bool MakeLayerDevice() {
    Dx12_SetupWindowContext(false, false);
    return g_dx12.deviceCreated;
}

// Copies one subresource of a resource into a read-back buffer on the context's open list (the frame
// must be begun); Finish() after the frame was presented and the GPU waited for gives the pixels
// (R in the low byte for RGBA8), top row first.
class CResourceReadBack {
public:
    CResourceReadBack(CGLDeviceContext* c, ID3D12Resource* resource, u32 subresource, D3D12_RESOURCE_STATES state) {
        const D3D12_RESOURCE_DESC desc = resource->GetDesc();
        g_glDevice.device->GetCopyableFootprints(&desc, subresource, 1, 0, &m_layout, nullptr, nullptr, &m_size);
        width = m_layout.Footprint.Width;
        height = m_layout.Footprint.Height;
        const D3D12_HEAP_PROPERTIES heap = Dx12_HeapProperties(D3D12_HEAP_TYPE_READBACK);
        const D3D12_RESOURCE_DESC buffer = Dx12_BufferResourceDesc(m_size);
        g_glDevice.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &buffer,
                                                   D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_PPV_ARGS(&m_buffer));
        D3D12_RESOURCE_BARRIER b = Dx12_TransitionBarrier(resource, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
        c->list->ResourceBarrier(1, &b);
        D3D12_TEXTURE_COPY_LOCATION dst = {};
        dst.pResource = m_buffer;
        dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        dst.PlacedFootprint = m_layout;
        D3D12_TEXTURE_COPY_LOCATION src = {};
        src.pResource = resource;
        src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        src.SubresourceIndex = subresource;
        c->list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
        b = Dx12_TransitionBarrier(resource, D3D12_RESOURCE_STATE_COPY_SOURCE, state);
        c->list->ResourceBarrier(1, &b);
    }
    ~CResourceReadBack() {
        if (m_buffer) m_buffer->Release();
    }
    CResourceReadBack(const CResourceReadBack&) = delete;
    CResourceReadBack& operator=(const CResourceReadBack&) = delete;
    std::vector<u32> Finish() {
        std::vector<u32> pixels((size_t)width * height);
        u8* mapped = nullptr;
        if (!m_buffer || FAILED(m_buffer->Map(0, nullptr, reinterpret_cast<void**>(&mapped)))) return {};
        for (u32 y = 0; y < height; ++y) {
            memcpy(&pixels[(size_t)y * width], mapped + m_layout.Offset + (u64)y * m_layout.Footprint.RowPitch,
                   (size_t)width * 4);
        }
        m_buffer->Unmap(0, nullptr);
        return pixels;
    }
    u32 width = 0, height = 0;

private:
    ID3D12Resource* m_buffer = nullptr;
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT m_layout = {};
    u64 m_size = 0;
};

// The frame slot's back buffer, read back as above.
class CBackBufferReadBack : public CResourceReadBack {
public:
    explicit CBackBufferReadBack(CGLDeviceContext* c)
        : CResourceReadBack(c, c->backBuffers[c->frameSlot].Get(), 0, D3D12_RESOURCE_STATE_RENDER_TARGET) {}
};

}  // namespace d3d12test

#pragma once
// A Direct3D 12 device made directly (no window, no swap chain) with the layer's two root
// signatures, and a small renderer that draws one quad through a linked layer program into an RGBA8
// target and reads it back: the bench on which the built-in packages are checked under Wine.
#include <windows.h>

#include <d3d12.h>
#include <d3dcompiler.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugins/video_d3d12/gl_layer/gl_device.h"
#include "tests/plugins/video_d3d12/layer_fixture.h"

namespace d3d12test {

// A texture for the draw: RGBA8 texels, row 0 on top.
struct STexture {
    u32 width = 0, height = 0;
    std::vector<u32> texels;
};

// One 36-byte vertex: position, texture coordinate, colour.
struct SVertex {
    f32 pos[3];
    f32 uv[2];
    f32 colour[4];
};
static_assert(sizeof(SVertex) == 36);

struct SDraw {
    const CGLProgram* program = nullptr;
    SVertex quad[4];  // corners top-left, top-right, bottom-right, bottom-left
    STexture textures[2];
    u32 width = 16, height = 16;
    u32 clear = 0x04030201;  // a colour no program writes: marks discarded pixels
};

// Descriptions the benches share beside the layer's own builders (Dx12_HeapProperties, Dx12_BufferResourceDesc,
// Dx12_TransitionBarrier): an RGBA8 2D texture, a clamping sampler with the given filter.
inline D3D12_RESOURCE_DESC TextureDesc(u32 width, u32 height, u32 mips, D3D12_RESOURCE_FLAGS flags) {
    return Dx12_TextureResourceDesc(width, height, mips, DXGI_FORMAT_R8G8B8A8_UNORM, 1, flags);
}
D3D12_SAMPLER_DESC ClampSampler(D3D12_FILTER filter);
// A view of one level of an RGBA8 2D texture.
D3D12_SHADER_RESOURCE_VIEW_DESC LevelView(u32 level);
// Records the pipeline drawing six vertices (two triangles) into the target over its whole area.
void DrawSix(ID3D12GraphicsCommandList* list, ID3D12PipelineState* pso, D3D12_CPU_DESCRIPTOR_HANDLE rtv,
             const D3D12_VERTEX_BUFFER_VIEW& vertices, u32 width, u32 height);
// Closes and runs the list, then waits for the queue to pass the fence's next value.
void ExecuteAndWait(ID3D12CommandQueue* queue, ID3D12GraphicsCommandList* list, ID3D12Fence* fence, u64* fenceValue,
                    HANDLE event);

template <typename T>
void SafeRelease(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

class D3D12Bench {
public:
    bool Create();
    void Destroy();
    // Accepted by CreateGraphicsPipelineState with the layer's root signature and the program's layout?
    HRESULT MakePipeline(const CGLProgram* program, const CGLShader* vertex, const CGLShader* fragment,
                         ID3D12PipelineState** out);
    HRESULT MakePipelineFromBytes(const void* vs, u32 vsSize, const void* ps, u32 psSize,
                                  const std::vector<SGLInputElement>& layout, ID3D12PipelineState** out);
    HRESULT MakeComputePipeline(const void* cs, u32 csSize, ID3D12PipelineState** out);
    // Draws the quad and answers the target's pixels (R in the low byte), top row first.
    std::vector<u32> Render(const SDraw& draw, bool alphaTest);
    // Runs the mip generator over a square RGBA8 texture of `size` texels; answers every level.
    std::vector<std::vector<u32>> GenerateMips(const STexture& level0, u32 levels);

    ID3D12Device* device = nullptr;
    std::string failure;

private:
    void Submit();
    ID3D12Resource* UploadBuffer(u64 size, void** mapped);
    ID3D12Resource* MakeTexture(const STexture& t, u32 mips, D3D12_RESOURCE_FLAGS flags);
    std::vector<u32> ReadBack(ID3D12Resource* texture, u32 subresource, u32 width, u32 height,
                              D3D12_RESOURCE_STATES state);

    ID3D12CommandQueue* m_queue = nullptr;
    ID3D12CommandAllocator* m_alloc = nullptr;
    ID3D12GraphicsCommandList* m_list = nullptr;
    ID3D12Fence* m_fence = nullptr;
    HANDLE m_event = nullptr;
    u64 m_fenceValue = 0;
    ID3D12RootSignature* m_graphicsRoot = nullptr;
    ID3D12RootSignature* m_computeRoot = nullptr;
    std::vector<ID3D12DeviceChild*> m_frameObjects;  // released after each submission
};

// D3DDisassemble of Wine's d3dcompiler_47; empty text when it refuses the container.
std::string Disassemble(const void* bytecode, u32 size);

}  // namespace d3d12test

#pragma once
// The layer context on a Direct3D 12 device: command queue, flip-model swap chain with two frame
// slots, descriptor heaps, root signatures, default pipeline and constant upload heaps. The first
// context of the process also makes the DXGI factory and the device; the last one gone releases them.
#include <windows.h>

#include <d3d12.h>
#include <dxgi1_6.h>

#include <vector>

#include "plugins/video_d3d12/gl_layer/gl_context.h"

template <typename T>
using TComRef = TGLRef<T>;

class CGLShader;

class CGLDeviceContext : public CGLContext {
public:
    CGLDeviceContext() = default;
    ~CGLDeviceContext() override;

    // Frame protocol.
    void BeginFrame() override;
    void SetPipelineOnList(GLUnknown* pipeline) override;
    void WriteTextureView(CGLTexture* texture) override;
    void WriteSampler(CGLSampler* sampler) override;
    // Translates the dirty state in its fixed order (nothing without a default program).
    void FlushState();
    // The flush's first steps: viewport, scissor rectangle, render targets (all glClear needs).
    void FlushTargets();
    // The flush's render-target step for a named framebuffer: its textures into their drawing states
    // and its views bound (none for an unrealised attachment).
    void BindFramebufferTargets(u32 name);
    // The attachments of a framebuffer that are drawn to: realised and with a resource, else null. The
    // targets bound and the pipelines made for the framebuffer both follow these, so that a pipeline's
    // formats are always those of the views bound with it.
    void DrawnAttachments(const CGLFramebuffer* fb, CGLTexture** colour, CGLTexture** depth) const;
    // The size the scissor covers with the test off: the colour (else depth) texture of the
    // framebuffer the key names, else the back buffer.
    void TargetSize(u32* width, u32* height) const;
    bool CreateAttachmentResource(CGLFramebuffer* framebuffer, CGLTexture* texture, bool depth) override;
    void ResolveTexture(CGLTexture* destination, CGLTexture* source) override;
    void GenerateMips(CGLTexture* texture) override;
    // Copies level 0 of one texture resource into level 0 of another, both states restored.
    void CopyBaseLevel(ID3D12Resource* source, ID3D12Resource* destination, bool sourceIsRenderTarget);
    void WriteBufferStorage(CGLBuffer* buffer, u32 offset, u32 size, const void* data) override;
    // Close, execute, signal the slot's fence, advance the frame counter, run due releases.
    void EndFrame();
    bool ResizeSwapChain(u32 width, u32 height);
    // Waits until the GPU has finished the slot's last submitted frame; false when the wait gave up.
    bool WaitForFrameSlot(u32 slot);
    bool WaitForGpu();
    // Keeps a replaced resource alive for four frames, then releases it; clears the caller's pointer.
    void DeferRelease(ID3D12Resource** resource);
    // The same for a resource held by a texture; the texture's reference is emptied.
    void DeferRelease(TGLRef<GLUnknown>& held);
    // Makes room for `count` descriptors in the current half of a shader-visible heap list.
    bool ReserveShaderVisibleDescriptors(std::vector<TComRef<ID3D12DescriptorHeap>>& heaps, u32* heapIndex,
                                         u32* used, u32 count, u32 half, D3D12_DESCRIPTOR_HEAP_TYPE type);
    // Everything the device side holds, in teardown order (safe on a partly built context).
    void Destroy();

    D3D12_CPU_DESCRIPTOR_HANDLE CpuHandle(ID3D12DescriptorHeap* heap, u32 index, u32 increment) const;
    D3D12_GPU_DESCRIPTOR_HANDLE GpuHandle(ID3D12DescriptorHeap* heap, u32 index, u32 increment) const;

    TComRef<IDXGISwapChain4> swapChain;
    TComRef<ID3D12CommandAllocator> allocators[kGLFrameSlots];
    TComRef<ID3D12CommandQueue> queue;
    TComRef<ID3D12Fence> fenceObjects[kGLFrameSlots];
    HANDLE fenceEvent = nullptr;
    TComRef<ID3D12Resource> backBuffers[kGLFrameSlots];
    TComRef<ID3D12Resource> depthBuffer;
    DXGI_FORMAT backFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
    DXGI_FORMAT depthFormat = DXGI_FORMAT_D32_FLOAT;
    TComRef<ID3D12RootSignature> graphicsRoot;
    TComRef<ID3D12RootSignature> computeRoot;
    TComRef<ID3D12PipelineState> mipPipeline;
    TComRef<ID3D12GraphicsCommandList> list;
    TComRef<ID3D12DescriptorHeap> cpuViewHeap;
    TComRef<ID3D12DescriptorHeap> cpuSamplerHeap;
    std::vector<TComRef<ID3D12DescriptorHeap>> viewHeaps, samplerHeaps, rtvHeaps, dsvHeaps;
    u32 viewIncrement = 0, rtvIncrement = 0, dsvIncrement = 0, samplerIncrement = 0;
    D3D12_CPU_DESCRIPTOR_HANDLE frameRtv{}, frameDsv{};
    bool targetsReady = false;  // the frame slot's back buffer and the depth buffer exist
    TComRef<ID3D12Resource> constantHeaps[kGLFrameSlots];
    u8* constantMapped[kGLFrameSlots] = {};
    D3D12_GRAPHICS_PIPELINE_STATE_DESC pipelineDesc{};
    D3D12_VIEWPORT d3dViewport{};
    HDC dc = nullptr;
    HWND window = nullptr;
    bool forceGpuSync = false;

    // For the checks: descriptors copied into shader-visible heaps when they were made or grown.
    u32 heapsFilled = 0;

private:
    // The program a flush draws with, its shaders, and the program whose units and fragment constants
    // it uses (the named one, also while its alpha-test variant draws).
    struct SDrawProgram {
        CGLProgram* program = nullptr;
        CGLShader* fragment = nullptr;
        CGLShader* vertex = nullptr;
        CGLProgram* settings = nullptr;
        CGLShader* settingsFragment = nullptr;
    };
    bool ChooseDrawProgram(SDrawProgram* draw);
    void FlushVertexBuffer();
    // The texture a unit feeds a draw with, and its sampler; the fallback texture where the unit has no
    // usable one.
    CGLTexture* SampledTexture(u32 unit, CGLSampler** sampler);
    void FlushTextures(const SDrawProgram& draw);
    void CopyTable(const SGLDescriptorTable& table, SGLDescriptorTable& last, ID3D12DescriptorHeap* cpu,
                   std::vector<TComRef<ID3D12DescriptorHeap>>& heaps, u32* heapIndex, u32* used, u32 half,
                   u32 increment, D3D12_DESCRIPTOR_HEAP_TYPE type, u32 rootParameter, u64* copies);
    void FillPipelineDesc(const SDrawProgram& draw);
    void FlushPipeline(const SDrawProgram& draw);
    void FlushConstants(const SDrawProgram& draw);

    bool m_destroyed = false;
    friend CGLDeviceContext* Dx12_CreateGLContext(HDC dc);
    bool FillShaderVisibleHeap(ID3D12DescriptorHeap* heap, D3D12_DESCRIPTOR_HEAP_TYPE type, u32 count);
};

// Process-wide device state (one per process, main thread only).
struct SGLDeviceGlobals {
    TComRef<IDXGIFactory4> factory;
    TComRef<ID3D12Device> device;
    bool tearingSupported = false;
    s64 contextCount = 0;
    bool hdrOutput = false;  // the back-buffer format new contexts pick
    bool forceGpuSync = false;
    void (*log)(s32 level, const char* format, ...) = nullptr;
};
extern SGLDeviceGlobals g_glDevice;

// Logs at level 2 through the host (nothing without a log function).
void Gl_LogError(const char* format, ...);

// A new layer context on the window behind `dc`; null on failure (the cause logged).
CGLDeviceContext* Dx12_CreateGLContext(HDC dc);
// The first adapter that is not a software one and makes a feature-level 11_0 device; null when none.
void get_hw_adapter(IDXGIFactory4* factory, IDXGIAdapter1** out);
// Releases the device and then the factory (the last context is gone).
void Gl_ReleaseDevice();

// Realises a texture whose data changed: view slot, resource, level copies; true when its view is usable.
bool Dx12_UploadTexture(CGLDeviceContext* context, CGLTexture* texture);
CGLSampler* Dx12_GetSampler(CGLDeviceContext* context, CGLTexture* texture);
// Builds a texture's full mip chain on the GPU (a render target's in its mip copy) and clears its
// rendered flag; a texture whose chain could not be built keeps it set.
void Dx12_GenerateMips(CGLDeviceContext* context, CGLTexture* texture);

// Upload pages and copies.
bool Dx12_AddDescriptorHeap(std::vector<TComRef<ID3D12DescriptorHeap>>& heaps, u32 count,
                            D3D12_DESCRIPTOR_HEAP_TYPE type, D3D12_DESCRIPTOR_HEAP_FLAGS flags);
// Reserves `size` bytes in an upload page of the frame slot; the page's resource with a reference
// added (the caller releases it), or null when no page could be made.
ID3D12Resource* Dx12_AllocUploadSpace(u64* offset, CGLDeviceContext* context, u64 size);
u64 Dx12_UpdateSubresource(ID3D12GraphicsCommandList* list, ID3D12Resource* destination, ID3D12Resource* page,
                           u32 subresource, u64 requiredSize, const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& layout,
                           u32 rowCount, u64 rowSize, const D3D12_SUBRESOURCE_DATA& source);

// Description builders with the layer's defaults.
D3D12_BLEND_DESC Dx12_DefaultBlendDesc();
D3D12_RASTERIZER_DESC Dx12_DefaultRasterizerDesc();
D3D12_HEAP_PROPERTIES Dx12_HeapProperties(D3D12_HEAP_TYPE type);
D3D12_SHADER_BYTECODE Dx12_ShaderBytecode(const void* bytes, size_t length);
D3D12_RESOURCE_BARRIER Dx12_TransitionBarrier(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                              D3D12_RESOURCE_STATES after);
D3D12_DESCRIPTOR_RANGE Dx12_DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE type);
D3D12_ROOT_PARAMETER Dx12_RootParamTable(const D3D12_DESCRIPTOR_RANGE* range, D3D12_SHADER_VISIBILITY visibility);
D3D12_ROOT_PARAMETER Dx12_RootParamCbv(u32 shaderRegister, D3D12_SHADER_VISIBILITY visibility);
D3D12_ROOT_SIGNATURE_DESC Dx12_RootSignatureDesc(u32 count, const D3D12_ROOT_PARAMETER* parameters);
D3D12_RESOURCE_DESC Dx12_BufferResourceDesc(u64 width);
// A 2-D texture of one array slice, quality 0 and the driver's layout.
D3D12_RESOURCE_DESC Dx12_TextureResourceDesc(u32 width, u32 height, u32 levels, u32 format, u32 samples,
                                             D3D12_RESOURCE_FLAGS flags);

// glClear: the first three flush steps, then clears the bound colour and depth targets.
void glClear(u32 mask);
// The whole flush, then an indexed triangle-list draw from the bound array and element buffers.
void glDrawElements(u32 mode, s32 count, u32 type, const void* indices);

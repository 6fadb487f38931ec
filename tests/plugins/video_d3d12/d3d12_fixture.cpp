/*
 * Offscreen Direct3D 12 bench that draws a quad with a GL program's shaders or builds a mip chain
 * by compute, and returns the pixels as CPU vectors. Create must succeed before any other bench
 * call. Work is recorded into one shared, always-open command list; ReadBack adds the copy and
 * calls Submit, which runs the list, waits and reopens it. Upload buffers, textures, heaps and
 * pipelines are collected in m_frameObjects and released by that Submit, so pointers to them last
 * only until then.
 */
#include "tests/plugins/video_d3d12/d3d12_fixture.h"
#include "tests/plugins/video_d3d12/wined3d_image.h"

#include <algorithm>
#include <cstdio>

namespace d3d12test {

// Filter is the one setting that varies. MaxLOD has to be raised from the zeroed default, since a
// maximum of 0 would pin sampling to the most detailed level of the view.
D3D12_SAMPLER_DESC ClampSampler(D3D12_FILTER filter) {
    D3D12_SAMPLER_DESC s = {};
    s.Filter = filter;
    s.AddressU = s.AddressV = s.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    s.MaxAnisotropy = 1;
    s.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
    s.MaxLOD = D3D12_FLOAT32_MAX;
    return s;
}

// The view exposes one mip, so the shader sees the chosen level as its level 0. LevelView(2) makes
// a sample at LOD 0 read mip 2. The component mapping must be set explicitly, because a zeroed
// field is not the identity mapping.
D3D12_SHADER_RESOURCE_VIEW_DESC LevelView(u32 level) {
    D3D12_SHADER_RESOURCE_VIEW_DESC sd = {};
    sd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    sd.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    sd.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    sd.Texture2D.MostDetailedMip = level;
    sd.Texture2D.MipLevels = 1;
    return sd;
}

// Sets only pipeline, target, viewport, scissor and vertex input. The root signature, descriptor
// heaps and root arguments must already be on the list, as Render arranges.
void DrawSix(ID3D12GraphicsCommandList* list, ID3D12PipelineState* pso, D3D12_CPU_DESCRIPTOR_HANDLE rtv,
             const D3D12_VERTEX_BUFFER_VIEW& vertices, u32 width, u32 height) {
    const D3D12_VIEWPORT vp = {0, 0, (f32)width, (f32)height, 0, 1};
    // The scissor test is always on in Direct3D 12 and a fresh list has empty rectangles, so
    // without this rectangle nothing would be drawn.
    const D3D12_RECT sc = {0, 0, (LONG)width, (LONG)height};
    list->SetPipelineState(pso);
    list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
    list->RSSetViewports(1, &vp);
    list->RSSetScissorRects(1, &sc);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    list->IASetVertexBuffers(0, 1, &vertices);
    list->DrawInstanced(6, 1, 0, 0);
}

// Closes the list, so the caller has to reset it before recording again. The fence value grows by
// one per call: with *fenceValue at 4, the queue signals 5 and the CPU waits until the fence
// reports at least 5, for at most 10 seconds. If the GPU is already done, the event is not used at
// all.
void ExecuteAndWait(ID3D12CommandQueue* queue, ID3D12GraphicsCommandList* list, ID3D12Fence* fence, u64* fenceValue,
                    HANDLE event) {
    list->Close();
    ID3D12CommandList* lists[] = {list};
    queue->ExecuteCommandLists(1, lists);
    queue->Signal(fence, ++*fenceValue);
    if (fence->GetCompletedValue() < *fenceValue) {
        fence->SetEventOnCompletion(*fenceValue, event);
        WaitForSingleObject(event, 10000);
    }
}

namespace {

// The layer's root signatures: graphics b0/b1 per stage, an SRV table and a sampler table for the pixel
// stage; compute b0/b1 and tables of UAVs, SRVs and samplers.
ID3D12RootSignature* MakeRoot(ID3D12Device* device, bool compute, std::string* failure) {
    // Each range starts at register 0 and covers 16 descriptors, which is why the callers create
    // tables of 16. The parameters keep pointers into this array, so it has to live until the
    // signature is serialized.
    D3D12_DESCRIPTOR_RANGE ranges[3] = {};
    const D3D12_DESCRIPTOR_RANGE_TYPE types[3] = {D3D12_DESCRIPTOR_RANGE_TYPE_UAV, D3D12_DESCRIPTOR_RANGE_TYPE_SRV,
                                                  D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER};
    for (int i = 0; i < 3; ++i) {
        ranges[i].RangeType = types[i];
        ranges[i].NumDescriptors = 16;
        ranges[i].OffsetInDescriptorsFromTableStart = D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND;
    }
    D3D12_ROOT_PARAMETER params[6] = {};
    UINT count = 0;
    // Both lambdas append at count, so the order of the calls below fixes the root parameter
    // indices that Render and GenerateMips use as plain numbers.
    auto cbv = [&](UINT reg, D3D12_SHADER_VISIBILITY vis) {
        params[count].ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
        params[count].Descriptor.ShaderRegister = reg;
        params[count++].ShaderVisibility = vis;
    };
    auto table = [&](D3D12_DESCRIPTOR_RANGE* range, D3D12_SHADER_VISIBILITY vis) {
        params[count].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
        params[count].DescriptorTable.NumDescriptorRanges = 1;
        params[count].DescriptorTable.pDescriptorRanges = range;
        params[count++].ShaderVisibility = vis;
    };
    // Compute indices: 0 and 1 are b0 and b1, 2 the UAV table, 3 the SRV table, 4 the sampler
    // table.
    if (compute) {
        cbv(0, D3D12_SHADER_VISIBILITY_ALL);
        cbv(1, D3D12_SHADER_VISIBILITY_ALL);
        for (auto& r : ranges) table(&r, D3D12_SHADER_VISIBILITY_ALL);
    } else {
        // Graphics indices: 0 and 1 are the pixel stage's b0 and b1, 2 and 3 the vertex stage's, 4
        // the SRV table, 5 the sampler table. The UAV range is left out. Reordering these calls
        // breaks the register + 2 * stage arithmetic in Render.
        cbv(0, D3D12_SHADER_VISIBILITY_PIXEL);
        cbv(1, D3D12_SHADER_VISIBILITY_PIXEL);
        cbv(0, D3D12_SHADER_VISIBILITY_VERTEX);
        cbv(1, D3D12_SHADER_VISIBILITY_VERTEX);
        table(&ranges[1], D3D12_SHADER_VISIBILITY_PIXEL);
        table(&ranges[2], D3D12_SHADER_VISIBILITY_PIXEL);
    }
    D3D12_ROOT_SIGNATURE_DESC desc = {};
    desc.NumParameters = count;
    desc.pParameters = params;
    desc.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
    ID3DBlob* blob = nullptr;
    ID3DBlob* error = nullptr;
    ID3D12RootSignature* root = nullptr;
    HRESULT hr = D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &error);
    if (SUCCEEDED(hr)) {
        hr = device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), IID_PPV_ARGS(&root));
    }
    // The code is written in decimal, so 0x80070057 appears as 2147942487. The function then
    // returns null, which Create turns into false.
    if (FAILED(hr)) *failure = "root signature: " + std::to_string((unsigned long)hr);
    SafeRelease(blob);
    SafeRelease(error);
    return root;
}

}  // namespace

// Returns false with a reason in failure when a device, queue, allocator, list, fence or root
// signature cannot be made. What was created before the failing step stays in the members for
// Destroy to release.
bool D3D12Bench::Create() {
    HRESULT hr = D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device));
    if (FAILED(hr)) {
        failure = "D3D12CreateDevice failed";
        return false;
    }
    PrintWined3dImage();
    D3D12_COMMAND_QUEUE_DESC q = {};
    q.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    // A new command list starts in the recording state, so MakeTexture and the others can record
    // into it at once, without a Reset first.
    if (FAILED(device->CreateCommandQueue(&q, IID_PPV_ARGS(&m_queue))) ||
        FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&m_alloc))) ||
        FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, m_alloc, nullptr, IID_PPV_ARGS(&m_list))) ||
        FAILED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&m_fence)))) {
        failure = "queue, allocator, list or fence";
        return false;
    }
    // An auto-reset event, initially unsignalled: each completed wait rearms it for the next
    // submission.
    m_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_graphicsRoot = MakeRoot(device, false, &failure);
    m_computeRoot = MakeRoot(device, true, &failure);
    return m_graphicsRoot && m_computeRoot;
}

// The device is released after the objects made from it. The event handle is set to null once
// closed, so a second call does not close it again.
void D3D12Bench::Destroy() {
    for (auto*& o : m_frameObjects) SafeRelease(o);
    SafeRelease(m_graphicsRoot);
    SafeRelease(m_computeRoot);
    SafeRelease(m_list);
    SafeRelease(m_alloc);
    SafeRelease(m_fence);
    SafeRelease(m_queue);
    SafeRelease(device);
    if (m_event) CloseHandle(m_event);
    m_event = nullptr;
}

// Builds the one fixed state the tests draw with: no culling, no blending, no depth test, one
// RGBA8 target. On success the caller owns the pipeline reference; Render hands it to
// m_frameObjects.
HRESULT D3D12Bench::MakePipelineFromBytes(const void* vs, u32 vsSize, const void* ps, u32 psSize,
                                          const std::vector<SGLInputElement>& layout, ID3D12PipelineState** out) {
    D3D12_GRAPHICS_PIPELINE_STATE_DESC d = {};
    d.pRootSignature = m_graphicsRoot;
    d.VS = {vs, vsSize};
    d.PS = {ps, psSize};
    // The cast reads the program's elements in place as D3D12_INPUT_ELEMENT_DESC, so
    // SGLInputElement must keep exactly the same fields, order and size.
    d.InputLayout.pInputElementDescs = reinterpret_cast<const D3D12_INPUT_ELEMENT_DESC*>(layout.data());
    d.InputLayout.NumElements = (UINT)layout.size();
    d.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
    // With culling off, the winding of the quad's triangles does not matter.
    d.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
    d.RasterizerState.DepthClipEnable = TRUE;
    // BlendEnable stays FALSE, so shader output replaces the target's contents. The factors only
    // spell out the same source-times-one result with valid enum values, as zero is not a valid
    // blend factor or operation.
    for (auto& rt : d.BlendState.RenderTarget) {
        rt.SrcBlend = rt.SrcBlendAlpha = D3D12_BLEND_ONE;
        rt.DestBlend = rt.DestBlendAlpha = D3D12_BLEND_ZERO;
        rt.BlendOp = rt.BlendOpAlpha = D3D12_BLEND_OP_ADD;
        rt.LogicOp = D3D12_LOGIC_OP_NOOP;
        rt.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    }
    d.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;
    // A zeroed mask would discard every sample and leave the target at its clear colour.
    d.SampleMask = UINT_MAX;
    d.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    d.NumRenderTargets = 1;
    // Has to match the format of the target that Render creates through TextureDesc.
    d.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc.Count = 1;
    return device->CreateGraphicsPipelineState(&d, IID_PPV_ARGS(out));
}

HRESULT D3D12Bench::MakePipeline(const CGLProgram* program, const CGLShader* vertex, const CGLShader* fragment,
                                 ID3D12PipelineState** out) {
    return MakePipelineFromBytes(vertex->bytecode.get(), vertex->bytecodeSize, fragment->bytecode.get(),
                                 fragment->bytecodeSize, program->inputLayout, out);
}

HRESULT D3D12Bench::MakeComputePipeline(const void* cs, u32 csSize, ID3D12PipelineState** out) {
    D3D12_COMPUTE_PIPELINE_STATE_DESC d = {};
    d.pRootSignature = m_computeRoot;
    d.CS = {cs, csSize};
    return device->CreateComputePipelineState(&d, IID_PPV_ARGS(out));
}

// The order matters: an allocator may be reset only once the GPU has finished with its commands,
// and the frame objects may be released only after the same wait. Afterwards the list is open
// again but empty of state, so the root signature, heaps and pipeline must be set anew before
// further draws or dispatches.
void D3D12Bench::Submit() {
    ExecuteAndWait(m_queue, m_list, m_fence, &m_fenceValue, m_event);
    m_alloc->Reset();
    m_list->Reset(m_alloc, nullptr);
    for (auto*& o : m_frameObjects) SafeRelease(o);
    m_frameObjects.clear();
}

// Returns null on failure. Otherwise the buffer belongs to m_frameObjects: callers must not
// release it, and the mapped pointer is good until the next Submit. It stays mapped while the GPU
// reads it, which upload heaps allow. Pass null for mapped to skip the mapping.
ID3D12Resource* D3D12Bench::UploadBuffer(u64 size, void** mapped) {
    const D3D12_RESOURCE_DESC d = Dx12_BufferResourceDesc(size);
    const D3D12_HEAP_PROPERTIES heap = Dx12_HeapProperties(D3D12_HEAP_TYPE_UPLOAD);
    ID3D12Resource* r = nullptr;
    device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &d, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                    IID_PPV_ARGS(&r));
    if (r && mapped) r->Map(0, nullptr, mapped);
    if (r) m_frameObjects.push_back(r);
    return r;
}

// Creates the texture and records the upload of level 0; further mips are left without contents
// for GenerateMips to write. Nothing is copied until the next Submit, which also drops the
// texture's reference, so a caller who needs it longer has to add one. The texels must hold width
// * height tightly packed 32-bit values.
ID3D12Resource* D3D12Bench::MakeTexture(const STexture& t, u32 mips, D3D12_RESOURCE_FLAGS flags) {
    const D3D12_RESOURCE_DESC d = TextureDesc(t.width, t.height, mips, flags);
    const D3D12_HEAP_PROPERTIES heap = Dx12_HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
    ID3D12Resource* tex = nullptr;
    device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &d, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                    IID_PPV_ARGS(&tex));
    if (!tex) return nullptr;
    m_frameObjects.push_back(tex);
    // Rows in a buffer used for texture copies must start at multiples of 256 bytes. A width of
    // 100 gives 400 bytes, rounded up to 512; a width of 64 gives exactly 256 and stays there.
    const u32 pitch = (t.width * 4 + 255) & ~255u;
    void* mapped = nullptr;
    ID3D12Resource* up = UploadBuffer((u64)pitch * t.height, &mapped);
    for (u32 y = 0; y < t.height; ++y) std::memcpy((u8*)mapped + y * pitch, &t.texels[y * t.width], t.width * 4);
    D3D12_TEXTURE_COPY_LOCATION dst = {}, src = {};
    dst.pResource = tex;
    dst.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    src.pResource = up;
    src.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    src.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, t.width, t.height, 1, pitch};
    m_list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    const D3D12_RESOURCE_BARRIER b =
        Dx12_TransitionBarrier(tex, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE |
                                                            D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    m_list->ResourceBarrier(1, &b);
    return tex;
}

// Copies one subresource to the CPU as tightly packed rows. It submits everything recorded so far,
// so all frame objects are gone on return. The width and height must be those of the subresource,
// and state must be the one it is in now.
std::vector<u32> D3D12Bench::ReadBack(ID3D12Resource* texture, u32 subresource, u32 width, u32 height,
                                      D3D12_RESOURCE_STATES state) {
    const u32 pitch = (width * 4 + 255) & ~255u;
    const D3D12_RESOURCE_DESC d = Dx12_BufferResourceDesc((u64)pitch * height);
    const D3D12_HEAP_PROPERTIES heap = Dx12_HeapProperties(D3D12_HEAP_TYPE_READBACK);
    // Kept out of m_frameObjects, because Submit would release it before its contents are read.
    ID3D12Resource* rb = nullptr;
    device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &d, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                    IID_PPV_ARGS(&rb));
    D3D12_RESOURCE_BARRIER b = Dx12_TransitionBarrier(texture, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    m_list->ResourceBarrier(1, &b);
    D3D12_TEXTURE_COPY_LOCATION dst = {}, src = {};
    src.pResource = texture;
    src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    src.SubresourceIndex = subresource;
    dst.pResource = rb;
    dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    dst.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, width, height, 1, pitch};
    m_list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    // Putting the old state back lets GenerateMips call this once per level with the same state
    // argument.
    b = Dx12_TransitionBarrier(texture, D3D12_RESOURCE_STATE_COPY_SOURCE, state);
    m_list->ResourceBarrier(1, &b);
    Submit();
    std::vector<u32> out(width * height);
    void* mapped = nullptr;
    const D3D12_RANGE range = {0, (SIZE_T)d.Width};
    rb->Map(0, &range, &mapped);
    // The padding at the end of each row is dropped here: at width 100, rows lie 512 bytes apart
    // in the buffer but 400 bytes apart in the result.
    for (u32 y = 0; y < height; ++y) std::memcpy(&out[y * width], (u8*)mapped + y * pitch, width * 4);
    rb->Unmap(0, nullptr);
    rb->Release();
    return out;
}

// Draws the quad once and returns width * height pixels, or an empty vector if the pipeline cannot
// be created. With alphaTest set, the program's alphaTestVariant must exist. The shaders are
// looked up in the current GL context, so one has to be current.
std::vector<u32> D3D12Bench::Render(const SDraw& draw, bool alphaTest) {
    const CGLProgram* program = alphaTest ? draw.program->alphaTestVariant.get() : draw.program;
    CGLShader* fragment = Gl_FindShader(g_glCurrentContext, program->fragmentShader);
    CGLShader* vertex = Gl_FindShader(g_glCurrentContext, program->vertexShader);
    ID3D12PipelineState* pso = nullptr;
    if (FAILED(MakePipeline(program, vertex, fragment, &pso))) return {};
    m_frameObjects.push_back(pso);

    // Target, cleared to the marker colour.
    const D3D12_RESOURCE_DESC td = TextureDesc(draw.width, draw.height, 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    const D3D12_HEAP_PROPERTIES heap = Dx12_HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
    ID3D12Resource* target = nullptr;
    device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &td, D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr,
                                    IID_PPV_ARGS(&target));
    ID3D12DescriptorHeap* rtvHeap = nullptr;
    D3D12_DESCRIPTOR_HEAP_DESC hd = {D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    device->CreateDescriptorHeap(&hd, IID_PPV_ARGS(&rtvHeap));
    m_frameObjects.push_back(rtvHeap);
    const D3D12_CPU_DESCRIPTOR_HANDLE rtv = rtvHeap->GetCPUDescriptorHandleForHeapStart();
    device->CreateRenderTargetView(target, nullptr, rtv);
    // The clear colour is packed with red in the lowest byte. 0x80FF0040 gives red 64/255, green
    // 0, blue 1 and alpha 128/255.
    const f32 clear[4] = {(draw.clear & 0xFF) / 255.0f, ((draw.clear >> 8) & 0xFF) / 255.0f,
                          ((draw.clear >> 16) & 0xFF) / 255.0f, (draw.clear >> 24) / 255.0f};
    m_list->ClearRenderTargetView(rtv, clear, 0, nullptr);

    // Shader-visible tables: every slot valid (the driver reads the whole range), the program's
    // textures and point samplers at their bind points.
    ID3D12DescriptorHeap* srvHeap = nullptr;
    ID3D12DescriptorHeap* samplerHeap = nullptr;
    hd = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 16, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    device->CreateDescriptorHeap(&hd, IID_PPV_ARGS(&srvHeap));
    hd = {D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 16, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    device->CreateDescriptorHeap(&hd, IID_PPV_ARGS(&samplerHeap));
    m_frameObjects.push_back(srvHeap);
    m_frameObjects.push_back(samplerHeap);
    const u32 srvStep = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    const u32 samplerStep = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    const D3D12_SHADER_RESOURCE_VIEW_DESC sd = LevelView(0);
    const D3D12_SAMPLER_DESC smp = ClampSampler(D3D12_FILTER_MIN_MAG_MIP_POINT);
    ID3D12Resource* textures[2] = {};
    for (int i = 0; i < 2; ++i) {
        // A width of 0 marks an unused texture; its pointer stays null.
        if (draw.textures[i].width) textures[i] = MakeTexture(draw.textures[i], 1, D3D12_RESOURCE_FLAG_NONE);
    }
    D3D12_CPU_DESCRIPTOR_HANDLE srvBase = srvHeap->GetCPUDescriptorHandleForHeapStart();
    D3D12_CPU_DESCRIPTOR_HANDLE samplerBase = samplerHeap->GetCPUDescriptorHandleForHeapStart();
    for (u32 i = 0; i < 16; ++i) {
        // A null resource with a full description makes a null descriptor, which is valid to bind
        // and reads as zero. That fills slots 2 to 15 and any unused texture slot.
        device->CreateShaderResourceView(i < 2 ? textures[i] : nullptr, &sd, {srvBase.ptr + i * srvStep});
        device->CreateSampler(&smp, {samplerBase.ptr + i * samplerStep});
    }

    // Constant buffers from the program's copies: register r of the pixel stage is root parameter r,
    // of the vertex stage r + 2.
    void* mapped = nullptr;
    // Room for four buffers of 1024 bytes, two per stage. They are packed one after another, so
    // each allocatedSize has to be a multiple of 256 to keep the next root address aligned, and
    // the sum must not exceed 4096.
    ID3D12Resource* cbuf = UploadBuffer(4 * 256 * 4, &mapped);
    u32 used = 0;
    // The root signature must be set before any root argument, and the heaps before the tables
    // that point into them.
    m_list->SetGraphicsRootSignature(m_graphicsRoot);
    ID3D12DescriptorHeap* heaps[] = {srvHeap, samplerHeap};
    m_list->SetDescriptorHeaps(2, heaps);
    m_list->SetGraphicsRootDescriptorTable(4, srvHeap->GetGPUDescriptorHandleForHeapStart());
    m_list->SetGraphicsRootDescriptorTable(5, samplerHeap->GetGPUDescriptorHandleForHeapStart());
    for (int stage = 0; stage < 2; ++stage) {
        const auto& list = stage == 0 ? program->fragmentCBuffers : program->vertexCBuffers;
        for (size_t k = 0; k < list.size() && k < 2; ++k) {
            std::memcpy((u8*)mapped + used, list[k]->data.get(), list[k]->allocatedSize);
            // A pixel buffer at register 1 goes to parameter 1, a vertex buffer at register 0 to
            // parameter 0 + 2 = 2.
            m_list->SetGraphicsRootConstantBufferView(list[k]->registerIndex + 2 * stage,
                                                      cbuf->GetGPUVirtualAddress() + used);
            used += list[k]->allocatedSize;
        }
    }
    // The quad as two triangles.
    ID3D12Resource* vb = UploadBuffer(sizeof(SVertex) * 6, &mapped);
    // Both triangles share the diagonal from corner 0 to corner 2, so the four corners must be
    // given in order around the quad.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) std::memcpy((u8*)mapped + i * sizeof(SVertex), &draw.quad[order[i]], sizeof(SVertex));
    const D3D12_VERTEX_BUFFER_VIEW vbv = {vb->GetGPUVirtualAddress(), sizeof(SVertex) * 6, sizeof(SVertex)};
    DrawSix(m_list, pso, rtv, vbv, draw.width, draw.height);
    std::vector<u32> out = ReadBack(target, 0, draw.width, draw.height, D3D12_RESOURCE_STATE_RENDER_TARGET);
    // The target is not a frame object, so it is released by hand; ReadBack has already waited for
    // the GPU.
    target->Release();
    return out;
}

// Returns one pixel vector per level, level 0 included, or an empty list if the pipeline cannot be
// created. All dispatches are recorded first and run in the first ReadBack; the later ones submit
// only their own copy.
std::vector<std::vector<u32>> D3D12Bench::GenerateMips(const STexture& level0, u32 levels) {
    std::vector<std::vector<u32>> out;
    ID3D12PipelineState* pso = nullptr;
    if (FAILED(MakeComputePipeline(kMipGenerateCS, kMipGenerateCSSize, &pso))) return out;
    m_frameObjects.push_back(pso);
    ID3D12Resource* tex = MakeTexture(level0, levels, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
    tex->AddRef();  // kept past the submissions below
    ID3D12DescriptorHeap* viewHeap = nullptr;
    ID3D12DescriptorHeap* samplerHeap = nullptr;
    // Each level owns a block of 32 descriptors, 16 UAVs followed by 16 SRVs. Level 2 has its UAVs
    // at 64 to 79 and its SRVs at 80 to 95.
    D3D12_DESCRIPTOR_HEAP_DESC hd = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 32 * levels,
                                     D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    device->CreateDescriptorHeap(&hd, IID_PPV_ARGS(&viewHeap));
    hd = {D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 16, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    device->CreateDescriptorHeap(&hd, IID_PPV_ARGS(&samplerHeap));
    m_frameObjects.push_back(viewHeap);
    m_frameObjects.push_back(samplerHeap);
    const u32 step = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    const u32 samplerStep = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    const D3D12_SAMPLER_DESC smp = ClampSampler(D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT);
    for (u32 i = 0; i < 16; ++i) {
        device->CreateSampler(&smp, {samplerHeap->GetCPUDescriptorHandleForHeapStart().ptr + i * samplerStep});
    }
    void* mapped = nullptr;
    // One 256-byte slot per level, since a root constant buffer address must be 256-byte aligned.
    // Separate slots are needed because all dispatches run later, when a shared one would hold
    // just the last level's values.
    ID3D12Resource* cbuf = UploadBuffer(256 * levels, &mapped);
    ID3D12DescriptorHeap* heaps[] = {viewHeap, samplerHeap};
    D3D12_RESOURCE_BARRIER b = Dx12_TransitionBarrier(tex, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE |
                                                   D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE,
                                          D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    m_list->ResourceBarrier(1, &b);
    for (u32 i = 1; i < levels; ++i) {
        // Per level a table of 16 UAVs (u0 = level i) and one of 16 SRVs (t0 = level i - 1).
        const u64 base = viewHeap->GetCPUDescriptorHandleForHeapStart().ptr + (u64)i * 32 * step;
        D3D12_UNORDERED_ACCESS_VIEW_DESC ud = {};
        ud.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        ud.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
        ud.Texture2D.MipSlice = i;
        const D3D12_SHADER_RESOURCE_VIEW_DESC sd = LevelView(i - 1);
        for (u32 s = 0; s < 16; ++s) {
            device->CreateUnorderedAccessView(tex, nullptr, &ud, {(SIZE_T)(base + s * step)});
            device->CreateShaderResourceView(tex, &sd, {(SIZE_T)(base + (16 + s) * step)});
        }
        // Sizes halve per level and stop at 1: for a 10 x 4 image, level 3 is 1 x 1, as 4 >> 3
        // would be 0.
        const u32 w = std::max(1u, level0.width >> i), h = std::max(1u, level0.height >> i);
        const f32 texel[2] = {1.0f / w, 1.0f / h};
        std::memcpy((u8*)mapped + 256 * i, texel, sizeof(texel));
        // Level i - 1 was written as a UAV: it is read through its view while level i is written.
        m_list->SetComputeRootSignature(m_computeRoot);
        m_list->SetDescriptorHeaps(2, heaps);
        m_list->SetPipelineState(pso);
        const u64 gpu = viewHeap->GetGPUDescriptorHandleForHeapStart().ptr + (u64)i * 32 * step;
        m_list->SetComputeRootDescriptorTable(2, {gpu});
        m_list->SetComputeRootDescriptorTable(3, {gpu + 16 * step});
        m_list->SetComputeRootDescriptorTable(4, samplerHeap->GetGPUDescriptorHandleForHeapStart());
        m_list->SetComputeRootConstantBufferView(0, cbuf->GetGPUVirtualAddress() + 256 * i);
        // One group per 8 x 8 block of the destination, rounded up so that a partial block is
        // covered: a width of 20 needs 3 groups, a width of 1 needs 1.
        m_list->Dispatch((w + 7) / 8, (h + 7) / 8, 1);
        D3D12_RESOURCE_BARRIER uav = {};
        uav.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
        uav.UAV.pResource = tex;
        // Makes this level's writes finish before the next dispatch reads them as its source.
        m_list->ResourceBarrier(1, &uav);
    }
    for (u32 i = 0; i < levels; ++i) {
        // The first call releases the pipeline, heaps and constant buffer through Submit, which is
        // fine since no dispatch follows. The texture survives on the extra reference taken above.
        out.push_back(ReadBack(tex, i, std::max(1u, level0.width >> i), std::max(1u, level0.height >> i),
                               D3D12_RESOURCE_STATE_UNORDERED_ACCESS));
    }
    tex->Release();
    return out;
}

// Returns the shader's assembly text, or an empty string if the library, its entry point or the
// disassembly itself is not available.
std::string Disassemble(const void* bytecode, u32 size) {
    // Looked up once, on the first call, and a failed lookup is remembered too. The library is
    // never unloaded, so the cached function pointer stays valid.
    static pD3DDisassemble disassemble = [] {
        HMODULE m = LoadLibraryW(L"d3dcompiler_47.dll");
        return m ? (pD3DDisassemble)(void*)GetProcAddress(m, "D3DDisassemble") : nullptr;
    }();
    if (!disassemble) return "";
    ID3DBlob* text = nullptr;
    if (FAILED(disassemble(bytecode, size, 0, nullptr, &text)) || !text) return "";
    std::string out(static_cast<const char*>(text->GetBufferPointer()), text->GetBufferSize());
    text->Release();
    return out;
}

}  // namespace d3d12test

// Whether this machine's Direct3D 12 hands a texture to a pixel shader through a descriptor table,
// in every shape the layer could bind it: a 1 x 1 white texture sampled over a 4 x 4 target, with
// the heap's size, the order of heap and command-list creation, the order of SetDescriptorHeaps and
// SetGraphicsRootSignature, bounded or unbounded ranges, explicit or appended offsets, root signature
// version 1.0 or 1.1, and a sampler table or a static sampler varied. The shapes must agree: where
// some sample and others do not, the layer must bind in a shape that works. Where none samples, the
// platform drops descriptor tables and the test says so (the draws that sample skip likewise).
// Wine 8.0's d3d12 (its bundled vkd3d 1.6) accepts a table's base handle only inside a heap it has
// recorded, and records shader-visible heaps only on a Vulkan device with VK_EXT_descriptor_indexing.
// Mesa 22.3's lavapipe lacks it, so every table is dropped ("Invalid heap for base descriptor") whatever
// its shape, the draw samples a null view and reads 0, and unbounded ranges are refused outright.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/plugins/video_d3d12/d3d12_fixture.h"
#include "tests/plugins/video_d3d12/shaders/test_packages.h"

namespace {

using namespace d3d12test;

void Barrier(ID3D12GraphicsCommandList* list, ID3D12Resource* r, D3D12_RESOURCE_STATES from,
             D3D12_RESOURCE_STATES to) {
    const D3D12_RESOURCE_BARRIER b = Dx12_TransitionBarrier(r, from, to);
    list->ResourceBarrier(1, &b);
}

struct SShape {
    const char* name;
    u32 heapSize = 16;           // descriptors in the shader-visible CBV/SRV/UAV heap
    u32 slot = 0;                // the heap slot of the texture's view (the table starts there)
    bool heapAfterList = false;  // heaps made after the command list
    bool heapsFirst = false;     // SetDescriptorHeaps before SetGraphicsRootSignature
    bool unbounded = false;      // the SRV range's NumDescriptors is UINT_MAX
    bool appendOffset = true;    // the range's offset is D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND, else 0
    bool version11 = false;      // serialised as a version 1.1 root signature
    bool staticSampler = false;  // a static sampler in place of the sampler table
};

const SShape kShapes[] = {
    {"the layer's shape (16 views, appended offsets, 1.0, sampler table)"},
    {"one descriptor heap", 1},
    {"a large heap (4096)", 4096},
    {"a very large heap (65536)", 65536},
    {"the view in slot 5 of 16", 16, 5},
    {"heaps made after the command list", 16, 0, true},
    {"SetDescriptorHeaps before the root signature", 16, 0, false, true},
    {"an unbounded range", 16, 0, false, false, true},
    {"an explicit zero offset", 16, 0, false, false, false, false},
    {"root signature version 1.1", 16, 0, false, false, false, true, true},
    {"a static sampler", 16, 0, false, false, false, true, false, true},
    {"a static sampler, version 1.1, one view", 1, 0, false, true, false, false, true, true},
};

// The root signature of a shape: parameter 0 the SRV table, parameter 1 the sampler table (absent
// with a static sampler).
ID3D12RootSignature* MakeRoot(ID3D12Device* device, const SShape& shape, std::string* why) {
    const UINT srvCount = shape.unbounded ? UINT_MAX : 1;
    const UINT offset = shape.appendOffset ? D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND : 0;
    D3D12_DESCRIPTOR_RANGE1 ranges[2] = {};
    ranges[0] = {D3D12_DESCRIPTOR_RANGE_TYPE_SRV, srvCount, 0, 0, D3D12_DESCRIPTOR_RANGE_FLAG_NONE, offset};
    ranges[1] = {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 0, 0, D3D12_DESCRIPTOR_RANGE_FLAG_NONE, offset};
    D3D12_ROOT_PARAMETER1 params[2] = {};
    for (int i = 0; i < 2; ++i) {
        params[i].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
        params[i].DescriptorTable = {1, &ranges[i]};
        params[i].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    }
    const D3D12_SAMPLER_DESC s = ClampSampler(D3D12_FILTER_MIN_MAG_MIP_POINT);
    D3D12_STATIC_SAMPLER_DESC stat = {};
    stat.Filter = s.Filter;
    stat.AddressU = stat.AddressV = stat.AddressW = s.AddressU;
    stat.MaxAnisotropy = 1;
    stat.ComparisonFunc = s.ComparisonFunc;
    stat.MaxLOD = s.MaxLOD;
    stat.ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    const UINT paramCount = shape.staticSampler ? 1 : 2;
    const D3D12_ROOT_SIGNATURE_FLAGS flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;

    ID3DBlob* blob = nullptr;
    ID3DBlob* error = nullptr;
    HRESULT hr;
    if (shape.version11) {
        D3D12_VERSIONED_ROOT_SIGNATURE_DESC desc = {};
        desc.Version = D3D_ROOT_SIGNATURE_VERSION_1_1;
        desc.Desc_1_1 = {paramCount, params, shape.staticSampler ? 1u : 0u, &stat, flags};
        hr = D3D12SerializeVersionedRootSignature(&desc, &blob, &error);
    } else {
        D3D12_DESCRIPTOR_RANGE ranges10[2];
        D3D12_ROOT_PARAMETER params10[2];
        for (int i = 0; i < 2; ++i) {
            ranges10[i] = {ranges[i].RangeType, ranges[i].NumDescriptors, 0, 0, offset};
            params10[i].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
            params10[i].DescriptorTable = {1, &ranges10[i]};
            params10[i].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
        }
        const D3D12_ROOT_SIGNATURE_DESC desc = {paramCount, params10, shape.staticSampler ? 1u : 0u, &stat, flags};
        hr = D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &error);
    }
    ID3D12RootSignature* root = nullptr;
    if (SUCCEEDED(hr)) {
        hr = device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), IID_PPV_ARGS(&root));
    }
    if (FAILED(hr)) *why = "root signature refused";
    SafeRelease(blob);
    SafeRelease(error);
    return root;
}

// One device for all shapes; each shape gets its own allocator, list, heaps, root and pipeline.
class TableProbe {
public:
    ~TableProbe() {
        SafeRelease(m_texture);
        SafeRelease(m_upload);
        SafeRelease(m_target);
        SafeRelease(m_readback);
        SafeRelease(m_vertices);
        SafeRelease(m_fence);
        SafeRelease(m_queue);
        SafeRelease(m_device);
        if (m_event) CloseHandle(m_event);
    }

    bool Create(std::string* why) {
        if (FAILED(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&m_device)))) {
            *why = "no Direct3D 12 device";
            return false;
        }
        D3D12_COMMAND_QUEUE_DESC q = {};
        q.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
        m_device->CreateCommandQueue(&q, IID_PPV_ARGS(&m_queue));
        m_device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&m_fence));
        m_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);

        const D3D12_HEAP_PROPERTIES upload = Dx12_HeapProperties(D3D12_HEAP_TYPE_UPLOAD);
        const D3D12_HEAP_PROPERTIES local = Dx12_HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
        const D3D12_HEAP_PROPERTIES readback = Dx12_HeapProperties(D3D12_HEAP_TYPE_READBACK);
        D3D12_RESOURCE_DESC d = Dx12_BufferResourceDesc(256);
        m_device->CreateCommittedResource(&upload, D3D12_HEAP_FLAG_NONE, &d, D3D12_RESOURCE_STATE_GENERIC_READ,
                                          nullptr, IID_PPV_ARGS(&m_upload));
        // Two triangles over the whole target: clip-space x, y and texture u, v.
        const f32 quad[6][4] = {{-1, 1, 0, 0},  {1, 1, 1, 0},  {1, -1, 1, 1},
                                {-1, 1, 0, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}};
        d = Dx12_BufferResourceDesc(sizeof(quad));
        m_device->CreateCommittedResource(&upload, D3D12_HEAP_FLAG_NONE, &d, D3D12_RESOURCE_STATE_GENERIC_READ,
                                          nullptr, IID_PPV_ARGS(&m_vertices));
        d = Dx12_BufferResourceDesc(256 * kSize);
        m_device->CreateCommittedResource(&readback, D3D12_HEAP_FLAG_NONE, &d, D3D12_RESOURCE_STATE_COPY_DEST,
                                          nullptr, IID_PPV_ARGS(&m_readback));
        d = TextureDesc(1, 1, 1, D3D12_RESOURCE_FLAG_NONE);
        m_device->CreateCommittedResource(&local, D3D12_HEAP_FLAG_NONE, &d, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                          IID_PPV_ARGS(&m_texture));
        d = TextureDesc(kSize, kSize, 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
        m_device->CreateCommittedResource(&local, D3D12_HEAP_FLAG_NONE, &d, D3D12_RESOURCE_STATE_RENDER_TARGET,
                                          nullptr, IID_PPV_ARGS(&m_target));
        if (!m_queue || !m_fence || !m_upload || !m_vertices || !m_readback || !m_texture || !m_target) {
            *why = "queue, fence or resources";
            return false;
        }
        void* mapped = nullptr;
        m_upload->Map(0, nullptr, &mapped);
        *static_cast<u32*>(mapped) = 0xFFFFFFFFu;  // the white texel
        m_upload->Unmap(0, nullptr);
        m_vertices->Map(0, nullptr, &mapped);
        std::memcpy(mapped, quad, sizeof(quad));
        m_vertices->Unmap(0, nullptr);
        m_textureFilled = false;
        return true;
    }

    // The target's first pixel after drawing the texture through the shape's tables, or the reason
    // there is none.
    bool Draw(const SShape& shape, u32* pixel, std::string* why) {
        ID3D12CommandAllocator* alloc = nullptr;
        ID3D12GraphicsCommandList* list = nullptr;
        ID3D12DescriptorHeap* views = nullptr;
        ID3D12DescriptorHeap* samplers = nullptr;
        ID3D12DescriptorHeap* rtvs = nullptr;
        ID3D12RootSignature* root = nullptr;
        ID3D12PipelineState* pso = nullptr;
        m_device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&alloc));
        auto heaps = [&] {
            D3D12_DESCRIPTOR_HEAP_DESC hd = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, shape.heapSize,
                                             D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
            m_device->CreateDescriptorHeap(&hd, IID_PPV_ARGS(&views));
            hd = {D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 1, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
            m_device->CreateDescriptorHeap(&hd, IID_PPV_ARGS(&samplers));
            hd = {D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
            m_device->CreateDescriptorHeap(&hd, IID_PPV_ARGS(&rtvs));
        };
        if (!shape.heapAfterList) heaps();
        if (alloc) {
            m_device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, alloc, nullptr, IID_PPV_ARGS(&list));
        }
        if (shape.heapAfterList) heaps();
        root = MakeRoot(m_device, shape, why);
        if (root) pso = MakePipeline(root, why);
        const bool ready = list && views && samplers && rtvs && pso;
        if (ready) {
            Record(shape, list, views, samplers, rtvs, root, pso);
            *pixel = Submit(list);
        } else if (why->empty()) {
            *why = "allocator, list or heaps";
        }
        SafeRelease(pso);
        SafeRelease(root);
        SafeRelease(rtvs);
        SafeRelease(samplers);
        SafeRelease(views);
        SafeRelease(list);
        SafeRelease(alloc);
        return ready;
    }

private:
    static constexpr u32 kSize = 4;

    ID3D12PipelineState* MakePipeline(ID3D12RootSignature* root, std::string* why) {
        const D3D12_INPUT_ELEMENT_DESC layout[2] = {
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
        D3D12_GRAPHICS_PIPELINE_STATE_DESC d = {};
        d.pRootSignature = root;
        d.VS = {d3d12test::kTableProbeVS, d3d12test::kTableProbeVSSize};
        d.PS = {d3d12test::kTableProbePS, d3d12test::kTableProbePSSize};
        d.InputLayout = {layout, 2};
        d.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
        d.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
        d.RasterizerState.DepthClipEnable = TRUE;
        d.BlendState.RenderTarget[0].SrcBlend = d.BlendState.RenderTarget[0].SrcBlendAlpha = D3D12_BLEND_ONE;
        d.BlendState.RenderTarget[0].DestBlend = d.BlendState.RenderTarget[0].DestBlendAlpha = D3D12_BLEND_ZERO;
        d.BlendState.RenderTarget[0].BlendOp = d.BlendState.RenderTarget[0].BlendOpAlpha = D3D12_BLEND_OP_ADD;
        d.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
        d.SampleMask = UINT_MAX;
        d.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
        d.NumRenderTargets = 1;
        d.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
        d.SampleDesc.Count = 1;
        ID3D12PipelineState* pso = nullptr;
        if (FAILED(m_device->CreateGraphicsPipelineState(&d, IID_PPV_ARGS(&pso)))) *why = "pipeline refused";
        return pso;
    }

    void Record(const SShape& shape, ID3D12GraphicsCommandList* list, ID3D12DescriptorHeap* views,
                ID3D12DescriptorHeap* samplers, ID3D12DescriptorHeap* rtvs, ID3D12RootSignature* root,
                ID3D12PipelineState* pso) {
        if (!m_textureFilled) {
            D3D12_TEXTURE_COPY_LOCATION dst = {}, src = {};
            dst.pResource = m_texture;
            dst.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
            src.pResource = m_upload;
            src.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
            src.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, 1, 256};
            list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
            Barrier(list, m_texture, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
            m_textureFilled = true;
        }
        const u32 step = m_device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
        const D3D12_SHADER_RESOURCE_VIEW_DESC sd = LevelView(0);
        D3D12_CPU_DESCRIPTOR_HANDLE cpu = views->GetCPUDescriptorHandleForHeapStart();
        // Every slot a valid view (an unbounded range may read them all); the texture at the shape's.
        for (u32 i = 0; i < shape.heapSize && i < 64; ++i) {
            m_device->CreateShaderResourceView(i == shape.slot ? m_texture : nullptr, &sd,
                                               {cpu.ptr + (SIZE_T)i * step});
        }
        const D3D12_SAMPLER_DESC smp = ClampSampler(D3D12_FILTER_MIN_MAG_MIP_POINT);
        m_device->CreateSampler(&smp, samplers->GetCPUDescriptorHandleForHeapStart());
        const D3D12_CPU_DESCRIPTOR_HANDLE rtv = rtvs->GetCPUDescriptorHandleForHeapStart();
        m_device->CreateRenderTargetView(m_target, nullptr, rtv);
        const f32 clear[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        list->ClearRenderTargetView(rtv, clear, 0, nullptr);

        ID3D12DescriptorHeap* both[] = {views, samplers};
        if (shape.heapsFirst) list->SetDescriptorHeaps(2, both);
        list->SetGraphicsRootSignature(root);
        if (!shape.heapsFirst) list->SetDescriptorHeaps(2, both);
        D3D12_GPU_DESCRIPTOR_HANDLE table = views->GetGPUDescriptorHandleForHeapStart();
        table.ptr += (u64)shape.slot * step;
        list->SetGraphicsRootDescriptorTable(0, table);
        if (!shape.staticSampler) {
            list->SetGraphicsRootDescriptorTable(1, samplers->GetGPUDescriptorHandleForHeapStart());
        }

        const D3D12_VERTEX_BUFFER_VIEW vbv = {m_vertices->GetGPUVirtualAddress(), 6 * 16, 16};
        DrawSix(list, pso, rtv, vbv, kSize, kSize);

        Barrier(list, m_target, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
        D3D12_TEXTURE_COPY_LOCATION dst = {}, src = {};
        src.pResource = m_target;
        src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        dst.pResource = m_readback;
        dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        dst.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, kSize, kSize, 1, 256};
        list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
        Barrier(list, m_target, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET);
    }

    u32 Submit(ID3D12GraphicsCommandList* list) {
        ExecuteAndWait(m_queue, list, m_fence, &m_fenceValue, m_event);
        void* mapped = nullptr;
        const D3D12_RANGE range = {0, 4};
        m_readback->Map(0, &range, &mapped);
        const u32 pixel = mapped ? *static_cast<const u32*>(mapped) : 0;
        m_readback->Unmap(0, nullptr);
        return pixel;
    }

    ID3D12Device* m_device = nullptr;
    ID3D12CommandQueue* m_queue = nullptr;
    ID3D12Fence* m_fence = nullptr;
    HANDLE m_event = nullptr;
    u64 m_fenceValue = 0;
    ID3D12Resource* m_upload = nullptr;
    ID3D12Resource* m_vertices = nullptr;
    ID3D12Resource* m_readback = nullptr;
    ID3D12Resource* m_texture = nullptr;
    ID3D12Resource* m_target = nullptr;
    bool m_textureFilled = false;
};

TEST(DescriptorTableProbe, EveryBindingShapeSamplesTheTextureOrNoneDoes) {
    TableProbe probe;
    std::string why;
    ASSERT_TRUE(probe.Create(&why)) << why;
    // A shape the device refuses (an unbounded range where it cannot index descriptors) says nothing
    // about tables; a drawn shape that reads something other than white does.
    std::vector<std::string> working, failing;
    for (const SShape& shape : kShapes) {
        u32 pixel = 0;
        why.clear();
        const bool drawn = probe.Draw(shape, &pixel, &why);
        char line[160];
        std::snprintf(line, sizeof(line), "%s: %s %08x", shape.name, drawn ? "read" : why.c_str(), pixel);
        std::printf("  %s\n", line);
        if (drawn) (pixel == 0xFFFFFFFFu ? working : failing).push_back(line);
    }
    ASSERT_FALSE(working.empty() && failing.empty()) << "no shape could be drawn";
    if (working.empty()) {
        GTEST_SKIP() << "descriptor tables are dropped by this platform's d3d12: none of " << failing.size()
                     << " binding shapes samples the texture";
    }
    for (const std::string& f : failing) ADD_FAILURE() << "this shape does not sample while others do: " << f;
}

}  // namespace

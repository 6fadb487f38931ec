// Device and context creation and teardown.
#include "plugins/video_d3d12/gl_layer/gl_device.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "plugins/video_d3d12/gl_layer/gl_framebuffer.h"
#include "plugins/video_d3d12/gl_layer/gl_procs.h"
#include "plugins/video_d3d12/gl_layer/gl_program.h"
#include "plugins/video_d3d12/gl_layer/gl_texture.h"
#include "plugins/video_d3d12/shaders/shader_packages.h"

// Creates and tears down a layer context on a window. Dx12_CreateGLContext makes the shared
// factory and device while no context is counted, then BuildContext makes the queue, swap chain,
// root signatures, heaps, fences and command list. The free slots are filled next, the fallback
// texture is uploaded and spread over the shader-visible heaps, and that first frame is submitted
// and waited for. Destroy undoes the work in a fixed order and also serves a context whose
// creation stopped half-way. g_glDevice holds what contexts share: factory, device, context count,
// log function and the options read at creation.
SGLDeviceGlobals g_glDevice;

// Formats into a 4096-byte stack buffer, so a longer message is cut short with its terminator
// kept.
void Gl_LogError(const char* format, ...) {
    if (!g_glDevice.log) return;
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign inside it is not read as a format
    // a second time.
    g_glDevice.log(2, "%s", text);
}

// Searches in up to two passes and stops at the first usable adapter: through IDXGIFactory6 where
// the system has it, then by plain enumeration, which also runs when the first pass found nothing.
// A non-null result carries a reference the caller must release.
void get_hw_adapter(IDXGIFactory4* factory, IDXGIAdapter1** out) {
    *out = nullptr;
    // With a null output pointer D3D12CreateDevice makes no device and just tells whether it
    // could; it then answers S_FALSE, which SUCCEEDED counts as success.
    auto usable = [](IDXGIAdapter1* adapter) {
        DXGI_ADAPTER_DESC1 desc{};
        adapter->GetDesc1(&desc);
        if (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) return false;
        return SUCCEEDED(D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), nullptr));
    };
    TComRef<IDXGIFactory6> factory6;
    if (SUCCEEDED(factory->QueryInterface(IID_PPV_ARGS(factory6.Put())))) {
        for (UINT i = 0;; ++i) {
            TComRef<IDXGIAdapter1> adapter;
            // Enumeration has no count to ask for: a failing index marks the end of the list.
            if (FAILED(factory6->EnumAdapterByGpuPreference(i, DXGI_GPU_PREFERENCE_UNSPECIFIED,
                                                            IID_PPV_ARGS(adapter.Put())))) {
                break;
            }
            // The local reference ends with this pass of the loop, hence the AddRef for the one
            // handed out.
            if (usable(adapter.Get())) {
                *out = adapter.Get();
                (*out)->AddRef();
                return;
            }
        }
    }
    for (UINT i = 0;; ++i) {
        TComRef<IDXGIAdapter1> adapter;
        if (FAILED(factory->EnumAdapters1(i, adapter.Put()))) break;
        if (usable(adapter.Get())) {
            *out = adapter.Get();
            (*out)->AddRef();
            return;
        }
    }
}

// Leaves the log function and the options in g_glDevice alone, so a later first context can make
// the factory and device again.
void Gl_ReleaseDevice() {
    g_glDevice.device.Reset();
    g_glDevice.factory.Reset();
}

namespace {

// Runs whenever a context is asked for while none is counted, so it may follow an attempt that
// failed later on. The old factory and device are therefore reset before new ones are stored.
bool FirstContextWork() {
    g_glDevice.factory.Reset();
    HRESULT hr = CreateDXGIFactory2(0, IID_PPV_ARGS(g_glDevice.factory.Put()));
    if (FAILED(hr)) {
        Gl_LogError("CreateDXGIFactory2 failed: %08X\n", (unsigned)hr);
        return false;
    }
    // Tearing counts as supported when the factory interface exists, the query succeeds and its
    // answer is true; otherwise the flag stays false and creation goes on.
    g_glDevice.tearingSupported = false;
    TComRef<IDXGIFactory6> factory6;
    if (SUCCEEDED(CreateDXGIFactory1(IID_PPV_ARGS(factory6.Put())))) {
        BOOL allow = FALSE;
        g_glDevice.tearingSupported =
            SUCCEEDED(factory6->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allow, sizeof(allow))) &&
            allow;
    }
    TComRef<IDXGIAdapter1> adapter;
    get_hw_adapter(g_glDevice.factory.Get(), adapter.Put());
    if (!adapter) {
        Gl_LogError("get_hw_adapter failed.\n");
        return false;
    }
    g_glDevice.device.Reset();
    hr = D3D12CreateDevice(adapter.Get(), D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(g_glDevice.device.Put()));
    if (FAILED(hr)) {
        Gl_LogError("D3D12CreateDevice failed: %08X\n", (unsigned)hr);
        return false;
    }
    Gl_FillProcTables();
    return true;
}

// Serialises the description into a blob, then creates the signature from that blob. Both blobs
// are plain pointers, so each path out has to release what it was given.
bool MakeRootSignature(ID3D12Device* device, const D3D12_ROOT_SIGNATURE_DESC& desc, ID3D12RootSignature** out) {
    ID3DBlob* blob = nullptr;
    ID3DBlob* error = nullptr;
    HRESULT hr = D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &error);
    if (FAILED(hr)) {
        // The serialiser's text is optional, so a missing or empty one falls back to the general
        // message.
        if (error && error->GetBufferSize()) {
            Gl_LogError("Root signature error: %s\n", (const char*)error->GetBufferPointer());
        } else {
            Gl_LogError("Unspecified root signature error.\n");
        }
        if (error) error->Release();
        if (blob) blob->Release();
        return false;
    }
    if (error) error->Release();
    hr = device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), IID_PPV_ARGS(out));
    blob->Release();
    if (FAILED(hr)) {
        Gl_LogError("Unspecified root signature error.\n");
        return false;
    }
    return true;
}

// The position in each array is the root parameter index to use when binding on the command list.
// Graphics: 0 and 1 are the pixel constants, 2 and 3 the vertex constants, 4 the views, 5 the
// samplers. Compute: 0 and 1 are constants, 2 the UAV, 3 the view, 4 the sampler. Reordering an
// entry changes these numbers for the code that binds.
bool MakeRootSignatures(CGLDeviceContext* c, ID3D12Device* device) {
    const D3D12_DESCRIPTOR_RANGE srv = Dx12_DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV);
    const D3D12_DESCRIPTOR_RANGE sampler = Dx12_DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER);
    const D3D12_DESCRIPTOR_RANGE uav = Dx12_DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV);
    // Fragment constant buffers b0, b1; vertex b0, b1; the fragment texture and sampler tables.
    const D3D12_ROOT_PARAMETER graphics[6] = {
        Dx12_RootParamCbv(0, D3D12_SHADER_VISIBILITY_PIXEL), Dx12_RootParamCbv(1, D3D12_SHADER_VISIBILITY_PIXEL),
        Dx12_RootParamCbv(0, D3D12_SHADER_VISIBILITY_VERTEX), Dx12_RootParamCbv(1, D3D12_SHADER_VISIBILITY_VERTEX),
        Dx12_RootParamTable(&srv, D3D12_SHADER_VISIBILITY_PIXEL),
        Dx12_RootParamTable(&sampler, D3D12_SHADER_VISIBILITY_PIXEL),
    };
    // The mip pass binds one UAV, one view and one sampler, each table of its own: ranges of exactly one
    // descriptor, since the driver reads every descriptor a bound table covers (16 would reach the next
    // table's view as a UAV, and past it into whatever the heap held).
    D3D12_DESCRIPTOR_RANGE one[3] = {uav, srv, sampler};
    for (D3D12_DESCRIPTOR_RANGE& r : one) r.NumDescriptors = 1;
    const D3D12_ROOT_PARAMETER compute[5] = {
        Dx12_RootParamCbv(0, D3D12_SHADER_VISIBILITY_ALL), Dx12_RootParamCbv(1, D3D12_SHADER_VISIBILITY_ALL),
        Dx12_RootParamTable(&one[0], D3D12_SHADER_VISIBILITY_ALL),
        Dx12_RootParamTable(&one[1], D3D12_SHADER_VISIBILITY_ALL),
        Dx12_RootParamTable(&one[2], D3D12_SHADER_VISIBILITY_ALL),
    };
    // The ranges and parameters are locals: the signatures are built from the serialised copy, so
    // nothing points at them after this call. A failed graphics signature skips the compute one.
    return MakeRootSignature(device, Dx12_RootSignatureDesc(6, graphics), c->graphicsRoot.Put()) &&
           MakeRootSignature(device, Dx12_RootSignatureDesc(5, compute), c->computeRoot.Put());
}

// The three per-vertex elements of the default program: position, texture coordinate, colour.
const D3D12_INPUT_ELEMENT_DESC kDefaultLayout[3] = {
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 2, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 20, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
};

// Needs the graphics root signature and backFormat set beforehand. The description is built in the
// context's pipelineDesc rather than in a local, so it is still there after the pipeline is made.
bool MakeDefaultPipeline(CGLDeviceContext* c, ID3D12Device* device) {
    SShaderPackage vs, ps;
    if (!Gl_ParseShaderPackage(kShaderPkg_TexturedVS, kShaderPkg_TexturedVSSize, &vs) ||
        !Gl_ParseShaderPackage(kShaderPkg_TexturedPS, kShaderPkg_TexturedPSSize, &ps)) {
        return false;
    }
    D3D12_GRAPHICS_PIPELINE_STATE_DESC& d = c->pipelineDesc;
    d = {};
    d.pRootSignature = c->graphicsRoot.Get();
    // The offsets follow from the formats: 3 floats take bytes 0 to 11, 2 floats 12 to 19 and 4
    // floats 20 to 35, so a vertex has 36 bytes of data. The array is static, so the pointer kept
    // in pipelineDesc stays valid.
    d.InputLayout = {kDefaultLayout, 3};
    d.VS = Dx12_ShaderBytecode(vs.primary.bytecode, vs.primary.bytecodeSize);
    d.PS = Dx12_ShaderBytecode(ps.primary.bytecode, ps.primary.bytecodeSize);
    d.RasterizerState = Dx12_DefaultRasterizerDesc();
    d.BlendState = Dx12_DefaultBlendDesc();
    d.DepthStencilState.DepthEnable = FALSE;
    d.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ZERO;
    d.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;
    d.SampleMask = 0xFFFFFFFFu;  // every sample
    d.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    d.NumRenderTargets = 1;
    d.RTVFormats[0] = c->backFormat;
    // Set even though the depth test is off, and equal to the depthFormat chosen in BuildContext,
    // so that the pipeline agrees with a depth view bound beside it.
    d.DSVFormat = DXGI_FORMAT_D32_FLOAT;
    d.SampleDesc = {1, 0};
    ID3D12PipelineState* pipeline = nullptr;
    const HRESULT hr = device->CreateGraphicsPipelineState(&d, IID_PPV_ARGS(&pipeline));
    if (FAILED(hr)) {
        Gl_LogError("CreateGraphicsPipelineState failed: %08X\n", (unsigned)hr);
        return false;
    }
    c->defaultPipeline = TGLRef<GLUnknown>(pipeline);
    return true;
}

// Steps of the creation that need the device; false ends the creation (the cause logged).
bool BuildContext(CGLDeviceContext* c, ID3D12Device* device) {
    D3D12_COMMAND_QUEUE_DESC qd{};
    qd.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    HRESULT hr = device->CreateCommandQueue(&qd, IID_PPV_ARGS(c->queue.Put()));
    if (FAILED(hr)) {
        Gl_LogError("CreateCommandQueue failed: %08X\n", (unsigned)hr);
        return false;
    }
    // Starts as zeros, so a rectangle that is not filled in counts as empty and gives a size of 1
    // by 1.
    RECT client{};
    GetClientRect(c->window, &client);
    // A minimised or empty window still gets a back buffer (and a depth buffer) of one pixel.
    const u32 width = (u32)std::max<LONG>(1, client.right - client.left);
    const u32 height = (u32)std::max<LONG>(1, client.bottom - client.top);
    // Picked once per context: the multisample probe and the default pipeline below both use it,
    // so a later change of hdrOutput reaches new contexts and not this one.
    c->backFormat = g_glDevice.hdrOutput ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_R8G8B8A8_UNORM;
    c->depthFormat = DXGI_FORMAT_D32_FLOAT;
    // The distance between descriptors depends on the device and the heap type, so it is asked for
    // and kept for the handle arithmetic in CpuHandle and GpuHandle.
    c->rtvIncrement = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    c->dsvIncrement = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
    // Render-target and depth heaps cannot be shader-visible in Direct3D 12, hence no flag.
    if (!Dx12_AddDescriptorHeap(c->rtvHeaps, kGLRtvDescriptors, D3D12_DESCRIPTOR_HEAP_TYPE_RTV,
                                D3D12_DESCRIPTOR_HEAP_FLAG_NONE) ||
        !Dx12_AddDescriptorHeap(c->dsvHeaps, kGLDsvDescriptors, D3D12_DESCRIPTOR_HEAP_TYPE_DSV,
                                D3D12_DESCRIPTOR_HEAP_FLAG_NONE)) {
        return false;
    }
    if (!c->ResizeSwapChain(width, height)) return false;
    c->ResetFrameState();

    // Tries the counts from high to low and keeps the first that works, with 1 as the fallback. A
    // device that offers 8, 4 and 2 but not 32 or 16 ends with 8.
    g_glMaxSampleCount = 1;
    for (u32 count : {32u, 16u, 8u, 4u, 2u}) {
        D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels{};
        levels.Format = c->backFormat;
        levels.SampleCount = count;
        // An unsupported count can still be a successful call, reporting zero quality levels, so
        // both are tested.
        if (SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels,
                                                  sizeof(levels))) &&
            levels.NumQualityLevels > 0) {
            g_glMaxSampleCount = count;
            break;
        }
    }
    if (!MakeRootSignatures(c, device)) return false;
    // Stops DXGI from switching to full screen by itself on Alt+Enter.
    g_glDevice.factory->MakeWindowAssociation(c->window, DXGI_MWA_NO_ALT_ENTER);
    c->viewport = {0, 0, (f32)width, (f32)height, 0, 1};
    c->scissor = {0, 0, (s32)width, (s32)height};
    c->dirty |= kGLDirty_Scissor;
    if (!MakeDefaultPipeline(c, device)) return false;

    // Failures are collected here so that the loop still tries the other slot; the check after it
    // ends the creation.
    bool failed = false;
    for (u32 slot = 0; slot < kGLFrameSlots; ++slot) {
        const D3D12_HEAP_PROPERTIES upload = Dx12_HeapProperties(D3D12_HEAP_TYPE_UPLOAD);
        const D3D12_RESOURCE_DESC desc = Dx12_BufferResourceDesc(kGLConstantHeapSize);
        // One constant buffer per frame slot lets the CPU fill one while the GPU still reads the
        // other. Resources in an upload heap must be created in the generic-read state and stay in
        // it.
        if (FAILED(device->CreateCommittedResource(&upload, D3D12_HEAP_FLAG_NONE, &desc,
                                                   D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                                   IID_PPV_ARGS(c->constantHeaps[slot].Put())))) {
            Gl_LogError("Failed to create cbuffer heap.\n");
            failed = true;
            continue;
        }
        // An empty read range tells the driver that the CPU will not read this memory.
        const D3D12_RANGE none{0, 0};
        void* mapped = nullptr;
        if (FAILED(c->constantHeaps[slot]->Map(0, &none, &mapped))) {
            failed = true;
            continue;
        }
        // Stays mapped until Destroy, which takes a non-null pointer here as the sign that there
        // is something to unmap.
        c->constantMapped[slot] = static_cast<u8*>(mapped);
    }
    if (failed) return false;

    c->viewIncrement = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    // The flags stay zero, so this heap is not shader-visible: it holds the views by slot number,
    // and tables are copied from it into the shader-visible heaps.
    D3D12_DESCRIPTOR_HEAP_DESC hd{};
    hd.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    hd.NumDescriptors = kGLCpuViewSlots;
    if (FAILED(device->CreateDescriptorHeap(&hd, IID_PPV_ARGS(c->cpuViewHeap.Put())))) {
        Gl_LogError("CreateDescriptorHeap (CBV_SRV_UAV) failed.\n");
        failed = true;
    }
    // Double size because the heap is used in halves, with room reserved inside the current half.
    if (!Dx12_AddDescriptorHeap(c->viewHeaps, 2 * kGLViewHalf, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV,
                                D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE)) {
        Gl_LogError("Descriptor heap (CBV_SRV_UAV) allocation failed.\n");
        return false;
    }
    if (failed) return false;
    // Samplers may not share a heap with other views, so they get their own pair. The description
    // is reused: just its type and count change, and its flags remain zero.
    c->samplerIncrement = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    hd.Type = D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER;
    hd.NumDescriptors = kGLCpuSamplerDescriptors;
    if (FAILED(device->CreateDescriptorHeap(&hd, IID_PPV_ARGS(c->cpuSamplerHeap.Put())))) {
        Gl_LogError("CreateDescriptorHeap (SAMPLER) failed.\n");
        failed = true;
    }
    if (!Dx12_AddDescriptorHeap(c->samplerHeaps, 2 * kGLSamplerHalf, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER,
                                D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE)) {
        Gl_LogError("Descriptor heap (SAMPLER) allocation failed.\n");
        return false;
    }
    if (failed) return false;

    // An allocator may not be reset while the GPU still runs commands recorded from it, so each
    // frame slot has its own, with a fence starting at 0 to tell when that slot is done.
    for (u32 slot = 0; slot < kGLFrameSlots && !failed; ++slot) {
        if (FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                                  IID_PPV_ARGS(c->allocators[slot].Put())))) {
            Gl_LogError("CreateCommandAllocator failed.\n");
            failed = true;
        } else if (FAILED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(c->fenceObjects[slot].Put())))) {
            Gl_LogError("CreateFence failed.\n");
            failed = true;
        }
    }
    // An auto-reset event, initially unsignalled: a wait that succeeds clears it for the next one.
    c->fenceEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (failed) return false;
    // A command list is created already recording, which is why the caller marks it open without a
    // reset.
    if (FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, c->allocators[c->frameSlot].Get(),
                                         nullptr, IID_PPV_ARGS(c->list.Put())))) {
        Gl_LogError("CreateCommandList failed.\n");
        return false;
    }
    return true;
}

}  // namespace

// A null dc, or one without a window, gives null before the device is touched. The count rises
// after BuildContext succeeds, so a failed first attempt makes the next call run FirstContextWork
// again.
CGLDeviceContext* Dx12_CreateGLContext(HDC dc) {
    HWND window = dc ? WindowFromDC(dc) : nullptr;
    if (!window) return nullptr;
    if (g_glDevice.contextCount == 0 && !FirstContextWork()) return nullptr;
    ID3D12Device* device = g_glDevice.device.Get();

    auto* c = new CGLDeviceContext;
    c->window = window;
    c->dc = dc;
    c->forceGpuSync = g_glDevice.forceGpuSync;
    // The list is the last thing BuildContext makes and listOpen is still false, so Destroy closes
    // no list here. The destructor calls Destroy again and finds it done.
    if (!BuildContext(c, device)) {
        c->Destroy();
        delete c;
        return nullptr;
    }
    // The first context becomes the current one; a further context leaves the current one as it
    // is.
    if (!g_glCurrentContext) g_glCurrentContext = c;
    ++g_glDevice.contextCount;
    // Comes before the default texture and its sampler, which take their slots from these lists.
    c->FillFreeSlots();
    c->listOpen = true;  // a new command list is open: it records the first uploads

    // The default program and the fallback texture, whose view and sampler fill every descriptor of
    // the shader-visible heaps: a table bound over a never-written descriptor crashes some drivers.
    c->defaultProgram = Gl_CreateProgramFromPackages(c, kShaderPkg_TexturedPS, kShaderPkg_TexturedPSSize,
                                                     kShaderPkg_TexturedVS, kShaderPkg_TexturedVSSize);
    // The context takes over ownership from the returned pointer.
    c->defaultTexture = Gl_MakeFallbackTexture().release();
    Dx12_UploadTexture(c, c->defaultTexture);
    // Without a sampler there is nothing to fill the sampler heap with, and both fills are
    // skipped. Index 0 is the heap BuildContext added to each list.
    if (Dx12_GetSampler(c, c->defaultTexture)) {
        c->FillShaderVisibleHeap(c->viewHeaps[0].Get(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2 * kGLViewHalf);
        c->FillShaderVisibleHeap(c->samplerHeaps[0].Get(), D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 2 * kGLSamplerHalf);
    }
    // Submits the uploads recorded above and waits for them, so the caller gets a context whose
    // first GPU work is finished.
    c->EndFrame();
    c->WaitForGpu();
    return c;
}

// Tears down here because the device members are gone by the time the base destructor runs.
CGLDeviceContext::~CGLDeviceContext() { Destroy(); }

// The flag makes a second call do nothing. The context count, the current-context pointer and the
// shared device are not touched.
void CGLDeviceContext::Destroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    // The list is closed but not executed, so commands recorded since the last submission are
    // dropped.
    if (listOpen && list) {
        list->Close();
        listOpen = false;
    }
    // Direct3D 12 does not keep resources alive for work in flight, so the GPU has to finish
    // before the releases below. A context that never got its first fence has nothing to wait on.
    if (fenceObjects[0]) {
        WaitForFrameSlot(0);
        WaitForFrameSlot(1);
        WaitForGpu();
    }
    // Samplers, the default program and texture and every queued release go first: they give their
    // slots back to this context's lists and may hold resources of its heaps.
    ReleaseLayerObjects();
    list.Reset();
    queue.Reset();
    depthBuffer.Reset();
    for (u32 slot = 0; slot < kGLFrameSlots; ++slot) {
        uploadPages[slot].clear();
        // Unmapping needs the resource, so it comes before the reset. A slot whose buffer was not
        // made or not mapped has a null pointer and is skipped.
        if (constantMapped[slot]) constantHeaps[slot]->Unmap(0, nullptr);
        constantMapped[slot] = nullptr;
        constantHeaps[slot].Reset();
        fenceObjects[slot].Reset();
        allocators[slot].Reset();
        backBuffers[slot].Reset();
    }
    // This pointer holds no reference, so it is cleared before the pipelines it may point at are
    // released.
    currentPipeline = nullptr;
    defaultPipeline.Reset();
    pipelineCache.clear();
    mipPipeline.Reset();
    graphicsRoot.Reset();
    computeRoot.Reset();
    // CreateEventW reports failure with null, so a null test is enough here.
    if (fenceEvent) CloseHandle(fenceEvent);
    fenceEvent = nullptr;
    // Released after the back buffers above, which are references into the swap chain.
    swapChain.Reset();
    cpuViewHeap.Reset();
    cpuSamplerHeap.Reset();
    viewHeaps.clear();
    samplerHeaps.clear();
    rtvHeaps.clear();
    dsvHeaps.clear();
}

// Steps from the heap's start: index 3 with an increment of 32 gives start + 96. The increment
// must be the one for the heap's type, and the index is not checked against the heap's size.
D3D12_CPU_DESCRIPTOR_HANDLE CGLDeviceContext::CpuHandle(ID3D12DescriptorHeap* heap, u32 index, u32 increment) const {
    D3D12_CPU_DESCRIPTOR_HANDLE handle = heap->GetCPUDescriptorHandleForHeapStart();
    // The cast comes before the multiplication so that the product is formed in pointer width, not
    // in 32 bits.
    handle.ptr += (SIZE_T)index * increment;
    return handle;
}

// The same arithmetic for the address the GPU uses, which exists just for shader-visible heaps;
// the CPU-side heaps have no such handle.
D3D12_GPU_DESCRIPTOR_HANDLE CGLDeviceContext::GpuHandle(ID3D12DescriptorHeap* heap, u32 index, u32 increment) const {
    D3D12_GPU_DESCRIPTOR_HANDLE handle = heap->GetGPUDescriptorHandleForHeapStart();
    handle.ptr += (UINT64)index * increment;
    return handle;
}

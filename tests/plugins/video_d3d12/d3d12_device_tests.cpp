// Korvane_Video_D3D12 under Wine + Xvfb: the DLL through the program's own plug-in loader (identity,
// slot layout, device creation, frames, destroy and create again, 1,000 frames with flat memory), and
// the same device code in this process, where the frames are read back from the GPU: cleared colours,
// a resize at the next frame, the filled shader-visible heaps, upload pages, fences and deferred release.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "app/plugin_host/plugin_loader.h"
#include "plugins/video_d3d12/dx12_device.h"
#include "plugins/video_d3d12/gl_layer/gl_buffer.h"
#include "plugins/video_d3d12/gl_layer/gl_framebuffer.h"
#include "plugins/video_d3d12/gl_layer/gl_state.h"
#include "plugins/video_d3d12/gl_layer/gl_texture.h"
#include "plugins/video_d3d12/gl_layer/gl_uniform.h"
#include "plugins/video_d3d12/shaders/shader_packages.h"
#include "tests/app/plugin_host/plugin_test_support.h"
#include "tests/plugins/video_d3d12/d3d12_window.h"
#include "tests/plugins/video_d3d12/layer_fixture.h"
#include "tests/plugins/video_d3d12/shaders/test_packages.h"

namespace {

using d3d12test::CBackBufferReadBack;

u64 PrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof(counters));
    return counters.PrivateUsage;
}

void* SlotAt(const SPluginInterface& record, size_t offset) {
    void* p = nullptr;
    std::memcpy(&p, reinterpret_cast<const u8*>(&record) + offset, sizeof(p));
    return p;
}

void RunFrames(const SPluginInterface& r, int count) {
    for (int i = 0; i < count; ++i) {
        r.BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
        r.Present();
        if ((i & 15) == 0) d3d12test::PumpMessages();
    }
}

TEST(VideoD3D12Loader, TheProgramsLoaderTakesItAndItsFramesRunWithFlatMemory) {
    plugtest::FreshConfig();
    g_pluginLoader = new CKorvanePluginLoader();
    plugtest::CLogCapture log;
    SLoadedPlugin* plugin = g_pluginLoader->Load(L"Korvane_Video_D3D12", kPluginKind_Video);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(g_pluginLoader->video.plugin, plugin);
    auto version = (s32(*)())(void*)GetProcAddress((HMODULE)plugin->module, "KorvanePlugin_GetAPIVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 5);
    const SPluginInterface& r = plugin->record;
    EXPECT_EQ(r.GetKind(), (s32)kPluginKind_Video);
    EXPECT_EQ(r.GetGraphicsApi(), (s32)kGfxApi_D3D12);
    EXPECT_STREQ(r.GetDescription(), "Stock D3D12 video component.");
    EXPECT_NE(r.GetAuthor(), nullptr);

    // The slot layout as the plug-in's Init leaves it (the loader then fills stubs of its own into some
    // empty slots): identity and device slots where the host looks for them; audio, input, network,
    // extension, shutdown, required-kinds and window slots empty, whatever the record held before.
    auto init = (bool (*)(SPluginInterface*, const SPluginHostServices*))(void*)GetProcAddress(
        (HMODULE)plugin->module, "KorvanePlugin_Init");
    ASSERT_NE(init, nullptr);
    SPluginInterface fresh;
    std::memset(&fresh, 0xCD, sizeof(fresh));
    ASSERT_TRUE(init(&fresh, &g_pluginLoader->services));
    const size_t served[] = {0, 8, 16, 24, 32, 40, 48, 72, 88, 272, 288};
    for (size_t offset : served) EXPECT_NE(SlotAt(fresh, offset), nullptr) << "slot " << offset;
    EXPECT_EQ(offsetof(SPluginInterface, CreateDevice), 32u);
    EXPECT_EQ(offsetof(SPluginInterface, Present), 288u);
    EXPECT_EQ(offsetof(SPluginInterface, SetScriptLayers), 768u);
    for (size_t offset = 328; offset <= 760; offset += 8)
        EXPECT_EQ(SlotAt(fresh, offset), nullptr) << "slot " << offset;
    for (size_t offset = 784; offset + 8 <= sizeof(SPluginInterface); offset += 8)
        EXPECT_EQ(SlotAt(fresh, offset), nullptr) << "slot " << offset;

    // No window yet: refused, and nothing logged.
    log.Clear();
    EXPECT_FALSE(r.CreateDevice(0, false, false));
    EXPECT_TRUE(log.Lines().empty());

    HWND window = d3d12test::MakeWindow(320, 240, L"Korvane_Video_D3D12 through the loader");
    r.SetWindow(window, 0, GetModuleHandleW(nullptr));
    ASSERT_TRUE(r.CreateDevice(0, false, false));
    r.SetViewport(0, 0, 320, 240, 1.0f, 1.0f, false);
    RunFrames(r, 10);
    f32 w = 0, h = 0;
    r.GetBackbufferSize(&w, &h);
    EXPECT_EQ(w, 320.0f);
    EXPECT_EQ(h, 240.0f);

    // Destroy, then a new device on the same window.
    r.DestroyDevice();
    ASSERT_TRUE(r.CreateDevice(0, false, false));
    r.SetViewport(0, 0, 320, 240, 1.0f, 1.0f, true);
    RunFrames(r, 100);
    const u64 before = PrivateBytes();
    RunFrames(r, 1000);
    const u64 after = PrivateBytes();
    // Pages, heaps and pipelines are reused frame after frame: no growth beyond the allocator's noise.
    EXPECT_LT(after, before + (2u << 20)) << "private bytes " << before << " -> " << after;
    r.DestroyDevice();
    for (const plugtest::SLogLine& line : log.Lines()) EXPECT_NE(line.level, 2) << line.text;

    DestroyWindow(window);
    delete g_pluginLoader;
    g_pluginLoader = nullptr;
    plugtest::ReleaseConfig();
}

// One frame cleared to an RGBA colour, read back from the GPU after it was presented.
std::vector<u32> ClearedFrame(CGLDeviceContext* c, const u8 rgba[4], u32* width, u32* height) {
    glClearColor(rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f);
    glClear(kGL_ColorBufferBit | kGL_DepthBufferBit);
    CBackBufferReadBack readBack(c);
    Dx12_Present();
    c->WaitForGpu();
    *width = readBack.width;
    *height = readBack.height;
    return readBack.Finish();
}

size_t CountOther(const std::vector<u32>& pixels, const u8 rgba[4]) {
    u32 want = 0;
    std::memcpy(&want, rgba, 4);
    size_t other = 0;
    for (u32 p : pixels) other += p != want;
    return other;
}

u32 RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

TEST(VideoD3D12Layer, ClearsResizesHeapsPagesFencesAndReleasesOnTheDevice) {
    // The program's own host services: the layer logs through them.
    CKorvanePluginLoader loader;
    plugtest::CLogCapture log;
    Dx12_SetServices(&loader.services);
    HWND window = d3d12test::MakeWindow(200, 150, L"Korvane_Video_D3D12 layer");
    Dx12_SetWindow(window, 0, GetModuleHandleW(nullptr));
    ASSERT_TRUE(d3d12test::MakeLayerDevice());
    CGLDeviceContext* c = g_dx12.context;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(g_glCurrentContext, c);
    EXPECT_EQ(g_glDevice.contextCount, 1);
    EXPECT_EQ(c->backWidth, 200u);
    EXPECT_EQ(c->backHeight, 150u);
    EXPECT_EQ(c->key.depthFunc, 4u);
    // The context's creation executed its first list and waited for it; the window set-up's
    // glViewport then opened the first frame.
    EXPECT_TRUE(c->frameBegun);
    EXPECT_TRUE(c->listOpen);
    EXPECT_EQ(c->fences.lastSignalled, 2u);  // the creation's frame end and its GPU wait
    // The fallback texture took the highest view slot; its view and sampler fill both heaps.
    ASSERT_NE(c->defaultTexture, nullptr);
    EXPECT_EQ(c->defaultTexture->viewSlot, 32767u);
    EXPECT_EQ(c->samplers.size(), 1u);
    EXPECT_EQ(c->heapsFilled, 16384u + 512u);
    EXPECT_NE(c->defaultProgram, nullptr);

    const u8 teal[4] = {20, 160, 200, 255};
    u32 width = 0, height = 0;
    std::vector<u32> pixels = ClearedFrame(c, teal, &width, &height);
    EXPECT_EQ(width, 200u);
    EXPECT_EQ(CountOther(pixels, teal), 0u);

    // A size asked for in the middle of a frame takes effect at the next frame.
    glClear(kGL_ColorBufferBit);
    Dx12_ApplyViewport(0, 0, 120, 90);
    EXPECT_EQ(c->backWidth, 200u);
    EXPECT_EQ(c->pendingWidth, 120u);
    Dx12_Present();
    const u8 orange[4] = {250, 120, 10, 255};
    pixels = ClearedFrame(c, orange, &width, &height);
    EXPECT_EQ(c->backWidth, 120u);
    EXPECT_EQ(width, 120u);
    EXPECT_EQ(height, 90u);
    EXPECT_EQ(c->pendingWidth, 0u);
    EXPECT_EQ(CountOther(pixels, orange), 0u);
    EXPECT_EQ(c->viewport.width, 120.0f);

    // Fences: every frame end signals a higher value on its slot's fence.
    const u64 last = c->fences.lastSignalled;
    glClear(kGL_ColorBufferBit);
    Dx12_Present();
    EXPECT_EQ(c->fences.lastSignalled, last + 1);
    EXPECT_EQ(c->fences.recorded[c->frameSlot], c->fences.lastSignalled);

    // Upload space: 512-byte aligned offsets in 4 MiB pages of the frame slot.
    glClear(kGL_ColorBufferBit);
    u64 offset = 1;
    ID3D12Resource* page = Dx12_AllocUploadSpace(&offset, c, 100);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(offset % 512, 0u);
    EXPECT_EQ(page->GetDesc().Width, 4u << 20);
    u64 second = 0;
    ID3D12Resource* again = Dx12_AllocUploadSpace(&second, c, 1);
    EXPECT_EQ(again, page);
    EXPECT_EQ(second, offset + 512);
    page->Release();
    again->Release();

    // A full half moves the frame to a new shader-visible heap, filled before anything is bound.
    c->viewDescriptorsUsed = 8190;
    ASSERT_TRUE(c->ReserveShaderVisibleDescriptors(c->viewHeaps, &c->viewHeapIndex, &c->viewDescriptorsUsed, 4,
                                                   kGLViewHalf, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV));
    EXPECT_EQ(c->viewHeaps.size(), 2u);
    EXPECT_EQ(c->viewHeapIndex, 1u);
    EXPECT_EQ(c->viewDescriptorsUsed, 0u);
    EXPECT_EQ(c->heapsFilled, 2 * 16384u + 512u);

    // A replaced resource outlives its last use by four frames.
    ID3D12Resource* buffer = nullptr;
    const D3D12_HEAP_PROPERTIES heap = Dx12_HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
    const D3D12_RESOURCE_DESC desc = Dx12_BufferResourceDesc(4096);
    ASSERT_TRUE(SUCCEEDED(g_glDevice.device->CreateCommittedResource(
        &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr, IID_PPV_ARGS(&buffer))));
    buffer->AddRef();  // the test's own reference
    ID3D12Resource* handed = buffer;
    c->DeferRelease(&handed);
    EXPECT_EQ(handed, nullptr);
    EXPECT_EQ(RefCount(buffer), 2u);
    Dx12_Present();  // ends frame F
    for (int i = 0; i < 2; ++i) {
        glClear(kGL_ColorBufferBit);
        Dx12_Present();
        EXPECT_EQ(RefCount(buffer), 2u) << "frame end " << i + 1;
        // The next frame starts again at heap 0.
        EXPECT_EQ(c->viewHeapIndex, 0u);
    }
    glClear(kGL_ColorBufferBit);
    Dx12_Present();  // ends frame F + 3
    EXPECT_EQ(RefCount(buffer), 1u);
    buffer->Release();

    // Destroy, then create again: a new device and context that clear and present.
    Dx12_ReleaseWindowContext();
    EXPECT_EQ(g_glDevice.contextCount, 0);
    EXPECT_FALSE(g_glDevice.device);
    EXPECT_EQ(g_glCurrentContext, nullptr);
    ASSERT_TRUE(d3d12test::MakeLayerDevice());
    c = g_dx12.context;
    pixels = ClearedFrame(c, teal, &width, &height);
    EXPECT_EQ(width, 200u);  // a new context takes the client area's size
    EXPECT_EQ(CountOther(pixels, teal), 0u);
    Dx12_ReleaseWindowContext();

    for (const plugtest::SLogLine& line : log.Lines()) EXPECT_NE(line.level, 2) << line.text;
    DestroyWindow(window);
    Dx12_SetServices(nullptr);
}

TEST(VideoD3D12Layer, AnEmptyClientAreaGivesOnePixelInThatDirection) {
    CKorvanePluginLoader loader;
    plugtest::CLogCapture log;
    Dx12_SetServices(&loader.services);
    HWND window = d3d12test::MakeWindow(64, 0, L"Korvane_Video_D3D12 empty client area");
    RECT client = {};
    GetClientRect(window, &client);
    ASSERT_EQ(client.bottom - client.top, 0);
    Dx12_SetWindow(window, 0, GetModuleHandleW(nullptr));
    ASSERT_TRUE(d3d12test::MakeLayerDevice());
    CGLDeviceContext* c = g_dx12.context;
    EXPECT_EQ(c->backWidth, (u32)(client.right - client.left));  // windows have a least width
    EXPECT_EQ(c->backHeight, 1u);
    EXPECT_EQ(c->viewport.height, 1.0f);
    const u8 grey[4] = {90, 90, 90, 255};
    u32 width = 0, height = 0;
    EXPECT_EQ(CountOther(ClearedFrame(c, grey, &width, &height), grey), 0u);
    EXPECT_EQ(height, 1u);
    Dx12_ReleaseWindowContext();
    for (const plugtest::SLogLine& line : log.Lines()) EXPECT_NE(line.level, 2) << line.text;
    DestroyWindow(window);
    Dx12_SetServices(nullptr);
}

TEST(VideoD3D12Layer, HdrOutputMakesAFloatBackBufferThatTheDefaultPipelineFollows) {
    CKorvanePluginLoader loader;
    plugtest::CLogCapture log;
    Dx12_SetServices(&loader.services);
    HWND window = d3d12test::MakeWindow(96, 64, L"Korvane_Video_D3D12 HDR back buffer");
    Dx12_SetWindow(window, 0, GetModuleHandleW(nullptr));
    struct SCase {
        bool hdr;
        DXGI_FORMAT format;
        BYTE colourBits;
    };
    const SCase cases[] = {{true, DXGI_FORMAT_R16G16B16A16_FLOAT, 64},
                           {false, DXGI_FORMAT_R8G8B8A8_UNORM, 32},
                           {true, DXGI_FORMAT_R16G16B16A16_FLOAT, 64}};
    for (const SCase& k : cases) {
        SCOPED_TRACE(k.hdr ? "HDR output" : "default output");
        Dx12_SetupWindowContext(k.hdr, false);
        ASSERT_TRUE(g_dx12.deviceCreated);
        CGLDeviceContext* c = g_dx12.context;
        EXPECT_EQ(g_dx12.pixelFormat.cColorBits, k.colourBits);
        EXPECT_EQ(c->backFormat, k.format);
        EXPECT_EQ(c->pipelineDesc.RTVFormats[0], k.format);
        // The swap chain as the device made it.
        DXGI_SWAP_CHAIN_DESC1 desc = {};
        ASSERT_TRUE(SUCCEEDED(c->swapChain->GetDesc1(&desc)));
        EXPECT_EQ(desc.Format, k.format);
        EXPECT_EQ(desc.Width, c->backWidth);
        // Frames clear and present on it.
        for (int i = 0; i < 3; ++i) {
            glClearColor(0.5f, 0.25f, 1.0f, 1.0f);
            glClear(kGL_ColorBufferBit);
            Dx12_Present();
        }
        c->WaitForGpu();
        Dx12_ReleaseWindowContext();
    }
    for (const plugtest::SLogLine& line : log.Lines()) EXPECT_NE(line.level, 2) << line.text;
    DestroyWindow(window);
    Dx12_SetServices(nullptr);
}

// A layer device made on a window of its own through the program's host services; its teardown
// checks that nothing was logged as an error.
class CDeviceOnWindow {
public:
    explicit CDeviceOnWindow(const wchar_t* title) {
        Dx12_SetServices(&m_loader.services);
        m_window = d3d12test::MakeWindow(160, 120, title);
        Dx12_SetWindow(m_window, 0, GetModuleHandleW(nullptr));
        if (d3d12test::MakeLayerDevice()) context = g_dx12.context;
    }
    ~CDeviceOnWindow() {
        Dx12_ReleaseWindowContext();
        for (const plugtest::SLogLine& line : m_log.Lines()) EXPECT_NE(line.level, 2) << line.text;
        DestroyWindow(m_window);
        Dx12_SetServices(nullptr);
    }
    CGLDeviceContext* context = nullptr;

private:
    CKorvanePluginLoader m_loader;
    plugtest::CLogCapture m_log;
    HWND m_window = nullptr;
};

// A texture of the context's table with an RGBA8 level 0 (the texels, or zeros), bound on unit 0.
CGLTexture* BoundTexture(CGLDeviceContext* c, u32 width, u32 height, const std::vector<u32>& texels = {}) {
    auto owned = std::make_unique<CGLTexture>();
    CGLTexture* t = owned.get();
    t->width = t->dataWidth = width;
    t->height = t->dataHeight = height;
    t->levelCount = 1;
    t->levelSizes[0] = width * height * 4;
    t->levels[0] = std::make_unique<u8[]>(t->levelSizes[0]);
    std::memset(t->levels[0].get(), 0, t->levelSizes[0]);
    if (!texels.empty()) std::memcpy(t->levels[0].get(), texels.data(), t->levelSizes[0]);
    t->dirty = true;
    c->activeTexture = 0;
    c->boundTextures[0] = Gl_AllocateName(c->textures, std::move(owned));
    return t;
}

ID3D12Resource* Resource(const TGLRef<GLUnknown>& ref) { return static_cast<ID3D12Resource*>(ref.Get()); }

// The 2 x 2 box average of a level, rounded, per channel.
std::vector<u32> BoxFilter(const std::vector<u32>& above, u32 width) {
    const u32 w = std::max(1u, width / 2);
    std::vector<u32> out((size_t)w * w);
    for (u32 y = 0; y < w; ++y) {
        for (u32 x = 0; x < w; ++x) {
            u32 texel = 0;
            for (int ch = 0; ch < 4; ++ch) {
                u32 sum = 0;
                for (u32 k = 0; k < 4; ++k) sum += above[(2 * y + k / 2) * width + 2 * x + k % 2] >> (8 * ch) & 0xFF;
                texel |= ((sum + 2) / 4) << (8 * ch);
            }
            out[(size_t)y * w + x] = texel;
        }
    }
    return out;
}

int WorstChannelDifference(const std::vector<u32>& a, const std::vector<u32>& b) {
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int ch = 0; ch < 4; ++ch) {
            worst = std::max(worst, std::abs((int)(a[i] >> (8 * ch) & 0xFF) - (int)(b[i] >> (8 * ch) & 0xFF)));
        }
    }
    return worst;
}

constexpr u32 kGL_FramebufferTarget = 0x8D40, kGL_RenderbufferTarget = 0x8D41, kGL_Rgba8 = 0x8058;

TEST(VideoD3D12Layer, FramebuffersRenderIntoTexturesAndResolveMultisample) {
    CDeviceOnWindow device(L"Korvane_Video_D3D12 framebuffers");
    CGLDeviceContext* c = device.context;
    ASSERT_NE(c, nullptr);

    // Render to a texture: a framebuffer with a 64 x 32 colour texture, cleared; the back buffer
    // cleared to another colour in the same frame keeps its own.
    u32 target = 0;
    glGenFramebuffersEXT(1, &target);
    glBindFramebufferEXT(kGL_FramebufferTarget, target);
    CGLTexture* colour = BoundTexture(c, 64, 32);
    glFramebufferTexture2DEXT(kGL_FramebufferTarget, kGL_ColorAttachment0, kGL_Texture2D, 0, 0);
    ASSERT_TRUE(colour->resource);
    EXPECT_EQ(Resource(colour->resource)->GetDesc().Flags, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    const u8 green[4] = {30, 200, 60, 255}, blue[4] = {10, 20, 220, 255};
    glClearColor(green[0] / 255.0f, green[1] / 255.0f, green[2] / 255.0f, 1.0f);
    glClear(kGL_ColorBufferBit);
    EXPECT_TRUE(colour->inRenderTarget);
    EXPECT_TRUE(colour->rendered);
    d3d12test::CResourceReadBack rendered(c, Resource(colour->resource), 0, D3D12_RESOURCE_STATE_RENDER_TARGET);
    glBindFramebufferEXT(kGL_FramebufferTarget, 0);
    glClearColor(blue[0] / 255.0f, blue[1] / 255.0f, blue[2] / 255.0f, 1.0f);
    glClear(kGL_ColorBufferBit);
    CBackBufferReadBack back(c);

    // A multisample framebuffer from renderbuffers, told its real sample count, cleared and resolved
    // into a single-sample one.
    const u32 samples = std::min(4u, g_glMaxSampleCount);
    EXPECT_GE(g_glMaxSampleCount, 4u) << "lavapipe and every D3D12 device offer 4 samples";
    u32 ms = 0, single = 0, rb = 0;
    glGenFramebuffersEXT(1, &ms);
    glGenFramebuffersEXT(1, &single);
    glGenRenderbuffersEXT(1, &rb);
    glBindFramebufferEXT(kGL_FramebufferTarget, single);
    CGLTexture* resolved = BoundTexture(c, 32, 32);
    glFramebufferTexture2DEXT(kGL_FramebufferTarget, kGL_ColorAttachment0, kGL_Texture2D, 0, 0);
    glBindFramebufferEXT(kGL_FramebufferTarget, ms);
    glBindRenderbufferEXT(kGL_RenderbufferTarget, rb);
    glRenderbufferStorageMultisampleEXT(kGL_RenderbufferTarget, (s32)samples, kGL_Rgba8, 32, 32);
    glFramebufferRenderbufferEXT(kGL_FramebufferTarget, kGL_ColorAttachment0, kGL_RenderbufferTarget, rb);
    glBindFramebufferEXT(kGL_FramebufferTarget, 0);
    Gl_SetFramebufferSamples(ms, samples);
    const auto* multi = static_cast<CGLTexture*>(Gl_FindObject(c->textures, rb));
    ASSERT_TRUE(multi->resource);
    EXPECT_EQ(Resource(multi->resource)->GetDesc().SampleDesc.Count, samples);
    EXPECT_EQ(multi->sampleCount, samples);
    glBindFramebufferEXT(kGL_FramebufferTarget, ms);
    const u8 amber[4] = {240, 170, 20, 255};
    glClearColor(amber[0] / 255.0f, amber[1] / 255.0f, amber[2] / 255.0f, 1.0f);
    glClear(kGL_ColorBufferBit);
    Gl_ResolveFramebuffer(single, ms);
    EXPECT_TRUE(multi->inRenderTarget);  // both back in the states they were in
    EXPECT_TRUE(resolved->inRenderTarget);
    d3d12test::CResourceReadBack resolve(c, Resource(resolved->resource), 0, D3D12_RESOURCE_STATE_RENDER_TARGET);
    glBindFramebufferEXT(kGL_FramebufferTarget, 0);

    Dx12_Present();
    c->WaitForGpu();
    EXPECT_EQ(CountOther(rendered.Finish(), green), 0u) << "the framebuffer's texture holds the clear";
    EXPECT_EQ(CountOther(back.Finish(), blue), 0u) << "the back buffer keeps its own clear";
    EXPECT_EQ(CountOther(resolve.Finish(), amber), 0u) << "the resolved texture holds the multisample clear";
}

TEST(VideoD3D12Layer, MipChainsAreBuiltOnTheGpuAsBoxFiltersAndARenderTargetsInItsMipCopy) {
    CDeviceOnWindow device(L"Korvane_Video_D3D12 mip chains");
    CGLDeviceContext* c = device.context;
    ASSERT_NE(c, nullptr);

    // Whether the compute pass reads its source here: a flat 2 x 2 texture gives a level 1 of its
    // colour (neither 0 nor the white of the fallback views the heaps are filled with).
    const u8 probeColour[4] = {40, 80, 120, 200};
    u32 probeTexel = 0;
    std::memcpy(&probeTexel, probeColour, 4);
    CGLTexture* probe = BoundTexture(c, 2, 2, std::vector<u32>(4, probeTexel));
    ASSERT_TRUE(Dx12_UploadTexture(c, probe));
    Dx12_GenerateMips(c, probe);
    ASSERT_EQ(probe->levelCount, 2u);
    d3d12test::CResourceReadBack probeLevel(c, Resource(probe->resource), 1, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);

    // An uploaded 64 x 64 texture gets 7 levels in a new resource that takes unordered access; a second
    // generation at the same size computes them again in the same resource.
    std::vector<u32> noise(64 * 64);
    u32 seed = 12345;
    for (u32& texel : noise) texel = seed = seed * 1103515245u + 12345u;
    CGLTexture* mipped = BoundTexture(c, 64, 64, noise);
    ASSERT_TRUE(Dx12_UploadTexture(c, mipped));
    ID3D12Resource* uploaded = Resource(mipped->resource);
    const size_t queued = c->deferred.size();
    glGenerateMipmapEXT(kGL_Texture2D);  // on the texture bound on the active unit
    EXPECT_EQ(mipped->levelCount, 7u);
    ASSERT_NE(Resource(mipped->resource), uploaded);
    EXPECT_EQ(c->deferred.size(), queued + 1);  // the old resource outlives the frame
    ID3D12Resource* chain = Resource(mipped->resource);
    EXPECT_EQ(chain->GetDesc().MipLevels, 7u);
    glGenerateMipmapEXT(kGL_Texture2D);
    EXPECT_EQ(Resource(mipped->resource), chain);
    EXPECT_EQ(c->deferred.size(), queued + 1);
    std::vector<std::unique_ptr<d3d12test::CResourceReadBack>> levels;
    for (u32 i = 0; i < 7; ++i) {
        levels.push_back(std::make_unique<d3d12test::CResourceReadBack>(c, chain, i,
                                                                          D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE));
    }

    // A render target cleared to green: its chain lives in a mip copy beside the render-target
    // resource, and building it clears the rendered flag.
    u32 target = 0;
    glGenFramebuffersEXT(1, &target);
    glBindFramebufferEXT(kGL_FramebufferTarget, target);
    CGLTexture* colour = BoundTexture(c, 64, 32);
    const u32 colourName = c->boundTextures[0];
    glFramebufferTexture2DEXT(kGL_FramebufferTarget, kGL_ColorAttachment0, kGL_Texture2D, 0, 0);
    const u8 green[4] = {30, 200, 60, 255};
    glClearColor(green[0] / 255.0f, green[1] / 255.0f, green[2] / 255.0f, 1.0f);
    glClear(kGL_ColorBufferBit);
    glBindFramebufferEXT(kGL_FramebufferTarget, 0);
    ID3D12Resource* renderTarget = Resource(colour->resource);
    EXPECT_TRUE(colour->rendered);
    Dx12_GenerateMips(c, colour);
    ASSERT_TRUE(colour->mipCopy);
    EXPECT_EQ(Resource(colour->resource), renderTarget);
    EXPECT_FALSE(colour->rendered);
    EXPECT_EQ(colour->levelCount, 7u);
    ID3D12Resource* copy = Resource(colour->mipCopy);
    d3d12test::CResourceReadBack copyLevel5(c, copy, 5, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    Dx12_GenerateMips(c, colour);  // again: level 0 refreshed into the same copy
    EXPECT_EQ(Resource(colour->mipCopy), copy);

    // Rendered into again and then sampled by two draws of the frame: the chain is rebuilt once, by
    // the first; a later frame that only samples it builds nothing.
    glBindFramebufferEXT(kGL_FramebufferTarget, target);
    glClear(kGL_ColorBufferBit);
    glBindFramebufferEXT(kGL_FramebufferTarget, 0);
    glClear(kGL_ColorBufferBit);  // the back buffer bound again: the framebuffer was drawn to
    EXPECT_TRUE(colour->rendered);
    const u64 chains = c->counters.mipChains;
    glEnable(kGL_Texture2D);
    for (int draw = 0; draw < 2; ++draw) {
        glBindTexture(kGL_Texture2D, colourName);
        glDrawElements(0x0004, 3, 0x1403, nullptr);  // no buffers: the state is flushed, nothing drawn
    }
    EXPECT_EQ(c->counters.mipChains, chains + 1);
    EXPECT_FALSE(colour->rendered);
    EXPECT_TRUE(colour->inRenderTarget);  // sampled through its mip copy, it stays a render target
    Dx12_Present();
    glBindTexture(kGL_Texture2D, colourName);
    glDrawElements(0x0004, 3, 0x1403, nullptr);
    EXPECT_EQ(c->counters.mipChains, chains + 1);

    Dx12_Present();
    c->WaitForGpu();
    const bool reads = CountOther(probeLevel.Finish(), probeColour) == 0;
    std::vector<std::vector<u32>> got;
    for (auto& level : levels) got.push_back(level->Finish());
    levels.clear();
    const std::vector<u32> copied = copyLevel5.Finish();
    // Wine 8.0's stock d3d12 on lavapipe drops descriptor tables (the program tests skip their texture
    // reads for the same reason): the levels' content is checked where the source can be read.
    if (!reads) GTEST_SKIP() << "descriptor tables are dropped by this platform's d3d12 (the source reads 0)";
    EXPECT_EQ(got[0], noise);
    for (u32 i = 1; i < 7; ++i) {
        EXPECT_LE(WorstChannelDifference(got[i], BoxFilter(got[i - 1], 64 >> (i - 1))), 1) << "level " << i;
    }
    EXPECT_EQ(copied.size(), 2u);  // 64 x 32 at level 5
    EXPECT_EQ(CountOther(copied, green), 0u) << "level 5 of the mip copy of a flat clear";
}

TEST(VideoD3D12Layer, QuadsDrawIntoAMultisampleFramebufferWithDepthAndResolve) {
    CDeviceOnWindow device(L"Korvane_Video_D3D12 framebuffer draws");
    CGLDeviceContext* c = device.context;
    ASSERT_NE(c, nullptr);
    constexpr s32 kSide = 32;
    constexpr u32 kGL_Float = 0x1406, kGL_Depth24Stencil8 = 0x88F0;
    const u32 program = d3d12test::GlLayer::Link(d3d12test::kTestPkg_VertexColourPS, d3d12test::kTestPkg_VertexColourPSSize,
                                                 kShaderPkg_TexturedVS, kShaderPkg_TexturedVSSize);
    glUseProgramObjectARB(program);
    f32 m[16] = {};  // pixels (top-left origin) to clip space; z as given
    m[0] = 2.0f / kSide;
    m[5] = -2.0f / kSide;
    m[10] = 1.0f;
    m[12] = -1.0f;
    m[13] = 1.0f;
    m[15] = 1.0f;
    glUniformMatrix4fvARB(glGetUniformLocationARB(program, "mvp"), 1, 0, m);

    // A multisample framebuffer of colour and packed depth renderbuffers, told its sample count.
    const u32 samples = std::min(4u, g_glMaxSampleCount);
    u32 ms = 0, single = 0, rb[2] = {};
    glGenFramebuffersEXT(1, &ms);
    glGenFramebuffersEXT(1, &single);
    glGenRenderbuffersEXT(2, rb);
    glBindFramebufferEXT(kGL_FramebufferTarget, single);
    CGLTexture* resolved = BoundTexture(c, kSide, kSide);
    glFramebufferTexture2DEXT(kGL_FramebufferTarget, kGL_ColorAttachment0, kGL_Texture2D, 0, 0);
    glBindFramebufferEXT(kGL_FramebufferTarget, ms);
    const u32 formats[2] = {kGL_Rgba8, kGL_Depth24Stencil8};
    const u32 points[2] = {kGL_ColorAttachment0, kGL_DepthAttachment};
    for (int i = 0; i < 2; ++i) {
        glBindRenderbufferEXT(kGL_RenderbufferTarget, rb[i]);
        glRenderbufferStorageMultisampleEXT(kGL_RenderbufferTarget, (s32)samples, formats[i], kSide, kSide);
        glFramebufferRenderbufferEXT(kGL_FramebufferTarget, points[i], kGL_RenderbufferTarget, rb[i]);
    }
    glBindFramebufferEXT(kGL_FramebufferTarget, 0);
    Gl_SetFramebufferSamples(ms, samples);

    // Three quads: red over the whole target at depth 0.5, green on the left half behind it, blue on
    // the right half in front of it.
    struct SQuad {
        f32 x0, x1, z, rgba[4];
    };
    const SQuad quads[3] = {{0, kSide, 0.5f, {1, 0, 0, 1}}, {0, kSide / 2, 0.8f, {0, 1, 0, 1}},
                            {kSide / 2, kSide, 0.2f, {0, 0, 1, 1}}};
    f32 vertices[3][4][9];
    u16 indices[3][6];
    for (u16 q = 0; q < 3; ++q) {
        const f32 corners[4][2] = {{quads[q].x0, 0}, {quads[q].x1, 0}, {quads[q].x1, kSide}, {quads[q].x0, kSide}};
        for (int v = 0; v < 4; ++v) {
            const f32 vertex[9] = {corners[v][0], corners[v][1], quads[q].z, 0, 0, quads[q].rgba[0], quads[q].rgba[1],
                                   quads[q].rgba[2], quads[q].rgba[3]};
            std::memcpy(vertices[q][v], vertex, sizeof(vertex));
        }
        const u16 base = (u16)(4 * q);
        const u16 tri[6] = {base, (u16)(base + 1), (u16)(base + 2), base, (u16)(base + 2), (u16)(base + 3)};
        std::memcpy(indices[q], tri, sizeof(tri));
    }
    u32 buffers[2] = {};
    glGenBuffersARB(2, buffers);
    glBindBufferARB(kGL_ArrayBuffer, buffers[0]);
    glBufferDataARB(kGL_ArrayBuffer, sizeof(vertices), vertices, 0);
    glBindBufferARB(kGL_ElementArrayBuffer, buffers[1]);
    glBufferDataARB(kGL_ElementArrayBuffer, sizeof(indices), indices, 0);
    for (u32 i = 0; i < 3; ++i) {
        glVertexAttribPointerARB(i, i == 1 ? 2 : i == 0 ? 3 : 4, kGL_Float, 0, 36,
                                 reinterpret_cast<const void*>((uintptr_t)(i == 0 ? 0 : i == 1 ? 12 : 20)));
        glEnableVertexAttribArrayARB(i);
    }
    glDisable(kGL_CullFace);
    glEnable(kGL_DepthTest);
    glDepthMask(1);
    glBindFramebufferEXT(kGL_FramebufferTarget, ms);
    glViewport(0, 0, kSide, kSide);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(kGL_ColorBufferBit | kGL_DepthBufferBit);
    const u64 draws = c->counters.draws;
    for (u32 q = 0; q < 3; ++q) glDrawElements(0x0004, 6, 0x1403, reinterpret_cast<const void*>((uintptr_t)q * 12));
    EXPECT_EQ(c->counters.draws, draws + 3);
    Gl_ResolveFramebuffer(single, ms);
    glBindFramebufferEXT(kGL_FramebufferTarget, 0);
    d3d12test::CResourceReadBack readBack(c, Resource(resolved->resource), 0, D3D12_RESOURCE_STATE_RENDER_TARGET);
    Dx12_Present();
    c->WaitForGpu();
    const std::vector<u32> pixels = readBack.Finish();
    ASSERT_EQ(pixels.size(), (size_t)kSide * kSide);
    size_t wrong = 0;
    for (s32 y = 0; y < kSide; ++y) {
        for (s32 x = 0; x < kSide; ++x) wrong += pixels[y * kSide + x] != (x < kSide / 2 ? 0xFF0000FFu : 0xFFFF0000u);
    }
    EXPECT_EQ(wrong, 0u) << "red where green lies behind it, blue in front; first pixels " << std::hex << pixels[0]
                         << " " << pixels[kSide - 1];
}

}  // namespace

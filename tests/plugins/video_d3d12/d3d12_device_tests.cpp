// Korvane_Video_D3D12 under Wine + Xvfb: the DLL through the program's own plug-in loader (identity,
// slot layout, device creation, frames, destroy and create again, 1,000 frames with flat memory), and
// the same device code in this process, where the frames are read back from the GPU: cleared colours,
// a resize at the next frame, the filled shader-visible heaps, upload pages, fences and deferred release.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "app/plugin_host/plugin_loader.h"
#include "plugins/video_d3d12/dx12_device.h"
#include "plugins/video_d3d12/gl_layer/gl_state.h"
#include "plugins/video_d3d12/gl_layer/gl_texture.h"
#include "tests/app/plugin_host/plugin_test_support.h"
#include "tests/plugins/video_d3d12/d3d12_window.h"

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
    ASSERT_TRUE(Dx12_CreateDeviceContext(0, false, false));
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
    Dx12_SetViewport(0, 0, 120, 90, 1.0f, 1.0f, false);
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
    Dx12_DestroyDeviceContext();
    EXPECT_EQ(g_glDevice.contextCount, 0);
    EXPECT_FALSE(g_glDevice.device);
    EXPECT_EQ(g_glCurrentContext, nullptr);
    ASSERT_TRUE(Dx12_CreateDeviceContext(0, false, false));
    c = g_dx12.context;
    pixels = ClearedFrame(c, teal, &width, &height);
    EXPECT_EQ(width, 200u);  // a new context takes the client area's size
    EXPECT_EQ(CountOther(pixels, teal), 0u);
    Dx12_DestroyDeviceContext();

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
    ASSERT_TRUE(Dx12_CreateDeviceContext(0, false, false));
    CGLDeviceContext* c = g_dx12.context;
    EXPECT_EQ(c->backWidth, (u32)(client.right - client.left));  // windows have a least width
    EXPECT_EQ(c->backHeight, 1u);
    EXPECT_EQ(c->viewport.height, 1.0f);
    const u8 grey[4] = {90, 90, 90, 255};
    u32 width = 0, height = 0;
    EXPECT_EQ(CountOther(ClearedFrame(c, grey, &width, &height), grey), 0u);
    EXPECT_EQ(height, 1u);
    Dx12_DestroyDeviceContext();
    for (const plugtest::SLogLine& line : log.Lines()) EXPECT_NE(line.level, 2) << line.text;
    DestroyWindow(window);
    Dx12_SetServices(nullptr);
}

}  // namespace

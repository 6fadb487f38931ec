// The software video plug-in's slots through its record, with the window side faked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "plugins/video_software/soft_video.h"
#include "tests/plugins/video_software/fake_platform.h"

namespace {

HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4242)); }

class SoftSlots : public ::testing::Test {
protected:
    SPluginInterface r{};
    void SetUp() override {
        std::memset(&r, 0xAB, sizeof r);
        SoftVid_SetHost(nullptr);
        SoftVid_FillRecord(&r);
        g_fakeWindows = SFakeWindowSystem();
        g_fakeWindows.clientWidth = 64;
        g_fakeWindows.clientHeight = 48;
        r.SetWindow(FakeWindow(), 0, nullptr);
        ASSERT_TRUE(r.CreateDevice(0, false, false));
    }
    void TearDown() override {
        r.SetScriptLayers(nullptr, nullptr, false);
        r.DestroyDevice();
        r.SetWindow(nullptr, 0, nullptr);
        EXPECT_EQ(g_fakeWindows.dcsTaken, g_fakeWindows.dcsReleased) << "every device context taken is given back";
        EXPECT_EQ(g_fakeWindows.surfacesMade, g_fakeWindows.surfacesFreed);
    }
    u32 Pixel(s32 x, s32 y) {
        const SSoftSurface s = SoftVid_Surface();
        const u8* p = s.pixels + (static_cast<size_t>(s.height - 1 - y) * s.width + x) * 4;
        return p[2] | p[1] << 8 | p[0] << 16 | static_cast<u32>(p[3]) << 24;
    }
};

TEST_F(SoftSlots, RecordIdentityAndEmptyRanges) {
    EXPECT_EQ(r.GetKind(), 129);
    EXPECT_EQ(r.GetGraphicsApi(), 4);
    EXPECT_STREQ(r.GetDescription(), "Stock software video component.");
    EXPECT_FALSE(r.SupportsShaders());
    EXPECT_FALSE(r.SupportsRenderTargets());
    EXPECT_FALSE(r.LoadScreenEffect(nullptr, false));
    EXPECT_EQ(r.AudioOpen, nullptr);
    EXPECT_EQ(r.InputOpen, nullptr);
    EXPECT_EQ(r.GetExtension, nullptr);
    EXPECT_EQ(r.PumpEvents, nullptr);
    EXPECT_NE(r.SetScriptLayers, nullptr);
    EXPECT_NE(r.SetMultisample, nullptr);
}


TEST_F(SoftSlots, ScreenInfoAndFrameDisplay) {
    s32 w = -1, h = -1;
    u8 tag = 9;
    EXPECT_EQ(r.GetScreenInfo(&w, &h, &tag), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(tag, 0);
    std::vector<u32> frame(16 * 8);
    for (size_t i = 0; i < frame.size(); i++) frame[i] = 0xFF000000u | static_cast<u32>(i * 0x010203);
    r.UploadScreen(frame.data(), 16, 8, 7, 3);
    EXPECT_EQ(r.GetScreenInfo(&w, &h, &tag), 1);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(tag, 1) << "the tag answers whether a frame is held, not what the host passed";

    // Inside: drawn 2x at (10, 6); only the area around the picture is cleared.
    r.BeginFrame(0, 1, 1, 1);
    SSoftVideoState& st = SoftVid_State();
    std::fill(st.colour.begin(), st.colour.end(), 0x55);
    const f32 inside[4] = {10.2f, 5.6f, 32.0f, 16.0f};
    r.DrawScreen(inside, 0);
    EXPECT_EQ(Pixel(10, 6), frame[0]);
    EXPECT_EQ(Pixel(41, 21), frame[7 * 16 + 15]);
    EXPECT_EQ(Pixel(9, 6), 0u);
    EXPECT_EQ(Pixel(42, 21), 0u);
    EXPECT_EQ(Pixel(10, 5), 0u);
    EXPECT_EQ(Pixel(10, 22), 0u);
    EXPECT_EQ(Pixel(63, 47), 0u);

    // Wider than the back buffer: the whole buffer is cleared and the copy clipped.
    r.BeginFrame(0, 1, 1, 1);
    std::fill(st.colour.begin(), st.colour.end(), 0x55);
    const f32 wide[4] = {-8.0f, 40.0f, 80.0f, 16.0f};
    r.DrawScreen(wide, 0);
    EXPECT_EQ(Pixel(0, 40), frame[1]);
    EXPECT_EQ(Pixel(0, 39), 0u);
    EXPECT_EQ(Pixel(63, 10), 0u);

    // Narrower than the buffer but running past its right and bottom edges: still the clipped
    // copy (the unclipped one would write past the buffer's end).
    const f32 past[4] = {56.0f, 44.0f, 16.0f, 8.0f};
    r.BeginFrame(0, 1, 1, 1);
    r.DrawScreen(past, 0);
    EXPECT_EQ(Pixel(56, 44), frame[0]);
    EXPECT_EQ(Pixel(63, 47), frame[3 * 16 + 7]);
}

TEST_F(SoftSlots, PresentHandsTheBackBufferToTheWindow) {
    const u32 red = 0xFF0000FFu;
    r.UploadScreen(&red, 1, 1, 0, 0);
    r.BeginFrame(0, 1, 1, 1);
    const f32 full[4] = {0, 0, 64, 48};
    r.DrawScreen(full, 0);
    r.Present();
    ASSERT_EQ(g_fakeWindows.presented.size(), 64u * 48 * 4);
    EXPECT_EQ(g_fakeWindows.presented[2], 0xFF);  // B G R A bytes
    EXPECT_EQ(g_fakeWindows.presented[0], 0x00);
}

TEST_F(SoftSlots, ViewportAndUiScale) {
    r.SetViewport(0, 0, 960, 720, 1, 1, false);
    r.BeginFrame(0, 1, 1, 2.0f);
    f32 sx = 0, sy = 0, w = 0, h = 0, x = 0, y = 0;
    r.GetUIScale(&sx, &sy);
    EXPECT_FLOAT_EQ(sx, 3.0f);
    r.GetUISize(&w, &h);
    EXPECT_FLOAT_EQ(w, 320.0f);
    EXPECT_FLOAT_EQ(h, 240.0f);
    r.GetCenteredOrigin(&x, &y, 100, 40);
    EXPECT_FLOAT_EQ(x, 110.0f);
    EXPECT_FLOAT_EQ(y, 100.0f);
    // A negative size is an empty back buffer: nothing is allocated and nothing drawn.
    r.SetViewport(0, 0, -5, -100000, 1, 1, false);
    r.GetBackbufferSize(&w, &h);
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(h, 0.0f);
    r.BeginFrame(0, 1, 1, 1);
    const u32 px = 0xFFFFFFFFu;
    r.UploadScreen(&px, 1, 1, 0, 0);
    const f32 rect[4] = {0, 0, 10, 10};
    r.DrawScreen(rect, 0);
    r.DrawQuad(nullptr, 0, 0, 10, 10, nullptr, nullptr);
    r.Present();
    EXPECT_TRUE(SoftVid_State().colour.empty());
}

TEST_F(SoftSlots, TextureLevelsAndMaskBytes) {
    SGfxTexture* t = nullptr;
    const u8 mask[4] = {230, 250, 215, 255};
    ASSERT_TRUE(r.CreateTexture(&t, mask, 0, 2, 2, 1, 1));
    const SSoftTexture* st = static_cast<const SSoftTexture*>(t);
    EXPECT_EQ(st->format, 1);
    const u32* texels = reinterpret_cast<const u32*>(st->levels[0].get());
    EXPECT_EQ(texels[0], 195u << 24) << "230: alpha 195, grey 0";
    EXPECT_EQ(texels[1], 0xFF828282u) << "250: grey 130, alpha 255";
    EXPECT_EQ(texels[2], 0u);
    EXPECT_EQ(texels[3], 0xFFFFFFFFu);
    r.ReleaseTexture(t);

    // 2048 x 2048 with 12 levels keeps 10, from 512 x 512.
    std::vector<u8> big(2048 * 2048 * 2);
    SGfxTexture* b = nullptr;
    ASSERT_TRUE(r.CreateTexture(&b, big.data(), 0, 2048, 2048, 12, 0));
    const SSoftTexture* bt = static_cast<const SSoftTexture*>(b);
    EXPECT_EQ(bt->levelCount, 10u);
    EXPECT_EQ(bt->width, 512u);
    EXPECT_EQ(bt->levelBytes[0], 512u * 512);
    EXPECT_EQ(bt->levelBytes[9], 1u);
    r.ReleaseTexture(b);

    // Level counts from outside are held to 1..16.
    std::vector<u8> data(64 * 64 * 4 * 2);
    for (u32 levels : {0u, 17u, 0xFFFFFFFFu}) {
        SGfxTexture* c = nullptr;
        ASSERT_TRUE(r.CreateTexture(&c, data.data(), 1, 4, 4, levels, 0)) << levels;
        const u32 kept = static_cast<const SSoftTexture*>(c)->levelCount;
        EXPECT_TRUE(kept >= 1 && kept <= 16) << levels << " kept " << kept;
        r.ReleaseTexture(c);
    }
    // Reuse in place with flag 2.
    SGfxTexture* d = nullptr;
    const u32 one = 0x11223344u, two = 0x55667788u;
    ASSERT_TRUE(r.CreateTexture(&d, &one, 1, 1, 1, 1, 0));
    SGfxTexture* same = d;
    ASSERT_TRUE(r.CreateTexture(&d, &two, 1, 1, 1, 1, 2));
    EXPECT_EQ(d, same);
    EXPECT_EQ(*reinterpret_cast<const u32*>(static_cast<SSoftTexture*>(d)->levels[0].get()), two);
    r.ReleaseTexture(d);
}

// A texture of `levels` levels whose level i is filled with colour 0xFF000000 | (i + 1).
SGfxTexture* LevelTexture(SPluginInterface& r, u32 w, u32 h, u32 levels) {
    std::vector<u32> data;
    for (u32 i = 0; i < levels; i++)
        data.insert(data.end(), static_cast<size_t>(std::max(w >> i, 1u)) * std::max(h >> i, 1u), 0xFF000000u | (i + 1));
    SGfxTexture* t = nullptr;
    r.CreateTexture(&t, data.data(), 1, w, h, levels, 0);
    return t;
}

TEST_F(SoftSlots, GlyphAndQuadLevelChoice) {
    r.SetViewport(0, 0, 480, 480, 1, 1, false);
    r.BeginFrame(0, 1, 1, 1);  // UI scale 1
    SGfxTexture* page = LevelTexture(r, 512, 512, 10);
    SGfxTexture* pages[1] = {page};
    r.BeginOverlay(pages, 1, 1);
    // 64 texels over 8 pixels: level 6; 16 over 8: level 0.
    SDrawChar c{};
    c.width = 8;
    c.height = 8;
    c.texRight = 64.0f / 512;
    c.texBottom = 64.0f / 512;
    for (f32& v : c.colour) v = 1.0f;
    r.DrawChars(&c, 1);
    EXPECT_EQ(Pixel(3, 3), 0xFF000007u);
    c.x = 20;
    c.texRight = c.texBottom = 16.0f / 512;
    r.DrawChars(&c, 1);
    EXPECT_EQ(Pixel(23, 3), 0xFF000001u);
    // A glyph whose texture rectangle runs past the page is cut at the page's edge.
    c.x = 40;
    c.texLeft = 0.99f;
    c.texRight = 1.5f;
    c.texTop = 0.99f;
    c.texBottom = 1.5f;
    r.DrawChars(&c, 1);
    r.EndOverlay();
    // A quad 64 pixels tall with a 256-wide texture of 9 levels: level 4.
    SGfxTexture* quadTex = LevelTexture(r, 256, 256, 9);
    r.DrawQuad(quadTex, 100, 100, 64, 64, nullptr, nullptr);
    EXPECT_EQ(Pixel(120, 120), 0xFF000005u);
    r.ReleaseTexture(quadTex);
    r.ReleaseTexture(page);
}

TEST_F(SoftSlots, QuadColours) {
    r.SetViewport(0, 0, 480, 480, 1, 1, false);
    r.BeginFrame(0, 1, 1, 1);  // UI scale 1
    r.SetBlendEnabled(false);
    const f32 red[4] = {1, 0, 0, 1}, redCopy[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    // Uniform colour: the top colour is not white, so a gradient from it to itself.
    r.DrawQuad(nullptr, 0, 0, 10, 10, red, redCopy);
    EXPECT_EQ(Pixel(5, 5), 0xFE0000FEu);
    // Red to blue from top to bottom.
    r.DrawQuad(nullptr, 20, 0, 10, 40, red, blue);
    EXPECT_EQ(Pixel(25, 0) & 0xFFFFFF, 0x0000FEu);
    EXPECT_GT((Pixel(25, 39) >> 16) & 0xFF, 0xF0u);
    // No colours: a white flat quad, copied.
    r.DrawQuad(nullptr, 40, 0, 4, 4, nullptr, nullptr);
    EXPECT_EQ(Pixel(41, 1), 0xFFFFFFFFu);
    // Blending on: the gradient's alpha (254) mixes with what is there.
    r.SetBlendEnabled(true);
    r.DrawQuad(nullptr, 60, 0, 10, 10, red, redCopy);
    EXPECT_EQ(Pixel(65, 5), 0xFE0000FCu);
}

TEST_F(SoftSlots, Polylines) {
    r.SetViewport(0, 0, 480, 480, 1, 1, false);
    r.BeginFrame(0, 1, 1, 1);  // UI scale 1
    SSoftVideoState& st = SoftVid_State();
    std::fill(st.colour.begin(), st.colour.end(), 0);
    const f32 same[2][3] = {{5, 5, 0}, {5, 5, 0}};
    const f32 green[4] = {0, 1, 0, 1};
    r.DrawPolyline(same, 2, 4, 0, 0, green, nullptr, 0);
    EXPECT_TRUE(std::all_of(st.colour.begin(), st.colour.end(), [](u8 v) { return v == 0; }));
    // Horizontal: a filled rectangle of the line width.
    const f32 flat[2][3] = {{4, 10, 0}, {30, 10, 0}};
    r.DrawPolyline(flat, 2, 4, 0, 0, green, nullptr, 0);
    EXPECT_EQ(Pixel(10, 9), 0xFE00FE00u);
    EXPECT_EQ(Pixel(10, 13), 0u);
    // A diagonal with an opaque colour is written without blending.
    std::fill(st.colour.begin(), st.colour.end(), 0x80);
    const f32 diag[2][3] = {{10, 20, 0}, {40, 45, 0}};
    r.DrawPolyline(diag, 2, 6, 0, 0, green, nullptr, 0);
    EXPECT_EQ(Pixel(25, 32), 0xFE00FE00u) << "white modulated by the colour, replaced";
}

// Script scenes: batches as the host hands them over.
SGfxDrawBatchRecord Batch(std::vector<SGfxDrawVertex> v, s32 layer = -1) {
    SGfxDrawBatchRecord b{};
    b.vertices = std::move(v);
    b.layer = layer;
    return b;
}

TEST_F(SoftSlots, ScriptScenesUnderThePicture) {
    // The picture: opaque left half, transparent right half, drawn over the whole buffer.
    std::vector<u32> frame(4 * 2);
    for (s32 i = 0; i < 8; i++) frame[i] = (i % 4) < 2 ? 0xFF00FF00u : 0x00000000u;
    r.UploadScreen(frame.data(), 4, 2, 0, 0);
    // A red quad over the whole screen rectangle (five vertices: three triangles of a fan).
    std::vector<SGfxDrawBatchRecord> batches = {Batch({{0, 0, 0.5f, 0, 0, 0xFF0000FFu},
                                                       {1, 0, 0.5f, 0, 0, 0xFF0000FFu},
                                                       {1, 0.5f, 0.5f, 0, 0, 0xFF0000FFu},
                                                       {1, 1, 0.5f, 0, 0, 0xFF0000FFu},
                                                       {0, 1, 0.5f, 0, 0, 0xFF0000FFu}})};
    r.SetScriptLayers(&batches, nullptr, false);
    r.BeginFrame(0, 1, 1, 1);
    const f32 full[4] = {0, 0, 64, 48};
    r.DrawScreen(full, 0);
    EXPECT_EQ(Pixel(5, 5), 0xFF00FF00u) << "the picture's opaque pixels";
    EXPECT_EQ(Pixel(50, 40) & 0xFFFFFF, 0x0000FEu) << "the scene through the transparent ones";

    // CRY vertex colour 0x000000FF: full-intensity blue.
    batches[0].cryColours = 1;
    for (auto& v : batches[0].vertices) v.colour = 0x000000FFu;
    r.SetScriptLayers(&batches, nullptr, false);
    r.BeginFrame(0, 1, 1, 1);
    r.DrawScreen(full, 0);
    EXPECT_EQ(Pixel(50, 40) & 0xFFFFFF, 0xFE0000u);

    // With the scissor flag nothing of the scene leaves the screen rectangle.
    batches[0].cryColours = 0;
    for (auto& v : batches[0].vertices) v.x = v.x * 4 - 1;  // the fan covers far more than the rectangle
    r.SetScriptLayers(&batches, nullptr, true);
    r.BeginFrame(0, 1, 1, 1);
    SSoftVideoState& st = SoftVid_State();
    std::fill(st.colour.begin(), st.colour.end(), 0);
    const f32 small[4] = {16, 8, 32, 32};
    r.DrawScreen(small, 0);
    EXPECT_EQ(Pixel(40, 20) & 0xFFFFFF, 0x0000FEu);
    EXPECT_EQ(Pixel(8, 20), 0u);
    EXPECT_EQ(Pixel(50, 20), 0u);

    // No batches: the picture is copied, its alpha not used.
    r.SetScriptLayers(nullptr, nullptr, false);
    r.BeginFrame(0, 1, 1, 1);
    r.DrawScreen(full, 0);
    EXPECT_EQ(Pixel(50, 40), 0u);
}

TEST_F(SoftSlots, ScriptLayerTexturesAndDepth) {
    // Layer 0 from pixels (made here, released at the next call); layer 1 borrows a texture.
    SGfxTexture* own = nullptr;
    const u32 yellow = 0xFF00FFFFu;
    ASSERT_TRUE(r.CreateTexture(&own, &yellow, 1, 1, 1, 1, 0));
    std::vector<SGfxImageLayerRecord> layers(2);
    layers[0].width = 1;
    layers[0].height = 1;
    layers[0].pixels = std::shared_ptr<u8[]>(new u8[4]{0x00, 0xFF, 0xFF, 0xFF});  // cyan
    layers[1].texture = own;
    const u32 transparentFrame = 0;
    r.UploadScreen(&transparentFrame, 1, 1, 0, 0);
    auto quad = [](f32 x0, f32 x1, f32 z, s32 layer) {
        return Batch({{x0, 0, z, 0.5f, 0.5f, 0xFFFFFFFFu},
                      {x1, 0, z, 0.5f, 0.5f, 0xFFFFFFFFu},
                      {x1, 1, z, 0.5f, 0.5f, 0xFFFFFFFFu},
                      {x0, 1, z, 0.5f, 0.5f, 0xFFFFFFFFu}},
                     layer);
    };
    // Near cyan on the left half, then far yellow over everything: the depth test keeps cyan.
    // Layer index 5 does not exist: untextured (white) at the back.
    std::vector<SGfxDrawBatchRecord> batches = {quad(0, 0.5f, 0.8f, 0), quad(0, 1, 0.2f, 1), quad(0, 1, 0.0f, 5)};
    r.SetScriptLayers(&batches, &layers, false);
    r.BeginFrame(0, 1, 1, 1);
    const f32 full[4] = {0, 0, 64, 48};
    r.DrawScreen(full, 0);
    EXPECT_EQ(Pixel(10, 20), 0x00FEFE00u) << "cyan in front (the frame's alpha 0 is blended over it)";
    EXPECT_EQ(Pixel(50, 20), 0x0000FEFEu);
    r.SetScriptLayers(nullptr, nullptr, false);
    EXPECT_EQ(own->live, 1) << "a borrowed texture is not released";
    r.ReleaseTexture(own);
}

TEST_F(SoftSlots, LongScenesFlushBeforeIndicesWrap) {
    // 22,000 three-vertex batches (66,000 vertices) of the same state; only the last covers (5, 5).
    std::vector<SGfxDrawBatchRecord> batches;
    for (int i = 0; i < 21999; i++)
        batches.push_back(Batch({{0.9f, 0.9f, 0, 0, 0, 0xFF00FF00u}, {0.95f, 0.9f, 0, 0, 0, 0xFF00FF00u},
                                 {0.9f, 0.95f, 0, 0, 0, 0xFF00FF00u}}));
    batches.push_back(Batch({{0, 0, 0, 0, 0, 0xFF0000FFu}, {0.5f, 0, 0, 0, 0, 0xFF0000FFu}, {0, 0.5f, 0, 0, 0, 0xFF0000FFu}}));
    const u32 transparentFrame = 0;
    r.UploadScreen(&transparentFrame, 1, 1, 0, 0);
    r.SetScriptLayers(&batches, nullptr, false);
    r.BeginFrame(0, 1, 1, 1);
    const f32 full[4] = {0, 0, 64, 48};
    r.DrawScreen(full, 0);
    EXPECT_EQ(Pixel(5, 5) & 0xFFFFFF, 0x0000FEu);
}

TEST(SoftDevice, WindowContextsAndDeviceLifetime) {
    SPluginInterface r{};
    SoftVid_FillRecord(&r);
    g_fakeWindows = SFakeWindowSystem();
    EXPECT_FALSE(r.CreateDevice(0, false, false)) << "no window";
    // A context given by the host is not released here.
    r.SetWindow(FakeWindow(), 0x77, nullptr);
    ASSERT_TRUE(r.CreateDevice(0, false, false));
    r.DestroyDevice();
    EXPECT_EQ(g_fakeWindows.dcsTaken, 0);
    // One fetched here is released on DestroyDevice and fetched again for the next device.
    r.SetWindow(FakeWindow(), 0, nullptr);
    ASSERT_TRUE(r.CreateDevice(0, false, false));
    r.DestroyDevice();
    EXPECT_EQ(g_fakeWindows.dcsReleased, 1);
    ASSERT_TRUE(r.CreateDevice(0, false, false));
    r.SetWindow(FakeWindow(), 0, nullptr);
    EXPECT_EQ(g_fakeWindows.dcsReleased, 2) << "a new SetWindow gives the old context back";
    r.DestroyDevice();
    EXPECT_EQ(g_fakeWindows.dcsTaken, g_fakeWindows.dcsReleased);
    EXPECT_EQ(g_fakeWindows.surfacesMade, g_fakeWindows.surfacesFreed);
}

}  // namespace

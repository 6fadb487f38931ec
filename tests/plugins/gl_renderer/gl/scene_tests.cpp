// Script layers and the scene layer pass on a real context, read back from the window: fan
// triangulation and placement, CRY colours through the lookup, both CRY adds, layer textures
// with alpha test, batches past what 16-bit indices reach, multisampled composition.
#include <cmath>

#include "core/cry.h"
#include "plugins/common/script_layers.h"
#include "tests/plugins/gl_renderer/gl/gl_fixture.h"

using gltest::Rgba;
using namespace gfxtest;

namespace {

// The screen rectangle of every test; the emulated frame is fully transparent, so only the
// scene shows.
constexpr f32 kX = 100, kY = 50, kW = 200, kH = 100;

SGfxDrawVertex V(f32 x, f32 y, u32 colour, f32 z = 0.0f, f32 u = 0.0f, f32 v = 0.0f) {
    return SGfxDrawVertex{x, y, z, u, v, colour};
}

SGfxDrawBatch Batch(std::vector<SGfxDrawVertex> vertices, s32 layer = -1) {
    SGfxDrawBatch b;
    memset(reinterpret_cast<u8*>(&b) + sizeof(b.vertices), 0, sizeof(b) - sizeof(b.vertices));
    b.vertices = std::move(vertices);
    b.layer = layer;
    return b;
}

SGfxDrawBatch Rect(f32 x0, f32 y0, f32 x1, f32 y1, u32 colour) {
    return Batch({V(x0, y0, colour), V(x1, y0, colour), V(x1, y1, colour), V(x0, y1, colour)});
}

// A CRY word packed as a vertex colour or texel.
u32 CryPacked(u32 w) { return (w & 0xFF) | ((w & 0xF000) >> 8) << 8 | (((w >> 8) & 0x0F) << 4) << 16; }

class GfxScene : public GfxGl {
protected:
    void TearDown() override {
        Gfx_SetScriptLayers(nullptr, nullptr, false);
        Gfx_SetMultisample(0);
        g_overlay.debugFlags = 0;
        GfxGl::TearDown();
    }
    // One frame: layers handed over, a transparent screen drawn at the rectangle.
    void Frame(const std::vector<SGfxDrawBatch>& batches, const std::vector<SGfxImageLayer>* layers = nullptr,
               bool scissor = false) {
        Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
        Gfx_SetScriptLayers(batches.empty() ? nullptr : &batches, layers, scissor);
        std::vector<u32> clear(64 * 32, 0);
        Gfx_UploadScreen(clear.data(), 64, 32, 1, 0);
        Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
        const f32 rect[4] = {kX, kY, kW, kH};
        Gfx_DrawScreen(rect, 0);
        glFinish();
    }
    static u32 At(int x, int y) { return gltest::ReadPixelsTopDown(x, y, 1, 1, kHeight)[0] & 0xFFFFFF; }
};

TEST_F(GfxScene, BatchesFanIntoTrianglesInsideTheScreenRectangle) {
    const u32 red = Rgba(255, 0, 0, 0);  // the alpha byte is not read: drawn opaque
    Frame({// Five vertices: triangles (0,1,2), (0,2,3), (0,3,4) cover the whole rectangle.
           Batch({V(0, 0, red), V(1, 0, red), V(1, 0.5f, red), V(1, 1, red), V(0, 1, red)}),
           // Two vertices: skipped.
           Batch({V(0, 0, Rgba(0, 255, 0)), V(1, 1, Rgba(0, 255, 0))})});
    for (auto xy : {std::pair<int, int>{110, 55}, {295, 60}, {295, 140}, {110, 145}, {200, 100}})
        EXPECT_EQ(At(xy.first, xy.second), 0x0000FFu) << xy.first << "," << xy.second;
    EXPECT_EQ(At(95, 100), 0u);
    EXPECT_EQ(At(305, 100), 0u);
    EXPECT_EQ(At(200, 45), 0u);

    // x = 0.5 in a rectangle at 100 of width 200 lands at 200.
    Frame({Rect(0.5f, 0, 1, 1, Rgba(0, 0, 255))});
    EXPECT_EQ(At(199, 100), 0u);
    EXPECT_EQ(At(200, 100), 0xFF0000u);
}

TEST_F(GfxScene, DepthAndBlendFollowEachBatch) {
    // Larger z is nearer (the overlay projection maps z to depth 0.5 - z / 2).
    Frame({Batch({V(0, 0, Rgba(255, 0, 0), 0.5f), V(1, 0, Rgba(255, 0, 0), 0.5f), V(1, 1, Rgba(255, 0, 0), 0.5f),
                  V(0, 1, Rgba(255, 0, 0), 0.5f)}),
           // Farther: hidden by the depth test on the left half ...
           Batch({V(0, 0, Rgba(0, 255, 0), -0.9f), V(0.5f, 0, Rgba(0, 255, 0), -0.9f),
                  V(0.5f, 1, Rgba(0, 255, 0), -0.9f), V(0, 1, Rgba(0, 255, 0), -0.9f)}),
           // ... and drawn on the right half without it, added to the red.
           [] {
               SGfxDrawBatch b = Rect(0.5f, 0, 1, 1, Rgba(0, 0, 255));
               for (auto& v : b.vertices) v.z = -0.9f;
               b.noDepthTest = 1;
               b.blend = 2;
               return b;
           }()});
    EXPECT_EQ(At(120, 100), 0x0000FFu);
    EXPECT_EQ(At(250, 100), 0xFF00FFu);
}

TEST_F(GfxScene, CryColoursGoThroughTheTable) {
    const u32 words[4] = {0x4A80, 0xF0FF, 0x0F10, 0x87C3};
    std::vector<SGfxDrawBatch> batches;
    for (int i = 0; i < 4; ++i) {
        SGfxDrawBatch b = Rect(i * 0.25f, 0, (i + 1) * 0.25f, 1, CryPacked(words[i]));
        b.cryColours = 1;
        batches.push_back(b);
    }
    Frame(batches);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(At(125 + i * 50, 100), kCryToRgbTable[words[i]] & 0xFFFFFF) << i;

    // Debug flag 1 shows the raw CRY encoding: intensity in red, the nibbles high in green and blue.
    g_overlay.debugFlags = 1;
    Frame(batches);
    EXPECT_EQ(At(125, 100), Rgba(0x80, 0x40, 0xA0) & 0xFFFFFF);
}

TEST_F(GfxScene, CryAddsWrapOrSaturate) {
    // Destination: intensity 100, red nibble 10, cyan nibble 3.
    SGfxDrawBatch base = Rect(0, 0, 1, 1, CryPacked(0xA364));
    base.cryColours = 1;
    // Source: intensity 200 (read as -56), red nibble 12, cyan nibble 1.
    SGfxDrawBatch wrap = Rect(0, 0, 0.5f, 1, CryPacked(0xC1C8));
    wrap.cryColours = 1;
    wrap.cryAdd = 1;
    SGfxDrawBatch saturate = Rect(0.5f, 0, 1, 1, CryPacked(0xC1C8));
    saturate.cryColours = 1;
    saturate.crySaturate = 1;
    Frame({base, wrap, saturate});
    // 12 + 10 wraps to 6; saturating gives 15; 100 - 56 = 44 either way; 3 + 1 = 4.
    EXPECT_EQ(At(150, 100), kCryToRgbTable[0x642C] & 0xFFFFFF);
    EXPECT_EQ(At(250, 100), kCryToRgbTable[0xF42C] & 0xFFFFFF);

    // Debug flag 2: the add batches are drawn plainly (their own CRY colour, no add).
    g_overlay.debugFlags = 2;
    Frame({base, wrap, saturate});
    EXPECT_EQ(At(150, 100), kCryToRgbTable[0xC1C8] & 0xFFFFFF);
}

TEST_F(GfxScene, LayerTexturesWithAlphaTestAndBorrowedTextures) {
    // A 2 x 1 layer: an opaque green texel and a keyed-out one.
    SGfxImageLayer layer{};
    layer.width = 2;
    layer.height = 1;
    layer.pixels = std::shared_ptr<u32[]>(new u32[2]{Rgba(0, 255, 0), 0});
    layer.alphaTest = 1;
    // A host texture lent to the renderer.
    SGfxTexture* own = nullptr;
    const u32 blue[4] = {Rgba(0, 0, 255), Rgba(0, 0, 255), Rgba(0, 0, 255), Rgba(0, 0, 255)};
    ASSERT_TRUE(Gfx_CreateTexture(&own, blue, kGfxFormat_RGBA8, 2, 2, 1, 0));
    SGfxImageLayer lent{};
    lent.texture = own;
    std::vector<SGfxImageLayer> layers = {layer, lent};

    const u32 white = Rgba(255, 255, 255);
    SGfxDrawBatch under = Rect(0, 0, 1, 1, Rgba(255, 0, 0));
    SGfxDrawBatch textured = Batch({V(0, 0, white, 0.5f, 0, 0), V(0.5f, 0, white, 0.5f, 1, 0),
                                    V(0.5f, 1, white, 0.5f, 1, 1), V(0, 1, white, 0.5f, 0, 1)},
                                   0);
    // Sampled in its middle (a linear texture clamped to its border).
    SGfxDrawBatch second = Batch({V(0.5f, 0, white, 0.5f, 0.5f, 0.5f), V(0.75f, 0, white, 0.5f, 0.5f, 0.5f),
                                  V(0.75f, 1, white, 0.5f, 0.5f, 0.5f), V(0.5f, 1, white, 0.5f, 0.5f, 0.5f)},
                                 1);
    // Layer 5 of 2: drawn untextured, in its vertex colour.
    SGfxDrawBatch missing = Rect(0.75f, 0, 1, 1, Rgba(255, 255, 0));
    missing.layer = 5;
    for (auto& v : missing.vertices) v.z = 0.5f;
    Frame({under, textured, second, missing}, &layers);
    EXPECT_EQ(At(120, 100), 0x00FF00u);  // the green texel
    EXPECT_EQ(At(180, 100), 0x0000FFu);  // keyed out: the red under it shows
    EXPECT_EQ(At(225, 100), 0xFF0000u);  // the lent texture
    EXPECT_EQ(At(275, 100), 0x00FFFFu);

    // Dropping the layers leaves the lent texture alone.
    Gfx_SetScriptLayers(nullptr, nullptr, false);
    EXPECT_TRUE(glIsTexture((GLuint)Gfx_GetTextureHandle(own)));
    Gfx_ReleaseTexture(own);
}

TEST_F(GfxScene, ScissorKeepsBatchesInsideTheRectangle) {
    Frame({Rect(-0.5f, -0.5f, 1.5f, 1.5f, Rgba(255, 255, 255))}, nullptr, true);
    EXPECT_EQ(At(150, 100), 0xFFFFFFu);
    EXPECT_EQ(At(90, 100), 0u);
    EXPECT_EQ(At(150, 40), 0u);
    Frame({Rect(-0.5f, -0.5f, 1.5f, 1.5f, Rgba(255, 255, 255))}, nullptr, false);
    EXPECT_EQ(At(90, 100), 0xFFFFFFu);
}

TEST_F(GfxScene, BatchesPastSixteenBitIndicesAreDrawnWhole) {
    // 200 x 100 one-pixel quads: 80,000 pending vertices of one state.
    std::vector<SGfxDrawBatch> cells;
    for (int j = 0; j < 100; ++j)
        for (int i = 0; i < 200; ++i) {
            const u32 c = Rgba(255, (u32)i, (u32)j);
            cells.push_back(Rect(i / kW, j / kH, (i + 1) / kW, (j + 1) / kH, c));
        }
    Frame(cells);
    std::vector<u32> got = gltest::ReadPixelsTopDown((int)kX, (int)kY, 200, 100, kHeight);
    size_t bad = 0;
    for (int j = 0; j < 100; ++j)
        for (int i = 0; i < 200; ++i) bad += (got[j * 200 + i] & 0xFFFFFF) != (Rgba(255, (u32)i, (u32)j) & 0xFFFFFF);
    EXPECT_EQ(bad, 0u);

    // One fan of 70,000 vertices round the rectangle's middle: its last triangles are there too.
    std::vector<SGfxDrawVertex> fan;
    fan.push_back(V(0.5f, 0.5f, Rgba(0, 255, 0)));
    const int n = 69999;
    for (int i = 0; i < n; ++i) {
        const f64 a = 2.0 * M_PI * i / (n - 1);
        fan.push_back(V((f32)(0.5 + 0.4 * std::cos(a)), (f32)(0.5 + 0.8 * std::sin(a)), Rgba(0, 255, 0)));
    }
    Frame({Batch(fan)});
    // Angles just below a full turn (past vertex 65,536) and early ones.
    EXPECT_EQ(At(200 + 30, 100 - 5), 0x00FF00u);
    EXPECT_EQ(At(200 + 30, 100 + 5), 0x00FF00u);
    EXPECT_EQ(At(200 - 30, 100), 0x00FF00u);
}

TEST_F(GfxScene, MultisampledSceneIsResolvedIntoTheWindow) {
    ASSERT_TRUE(g_dev.caps.multisample);
    Gfx_SetMultisample(4);
    SGfxDrawBatch cry = Rect(0.5f, 0, 1, 1, CryPacked(0x4A80));
    cry.cryColours = 1;
    Frame({Rect(0, 0, 0.5f, 1, Rgba(0, 128, 255)), cry});
    EXPECT_EQ(At(150, 100), 0xFF8000u);
    EXPECT_EQ(At(250, 100), kCryToRgbTable[0x4A80] & 0xFFFFFF);
    EXPECT_EQ(At(50, 100), 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace

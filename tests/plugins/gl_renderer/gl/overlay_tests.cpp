// The overlay primitives and glyph batches on a real context, read back from the window: quad
// gradients, circles, polyline caps, joints and closing, meshes with checked indices, glyph page
// order, culling and page checks, and draws past what 16-bit indices reach.
#include <array>

#include "tests/plugins/gl_renderer/gl/gl_fixture.h"

using gltest::Rgba;
using namespace gfxtest;

namespace {

class GfxOverlay : public GfxGl {
protected:
    void Begin(f32 uiScale = 1.0f) {
        Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
        Gfx_BeginFrame(1000.0, 1.0f, 1.0f, uiScale);
        Gfx_BeginOverlay(nullptr, 0, 1.0f);
    }
    static std::vector<u32> Read(int x, int y, int w, int h) {
        glFinish();
        return gltest::ReadPixelsTopDown(x, y, w, h, kHeight);
    }
    static u32 At(int x, int y) { return Read(x, y, 1, 1)[0]; }
    static u32 Rgb(u32 p) { return p & 0xFFFFFF; }
    SGfxTexture* Solid(u32 rgba) {
        std::vector<u32> texels(16, rgba);
        SGfxTexture* t = nullptr;
        EXPECT_TRUE(Gfx_CreateTexture(&t, texels.data(), kGfxFormat_RGBA8, 4, 4, 1, kGfxCreate_Point));
        m_textures.push_back(t);
        return t;
    }
    void TearDown() override {
        for (SGfxTexture* t : m_textures) Gfx_ReleaseTexture(t);
        GfxGl::TearDown();
    }
    std::vector<SGfxTexture*> m_textures;
};

// Channel distance of two pixels (colour channels only).
int Diff(u32 a, u32 b) {
    int d = 0;
    for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs((int)((a >> s) & 255) - (int)((b >> s) & 255)));
    return d;
}

TEST_F(GfxOverlay, SizeQueriesFollowTheUiScale) {
    Begin(2.0f);  // 480 / 480 x 2
    f32 a = 0, b = 0;
    Gfx_GetUIScale(&a, &b);
    EXPECT_EQ(a, 2.0f);
    EXPECT_EQ(b, 2.0f);
    Gfx_GetUISize(&a, &b);
    EXPECT_EQ(a, 320.0f);
    EXPECT_EQ(b, 240.0f);
    Gfx_GetCenteredOrigin(&a, &b, 100.0f, 40.0f);
    EXPECT_EQ(a, 110.0f);
    EXPECT_EQ(b, 100.0f);
    Gfx_GetBackbufferSize(&a, &b);
    EXPECT_EQ(a, 640.0f);
    EXPECT_EQ(b, 480.0f);
    Begin(0.0f);  // no scale: the unscaled sizes, origin 0
    Gfx_GetUISize(&a, &b);
    EXPECT_EQ(a, 640.0f);
    EXPECT_EQ(b, 480.0f);
    Gfx_GetCenteredOrigin(&a, &b, 100.0f, 40.0f);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
}

TEST_F(GfxOverlay, QuadsShadeFromTopToBottomColour) {
    Begin(2.0f);
    const f32 red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    Gfx_DrawQuad(nullptr, 10, 10, 20, 50, red, blue);         // pixels 20..60 x 20..120
    Gfx_DrawQuad(nullptr, 100, 10, 10, 10, red, nullptr);     // all red
    Gfx_DrawQuad(nullptr, 150, 10, 10, 10, nullptr, nullptr);  // white
    std::vector<u32> column = Read(40, 20, 1, 100);
    EXPECT_LE(Diff(column.front(), Rgba(255, 0, 0)), 3) << std::hex << column.front();
    EXPECT_LE(Diff(column.back(), Rgba(0, 0, 255)), 3) << std::hex << column.back();
    EXPECT_LE(Diff(column[50], Rgba(127, 0, 127)), 3) << std::hex << column[50];
    for (size_t i = 1; i < column.size(); ++i) EXPECT_LE(column[i] & 255, column[i - 1] & 255) << i;
    EXPECT_EQ(Rgb(At(19, 50)), 0u);  // left of the quad: untouched
    for (u32 p : Read(200, 20, 20, 20)) ASSERT_EQ(Rgb(p), 0x0000FFu) << std::hex << p;
    for (u32 p : Read(300, 20, 20, 20)) ASSERT_EQ(Rgb(p), 0xFFFFFFu) << std::hex << p;
    // A texture on unit 0 modulates the colour; the next quad without one is not textured.
    Gfx_DrawQuad(Solid(Rgba(0, 255, 255)), 10, 100, 10, 10, nullptr, nullptr);
    EXPECT_EQ(Rgb(At(25, 205)), 0xFFFF00u);
    Gfx_DrawQuad(nullptr, 30, 100, 10, 10, nullptr, nullptr);
    EXPECT_EQ(Rgb(At(65, 205)), 0xFFFFFFu);
}

TEST_F(GfxOverlay, CirclesDrawARingAndGuardZeroWedgeAndWidth) {
    Begin();
    const f32 green[4] = {0, 1, 0, 1};
    ASSERT_TRUE(Gfx_DrawCircle(nullptr, 200, 200, 50, 10, 0.0f, green, nullptr, 1.0f));
    EXPECT_EQ(Rgb(At(200, 150)), 0x00FF00u);  // on the ring at the top
    EXPECT_EQ(Rgb(At(200, 250)), 0x00FF00u);
    EXPECT_EQ(Rgb(At(200, 200)), 0u);  // the centre stays empty
    EXPECT_EQ(Rgb(At(200, 130)), 0u);  // outside the ring
    // The gaps about the horizontal axis are darkened.
    u32 side = At(250, 200);
    EXPECT_LT((side >> 8) & 255, 0x80u) << std::hex << side;

    // With wedges: still a ring, every pixel a finite colour (no NaN blotches).
    ASSERT_TRUE(Gfx_DrawCircle(nullptr, 450, 200, 50, 10, 45.0f, green, nullptr, 1.0f));
    EXPECT_NE(Rgb(At(450, 150)), 0u);
    EXPECT_EQ(Rgb(At(450, 200)), 0u);

    // No width: nothing to draw, and nothing drawn.
    ASSERT_TRUE(Gfx_DrawCircle(nullptr, 200, 400, 50, 0.0f, 0.0f, green, nullptr, 1.0f));
    for (u32 p : Read(140, 340, 120, 120)) ASSERT_EQ(Rgb(p), 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Pixels of a polyline of width 10 in white on black with sharp edges.
void Line(std::vector<std::array<f32, 3>> points) {
    const f32 white[4] = {1, 1, 1, 1};
    Gfx_DrawPolyline(reinterpret_cast<const f32(*)[3]>(points.data()), (u32)points.size(), 10.0f, 100.0f, 4.0f,
                     white, nullptr, 0.0f);
}

TEST_F(GfxOverlay, PolylinesHaveRoundCapsAndJoints) {
    Begin();
    Line({{{100, 100, 0}}, {{300, 100, 0}}});
    EXPECT_EQ(Rgb(At(200, 100)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(At(200, 97)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(At(200, 108)), 0u);
    EXPECT_EQ(Rgb(At(97, 100)), 0xFFFFFFu);  // the cap reaches past the end point
    EXPECT_EQ(Rgb(At(98, 98)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(At(95, 95)), 0u);  // ... rounded: the corner of a square cap stays empty
    EXPECT_EQ(Rgb(At(305, 95)), 0u);
    EXPECT_EQ(Rgb(At(93, 100)), 0u);

    // An L: the outer corner of the joint is round, the inner one filled.
    Line({{{100, 300, 0}}, {{200, 300, 0}}, {{200, 400, 0}}});
    EXPECT_EQ(Rgb(At(202, 298)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(At(196, 304)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(At(204, 295)), 0u);
    EXPECT_EQ(Rgb(At(200, 350)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(At(150, 350)), 0u);
}

TEST_F(GfxOverlay, ClosedPolylinesJoinAtTheirFirstPoint) {
    Begin();
    Line({{{400, 100, 0}}, {{500, 100, 0}}, {{500, 200, 0}}, {{400, 200, 0}}, {{400, 100, 0}}});
    for (auto xy : {std::pair<int, int>{450, 100}, {500, 150}, {450, 200}, {400, 150}, {400, 100}, {398, 98},
                    {402, 102}, {500, 100}, {500, 200}, {400, 200}})
        EXPECT_EQ(Rgb(At(xy.first, xy.second)), 0xFFFFFFu) << xy.first << "," << xy.second;
    EXPECT_EQ(Rgb(At(450, 150)), 0u);
    EXPECT_EQ(Rgb(At(390, 100)), 0u);

    // Three points back and forth: open unless the third equals the first.
    Line({{{100, 300, 0}}, {{200, 300, 0}}, {{100, 300.5f, 0}}});
    EXPECT_EQ(Rgb(At(150, 300)), 0xFFFFFFu);
    // Too short or too thin: nothing.
    Line({{{100, 400, 0}}});
    const f32 white[4] = {1, 1, 1, 1};
    const f32 pts[2][3] = {{300, 400, 0}, {400, 400, 0}};
    Gfx_DrawPolyline(pts, 2, 0.0f, 1.0f, 1.0f, white, nullptr, 0.0f);
    for (u32 p : Read(90, 390, 320, 20)) ASSERT_EQ(Rgb(p), 0u);
}

TEST_F(GfxOverlay, ALineOfMoreVerticesThanSixteenBitIndicesReachIsDrawnWhole) {
    Begin();
    // 17,000 segments: 68,000 vertices.
    std::vector<std::array<f32, 3>> points;
    for (int i = 0; i <= 17000; ++i) points.push_back({{20.0f + i * 0.03f, 240.0f, 0.0f}});
    Line(points);
    EXPECT_EQ(Rgb(At(30, 240)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(At(300, 240)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(At(528, 240)), 0xFFFFFFu);  // the last quads, past the first 16,384
    EXPECT_EQ(Rgb(At(540, 240)), 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GfxOverlay, MeshesAreUnscaledAndRefuseIndicesPastTheirVertices) {
    Begin(2.0f);
    const f32 pos[4][3] = {{10, 10, 0}, {30, 10, 0}, {30, 30, 0}, {10, 30, 0}};
    const f32 uv[4][2] = {};
    f32 col[4][4];
    for (auto& c : col) c[0] = 1, c[1] = 0.5f, c[2] = 0, c[3] = 1;
    const u16 good[6] = {0, 1, 3, 3, 1, 2};
    Gfx_DrawMesh(nullptr, 2, good, 4, &pos[0][0], &uv[0][0], &col[0][0]);
    EXPECT_LE(Diff(At(20, 20), Rgba(255, 128, 0)), 1);
    EXPECT_EQ(Rgb(At(40, 40)), 0u);  // not scaled by the UI scale

    g_log.clear();
    const f32 pos2[4][3] = {{110, 10, 0}, {130, 10, 0}, {130, 30, 0}, {110, 30, 0}};
    const u16 bad[6] = {0, 1, 3, 3, 1, 4};
    Gfx_DrawMesh(nullptr, 2, bad, 4, &pos2[0][0], &uv[0][0], &col[0][0]);
    for (u32 p : Read(105, 5, 30, 30)) ASSERT_EQ(Rgb(p), 0u);
    EXPECT_NE(g_log.find("1:DrawMesh: index 4 is not below the vertex count 4"), std::string::npos) << g_log;
}

SDrawChar Glyph(f32 x, f32 y, f32 w, f32 h, s32 page) {
    SDrawChar c;
    memset(&c, 0, sizeof(c));
    c.x = x, c.y = y, c.width = w, c.height = h;
    c.texLeft = 0, c.texTop = 0, c.texRight = 1, c.texBottom = 1;
    for (f32& v : c.colour) v = 1.0f;
    c.page = page;
    return c;
}

TEST_F(GfxOverlay, GlyphsAreDrawnInPageOrderAndPagesAreChecked) {
    Begin();
    SGfxTexture* pages[4] = {Solid(Rgba(255, 0, 0)), Solid(Rgba(0, 255, 0)), Solid(Rgba(0, 0, 255)), nullptr};
    Gfx_BeginOverlay(pages, 0, 1.0f);
    // One spot drawn by pages 2, 0, 2, 1: page 2 is drawn last. Another by 1 then 0.
    const SDrawChar run[] = {Glyph(10, 10, 20, 20, 2), Glyph(10, 10, 20, 20, 0), Glyph(10, 10, 20, 20, 2),
                             Glyph(10, 10, 20, 20, 1), Glyph(50, 10, 20, 20, 1), Glyph(50, 10, 20, 20, 0),
                             // Pages past the array and negative pages are skipped.
                             Glyph(90, 10, 20, 20, 3), Glyph(90, 10, 20, 20, 7), Glyph(90, 10, 20, 20, -1)};
    EXPECT_EQ(Gfx_DrawChars(run, 9), 9u);
    EXPECT_EQ(Rgb(At(20, 20)), 0xFF0000u);  // blue
    EXPECT_EQ(Rgb(At(60, 20)), 0x00FF00u);  // green
    EXPECT_EQ(Rgb(At(100, 20)), 0u);
    EXPECT_EQ(g_draw.current, g_dev.defaultProgram);  // no distance-field pages

    // With one distance-field page, page 0 goes through the font program, the others not.
    Gfx_BeginOverlay(pages, 1, 1.0f);
    const SDrawChar one[] = {Glyph(10, 100, 20, 20, 0)};
    Gfx_DrawChars(one, 1);
    EXPECT_EQ(g_draw.current, g_dev.builtins->programs[kGfxProg_Font]);
    const SDrawChar two[] = {Glyph(10, 100, 20, 20, 0), Glyph(10, 100, 20, 20, 1)};
    Gfx_DrawChars(two, 2);
    EXPECT_EQ(g_draw.current, g_dev.defaultProgram);

    // Outside an overlay nothing is drawn and the count is answered.
    Gfx_EndOverlay();
    const SDrawChar late[] = {Glyph(200, 200, 20, 20, 0)};
    EXPECT_EQ(Gfx_DrawChars(late, 1), 1u);
    EXPECT_EQ(Rgb(At(210, 210)), 0u);
}

TEST_F(GfxOverlay, GlyphsAreCulledByTheirTransformedCorners) {
    Begin();
    SGfxTexture* pages[2] = {Solid(Rgba(255, 255, 255)), nullptr};
    Gfx_BeginOverlay(pages, 0, 1.0f);
    // Starts right of the back buffer's margin: culled as it is, drawn when mirrored back.
    const SDrawChar c[] = {Glyph(700, 10, 200, 20, 0)};
    Gfx_DrawChars(c, 1);
    EXPECT_EQ(Rgb(At(600, 20)), 0u);
    const f32 mirror[4] = {-1, 0, 0, 1};
    Gfx_DrawCharsWithOffsets(c, mirror, 1);
    EXPECT_EQ(Rgb(At(600, 20)), 0xFFFFFFu);
    // A rotation by 90 degrees: the glyph's x axis points down.
    const SDrawChar r[] = {Glyph(300, 100, 40, 10, 0)};
    const f32 rotate[4] = {0, 1, -1, 0};
    Gfx_DrawCharsWithOffsets(r, rotate, 1);
    EXPECT_EQ(Rgb(At(295, 130)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(At(320, 105)), 0u);
}

TEST_F(GfxOverlay, APageOfMoreGlyphsThanSixteenBitIndicesReachIsDrawnWhole) {
    Begin();
    SGfxTexture* pages[2] = {Solid(Rgba(255, 255, 255)), nullptr};
    Gfx_BeginOverlay(pages, 0, 1.0f);
    // 20,000 one-pixel glyphs: 80,000 vertices on one page.
    std::vector<SDrawChar> chars;
    for (int i = 0; i < 20000; ++i) chars.push_back(Glyph((f32)(i % 200), (f32)(i / 200), 1, 1, 0));
    Gfx_DrawChars(chars.data(), (u32)chars.size());
    std::vector<u32> got = Read(0, 0, 200, 100);
    size_t missing = 0;
    for (u32 p : got) missing += Rgb(p) != 0xFFFFFFu;
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(Rgb(At(200, 50)), 0u);
}

}  // namespace

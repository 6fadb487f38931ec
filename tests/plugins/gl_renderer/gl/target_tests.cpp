// Render to target on a real context: the quad in the caller's projection, lens meshes (drawn,
// or refused for the quad when too large or with an index past their vertices), a target only
// cleared without a source, and the screen output restored afterwards.
#include <array>

#include "tests/plugins/gl_renderer/gl/gl_fixture.h"

using gltest::Rgba;
using namespace gfxtest;

namespace {

class GfxTarget : public GfxGl {
protected:
    void SetUp() override {
        GfxGl::SetUp();
        ASSERT_TRUE(Gfx_CreateRenderTarget(&m_target, 1, 64, 64));
        const std::vector<u32> red(16, Rgba(255, 0, 0));
        ASSERT_TRUE(Gfx_CreateTexture(&m_source, red.data(), kGfxFormat_RGBA8, 4, 4, 1, kGfxCreate_Point));
        Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
        Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    }
    void TearDown() override {
        Gfx_ReleaseTexture(m_source);
        Gfx_ReleaseTexture(m_target);
        GfxGl::TearDown();
    }
    // The target's pixels, rows bottom-up as GL keeps them.
    std::vector<u32> TargetPixels() {
        std::vector<u32> out(64 * 64);
        Gfx_BindTexture(0, (u32)Gfx_GetTextureHandle(m_target));
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    static u32 At(const std::vector<u32>& p, int x, int y) { return p[y * 64 + x]; }
    static constexpr f32 kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SGfxTexture* m_target = nullptr;
    SGfxTexture* m_source = nullptr;
};

// A lens record: counts at bytes 8 and 12, vertices {x, y, z, u, v}, then 32-bit indices.
std::vector<u8> Lens(const std::vector<std::array<f32, 5>>& vertices, const std::vector<u32>& indices) {
    std::vector<u8> bytes(16 + vertices.size() * 20 + indices.size() * 4, 0);
    const s32 nv = (s32)vertices.size(), ni = (s32)indices.size();
    memcpy(&bytes[8], &nv, 4);
    memcpy(&bytes[12], &ni, 4);
    if (!vertices.empty()) memcpy(&bytes[16], vertices.data(), vertices.size() * 20);
    if (!indices.empty()) memcpy(&bytes[16 + vertices.size() * 20], indices.data(), indices.size() * 4);
    return bytes;
}

TEST_F(GfxTarget, TheQuadTakesTheDisplayShapeInTheCallersProjection) {
    // After a screen draw (which leaves face culling on). 640 x 320 source: half as high as wide;
    // scale 0.5 spans x -0.5..0.5 and y -0.25..0.25.
    const std::vector<u32> frame(8 * 8, Rgba(0, 0, 0));
    Gfx_UploadScreen(frame.data(), 8, 8, 0, 0);
    const f32 rect[4] = {0, 0, 8, 8};
    Gfx_DrawScreen(rect, 0);
    Gfx_RenderToTarget(m_target, m_source, 64, 64, 640, 320, 0, kIdentity, 0, 0, 0.5f, nullptr);
    std::vector<u32> p = TargetPixels();
    EXPECT_EQ(At(p, 32, 32) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(At(p, 17, 32) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(At(p, 14, 32), 0u);  // left of x = -0.5: transparent black
    EXPECT_EQ(At(p, 32, 22), 0u);  // below y = -0.25
    EXPECT_EQ(At(p, 32, 38) & 0xFFFFFF, 0x0000FFu);
    // The window's framebuffer, overlay projection and viewport are back.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], kWidth);
    EXPECT_EQ(viewport[3], kHeight);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(GfxTarget, WithoutASourceTheTargetIsOnlyCleared) {
    Gfx_RenderToTarget(m_target, m_source, 64, 64, 64, 64, 0, kIdentity, 0, 0, 1.0f, nullptr);
    Gfx_RenderToTarget(m_target, nullptr, 64, 64, 64, 64, 0, kIdentity, 0, 0, 1.0f, nullptr);
    for (u32 px : TargetPixels()) ASSERT_EQ(px, 0u);
    Gfx_RenderToTarget(nullptr, m_source, 64, 64, 64, 64, 0, kIdentity, 0, 0, 1.0f, nullptr);  // nothing
}

TEST_F(GfxTarget, LensMeshesAreDrawnOrRefusedForTheQuad) {
    // One triangle over the left half, moved by the centre and scaled.
    std::vector<u8> lens = Lens({{{-1, -1, 0, 0, 0}}, {{0, -1, 0, 1, 0}}, {{-1, 1, 0, 0, 1}}}, {0, 1, 2});
    Gfx_RenderToTarget(m_target, m_source, 64, 64, 64, 64, 0, kIdentity, 0, 0, 1.0f,
                       reinterpret_cast<const SVrLensMesh*>(lens.data()));
    std::vector<u32> p = TargetPixels();
    EXPECT_EQ(At(p, 4, 4) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(At(p, 60, 60), 0u);
    EXPECT_EQ(At(p, 40, 10), 0u);

    // An index past the vertices: the quad instead (scale 0.5 keeps the corners empty).
    std::vector<u8> bad = Lens({{{-1, -1, 0, 0, 0}}, {{0, -1, 0, 1, 0}}, {{-1, 1, 0, 0, 1}}}, {0, 1, 3});
    Gfx_RenderToTarget(m_target, m_source, 64, 64, 64, 64, 0, kIdentity, 0, 0, 0.5f,
                       reinterpret_cast<const SVrLensMesh*>(bad.data()));
    p = TargetPixels();
    EXPECT_EQ(At(p, 32, 32) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(At(p, 4, 4), 0u);

    // 65,536 vertices are more than the draw takes: the quad.
    std::vector<std::array<f32, 5>> many(65536, std::array<f32, 5>{{-1, -1, 0, 0, 0}});
    std::vector<u8> big = Lens(many, {0, 1, 2});
    Gfx_RenderToTarget(m_target, m_source, 64, 64, 64, 64, 0, kIdentity, 0, 0, 0.5f,
                       reinterpret_cast<const SVrLensMesh*>(big.data()));
    p = TargetPixels();
    EXPECT_EQ(At(p, 32, 32) & 0xFFFFFF, 0x0000FFu);

    // Vertices without indices: the quad alone.
    std::vector<u8> none = Lens({{{-1, -1, 0, 0, 0}}, {{0, -1, 0, 1, 0}}, {{-1, 1, 0, 0, 1}}}, {});
    Gfx_RenderToTarget(m_target, m_source, 64, 64, 64, 64, 0, kIdentity, 0, 0, 0.5f,
                       reinterpret_cast<const SVrLensMesh*>(none.data()));
    p = TargetPixels();
    EXPECT_EQ(At(p, 32, 32) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(At(p, 4, 4), 0u);
}

}  // namespace

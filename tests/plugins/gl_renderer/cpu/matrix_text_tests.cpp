// Matrices behind the programs' mvp, and the form of the built-in shader texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "plugins/gl_renderer/gfx_matrix.h"
#include "plugins/gl_renderer/gfx_shader_text.h"

namespace {

// Transforms the point (x, y, 0, 1) by a column-major matrix, so m[12] and m[13] are the
// translation. There is no division by w, which holds for the orthographic matrices used here.
void Apply(const f32* m, f32 x, f32 y, f32 out[2]) {
    out[0] = m[0] * x + m[4] * y + m[12];
    out[1] = m[1] * x + m[5] * y + m[13];
}

TEST(GfxMatrix, OverlayProjectionMapsTheBackBufferTopLeftDown) {
    CGfxMatrixState s;
    // Bottom is 480 and top is 0, which flips y: row 0 lands at +1 and row 480 at -1.
    s.SetProjection(Gfx_Ortho(0, 640, 480, 0, -1, 1));
    s.SetModelView(Gfx_Identity());
    f32 p[2];
    Apply(s.GetMvp(), 0, 0, p);
    EXPECT_FLOAT_EQ(p[0], -1.0f);
    EXPECT_FLOAT_EQ(p[1], 1.0f);
    Apply(s.GetMvp(), 640, 480, p);
    EXPECT_FLOAT_EQ(p[0], 1.0f);
    EXPECT_FLOAT_EQ(p[1], -1.0f);
}

TEST(GfxMatrix, PictureScaleWidensAboutTheOriginAndFollowsEveryChange) {
    CGfxMatrixState s;
    s.SetProjection(Gfx_Ortho(0, 640, 480, 0, -1, 1));
    f32 base[2], p[2];
    // No model view has been set, so the numbers below also rely on it starting as the identity.
    // The middle of the picture gives x = 320 * 2/640 - 1 = 0.
    Apply(s.GetMvp(), 320, 240, base);
    s.SetPictureScale(2.0f, 1.0f);
    EXPECT_TRUE(s.ScaledState());
    Apply(s.GetMvp(), 320, 240, p);
    EXPECT_FLOAT_EQ(p[0], base[0] + 1.0f);  // x term doubled: 2 * (320 * 2/640) - 1
    EXPECT_FLOAT_EQ(p[1], base[1]);
    s.SetPictureScale(3.0f, 1.0f);  // still scaled, other factor
    Apply(s.GetMvp(), 320, 240, p);
    EXPECT_FLOAT_EQ(p[0], 3.0f - 1.0f);
    // NaN differs from 1 and so counts as scaled. Going back to (1, 1) must then rebuild the
    // matrix from the unscaled parts, or the NaN would stay in it.
    s.SetPictureScale(NAN, 1.0f);
    EXPECT_TRUE(s.ScaledState());
    s.SetPictureScale(1.0f, 1.0f);
    EXPECT_FALSE(s.ScaledState());
    Apply(s.GetMvp(), 320, 240, p);
    EXPECT_FLOAT_EQ(p[0], base[0]);
}

TEST(GfxMatrix, ModelViewMultipliesOnTheRight) {
    SGfxMatrix t = Gfx_Identity();
    t.m[12] = 10.0f;  // translate x by 10
    SGfxMatrix s = Gfx_Identity();
    s.m[0] = 2.0f;
    // The right-hand matrix acts first: x = 1 moves to 11 and is then doubled to 22. The other
    // order would give 12.
    SGfxMatrix r = Gfx_Multiply(s, t);  // scale after translate
    f32 p[2];
    Apply(r.m, 1.0f, 0.0f, p);
    EXPECT_FLOAT_EQ(p[0], 22.0f);
}

TEST(GfxShaderText, EveryTextIsVersion130WithCrLfAndItsTerminatorCounted) {
    for (int i = 0; i < kGfxText_Count; ++i) {
        u32 length = 0;
        const char* text = Gfx_ShaderText((EGfxShaderText)i, &length);
        ASSERT_NE(text, nullptr) << i;
        std::string s(text);
        EXPECT_EQ(length, s.size() + 1) << i;
        // rfind with position 0 tests only the start of the text, where the version line has to
        // stand.
        EXPECT_EQ(s.rfind("#version 130\r\n", 0), 0u) << i;
        for (size_t at = s.find('\n'); at != std::string::npos; at = s.find('\n', at + 1)) {
            // Guards the look at the character before the line feed.
            ASSERT_GT(at, 0u);
            EXPECT_EQ(s[at - 1], '\r') << i;
        }
        // Only vertex texts write gl_Position, so that name sorts the texts into the two kinds,
        // each with its own required line.
        bool vertex = s.find("gl_Position") != std::string::npos;
        if (vertex) {
            EXPECT_NE(s.find("invariant gl_Position;"), std::string::npos) << i;
            EXPECT_NE(s.find("uniform mat4 mvp;"), std::string::npos) << i;
        } else {
            EXPECT_NE(s.find("//$pipeline_alpha_kill$:"), std::string::npos) << i;
        }
    }
    // The count is one past the last text: the answer is null, and the length pointer may be null
    // too.
    EXPECT_EQ(Gfx_ShaderText(kGfxText_Count, nullptr), nullptr);
}

}  // namespace

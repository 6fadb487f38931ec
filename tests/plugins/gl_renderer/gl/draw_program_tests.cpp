// The draw core and the built-in programs on a real context: white-texture draws, the stream
// ring, link failures, the CRY programs and the overlay programs against CPU models.
#include "tests/plugins/gl_renderer/gl/gl_fixture.h"

using gltest::Rgba;
using namespace gfxtest;

namespace {

// Draws small quads through the renderer's draw core, reads the pixels back and checks them
// against values worked out on the CPU. The first tests go straight through Gfx_DrawIndexed and
// look at the shared g_draw state, or build programs that must fail and read g_log. The rest use
// RunCryAdd or RenderRow, which render one row into an off-screen target, read it and then return
// to the main target and viewport. The overlay tests must fill g_overlayUniforms before they call
// RenderRow, because the programs take their parameters from there.
TEST_F(GfxGl, ADrawWithoutTextureShowsTheVertexColours) {
    Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
    Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    Gfx_SetCurrentProgram(g_dev.defaultProgram);
    const f32 pos[12] = {0, 0, 0, 8, 0, 0, 8, 8, 0, 0, 8, 0};
    const f32 uv[8] = {};
    f32 col[16];
    for (int i = 0; i < 4; ++i) {
        col[i * 4 + 0] = 0.2f;
        col[i * 4 + 1] = 0.4f;
        col[i * 4 + 2] = 0.6f;
        col[i * 4 + 3] = 1.0f;
    }
    // Two triangles that share the diagonal from corner 1 to corner 3. The other quads here use
    // the same index order.
    const u16 idx[6] = {0, 1, 3, 3, 1, 2};
    glDisable(GL_CULL_FACE);
    Gfx_DrawIndexed(6, idx, 4, pos, uv, col);
    std::vector<u32> got = gltest::ReadPixelsTopDown(0, 0, 8, 8, kHeight);
    // The colours land on whole bytes: 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153, so an exact
    // comparison is possible.
    for (u32 p : got) ASSERT_EQ(p, Rgba(51, 102, 153)) << std::hex << p;
    // With no texture bound by the test, unit 0 must end up holding the white texture, which
    // leaves the vertex colour unchanged when multiplied.
    EXPECT_EQ(g_draw.boundTexture[0], g_dev.whiteTexture);
}

TEST_F(GfxGl, ALargeDrawMovesToTheNextRingEntryAndGrowsIt) {
    Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
    Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
    Gfx_SetCurrentProgram(g_dev.defaultProgram);
    // A vertex takes 3 + 2 + 4 floats, which is 36 bytes, so 40,000 of them need 1,440,000 bytes.
    // The count still fits 16-bit indices.
    const s32 n = 40000;
    std::vector<f32> pos(n * 3, 0.0f), uv(n * 2, 0.0f), col(n * 4, 1.0f);
    std::vector<u16> idx = {0, 1, 2};
    Gfx_DrawIndexed(3, idx.data(), 4, pos.data(), uv.data(), col.data());  // the ring exists now
    const s32 before = g_draw.ringIndex;
    // Only three indices are drawn, but the whole vertex count is passed, so the space taken in
    // the ring follows the vertex count and not the vertices the indices name.
    Gfx_DrawIndexed(3, idx.data(), n, pos.data(), uv.data(), col.data());
    ASSERT_EQ(g_draw.ring.size(), 8u);
    // The ring has eight entries and the index wraps, so entry 7 is followed by entry 0.
    EXPECT_EQ(g_draw.ringIndex, (before + 1) % 8);
    EXPECT_EQ(g_draw.ring[g_draw.ringIndex].vertexCapacity, 1440000u);
    // An offset equal to the capacity means that the data was written from the start of the grown
    // entry and filled it exactly.
    EXPECT_EQ(g_draw.ring[g_draw.ringIndex].vertexOffset, 1440000u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GfxGl, AProgramThatFailsToLinkIsReportedInvalid) {
    u32 vertexLength = 0;
    const char* vertex = Gfx_ShaderText(kGfxText_DefaultVertex, &vertexLength);
    // Compiles, but calls a function nobody defines: only the link can find out.
    const char pixel[] = "#version 130\r\nvec4 missing();\r\nvoid main() { gl_FragColor = missing(); }\r\n";
    PGfxShaderPair program;
    g_log.clear();
    EXPECT_FALSE(Gfx_BuildProgram(&program, vertex, vertexLength, pixel, sizeof(pixel), true));
    // A failed build still hands back a program object. The flags below are read through it, so a
    // null pointer has to stop the test here.
    ASSERT_TRUE(program);
    EXPECT_FALSE(program->valid);
    EXPECT_FALSE(program->handle->valid);
    // Both stages compiled, so only the linked handle and the pair as a whole are invalid.
    EXPECT_TRUE(program->vertex->valid);
    EXPECT_TRUE(program->fragment->valid);
    // CaptureLog puts the level and a colon before the text, so the leading 2 is the log level.
    EXPECT_NE(g_log.find("2:Shader link error:\n"), std::string::npos) << g_log;

    g_log.clear();
    const char broken[] = "#version 130\r\nvoid main() { gl_FragColor = nonsense; }\r\n";
    // The same variable is passed again, so the checks that follow see the result of the second
    // build. This time the undeclared name already fails in the fragment stage.
    EXPECT_FALSE(Gfx_BuildProgram(&program, vertex, vertexLength, broken, sizeof(broken), true));
    EXPECT_FALSE(program->fragment->valid);
    // Searching backwards from position 0 can match only at the start, so this tests that the log
    // begins with the build error and nothing was logged before it.
    EXPECT_EQ(g_log.rfind("2:Shader build error:\n", 0), 0u) << g_log;
    EXPECT_EQ(g_log.back(), '\n');
}

// CRY texel: intensity in red, the colour nibbles in the high halves of green and blue.
u32 Cry(u32 y, u32 g, u32 b, u32 a = 255) { return Rgba(y, g << 4, b << 4, a); }

// Draws one row of source texels over one row of destination texels through a CRY add program
// into an RGBA target; answers the target row.
std::vector<u32> RunCryAdd(const PGfxShaderPair& program, const std::vector<u32>& src, const std::vector<u32>& dst) {
    // The row is as wide as src, and dst must hold at least as many texels because its texture is
    // created with the same width.
    const u32 n = (u32)src.size();
    SGfxTexture *s = nullptr, *d = nullptr;
    // Point sampling keeps neighbouring texels from mixing. The quad is n pixels wide with
    // coordinates from 0 to 1, so pixel i samples at (i + 0.5) / n, the centre of texel i.
    Gfx_CreateTexture(&s, src.data(), kGfxFormat_RGBA8, n, 1, 1, kGfxCreate_Point);
    Gfx_CreateTexture(&d, dst.data(), kGfxFormat_RGBA8, n, 1, 1, kGfxCreate_Point);
    CGfxFBO target(kGfxTargetFormat_RGBA8, 0, 0, false);
    EXPECT_TRUE(target.Bind((s32)n, 1, 0));
    glViewport(0, 0, (GLsizei)n, 1);
    glDisable(GL_CULL_FACE);
    Gfx_LoadMatrices(Gfx_Ortho(0, (f32)n, 1, 0, -1, 1), Gfx_Identity());
    Gfx_SetCurrentProgram(program);
    // Unit 0 carries the source and unit 1 the destination. The sum is formed in the program from
    // both textures.
    Gfx_EnableTexturing(0, true);
    Gfx_BindTexture(0, (u32)Gfx_GetTextureHandle(s));
    Gfx_EnableTexturing(1, true);
    Gfx_BindTexture(1, (u32)Gfx_GetTextureHandle(d));
    const f32 w = (f32)n;
    const f32 pos[12] = {0, 0, 0, w, 0, 0, w, 1, 0, 0, 1, 0};
    const f32 uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    f32 col[16];
    for (f32& c : col) c = 1.0f;
    const u16 idx[6] = {0, 1, 3, 3, 1, 2};
    Gfx_DrawIndexed(6, idx, 4, pos, uv, col);
    std::vector<u32> out(n);
    // The read must come before Gfx_BindMainTarget, while the off-screen row is still the bound
    // framebuffer.
    glReadPixels(0, 0, (GLsizei)n, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    Gfx_BindMainTarget();
    // Unit 1 is switched off again so that later draws with one texture do not inherit it.
    Gfx_EnableTexturing(1, false);
    Gfx_ReleaseTexture(s);
    Gfx_ReleaseTexture(d);
    glViewport(0, 0, kWidth, kHeight);
    return out;
}

TEST_F(GfxGl, CryAddProgramsSaturateOrWrap) {
    SGfxCryPrograms cry;
    ASSERT_TRUE(Gfx_BuildCryPrograms(&cry)) << g_log;
    // Cases: intensity 255 reads as -1; nibble 15 pins (saturating) or subtracts one (wrapping);
    // intensity clamps at 0 and 255; nibbles clamp at 0 and 15.
    const std::vector<u32> src = {Cry(255, 0, 0), Cry(0, 0, 15), Cry(0x80, 0, 0), Cry(10, 3, 4),
                                  Cry(1, 15, 15), Cry(0, 1, 2, 128)};
    const std::vector<u32> dst = {Cry(100, 5, 6), Cry(100, 5, 6), Cry(100, 5, 6), Cry(250, 14, 13),
                                  Cry(0, 0, 0), Cry(7, 8, 9)};
    // Expected outputs: Y as a byte, the nibbles as n * 17 (n / 15 in a unorm channel).
    auto out = [](u32 y, u32 g, u32 b, u32 a = 255) { return Rgba(y, g * 17, b * 17, a); };
    // Case 0 gives 100 - 1 = 99. In case 2, 0x80 reads as -128, so 100 - 128 clamps to 0. In case
    // 3, 250 + 10 clamps to 255, and 14 + 3 and 13 + 4 both pin at 15. The last case shows that
    // alpha comes from the source: 128, not the destination's 255.
    const std::vector<u32> wantSat = {out(99, 5, 6), out(100, 5, 15), out(0, 5, 6), out(255, 15, 15),
                                      out(1, 15, 15), out(7, 9, 11, 128)};
    // Only cases 1 and 3 differ from the saturating list. Blue 6 with nibble 15 becomes 5 instead
    // of 15, and the two sums of 17 wrap to 1.
    const std::vector<u32> wantWrap = {out(99, 5, 6), out(100, 5, 5), out(0, 5, 6), out(255, 1, 1),
                                       out(1, 15, 15), out(7, 9, 11, 128)};
    std::vector<u32> sat = RunCryAdd(cry.addSaturate, src, dst);
    std::vector<u32> wrap = RunCryAdd(cry.addWrap, src, dst);
    for (size_t i = 0; i < src.size(); ++i) {
        EXPECT_EQ(sat[i], wantSat[i]) << "saturating case " << i << std::hex << " got " << sat[i];
        EXPECT_EQ(wrap[i], wantWrap[i]) << "wrapping case " << i << std::hex << " got " << wrap[i];
    }
}

// Draws one row of w pixels through a program and answers it. A texture handle of 0 turns
// texturing off for that unit. The colour goes to all four corners, so it reaches the program as a
// constant, and uvs, when given, must hold two floats for each of the four corners.
std::vector<u32> RenderRow(const PGfxShaderPair& program, u32 w, u32 tex0, u32 tex1, const f32 colour[4],
                           const f32* uvs = nullptr) {
    CGfxFBO target(kGfxTargetFormat_RGBA8, 0, 0, false);
    EXPECT_TRUE(target.Bind((s32)w, 1, 0));
    glViewport(0, 0, (GLsizei)w, 1);
    glDisable(GL_CULL_FACE);
    // Without blending the target receives the program's own output, so callers can check its
    // alpha directly.
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    Gfx_LoadMatrices(Gfx_Ortho(0, (f32)w, 1, 0, -1, 1), Gfx_Identity());
    Gfx_SetCurrentProgram(program);
    Gfx_EnableTexturing(0, tex0 != 0);
    Gfx_BindTexture(0, tex0);
    Gfx_EnableTexturing(1, tex1 != 0);
    Gfx_BindTexture(1, tex1);
    const f32 fw = (f32)w;
    const f32 pos[12] = {0, 0, 0, fw, 0, 0, fw, 1, 0, 0, 1, 0};
    const f32 uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    f32 col[16];
    for (int i = 0; i < 16; ++i) col[i] = colour[i % 4];
    const u16 idx[6] = {0, 1, 3, 3, 1, 2};
    Gfx_DrawIndexed(6, idx, 4, pos, uvs ? uvs : uv, col);
    std::vector<u32> out(w);
    glReadPixels(0, 0, (GLsizei)w, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    Gfx_BindMainTarget();
    Gfx_EnableTexturing(1, false);
    glViewport(0, 0, kWidth, kHeight);
    return out;
}

TEST_F(GfxGl, FontProgramEdgesFollowTheDistanceValue) {
    // The default font style at edge scale 1: a1 = sat((t - 0.5) / 0.375), a2 = sat((t - 0.25) / 0.675).
    SGfxOverlayUniforms& u = g_overlayUniforms;
    const f32 e = 1.0f;
    // At scale 1 this gives -0.5, 2.667, -0.25 and 1.481: an offset and a slope for the inner
    // edge, then the same for the outer one.
    const f32 style[4] = {0.5f / e - 1.0f, 1.0f / ((0.5f / e) * 0.75f), 0.75f / e - 1.0f, 1.0f / ((0.75f / e) * 0.9f)};
    memcpy(u.fontDrawData, style, 16);
    const f32 pri[4] = {1, 0, 0, 1}, sec[4] = {0, 0, 1, 1};
    memcpy(u.fontPriColor, pri, 16);
    memcpy(u.fontSecColor, sec, 16);
    // 64 and 128 lie just above the thresholds 0.25 and 0.5, where each ramp has barely started.
    // 224 is past 0.875, where the inner ramp is already full.
    const u8 distances[8] = {0, 64, 100, 128, 160, 200, 224, 255};
    SGfxTexture* tex = nullptr;
    g_dev.builtins->built[kGfxProg_Font] = true;
    ASSERT_TRUE(Gfx_CreateTexture(&tex, distances, kGfxFormat_R8, 8, 1, 1, kGfxCreate_Mask | (u32)kGfxCreate_Point));
    const f32 white[4] = {1, 1, 1, 1};
    std::vector<u32> got =
        RenderRow(g_dev.builtins->programs[kGfxProg_Font], 8, (u32)Gfx_GetTextureHandle(tex), 0, white);
    auto sat = [](double v) { return std::min(1.0, std::max(0.0, v)); };
    for (int i = 0; i < 8; ++i) {
        const double t = distances[i] / 255.0;
        // For distance 160, t is 0.627, a1 is 0.340 and a2 is 0.559, so red is 87, blue 168 and
        // alpha 143.
        const double a1 = sat((t + style[0]) * style[1]), a2 = sat((t + style[2]) * style[3]);
        const int r = (int)std::lround(a1 * 255.0), b = (int)std::lround((1.0 - a1) * 255.0);
        const int a = (int)std::lround(std::max(a1, a2) * 255.0);
        EXPECT_NEAR((int)(got[i] & 255), r, 1) << i;
        EXPECT_NEAR((int)((got[i] >> 16) & 255), b, 1) << i;
        EXPECT_NEAR((int)(got[i] >> 24), a, 1) << i;
    }
    EXPECT_EQ(got[0], Rgba(0, 0, 255, 0));    // far outside: the outline colour, fully transparent
    EXPECT_EQ(got[7], Rgba(255, 0, 0, 255));  // inside: the primary colour
    Gfx_ReleaseTexture(tex);
}

TEST_F(GfxGl, CryLookupProgramAddressesTheTableByColourAcrossAndIntensityDown) {
    SGfxCryPrograms cry;
    ASSERT_TRUE(Gfx_BuildCryPrograms(&cry)) << g_log;
    // Table texel (x, y) = (x, y, x ^ y).
    std::vector<u32> table(256 * 256);
    // Red and green record the column and row, so a wrong lookup shows in the result which texel
    // was fetched.
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 256; ++x) table[y * 256 + x] = Rgba(x, y, x ^ y);
    SGfxTexture* lookup = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&lookup, table.data(), kGfxFormat_RGBA8, 256, 256, 1,
                                  (u32)kGfxCreate_Point | kGfxCreate_ClampToEdge));
    const u32 words[6][3] = {{0, 0, 0}, {255, 15, 15}, {128, 3, 9}, {1, 15, 0}, {77, 0, 15}, {200, 8, 8}};
    std::vector<u32> texels;
    // The source alpha of 100 differs from the table's 255, so the comparison also proves which of
    // the two alphas the program passes on.
    for (const auto& w : words) texels.push_back(Cry(w[0], w[1], w[2], 100));
    SGfxTexture* src = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&src, texels.data(), kGfxFormat_RGBA8, 6, 1, 1, kGfxCreate_Point));
    const f32 white[4] = {1, 1, 1, 1};
    std::vector<u32> got =
        RenderRow(cry.lookup, 6, (u32)Gfx_GetTextureHandle(src), (u32)Gfx_GetTextureHandle(lookup), white);
    for (int i = 0; i < 6; ++i) {
        // The green nibble forms the high half of the column and the blue one the low half. The
        // word {128, 3, 9} gives column 9 + 48 = 57 and row 128, so blue is 57 ^ 128 = 185.
        const u32 across = words[i][2] | (words[i][1] << 4), down = words[i][0];
        EXPECT_EQ(got[i], Rgba(across, down, across ^ down, 100)) << i << std::hex << " got " << got[i];
    }
    Gfx_ReleaseTexture(src);
    Gfx_ReleaseTexture(lookup);
}

TEST_F(GfxGl, LineProgramFallsOffWithTheDistanceToTheSegment) {
    SGfxOverlayUniforms& u = g_overlayUniforms;
    const f32 draw[4] = {0.5f, 1.0f, 1.0f, 0.5f};  // fall-off 0.5 per pixel past 1 pixel; colour edge at 0.5
    const f32 more[4] = {0, 0, 0, 0};              // no end attenuation
    const f32 pri[4] = {1, 0, 0, 1}, sec[4] = {0, 1, 0, 1};
    memcpy(u.lineDrawData, draw, 16);
    memcpy(u.lineMoreDrawData, more, 16);
    memcpy(u.linePriColor, pri, 16);
    memcpy(u.lineSecColor, sec, 16);
    // A vertical segment at x = 2.5 (end points in the colour), clamp range (0, 1) everywhere.
    const f32 ends[4] = {2.5f, -10.0f, 2.5f, 10.0f};
    const f32 range[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    std::vector<u32> got = RenderRow(g_dev.builtins->programs[kGfxProg_Line], 8, 0, 0, ends, range);
    auto sat = [](double v) { return std::min(1.0, std::max(0.0, v)); };
    for (int i = 0; i < 8; ++i) {
        // Distances are taken from pixel centres. Pixel 3 is 1 away: full alpha, colour halfway
        // between red and green. Pixel 4 is 2 away: alpha one half, colour all green.
        const double d = std::fabs(i + 0.5 - 2.5);
        const double f = 1.0 - sat((d - draw[1]) * draw[0]);
        const double fc = sat((d - draw[3]) * draw[2]);
        EXPECT_NEAR((int)(got[i] & 255), (int)std::lround((1.0 - fc) * 255.0), 1) << i;
        EXPECT_NEAR((int)((got[i] >> 8) & 255), (int)std::lround(fc * 255.0), 1) << i;
        EXPECT_NEAR((int)(got[i] >> 24), (int)std::lround(f * 255.0), 1) << i;
    }
    EXPECT_EQ(got[2] >> 24, 255u);  // on the segment
    EXPECT_EQ(got[6] >> 24, 0u);    // 4 pixels away: gone
}

TEST_F(GfxGl, RadialOutlineWithoutFallOffShowsTheVertexColour) {
    // radOLDrawData.z = 0: no fall-off, so the colour (through HSV and back) comes out gamma-encoded.
    const f32 draw[4] = {3.0f, 0.5f, 0.0f, 2.0f};
    memcpy(g_overlayUniforms.radOLDrawData, draw, 16);
    const f32 colour[4] = {0.2f, 0.5f, 0.8f, 0.6f};
    std::vector<u32> got = RenderRow(g_dev.builtins->programs[kGfxProg_Outline], 8, 0, 0, colour);
    for (int i = 0; i < 8; ++i) {
        for (int c = 0; c < 3; ++c) {
            // For 0.5 the encoded value is 0.73, or 186 as a byte. The allowance of 2 leaves room
            // for error from the HSV round trip.
            const int want = (int)std::lround(std::pow((double)colour[c], 1.0 / 2.2) * 255.0);
            EXPECT_NEAR((int)((got[i] >> (8 * c)) & 255), want, 2) << i << " channel " << c;
        }
        // Alpha is not gamma-encoded: 0.6 times 255 is 153.
        EXPECT_NEAR((int)(got[i] >> 24), 153, 1) << i;
    }
}

TEST_F(GfxGl, DefaultProgramMultipliesTextureAndColour) {
    const u32 texels[4] = {Rgba(255, 255, 255), Rgba(200, 100, 50, 128), Rgba(0, 0, 0, 0), Rgba(10, 20, 30, 40)};
    SGfxTexture* tex = nullptr;
    ASSERT_TRUE(Gfx_CreateTexture(&tex, texels, kGfxFormat_RGBA8, 4, 1, 1, kGfxCreate_Point));
    const f32 colour[4] = {0.5f, 1.0f, 0.25f, 1.0f};
    std::vector<u32> got = RenderRow(g_dev.defaultProgram, 4, (u32)Gfx_GetTextureHandle(tex), 0, colour);
    for (int i = 0; i < 4; ++i)
        for (int lane = 0; lane < 32; lane += 8) {
            // The lane is a bit offset, and lane / 8 picks the matching colour component. Texel 1
            // gives 100, 100, 12.5 and 128; the tolerance of 1 accepts the half rounded either
            // way.
            const int want = (int)std::lround(((texels[i] >> lane) & 255) * colour[lane / 8]);
            EXPECT_NEAR((int)((got[i] >> lane) & 255), want, 1) << i << " lane " << lane;
        }
    Gfx_ReleaseTexture(tex);
}


}  // namespace

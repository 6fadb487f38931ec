// The built-in packages on a real Direct3D 12 device (Wine's d3d12 on vkd3d and lavapipe): every
// package accepted by pipeline creation and read back by D3DDisassemble, the container checksum, and
// each built-in program's arithmetic against a CPU model of what it computes, by drawing a 16 x 16
// quad with point sampling and reading the target back.
#include <cmath>
#include <cstring>
#include <functional>

#include "tests/plugins/video_d3d12/d3d12_fixture.h"

using namespace d3d12test;

namespace {

// One bench, with its device and queue, serves every test of a suite. Programs inherits the static
// set-up and tear-down from D3D12Programs, so GoogleTest runs the pair once for each of the two
// suites, and Create has to work again after a Destroy.
D3D12Bench g_bench;

// Base of both suites: the GlLayer fixture supplies the layer that links packages, g_bench the
// device that draws with them. Tests that only need a pipeline or the compute shader use it
// directly; the arithmetic tests go through Programs.
class D3D12Programs : public GlLayer {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(g_bench.Create()) << g_bench.failure;
    }
    static void TearDownTestSuite() { g_bench.Destroy(); }
    // A fatal failure here keeps the test body from running, so no test reaches the bench without
    // a device even if the suite's set-up failed.
    void SetUp() override {
        GlLayer::SetUp();
        ASSERT_NE(g_bench.device, nullptr);
    }
};

// ---- CPU model helpers -------------------------------------------------------------------------

struct SColour {
    // Channels as the shader sees them: doubles that may leave 0..1 between steps. The models
    // clamp explicitly where the program does, and Pack clamps once more for the RGBA8 target.
    double r, g, b, a;
};
double Sat(double x) { return x < 0 ? 0 : x > 1 ? 1 : x; }
// Channel 0 is the low byte (red), 3 the high byte (alpha): channel 0 of 0xFFE8F0F8 is 0xF8, so
// 248 / 255 = 0.973.
double Unorm(u32 texel, int channel) { return ((texel >> (8 * channel)) & 0xFF) / 255.0; }
SColour FromTexel(u32 t) { return {Unorm(t, 0), Unorm(t, 1), Unorm(t, 2), Unorm(t, 3)}; }
// Rounds to the nearest level as a UNORM target does: 0.5 becomes 127.5 and then 128. Clamping
// first keeps the cast to u32 off negative values and each channel inside its own byte.
u32 Pack(SColour c) {
    auto b = [](double v) { return (u32)std::lround(Sat(v) * 255.0); };
    return b(c.r) | b(c.g) << 8 | b(c.b) << 16 | b(c.a) << 24;
}
// Linear light here is a plain power of 2.2, not the piecewise sRGB curve, and alpha is left
// alone. Gam is the inverse and needs channels that are not negative, or pow gives NaN.
SColour Lin(SColour c) { return {std::pow(c.r, 2.2), std::pow(c.g, 2.2), std::pow(c.b, 2.2), c.a}; }
SColour Gam(SColour c) { return {std::pow(c.r, 1 / 2.2), std::pow(c.g, 1 / 2.2), std::pow(c.b, 1 / 2.2), c.a}; }
SColour Mul(SColour x, SColour y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }
SColour SatC(SColour c) { return {Sat(c.r), Sat(c.g), Sat(c.b), Sat(c.a)}; }
// Blends alpha along with the colour and does not clamp t: 0 gives x, 1 gives y.
SColour Mix(SColour x, SColour y, double t) {
    return {x.r + t * (y.r - x.r), x.g + t * (y.g - x.g), x.b + t * (y.b - x.b), x.a + t * (y.a - x.a)};
}

constexpr u32 kDiscarded = 0xFFFFFFFF;  // the model's answer for a pixel the alpha test removes
// The model's answer for a pixel whose alpha lies on the alpha test's threshold (two texels' alphas
// averaging 127.5 / 255): the GPU's rounding decides, either answer is right.
constexpr u32 kAtThreshold = 0xFFFFFFFE;

// A fixed bit mixer, so every run sees the same noise. Each step is reversible (a shift-xor or an
// odd factor modulo 2^32), so different inputs give different outputs; 0 stays 0.
u32 Hash(u32 x) {
    x ^= x >> 16;
    x *= 0x7FEB352D;
    x ^= x >> 15;
    x *= 0x846CA68B;
    x ^= x >> 16;
    return x;
}

// The product wraps modulo 2^32 on purpose; the factor is odd, so within one texture no two texels
// share a hash input. Alpha is noise too, which gives the alpha-test variants both kept and
// discarded pixels.
STexture Noise(u32 w, u32 h, u32 seed) {
    STexture t{w, h, std::vector<u32>(w * h)};
    for (u32 i = 0; i < w * h; ++i) t.texels[i] = Hash(i * 2654435761u + seed);
    return t;
}

// Writes one uniform (the package's "pushvars_" variable) into a shader's constant-buffer copy.
void SetUniform(CGLShader* shader, const char* name, const f32* values, u32 count) {
    // The name leads to the variable, the variable to its constant buffer, and startOffset to its
    // place there. Only the shader's own copy is written, so uniforms have to be set before the
    // draw that should see them and stay set for later draws. The count is in floats of four bytes
    // and must not exceed the variable's size.
    const u32 index = shader->variableNames.at(std::string("pushvars_") + name);
    SConstantBufferCopy& copy = shader->cbuffers[shader->variableBuffers[index]];
    std::memcpy(copy.data.get() + shader->variables[index]->startOffset, values, count * 4);
}
void SetVec4(CGLShader* shader, const char* name, f32 x, f32 y, f32 z, f32 w) {
    const f32 v[4] = {x, y, z, w};
    SetUniform(shader, name, v, 4);
}

// A quad over the whole target in pixel units (origin top-left), texture coordinates 0..1, one colour.
void PixelQuad(SDraw& d, CGLShader* vertex, SColour colour) {
    const f32 W = (f32)d.width, H = (f32)d.height;
    // The last four numbers are the translation. With W = H = 16, x = 0, 8, 16 goes to -1, 0, 1,
    // while y = 0 goes to +1 and y = 16 to -1, because clip space points up and pixel rows run
    // down.
    const f32 mvp[16] = {2 / W, 0, 0, 0, 0, -2 / H, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    SetUniform(vertex, "mvp", mvp, 16);
    const f32 xs[4] = {0, W, W, 0}, ys[4] = {0, 0, H, H};
    // The corner order is the one SDraw asks for. A pixel centre gets the coordinate (x + 0.5) /
    // 16, the centre of texel x in a 16-texel texture, so pixel and texel match one to one and the
    // models may index texels[y * 16 + x] directly.
    for (int i = 0; i < 4; ++i) {
        d.quad[i] = {{xs[i], ys[i], 0}, {xs[i] / W, ys[i] / H},
                     {(f32)colour.r, (f32)colour.g, (f32)colour.b, (f32)colour.a}};
    }
}

// What a test needs to set uniforms. The companion is the alpha-test counterpart of the fragment
// shader and holds its own constant-buffer copy, so a fragment uniform must be written to both or
// the variant draws with other values.
struct SRun {
    u32 program;
    CGLShader* fragment;
    CGLShader* vertex;
    CGLShader* companion;
};

// Draws with the program (and with its alpha-test variant) and compares every pixel with the model.
void Check(const SDraw& draw, const std::function<u32(u32 x, u32 y)>& model, int tolerance,
           const std::function<u32(u32 x, u32 y)>& variantModel = nullptr) {
    // The variant is drawn only when the caller gives a model for it.
    for (int variant = 0; variant < (variantModel ? 2 : 1); ++variant) {
        SCOPED_TRACE(variant ? "alpha-test variant" : "program");
        const std::vector<u32> got = g_bench.Render(draw, variant == 1);
        // Render's answer has another size when no pipeline could be made, and indexing it below
        // would run past its end. The assertion leaves only Check, not the test that called it.
        ASSERT_EQ(got.size(), draw.width * draw.height) << "no pipeline";
        int bad = 0;
        for (u32 y = 0; y < draw.height; ++y) {
            for (u32 x = 0; x < draw.width; ++x) {
                u32 want = variant ? variantModel(x, y) : model(x, y);
                // The threshold mark has to be handled before any comparison, since as a colour it
                // means nothing.
                if (want == kAtThreshold) continue;
                // A discarded pixel keeps what the target was cleared to, so the clear colour is
                // what must be read back.
                if (want == kDiscarded) want = draw.clear;
                const u32 have = got[y * draw.width + x];
                for (int c = 0; c < 4; ++c) {
                    const int d = (int)((have >> (8 * c)) & 0xFF) - (int)((want >> (8 * c)) & 0xFF);
                    // The count rises only for a channel outside the tolerance, because && stops
                    // earlier otherwise. The first eight are printed in full; the rest only add to
                    // the total checked below. One pixel can count up to four times.
                    if (std::abs(d) > tolerance && bad++ < 8) {
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": got " << std::hex
                                      << have << " want " << want;
                    }
                }
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

// The alpha test of the variants: what is not above 0.5 is discarded.
u32 AlphaTested(u32 out, double alpha) {
    // The band is a quarter of an 8-bit level on each side. Alphas read straight from a texel
    // never fall in it: 127 / 255 and 128 / 255 both lie half a level from 0.5, so 127 is
    // discarded and 128 kept. Only computed alphas, such as averages, can be undecided.
    if (std::abs(alpha - 0.5) < 0.25 / 255) return kAtThreshold;
    return alpha > 0.5 ? out : kDiscarded;
}

// Whether descriptor tables reach the shaders here: one white texel drawn through the default program.
// Wine 8.0's stock d3d12 on lavapipe drops every table (textures read 0) in whatever shape it is bound
// (d3d12_table_probe_tests.cpp says why); the draws that sample are skipped there, with the reason,
// rather than failed.
bool DescriptorTablesWork(GlLayer& layer) {
    // The answer depends on the platform, not on the test, so it is found once per process: -1
    // means not yet tried, then 0 or 1 is kept.
    static int known = -1;
    if (known < 0) {
        const u32 p = layer.Link(kShaderPkg_TexturedPS, kShaderPkg_TexturedPSSize, kShaderPkg_TexturedVS,
                                 kShaderPkg_TexturedVSSize);
        SDraw d;
        d.program = Gl_FindProgram(g_glCurrentContext, p);
        PixelQuad(d, Gl_FindShader(g_glCurrentContext, d.program->vertexShader), {1, 1, 1, 1});
        // White times white must read back as white, while a dropped table samples 0 and leaves
        // black. The draw is made without the alpha test, so that black is written rather than
        // discarded. An empty answer from Render counts as not working as well.
        d.textures[0] = {1, 1, {0xFFFFFFFFu}};
        const std::vector<u32> got = g_bench.Render(d, false);
        known = !got.empty() && got[0] == 0xFFFFFFFFu;
    }
    return known == 1;
}
// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body,
// ahead of the work; inside a helper it would leave only the helper. The semicolon after the use
// ends the statement.
#define KORV_NEEDS_TABLES()                                                                               \
    if (!DescriptorTablesWork(*this))                                                                     \
    GTEST_SKIP() << "descriptor tables are dropped by this platform's d3d12 (textures read 0)"

// The steps the arithmetic tests share. A test calls Make, then Draw, fills in textures and
// uniforms, and hands the SDraw with its models to Check.
class Programs : public D3D12Programs {
protected:
    // Looks the shaders up through the linked program, so the uniforms a test sets land in the
    // very shaders it draws with. The package pair must link, as the program is used at once.
    SRun Make(const u8* fragment, u32 fragmentSize, const u8* vertex, u32 vertexSize) {
        const u32 p = Link(fragment, fragmentSize, vertex, vertexSize);
        CGLProgram* prog = Program(p);
        return {p, Shader(prog->fragmentShader), Shader(prog->vertexShader),
                Shader(Shader(prog->fragmentShader)->companion)};
    }
    // Writes the mvp into the run's vertex shader as a side effect and leaves both textures empty
    // for the caller. The program is held by pointer, so it has to outlive the draw.
    SDraw Draw(const SRun& run, SColour colour) {
        SDraw d;
        d.program = Program(run.program);
        PixelQuad(d, run.vertex, colour);
        return d;
    }
};

// ---- acceptance, disassembly, checksum ---------------------------------------------------------

TEST_F(D3D12Programs, EveryBuiltinPackageMakesAPipelineAndDisassembles) {
    for (const SBuiltinProgram& prog : kBuiltinPrograms) {
        SCOPED_TRACE(prog.role);
        const u32 p = Link(prog.fragment, prog.fragmentSize, prog.vertex, prog.vertexSize);
        const CGLProgram* program = Program(p);
        ASSERT_TRUE(program && program->alphaTestVariant);
        // The cast gives both entries one type, which the braced list needs to be deduced.
        for (const CGLProgram* pr : {program, (const CGLProgram*)program->alphaTestVariant.get()}) {
            const CGLShader* f = Shader(pr->fragmentShader);
            const CGLShader* v = Shader(pr->vertexShader);
            ID3D12PipelineState* pso = nullptr;
            EXPECT_EQ(g_bench.MakePipeline(pr, v, f, &pso), S_OK);
            SafeRelease(pso);
            const std::string ps = Disassemble(f->bytecode.get(), f->bytecodeSize);
            const std::string vs = Disassemble(v->bytecode.get(), v->bytecodeSize);
            EXPECT_NE(ps.find("ps_5_0"), std::string::npos) << ps;
            EXPECT_NE(vs.find("vs_5_0"), std::string::npos) << vs;
            // The declaration of a system-value output: a vertex stage without a position could
            // not feed the rasteriser.
            EXPECT_NE(vs.find("dcl_output_siv"), std::string::npos) << vs;
            EXPECT_NE(ps.find("ret"), std::string::npos) << ps;
            // vkd3d's disassembler spells the discard "texkill".
            const bool kills = ps.find("discard") != std::string::npos || ps.find("texkill") != std::string::npos;
            // The discard must be in the variant and nowhere else; pr != program is true only for
            // the variant, so the test fails both for a missing kill and for one in the plain
            // program.
            EXPECT_EQ(kills, pr != program) << ps;
        }
    }
    ID3D12PipelineState* pso = nullptr;
    // The mip generator is a compute shader and belongs to no program pair, so the loop above does
    // not reach it.
    EXPECT_EQ(g_bench.MakeComputePipeline(kMipGenerateCS, kMipGenerateCSSize, &pso), S_OK);
    SafeRelease(pso);
    const std::string cs = Disassemble(kMipGenerateCS, kMipGenerateCSSize);
    EXPECT_NE(cs.find("cs_5_0"), std::string::npos) << cs;
    EXPECT_NE(cs.find("dcl_thread_group 8, 8, 1"), std::string::npos) << cs;
}

// The checksum's last block takes two forms by the bytes left after the whole 64-byte blocks (fewer
// than 56, or 56 and more); containers of both are accepted, and one changed bit of either refused.
TEST_F(D3D12Programs, TheContainerChecksumHoldsOnBothPaddingBranches) {
    const SBuiltinShaderBlob* branch[2] = {};
    // A blob is either a package, whose primary bytecode is what counts, or is measured whole when
    // it does not parse as one.
    for (const SBuiltinShaderBlob& b : kBuiltinShaderBlobs) {
        SShaderPackage pkg;
        u32 size = b.size;
        if (Gl_ParseShaderPackage(b.data, b.size, &pkg)) size = pkg.primary.bytecodeSize;
        // The checksum covers what follows the first 20 bytes, the four-byte tag and the 16-byte
        // checksum itself. A container of 1000 bytes leaves 980 % 64 = 20 and goes to slot 0; one
        // of 1040 leaves 1020 % 64 = 60 and goes to slot 1.
        const u32 rest = (size - 20) % 64;
        // Keeps the first blob found for each slot, and only pixel shaders, because the bytes are
        // used as the pixel stage below.
        if (!branch[rest >= 56] && std::strstr(b.name, "PS")) branch[rest >= 56] = &b;
    }
    ASSERT_TRUE(branch[0] && branch[1]) << "the built-in pixel shaders no longer cover both branches";
    const u32 v = Load(kGL_VertexShader, kShaderPkg_TexturedVS, kShaderPkg_TexturedVSSize);
    for (const SBuiltinShaderBlob* b : branch) {
        SCOPED_TRACE(b->name);
        SShaderPackage pkg;
        ASSERT_TRUE(Gl_ParseShaderPackage(b->data, b->size, &pkg));
        std::vector<u8> code(pkg.primary.bytecode, pkg.primary.bytecode + pkg.primary.bytecodeSize);
        // Paired with a vertex stage whose outputs it may not read: the pipeline only needs to parse.
        const std::vector<SGLInputElement> layout = {{"TEXCOORD", 0, kDxgi_R32G32B32_Float, 0, 0, 0, 0},
                                                     {"TEXCOORD", 1, kDxgi_R32G32_Float, 0, 12, 0, 0},
                                                     {"TEXCOORD", 2, kDxgi_R32G32B32A32_Float, 0, 20, 0, 0}};
        const CGLShader* vs = Shader(v);
        ID3D12PipelineState* pso = nullptr;
        // The unchanged bytes have to pass first, otherwise the refusals below would prove
        // nothing. The layout's offsets 0, 12 and 20 follow SVertex: three floats, then two, then
        // four.
        EXPECT_EQ(g_bench.MakePipelineFromBytes(vs->bytecode.get(), vs->bytecodeSize, code.data(), (u32)code.size(),
                                                layout, &pso),
                  S_OK);
        SafeRelease(pso);
        EXPECT_FALSE(Disassemble(code.data(), (u32)code.size()).empty());
        // Bytes 4 and 19 are the first and last of the stored checksum. Changing them leaves the
        // shader code intact, so a refusal comes from comparing the checksum and not from a broken
        // instruction.
        for (size_t at : {4u, 19u}) {
            std::vector<u8> bad = code;
            bad[at] ^= 0x10;
            EXPECT_TRUE(FAILED(g_bench.MakePipelineFromBytes(vs->bytecode.get(), vs->bytecodeSize, bad.data(),
                                                             (u32)bad.size(), layout, &pso)))
                << "checksum byte " << at;
            // Does nothing after the expected refusal, but frees the pipeline if one was made
            // after all and leaves the pointer null for the next round.
            SafeRelease(pso);
        }
    }
}

// ---- the programs' arithmetic ------------------------------------------------------------------

TEST_F(Programs, TexturedIsTextureTimesColourAndItsVariantTestsTheTexelsAlpha) {
    KORV_NEEDS_TABLES();
    SRun run = Make(kShaderPkg_TexturedPS, kShaderPkg_TexturedPSSize, kShaderPkg_TexturedVS, kShaderPkg_TexturedVSSize);
    const SColour colour = {0.5, 1.0, 0.25, 0.75};
    SDraw d = Draw(run, colour);
    d.textures[0] = Noise(16, 16, 1);
    // Noise need not contain the two alphas next to the threshold, so they are planted: 127 / 255
    // = 0.498 must go and 128 / 255 = 0.502 must stay.
    d.textures[0].texels[0] = (d.textures[0].texels[0] & 0x00FFFFFF) | 127u << 24;  // the threshold's sides
    d.textures[0].texels[1] = (d.textures[0].texels[1] & 0x00FFFFFF) | 128u << 24;
    auto model = [&](u32 x, u32 y) { return Pack(SatC(Mul(FromTexel(d.textures[0].texels[y * 16 + x]), colour))); };
    // The variant tests the texel's alpha before the colour is multiplied in: texel 1 has alpha
    // 128 and is kept, although its output alpha is 128 * 0.75 = 96, below the threshold. The HDR
    // test passes the product instead.
    Check(d, model, 1, [&](u32 x, u32 y) { return AlphaTested(model(x, y), Unorm(d.textures[0].texels[y * 16 + x], 3)); });
}

TEST_F(Programs, HdrOutputRaisesTheLinearColourToGammaAndScales) {
    KORV_NEEDS_TABLES();
    SRun run = Make(kShaderPkg_HdrPS, kShaderPkg_HdrPSSize, kShaderPkg_HdrVS, kShaderPkg_HdrVSSize);
    const SColour colour = {0.9, 0.8, 1.0, 1.0};
    SDraw d = Draw(run, colour);
    d.textures[0] = Noise(16, 16, 2);
    SetVec4(run.fragment, "hdrInfo", 0.8f, 1.25f, 0, 0);
    SetVec4(run.companion, "hdrInfo", 0.8f, 1.25f, 0, 0);
    // The first number of hdrInfo is the exponent, the second the scale: a linear 0.5 gives
    // 0.5^0.8 = 0.574, times 1.25 = 0.718. Results above 1 are clamped by Pack, and alpha gets
    // neither step.
    auto shade = [&](u32 x, u32 y) {
        const SColour s = Mul(Lin(FromTexel(d.textures[0].texels[y * 16 + x])), colour);
        return SColour{std::pow(s.r, 0.8) * 1.25, std::pow(s.g, 0.8) * 1.25, std::pow(s.b, 0.8) * 1.25, s.a};
    };
    Check(d, [&](u32 x, u32 y) { return Pack(shade(x, y)); }, 1,
          [&](u32 x, u32 y) { return AlphaTested(Pack(shade(x, y)), shade(x, y).a); });
}

TEST_F(Programs, FontDrawsTheDistanceFieldWithAnOutlineBand) {
    KORV_NEEDS_TABLES();
    SRun run = Make(kShaderPkg_FontPS, kShaderPkg_FontPSSize, kShaderPkg_FontVS, kShaderPkg_FontVSSize);
    const SColour colour = {1.0, 0.9, 0.8, 1.0};
    SDraw d = Draw(run, colour);
    d.textures[0] = Noise(16, 16, 3);
    const SColour pri = {0.9, 0.2, 0.1, 1.0}, sec = {0.1, 0.3, 0.8, 0.6};
    const double data[4] = {-0.5, 4.0, -0.3, 2.5};
    for (CGLShader* s : {run.fragment, run.companion}) {
        SetVec4(s, "fontDrawData", (f32)data[0], (f32)data[1], (f32)data[2], (f32)data[3]);
        SetVec4(s, "fontPriColor", (f32)pri.r, (f32)pri.g, (f32)pri.b, (f32)pri.a);
        SetVec4(s, "fontSecColor", (f32)sec.r, (f32)sec.g, (f32)sec.b, (f32)sec.a);
    }
    auto shade = [&](u32 x, u32 y) {
        const double t = Unorm(d.textures[0].texels[y * 16 + x], 0);
        // Each ramp is an offset and a slope. For t = 0.6, a1 = 0.1 * 4 = 0.4 and a2 = 0.3 * 2.5 =
        // 0.75, so the colour is 40 % primary at alpha 0.75. Between 0.3 and 0.5, a1 is 0 while a2
        // already rises: that stretch is the outline in the secondary colour.
        const double a1 = Sat((t + data[0]) * data[1]), a2 = Sat((t + data[2]) * data[3]);
        const SColour rgb = Mix(sec, pri, a1);
        return SatC(Mul({rgb.r, rgb.g, rgb.b, std::max(a1, a2)}, colour));
    };
    Check(d, [&](u32 x, u32 y) { return Pack(shade(x, y)); }, 1,
          [&](u32 x, u32 y) { return AlphaTested(Pack(shade(x, y)), shade(x, y).a); });
}

TEST_F(Programs, LineMeasuresTheDistanceToItsSegment) {
    SRun run = Make(kShaderPkg_LinePS, kShaderPkg_LinePSSize, kShaderPkg_LineVS, kShaderPkg_LineVSSize);
    const double A[2] = {3.0, 4.0}, B[2] = {12.0, 10.0};
    // The vertex colour carries the end points in pixels, not a colour. All four corners hold the
    // same values, so interpolation hands every pixel the same A and B. No texture is read, which
    // is why this test runs without descriptor tables.
    SDraw d = Draw(run, {A[0], A[1], B[0], B[1]});
    for (SVertex& v : d.quad) v.uv[0] = 0, v.uv[1] = 1;  // the clamp range: the segment itself
    const double ld[4] = {0.5, 1.5, 1.0, 2.5}, lm[4] = {8.0, 8.0, -2.0, 0.08};
    const SColour pri = {1.0, 0.5, 0.0, 1.0}, sec = {0.0, 0.4, 1.0, 0.8};
    for (CGLShader* s : {run.fragment, run.companion}) {
        SetVec4(s, "lineDrawData", (f32)ld[0], (f32)ld[1], (f32)ld[2], (f32)ld[3]);
        SetVec4(s, "lineMoreDrawData", (f32)lm[0], (f32)lm[1], (f32)lm[2], (f32)lm[3]);
        SetVec4(s, "linePriColor", (f32)pri.r, (f32)pri.g, (f32)pri.b, (f32)pri.a);
        SetVec4(s, "lineSecColor", (f32)sec.r, (f32)sec.g, (f32)sec.b, (f32)sec.a);
    }
    auto shade = [&](u32 x, u32 y) {
        const double p[2] = {x + 0.5, y + 0.5}, dd[2] = {B[0] - A[0], B[1] - A[1]};
        // The lower bound keeps the division below defined when both ends coincide; here the
        // squared length is 81 + 36 = 117.
        const double L = std::max(dd[0] * dd[0] + dd[1] * dd[1], 0.0001);
        const double t = std::clamp(((p[0] - A[0]) * dd[0] + (p[1] - A[1]) * dd[1]) / L, 0.0, 1.0);
        const double dist = std::hypot(p[0] - (A[0] + dd[0] * t), p[1] - (A[1] + dd[1] * t));
        // Coverage is full up to 1.5 pixels from the segment, half at 2.5 and gone at 3.5. The
        // colour turns from primary to secondary over 2.5 to 3.5, so only the fading rim shows the
        // secondary one.
        double f = 1 - Sat((dist - ld[1]) * ld[0]);
        const double fc = Sat((dist - ld[3]) * ld[2]);
        const SColour c = Mix(pri, sec, fc);
        // A second fade, around the point (8, 8): none within 2 pixels, complete at 14.5. At
        // distance 7 it is 1 - 5 * 0.08 = 0.6, which enters squared as 0.36.
        const double att = 1 - Sat((std::hypot(p[0] - lm[0], p[1] - lm[1]) + lm[2]) * lm[3]);
        f *= att * att;
        return SColour{c.r, c.g, c.b, c.a * f};
    };
    Check(d, [&](u32 x, u32 y) { return Pack(shade(x, y)); }, 1,
          [&](u32 x, u32 y) { return AlphaTested(Pack(shade(x, y)), shade(x, y).a); });
}

TEST_F(Programs, MirrorBlendAveragesTheTexelAndItsMirrorInLinearLight) {
    KORV_NEEDS_TABLES();
    SRun run = Make(kShaderPkg_MirrorBlendPS, kShaderPkg_MirrorBlendPSSize, kShaderPkg_MirrorBlendVS,
                    kShaderPkg_MirrorBlendVSSize);
    const SColour colour = {1.0, 0.7, 0.9, 1.0};
    SDraw d = Draw(run, colour);
    d.textures[0] = Noise(16, 16, 5);
    // Point sampling with clamped addressing, which the mirrored coordinate needs because it
    // leaves 0..1.
    auto texel = [&](double u, double v) {
        const int x = std::clamp((int)std::floor(u * 16), 0, 15), y = std::clamp((int)std::floor(v * 16), 0, 15);
        return FromTexel(d.textures[0].texels[y * 16 + x]);
    };
    auto shade = [&](u32 x, u32 y) {
        const double u = (x + 0.5) / 16, v = (y + 0.5) / 16;
        // Pixel 0 has u = 0.03125 and its mirror 0.472, texel 7. From u of about 0.556 on, the
        // mirror is negative and the clamp holds it at texel 0.
        const SColour a = Lin(texel(u, v)), b = Lin(texel(0.5 - 0.9 * u, 0.5 - 0.9 * v));
        const SColour s = Mix(a, b, 0.5);
        return SatC(Gam(Mul(s, colour)));
    };
    Check(d, [&](u32 x, u32 y) { return Pack(shade(x, y)); }, 1,
          [&](u32 x, u32 y) { return AlphaTested(Pack(shade(x, y)), shade(x, y).a); });
}

TEST_F(Programs, RadialOutlineFallsOffFromItsCentreWithTheScanLineRipple) {
    KORV_NEEDS_TABLES();
    SRun run = Make(kShaderPkg_RadialOutlinePS, kShaderPkg_RadialOutlinePSSize, kShaderPkg_RadialOutlineVS,
                    kShaderPkg_RadialOutlineVSSize);
    const SColour colour = {0.8, 0.4, 0.2, 0.9};  // handed on as HSV and turned back per pixel
    SDraw d = Draw(run, colour);
    d.textures[0] = Noise(16, 16, 6);
    const double od[4] = {7.0, 9.0, 0.12, 1.5};
    for (CGLShader* s : {run.fragment, run.companion}) SetVec4(s, "radOLDrawData", 7.0f, 9.0f, 0.12f, 1.5f);
    auto shade = [&](u32 x, u32 y) {
        const double px = x + 0.5, py = y + 0.5;
        double ox = (px - od[0]) * 0.5;
        const double oy = (py - od[1]) * 0.5;
        // At pixel centres the sine is +0.707 for two rows and -0.707 for the next two, so the
        // horizontal offset is stretched by 1.53 and then shrunk to 0.47 in turn: the ripple.
        ox *= 1 + 0.75 * std::sin(py * 3.1415926 * 0.5);
        const double f = std::pow(1 - Sat(std::hypot(ox, oy) * od[2]), od[3]);
        const SColour s = Mul(Mul(FromTexel(d.textures[0].texels[y * 16 + x]), colour), {f, f, f, 1});
        // Clamped before the gamma step, and the falloff multiplies only the colour, so alpha
        // stays texel times vertex alpha.
        return Gam(SatC(s));
    };
    Check(d, [&](u32 x, u32 y) { return Pack(shade(x, y)); }, 1,
          [&](u32 x, u32 y) { return AlphaTested(Pack(shade(x, y)), shade(x, y).a); });
}

TEST_F(Programs, EffectBlendsTwoTexturesAndKeepsTheDarkerHighlights) {
    KORV_NEEDS_TABLES();
    SRun run = Make(kShaderPkg_EffectPS, kShaderPkg_EffectPSSize, kShaderPkg_EffectVS, kShaderPkg_EffectVSSize);
    const SColour colour = {0.9, 1.0, 0.5, 0.8};
    SDraw d = Draw(run, colour);
    // One texel each: every coordinate the vertex stage turns reads the same pair.
    d.textures[0] = {1, 1, {0xFFE8F0F8u}};
    d.textures[1] = {1, 1, {0xFFC0D8F4u}};
    SetVec4(run.vertex, "effData0", 0.1f, 0.2f, -0.1f, 0.3f);
    SetVec4(run.vertex, "effData2", -2.0f, -2.0f, 0.5f, -0.7f);
    const double e1[4] = {0, 0, 0.25, 0.75};
    for (CGLShader* s : {run.fragment, run.companion}) SetVec4(s, "effData1", 0, 0, 0.25f, 0.75f);
    const SColour t0 = FromTexel(d.textures[0].texels[0]), t1 = FromTexel(d.textures[1].texels[0]);
    const SColour s1 = Mix(t0, t1, e1[2]), s2 = Mix(t0, t1, e1[3]);
    // The eighth power times 16 reaches 1 at 0.7071 and gives 0.27 at 0.6, so only bright values
    // survive. Taking the minimum first means both blends must be bright.
    auto c = [](double a, double b) { return Sat(std::pow(std::min(a, b), 8) * 16); };
    const SColour out = {c(s1.r, s2.r) * colour.r, c(s1.g, s2.g) * colour.g, c(s1.b, s2.b) * colour.b, colour.a};
    Check(d, [&](u32, u32) { return Pack(out); }, 1, [&](u32, u32) { return AlphaTested(Pack(out), out.a); });
}

// The effect's vertex stage: each coordinate set turned about its centre. A gradient texture read
// through one set (the other reads white, so the darker is the gradient) shows which texel each pixel's
// interpolated coordinate hit; the model interpolates the model's corner values over the two triangles.
TEST_F(Programs, EffectTurnsEachCoordinateSetAboutItsCentre) {
    KORV_NEEDS_TABLES();
    SRun run = Make(kShaderPkg_EffectPS, kShaderPkg_EffectPSSize, kShaderPkg_EffectVS, kShaderPkg_EffectVSSize);
    SDraw d = Draw(run, {1, 1, 1, 1});
    STexture gradient{16, 16, std::vector<u32>(256)};
    for (u32 i = 0; i < 256; ++i) {
        // One texel to the right adds 2 and one row down adds 1, so a coordinate that lands on a
        // neighbouring texel changes the result.
        const u32 v = 138 + (i % 16) * 2 + i / 16;  // 0.54 .. 0.72: apart after ^8 * 16, little saturated
        gradient.texels[i] = v | v << 8 | v << 16 | 0xFF000000u;
    }
    const STexture white{1, 1, {0xFFFFFFFFu}};
    const double off[4] = {0.05, -0.1, -0.15, 0.2}, centre[2] = {-0.2, 0.5}, angle[2] = {0.3, -0.45};
    SetVec4(run.vertex, "effData0", (f32)off[0], (f32)off[1], (f32)off[2], (f32)off[3]);
    SetVec4(run.vertex, "effData2", (f32)centre[0], (f32)centre[1], (f32)angle[0], (f32)angle[1]);
    for (int set = 0; set < 2; ++set) {
        SCOPED_TRACE(set == 0 ? "first set" : "second set");
        // Set 0 reads defaultTexture (the gradient) with weight 0 of secTexture; set 1 the other way.
        d.textures[0] = set == 0 ? gradient : white;
        d.textures[1] = set == 0 ? white : gradient;
        for (CGLShader* s : {run.fragment, run.companion}) SetVec4(s, "effData1", 0, 0, 0, 1);
        // The corners' coordinates, as the vertex stage computes them.
        double cu[4], cv[4];
        for (int i = 0; i < 4; ++i) {
            const double ox = off[2 * set], oy = off[2 * set + 1];
            // The offset moves corner and centre alike and cancels in their difference, so it only
            // shifts the result. The difference is scaled to length one before it is turned. First
            // corner, first set: (0.2, -0.5) becomes (0.371, -0.928), turned by 0.3 it is (0.629,
            // -0.777), and the centre at (-0.15, 0.4) brings it to (0.479, -0.377).
            const double u = d.quad[i].uv[0] + ox, v = d.quad[i].uv[1] + oy;
            const double ax = centre[0] + ox, ay = centre[1] + oy;
            const double len = std::hypot(u - ax, v - ay), x = (u - ax) / len, y = (v - ay) / len;
            const double c = std::cos(angle[set]), sn = std::sin(angle[set]);
            cu[i] = ax + c * x - sn * y;
            cv[i] = ay + sn * x + c * y;
        }
        // Rendered directly instead of through Check, because a pixel here may have several right
        // answers.
        const std::vector<u32> got = g_bench.Render(d, false);
        ASSERT_EQ(got.size(), 256u);
        int bad = 0;
        for (u32 py = 0; py < 16; ++py) {
            for (u32 px = 0; px < 16; ++px) {
                // Triangles (0, 1, 2) above the diagonal and (0, 2, 3) below it, affine in screen space.
                const double x = (px + 0.5) / 16, y = (py + 0.5) / 16;
                const int b = x >= y ? 1 : 3, c = 2;
                // Weights of the corners 0, b and 2. Pixel (12, 4) has x = 0.78125 and y =
                // 0.28125, so wb = 0.5, wc = 0.28125 and wa = 0.21875; they add up to 1 in both
                // triangles.
                const double wb = x >= y ? x - y : y - x, wc = x >= y ? y : x, wa = 1 - wb - wc;
                const double u = wa * cu[0] + wb * cu[b] + wc * cu[c], v = wa * cv[0] + wb * cv[b] + wc * cv[c];
                bool matched = false;
                // A coordinate within a hair of a texel edge may land on either side.
                for (double du : {-1e-4, 0.0, 1e-4}) {
                    for (double dv : {-1e-4, 0.0, 1e-4}) {
                        const int tx = std::clamp((int)std::floor((u + du) * 16), 0, 15);
                        const int ty = std::clamp((int)std::floor((v + dv) * 16), 0, 15);
                        const double t = Unorm(gradient.texels[ty * 16 + tx], 0);
                        const double out = Sat(std::pow(t, 8) * 16);
                        const u32 want = Pack({out, out, out, 1});
                        // The gradient is grey, so the low byte speaks for all three colour
                        // channels. One of the nine nearby coordinates matching within a level is
                        // enough.
                        matched |= std::abs((int)(got[py * 16 + px] & 0xFF) - (int)(want & 0xFF)) <= 1;
                    }
                }
                if (!matched && bad++ < 6) {
                    ADD_FAILURE() << px << "," << py << " got " << std::hex << got[py * 16 + px] << std::dec
                                  << " at u " << u << " v " << v;
                }
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST_F(Programs, CircleDrawsARingWithWedgesAndGaps) {
    KORV_NEEDS_TABLES();
    SRun run = Make(kShaderPkg_CirclePS, kShaderPkg_CirclePSSize, kShaderPkg_CircleVS, kShaderPkg_CircleVSSize);
    const SColour colour = {1.0, 0.9, 0.7, 1.0};
    SDraw d = Draw(run, colour);
    d.textures[0] = Noise(16, 16, 8);
    // C is the ring: centre (8, 8), radius 5, half width 3. The last two numbers of C2 are the
    // wedge period and its reciprocal, and have to be changed together.
    const double C[4] = {8.0, 8.0, 5.0, 3.0}, C2[4] = {0.6, 0, 1.0471976, 0.95492966}, C3[4] = {0.2, 0.9, 0.3, 1.0},
                 C4[4] = {0.1, 0.2, 0.9, 0};
    for (CGLShader* s : {run.fragment, run.companion}) {
        SetVec4(s, "circleDrawData", (f32)C[0], (f32)C[1], (f32)C[2], (f32)C[3]);
        SetVec4(s, "circleDrawData2", (f32)C2[0], (f32)C2[1], (f32)C2[2], (f32)C2[3]);
        SetVec4(s, "circleDrawData3", (f32)C3[0], (f32)C3[1], (f32)C3[2], (f32)C3[3]);
        SetVec4(s, "circleDrawData4", (f32)C4[0], (f32)C4[1], (f32)C4[2], (f32)C4[3]);
    }
    auto shade = [&](u32 x, u32 y) {
        const double px = x + 0.5, py = y + 0.5, pi = 3.14159265358, k = 360;
        SColour s = Mul(Lin(FromTexel(d.textures[0].texels[y * 16 + x])), colour);
        const double l = std::hypot(px - C[0], py - C[1]);
        const double ang = std::atan2(py - C[1], px - C[0]) + C4[0];
        // A modulus that rounds down, so negative angles also land in 0 up to the period: -1 gives
        // 0.047, where fmod would keep the sign.
        const double m = ang - C2[2] * std::floor(ang / C2[2]);
        const double wedge = std::pow(std::fabs(-1 + m * C2[3] * 2), 0.25);
        const double bias = C4[1] * C2[3];
        // The factor 360 turns each clamp into a nearly hard step. m0 is 0 close to angle 0 and m1
        // close to plus or minus pi, so their minimum opens a gap on both sides of the ring.
        const double m0 = std::max(Sat((ang - bias) * k), Sat((-ang - bias) * k));
        const double m1 = std::min(Sat((ang + pi - bias) * k), Sat((-ang + pi - bias) * k));
        const double mask = std::min(m0, m1);
        // Full within 1.33 pixels of the radius and 0 from 3 pixels on; at l = 7 it is 0.6^0.25 =
        // 0.88.
        const double f = std::pow(Sat((C[3] - std::fabs(l - C[2])) * C2[0]), 0.25);
        s = Mix({C3[0], C3[1], C3[2], C3[3]}, s, wedge * f);
        s.a *= f;
        // Inside a gap the ring is dimmed to a tenth of its colour, not removed.
        s.r *= 0.1 + 0.9 * mask;
        s.g *= 0.1 + 0.9 * mask;
        s.b *= 0.1 + 0.9 * mask;
        s.a = Sat(s.a * (0.5 + 0.5 * mask) * 4) * C4[2];
        return Gam(SatC(s));
    };
    // Where pow(x, 0.25) meets x near 0 (the ring's edges, the wedges' middles) one float ulp of x is
    // several levels; the model is held to two.
    Check(d, [&](u32 x, u32 y) { return Pack(shade(x, y)); }, 2,
          [&](u32 x, u32 y) { return AlphaTested(Pack(shade(x, y)), shade(x, y).a); });
}

// ---- the CRY programs --------------------------------------------------------------------------

u32 Cry(u32 y, u32 g, u32 b, u32 a = 255) { return y | (g << 4) << 8 | (b << 4) << 16 | a << 24; }

// Source texels over destination texels: Y 255 reads as -1, nibble 15 pins or wraps, and noise.
void CryCase(std::vector<u32>& src, std::vector<u32>& dst) {
    src.assign(256, 0);
    dst.assign(256, 0);
    // Each pair aims at one rule. Y 255 counts as -1, so 100 becomes 99, and 0 stays 0. Chroma 7 +
    // 15 wraps to 6 or saturates at 15. The source alpha of 100 lies below the threshold, and Y
    // 128 counts as -128, which takes 255 to 127.
    const u32 fixed[][2] = {{Cry(255, 0, 0), Cry(100, 3, 4)}, {Cry(1, 15, 15), Cry(10, 7, 9)},
                            {Cry(200, 1, 1), Cry(100, 15, 15)}, {Cry(255, 15, 15), Cry(0, 0, 0)},
                            {Cry(0, 0, 0, 100), Cry(50, 5, 5)}, {Cry(128, 8, 8), Cry(255, 8, 8)}};
    for (u32 i = 0; i < 256; ++i) {
        // The alpha of the generated source texels runs from 128 to 255, so the alpha test keeps
        // them all; among the sources only the fixed one with alpha 100 is discarded.
        src[i] = i < 6 ? fixed[i][0] : Cry(Hash(i) & 0xFF, Hash(i) >> 8 & 15, Hash(i) >> 12 & 15, 0x80 + (i & 0x7F));
        dst[i] = i < 6 ? fixed[i][1] : Cry(Hash(i + 999) & 0xFF, Hash(i + 999) >> 8 & 15, Hash(i + 999) >> 12 & 15);
    }
}

u32 CryAddModel(u32 src, u32 dst, bool saturate) {
    // Reads a byte as signed: 127 stays 127, 128 becomes -128 and 255 becomes -1.
    auto sb = [](int v) { return (int)(s8)(u8)v; };
    // Chroma sits in the upper four bits of the green and blue bytes; the lower four are ignored.
    const int sY = sb((int)(src & 0xFF)), sG0 = (int)(src >> 12 & 15), sB0 = (int)(src >> 20 & 15);
    const int sG = saturate ? sb(sG0) : sG0, sB = saturate ? sb(sB0) : sB0;
    int dY = (int)(dst & 0xFF), dG = (int)(dst >> 12 & 15), dB = (int)(dst >> 20 & 15);
    if (saturate) {
        dB = std::clamp(dB + sB, 0, 15);
        dG = std::clamp(dG + sG, 0, 15);
    } else {
        dB = (dB + sB) & 15;
        dG = (dG + sG) & 15;
    }
    dY = std::clamp(dY + sY, 0, 255);
    // A chroma of n is written as n / 15, which is the byte n * 17: 6 comes out as 0x66. Alpha is
    // the source's, never the destination's.
    return Pack({dY / 255.0, dG / 15.0, dB / 15.0, Unorm(src, 3)});
}

TEST_F(Programs, CryAddAddsIntensityAndChromaWrappingOrSaturating) {
    KORV_NEEDS_TABLES();
    struct SProgram {
        const char* name;
        const u8 *ps, *vs;
        u32 psSize, vsSize;
        bool saturate;
    };
    const SProgram programs[] = {
        {"wrapping", kShaderPkg_CryAddWrapPS, kShaderPkg_CryAddWrapVS, kShaderPkg_CryAddWrapPSSize,
         kShaderPkg_CryAddWrapVSSize, false},
        {"saturating", kShaderPkg_CryAddSaturatePS, kShaderPkg_CryAddSaturateVS, kShaderPkg_CryAddSaturatePSSize,
         kShaderPkg_CryAddSaturateVSSize, true},
    };
    std::vector<u32> src, dst;
    CryCase(src, dst);
    for (const SProgram& p : programs) {
        SCOPED_TRACE(p.name);
        SRun run = Make(p.ps, p.psSize, p.vs, p.vsSize);
        SDraw d = Draw(run, {1, 1, 1, 1});
        // Clip space to the target's texture space: row 0 on top.
        SetVec4(run.vertex, "clipSpaceToUvSpace", 0.5f, -0.5f, 0.5f, 0.5f);
        d.textures[0] = {16, 16, src};
        d.textures[1] = {16, 16, dst};
        auto model = [&](u32 x, u32 y) { return CryAddModel(src[y * 16 + x], dst[y * 16 + x], p.saturate); };
        // The tolerance is 0 because the sums are whole numbers that an 8-bit target holds
        // exactly. The variant looks at the source's alpha.
        Check(d, model, 0, [&](u32 x, u32 y) { return AlphaTested(model(x, y), Unorm(src[y * 16 + x], 3)); });
    }
}

TEST_F(Programs, CryLookupReadsTheTableByHighByteAcrossAndIntensityDown) {
    KORV_NEEDS_TABLES();
    SRun run = Make(kShaderPkg_CryLookupPS, kShaderPkg_CryLookupPSSize, kShaderPkg_CryLookupVS,
                    kShaderPkg_CryLookupVSSize);
    SDraw d = Draw(run, {1, 1, 1, 1});
    std::vector<u32> src, unused;
    CryCase(src, unused);
    STexture table{256, 256, std::vector<u32>(256 * 256)};
    // The table is opaque throughout, so an alpha taken from it instead of from the source would
    // show wherever the source's is lower.
    for (u32 i = 0; i < table.texels.size(); ++i) table.texels[i] = Hash(i + 77) | 0xFF000000u;
    d.textures[0] = {16, 16, src};
    d.textures[1] = table;
    auto model = [&](u32 x, u32 y) {
        const u32 t = src[y * 16 + x];
        // Green chroma is the high half of the column number and blue the low half: 3 and 4 give
        // 0x34 = 52.
        const u32 hi = (t >> 20 & 15) | (t >> 12 & 15) << 4, Y = t & 0xFF;
        // The column number is scaled as a texture coordinate: 52 / 255 * 256 = 52.2 reads column
        // 52. Only 255 would reach 256, so the minimum holds it on the last column.
        const u32 tx = std::min(255u, (u32)std::floor(hi / 255.0 * 256)),
                  ty = std::min(255u, (u32)std::floor(Y / 255.0 * 256));
        return (table.texels[ty * 256 + tx] & 0x00FFFFFF) | (t & 0xFF000000u);
    };
    Check(d, model, 0, [&](u32 x, u32 y) { return AlphaTested(model(x, y), Unorm(src[y * 16 + x], 3)); });
}

// ---- the mip generator -------------------------------------------------------------------------

TEST_F(D3D12Programs, TheMipGeneratorBuildsEachLevelAsABoxFilterOfTheOneAbove) {
    KORV_NEEDS_TABLES();
    const STexture level0 = Noise(64, 64, 9);
    // Seven levels take 64 texels down to 1, since 64 >> 6 is 1.
    const std::vector<std::vector<u32>> levels = g_bench.GenerateMips(level0, 7);
    ASSERT_EQ(levels.size(), 7u);
    std::vector<u32> above = level0.texels;
    for (u32 i = 1; i < 7; ++i) {
        SCOPED_TRACE(i);
        const u32 w = 64 >> i;
        int bad = 0;
        for (u32 y = 0; y < w; ++y) {
            for (u32 x = 0; x < w; ++x) {
                u32 want = 0;
                for (int c = 0; c < 4; ++c) {
                    u32 sum = 0;
                    // k walks the 2 x 2 block, its low bit across and its high bit down, in rows
                    // of 2 * w texels. At level 1, x = 3, y = 1 reads texels 134, 135, 198 and
                    // 199.
                    for (u32 k = 0; k < 4; ++k) sum += above[(2 * y + k / 2) * (2 * w) + 2 * x + k % 2] >> (8 * c) & 0xFF;
                    // Adding 2 rounds to the nearest value, halves upward: a sum of 10 gives 3, a
                    // sum of 9 gives 2.
                    want |= ((sum + 2) / 4) << (8 * c);
                }
                const u32 have = levels[i][y * w + x];
                for (int c = 0; c < 4; ++c) {
                    if (std::abs((int)(have >> (8 * c) & 0xFF) - (int)(want >> (8 * c) & 0xFF)) > 1 && bad++ < 4) {
                        ADD_FAILURE() << x << "," << y << std::hex << " got " << have << " want " << want;
                    }
                }
            }
        }
        // The next level is compared with what the GPU made of this one, not with the model's, so
        // rounding differences do not add up from level to level and a tolerance of 1 is enough
        // throughout.
        above = levels[i];
    }
}

}  // namespace

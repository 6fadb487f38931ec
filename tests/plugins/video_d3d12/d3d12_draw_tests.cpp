// The layer's GL entry points drawing on a real Direct3D 12 device under Wine + Xvfb: a table of
// scenes (vertex-coloured and textured quads with blend, depth, cull, scissor, sampler-unit, uniform
// and uniform-block variations), each frame read back from the GPU and compared with a CPU model of
// the same quads; and the counters of the flush (pipelines per distinct key, descriptor-table copies
// per distinct table, constant uploads). Vertex-coloured quads draw through a program that samples
// nothing; textured ones through the built-in textured program. Wine 8.0's d3d12 on lavapipe rejects
// every descriptor table (textures read 0): the textured scenes are skipped there, with the reason.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/plugin_host/plugin_loader.h"
#include "plugins/video_d3d12/dx12_device.h"
#include "plugins/video_d3d12/gl_layer/gl_buffer.h"
#include "plugins/video_d3d12/gl_layer/gl_state.h"
#include "plugins/video_d3d12/gl_layer/gl_texture.h"
#include "plugins/video_d3d12/gl_layer/gl_uniform.h"
#include "plugins/video_d3d12/shaders/shader_packages.h"
#include "tests/app/plugin_host/plugin_test_support.h"
#include "tests/plugins/video_d3d12/d3d12_window.h"
#include "tests/plugins/video_d3d12/layer_fixture.h"
#include "tests/plugins/video_d3d12/package_builder.h"
#include "tests/plugins/video_d3d12/shaders/test_packages.h"
#include "tests/plugins/video_d3d12/wined3d_image.h"

namespace {

using d3d12test::CBackBufferReadBack;
using d3d12test::GlLayer;
using d3d12test::kTestPkg_VertexColourPS;
using d3d12test::kTestPkg_VertexColourPSSize;

constexpr s32 kWidth = 128, kHeight = 64;
constexpr u32 kStride = 36;  // position, texture coordinate, colour: the textured program's layout
constexpr u32 kQuadsPerFrame = 64;
enum : u32 {
    kGL_Zero = 0,
    kGL_One = 1,
    kGL_SrcAlpha = 0x0302,
    kGL_OneMinusSrcAlpha = 0x0303,
    kGL_DstColor = 0x0306,
    kGL_UnsignedByte = 0x1401,
    kGL_Float = 0x1406,
};

// ---- the quads, and a CPU model of what the program and the output merger make of them ----------

struct SQuad {
    s32 x0, y0, x1, y1;  // pixel edges; every edge on a pixel boundary
    f32 z;
    u32 rgba;            // vertex colour, R in the low byte
    bool clockwise;      // on screen (Direct3D front faces)
};

// The fixed state a scene draws with, set through the GL entry points and read by the model.
struct SState {
    u32 clear = 0xFF302010;
    bool blend = false;
    u32 src = kGL_One, dst = kGL_Zero;
    bool depthTest = false, depthWrite = false;
    enum ECull { kCullBackFaces, kCullOff, kCullFrontFaces } cull = kCullBackFaces;
    bool scissor = false;
    s32 scissorRect[4] = {};  // x, y, width, height as glScissor takes them
    bool textured = false;    // the textured program, GL_TEXTURE_2D on both units; else the colour program
    s32 samplerUnit = -1;     // glUniform1iARB on "defaultTexture"; -1: not set (register 0)
    s32 textureUnit = 0;      // where the texture is bound
    s32 shift[2] = {};        // a translation in pixels, by the matrix
    bool matrixFromBlock = false;  // the matrix from a uniform buffer bound to the vertex block
    bool alphaTest = false;
};

// A 4 x 4 texture of distinct texels; alpha below and above one half.
u32 Texel(u32 x, u32 y) {
    const u32 r = 40 + 60 * x, g = 30 + 70 * y, b = 200 - 15 * (x + y), a = ((x + y) & 1) ? 0xFF : 0x40;
    return r | g << 8 | b << 16 | a << 24;
}
constexpr u32 kTextureSize = 4;

double Channel(u32 c, int i) { return ((c >> (8 * i)) & 0xFF) / 255.0; }
u32 Pack(const double v[4]) {
    u32 out = 0;
    for (int i = 0; i < 4; ++i) {
        const double x = v[i] < 0 ? 0 : v[i] > 1 ? 1 : v[i];
        out |= (u32)std::lround(x * 255.0) << (8 * i);
    }
    return out;
}
double Factor(u32 f, const double src[4], const double dst[4], int i) {
    switch (f) {
        case kGL_Zero: return 0;
        case kGL_One: return 1;
        case kGL_SrcAlpha: return src[3];
        case kGL_OneMinusSrcAlpha: return 1 - src[3];
        case kGL_DstColor: return dst[i];
        default: return 0;
    }
}

struct SModel {
    std::vector<u32> colour;
    std::vector<f32> depth;
};

void ModelQuad(SModel& m, const SState& s, const SQuad& q) {
    if (s.cull == SState::kCullBackFaces && q.clockwise) return;
    if (s.cull == SState::kCullFrontFaces && !q.clockwise) return;
    const bool unitFeeds = s.textured && (s.samplerUnit < 0 ? 0 : s.samplerUnit) == s.textureUnit;
    for (s32 y = q.y0 + s.shift[1]; y < q.y1 + s.shift[1]; ++y) {
        for (s32 x = q.x0 + s.shift[0]; x < q.x1 + s.shift[0]; ++x) {
            if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
            const s32* r = s.scissorRect;
            if (s.scissor && (x < r[0] || y < r[1] || x >= r[0] + r[2] || y >= r[1] + r[3])) {
                continue;
            }
            const size_t at = (size_t)y * kWidth + x;
            if (s.depthTest && !(q.z <= m.depth[at])) continue;
            // Texture coordinates 0..1 across the quad, point sampled.
            const u32 tx = (u32)(((x - s.shift[0] - q.x0) + 0.5) / (q.x1 - q.x0) * kTextureSize);
            const u32 ty = (u32)(((y - s.shift[1] - q.y0) + 0.5) / (q.y1 - q.y0) * kTextureSize);
            const u32 texel = unitFeeds ? Texel(tx, ty) : 0xFFFFFFFFu;
            double src[4], dst[4], out[4];
            for (int i = 0; i < 4; ++i) {
                src[i] = std::min(1.0, Channel(texel, i) * Channel(q.rgba, i));
                dst[i] = Channel(m.colour[at], i);
            }
            // Only the textured program has an alpha-test variant; the other draws as it is.
            if (s.alphaTest && s.textured && !(src[3] > 0.5)) continue;
            for (int i = 0; i < 4; ++i) {
                out[i] = s.blend ? src[i] * Factor(s.src, src, dst, i) + dst[i] * Factor(s.dst, src, dst, i) : src[i];
            }
            m.colour[at] = Pack(out);
            if (s.depthTest && s.depthWrite) m.depth[at] = q.z;
        }
    }
}

// ---- the harness: one device, the default textured program, one vertex and one index buffer ------

class D3D12Draws : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_loader = new CKorvanePluginLoader();
        Dx12_SetServices(&s_loader->services);
        s_window = d3d12test::MakeWindow(kWidth, kHeight, L"Korvane_Video_D3D12 draws");
        Dx12_SetWindow(s_window, 0, GetModuleHandleW(nullptr));
        ASSERT_TRUE(d3d12test::MakeLayerDevice());
        d3d12test::PrintWined3dImage();
    }
    static void TearDownTestSuite() {
        Dx12_ReleaseWindowContext();
        DestroyWindow(s_window);
        Dx12_SetServices(nullptr);
        delete s_loader;
        s_loader = nullptr;
    }
    void SetUp() override {
        c = g_dx12.context;
        ASSERT_NE(c, nullptr);
        texturedProgram = GlLayer::Link(kShaderPkg_TexturedPS, kShaderPkg_TexturedPSSize, kShaderPkg_TexturedVS,
                                       kShaderPkg_TexturedVSSize);
        colourProgram = GlLayer::Link(kTestPkg_VertexColourPS, kTestPkg_VertexColourPSSize, kShaderPkg_TexturedVS,
                                     kShaderPkg_TexturedVSSize);
        ASSERT_NE(Gl_FindProgram(c, texturedProgram), nullptr);
        ASSERT_NE(Gl_FindProgram(c, colourProgram), nullptr);
        glGenBuffersARB(1, &vertices);
        glGenBuffersARB(1, &indices);
        glGenBuffersARB(1, &block);
        glGenTextures(1, &texture);
        glBindTexture(kGL_Texture2D, texture);
        u32 texels[kTextureSize * kTextureSize];
        for (u32 y = 0; y < kTextureSize; ++y)
            for (u32 x = 0; x < kTextureSize; ++x) texels[y * kTextureSize + x] = Texel(x, y);
        glTexImage2D(kGL_Texture2D, 0, kGL_Rgba, kTextureSize, kTextureSize, 0, kGL_Rgba, kGL_UnsignedByte, texels);
        glTexParameteri(kGL_Texture2D, kGL_TextureMinFilter, kGL_Nearest);
        glTexParameteri(kGL_Texture2D, kGL_TextureMagFilter, kGL_Nearest);
        glBindTexture(kGL_Texture2D, 0);
        // Room for a frame's quads, made once: later writes fit and keep the storage.
        glBindBufferARB(kGL_ArrayBuffer, vertices);
        glBufferDataARB(kGL_ArrayBuffer, kQuadsPerFrame * 4 * kStride, nullptr, 0);
        glBindBufferARB(kGL_ElementArrayBuffer, indices);
        glBufferDataARB(kGL_ElementArrayBuffer, kQuadsPerFrame * 12, nullptr, 0);
        for (u32 i = 0; i < 3; ++i) {
            glVertexAttribPointerARB(i, i == 1 ? 2 : i == 0 ? 3 : 4, kGL_Float, 0, kStride,
                                     reinterpret_cast<const void*>((uintptr_t)(i == 0 ? 0 : i == 1 ? 12 : 20)));
            glEnableVertexAttribArrayARB(i);
        }
        Dx12_Present();
    }
    void TearDown() override {
        const u32 buffers[3] = {vertices, indices, block};
        glDeleteBuffersARB(3, buffers);
        glDeleteTextures(1, &texture);
        glDeleteObjectARB(texturedProgram);
        glDeleteObjectARB(colourProgram);
        Dx12_Present();
    }

    // The column-major matrix of the program's vertex stage: pixels to clip space, shifted.
    static void Matrix(const s32 shift[2], f32 m[16]) {
        std::memset(m, 0, 16 * sizeof(f32));
        m[0] = 2.0f / kWidth;
        m[5] = -2.0f / kHeight;
        m[10] = 1.0f;
        m[12] = -1.0f + 2.0f * shift[0] / kWidth;
        m[13] = 1.0f - 2.0f * shift[1] / kHeight;
        m[15] = 1.0f;
    }

    void ApplyState(const SState& s) {
        const u32 program = s.textured ? texturedProgram : colourProgram;
        glUseProgramObjectARB(program);
        f32 m[16];
        Matrix(s.shift, m);
        if (s.matrixFromBlock) {
            // The program's own matrix stays at zero: only the bound buffer can place the quads.
            const f32 zero[16] = {};
            glUniformMatrix4fvARB(glGetUniformLocationARB(program, "mvp"), 1, 0, zero);
            glBindBufferARB(kGL_UniformBuffer, block);
            glBufferDataARB(kGL_UniformBuffer, sizeof(m), m, 0);
            glBindBufferBase(kGL_UniformBuffer, 3, block);
            glUniformBlockBinding(program, glGetUniformBlockIndex(program, "PushVarsVS"), 3);
        } else {
            glBindBufferBase(kGL_UniformBuffer, 3, 0);
            glUniformMatrix4fvARB(glGetUniformLocationARB(program, "mvp"), 1, 0, m);
        }
        s.blend ? glEnable(kGL_Blend) : glDisable(kGL_Blend);
        glBlendFunc(s.src, s.dst);
        s.depthTest ? glEnable(kGL_DepthTest) : glDisable(kGL_DepthTest);
        glDepthMask(s.depthWrite ? 1 : 0);
        if (s.cull == SState::kCullOff) {
            glDisable(kGL_CullFace);
        } else {
            glEnable(kGL_CullFace);
            glCullFace(s.cull == SState::kCullBackFaces ? kGL_Back : kGL_Front);
        }
        s.scissor ? glEnable(kGL_ScissorTest) : glDisable(kGL_ScissorTest);
        glScissor(s.scissorRect[0], s.scissorRect[1], s.scissorRect[2], s.scissorRect[3]);
        s.alphaTest ? glEnable(kGL_AlphaTest) : glDisable(kGL_AlphaTest);
        for (u32 unit = 0; unit < 2; ++unit) {
            glActiveTextureARB(kGL_Texture0 + unit);
            glBindTexture(kGL_Texture2D, (s32)unit == s.textureUnit ? texture : 0);
            s.textured ? glEnable(kGL_Texture2D) : glDisable(kGL_Texture2D);
        }
        glActiveTextureARB(kGL_Texture0);
        if (s.textured) {
            glUniform1iARB(glGetUniformLocationARB(program, "defaultTexture"), s.samplerUnit < 0 ? 0 : s.samplerUnit);
        }
    }

    // Writes quad n's vertices and indices to its own byte range and draws it.
    void DrawQuad(u32 n, const SQuad& q) {
        const f32 corners[4][2] = {{(f32)q.x0, (f32)q.y0}, {(f32)q.x1, (f32)q.y0}, {(f32)q.x1, (f32)q.y1},
                                   {(f32)q.x0, (f32)q.y1}};
        const f32 uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        f32 data[4][9];
        for (int i = 0; i < 4; ++i) {
            const f32 v[9] = {corners[i][0], corners[i][1], q.z, uv[i][0], uv[i][1], (f32)Channel(q.rgba, 0),
                              (f32)Channel(q.rgba, 1), (f32)Channel(q.rgba, 2), (f32)Channel(q.rgba, 3)};
            std::memcpy(data[i], v, sizeof(v));
        }
        const u16 base = (u16)(4 * n);
        // Corners run clockwise on screen; the other order makes the quad's triangles counter-clockwise.
        const u16 cw[6] = {base, (u16)(base + 1), (u16)(base + 2), base, (u16)(base + 2), (u16)(base + 3)};
        const u16 ccw[6] = {base, (u16)(base + 3), (u16)(base + 2), base, (u16)(base + 2), (u16)(base + 1)};
        glBindBufferARB(kGL_ArrayBuffer, vertices);
        glBufferSubDataARB(kGL_ArrayBuffer, (ptrdiff_t)base * kStride, sizeof(data), data);
        glBindBufferARB(kGL_ElementArrayBuffer, indices);
        glBufferSubDataARB(kGL_ElementArrayBuffer, (ptrdiff_t)n * 12, 12, q.clockwise ? cw : ccw);
        glDrawElements(0x0004, 6, 0x1403, reinterpret_cast<const void*>((uintptr_t)n * 12));
    }

    // One frame of a scene: cleared, drawn, read back after the GPU finished it.
    std::vector<u32> DrawFrame(const SState& s, const std::vector<SQuad>& quads) {
        glClearColor((f32)Channel(s.clear, 0), (f32)Channel(s.clear, 1), (f32)Channel(s.clear, 2),
                     (f32)Channel(s.clear, 3));
        glClearDepth(1.0);
        glClear(kGL_ColorBufferBit | kGL_DepthBufferBit);
        ApplyState(s);
        for (u32 n = 0; n < quads.size(); ++n) DrawQuad(n, quads[n]);
        CBackBufferReadBack readBack(c);
        Dx12_Present();
        c->WaitForGpu();
        return readBack.Finish();
    }

    CGLDeviceContext* c = nullptr;
    u32 texturedProgram = 0, colourProgram = 0, vertices = 0, indices = 0, block = 0, texture = 0;
    static CKorvanePluginLoader* s_loader;
    static HWND s_window;
};
CKorvanePluginLoader* D3D12Draws::s_loader = nullptr;
HWND D3D12Draws::s_window = nullptr;

struct SScene {
    const char* name;
    SState state;
    std::vector<SQuad> quads;
};

const u32 kRed = 0xFF2020E0, kGreen = 0xFF30C040, kHalfBlue = 0x80E04010;
const SQuad kA = {4, 4, 36, 28, 0.5f, kRed, false}, kB = {20, 12, 60, 44, 0.25f, kGreen, false};
const SQuad kBehind = {20, 12, 60, 44, 0.75f, kGreen, false}, kClockwise = {8, 20, 40, 40, 0.5f, kGreen, true};
const SQuad kTex = {8, 8, 24, 24, 0.5f, 0xFFFFFFFF, false}, kTinted = {32, 16, 48, 32, 0.5f, 0xFF80C0FF, false};
const SQuad kWide = {70, 4, 126, 60, 0.5f, kHalfBlue, false};

std::vector<SScene> ColourScenes() {
    SState blend;
    blend.blend = true;
    blend.src = kGL_SrcAlpha;
    blend.dst = kGL_OneMinusSrcAlpha;
    SState modulate = blend;
    modulate.src = kGL_DstColor;
    modulate.dst = kGL_Zero;
    SState depth;
    depth.depthTest = depth.depthWrite = true;
    SState depthNoWrite = depth;
    depthNoWrite.depthWrite = false;
    SState cullFront;
    cullFront.cull = SState::kCullFrontFaces;
    SState cullOff;
    cullOff.cull = SState::kCullOff;
    SState scissor;
    scissor.scissor = true;
    scissor.scissorRect[0] = 10, scissor.scissorRect[1] = 6, scissor.scissorRect[2] = 20, scissor.scissorRect[3] = 14;
    SState shifted;
    shifted.shift[0] = 12, shifted.shift[1] = -4;
    SState fromBlock = shifted;
    fromBlock.matrixFromBlock = true;
    SState alphaNoVariant;
    alphaNoVariant.alphaTest = true;
    return {
        {"vertex colours, later quads over earlier ones", SState{}, {kA, kB, kWide}},
        {"blend: source alpha over the target", blend, {kA, {12, 8, 52, 40, 0.5f, kHalfBlue, false}, kWide}},
        {"blend: the target's colour times the source", modulate, {kA, kB}},
        {"depth: the nearer quad stays although drawn first", depth, {kA, kBehind}},
        {"depth test without depth writes: the later quad is not hidden", depthNoWrite, {kB, kA}},
        {"cull: back faces (counter-clockwise drawn, clockwise culled)", {}, {kA, kClockwise}},
        {"cull: front faces", cullFront, {kA, kClockwise}},
        {"cull: off", cullOff, {kA, kClockwise}},
        {"scissor rectangle", scissor, {kA, kB}},
        {"matrix uniform moves the quads", shifted, {kA, kB}},
        {"matrix from a uniform buffer bound to the block", fromBlock, {kA, kB}},
        {"alpha test with a program that has no variant draws it whole", alphaNoVariant, {kWide}},
    };
}

std::vector<SScene> TexturedScenes() {
    SState textured;
    textured.textured = true;
    SState unitOne = textured;
    unitOne.samplerUnit = 1;
    unitOne.textureUnit = 1;
    SState unitOff = unitOne;
    unitOff.textureUnit = 0;  // the sampler reads unit 1, the texture sits on unit 0: the white fallback
    SState alpha = textured;
    alpha.alphaTest = true;
    SState texturedBlend = textured;
    texturedBlend.blend = true;
    texturedBlend.src = kGL_SrcAlpha;
    texturedBlend.dst = kGL_OneMinusSrcAlpha;
    return {
        {"texture point sampled, and tinted by the vertex colour", textured, {kTex, kTinted}},
        {"sampler uniform selects unit 1", unitOne, {kTex, kTinted}},
        {"sampler on a unit without a texture reads white", unitOff, {kTex, kTinted}},
        {"alpha test draws the program's variant", alpha, {kTex, kTinted}},
        {"textured quads blended by their texels' alpha", texturedBlend, {kA, kTex, kTinted}},
    };
}

class D3D12Scenes : public D3D12Draws {
protected:
    // Each scene twice: the pixels against the model both times, and no pipeline state made on the
    // second pass, which draws the same keys again.
    void CheckScenes(const std::vector<SScene>& scenes) {
        plugtest::CLogCapture log;
        for (int pass = 0; pass < 2; ++pass) {
            const u64 pipelinesBefore = c->counters.pipelinesCreated;
            for (const SScene& scene : scenes) {
                SCOPED_TRACE(scene.name);
                const std::vector<u32> got = DrawFrame(scene.state, scene.quads);
                ASSERT_EQ(got.size(), (size_t)kWidth * kHeight);
                SModel model{std::vector<u32>((size_t)kWidth * kHeight, scene.state.clear),
                             std::vector<f32>((size_t)kWidth * kHeight, 1.0f)};
                for (const SQuad& q : scene.quads) ModelQuad(model, scene.state, q);
                int bad = 0;
                for (size_t i = 0; i < got.size(); ++i) {
                    for (int ch = 0; ch < 4; ++ch) {
                        const int d =
                            (int)((got[i] >> (8 * ch)) & 0xFF) - (int)((model.colour[i] >> (8 * ch)) & 0xFF);
                        if (std::abs(d) > 1 && bad++ < 6) {
                            ADD_FAILURE() << "pixel " << i % kWidth << "," << i / kWidth << " got " << std::hex
                                          << got[i] << " want " << model.colour[i];
                        }
                    }
                }
                EXPECT_EQ(bad, 0);
            }
            if (pass == 1) {
                EXPECT_EQ(c->counters.pipelinesCreated, pipelinesBefore);
            }
        }
        for (const plugtest::SLogLine& line : log.Lines()) EXPECT_NE(line.level, 2) << line.text;
    }

    // Whether this platform's descriptor tables reach the shaders: a white texel drawn white.
    bool TablesWork() {
        SState s;
        s.textured = true;
        const SQuad white = {0, 0, 16, 16, 0.5f, 0xFFFFFFFF, false};
        glActiveTextureARB(kGL_Texture0);
        const std::vector<u32> got = DrawFrame(s, {white});
        return !got.empty() && got[0] == Texel(0, 0);
    }
};

TEST_F(D3D12Scenes, VertexColouredQuadsMatchTheirCpuModel) { CheckScenes(ColourScenes()); }

TEST_F(D3D12Scenes, TexturedQuadsMatchTheirCpuModel) {
    if (!TablesWork()) GTEST_SKIP() << "descriptor tables are rejected by this platform's d3d12 (textures read 0)";
    CheckScenes(TexturedScenes());
}

// The flush's counters within one frame: a descriptor table is copied once per distinct table, a
// pipeline state is made once per distinct key, and a stage uploads at most its first two constant
// buffers (the vertex package here reflects three over the textured program's bytecode).
TEST_F(D3D12Draws, TablesPipelinesAndConstantUploadsAreCounted) {
    plugtest::CLogCapture log;
    using d3d12test::SParam;
    SShaderPackage builtin;
    ASSERT_TRUE(Gl_ParseShaderPackage(kShaderPkg_TexturedVS, kShaderPkg_TexturedVSSize, &builtin));
    d3d12test::SReflectionDesc three;
    three.cbuffers = {{"PushVarsVS", 64, {{"pushvars_mvp", 0, 64}}}, {"Second", 16, {}}, {"Third", 16, {}}};
    three.resources = {{"PushVarsVS", 0, 0}, {"Second", 0, 1}, {"Third", 0, 0}};
    three.inputs = {
        {"attribPos", "TEXCOORD", 0, 0x7}, {"attribUV", "TEXCOORD", 1, 0x3}, {"attribColor", "TEXCOORD", 2, 0xF}};
    const std::vector<u8> reflection = d3d12test::BuildReflection(three);
    std::vector<u8> package;
    d3d12test::Put(package, {0xFFEE9D3D, 0x5A17E0C0, 1, builtin.primary.bytecodeSize, (u32)reflection.size(), 0, 0,
                             0, 0, 0, 0, 0});
    package.insert(package.end(), builtin.primary.bytecode, builtin.primary.bytecode + builtin.primary.bytecodeSize);
    package.insert(package.end(), reflection.begin(), reflection.end());
    const u32 threeBuffers =
        GlLayer::Link(kTestPkg_VertexColourPS, kTestPkg_VertexColourPSSize, package.data(), (u32)package.size());
    ASSERT_NE(Gl_FindProgram(c, threeBuffers), nullptr);

    SState s;
    s.textured = true;
    glClear(kGL_ColorBufferBit);
    ApplyState(s);
    const auto before = c->counters;
    DrawQuad(0, kTex);
    const auto first = c->counters;
    EXPECT_EQ(first.srvTableCopies - before.srvTableCopies, 1u);
    // Point filters and repeat wraps: the fallback texture's sampler, whose table the frame already has.
    EXPECT_EQ(first.samplerTableCopies, before.samplerTableCopies);
    EXPECT_EQ(first.constantUploads - before.constantUploads, 1u);  // the matrix; the pixel stage has none
    // The same texture again: no table is copied, no constant changed, no pipeline made.
    DrawQuad(1, kTinted);
    EXPECT_EQ(c->counters.srvTableCopies, first.srvTableCopies);
    EXPECT_EQ(c->counters.samplerTableCopies, first.samplerTableCopies);
    EXPECT_EQ(c->counters.constantUploads, first.constantUploads);
    EXPECT_EQ(c->counters.pipelinesCreated, first.pipelinesCreated);
    EXPECT_EQ(c->counters.draws, first.draws + 1);
    // Another filter makes another sampler: the sampler table is copied again, the view table not.
    glBindTexture(kGL_Texture2D, texture);
    glTexParameteri(kGL_Texture2D, kGL_TextureMagFilter, kGL_Linear);
    DrawQuad(2, kTex);
    EXPECT_EQ(c->counters.srvTableCopies, first.srvTableCopies);
    EXPECT_EQ(c->counters.samplerTableCopies, first.samplerTableCopies + 1);
    // A sampler table that no longer fits the frame's half moves to a new sampler heap: setting the
    // heaps again unbinds the view table, which is copied again into the heap now bound.
    c->samplerDescriptorsUsed = kGLSamplerHalf;
    const auto moving = c->counters;
    glTexParameteri(kGL_Texture2D, kGL_TextureMinFilter, kGL_Linear);
    DrawQuad(6, kTex);
    EXPECT_EQ(c->samplerHeapIndex, 1u);
    EXPECT_EQ(c->counters.samplerTableCopies, moving.samplerTableCopies + 1);
    EXPECT_EQ(c->counters.srvTableCopies, moving.srvTableCopies + 1);
    // Blending on is another key: one pipeline; off again is the cached one.
    glEnable(kGL_Blend);
    DrawQuad(3, kTex);
    EXPECT_EQ(c->counters.pipelinesCreated, first.pipelinesCreated + 1);
    glDisable(kGL_Blend);
    DrawQuad(4, kTex);
    EXPECT_EQ(c->counters.pipelinesCreated, first.pipelinesCreated + 1);
    // Three vertex constant buffers: two uploads.
    glUseProgramObjectARB(threeBuffers);
    const u64 uploads = c->counters.constantUploads;
    DrawQuad(5, kA);
    EXPECT_EQ(c->counters.constantUploads - uploads, 2u);
    Dx12_Present();
    // A new frame copies the tables into its own half again.
    const auto frame = c->counters;
    glUseProgramObjectARB(texturedProgram);
    DrawQuad(0, kTex);
    EXPECT_EQ(c->counters.srvTableCopies, frame.srvTableCopies + 1);
    Dx12_Present();
    glDeleteObjectARB(threeBuffers);
    for (const plugtest::SLogLine& line : log.Lines()) EXPECT_NE(line.level, 2) << line.text;
}

}  // namespace

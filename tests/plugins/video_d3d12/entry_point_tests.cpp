// The GL entry points that only record, natively: buffer objects and their bounds, the vertex and
// index views a draw builds, the uniform location space, setters, blocks and bindings, and the
// texture entry points with their level storage. What reaches the GPU is checked under Wine.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugins/video_d3d12/gl_layer/gl_buffer.h"
#include "plugins/video_d3d12/gl_layer/gl_procs.h"
#include "plugins/video_d3d12/gl_layer/gl_state.h"
#include "plugins/video_d3d12/gl_layer/gl_texture.h"
#include "plugins/video_d3d12/gl_layer/gl_uniform.h"
#include "tests/plugins/video_d3d12/layer_fixture.h"
#include "tests/plugins/video_d3d12/package_builder.h"

namespace {

using d3d12test::GlLayer;

CGLBuffer* Buffer(u32 name) { return Gl_FindBuffer(g_glCurrentContext, name); }

// ---- buffers -----------------------------------------------------------------------------------

TEST_F(GlLayer, UniformBufferWritesGrowExactlyAndRefuseWhatReachesPast4GiB) {
    u32 b = 0;
    glGenBuffersARB(1, &b);
    glBindBufferARB(kGL_UniformBuffer, b);
    const u8 eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    glBufferDataARB(kGL_UniformBuffer, 8, eight, 0);
    ASSERT_EQ(Buffer(b)->capacity, 8u);
    u8 sixteen[16];
    std::memset(sixteen, 0xAB, sizeof(sixteen));
    context->dirty = 0;
    glBufferSubDataARB(kGL_UniformBuffer, 16, 16, sixteen);
    EXPECT_EQ(context->dirty, kGLDirty_Constants);
    ASSERT_EQ(Buffer(b)->capacity, 32u);
    const u8* copy = Buffer(b)->cpuCopy.get();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(copy[i], 0) << i;  // growth drops the earlier bytes
    for (int i = 16; i < 32; ++i) EXPECT_EQ(copy[i], 0xAB) << i;

    // Refused as GL refuses them: nothing written, the copy kept.
    struct SCase {
        ptrdiff_t offset, size;
    };
    const SCase refused[] = {{-1, 4}, {0, -4}, {0xFFFFFFF0, 0x10}, {0x7FFFFFFF, 0x80000001}};
    for (const SCase& c : refused) {
        glBufferSubDataARB(kGL_UniformBuffer, c.offset, c.size, sixteen);
        EXPECT_EQ(Buffer(b)->capacity, 32u) << c.offset << " + " << c.size;
        EXPECT_EQ(Buffer(b)->cpuCopy.get(), copy);
    }
    // A write that fits keeps the copy; a null pointer leaves its bytes.
    glBufferSubDataARB(kGL_UniformBuffer, 0, 4, eight);
    glBufferSubDataARB(kGL_UniformBuffer, 4, 4, nullptr);
    EXPECT_EQ(Buffer(b)->cpuCopy.get(), copy);
    EXPECT_EQ(copy[3], 4);
    EXPECT_EQ(copy[4], 0);

    // No buffer bound: the uniform target still marks the constants; other targets change nothing.
    glBindBufferARB(kGL_UniformBuffer, 0);
    context->dirty = 0;
    glBufferSubDataARB(kGL_UniformBuffer, 0, 4, eight);
    EXPECT_EQ(context->dirty, kGLDirty_Constants);
    const SPipelineKey key = context->key;
    context->dirty = 0;
    glBindBufferARB(0x88EC, b);  // GL_PIXEL_UNPACK_BUFFER
    glBufferSubDataARB(0x88EC, 0, 4, eight);
    EXPECT_EQ(context->dirty, 0u);
    EXPECT_EQ(std::memcmp(&key, &context->key, sizeof(key)), 0);
    EXPECT_EQ(glIsBufferARB(b), 0);
    EXPECT_EQ(g_glError, 0u);
}

TEST_F(GlLayer, BufferNamesAreReusedLowestFirstAndDeletingSkipsZero) {
    u32 names[3] = {};
    glGenBuffersARB(3, names);
    EXPECT_EQ(names[0], 1u);
    EXPECT_EQ(names[2], 3u);
    glBindBufferARB(kGL_ArrayBuffer, 2);
    const u32 gone[3] = {0, 3, 2};
    glDeleteBuffersARB(3, gone);
    EXPECT_EQ(Buffer(2), nullptr);
    EXPECT_NE(Buffer(1), nullptr);
    EXPECT_EQ(context->key.arrayBuffer, 2u);  // bindings keep a deleted name
    u32 again = 0;
    glGenBuffersARB(1, &again);
    EXPECT_EQ(again, 2u);
    glGenBuffersARB(-1, &again);  // a negative count makes nothing
    EXPECT_EQ(again, 2u);
    // Through the name table as the renderer finds them.
    Gl_FillProcTables();
    EXPECT_EQ(korvgl::wglGetProcAddress("glDeleteFramebuffersEXT"), korvgl::wglGetProcAddress("glDeleteBuffersARB"));
    EXPECT_EQ(korvgl::wglGetProcAddress("glUnmapBufferARB"), korvgl::wglGetProcAddress("glIsBufferARB"));
    EXPECT_EQ(korvgl::wglGetProcAddress("glUniform1ui"), korvgl::wglGetProcAddress("glUniform1iARB"));
}

TEST(GlVertexView, OneViewFromTheEnabledAttributesNeverPastTheBuffer) {
    struct SAttrib {
        u32 index;
        s32 stride;
        u64 offset;
        u32 count;
    };
    struct SCase {
        const char* name;
        std::vector<SAttrib> attribs;
        u32 capacity;
        bool view;
        u64 location;
        u32 stride, size;
    };
    const SCase cases[] = {
        {"no attribute enabled", {}, 4096, false, 0, 0, 0},
        {"smallest offset, largest stride, the rest of the buffer", {{0, 24, 12, 0}, {1, 20, 0, 0}}, 4096, true, 0, 24,
         4096},
        {"the largest vertex count times the stride", {{0, 24, 12, 4}, {1, 20, 0, 6}}, 4096, true, 0, 24, 144},
        {"stride 0 stays 0", {{0, 0, 8, 0}, {5, 0, 16, 0}}, 100, true, 8, 0, 92},
        {"a count past the buffer is cut at its end", {{3, 36, 36, 1000}}, 360, true, 36, 36, 324},
        {"an offset past the buffer gives an empty view", {{0, 36, 400, 2}}, 360, true, 360, 36, 0},
        {"attribute 31", {{31, 16, 32, 0}}, 64, true, 32, 16, 32},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SGLVertexAttrib attribs[kGLVertexAttribs] = {};
        u32 enabled = 0;
        for (const SAttrib& a : c.attribs) {
            attribs[a.index].stride = a.stride;
            attribs[a.index].offset = a.offset;
            attribs[a.index].vertexCount = a.count;
            enabled |= 1u << a.index;
        }
        CGLBuffer::SView view;
        ASSERT_EQ(Gl_BuildVertexView(attribs, enabled, 0x10000, c.capacity, &view), c.view);
        if (!c.view) continue;
        EXPECT_EQ(view.location, 0x10000 + c.location);
        EXPECT_EQ(view.strideOrFormat, c.stride);
        EXPECT_EQ(view.size, c.size);
    }
}

TEST(GlIndexView, SixteenBitIndicesFromTheByteOffsetInsideTheBuffer) {
    struct SCase {
        s32 count;
        uintptr_t offset;
        u32 capacity;
        bool drawn;
    };
    const SCase cases[] = {
        {6, 0, 12, true}, {6, 64, 76, true}, {6, 64, 75, false}, {0, 0, 12, false},
        {-6, 0, 12, false}, {6, 100, 12, false}, {0x40000000, 0, 12, false},
    };
    for (const SCase& c : cases) {
        CGLBuffer::SView view;
        EXPECT_EQ(Gl_BuildIndexView(0x2000, c.capacity, c.count, c.offset, &view), c.drawn)
            << c.count << " at " << c.offset << " of " << c.capacity;
        if (!c.drawn) continue;
        EXPECT_EQ(view.location, 0x2000 + c.offset);
        EXPECT_EQ(view.size, (u32)c.count * 2);
        EXPECT_EQ(view.strideOrFormat, 57u);  // DXGI_FORMAT_R16_UINT
    }
}

TEST_F(GlLayer, AttributeCallsRecordIndicesBelow32AndTheMaskWraps) {
    context->dirty = 0;
    glVertexAttribPointerARB(2, 4, 0x1406, 1, -8, reinterpret_cast<const void*>(20));
    EXPECT_EQ(context->dirty, kGLDirty_VertexInput);
    EXPECT_EQ(context->attribs[2].stride, -8);
    EXPECT_EQ((u32)context->attribs[2].stride, 0xFFFFFFF8u);
    EXPECT_EQ(context->attribs[2].offset, 20u);
    EXPECT_EQ(context->attribs[2].normalised, 1);
    glVertexAttribIPointerARB(2, 4, 0x1404, 12, nullptr);
    EXPECT_EQ(context->attribs[2].normalised, 0);
    Gl_SetVertexAttribCount(2, 9);
    EXPECT_EQ(context->attribs[2].vertexCount, 9u);
    // Index 32 and beyond: no record, nothing stored, nothing marked.
    context->dirty = 0;
    glVertexAttribPointerARB(32, 4, 0x1406, 0, 16, nullptr);
    Gl_SetVertexAttribCount(40, 3);
    EXPECT_EQ(context->dirty, 0u);
    glEnableVertexAttribArrayARB(33);
    EXPECT_EQ(context->enabledAttribs, 2u);
    glDisableVertexAttribArrayARB(1);
    EXPECT_EQ(context->enabledAttribs, 0u);
}

// ---- uniforms ----------------------------------------------------------------------------------

// A program with 3 fragment resources, 1 vertex resource, 2 fragment variables and 1 vertex variable.
class GlUniforms : public GlLayer {
protected:
    void SetUp() override {
        GlLayer::SetUp();
        using namespace d3d12test;
        SReflectionDesc f;
        f.cbuffers = {{"PushVarsPS", 48, {{"pushvars_colour", 0, 16}, {"pushvars_more", 16, 16}}},
                      {"Shared", 256, {}}};
        f.resources = {{"_defaultTexture_sampler", 3, 0}, {"defaultTexture", 2, 0}, {"PushVarsPS", 0, 0}};
        SReflectionDesc v;
        v.cbuffers = {{"PushVarsVS", 256, {{"pushvars_mvp", 240, 16}}}, {"Shared", 16, {}}};
        v.resources = {{"PushVarsVS", 0, 0}};
        v.inputs = {{"attribPos", "TEXCOORD", 0, 0x7}};
        program = Link(BuildPackage(f, false), BuildPackage(v, false));
        ASSERT_NE(Program(program), nullptr);
        glUseProgramObjectARB(program);
    }
    static u32 Link(const std::vector<u8>& f, const std::vector<u8>& v) {
        return GlLayer::Link(f.data(), (u32)f.size(), v.data(), (u32)v.size());
    }
    const u8* FragmentCopy(u32 i) { return Program(program)->fragmentCBuffers[i]->data.get(); }
    const u8* VertexCopy(u32 i) { return Program(program)->vertexCBuffers[i]->data.get(); }
    u32 program = 0;
};

TEST_F(GlUniforms, LocationsFollowTheFourRangesAndThePushvarsRetry) {
    const struct {
        const char* name;
        s32 location;
    } cases[] = {
        {"_defaultTexture_sampler", 0}, {"defaultTexture", 1}, {"PushVarsPS", 2}, {"PushVarsVS", 3},
        {"pushvars_colour", 4},         {"colour", 4},         {"more", 5},       {"mvp", 6},
        {"pushvars_mvp", 6},            {"mvp[0]", -1},        {"nothing", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(glGetUniformLocationARB(program, c.name), c.location) << c.name;
    EXPECT_EQ(glGetUniformLocationARB(0, "mvp"), -1);
    EXPECT_EQ(glGetUniformLocationARB(program, nullptr), -1);
    EXPECT_EQ(glGetUniformBlockIndex(program, "PushVarsPS"), 0x100000u);
    EXPECT_EQ(glGetUniformBlockIndex(program, "Shared"), 0x300101u);
    EXPECT_EQ(glGetUniformBlockIndex(program, ""), 0u);
    EXPECT_EQ(glGetUniformBlockIndex(program, "Missing"), 0u);
}

TEST_F(GlUniforms, SettersWriteTheCopiesAndRefuseWhatRunsPastTheirStorage) {
    const f32 eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    context->dirty = 0;
    glUniform4fvARB(-1, 1, eight);
    glUniform4fvARB(3, 1, eight);  // a vertex resource: no units there
    glUniform4fvARB(7, 1, eight);  // beyond the ranges
    EXPECT_EQ(context->dirty, 0u);

    // Two vec4 at "colour": 32 bytes, over "more" that follows it.
    glUniform4fvARB(4, 2, eight);
    EXPECT_EQ(context->dirty, kGLDirty_Constants);
    EXPECT_EQ(std::memcmp(FragmentCopy(0), eight, 32), 0);
    // An integer's bits unconverted; glUniform1ui is the same entry.
    glUniform1iARB(5, 0x3F800001);
    u32 bits = 0;
    std::memcpy(&bits, FragmentCopy(0) + 16, 4);
    EXPECT_EQ(bits, 0x3F800001u);
    // The vector form the screen effects' integer options use, through the name table as the renderer
    // finds it: the values' bits at the variable, a count past the copy refused whole.
    Gl_FillProcTables();
    using TUniformIv = void (*)(s32, s32, const s32*);
    const auto uniform1iv = reinterpret_cast<TUniformIv>(korvgl::wglGetProcAddress("glUniform1ivARB"));
    ASSERT_NE(uniform1iv, nullptr);
    const s32 options[2] = {7, -3};
    uniform1iv(5, 2, options);
    s32 back[2] = {};
    std::memcpy(back, FragmentCopy(0) + 16, 8);
    EXPECT_EQ(back[0], 7);
    EXPECT_EQ(back[1], -3);
    const s32 many[64] = {};
    glUniform4ivARB(5, 16, many);
    std::memcpy(back, FragmentCopy(0) + 16, 8);
    EXPECT_EQ(back[0], 7);
    glUniform1ivARB(5, -1, options);

    // "mvp" lies at byte 240 of a 256-byte copy: one vec4 fits, a matrix would run past the copy.
    glUniform4fvARB(6, 1, eight);
    EXPECT_EQ(std::memcmp(VertexCopy(0) + 240, eight, 16), 0);
    f32 matrix[16];
    for (int i = 0; i < 16; ++i) matrix[i] = 100.0f + i;
    glUniformMatrix4fvARB(6, 1, 1, matrix);
    EXPECT_EQ(std::memcmp(VertexCopy(0) + 240, eight, 16), 0);
    glUniform1fvARB(6, -1, eight);
    EXPECT_EQ(std::memcmp(VertexCopy(0) + 240, eight, 16), 0);
    EXPECT_EQ(g_glError, 0u);

    // Sampler units: the value, or the first float truncated; count not consulted.
    context->dirty = 0;
    const f32 unit[4] = {2.9f, 0, 0, 0};
    glUniform4fvARB(1, 0, unit);
    EXPECT_EQ(Program(program)->textureUnits[1], 2);
    EXPECT_EQ(Program(program)->unitMask, 2u);
    EXPECT_EQ(context->dirty, kGLDirty_Textures);

    // Without a current program nothing is written.
    glUseProgramObjectARB(0);
    context->dirty = 0;
    glUniform4fvARB(4, 1, unit);
    EXPECT_EQ(context->dirty, 0u);
    EXPECT_EQ(std::memcmp(FragmentCopy(0), eight, 16), 0);
}

TEST_F(GlUniforms, BlockBindingsChooseTheBoundBufferWhileItHoldsACopy) {
    CGLShader* vertex = Shader(Program(program)->vertexShader);
    CGLShader* fragment = Shader(Program(program)->fragmentShader);
    u32 buffer = 0;
    glGenBuffersARB(1, &buffer);
    u32 bytes = 0;
    glUniformBlockBinding(program, glGetUniformBlockIndex(program, "Shared"), 1);
    EXPECT_EQ(fragment->blockBindings[1], 1u);
    EXPECT_EQ(vertex->blockBindings[1], 1u);
    // Bound but never written: no copy, the program's own data serves.
    glBindBufferBase(kGL_UniformBuffer, 1, buffer);
    EXPECT_EQ(Gl_BoundBlockData(context.get(), vertex, 1, &bytes), nullptr);
    glBindBufferARB(kGL_UniformBuffer, buffer);
    const u8 data[16] = {9};
    glBufferDataARB(kGL_UniformBuffer, 16, data, 0);
    EXPECT_EQ(Gl_BoundBlockData(context.get(), vertex, 1, &bytes), Buffer(buffer)->cpuCopy.get());
    EXPECT_EQ(bytes, 16u);  // shorter than the fragment stage's 256: the flush fills the rest with zeros
    EXPECT_EQ(Gl_BoundBlockData(context.get(), vertex, 0, &bytes), nullptr);  // block 0 is not bound
    // Point 1 emptied: the copy of the program again.
    glBindBufferBase(kGL_UniformBuffer, 1, 0);
    EXPECT_EQ(context->boundPointMask, 0u);
    EXPECT_EQ(Gl_BoundBlockData(context.get(), vertex, 1, &bytes), nullptr);
    // Refused: a point beyond the context's 32, a block index naming a third constant buffer.
    context->dirty = 0;
    glBindBufferBase(kGL_UniformBuffer, 32, buffer);
    EXPECT_EQ(context->dirty, 0u);
    const u32 maskBefore = fragment->blockBindingMask;
    glUniformBlockBinding(program, 0x100002, 5);
    EXPECT_EQ(fragment->blockBindingMask, maskBefore);
    EXPECT_EQ(context->dirty, kGLDirty_Constants);
    // A deleted buffer's name still bound: the program's copy.
    glBindBufferBase(kGL_UniformBuffer, 1, buffer);
    glDeleteBuffersARB(1, &buffer);
    EXPECT_EQ(Gl_BoundBlockData(context.get(), vertex, 1, &bytes), nullptr);
}

TEST_F(GlLayer, VertexInputComponentsComeFromTheDrawingProgramsLayout) {
    const u32 p = Link(kShaderPkg_TexturedPS, kShaderPkg_TexturedPSSize, kShaderPkg_TexturedVS,
                       kShaderPkg_TexturedVSSize);
    glUseProgramObjectARB(p);
    glEnable(kGL_AlphaTest);  // the variant shares the vertex stage and its layout
    const s32 expected[3] = {3, 2, 4};
    for (u32 e = 0; e < 3; ++e) {
        s32 n = 0;
        EXPECT_TRUE(Gl_GetVertexInputComponents(&n, e));
        EXPECT_EQ(n, expected[e]) << e;
    }
    s32 untouched = -7;
    EXPECT_FALSE(Gl_GetVertexInputComponents(&untouched, 3));
    EXPECT_EQ(untouched, -7);
    glUseProgramObjectARB(999);  // no such program, and no default program on this context
    EXPECT_FALSE(Gl_GetVertexInputComponents(&untouched, 0));
}

// ---- textures ----------------------------------------------------------------------------------

// A new texture bound to the active unit, with the format table filled.
CGLTexture* NewBoundTexture(u32* name) {
    Gl_FillProcTables();
    glGenTextures(1, name);
    glBindTexture(kGL_Texture2D, *name);
    return static_cast<CGLTexture*>(Gl_FindObject(g_glCurrentContext->textures, *name));
}

TEST_F(GlLayer, TexImageStoresLevelsInTheFormatTablesLayout) {
    u32 t = 0;
    CGLTexture* texture = NewBoundTexture(&t);
    struct SCase {
        const char* name;
        u32 internalFormat, type;
        s32 width, height;
        u32 dxgi, bytes;
    };
    const SCase cases[] = {
        {"RGBA bytes", kGL_Rgba, 0x1401, 256, 256, 28, 262144},
        {"RGBA floats", kGL_Rgba, 0x1406, 4, 4, 2, 256},
        {"RGBA shorts", kGL_Rgba, 0x1403, 2, 2, 12, 32},
        {"RED bytes", kGL_Red, 0x1401, 3, 5, 61, 15},
        {"RED floats", kGL_Red, 0x1406, 2, 2, 41, 16},
        {"RED three bytes: RGBA8", kGL_Red, 0x1408, 2, 2, 28, 16},
        {"DXT1 6 x 6: 2 x 2 blocks", 0x83F1, 0x1401, 6, 6, 71, 32},
        {"DXT5 2 x 2: one block", 0x83F3, 0x1401, 2, 2, 77, 16},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        context->dirty = 0;
        glTexImage2D(kGL_Texture2D, 0, (s32)c.internalFormat, c.width, c.height, 0, 0, c.type, nullptr);
        EXPECT_EQ(texture->format, c.dxgi);
        EXPECT_EQ(texture->levelSizes[0], c.bytes);
        EXPECT_EQ(context->dirty, kGLDirty_Textures);
        EXPECT_TRUE(texture->dirty);
        for (u32 i = 0; i < c.bytes; ++i) ASSERT_EQ(texture->levels[0][i], 0) << i;  // null pixels: zeros
    }
    // Refused without any change: a level of 16, a size beyond 4096, a format the table lacks.
    context->dirty = 0;
    glTexImage2D(kGL_Texture2D, 16, kGL_Rgba, 1, 1, 0, 0, 0x1401, nullptr);
    glTexImage2D(kGL_Texture2D, 0, kGL_Rgba, 4097, 1, 0, 0, 0x1401, nullptr);
    glTexImage2D(kGL_Texture2D, 1, kGL_Rgba, 2049, 1, 0, 0, 0x1401, nullptr);
    glTexImage2D(kGL_Texture2D, 0, kGL_Rgba, -1, 1, 0, 0, 0x1401, nullptr);
    glTexImage2D(kGL_Texture2D, 0, 0x1234, 1, 1, 0, 0, 0x1401, nullptr);
    EXPECT_EQ(context->dirty, 0u);
    // Compressed data shorter than its blocks is refused rather than read past.
    const u8 block[8] = {};
    glCompressedTexImage2DARB(kGL_Texture2D, 0, 0x83F1, 8, 8, 0, 8, block);
    EXPECT_EQ(context->dirty, 0u);
    glCompressedTexImage2DARB(kGL_Texture2D, 0, 0x83F1, 4, 4, 0, 8, block);
    EXPECT_EQ(texture->levelSizes[0], 8u);
}

TEST_F(GlLayer, LevelsBeforeLevelZeroAndLaterReplacements) {
    u32 t = 0;
    CGLTexture* texture = NewBoundTexture(&t);
    std::vector<u32> texels(64, 0x11223344);
    glTexImage2D(kGL_Texture2D, 1, kGL_Rgba, 8, 4, 0, kGL_Rgba, 0x1401, texels.data());
    EXPECT_EQ(texture->width, 16u);
    EXPECT_EQ(texture->height, 8u);
    EXPECT_EQ(texture->levelCount, 2u);
    EXPECT_EQ(texture->levelSizes[1], 128u);
    glTexImage2D(kGL_Texture2D, 0, kGL_Rgba, 4, 4, 0, kGL_Rgba, 0x1401, texels.data());
    EXPECT_EQ(texture->width, 4u);
    EXPECT_EQ(texture->levelCount, 2u);  // never shrinks
    EXPECT_EQ(texture->levelSizes[0], 64u);
    EXPECT_EQ(texture->levelSizes[1], 128u);
    EXPECT_EQ(std::memcmp(texture->levels[0].get(), texels.data(), 64), 0);

    // Parameters: stored on the bound texture; any pname marks the textures.
    context->dirty = 0;
    glTexParameteri(kGL_Texture2D, 0x813D, 4);  // GL_TEXTURE_MAX_LEVEL: stored nowhere
    EXPECT_EQ(context->dirty, kGLDirty_Textures);
    glTexParameteri(kGL_Texture2D, kGL_TextureWrapS, 0x8370);
    glTexParameterf(kGL_Texture2D, 0x813A, -0.5f);  // GL_TEXTURE_MIN_LOD: the bias
    EXPECT_EQ(texture->wrapS, 0x8370u);
    EXPECT_EQ(texture->lodBias, -0.5f);

    // A unit beyond the context's 16: bindings and edits refused.
    glActiveTextureARB(kGL_Texture0 + 20);
    context->dirty = 0;
    glBindTexture(kGL_Texture2D, t);
    glTexParameteri(kGL_Texture2D, kGL_TextureWrapS, kGL_Repeat);
    glTexImage2D(kGL_Texture2D, 0, kGL_Rgba, 1, 1, 0, kGL_Rgba, 0x1401, texels.data());
    EXPECT_EQ(context->dirty, 0u);
    EXPECT_EQ(texture->wrapS, 0x8370u);
    EXPECT_EQ(texture->width, 4u);
    glEnable(kGL_Texture2D);
    EXPECT_EQ(context->key.textureEnableMask, 1u << 20);

    // Deleting leaves the name bound on its unit.
    glActiveTextureARB(kGL_Texture0);
    glDeleteTextures(1, &t);
    EXPECT_EQ(context->boundTextures[0], t);
    EXPECT_EQ(Gl_BoundTexture(context.get()), nullptr);
}

}  // namespace

// Framebuffer objects and renderbuffers of the layer, natively: names, bindings and errors, what an
// attachment does to the texture, sample counts, the RTV and DSV slots and their exhaustion, and the
// length of a full mip chain. The resources themselves are made on the device (checked under Wine).
#include <gtest/gtest.h>

#include "plugins/video_d3d12/gl_layer/gl_buffer.h"
#include "plugins/video_d3d12/gl_layer/gl_framebuffer.h"
#include "plugins/video_d3d12/gl_layer/gl_procs.h"
#include "plugins/video_d3d12/gl_layer/gl_state.h"
#include "plugins/video_d3d12/gl_layer/gl_texture.h"
#include "tests/plugins/video_d3d12/layer_fixture.h"

namespace {

constexpr u32 kGL_Framebuffer = 0x8D40, kGL_ReadFramebuffer = 0x8CA8, kGL_DrawFramebuffer = 0x8CA9;
constexpr u32 kGL_Renderbuffer = 0x8D41, kGL_Rgba8 = 0x8058, kGL_Depth24Stencil8 = 0x88F0;

struct SCountedPipeline {
    SPipelineKey key;
    d3d12test::SCounted* pipeline;
};

class GlFramebuffers : public d3d12test::GlLayer {
protected:
    void SetUp() override {
        GlLayer::SetUp();
        context->FillFreeSlots();
        Gl_FillProcTables();  // the format table, as the first device context fills it
        g_glMaxSampleCount = 8;
    }
    void TearDown() override {
        g_glMaxSampleCount = 1;
        GlLayer::TearDown();
    }
    // A texture with a 4 x 4 RGBA image in level 0, bound on the active unit.
    u32 BoundTexture(u32 levels = 1) {
        auto texture = std::make_unique<CGLTexture>();
        texture->width = texture->height = texture->dataWidth = texture->dataHeight = 4;
        texture->levelCount = levels;
        for (u32 i = 0; i < levels; ++i) {
            texture->levels[i] = std::make_unique<u8[]>(64);
            texture->levelSizes[i] = 64;
        }
        const u32 name = Gl_AllocateName(context->textures, std::move(texture));
        context->boundTextures[context->activeTexture] = name;
        return name;
    }
    CGLTexture* Texture(u32 name) { return static_cast<CGLTexture*>(Gl_FindObject(context->textures, name)); }
    CGLFramebuffer* Fb(u32 name) { return Gl_FindFramebuffer(context.get(), name); }
    u32 NewBoundFramebuffer() {
        u32 fb = 0;
        glGenFramebuffersEXT(1, &fb);
        glBindFramebufferEXT(kGL_Framebuffer, fb);
        return fb;
    }
    // A pipeline cached under a key that names the framebuffer.
    SCountedPipeline CachePipeline(u32 fb) {
        SPipelineKey key{};
        key.framebuffer = fb;
        key.program = (u32)context->pipelineCache.size() + 100;
        auto* pipeline = new d3d12test::SCounted;
        context->pipelineCache[key] = TGLRef<GLUnknown>(pipeline);
        Fb(fb)->pipelineKeys.push_back(key);
        return {key, pipeline};
    }
};

TEST_F(GlFramebuffers, NamesBindingsAndStatusFollowTheObjectTable) {
    // Framebuffers share the object table with shaders: the lowest free name comes first.
    const u32 shader = glCreateShaderObjectARB(kGL_VertexShader);
    u32 names[3] = {};
    glGenFramebuffersEXT(3, names);
    EXPECT_EQ(names[0], shader + 1);
    EXPECT_EQ(names[2], shader + 3);
    const CGLFramebuffer* fb = Fb(names[1]);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->samples, 1u);
    EXPECT_EQ(fb->colour + fb->depth + fb->stencil + fb->realisedColour + fb->realisedDepth, 0u);
    EXPECT_EQ(Fb(shader), nullptr);  // another kind of object is no framebuffer

    // One binding for every target, and binding the same name marks the targets again.
    for (u32 target : {kGL_Framebuffer, kGL_ReadFramebuffer, kGL_DrawFramebuffer, kGL_Framebuffer}) {
        context->dirty = 0;
        glBindFramebufferEXT(target, names[1]);
        EXPECT_EQ(context->key.framebuffer, names[1]);
        EXPECT_EQ(context->dirty, (u64)kGLDirty_Targets);
    }
    EXPECT_EQ(glCheckFramebufferStatusEXT(kGL_Framebuffer), kGL_FramebufferComplete);
    glBindFramebufferEXT(kGL_Framebuffer, 0);
    EXPECT_EQ(glCheckFramebufferStatusEXT(kGL_Framebuffer), kGL_FramebufferComplete);
    EXPECT_EQ(g_glError, 0u);

    // A deleted name is free at once for the next framebuffer.
    glDeleteBuffersARB(1, &names[1]);
    EXPECT_EQ(Fb(names[1]), nullptr);
    u32 again = 0;
    glGenFramebuffersEXT(1, &again);
    EXPECT_EQ(again, names[1]);

    // Without a current context: the error word, and an incomplete answer.
    g_glCurrentContext = nullptr;
    EXPECT_EQ(glCheckFramebufferStatusEXT(kGL_Framebuffer), kGL_FramebufferIncompleteAttachment);
    EXPECT_EQ(g_glError, kGL_InvalidOperation);
}

TEST_F(GlFramebuffers, AnAttachmentTakesTheBoundTextureAndDropsItsImages) {
    const u32 fb = NewBoundFramebuffer();
    BoundTexture();  // name 1, replaced on the unit below
    const u32 colour = BoundTexture(3);
    ASSERT_EQ(colour, 2u);
    // The texture argument is not read: the bound texture is attached.
    glFramebufferTexture2DEXT(kGL_Framebuffer, kGL_ColorAttachment0, kGL_Texture2D, 5, 0);
    EXPECT_EQ(g_glError, 0u);
    EXPECT_EQ(Fb(fb)->colour, colour);
    EXPECT_EQ(Fb(fb)->realisedColour, colour);
    EXPECT_EQ(Fb(fb)->rtvSlot, 511);  // slots are taken from the top
    const CGLTexture* t = Texture(colour);
    EXPECT_EQ(t->levelCount, 1u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(t->levels[i], nullptr) << i;
    EXPECT_TRUE(t->dirty);
    EXPECT_TRUE(t->attachment);
    EXPECT_TRUE(t->inRenderTarget);
    EXPECT_EQ(context->freeRtvs.Count(), 509u);
    // Attaching the same texture again realises nothing new.
    glFramebufferTexture2DEXT(kGL_Framebuffer, kGL_ColorAttachment0, kGL_Texture2D, colour, 0);
    EXPECT_EQ(context->freeRtvs.Count(), 509u);

    // A level gives the render target level + 1 mip levels; stencil is recorded only.
    const u32 other = BoundTexture(1);
    glFramebufferTexture2DEXT(kGL_Framebuffer, kGL_StencilAttachment, kGL_Texture2D, 0, 3);
    EXPECT_EQ(Fb(fb)->realisedStencil, other);
    EXPECT_EQ(Texture(other)->levelCount, 4u);
    EXPECT_EQ(context->freeDsvs.Count(), 255u);
}

TEST_F(GlFramebuffers, RefusedAttachmentsSetTheErrorAndLeaveTheTextureAlone) {
    struct SCase {
        const char* what;
        bool framebuffer;
        bool texture;
        u32 textarget;
        u32 attachment;
        bool error;
    };
    const SCase cases[] = {
        {"a cube-map face", true, true, 0x8515, kGL_ColorAttachment0, true},
        {"no texture bound", true, false, kGL_Texture2D, kGL_ColorAttachment0, true},
        {"framebuffer 0", false, true, kGL_Texture2D, kGL_ColorAttachment0, true},
        {"an unknown attachment point", true, true, kGL_Texture2D, 0x8CE1, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_glError = 0;
        glBindFramebufferEXT(kGL_Framebuffer, c.framebuffer ? NewBoundFramebuffer() : 0);
        const u32 texture = BoundTexture(2);
        if (!c.texture) context->boundTextures[context->activeTexture] = 0;
        glFramebufferTexture2DEXT(kGL_Framebuffer, c.attachment, c.textarget, texture, 0);
        EXPECT_EQ(g_glError, c.error ? kGL_InvalidOperation : 0u);
        EXPECT_NE(Texture(texture)->levels[1], nullptr);
        EXPECT_EQ(Texture(texture)->levelCount, 2u);
        EXPECT_FALSE(Texture(texture)->attachment);
        EXPECT_EQ(context->freeRtvs.Count(), 510u);
    }
}

TEST_F(GlFramebuffers, RenderbuffersAreTexturesWithAClampedSampleCount) {
    u32 rb[2] = {};
    glGenRenderbuffersEXT(2, rb);
    ASSERT_NE(Texture(rb[0]), nullptr);
    const u32 bound = BoundTexture();
    glBindRenderbufferEXT(kGL_Renderbuffer, rb[0]);
    glRenderbufferStorageMultisampleEXT(kGL_Renderbuffer, 64, kGL_Rgba8, 32, 16);
    const CGLTexture* colour = Texture(rb[0]);
    EXPECT_EQ(colour->sampleCount, 8u);
    EXPECT_EQ(colour->width, 32u);
    EXPECT_EQ(colour->format, 28u);
    ASSERT_NE(colour->levels[0], nullptr);
    EXPECT_EQ(colour->levelSizes[0], 32u * 16 * 4);
    EXPECT_TRUE(context->dirty & kGLDirty_Textures);
    glBindRenderbufferEXT(kGL_Renderbuffer, rb[1]);
    glRenderbufferStorageMultisampleEXT(kGL_Renderbuffer, 4, kGL_Depth24Stencil8, 32, 16);
    EXPECT_EQ(Texture(rb[1])->format, 20u);
    EXPECT_EQ(context->boundTextures[context->activeTexture], bound);

    // Attached to a framebuffer of sample count 1 the renderbuffer has 1 sample; the unit's binding
    // is as it was, also after a refused call.
    const u32 fb = NewBoundFramebuffer();
    glFramebufferRenderbufferEXT(kGL_Framebuffer, kGL_ColorAttachment0, kGL_Renderbuffer, rb[0]);
    glFramebufferRenderbufferEXT(kGL_Framebuffer, kGL_DepthAttachment, kGL_Renderbuffer, rb[1]);
    EXPECT_EQ(context->boundTextures[context->activeTexture], bound);
    EXPECT_EQ(Fb(fb)->realisedColour, rb[0]);
    EXPECT_EQ(Fb(fb)->realisedDepth, rb[1]);
    EXPECT_EQ(Texture(rb[0])->sampleCount, 1u);
    EXPECT_TRUE(Texture(rb[1])->inDepthWrite);
    EXPECT_EQ(Fb(fb)->dsvSlot, 255);
    glBindFramebufferEXT(kGL_Framebuffer, 0);
    glFramebufferRenderbufferEXT(kGL_Framebuffer, kGL_ColorAttachment0, kGL_Renderbuffer, rb[0]);
    EXPECT_EQ(g_glError, kGL_InvalidOperation);
    EXPECT_EQ(context->boundTextures[context->activeTexture], bound);

    // Deleting renderbuffers frees their names in the texture table.
    glDeleteRenderbuffersEXT(2, rb);
    EXPECT_EQ(Texture(rb[0]), nullptr);
}

TEST_F(GlFramebuffers, ANewSampleCountReleasesItsPipelinesAndRealisesAgain) {
    u32 rb[2] = {};
    glGenRenderbuffersEXT(2, rb);
    const u32 fb = NewBoundFramebuffer();
    glFramebufferRenderbufferEXT(kGL_Framebuffer, kGL_ColorAttachment0, kGL_Renderbuffer, rb[0]);
    glFramebufferRenderbufferEXT(kGL_Framebuffer, kGL_DepthAttachment, kGL_Renderbuffer, rb[1]);
    const s32 rtv = Fb(fb)->rtvSlot, dsv = Fb(fb)->dsvSlot;
    const SCountedPipeline cached = CachePipeline(fb);
    const size_t queued = context->deferred.size();

    // The count it has, one that clamps to it, and name 0: nothing happens, no error.
    Gl_SetFramebufferSamples(fb, 1);
    Gl_SetFramebufferSamples(0, 4);
    EXPECT_EQ(context->pipelineCache.size(), 1u);
    EXPECT_EQ(g_glError, 0u);

    Gl_SetFramebufferSamples(fb, 4);
    EXPECT_EQ(Fb(fb)->samples, 4u);
    EXPECT_EQ(context->pipelineCache.count(cached.key), 0u);
    EXPECT_EQ(context->deferred.size(), queued + 1);  // the pipeline lives four more frames
    EXPECT_EQ(Fb(fb)->rtvSlot, rtv);  // the slots given back are taken again
    EXPECT_EQ(Fb(fb)->dsvSlot, dsv);
    EXPECT_EQ(Texture(rb[0])->sampleCount, 4u);
    EXPECT_EQ(Texture(rb[1])->sampleCount, 4u);
    const SCountedPipeline second = CachePipeline(fb);
    Gl_SetFramebufferSamples(fb, 32);  // clamps to 8
    EXPECT_EQ(Fb(fb)->samples, 8u);
    EXPECT_EQ(context->pipelineCache.count(second.key), 0u);
    Gl_SetFramebufferSamples(fb, 9);  // clamps to 8 again: nothing to do
    EXPECT_EQ(Texture(rb[0])->sampleCount, 8u);
    EXPECT_EQ(context->freeRtvs.Count(), 509u);

    // A deleted framebuffer gives its slots back when it is destroyed, four frames later.
    glDeleteBuffersARB(1, &fb);
    EXPECT_EQ(context->freeRtvs.Count(), 509u);
    context->RunDeferredReleases(context->frameCounter + 4);
    EXPECT_EQ(context->freeRtvs.Count(), 510u);
    EXPECT_EQ(context->freeDsvs.Count(), 255u);
    EXPECT_NE(Texture(rb[0]), nullptr);  // the attachments stay
}

TEST_F(GlFramebuffers, WithEveryRtvSlotTakenTheNextFramebufferStaysUnrealised) {
    // 510 framebuffers hold realised colour attachments.
    for (u32 i = 0; i < 510; ++i) {
        NewBoundFramebuffer();
        BoundTexture();
        glFramebufferTexture2DEXT(kGL_Framebuffer, kGL_ColorAttachment0, kGL_Texture2D, 0, 0);
    }
    EXPECT_EQ(context->freeRtvs.Count(), 0u);
    // The next colour realisation finds the list empty: no colour, and depth is skipped with it.
    const u32 fb = NewBoundFramebuffer();
    const u32 colour = BoundTexture();
    glFramebufferTexture2DEXT(kGL_Framebuffer, kGL_ColorAttachment0, kGL_Texture2D, 0, 0);
    const u32 depth = BoundTexture();
    glFramebufferTexture2DEXT(kGL_Framebuffer, kGL_DepthAttachment, kGL_Texture2D, 0, 0);
    EXPECT_EQ(Fb(fb)->colour, colour);
    EXPECT_EQ(Fb(fb)->depth, depth);
    EXPECT_EQ(Fb(fb)->realisedColour, 0u);
    EXPECT_EQ(Fb(fb)->realisedDepth, 0u);
    EXPECT_FALSE(Texture(colour)->attachment);
    EXPECT_FALSE(Texture(depth)->attachment);
    EXPECT_EQ(context->freeDsvs.Count(), 255u);
    EXPECT_EQ(g_glError, 0u);

    // A framebuffer that replaces its colour attachment gives its slot back first, so it succeeds.
    const u32 first = 1;  // the first framebuffer's name
    glBindFramebufferEXT(kGL_Framebuffer, first);
    const u32 replacement = BoundTexture();
    glFramebufferTexture2DEXT(kGL_Framebuffer, kGL_ColorAttachment0, kGL_Texture2D, 0, 0);
    EXPECT_EQ(Fb(first)->realisedColour, replacement);

    // Once one framebuffer is destroyed, attaching again realises the waiting one.
    const u32 gone = 2;
    glDeleteBuffersARB(1, &gone);
    context->RunDeferredReleases(context->frameCounter + 4);
    glBindFramebufferEXT(kGL_Framebuffer, fb);
    context->boundTextures[context->activeTexture] = colour;
    glFramebufferTexture2DEXT(kGL_Framebuffer, kGL_ColorAttachment0, kGL_Texture2D, 0, 0);
    EXPECT_EQ(Fb(fb)->realisedColour, colour);
    EXPECT_EQ(Fb(fb)->realisedDepth, depth);
    EXPECT_TRUE(Texture(colour)->attachment);
}

// The chain is built for the texture bound to GL_TEXTURE_2D only: another target names no texture of the
// layer and is refused with GL's error, whatever is bound.
TEST_F(GlFramebuffers, MipmapsAreGeneratedForTheTwoDimensionalTargetOnly) {
    struct SCountingContext : CGLContext {
        u32 chains = 0;
        void GenerateMips(CGLTexture*) override { ++chains; }
    };
    context.reset();
    auto counting = std::make_unique<SCountingContext>();
    SCountingContext* c = counting.get();
    context = std::move(counting);
    g_glCurrentContext = context.get();
    BoundTexture(3);
    const u32 targets[] = {0x0DE0 /* GL_TEXTURE_1D */, 0x806F /* GL_TEXTURE_3D */, 0x8513 /* GL_TEXTURE_CUBE_MAP */};
    for (u32 target : targets) {
        g_glError = 0;
        glGenerateMipmapEXT(target);
        EXPECT_EQ(g_glError, kGL_InvalidEnum) << std::hex << target;
    }
    EXPECT_EQ(c->chains, 0u);
    g_glError = 0;
    glGenerateMipmapEXT(kGL_Texture2D);
    EXPECT_EQ(g_glError, 0u);
    EXPECT_EQ(c->chains, 1u);
}

// GL_FRAMEBUFFER_SRGB is kept as GL keeps it; no format of the layer is sRGB-encoded, so it changes no
// attachment's format and no pipeline (the comparison with the OpenGL plug-in shows an sRGB pass alike).
TEST_F(GlFramebuffers, TheSrgbSwitchIsKeptAndChangesNoTarget) {
    EXPECT_FALSE(context->framebufferSrgb);
    glEnable(kGL_FramebufferSrgb);
    EXPECT_TRUE(context->framebufferSrgb);
    glDisable(kGL_FramebufferSrgb);
    EXPECT_FALSE(context->framebufferSrgb);
    EXPECT_EQ(Gl_FindFormat(0x8C43), nullptr);  // GL_SRGB8_ALPHA8: not a format of the layer
    EXPECT_EQ(g_glError, 0u);
}

TEST(GlMipChain, AFullChainEndsAtOneTexel) {
    struct SCase {
        u32 width, height, levels;
    };
    const SCase cases[] = {{256, 256, 9}, {640, 480, 10}, {8, 8, 4}, {1, 1, 1}, {1024, 1, 11}, {3, 17, 5}};
    for (const SCase& c : cases) EXPECT_EQ(Gl_FullMipLevels(c.width, c.height), c.levels) << c.width << "x" << c.height;
}

}  // namespace

// The layer's frame arithmetic and recorded state, natively: free-slot lists, heap halves, upload
// pages, fence values, deferred-release timing, the name and format tables, the state entry points
// and the defaults of a new context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugins/video_d3d12/dx12_extensions.h"
#include "plugins/video_d3d12/gl_layer/gl_procs.h"
#include "plugins/video_d3d12/gl_layer/gl_state.h"
#include "plugins/video_d3d12/gl_layer/gl_texture.h"
#include "tests/plugins/video_d3d12/layer_fixture.h"

namespace {

using d3d12test::GlLayer;

// The counts are also the bounds of the numbering: Take hands out the top number first and works
// downwards, so 32768 view slots start at 32767.
TEST(GlFreeSlots, HighestFirstAndTheLastGivenBackIsReusedFirst) {
    CGLContext context;
    context.FillFreeSlots();
    EXPECT_EQ(context.freeViews.Count(), 32768u);
    EXPECT_EQ(context.freeSamplers.Count(), 512u);  // the heap holds 1024
    EXPECT_EQ(context.freeRtvs.Count(), 510u);
    EXPECT_EQ(context.freeDsvs.Count(), 255u);
    u32 slot = 0;
    ASSERT_TRUE(context.freeViews.Take(&slot));
    EXPECT_EQ(slot, 32767u);
    u32 next = 0;
    ASSERT_TRUE(context.freeViews.Take(&next));
    EXPECT_EQ(next, 32766u);
    // The slot given back is 32767 while 32766 is still held. The next Take returns 32767 and not
    // 32765, because a returned slot goes on the end that Take draws from.
    context.freeViews.Give(slot);
    ASSERT_TRUE(context.freeViews.Take(&next));
    EXPECT_EQ(next, 32767u);

    // The back buffers' RTV slots 0 and 1 and the depth buffer's DSV slot 0 are never handed out.
    u32 lowest = ~0u;
    while (context.freeRtvs.Take(&slot)) lowest = std::min(lowest, slot);
    EXPECT_EQ(lowest, 2u);
    lowest = ~0u;
    while (context.freeDsvs.Take(&slot)) lowest = std::min(lowest, slot);
    EXPECT_EQ(lowest, 1u);
    // The loop above has drained the list. An empty list answers false, which callers must check
    // before using the slot.
    EXPECT_FALSE(context.freeDsvs.Take(&slot));
}

// A descriptor table has to lie in one piece, so the check is used + count against the half. When
// the table does not fit, the heap index goes up by one and the used count restarts at 0;
// otherwise both stay as they were, and adding count is left to the caller.
TEST(GlHeapHalves, ATableNeverSplitsAndEachFrameSlotHasItsHalf) {
    struct SCase {
        u32 used, count, half;
        bool moves;
    };
    // A view half holds 8192 descriptors and a sampler half 256. 8188 + 4 fills the view half
    // exactly and stays, 8190 + 4 = 8194 moves on; 250 + 6 = 256 stays, 251 + 6 = 257 moves.
    const SCase cases[] = {
        {8190, 4, kGLViewHalf, true},   {8188, 4, kGLViewHalf, false}, {0, 16, kGLViewHalf, false},
        {250, 6, kGLSamplerHalf, false}, {251, 6, kGLSamplerHalf, true},
    };
    for (const SCase& c : cases) {
        u32 index = 0, used = c.used;
        EXPECT_EQ(Gl_MoveToNextHeap(&index, &used, c.count, c.half), c.moves) << c.used << " + " << c.count;
        EXPECT_EQ(index, c.moves ? 1u : 0u);
        EXPECT_EQ(used, c.moves ? 0u : c.used);
    }
    EXPECT_EQ(Gl_HalfBase(0, kGLViewHalf, 5), 5u);
    // The base is frame slot times half plus the used count: 1 * 8192 + 5 = 8197.
    EXPECT_EQ(Gl_HalfBase(1, kGLViewHalf, 5), 8197u);
    EXPECT_EQ(Gl_HalfBase(1, kGLSamplerHalf, 0), 256u);
}

// Plays the page allocator that Gl_PlaceUpload calls when no page has room. It counts the pages it
// makes, ignores the size asked for, and with refuse set returns an empty reference, which stands
// for a failed allocation.
struct SPageMaker {
    u32 made = 0;
    bool refuse = false;
    TGLRef<GLUnknown> operator()(u64) {
        if (refuse) return TGLRef<GLUnknown>();
        ++made;
        return TGLRef<GLUnknown>(new d3d12test::SCounted);
    }
};

// Gl_PlaceUpload returns the index of the page it chose, or -1, and writes the byte offset inside
// that page. The offset starts at 99 here so that a 0 can only have been written by the call.
TEST(GlUploadPages, PlacementsAreAlignedAndPagesAreReusedByTheirSlot) {
    std::vector<SUploadPage> pages;
    SPageMaker maker;
    u64 offset = 99;
    // Nothing reserved yet: a 0-byte request makes the first page and answers its used count.
    EXPECT_EQ(Gl_PlaceUpload(pages, 0, &offset, maker), 0);
    EXPECT_EQ(offset, 0u);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].size, kGLUploadPageSize);
    EXPECT_EQ(Gl_PlaceUpload(pages, 1, &offset, maker), 0);
    EXPECT_EQ(offset, 0u);
    // Space is used up in steps of 512 bytes: 1 byte takes 512, and the next 513 bytes start at
    // 512 and take 1024, which ends at 1536.
    EXPECT_EQ(pages[0].used, 512u);
    EXPECT_EQ(Gl_PlaceUpload(pages, 513, &offset, maker), 0);
    EXPECT_EQ(offset, 512u);
    EXPECT_EQ(pages[0].used, 1536u);

    // Larger than a page: a page of exactly the request.
    EXPECT_EQ(Gl_PlaceUpload(pages, 5u << 20, &offset, maker), 1);
    EXPECT_EQ(pages[1].size, 5242880u);
    EXPECT_EQ(offset, 0u);

    // Two 3 MiB requests of one slot land in two pages; the slot's next frame reuses both from 0.
    std::vector<SUploadPage> slot;
    // A page has no room for a second 3 MiB beside the first, so the same list grows to two pages.
    EXPECT_EQ(Gl_PlaceUpload(slot, 3u << 20, &offset, maker), 0);
    EXPECT_EQ(Gl_PlaceUpload(slot, 3u << 20, &offset, maker), 1);
    const u32 made = maker.made;
    // Restarting sets the used counts back without dropping the pages. That is only valid once the
    // GPU has finished with the slot's earlier frame, since the same bytes are written again.
    Gl_RestartPages(slot);
    EXPECT_EQ(Gl_PlaceUpload(slot, 3u << 20, &offset, maker), 0);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(Gl_PlaceUpload(slot, 3u << 20, &offset, maker), 1);
    EXPECT_EQ(maker.made, made);

    // A page that cannot be made refuses the upload and leaves the list as it was.
    maker.refuse = true;
    // Both pages already hold 3 MiB and neither has 2 MiB left, so a new page is needed and the
    // maker's refusal decides the result.
    EXPECT_EQ(Gl_PlaceUpload(slot, 2u << 20, &offset, maker), -1);
    EXPECT_EQ(slot.size(), 2u);
}

// The book draws the signal values of both frame slots from one rising counter and remembers the
// latest value for each slot. Reached compares the completed value it is given with the one
// remembered for that slot.
TEST(GlFences, EverySignalRisesAndAFencePastItsValueEndsTheWait) {
    SGLFenceBook book;
    EXPECT_TRUE(book.Reached(0, 0));  // nothing submitted
    // The first signal is above a new fence's 0, so the wait for it really waits for the GPU.
    EXPECT_EQ(book.NextSignal(0), 1u);
    EXPECT_FALSE(book.Reached(0, 0));
    EXPECT_TRUE(book.Reached(0, 1));
    EXPECT_EQ(book.NextSignal(1), 2u);
    // A GPU wait signals slot 0 again with a value above every earlier one, and the next frame end of
    // slot 0 goes on rising: a fence that has gone past the recorded value never holds the waiter.
    const u64 gpuWait = book.NextSignal(0);
    EXPECT_EQ(gpuWait, 3u);
    const u64 frame = book.NextSignal(0);
    EXPECT_GT(frame, gpuWait);
    EXPECT_TRUE(book.Reached(0, frame + 10));
    // Slot 0 now remembers the later frame value, so completing the earlier value 3 no longer
    // satisfies it.
    EXPECT_FALSE(book.Reached(0, gpuWait));
}

// Deletion has two stages: the name disappears at once, while the object and its view slot stay
// alive until frames that may still use them are over. Giving the slot back earlier would let a
// new texture overwrite a descriptor the GPU can still read.
TEST_F(GlLayer, AnObjectDeletedInFrameFIsDestroyedByTheFrameEndOfFPlus3) {
    context->FillFreeSlots();
    auto texture = std::make_unique<CGLTexture>();
    ASSERT_TRUE(context->freeViews.Take(&texture->viewSlot));
    texture->owner = context.get();
    // The slot number is copied out here because the move on the next line leaves the local
    // pointer empty.
    const u32 slot = texture->viewSlot;
    const u32 name = Gl_AllocateName(context->textures, std::move(texture));
    // Counted after the texture took its slot, so the later count of one more means exactly that
    // slot came back.
    const size_t freeBefore = context->freeViews.Count();
    context->frameCounter = 20;  // frame F
    Dx12_DeleteObjectNames(1, &name, context->textures.hint, context->textures.objects, context->deferred,
                           context->frameCounter);
    EXPECT_EQ(Gl_FindObject(context->textures, name), nullptr);
    // Each frame end raises the counter and runs the due releases.
    for (int end = 0; end < 3; ++end) {
        // The counter is raised before the call, so with F = 20 the loop passes 21, 22 and 23 and
        // nothing is due. The call after the loop passes 24 and releases the texture.
        context->RunDeferredReleases(++context->frameCounter);
        EXPECT_EQ(context->freeViews.Count(), freeBefore) << "destroyed at frame end " << end;
    }
    context->RunDeferredReleases(++context->frameCounter);  // ends frame F + 3
    EXPECT_EQ(context->freeViews.Count(), freeBefore + 1);
    u32 reused = 0;
    ASSERT_TRUE(context->freeViews.Take(&reused));
    EXPECT_EQ(reused, slot);
}

// Lookup is by exact, case-sensitive name, and an unknown, empty or null name gives a null
// pointer. Several names may share one function, so equal addresses do not mean equal names.
TEST(GlProcTable, NamesAreExactAndSharedEntriesAnswerOneFunction) {
    Gl_FillProcTables();
    Gl_FillProcTables();  // filling again gives the same tables
    EXPECT_EQ(korvgl::wglGetProcAddress("glMapBufferARB"), korvgl::wglGetProcAddress("glGetHandleARB"));
    EXPECT_EQ(korvgl::wglGetProcAddress("glBlitFramebufferEXT"), reinterpret_cast<void*>(Gl_IgnoredEntry));
    EXPECT_EQ(korvgl::wglGetProcAddress("glMemoryBarrier"), reinterpret_cast<void*>(Gl_IgnoredEntry));
    EXPECT_EQ(korvgl::wglGetProcAddress("wglSwapIntervalEXT"), reinterpret_cast<void*>(wglSwapIntervalEXT));
    EXPECT_NE(korvgl::wglGetProcAddress("glLinkProgramARB"), nullptr);
    EXPECT_EQ(korvgl::wglGetProcAddress("gllinkprogramarb"), nullptr);
    EXPECT_EQ(korvgl::wglGetProcAddress(""), nullptr);
    EXPECT_EQ(korvgl::wglGetProcAddress(nullptr), nullptr);

    struct SCase {
        u32 gl, dxgi, bytes;
    };
    // The last column counts bytes per texel, or per 4 x 4 block for the DXT formats 0x83F1 and
    // 0x83F3. The 0x8051 row has 3 although its DXGI format 28 is RGBA8 with 4, so the column is
    // not the size of a stored texel.
    const SCase formats[] = {{0x8051, 28, 3}, {0x8058, 28, 4}, {0x88F0, 20, 4}, {0x83F1, 71, 8},
                             {0x83F3, 77, 16}, {0x822F, 34, 4}, {0x8814, 2, 16}};
    for (const SCase& c : formats) {
        const SGLFormatInfo* info = Gl_FindFormat(c.gl);
        ASSERT_NE(info, nullptr) << std::hex << c.gl;
        EXPECT_EQ(info->dxgiFormat, c.dxgi) << std::hex << c.gl;
        EXPECT_EQ(info->bytes, c.bytes) << std::hex << c.gl;
    }
    EXPECT_EQ(Gl_FindFormat(0x1908), nullptr);  // GL_RGBA is no internal format of the table
}

// Build stores the names in lower case and Has ignores the case of the name it is asked for, so
// callers can pass the usual GL spelling.
TEST(Dx12Extensions, TheFixedSetHasTwentySevenLowerCaseNames) {
    CGfxExtensionSet set;
    set.Build(kDx12ExtensionString);
    EXPECT_EQ(set.Count(), 27u);
    for (const std::string& name : set.Names()) {
        for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
    }
    EXPECT_TRUE(set.Has("GL_EXT_framebuffer_blit"));
    EXPECT_TRUE(set.Has("gl_arb_SHADER_image_load_store"));
    EXPECT_FALSE(set.Has("GL_ARB_multitexture"));
}

// These defaults are the layer's own and differ from GL's initial state, where culling is off,
// depth writes are on and the modelview matrix is current.
TEST_F(GlLayer, ANewContextHasTheLayersDefaults) {
    const CGLContext& c = *context;
    EXPECT_TRUE(c.cullEnabled);
    EXPECT_FALSE(c.cullFront);
    EXPECT_EQ(c.key.stateBits, (u64)kPipelineKey_ColorWrite);
    EXPECT_EQ(c.key.depthFunc, 4u);
    EXPECT_EQ(c.clearDepth, 1.0f);
    EXPECT_EQ(c.swapInterval, 1u);
    EXPECT_EQ(c.matrixMode, (u32)kGL_Projection);
    EXPECT_EQ(c.viewport.maxDepth, 1.0f);
    EXPECT_FALSE(c.frameBegun);
    EXPECT_EQ(c.dirty, 0u);
}

// Everything is first set to values a finished frame could have left behind, so the zeros checked
// at the end can only come from opening the frame. Only the pages of the current frame slot, 1,
// are looked at.
TEST_F(GlLayer, TheFirstCallOfAFrameOpensItAndResetsTheFrameCounters) {
    context->frameSlot = 1;
    SPageMaker maker;
    u64 offset = 0;
    Gl_PlaceUpload(context->uploadPages[1], 4096, &offset, maker);
    context->viewDescriptorsUsed = 40;
    context->viewHeapIndex = 2;
    context->lastSrvTable.length = 3;
    s32 value = 0;
    glGetIntegerv(kGL_MaxTextureSize, &value);  // a query opens the frame as a draw would
    EXPECT_EQ(value, 4096);
    EXPECT_TRUE(context->frameBegun);
    EXPECT_EQ(context->uploadPages[1][0].used, 0u);
    EXPECT_EQ(context->viewDescriptorsUsed, 0u);
    EXPECT_EQ(context->viewHeapIndex, 0u);
    EXPECT_EQ(context->lastSrvTable.length, 0u);
}

TEST_F(GlLayer, StateEntriesRecordWhatTheyAreGivenAndIgnoreWhatTheyDoNotHandle) {
    glScissor(10, 20, 100, 50);
    // The rectangle is kept as edges, not as a size: right is 10 + 100 and bottom is 20 + 50. The
    // y value is taken as given, without flipping it.
    EXPECT_EQ(context->scissor.left, 10);
    EXPECT_EQ(context->scissor.top, 20);
    EXPECT_EQ(context->scissor.right, 110);
    EXPECT_EQ(context->scissor.bottom, 70);
    EXPECT_EQ(context->dirty, (u64)kGLDirty_Scissor);

    glViewport(0, 0, 640, 480);
    EXPECT_EQ(context->viewport.width, 640.0f);
    EXPECT_EQ(context->viewport.height, 480.0f);
    EXPECT_EQ(context->viewport.maxDepth, 1.0f);

    glClearColor(2.0f, -1.0f, 0.5f, 1.0f);
    // Clear colours are stored unclamped, so values outside 0 to 1 survive.
    EXPECT_EQ(context->clearColour[0], 2.0f);
    EXPECT_EQ(context->clearColour[1], -1.0f);

    context->dirty = 0;
    glCullFace(0x0408);  // GL_FRONT_AND_BACK leaves the face but marks culling dirty
    EXPECT_FALSE(context->cullFront);
    EXPECT_EQ(context->dirty, (u64)kGLDirty_Cull);
    glCullFace(kGL_Front);
    EXPECT_TRUE(context->cullFront);

    context->dirty = 0;
    // A flag of 2 counts as off. Depth writes were already off in a new context, so the dirty bit
    // also shows that the call marks depth even when the state does not change.
    glDepthMask(2);
    EXPECT_EQ(context->key.stateBits & kPipelineKey_DepthWrite, 0u);
    EXPECT_EQ(context->dirty, (u64)kGLDirty_Depth);
    glDepthMask(1);
    EXPECT_NE(context->key.stateBits & kPipelineKey_DepthWrite, 0u);

    // The field holds a plain unit index, not a GL_TEXTURE0 based value; unit 3 gives the mask 1
    // << 3 = 8.
    context->activeTexture = 3;
    glEnable(kGL_Texture2D);
    EXPECT_EQ(context->key.textureEnableMask, 8u);
    context->dirty = 0;
    glEnable(0x8DB9);  // GL_FRAMEBUFFER_SRGB
    glEnable(0x0B50);  // GL_LIGHTING
    EXPECT_EQ(context->dirty, 0u);
    glEnable(kGL_AlphaTest);
    // Alpha testing is done by a variant of the shader program, so switching it means choosing the
    // program again.
    EXPECT_EQ(context->dirty, (u64)kGLDirty_Program);
    glDisable(kGL_CullFace);
    EXPECT_FALSE(context->cullEnabled);

    glBlendFunc(0x0302, 0x0303);
    // The key holds D3D12 blend values: GL_SRC_ALPHA becomes 5 and GL_ONE_MINUS_SRC_ALPHA becomes
    // 6.
    EXPECT_EQ(context->key.sourceBlend, 5);
    EXPECT_EQ(context->key.destBlend, 6);
    context->dirty = 0;
    glBlendFunc(0x0308, 1);  // GL_SRC_ALPHA_SATURATE has no counterpart: nothing changes
    EXPECT_EQ(context->key.sourceBlend, 5);
    EXPECT_EQ(context->dirty, 0u);
}

TEST_F(GlLayer, QueriesAndMatricesAnswerTheLayersFixedValues) {
    s32 value = -7;
    glGetIntegerv(kGL_MaxTextureImageUnits, &value);
    EXPECT_EQ(value, 16);
    glGetIntegerv(0x84E2, &value);  // GL_MAX_TEXTURE_UNITS
    EXPECT_EQ(value, 0);
    f32 values[2] = {0.0f, -3.0f};
    glGetFloatv(0x84FF, values);
    EXPECT_EQ(values[0], 16.0f);
    // The second element keeps its value, which shows that the query writes a single float.
    EXPECT_EQ(values[1], -3.0f);

    f32 m[16];
    for (int i = 0; i < 16; ++i) m[i] = (f32)i + 1;
    glMatrixMode(0x1702);  // GL_TEXTURE
    glLoadMatrixf(m);
    // Element 5 is on the diagonal and would be 1 in an identity matrix. The 0 shows that the
    // texture-mode load went to neither matrix, and that they do not start as identity.
    EXPECT_EQ(context->modelView[5], 0.0f);
    EXPECT_EQ(context->projection[5], 0.0f);
    glMatrixMode(kGL_ModelView);
    glLoadMatrixf(m);
    EXPECT_EQ(context->modelView[5], 6.0f);
    EXPECT_EQ(context->projection[5], 0.0f);

    EXPECT_EQ(wglSwapIntervalEXT(0), 1);
    EXPECT_EQ(context->swapInterval, 0u);
}

// The entry points reach the context through a global pointer. With it null, they record
// GL_INVALID_OPERATION and leave the caller's output alone, so -7 survives.
TEST(GlEntries, WithoutAContextTheErrorWordIsSetAndNothingIsWritten) {
    g_glCurrentContext = nullptr;
    g_glError = 0;
    s32 value = -7;
    glGetIntegerv(kGL_MaxTextureSize, &value);
    EXPECT_EQ(value, -7);
    EXPECT_EQ(g_glError, (u32)kGL_InvalidOperation);
    g_glError = 0;
    Gl_IgnoredEntry();
    EXPECT_EQ(g_glError, (u32)kGL_InvalidOperation);
    EXPECT_EQ(wglSwapIntervalEXT(1), 1);  // needs no context, still TRUE
    // The error word is global too, and tests that expect it to be 0 may run after this one.
    g_glError = 0;
}

// GetSampler looks for an existing sampler with the same reduced filters, address modes and bias,
// and takes a new slot only when there is none.
TEST_F(GlLayer, SamplersAreSharedByTheirSamplingStateUntilTheSlotsRunOut) {
    EXPECT_EQ(Gl_ReduceFilter(kGL_LinearMipmapLinear), (u32)kGL_Linear);
    EXPECT_EQ(Gl_ReduceFilter(kGL_NearestMipmapLinear), (u32)kGL_Nearest);
    struct SCase {
        u32 min, mag, filter;
    };
    // Mip filtering stays linear in every row, whatever the GL filters ask for. An unknown filter
    // value falls back to linear throughout, even when the other one is nearest.
    const SCase filters[] = {
        {kGL_Nearest, kGL_Linear, kD3D12_FilterMinPointMagMipLinear},
        {kGL_Linear, kGL_Linear, kD3D12_FilterMinMagMipLinear},
        {kGL_Linear, kGL_Nearest, kD3D12_FilterMinLinearMagPointMipLinear},
        {kGL_Nearest, kGL_Nearest, kD3D12_FilterMinMagPointMipLinear},
        {0x1234, kGL_Nearest, kD3D12_FilterMinMagMipLinear},
    };
    for (const SCase& c : filters) EXPECT_EQ(Gl_SamplerFilter(c.min, c.mag), c.filter) << c.min << " " << c.mag;
    EXPECT_EQ(Gl_AddressMode(kGL_Clamp), (u32)kD3D12_AddressClamp);
    EXPECT_EQ(Gl_AddressMode(kGL_ClampToEdge), (u32)kD3D12_AddressClamp);
    EXPECT_EQ(Gl_AddressMode(kGL_ClampToBorder), (u32)kD3D12_AddressBorder);
    EXPECT_EQ(Gl_AddressMode(0x8370), (u32)kD3D12_AddressWrap);  // mirrored repeat: wrap

    context->FillFreeSlots();
    CGLTexture a, b;
    b.minFilter = kGL_LinearMipmapLinear;  // reduces to a's GL_LINEAR: the same sampler
    CGLSampler* first = context->GetSampler(&a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->slot, 511u);
    EXPECT_EQ(context->GetSampler(&b), first);
    b.wrapS = kGL_ClampToEdge;
    EXPECT_NE(context->GetSampler(&b), first);
    // Two samplers exist already, and 510 different biases bring the total to 512. The bias of -1
    // after the loop is one more state and finds no free slot, so GetSampler returns null and
    // callers must handle that.
    for (u32 i = 0; i < 510; ++i) {
        b.lodBias = (f32)(i + 1);
        ASSERT_NE(context->GetSampler(&b), nullptr);
    }
    b.lodBias = -1.0f;
    EXPECT_EQ(context->GetSampler(&b), nullptr);  // 512 samplers at most
    EXPECT_EQ(context->samplers.size(), 512u);
}

// The texture has one level of 4 x 4 texels at 4 bytes each, 64 bytes, with alpha also 0xFF. It
// starts dirty, as a texture does after glTexImage2D has stored a level.
TEST(GlFallbackTexture, FourByFourOpaqueWhitePointFiltered) {
    auto texture = Gl_MakeFallbackTexture();
    EXPECT_EQ(texture->width, 4u);
    EXPECT_EQ(texture->levelCount, 1u);
    EXPECT_EQ(texture->format, (u32)kDxgi_R8G8B8A8_Unorm);
    EXPECT_EQ(texture->minFilter, (u32)kGL_Nearest);
    ASSERT_EQ(texture->levelSizes[0], 64u);
    for (u32 i = 0; i < 64; ++i) EXPECT_EQ(texture->levels[0][i], 0xFF);
    EXPECT_TRUE(texture->dirty);
}

}  // namespace

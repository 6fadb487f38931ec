/*
 * Keeps the current GL context, its frame state and the lifetime of its objects. Layer entries
 * call Gl_EnterEntry, which opens a frame on first use; BeginFrame then rewinds the per-frame
 * counters and upload pages. Deleted objects wait in a deferred list until RunDeferredReleases is
 * called with a frame that has reached theirs. ReleaseLayerObjects empties everything once, at the
 * end of the context's life.
 */
#include "plugins/video_d3d12/gl_layer/gl_context.h"

#include "plugins/video_d3d12/gl_layer/gl_program.h"
#include "plugins/video_d3d12/gl_layer/gl_texture.h"

CGLContext* g_glCurrentContext = nullptr;
u32 g_glError = 0;

CGLContext* Gl_EnterEntry() {
    CGLContext* context = g_glCurrentContext;
    if (!context) {
        // Set only on failure; a successful entry leaves an earlier error in place.
        g_glError = kGL_InvalidOperation;
        return nullptr;
    }
    if (!context->frameBegun) context->BeginFrame();
    return context;
}

CGLContext::CGLContext() {
    key.stateBits = kPipelineKey_ColorWrite;
    key.depthFunc = kD3D12_ComparisonLessEqual;
}

CGLContext::~CGLContext() { ReleaseLayerObjects(); }

void CGLContext::ReleaseLayerObjects() {
    // Lets the destructor call this again after an explicit release without freeing anything
    // twice.
    if (m_layerObjectsReleased) return;
    m_layerObjectsReleased = true;
    // Destruction runs the objects' immediate pipeline release against this context.
    CGLContext* previous = g_glCurrentContext;
    g_glCurrentContext = this;
    for (CGLSampler* sampler : samplers) delete sampler;
    samplers.clear();
    samplerCache.clear();
    if (defaultProgram) {
        if (defaultProgram->alphaTestVariant) {
            // Due at frameCounter + 4, which the drain up to frameCounter + 5 below still covers.
            deferred.push_back({frameCounter + 4, std::move(defaultProgram->alphaTestVariant)});
        }
        const u32 names[2] = {defaultProgram->fragmentShader, defaultProgram->vertexShader};
        Dx12_DeleteObjectNames(2, names, objects.hint, objects.objects, deferred, frameCounter);
        for (u32 i = 0; i < objects.objects.size(); ++i) {
            if (objects.objects[i].get() == defaultProgram) {
                // A name is the table index plus one, which leaves 0 for no object: slot 0 holds
                // name 1.
                const u32 name = i + 1;
                Dx12_DeleteObjectNames(1, &name, objects.hint, objects.objects, deferred, frameCounter);
            }
        }
        defaultProgram = nullptr;
    }
    delete defaultTexture;
    defaultTexture = nullptr;
    // Runs before the cache and the tables are cleared, while destructors can still reach them.
    RunDeferredReleases(frameCounter + 5);
    pipelineCache.clear();
    objects.objects.clear();
    textures.objects.clear();
    for (auto& pages : uploadPages) pages.clear();
    // If this context was the current one, null is stored instead, as the pointer would soon
    // dangle.
    g_glCurrentContext = previous == this ? nullptr : previous;
}

void CGLContext::BeginFrame() {
    ResetFrameState();
    dirty = 0;
    frameBegun = true;
    listOpen = true;
    computeRootBound = false;
    boundFramebuffer = 0;
}

void CGLContext::ResetFrameState() {
    constantOffset = 0;
    viewHeapIndex = viewDescriptorsUsed = 0;
    samplerHeapIndex = samplerDescriptorsUsed = 0;
    lastSrvTable.length = 0;
    lastSamplerTable.length = 0;
    // Only this frame slot's pages are rewound; the GPU may still be reading those of the other
    // slots.
    Gl_RestartPages(uploadPages[frameSlot]);
}

void CGLContext::FillFreeSlots() {
    freeViews.Fill(0, kGLCpuViewSlots - 1);
    freeSamplers.Fill(0, kGLCpuSamplerSlots - 1);
    freeRtvs.Fill(2, kGLRtvDescriptors - 1);  // 0 and 1: the back buffers
    freeDsvs.Fill(1, kGLDsvDescriptors - 1);  // 0: the default depth buffer
}

void CGLContext::RunDeferredReleases(u64 frame) {
    // Destroying an object may queue more (a program's variant, a pipeline it named): repeat until
    // nothing due is left.
    for (;;) {
        // Due objects are moved out first and destroyed after the loop, because a destructor may
        // append to `deferred` and invalidate the iterators in use here.
        std::vector<std::unique_ptr<SGLObject>> due;
        auto keep = deferred.begin();
        for (SGLDeferredRelease& entry : deferred) {
            // With frame 7, an entry due at 7 goes now and one due at 8 is moved forward in the
            // list, keeping its order.
            if (entry.releaseFrame <= frame) {
                due.push_back(std::move(entry.object));
            } else {
                *keep++ = std::move(entry);
            }
        }
        deferred.erase(keep, deferred.end());
        if (due.empty()) return;
        due.clear();
    }
}

void CGLContext::SetPipelineOnList(GLUnknown* pipeline) {
    // Without a command list only the current pipeline is tracked.
    currentPipeline = pipeline;
}

void CGLContext::WriteTextureView(CGLTexture*) {}
void CGLContext::WriteSampler(CGLSampler*) {}

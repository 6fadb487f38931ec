#include "plugins/video_d3d12/gl_layer/gl_context.h"

#include "plugins/video_d3d12/gl_layer/gl_program.h"

CGLContext* g_glCurrentContext = nullptr;
u32 g_glError = 0;

CGLContext* Gl_EnterEntry() {
    if (!g_glCurrentContext) g_glError = kGL_InvalidOperation;
    return g_glCurrentContext;
}

CGLContext::CGLContext() {
    key.stateBits = kPipelineKey_ColorWrite;
    key.depthFunc = kD3D12_ComparisonLessEqual;
}

CGLContext::~CGLContext() {
    // Destruction runs the objects' immediate pipeline release against this context.
    CGLContext* previous = g_glCurrentContext;
    g_glCurrentContext = this;
    if (defaultProgram) {
        if (defaultProgram->alphaTestVariant) {
            deferred.push_back({frameCounter + 4, std::move(defaultProgram->alphaTestVariant)});
        }
        const u32 names[2] = {defaultProgram->fragmentShader, defaultProgram->vertexShader};
        Dx12_DeleteObjectNames(2, names, objects.hint, objects.objects, deferred, frameCounter);
        for (u32 i = 0; i < objects.objects.size(); ++i) {
            if (objects.objects[i].get() == defaultProgram) {
                const u32 name = i + 1;
                Dx12_DeleteObjectNames(1, &name, objects.hint, objects.objects, deferred, frameCounter);
            }
        }
        defaultProgram = nullptr;
    }
    RunDeferredReleases(frameCounter + 5);
    pipelineCache.clear();
    objects.objects.clear();
    textures.objects.clear();
    g_glCurrentContext = previous == this ? nullptr : previous;
}

void CGLContext::RunDeferredReleases(u64 frame) {
    // Destroying an object may queue more (a program's variant, a pipeline it named): repeat until
    // nothing due is left.
    for (;;) {
        std::vector<std::unique_ptr<SGLObject>> due;
        auto keep = deferred.begin();
        for (SGLDeferredRelease& entry : deferred) {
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
    // The command list joins the context with the device code; until then there is nothing to record
    // on and only the current pipeline is tracked.
    currentPipeline = pipeline;
}

/*
 * Keeps tables of objects under 1-based names, each table owning its objects. The hint marks the
 * lowest free element, so allocation fills gaps before the table grows. Deletion removes the
 * object's pipelines from the current context's cache, then moves the object into a deferred queue
 * stamped four frames ahead, which leaves its element free for a new name at once.
 */
#include "plugins/video_d3d12/gl_layer/gl_objects.h"

#include "plugins/video_d3d12/gl_layer/gl_context.h"
#include "plugins/video_d3d12/gl_layer/gl_program.h"

SGLObject::~SGLObject() {
    ReleasePipelines(true);
}

void SGLObject::ReleasePipelines(bool immediate) {
    CGLContext* context = g_glCurrentContext;
    if (context) {
        for (const SPipelineKey& key : pipelineKeys) {
            const auto entry = context->pipelineCache.find(key);
            if (entry == context->pipelineCache.end()) continue;
            // The GPU may still run the pipeline: it is kept alive for four frames.
            if (!immediate) {
                context->deferred.push_back({context->frameCounter + 4,
                                             std::make_unique<SGLComWrapper>(kGLObject_ComPipeline, entry->second)});
            }
            if (context->currentPipeline == entry->second.Get()) {
                context->currentPipeline = nullptr;
                // An open list must not keep a pipeline that is leaving the cache, so the default
                // one takes its place.
                if (context->listOpen) context->SetPipelineOnList(context->defaultPipeline.Get());
            }
            context->pipelineCache.erase(entry);
        }
    }
    pipelineKeys.clear();
}

u32 Gl_AllocateName(SGLNameTable& table, std::unique_ptr<SGLObject> object) {
    auto& objects = table.objects;
    if (table.hint >= objects.size()) {
        table.hint = (u32)objects.size();
        objects.emplace_back();
    }
    const u32 index = table.hint;
    objects[index] = std::move(object);
    while (table.hint < objects.size() && objects[table.hint]) ++table.hint;
    // The name is the index plus one, which keeps 0 free to mean no object.
    return index + 1;
}

SGLObject* Gl_FindObject(const SGLNameTable& table, u32 name) {
    if (name == 0 || name > table.objects.size()) return nullptr;
    return table.objects[name - 1].get();
}

void Dx12_DeleteObjectNames(u32 count, const u32 names[], u32& hint, std::vector<std::unique_ptr<SGLObject>>& table,
                            SGLDeferredQueue& queue, u64 frameCounter) {
    for (u32 i = 0; i < count; ++i) {
        const u32 name = names[i];
        // A name repeated in the array is skipped the second time, since its element is already
        // empty.
        if (name == 0 || name > table.size() || !table[name - 1]) continue;
        SGLObject* object = table[name - 1].get();
        if (object->kind == kGLObject_Program) {
            auto* program = static_cast<CGLProgram*>(object);
            if (program->alphaTestVariant) queue.push_back({frameCounter + 4, std::move(program->alphaTestVariant)});
        } else if (object->kind == kGLObject_Shader) {
            auto* shader = static_cast<CGLShader*>(object);
            CGLContext* context = g_glCurrentContext;
            if (shader->companion != 0 && context) {
                const u32 companion = shader->companion;
                // Cleared before the recursive call, so that two shaders naming each other as
                // companion do not recurse forever.
                shader->companion = 0;
                Dx12_DeleteObjectNames(1, &companion, context->objects.hint, context->objects.objects,
                                       context->deferred, context->frameCounter);
            }
        }
        // The table may have been touched by the companion's deletion; the element is still this object.
        object->ReleasePipelines(false);
        queue.push_back({frameCounter + 4, std::move(table[name - 1])});
        // Lowering the hint keeps it at the first gap: with hint 7, deleting name 3 sets it to 2,
        // and the next allocation answers 3 again.
        if (name - 1 < hint) hint = name - 1;
    }
}

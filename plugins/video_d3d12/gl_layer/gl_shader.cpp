/*
 * Turns precompiled shader packages into shader objects and answers queries about them.
 * glShaderSourceARB checks a package and passes its parts to SetPackage, which copies the bytes
 * and builds name and index tables over the copy. A package may carry a companion fragment shader,
 * which becomes an object of its own, reached through the first one's companion name. Compile
 * status and info log both rest on whether a package was accepted, so no compilation takes place
 * here.
 */
#include "plugins/video_d3d12/gl_layer/gl_shader.h"

#include <algorithm>
#include <cstring>

namespace {

const char kInvalidShaderData[] = "Invalid shader data.";

// Does not enter the layer itself, so the entries that call it must have obtained the context
// first.
u32 CreateShader(CGLContext* context, u32 stage) {
    auto shader = std::make_unique<CGLShader>();
    shader->stage = stage;
    return Gl_AllocateName(context->objects, std::move(shader));
}

}  // namespace

CGLShader::~CGLShader() { ReleasePipelines(true); }

// Reads sizes and offsets without checks, so the part must come from a successful
// Gl_ParseShaderPackage. The tables are cleared first because they point into the reflection block
// replaced below.
void CGLShader::SetPackage(const SShaderPart& part) {
    cbufferNames.clear();
    cbufferRecords.clear();
    variables.clear();
    variableNames.clear();
    variableBuffers.clear();
    cbuffers.clear();
    resourceNames.clear();
    textureBindings.clear();
    inputNames.clear();
    variableCount = 0;

    bytecodeSize = part.bytecodeSize;
    bytecode.reset(new u8[bytecodeSize ? bytecodeSize : 1]);
    std::memcpy(bytecode.get(), part.bytecode, bytecodeSize);
    reflectionSize = part.reflectionSize;
    // Rounded up to whole words and zero-filled: 10 bytes take 3 words, with the last 2 bytes
    // zero.
    reflection.reset(new u32[(reflectionSize + 3) / 4]());
    std::memcpy(reflection.get(), part.reflection, reflectionSize);

    // From here on the object's own copy is read, so the stored pointers outlive the caller's
    // package.
    const u8* block = reinterpret_cast<const u8*>(reflection.get());
    const SReflectionLayout layout = Gl_ReflectionLayout(block, reflectionSize);
    const SReflectionHeader& h = *layout.header;
    strings = layout.strings;
    cbuffers.reserve(h.cbufferCount);

    // Records vary in length: each constant buffer is followed by its variables, so both cursors
    // advance by the size stored in the record.
    u32 at = kReflectionHeaderSize;
    for (u32 i = 0; i < h.cbufferCount; ++i) {
        const auto* cb = reinterpret_cast<const SReflectionConstantBuffer*>(block + at);
        cbufferNames[String(cb->name)] = i;
        cbufferRecords.push_back(cb);
        u32 var = at + kReflectionCBufferSize;
        for (u32 v = 0; v < cb->variableCount; ++v) {
            const auto* rv = reinterpret_cast<const SReflectionVariable*>(block + var);
            // Variables are numbered across all buffers: if buffer 0 has 3, the first of buffer 1
            // gets index 3, and variableBuffers leads back to buffer 1.
            variableNames[String(rv->name)] = (u32)variables.size();
            variables.push_back(rv);
            variableBuffers.push_back(i);
            var += rv->recordSize;
        }
        SConstantBufferCopy copy;
        copy.size = cb->size;
        // Rounds up to 256: 260 becomes 512, while 256 stays. The u64 keeps the addition from
        // wrapping.
        copy.allocatedSize = (u32)(((u64)cb->size + 255) / 256 * 256);
        copy.data.reset(new u8[copy.allocatedSize ? copy.allocatedSize : 1]());
        // Provisional; the resource loop below replaces it with the bind point.
        copy.registerIndex = i;
        cbuffers.push_back(std::move(copy));
        variableCount += cb->variableCount;
        at += cb->recordSize;
    }

    resources = reinterpret_cast<const SReflectionResource*>(block + layout.resourcesOffset);
    u32 cbufferRecord = 0;
    for (u32 j = 0; j < h.resourceCount; ++j) {
        resourceNames[String(resources[j].name)] = j;
        // The k-th constant-buffer record gives the k-th constant buffer its register, by order.
        if (resources[j].type == kShaderInput_CBuffer) {
            if (cbufferRecord < cbuffers.size()) cbuffers[cbufferRecord].registerIndex = resources[j].bindPoint;
            ++cbufferRecord;
        }
    }
    // A second pass, since a sampler may be listed after its texture. A texture named diffuse
    // pairs with _diffuse_sampler; one without such a partner gets no binding.
    for (u32 j = 0; j < h.resourceCount; ++j) {
        if (resources[j].type != kShaderInput_Texture) continue;
        const auto sampler = resourceNames.find("_" + std::string(String(resources[j].name)) + "_sampler");
        if (sampler != resourceNames.end()) textureBindings.emplace_back(j, sampler->second);
    }

    inputs = reinterpret_cast<const SReflectionParameter*>(block + layout.inputsOffset);
    for (u32 j = 0; j < h.inputCount; ++j) inputNames[String(inputs[j].name)] = j;
}

CGLShader* Gl_FindShader(CGLContext* context, u32 name) {
    SGLObject* object = Gl_FindObject(context->objects, name);
    return object && object->kind == kGLObject_Shader ? static_cast<CGLShader*>(object) : nullptr;
}

// Any other type gives 0 without setting the error.
u32 glCreateShaderObjectARB(u32 type) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return 0;
    if (type != kGL_FragmentShader && type != kGL_VertexShader) return 0;
    return CreateShader(context, type);
}

void glShaderSourceARB(u32 shader, s32 count, const char* const* strings, const s32* lengths) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    SShaderPackage package;
    CGLShader* target = Gl_FindShader(context, shader);
    // Packages come from effect files too: every size and offset is checked against the length given
    // before anything is copied or created.
    if (!strings || !strings[0] || count != 1 || !lengths || (u32)lengths[0] < kShaderPackageHeaderSize ||
        !target || !Gl_ParseShaderPackage(strings[0], (u32)lengths[0], &package)) {
        g_glError = kGL_InvalidOperation;
        return;
    }
    // Reached only after the whole package has passed, so a refused one leaves the shader's former
    // contents in place.
    target->SetPackage(package.primary);
    if (package.hasCompanion) {
        const u32 name = CreateShader(context, kGL_FragmentShader);
        // The name table may have grown: look both objects up again.
        Gl_FindShader(context, shader)->companion = name;
        Gl_FindShader(context, name)->SetPackage(package.companion);
    }
}

// Serves shaders and programs alike. The upper bound is inclusive because names start at 1: a
// table of 3 accepts 1 to 3.
void glDeleteObjectARB(u32 name) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || name == 0 || name > context->objects.objects.size()) return;
    Dx12_DeleteObjectNames(1, &name, context->objects.hint, context->objects.objects, context->deferred,
                           context->frameCounter);
}

// A shader's compile status is whether its package was accepted. The layer's error word is not
// consulted: it is never cleared, so one refused package (a broken screen-effect file) would otherwise
// fail every later shader of the process, the renderer's own programs on the next device included.
void glGetObjectParameterivARB(u32 object, u32 pname, s32* params) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || !params) return;
    // A program's name gives null here, so it answers 0, as does any other parameter name.
    const CGLShader* shader = Gl_FindShader(context, object);
    *params = pname == kGL_ObjectCompileStatus && shader && shader->HasPackage() ? 1 : 0;
}

void glGetInfoLogARB(u32 object, s32 maxLength, s32* length, char* infoLog) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || !infoLog) return;
    const CGLShader* shader = Gl_FindShader(context, object);
    if (shader && !shader->HasPackage() && maxLength > 0) {
        // Leaves room for the terminator: a maxLength of 8 copies the 7 characters of "Invalid".
        const size_t n = std::min<size_t>(sizeof(kInvalidShaderData) - 1, (size_t)maxLength - 1);
        std::memcpy(infoLog, kInvalidShaderData, n);
        infoLog[n] = 0;
    } else if (maxLength > 0) {
        infoLog[0] = 0;
    }
    // The length excludes the terminator. With no room the log was not written, so it must not be
    // measured.
    if (length) *length = maxLength > 0 ? (s32)std::strlen(infoLog) : 0;
}

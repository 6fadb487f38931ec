/*
 * Links a fragment and a vertex shader object into a program and picks the program a draw uses.
 * Attaching records shader names only; LinkProgram looks them up and derives the location bases,
 * the input layout and the constant-buffer lists. These lists point into the shader objects, so
 * they hold only while both shaders live and keep their packages; a shader given a new package
 * needs another link. If the fragment shader has a companion, the link entry builds a second,
 * nameless program from it, which Gl_DrawingProgram chooses while the alpha test is on.
 */
#include "plugins/video_d3d12/gl_layer/gl_program.h"

#include <bit>
#include <cstring>

#if defined(_WIN32)
#include <d3d12.h>
#include <cstddef>
// The input layout is passed to Direct3D without conversion, so size and member offsets must match
// exactly.
static_assert(sizeof(SGLInputElement) == sizeof(D3D12_INPUT_ELEMENT_DESC));
static_assert(offsetof(SGLInputElement, alignedByteOffset) == offsetof(D3D12_INPUT_ELEMENT_DESC, AlignedByteOffset));
static_assert(offsetof(SGLInputElement, instanceDataStepRate) ==
              offsetof(D3D12_INPUT_ELEMENT_DESC, InstanceDataStepRate));
#endif

namespace {

// Indexed by component count, 0 to 4; LinkProgram masks to four bits before counting, so the index
// stays in range.
constexpr u32 kFormatByComponents[5] = {kDxgi_Unknown, kDxgi_R32_Float, kDxgi_R32G32_Float, kDxgi_R32G32B32_Float,
                                        kDxgi_R32G32B32A32_Float};

}  // namespace

// Releases without the four-frame delay, so a program that draws have used must reach this point
// through the deferred queue.
CGLProgram::~CGLProgram() { ReleasePipelines(true); }

// Shaders and programs share one object table, so the kind is tested before the cast; a shader's
// name gives null.
CGLProgram* Gl_FindProgram(CGLContext* context, u32 name) {
    SGLObject* object = Gl_FindObject(context->objects, name);
    return object && object->kind == kGLObject_Program ? static_cast<CGLProgram*>(object) : nullptr;
}

// All refusals come before the first write, so a failed link sets the error and leaves the earlier
// link data as it was.
bool CGLContext::LinkProgram(CGLProgram* program) {
    if (program->fragmentShader == 0 || program->vertexShader == 0) {
        g_glError = kGL_InvalidOperation;
        return false;
    }
    CGLShader* f = Gl_FindShader(this, program->fragmentShader);
    CGLShader* v = Gl_FindShader(this, program->vertexShader);
    // A shader deleted or never given a package since it was attached cannot be linked: refused like a
    // missing shader rather than read through a dangling reflection.
    if (!f || !v || !f->HasPackage() || !v->HasPackage()) {
        g_glError = kGL_InvalidOperation;
        return false;
    }
    const SReflectionHeader& fh = *f->Header();
    const SReflectionHeader& vh = *v->Header();
    // Fragment inputs come first in the attribute numbering: with 4 of them, vertex input 1 has
    // location 5.
    program->attributeBase = fh.inputCount;
    // Locations run through fragment resources, vertex resources, fragment variables, then vertex
    // variables. With 2 and 3 resources and 5 fragment variables the bases are 0, 2, 5 and 10.
    program->fragmentResourceBase = 0;
    program->vertexResourceBase = fh.resourceCount;
    program->fragmentVariableBase = fh.resourceCount + vh.resourceCount;
    program->vertexVariableBase = program->fragmentVariableBase + f->variableCount;

    program->inputLayout.clear();
    u32 offset = 0;
    for (u32 i = 0; i < vh.inputCount; ++i) {
        const SReflectionParameter* in = v->Input(i);
        // One mask bit per component, packed without gaps in slot 0: masks 0x7, 0x3 and 0xF give
        // offsets 0, 12 and 20.
        const u32 components = (u32)std::popcount(in->mask & 0xF);
        program->inputLayout.push_back(
            {v->String(in->semanticName), in->semanticIndex, kFormatByComponents[components], 0, offset, 0, 0});
        offset += 4 * components;
    }

    program->fragmentCBuffers.clear();
    program->vertexCBuffers.clear();
    for (SConstantBufferCopy& copy : f->cbuffers) program->fragmentCBuffers.push_back(&copy);
    // A constant buffer both stages declare under one name has one copy, written and uploaded for both.
    for (u32 k = 0; k < v->cbuffers.size(); ++k) {
        const auto shared = f->cbufferNames.find(v->String(v->cbufferRecords[k]->name));
        program->vertexCBuffers.push_back(shared != f->cbufferNames.end() ? &f->cbuffers[shared->second]
                                                                          : &v->cbuffers[k]);
    }
    return true;
}

u32 glCreateProgramObjectARB() {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return 0;
    return Gl_AllocateName(context->objects, std::make_unique<CGLProgram>());
}

// A second shader of the same stage replaces the first, and nothing changes for drawing until the
// next link. A zero name is ignored silently, while an unknown one sets the error.
void glAttachObjectARB(u32 program, u32 shader) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || program == 0 || shader == 0) return;
    CGLProgram* p = Gl_FindProgram(context, program);
    CGLShader* s = Gl_FindShader(context, shader);
    if (!p || !s) {
        g_glError = kGL_InvalidOperation;
        return;
    }
    if (s->stage == kGL_FragmentShader) p->fragmentShader = shader;
    if (s->stage == kGL_VertexShader) p->vertexShader = shader;
}

void glLinkProgramARB(u32 program) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    CGLProgram* p = Gl_FindProgram(context, program);
    if (!p || !context->LinkProgram(p)) return;
    CGLShader* fragment = Gl_FindShader(context, p->fragmentShader);
    if (fragment->companion == 0) return;
    // Commands already recorded may still use an earlier variant: it is destroyed four frames on, as
    // deleting the program would do.
    auto variant = std::make_unique<CGLProgram>();
    variant->fragmentShader = fragment->companion;
    variant->vertexShader = p->vertexShader;
    context->LinkProgram(variant.get());
    // The old variant is moved out first, since the assignment below would otherwise destroy it at
    // once. A relink in frame 100 queues it for frame 104.
    if (p->alphaTestVariant) {
        context->deferred.push_back({context->frameCounter + 4, std::move(p->alphaTestVariant)});
    }
    p->alphaTestVariant = std::move(variant);
}

// The name is not checked here; 0 or an unknown name makes Gl_DrawingProgram fall back to the
// default program.
void glUseProgramObjectARB(u32 program) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    context->key.program = program;
    context->dirty |= kGLDirty_Program;
}

// The fragment stage is searched first, so a name that both stages declare gives the fragment
// input's location.
s32 glGetAttribLocationARB(u32 program, const char* name) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || !name) return -1;
    CGLProgram* p = Gl_FindProgram(context, program);
    if (!p) return -1;
    if (CGLShader* f = Gl_FindShader(context, p->fragmentShader)) {
        const auto it = f->inputNames.find(name);
        if (it != f->inputNames.end()) return (s32)it->second;
    }
    if (CGLShader* v = Gl_FindShader(context, p->vertexShader)) {
        const auto it = v->inputNames.find(name);
        if (it != v->inputNames.end()) return (s32)(it->second + p->attributeBase);
    }
    return -1;
}

CGLProgram* Gl_CreateProgramFromPackages(CGLContext* context, const void* fragmentPackage, u32 fragmentLength,
                                         const void* vertexPackage, u32 vertexLength) {
    // The entries below act on the current context, so it is swapped for the duration and must be
    // restored on every path out. A refused package leaves the program unlinked, yet it is still
    // returned.
    CGLContext* previous = g_glCurrentContext;
    g_glCurrentContext = context;
    const u32 f = glCreateShaderObjectARB(kGL_FragmentShader);
    const u32 v = glCreateShaderObjectARB(kGL_VertexShader);
    const char* source = static_cast<const char*>(fragmentPackage);
    s32 length = (s32)fragmentLength;
    glShaderSourceARB(f, 1, &source, &length);
    source = static_cast<const char*>(vertexPackage);
    length = (s32)vertexLength;
    glShaderSourceARB(v, 1, &source, &length);
    const u32 p = glCreateProgramObjectARB();
    glAttachObjectARB(p, f);
    glAttachObjectARB(p, v);
    glLinkProgramARB(p);
    g_glCurrentContext = previous;
    return Gl_FindProgram(context, p);
}

u32 glGetHandleARB(u32) {
    // No handle is ever answered; offered as glMapBufferARB too, where 0 is the null pointer: a buffer
    // is never mapped.
    Gl_EnterEntry();
    return 0;
}

CGLProgram* Gl_DrawingProgram(CGLContext* context) {
    CGLProgram* program = Gl_FindProgram(context, context->key.program);
    if (!program) program = context->defaultProgram;
    // Tested after the fallback, so the default program's variant is used as well.
    if (program && (context->key.stateBits & kPipelineKey_AlphaTest) && program->alphaTestVariant) {
        program = program->alphaTestVariant.get();
    }
    return program;
}

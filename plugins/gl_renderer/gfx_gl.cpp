// Lookup of the GL extension entry points.
#include "plugins/gl_renderer/gfx_gl.h"

#include <cstring>

#include "plugins/gl_renderer/gfx_renderer.h"

// Static storage makes every pointer null until Gfx_FindProc fills it.
SGfxGL g_gl;

namespace {

// Folds 0 to 3 and -1 into null, so callers need only a null test.
void* WglLookup(const char* name) {
    void* p = (void*)wglGetProcAddress(name);
    // Some drivers answer small integers for missing names.
    if ((uintptr_t)p <= 3 || (intptr_t)p == -1) return nullptr;
    return p;
}

// Never null, because Gfx_SetProcLookup puts WglLookup back when handed null; Gfx_LookupProc
// therefore calls it unchecked.
FnGfxGetProc g_lookup = WglLookup;

// The void** lets fields of different function pointer types share one table.
struct SProcSlot {
    const char* name;
    void** slot;
};

// KORV_PROC(BindBufferARB) gives "glBindBufferARB" and the address of g_gl.BindBufferARB, so a
// field must be spelled exactly like the GL name without its "gl".
#define KORV_PROC(field) {"gl" #field, (void**)&g_gl.field}
// A field added to SGfxGL needs a row here too, otherwise Gfx_FindProc reports the name as found
// but leaves the field null.
const SProcSlot kSlots[] = {
    KORV_PROC(BindBufferARB), KORV_PROC(DeleteBuffersARB), KORV_PROC(GenBuffersARB), KORV_PROC(BufferDataARB),
    KORV_PROC(BufferSubDataARB), KORV_PROC(VertexAttribPointerARB), KORV_PROC(EnableVertexAttribArrayARB),
    KORV_PROC(DisableVertexAttribArrayARB), KORV_PROC(DeleteObjectARB), KORV_PROC(CreateShaderObjectARB),
    KORV_PROC(ShaderSourceARB), KORV_PROC(CompileShaderARB), KORV_PROC(CreateProgramObjectARB),
    KORV_PROC(AttachObjectARB), KORV_PROC(LinkProgramARB), KORV_PROC(UseProgramObjectARB), KORV_PROC(Uniform1iARB),
    KORV_PROC(Uniform4fvARB), KORV_PROC(UniformMatrix4fvARB), KORV_PROC(GetObjectParameterivARB),
    KORV_PROC(GetInfoLogARB), KORV_PROC(GetUniformLocationARB), KORV_PROC(GetAttribLocationARB),
    KORV_PROC(ActiveTextureARB), KORV_PROC(ClientActiveTextureARB), KORV_PROC(BindRenderbufferEXT),
    KORV_PROC(DeleteRenderbuffersEXT), KORV_PROC(GenRenderbuffersEXT), KORV_PROC(BindFramebufferEXT),
    KORV_PROC(DeleteFramebuffersEXT), KORV_PROC(GenFramebuffersEXT), KORV_PROC(CheckFramebufferStatusEXT),
    KORV_PROC(FramebufferTexture2DEXT), KORV_PROC(FramebufferRenderbufferEXT), KORV_PROC(GenerateMipmapEXT),
    KORV_PROC(BlitFramebufferEXT), KORV_PROC(RenderbufferStorageMultisampleEXT), KORV_PROC(CompressedTexImage2DARB),
    KORV_PROC(BlendEquationEXT),
};
#undef KORV_PROC

}  // namespace

// Affects later lookups only; pointers already stored in g_gl stay as they are.
void Gfx_SetProcLookup(FnGfxGetProc lookup) { g_lookup = lookup ? lookup : WglLookup; }

void* Gfx_LookupProc(const char* name) { return g_lookup(name); }

void Gfx_ResetProcs() { g_gl = SGfxGL{}; }

// A name outside kSlots is still looked up and answered, just not stored. A failed lookup stores
// null, replacing any pointer kept from an earlier call.
bool Gfx_FindProc(const char* name) {
    void* p = Gfx_LookupProc(name);
    for (const SProcSlot& s : kSlots) {
        if (strcmp(s.name, name) == 0) {
            *s.slot = p;
            break;
        }
    }
    return p != nullptr;
}

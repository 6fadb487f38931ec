// The core GL calls of the renderer of this build, on the layer: the calls the layer implements go to
// its entry points; those whose work has no Direct3D 12 counterpart (client arrays, immediate mode,
// glFlush, glFinish, glAlphaFunc and the other fixed-function calls) only open the frame. Types are
// spelled as the renderer's GL header spells them (GLenum and GLuint unsigned int, GLint and GLsizei
// int, GLboolean unsigned char).
#include "plugins/video_d3d12/dx12_extensions.h"
#include "plugins/video_d3d12/gl_layer/gl_device.h"
#include "plugins/video_d3d12/gl_layer/gl_procs.h"
#include "plugins/video_d3d12/gl_layer/gl_state.h"
#include "plugins/video_d3d12/gl_layer/gl_texture.h"

using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLfloat = float;
using GLboolean = unsigned char;
using GLubyte = unsigned char;

namespace {
// The standard GL values of the glGetString queries; they must equal the constants the renderer
// passes.
constexpr GLenum kGL_Vendor = 0x1F00, kGL_Renderer = 0x1F01, kGL_Version = 0x1F02, kGL_Extensions = 0x1F03;
}

void KorvGl_AlphaFunc(GLenum, GLfloat) { Gl_IgnoredCall(); }
void KorvGl_Begin(GLenum) { Gl_IgnoredCall(); }
void KorvGl_BindTexture(GLenum target, GLuint texture) { glBindTexture(target, texture); }
void KorvGl_BlendFunc(GLenum sfactor, GLenum dfactor) { glBlendFunc(sfactor, dfactor); }
void KorvGl_Clear(unsigned int mask) { glClear(mask); }
void KorvGl_ClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { glClearColor(r, g, b, a); }
void KorvGl_ClearDepth(double depth) { glClearDepth(depth); }
void KorvGl_Color4f(GLfloat, GLfloat, GLfloat, GLfloat) { Gl_IgnoredCall(); }
void KorvGl_Color4fv(const GLfloat*) { Gl_IgnoredCall(); }
// The array description is dropped. Vertex input reaches the layer through
// glVertexAttribPointerARB and the enable calls beside it.
void KorvGl_ColorPointer(GLint, GLenum, GLsizei, const void*) { Gl_IgnoredCall(); }
void KorvGl_CullFace(GLenum mode) { glCullFace(mode); }
void KorvGl_DeleteTextures(GLsizei n, const GLuint* textures) { glDeleteTextures(n, textures); }
// Every context draws with LESS_EQUAL, the only depth function the renderer asks for.
void KorvGl_DepthFunc(GLenum) { Gl_IgnoredCall(); }
void KorvGl_DepthMask(GLboolean flag) { glDepthMask(flag); }
void KorvGl_Disable(GLenum cap) { glDisable(cap); }
void KorvGl_DisableClientState(GLenum) { Gl_IgnoredCall(); }
void KorvGl_DrawBuffer(GLenum) { Gl_IgnoredCall(); }
// As in GL with an element buffer bound, `indices` is a byte offset into that buffer cast to a
// pointer, not an address to read from.
void KorvGl_DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    glDrawElements(mode, count, type, indices);
}
void KorvGl_Enable(GLenum cap) { glEnable(cap); }
void KorvGl_EnableClientState(GLenum) { Gl_IgnoredCall(); }
void KorvGl_End() { Gl_IgnoredCall(); }
void KorvGl_Finish() { Gl_IgnoredCall(); }
void KorvGl_Flush() { Gl_IgnoredCall(); }
void KorvGl_GenTextures(GLsizei n, GLuint* textures) { glGenTextures(n, textures); }
void KorvGl_GetFloatv(GLenum pname, GLfloat* params) { glGetFloatv(pname, params); }
void KorvGl_GetIntegerv(GLenum pname, GLint* params) { glGetIntegerv(pname, params); }

// The answers are string literals, so they stay valid for the whole run and the caller must not
// free them.
const GLubyte* KorvGl_GetString(GLenum name) {
    // Without a current context this records kGL_InvalidOperation and the caller gets null;
    // otherwise it opens a frame if none is open.
    if (!Gl_EnterEntry()) return nullptr;
    const char* text = nullptr;
    switch (name) {
        case kGL_Vendor:
            text = "Korvane";
            break;
        case kGL_Renderer:
            text = "Direct3D 12 GL layer";
            break;
        case kGL_Version:
            // Features beyond this version, such as compute shaders and storage buffers, are
            // announced by name in the extension string.
            text = "1.5";
            break;
        case kGL_Extensions:
            text = kDx12ExtensionString;
            break;
        // An unknown query leaves the text null and sets no error, so callers have to test the
        // result.
        default:
            break;
    }
    return reinterpret_cast<const GLubyte*>(text);
}

// Reads the context's own flags for three capabilities. Others give 0 whatever was enabled, so a 0
// is a real answer only for these three.
GLboolean KorvGl_IsEnabled(GLenum cap) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return 0;
    if (cap == kGL_CullFace) return context->cullEnabled ? 1 : 0;
    if (cap == kGL_ScissorTest) return context->scissorTest ? 1 : 0;
    if (cap == kGL_FramebufferSrgb) return context->framebufferSrgb ? 1 : 0;
    return 0;
}

void KorvGl_LineWidth(GLfloat) { Gl_IgnoredCall(); }
// In GL a load replaces the matrix chosen by the last mode call, so KorvGl_MatrixMode has to come
// first.
void KorvGl_LoadMatrixf(const GLfloat* m) { glLoadMatrixf(m); }
void KorvGl_MatrixMode(GLenum mode) { glMatrixMode(mode); }
// Neither the parameter nor its value is kept, so a row alignment set here cannot influence a
// later upload.
void KorvGl_PixelStorei(GLenum, GLint) { Gl_IgnoredCall(); }
void KorvGl_Scissor(GLint x, GLint y, GLsizei width, GLsizei height) { glScissor(x, y, width, height); }
void KorvGl_TexCoordPointer(GLint, GLenum, GLsizei, const void*) { Gl_IgnoredCall(); }
void KorvGl_TexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
                       GLenum format, GLenum type, const void* pixels) {
    glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
}
void KorvGl_TexParameterf(GLenum target, GLenum pname, GLfloat param) { glTexParameterf(target, pname, param); }
void KorvGl_TexParameteri(GLenum target, GLenum pname, GLint param) { glTexParameteri(target, pname, param); }
void KorvGl_Vertex3fv(const GLfloat*) { Gl_IgnoredCall(); }
void KorvGl_VertexPointer(GLint, GLenum, GLsizei, const void*) { Gl_IgnoredCall(); }
void KorvGl_Viewport(GLint x, GLint y, GLsizei width, GLsizei height) { glViewport(x, y, width, height); }
// The korvgl qualifier selects the layer's own lookup; the global function of the same name
// belongs to the system's OpenGL and would ask a real driver.
void* KorvGl_GetProcAddress(const char* name) { return korvgl::wglGetProcAddress(name); }

// Stores the size as given for the next frame begin to take up. Unlike Dx12_ApplyViewport it
// neither raises a side to 1 nor touches the GL viewport, so both are left to the caller.
void Gl_SetPendingBackBufferSize(GLuint width, GLuint height) {
    // Tests the context directly instead of through Gl_EnterEntry, which would open a frame, and
    // the pending size is meant for the frame begin that follows. Without a context the size is
    // dropped and no error is recorded.
    if (!g_glCurrentContext) return;
    g_glCurrentContext->pendingWidth = width;
    g_glCurrentContext->pendingHeight = height;
}

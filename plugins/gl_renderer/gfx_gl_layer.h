/*
 * Redirects the renderer's core OpenGL calls at preprocessing time. With KORV_GFX_D3D12 defined,
 * it declares KorvGl_ functions shaped like the GL ones, then macros swap the GL names in all code
 * that follows, so call sites stay unchanged; without it, nothing here takes effect. The system
 * header has to come first, both for the GL types used below and so that its own prototypes aren't
 * renamed. Extension functions take another route: wglGetProcAddress is renamed as well, so the
 * pointers in g_gl come from the layer by default. The Gl_ functions have no macro and are called
 * by their own names.
 */
#pragma once
// The renderer built on the Direct3D 12 plug-in's GL layer instead of the system OpenGL library: the
// core GL calls it makes are renamed to the layer's forms, which the plug-in defines. Included after
// <GL/gl.h> (the renderer keeps the system header's tokens and types).
#if defined(KORV_GFX_D3D12)

void KorvGl_AlphaFunc(GLenum func, GLclampf ref);
// Each KorvGl_ function from here to KorvGl_Viewport pairs with a macro below; one without its
// macro would leave callers on the system function.
void KorvGl_Begin(GLenum mode);
void KorvGl_BindTexture(GLenum target, GLuint texture);
void KorvGl_BlendFunc(GLenum sfactor, GLenum dfactor);
void KorvGl_Clear(GLbitfield mask);
void KorvGl_ClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
void KorvGl_ClearDepth(GLclampd depth);
void KorvGl_Color4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void KorvGl_Color4fv(const GLfloat* v);
void KorvGl_ColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void KorvGl_CullFace(GLenum mode);
void KorvGl_DeleteTextures(GLsizei n, const GLuint* textures);
void KorvGl_DepthFunc(GLenum func);
void KorvGl_DepthMask(GLboolean flag);
void KorvGl_Disable(GLenum cap);
void KorvGl_DisableClientState(GLenum array);
void KorvGl_DrawBuffer(GLenum mode);
void KorvGl_DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
void KorvGl_Enable(GLenum cap);
void KorvGl_EnableClientState(GLenum array);
void KorvGl_End();
void KorvGl_Finish();
void KorvGl_Flush();
void KorvGl_GenTextures(GLsizei n, GLuint* textures);
void KorvGl_GetFloatv(GLenum pname, GLfloat* params);
void KorvGl_GetIntegerv(GLenum pname, GLint* params);
const GLubyte* KorvGl_GetString(GLenum name);
GLboolean KorvGl_IsEnabled(GLenum cap);
void KorvGl_LineWidth(GLfloat width);
void KorvGl_LoadMatrixf(const GLfloat* m);
void KorvGl_MatrixMode(GLenum mode);
void KorvGl_PixelStorei(GLenum pname, GLint param);
void KorvGl_Scissor(GLint x, GLint y, GLsizei width, GLsizei height);
void KorvGl_TexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
// SGfxTargetFormat keeps its internal format as u32 while this parameter is a GLint, as in
// glTexImage2D, so a value from that table is converted on the way in.
void KorvGl_TexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
                       GLenum format, GLenum type, const void* pixels);
void KorvGl_TexParameterf(GLenum target, GLenum pname, GLfloat param);
void KorvGl_TexParameteri(GLenum target, GLenum pname, GLint param);
void KorvGl_Vertex3fv(const GLfloat* v);
void KorvGl_VertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void KorvGl_Viewport(GLint x, GLint y, GLsizei width, GLsizei height);
// The layer's own function lookup.
void* KorvGl_GetProcAddress(const char* name);
// Layer extensions the renderer of this build calls directly.
void Gl_SetFramebufferSamples(GLuint framebuffer, GLuint samples);
// Destination comes first. Both parameters are GLuint, so swapped arguments compile without
// complaint.
void Gl_ResolveFramebuffer(GLuint destination, GLuint source);
// The pointer comes before the element number, the reverse of Gl_SetVertexAttribCount, which takes
// its index first.
bool Gl_GetVertexInputComponents(GLint* components, GLuint element);
void Gl_SetVertexAttribCount(GLuint index, GLuint count);
// The back-buffer size the current layer context's swap chain takes at its next frame begin.
void Gl_SetPendingBackBufferSize(GLuint width, GLuint height);

// These macros take no parameters, so a name is replaced even where it is used without a call,
// such as when its address is taken. Only whole tokens match: glClear leaves glClearColor alone.
// String literals are untouched, so the names built by KORV_PROC keep their "gl" spelling.
#define glAlphaFunc KorvGl_AlphaFunc
#define glBegin KorvGl_Begin
#define glBindTexture KorvGl_BindTexture
#define glBlendFunc KorvGl_BlendFunc
#define glClear KorvGl_Clear
#define glClearColor KorvGl_ClearColor
#define glClearDepth KorvGl_ClearDepth
#define glColor4f KorvGl_Color4f
#define glColor4fv KorvGl_Color4fv
#define glColorPointer KorvGl_ColorPointer
#define glCullFace KorvGl_CullFace
#define glDeleteTextures KorvGl_DeleteTextures
#define glDepthFunc KorvGl_DepthFunc
#define glDepthMask KorvGl_DepthMask
#define glDisable KorvGl_Disable
#define glDisableClientState KorvGl_DisableClientState
#define glDrawBuffer KorvGl_DrawBuffer
#define glDrawElements KorvGl_DrawElements
#define glEnable KorvGl_Enable
#define glEnableClientState KorvGl_EnableClientState
#define glEnd KorvGl_End
#define glFinish KorvGl_Finish
#define glFlush KorvGl_Flush
#define glGenTextures KorvGl_GenTextures
#define glGetFloatv KorvGl_GetFloatv
#define glGetIntegerv KorvGl_GetIntegerv
#define glGetString KorvGl_GetString
#define glIsEnabled KorvGl_IsEnabled
#define glLineWidth KorvGl_LineWidth
#define glLoadMatrixf KorvGl_LoadMatrixf
#define glMatrixMode KorvGl_MatrixMode
#define glPixelStorei KorvGl_PixelStorei
#define glScissor KorvGl_Scissor
#define glTexCoordPointer KorvGl_TexCoordPointer
#define glTexImage2D KorvGl_TexImage2D
#define glTexParameterf KorvGl_TexParameterf
#define glTexParameteri KorvGl_TexParameteri
#define glVertex3fv KorvGl_Vertex3fv
#define glVertexPointer KorvGl_VertexPointer
#define glViewport KorvGl_Viewport
// Sends WglLookup to the layer's lookup without any change there; its filter for small integers
// and -1 still applies to what the layer returns.
#define wglGetProcAddress KorvGl_GetProcAddress

#endif

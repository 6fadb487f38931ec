#pragma once
// The GL extension entry points the renderer calls, looked up by name by the capability probe.
// GL 1.1 functions are called directly.
#include "plugins/gl_renderer/gfx_gl_headers.h"

struct SGfxGL {
    // Vertex buffers.
    PFNGLBINDBUFFERARBPROC BindBufferARB;
    PFNGLDELETEBUFFERSARBPROC DeleteBuffersARB;
    PFNGLGENBUFFERSARBPROC GenBuffersARB;
    PFNGLBUFFERDATAARBPROC BufferDataARB;
    PFNGLBUFFERSUBDATAARBPROC BufferSubDataARB;
    // Shaders.
    PFNGLVERTEXATTRIBPOINTERARBPROC VertexAttribPointerARB;
    PFNGLENABLEVERTEXATTRIBARRAYARBPROC EnableVertexAttribArrayARB;
    PFNGLDISABLEVERTEXATTRIBARRAYARBPROC DisableVertexAttribArrayARB;
    PFNGLDELETEOBJECTARBPROC DeleteObjectARB;
    PFNGLCREATESHADEROBJECTARBPROC CreateShaderObjectARB;
    PFNGLSHADERSOURCEARBPROC ShaderSourceARB;
    PFNGLCOMPILESHADERARBPROC CompileShaderARB;
    PFNGLCREATEPROGRAMOBJECTARBPROC CreateProgramObjectARB;
    PFNGLATTACHOBJECTARBPROC AttachObjectARB;
    PFNGLLINKPROGRAMARBPROC LinkProgramARB;
    PFNGLUSEPROGRAMOBJECTARBPROC UseProgramObjectARB;
    PFNGLUNIFORM1IARBPROC Uniform1iARB;
    PFNGLUNIFORM4FVARBPROC Uniform4fvARB;
    PFNGLUNIFORMMATRIX4FVARBPROC UniformMatrix4fvARB;
    PFNGLGETOBJECTPARAMETERIVARBPROC GetObjectParameterivARB;
    PFNGLGETINFOLOGARBPROC GetInfoLogARB;
    PFNGLGETUNIFORMLOCATIONARBPROC GetUniformLocationARB;
    PFNGLGETATTRIBLOCATIONARBPROC GetAttribLocationARB;
    PFNGLACTIVETEXTUREARBPROC ActiveTextureARB;
    PFNGLCLIENTACTIVETEXTUREARBPROC ClientActiveTextureARB;
    // Framebuffers.
    PFNGLBINDRENDERBUFFEREXTPROC BindRenderbufferEXT;
    PFNGLDELETERENDERBUFFERSEXTPROC DeleteRenderbuffersEXT;
    PFNGLGENRENDERBUFFERSEXTPROC GenRenderbuffersEXT;
    PFNGLBINDFRAMEBUFFEREXTPROC BindFramebufferEXT;
    PFNGLDELETEFRAMEBUFFERSEXTPROC DeleteFramebuffersEXT;
    PFNGLGENFRAMEBUFFERSEXTPROC GenFramebuffersEXT;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC CheckFramebufferStatusEXT;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC FramebufferTexture2DEXT;
    PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC FramebufferRenderbufferEXT;
    PFNGLGENERATEMIPMAPEXTPROC GenerateMipmapEXT;
    PFNGLBLITFRAMEBUFFEREXTPROC BlitFramebufferEXT;
    PFNGLRENDERBUFFERSTORAGEMULTISAMPLEEXTPROC RenderbufferStorageMultisampleEXT;
    // Textures and blending.
    PFNGLCOMPRESSEDTEXIMAGE2DARBPROC CompressedTexImage2DARB;
    PFNGLBLENDEQUATIONEXTPROC BlendEquationEXT;
};

extern SGfxGL g_gl;

// Resets every entry point to null.
void Gfx_ResetProcs();
// Looks the name up through the installed lookup; stores it when the renderer keeps that entry
// point. True when the driver has it.
bool Gfx_FindProc(const char* name);
// The raw lookup (null when missing).
void* Gfx_LookupProc(const char* name);

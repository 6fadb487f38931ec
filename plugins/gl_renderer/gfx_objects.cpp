// Shader stages, linked programs and framebuffer objects.
#include <cstring>

#include "plugins/gl_renderer/gfx_formats.h"
#include "plugins/gl_renderer/gfx_internal.h"

// ---- CGfxShader ----

CGfxShader::CGfxShader(s32 stage_, const char* text, u32 length) : stage(stage_), handle(new Handle) {
    // Each early return leaves `valid` false and the handle's object at 0, and that flag is how
    // CGfxShaderPair refuses a stage that did not compile. The capability probe must have run
    // before, since the caps decide whether any entry point is called at all.
    if (!g_dev.caps.shaders || !text) return;
    GLhandleARB object = g_gl.CreateShaderObjectARB(stage == 0 ? GL_VERTEX_SHADER_ARB : GL_FRAGMENT_SHADER_ARB);
    if (!object) return;
    GLint sourceLength = (GLint)length;
#if !defined(KORV_GFX_D3D12)
    // The compiler gets the text without its terminator: a NUL inside the counted length is a
    // stray character to some GLSL front ends. (A package is passed whole, whatever its last byte.)
    if (sourceLength > 0 && text[sourceLength - 1] == '\0') --sourceLength;
#endif
    const GLcharARB* source = text;
    g_gl.ShaderSourceARB(object, 1, &source, &sourceLength);
    g_gl.CompileShaderARB(object);
    GLint compiled = 0;
    g_gl.GetObjectParameterivARB(object, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    if (compiled) {
        handle->object = object;
        handle->valid = true;
        valid = true;
        return;
    }
    char log[512] = {};
    GLsizei logLength = 0;
    // The buffer starts zeroed and GL is told it is one byte shorter, so the text printed below is
    // terminated even when the driver cuts a long log.
    g_gl.GetInfoLogARB(object, sizeof(log) - 1, &logLength, log);
    Gfx_Log(2, "Shader build error:\n%s\n", log);
    g_gl.DeleteObjectARB(object);
}

// Only a compiled stage still owns a GL object here; a failed one was deleted in the constructor.
// The test of the entry point skips the call when the function table holds no pointer for it.
CGfxShader::~CGfxShader() {
    if (handle && handle->valid && g_gl.DeleteObjectARB) g_gl.DeleteObjectARB(handle->object);
}

// ---- CGfxShaderPair ----

CGfxShaderPair::CGfxShaderPair(PGfxShader vertex_, PGfxShader fragment_, bool bindStandard)
    : vertex(std::move(vertex_)), fragment(std::move(fragment_)), handle(new Handle) {
    // Both stages must have compiled before a program is created. The pair shares ownership of
    // them, so one stage can serve several pairs and lives at least as long as each of them.
    if (!vertex || !fragment || !vertex->valid || !fragment->valid) return;
    GLhandleARB program = g_gl.CreateProgramObjectARB();
    if (!program) return;
    g_gl.AttachObjectARB(program, fragment->handle->object);
    g_gl.AttachObjectARB(program, vertex->handle->object);
    g_gl.LinkProgramARB(program);
    // A program that did not link is unusable: report it and keep the pair invalid.
    GLint linked = 0;
#if defined(KORV_GFX_D3D12)
    // The layer links two accepted packages without fail and keeps no link status to ask for.
    linked = 1;
#else
    g_gl.GetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
#endif
    if (!linked) {
        char log[512] = {};
        GLsizei logLength = 0;
        g_gl.GetInfoLogARB(program, sizeof(log) - 1, &logLength, log);
        Gfx_Log(2, "Shader link error:\n%s\n", log);
        g_gl.DeleteObjectARB(program);
        return;
    }
    handle->object = program;
    handle->valid = true;
    valid = true;
    // A name the linked program does not use gives -1, the same value as the defaults, so a
    // missing input and an unasked one look alike to the draw code. Without bindStandard all seven
    // locations stay -1.
    if (bindStandard) {
        attribPos = g_gl.GetAttribLocationARB(program, "attribPos");
        attribUV = g_gl.GetAttribLocationARB(program, "attribUV");
        attribColor = g_gl.GetAttribLocationARB(program, "attribColor");
        mvp = g_gl.GetUniformLocationARB(program, "mvp");
        clipSpaceToUvSpace = g_gl.GetUniformLocationARB(program, "clipSpaceToUvSpace");
        defaultTexture = g_gl.GetUniformLocationARB(program, "defaultTexture");
        secTexture = g_gl.GetUniformLocationARB(program, "secTexture");
    }
}

// The body runs before the members are destroyed, so the program goes first and the references to
// its stages are dropped afterwards.
CGfxShaderPair::~CGfxShaderPair() {
    if (handle && handle->valid && g_gl.DeleteObjectARB) g_gl.DeleteObjectARB(handle->object);
}

// Replaces the whole list. Locations belong to one linked program, so the incoming value is
// ignored and looked up again here; it stays -1 for a null name or an invalid pair. Only the name
// pointer is copied, so the string and the user data must outlive the pair's use of them.
void CGfxShaderPair::SetUniformProviders(const std::vector<SGfxUniformProvider>& list) {
    providers.clear();
    providers.reserve(list.size());
    for (const SGfxUniformProvider& p : list) {
        SGfxUniformProvider copy = p;
        copy.location = -1;
        if (copy.name && valid) copy.location = g_gl.GetUniformLocationARB(handle->object, copy.name);
        providers.push_back(copy);
    }
}

// ---- CGfxFBO ----

void Gfx_ApplySampling(u32 texture, s32 wrap, s32 filter, bool mipmaps) {
    // The name serves only as a test for zero. The parameters go to whatever texture is bound on
    // the active unit, so callers bind first.
    if (!texture) return;
    GLint mode = (GLint)Gfx_WrapMode(wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
    // Filter 1 is linear and every other value is nearest. Mipmaps affect only the minifying
    // filter, because GL has no mipmapped magnifying modes.
    if (filter == 1) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
}

CGfxFBO::CGfxFBO(s32 colourFormat_, s32 depthFormat_, s32 stencilFormat_, bool srgbWrites_)
    : colourFormat(colourFormat_), depthFormat(depthFormat_), stencilFormat(stencilFormat_), srgbWrites(srgbWrites_) {}

CGfxFBO::~CGfxFBO() { Release(); }

namespace {

// Makes one attachment texture of the given format and size on unit 0.
u32 MakeAttachmentTexture(s32 format, s32 width, s32 height, const CGfxFBO::Sampling& sampling) {
    SGfxTargetFormat f = Gfx_TargetFormat(format, g_dev.caps.tenBitTargets);
    u32 name = 0;
    glGenTextures(1, &name);
    Gfx_BindTexture(0, name);
    // A null pointer reserves storage without filling it, so the contents are undefined until
    // something is cleared or drawn into the attachment.
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)f.internalFormat, width, height, 0, f.clientFormat, f.clientType, nullptr);
    Gfx_ApplySampling(name, sampling.wrap, sampling.filter, sampling.mipmaps);
    return name;
}

}  // namespace

// Makes the target current for drawing. The GL objects are kept while size and sample count stay
// the same; a change of any of them frees everything and builds it anew, which loses the old
// picture. The initial size of -1 forces a build on the first call. False means that the target is
// not bound.
bool CGfxFBO::Bind(s32 w, s32 h, s32 s) {
    if (!g_dev.caps.renderTargets) return false;
    if (w != width || h != height || s != samples) {
        Release();
        // The size is stored before the build because Gfx_BindMainTarget below calls Bind on this
        // very object when it is the HDR target. With the size already matching and no samples
        // asked for, that nested call skips the rebuild instead of recursing.
        width = w;
        height = h;
        g_gl.GenFramebuffersEXT(1, &framebuffer);
        g_gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        if (colourFormat != 0) {
            colourTexture = MakeAttachmentTexture(colourFormat, w, h, colour);
            g_gl.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, colourTexture, 0);
        }
        if (depthFormat != 0) {
            depthTexture = MakeAttachmentTexture(depthFormat, w, h, depth);
            g_gl.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, depthTexture, 0);
        }
        // A packed depth-stencil format needs one texture on both attachment points. Both members
        // then hold the same name, which Release must delete only once.
        if (depthFormat == kGfxTargetFormat_DepthStencil && stencilFormat == kGfxTargetFormat_DepthStencil) {
            stencilTexture = depthTexture;
            g_gl.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_TEXTURE_2D, depthTexture, 0);
        } else if (stencilFormat != 0) {
            stencilTexture = MakeAttachmentTexture(stencilFormat, w, h, stencil);
            g_gl.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_TEXTURE_2D, stencilTexture,
                                         0);
        }
        // The status is read while the new framebuffer is still bound; the next line binds another
        // one, and the query would then describe that one.
        GLenum status = g_gl.CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        Gfx_BindMainTarget();
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            Release();
            return false;
        }
        // With samples, a second framebuffer made of renderbuffers takes the drawing, while
        // `framebuffer` keeps the textures. Renderbuffers cannot be sampled by a shader, so the
        // picture must be copied across before the textures are read; Bind does not do that.
        if (s > 0) {
            if (!g_dev.caps.multisample) {
                Release();
                return false;
            }
            g_gl.GenFramebuffersEXT(1, &msFramebuffer);
            g_gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, msFramebuffer);
            if (colourTexture) {
                if (!msColour) {
                    g_gl.GenRenderbuffersEXT(1, &msColour);
                    g_gl.BindRenderbufferEXT(GL_RENDERBUFFER_EXT, msColour);
                    g_gl.RenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, s,
                        Gfx_TargetFormat(colourFormat, g_dev.caps.tenBitTargets).internalFormat, w, h);
                }
                g_gl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                                msColour);
            }
            if (depthTexture) {
                if (!msDepth) {
                    g_gl.GenRenderbuffersEXT(1, &msDepth);
                    g_gl.BindRenderbufferEXT(GL_RENDERBUFFER_EXT, msDepth);
                    // The storage always has a stencil part, whatever the depth format, so this
                    // one renderbuffer can also be attached as stencil below.
                    g_gl.RenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, s, GL_DEPTH24_STENCIL8, w, h);
                }
                g_gl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                                msDepth);
                if (stencilTexture) {
                    g_gl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT,
                                                    GL_RENDERBUFFER_EXT, msDepth);
                }
            }
            GLenum msStatus = g_gl.CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
            g_gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            if (msStatus != GL_FRAMEBUFFER_COMPLETE_EXT) {
                Release();
                return false;
            }
            multisampled = true;
#if defined(KORV_GFX_D3D12)
            // The layer made the renderbuffers' resources with one sample: this makes them again.
            Gl_SetFramebufferSamples(msFramebuffer, (GLuint)s);
#endif
        }
        // Stored only after a complete build, so a failed attempt at a new sample count does not
        // pass for a finished one on the next call.
        samples = s;
    }
    u32 name = multisampled ? msFramebuffer : framebuffer;
    if (!name) return false;
    g_gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, name);
    return true;
}

// The values are remembered even when no texture exists yet, and Bind applies them to the one it
// makes. An existing texture is updated at once, which leaves it bound on unit 0.
void CGfxFBO::SetColourSampling(s32 wrap, s32 filter, bool mipmaps) {
    if (colour.wrap == wrap && colour.filter == filter && colour.mipmaps == mipmaps) return;
    colour.wrap = wrap;
    colour.filter = filter;
    colour.mipmaps = mipmaps;
    if (colourTexture) {
        Gfx_BindTexture(0, colourTexture);
        Gfx_ApplySampling(colourTexture, wrap, filter, mipmaps);
    }
}

void CGfxFBO::Release() {
    // Without the entry points nothing can be deleted, so the names are only forgotten.
    if (!g_gl.DeleteFramebuffersEXT) {
        framebuffer = msFramebuffer = msColour = msDepth = 0;
        colourTexture = depthTexture = stencilTexture = 0;
        multisampled = false;
        return;
    }
    if (framebuffer) g_gl.DeleteFramebuffersEXT(1, &framebuffer);
    multisampled = false;
    if (msFramebuffer) g_gl.DeleteFramebuffersEXT(1, &msFramebuffer);
    if (msColour) g_gl.DeleteRenderbuffersEXT(1, &msColour);
    if (msDepth) g_gl.DeleteRenderbuffersEXT(1, &msDepth);
    Gfx_DeleteTexture(colourTexture);
    // When depth and stencil share a texture the names are equal, and this test leaves the single
    // deletion to the next line.
    if (stencilTexture != depthTexture) Gfx_DeleteTexture(stencilTexture);
    Gfx_DeleteTexture(depthTexture);
    framebuffer = msFramebuffer = msColour = msDepth = 0;
    colourTexture = depthTexture = stencilTexture = 0;
}

// Bind rebuilds on a changed size, so this is also where the HDR target follows a new back buffer
// size. It is asked for without samples.
void Gfx_BindMainTarget() {
    if (!g_dev.caps.renderTargets) return;
    if (g_dev.hdrTarget) {
        g_dev.hdrTarget->Bind(g_dev.backWidth, g_dev.backHeight, 0);
    } else {
        g_gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }
}

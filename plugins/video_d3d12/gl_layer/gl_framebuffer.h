#pragma once
// Framebuffer objects and renderbuffers. A renderbuffer is a texture of the texture name table; a
// framebuffer records which textures are attached and has them realised at once: the attached
// texture's resource is replaced by a render-target or depth resource with the framebuffer's sample
// count, and its view is written into a slot of the context's RTV or DSV heap. Binding only names
// the framebuffer in the pipeline key; the flush binds its views.
#include "plugins/video_d3d12/gl_layer/gl_context.h"

enum : u32 {
    kGL_UnsignedByte = 0x1401,
    kGL_ColorAttachment0 = 0x8CE0,
    kGL_DepthAttachment = 0x8D00,
    kGL_StencilAttachment = 0x8D20,
    kGL_FramebufferComplete = 0x8CD5,
    kGL_FramebufferIncompleteAttachment = 0x8CD6,
};

class CGLFramebuffer : public SGLObject {
public:
    explicit CGLFramebuffer(CGLContext* context) : SGLObject(kGLObject_Framebuffer), owner(context) {}
    // Gives the realised attachments' view slots back to the owner context.
    ~CGLFramebuffer() override;

    u32 colour = 0, depth = 0, stencil = 0;  // attached texture names
    u32 realisedColour = 0, realisedDepth = 0, realisedStencil = 0;
    s32 rtvSlot = 0, dsvSlot = 0;
    u32 samples = 1;
    u64 rtvHandle = 0, dsvHandle = 0;  // CPU descriptor handles, written when the resource is made
    CGLContext* owner;                 // not owned: the context whose heaps hold the views
};

// The largest sample count the device reports for the back-buffer format (1 without a device); every
// sample count the layer stores is clamped to it.
extern u32 g_glMaxSampleCount;
inline u32 Gl_ClampSamples(u32 samples) { return samples < g_glMaxSampleCount ? samples : g_glMaxSampleCount; }

// The texture (or renderbuffer) named, or null for 0, a name beyond the texture table or a free name.
CGLTexture* Gl_FindTexture(const CGLContext* context, u32 name);
// The framebuffer named, or null for 0, a name beyond the object table or another kind of object.
CGLFramebuffer* Gl_FindFramebuffer(const CGLContext* context, u32 name);
// Levels of a full mip chain for a level-0 size: the bit length of the larger side.
u32 Gl_FullMipLevels(u32 width, u32 height);

void glBindRenderbufferEXT(u32 target, u32 renderbuffer);
void glDeleteRenderbuffersEXT(s32 n, const u32* renderbuffers);
void glGenRenderbuffersEXT(s32 n, u32* renderbuffers);
void glBindFramebufferEXT(u32 target, u32 framebuffer);
void glGenFramebuffersEXT(s32 n, u32* framebuffers);
u32 glCheckFramebufferStatusEXT(u32 target);
void glFramebufferTexture2DEXT(u32 target, u32 attachment, u32 textarget, u32 texture, s32 level);
void glFramebufferRenderbufferEXT(u32 target, u32 attachment, u32 renderbuffertarget, u32 renderbuffer);
void glRenderbufferStorageMultisampleEXT(u32 target, s32 samples, u32 internalformat, s32 width, s32 height);
// Builds the whole mip chain of the texture bound on the active unit from its level 0.
void glGenerateMipmapEXT(u32 target);

// The layer's own extensions, called directly by the renderer of this build. The first gives a
// multisample framebuffer its real sample count (its attachments are made again with it); the second
// resolves the source framebuffer's colour into the destination's, in place of a framebuffer blit.
void Gl_SetFramebufferSamples(u32 framebuffer, u32 samples);
void Gl_ResolveFramebuffer(u32 destination, u32 source);

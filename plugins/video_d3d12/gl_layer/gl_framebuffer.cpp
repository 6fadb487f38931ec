#include "plugins/video_d3d12/gl_layer/gl_framebuffer.h"

#include <cstring>

#include "plugins/video_d3d12/gl_layer/gl_procs.h"
#include "plugins/video_d3d12/gl_layer/gl_state.h"
#include "plugins/video_d3d12/gl_layer/gl_texture.h"

u32 g_glMaxSampleCount = 1;

namespace {

CGLTexture* FindTexture(const CGLContext* context, u32 name) {
    SGLObject* object = Gl_FindObject(context->textures, name);
    return object && object->kind == kGLObject_Texture ? static_cast<CGLTexture*>(object) : nullptr;
}

// A renderbuffer's storage: a zero-filled level-0 image in the format's DXGI layout, uploaded (as a
// view of the texture) by the next flush that samples it.
void StoreEmptyLevel(CGLContext* context, CGLTexture* texture, u32 internalFormat, u32 width, u32 height) {
    const SGLFormatInfo* format = Gl_FindFormat(internalFormat);
    if (!format) return;
    const u64 bytes = (u64)width * height * format->bytes;
    if (bytes > 0xFFFFFFFFu) return;
    for (auto& level : texture->levels) level.reset();
    std::memset(texture->levelSizes, 0, sizeof(texture->levelSizes));
    texture->width = texture->dataWidth = width;
    texture->height = texture->dataHeight = height;
    texture->format = format->dxgiFormat;
    texture->bytesPerUnit = format->bytes;
    texture->levels[0] = std::make_unique<u8[]>(bytes ? bytes : 1);
    std::memset(texture->levels[0].get(), 0, bytes ? bytes : 1);
    texture->levelSizes[0] = (u32)bytes;
    if (texture->levelCount == 0) texture->levelCount = 1;
    texture->dirty = true;
    context->dirty |= kGLDirty_Textures;
}

}  // namespace

CGLFramebuffer::~CGLFramebuffer() {
    if (!owner) return;
    if (realisedColour != 0) owner->freeRtvs.Give((u32)rtvSlot);
    if (realisedDepth != 0) owner->freeDsvs.Give((u32)dsvSlot);
}

CGLFramebuffer* Gl_FindFramebuffer(const CGLContext* context, u32 name) {
    SGLObject* object = Gl_FindObject(context->objects, name);
    return object && object->kind == kGLObject_Framebuffer ? static_cast<CGLFramebuffer*>(object) : nullptr;
}

u32 Gl_FullMipLevels(u32 width, u32 height) {
    u32 side = width > height ? width : height;
    u32 levels = 0;
    while (side != 0) {
        ++levels;
        side >>= 1;
    }
    return levels ? levels : 1;
}

void CGLContext::RealizeFramebufferAttachments(CGLFramebuffer* fb) {
    for (const bool depth : {false, true}) {
        u32& realised = depth ? fb->realisedDepth : fb->realisedColour;
        const u32 wanted = depth ? fb->depth : fb->colour;
        if (realised == wanted) continue;
        CGLFreeSlots& slots = depth ? freeDsvs : freeRtvs;
        s32& slot = depth ? fb->dsvSlot : fb->rtvSlot;
        if (realised != 0) {
            realised = 0;
            slots.Give((u32)slot);
        }
        // No view slot left: this attachment (and after colour, depth too) stays unrealised.
        if (slots.Count() == 0) return;
        realised = wanted;
        if (wanted == 0) continue;
        u32 taken = 0;
        slots.Take(&taken);
        slot = (s32)taken;
        CGLTexture* texture = FindTexture(this, wanted);
        if (!texture) continue;  // a deleted texture: the slot is held, nothing is drawn into it
        texture->sampleCount = fb->samples;
        texture->dirty = true;
        CreateAttachmentResource(fb, texture, depth);
    }
    fb->realisedStencil = fb->stencil;
}

bool CGLContext::CreateAttachmentResource(CGLFramebuffer*, CGLTexture* texture, bool depth) {
    texture->attachment = true;
    (depth ? texture->inDepthWrite : texture->inRenderTarget) = true;
    return true;
}

void CGLContext::ResolveTexture(CGLTexture*, CGLTexture*) {}

void glBindRenderbufferEXT(u32, u32 renderbuffer) {
    if (CGLContext* context = Gl_EnterEntry()) context->currentRenderbuffer = renderbuffer;
}

void glGenRenderbuffersEXT(s32 n, u32* renderbuffers) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || n <= 0 || !renderbuffers) return;
    for (s32 i = 0; i < n; ++i) renderbuffers[i] = Gl_AllocateName(context->textures, std::make_unique<CGLTexture>());
}

void glDeleteRenderbuffersEXT(s32 n, const u32* renderbuffers) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || n <= 0 || !renderbuffers) return;
    Dx12_DeleteObjectNames((u32)n, renderbuffers, context->textures.hint, context->textures.objects,
                           context->deferred, context->frameCounter);
}

void glBindFramebufferEXT(u32, u32 framebuffer) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    context->key.framebuffer = framebuffer;
    context->dirty |= kGLDirty_Targets;
}

void glGenFramebuffersEXT(s32 n, u32* framebuffers) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || n <= 0 || !framebuffers) return;
    for (s32 i = 0; i < n; ++i) {
        framebuffers[i] = Gl_AllocateName(context->objects, std::make_unique<CGLFramebuffer>(context));
    }
}

void glDeleteFramebuffersEXT(s32 n, const u32* framebuffers) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || n <= 0 || !framebuffers) return;
    Dx12_DeleteObjectNames((u32)n, framebuffers, context->objects.hint, context->objects.objects, context->deferred,
                           context->frameCounter);
}

u32 glCheckFramebufferStatusEXT(u32) {
    return Gl_EnterEntry() ? kGL_FramebufferComplete : kGL_FramebufferIncompleteAttachment;
}

u8 glIsRenderbufferEXT(u32) {
    Gl_EnterEntry();
    return 0;
}

u8 glIsFramebufferEXT(u32) {
    Gl_EnterEntry();
    return 0;
}

void glFramebufferTexture2DEXT(u32, u32 attachment, u32 textarget, u32, s32 level) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    // The texture attached is the one bound on the active unit, whatever name the call gives.
    const u32 name = context->boundTextures[context->activeTexture & 15];
    CGLTexture* texture = FindTexture(context, name);
    CGLFramebuffer* fb = Gl_FindFramebuffer(context, context->key.framebuffer);
    if (textarget != kGL_Texture2D || !texture || !fb) {
        g_glError = kGL_InvalidOperation;
        return;
    }
    // Another attachment point records nothing and leaves the texture's images alone.
    if (attachment == kGL_ColorAttachment0) {
        fb->colour = name;
    } else if (attachment == kGL_DepthAttachment) {
        fb->depth = name;
    } else if (attachment == kGL_StencilAttachment) {
        fb->stencil = name;
    } else {
        return;
    }
    // Its content comes from rendering from now on: the CPU images go. The level argument gives the
    // render-target resource level + 1 mip levels; rendering always goes to level 0.
    for (u32 i = 0; i < texture->levelCount && i < kGLMaxLevels; ++i) {
        texture->levels[i].reset();
        texture->levelSizes[i] = 0;
    }
    texture->levelCount = (u32)(level < 0 ? 0 : level > 15 ? 15 : level) + 1;
    texture->dirty = true;
    context->RealizeFramebufferAttachments(fb);
}

void glFramebufferRenderbufferEXT(u32 target, u32 attachment, u32, u32 renderbuffer) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    u32& bound = context->boundTextures[context->activeTexture & 15];
    const u32 saved = bound;
    bound = renderbuffer;
    glFramebufferTexture2DEXT(target, attachment, kGL_Texture2D, renderbuffer, 0);
    context->boundTextures[context->activeTexture & 15] = saved;
}

void glRenderbufferStorageMultisampleEXT(u32, s32 samples, u32 internalformat, s32 width, s32 height) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    CGLTexture* texture = FindTexture(context, context->currentRenderbuffer);
    if (!texture || width < 0 || height < 0) return;
    StoreEmptyLevel(context, texture, internalformat, (u32)width, (u32)height);
    texture->sampleCount = Gl_ClampSamples((u32)samples);
}

void Gl_SetFramebufferSamples(u32 framebuffer, u32 samples) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    CGLFramebuffer* fb = Gl_FindFramebuffer(context, framebuffer);
    if (!fb) return;
    const u32 s = Gl_ClampSamples(samples);
    if (s == fb->samples) return;
    fb->samples = s;
    // Pipelines made for the old count would not match the new targets.
    fb->ReleasePipelines(false);
    if (fb->realisedColour != 0) {
        context->freeRtvs.Give((u32)fb->rtvSlot);
        fb->realisedColour = 0;
    }
    if (fb->realisedDepth != 0) {
        context->freeDsvs.Give((u32)fb->dsvSlot);
        fb->realisedDepth = 0;
    }
    context->RealizeFramebufferAttachments(fb);
}

void Gl_ResolveFramebuffer(u32 destination, u32 source) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    const CGLFramebuffer* d = Gl_FindFramebuffer(context, destination);
    const CGLFramebuffer* s = Gl_FindFramebuffer(context, source);
    if (!d || !s) return;
    CGLTexture* dt = FindTexture(context, d->realisedColour);
    CGLTexture* st = FindTexture(context, s->realisedColour);
    if (dt && st && dt->resource && st->resource) context->ResolveTexture(dt, st);
}

/*
 * Framebuffers are kept as attachment names plus render-target and depth view slots, and
 * renderbuffers are ordinary textures made, found and deleted by the texture entries. Attaching
 * records a name on the framebuffer, then RealizeFramebufferAttachments compares it with the name
 * last realised, exchanges slots with the context's free pools and has the attachment resource
 * made. Binding only stores the name and marks the targets dirty, so the command list is untouched
 * until the next flush. A nonzero realised colour or depth name means that its slot is held, and
 * the code that gives slots back relies on this.
 */
#include "plugins/video_d3d12/gl_layer/gl_framebuffer.h"

#include "plugins/video_d3d12/gl_layer/gl_state.h"
#include "plugins/video_d3d12/gl_layer/gl_texture.h"

u32 g_glMaxSampleCount = 1;

// The kind is tested before the cast, so a name of another kind gives null. Renderbuffers are
// found here too, since their names come from glGenTextures.
CGLTexture* Gl_FindTexture(const CGLContext* context, u32 name) {
    SGLObject* object = Gl_FindObject(context->textures, name);
    return object && object->kind == kGLObject_Texture ? static_cast<CGLTexture*>(object) : nullptr;
}

// A nonzero realised name is the only sign that a slot is held; the slot number alone does not
// tell. The owning context's pools must still exist at this point.
CGLFramebuffer::~CGLFramebuffer() {
    if (!owner) return;
    if (realisedColour != 0) owner->freeRtvs.Give((u32)rtvSlot);
    if (realisedDepth != 0) owner->freeDsvs.Give((u32)dsvSlot);
}

// Buffers and programs are looked up in the same object table, so the kind has to be tested before
// the cast.
CGLFramebuffer* Gl_FindFramebuffer(const CGLContext* context, u32 name) {
    SGLObject* object = Gl_FindObject(context->objects, name);
    return object && object->kind == kGLObject_Framebuffer ? static_cast<CGLFramebuffer*>(object) : nullptr;
}

// Halves the longer side until it reaches zero: 256 by 64 gives 9 levels, 5 by 3 gives 3 (5, 2,
// 1), and 0 by 0 still gives 1.
u32 Gl_FullMipLevels(u32 width, u32 height) {
    u32 side = width > height ? width : height;
    u32 levels = 0;
    while (side != 0) {
        ++levels;
        side >>= 1;
    }
    return levels ? levels : 1;
}

// Only names are compared, so an attachment already realised under the same name is left as it is.
// To have its resource made again, give back the slot and zero the realised name first, as
// Gl_SetFramebufferSamples does.
void CGLContext::RealizeFramebufferAttachments(CGLFramebuffer* fb) {
    for (const bool depth : {false, true}) {
        u32& realised = depth ? fb->realisedDepth : fb->realisedColour;
        const u32 wanted = depth ? fb->depth : fb->colour;
        if (realised == wanted) continue;
        CGLFreeSlots& slots = depth ? freeDsvs : freeRtvs;
        s32& slot = depth ? fb->dsvSlot : fb->rtvSlot;
        if (realised != 0) {
            // Cleared along with returning the slot: if the function leaves early below, a name
            // left here would make the destructor give the same slot back twice.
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
        CGLTexture* texture = Gl_FindTexture(this, wanted);
        if (!texture) continue;  // a deleted texture: the slot is held, nothing is drawn into it
        // The framebuffer's count replaces the one glRenderbufferStorageMultisampleEXT put on the
        // texture.
        texture->sampleCount = fb->samples;
        texture->dirty = true;
        CreateAttachmentResource(fb, texture, depth);
    }
    // Stencil takes no slot of its own; only its name is noted, and only when neither attachment
    // ran out of slots.
    fb->realisedStencil = fb->stencil;
}

bool CGLContext::CreateAttachmentResource(CGLFramebuffer*, CGLTexture* texture, bool depth) {
    // These flags tell FlushTextures which state a texture must be moved out of before a shader
    // samples it.
    texture->attachment = true;
    (depth ? texture->inDepthWrite : texture->inRenderTarget) = true;
    return true;
}

void CGLContext::ResolveTexture(CGLTexture*, CGLTexture*) {}
void CGLContext::GenerateMips(CGLTexture*) {}

void glGenerateMipmapEXT(u32 target) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    // The layer's textures are all 2D: any other target names no texture of it, as GL refuses it.
    if (target != kGL_Texture2D) {
        g_glError = kGL_InvalidEnum;
        return;
    }
    if (CGLTexture* texture = Gl_BoundTexture(context)) context->GenerateMips(texture);
}

void glBindRenderbufferEXT(u32, u32 renderbuffer) {
    if (CGLContext* context = Gl_EnterEntry()) context->currentRenderbuffer = renderbuffer;
}

void glGenRenderbuffersEXT(s32 n, u32* renderbuffers) { glGenTextures(n, renderbuffers); }

void glDeleteRenderbuffersEXT(s32 n, const u32* renderbuffers) { glDeleteTextures(n, renderbuffers); }

void glBindFramebufferEXT(u32, u32 framebuffer) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    // The name is also part of the pipeline cache key. FlushTargets compares it with the
    // framebuffer last bound, so switching away and back between two draws sets no targets.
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

u32 glCheckFramebufferStatusEXT(u32) {
    return Gl_EnterEntry() ? kGL_FramebufferComplete : kGL_FramebufferIncompleteAttachment;
}

void glFramebufferTexture2DEXT(u32, u32 attachment, u32 textarget, u32, s32 level) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    // The texture attached is the one bound on the active unit, whatever name the call gives.
    const u32 name = context->boundTextures[context->activeTexture & 15];
    CGLTexture* texture = Gl_FindTexture(context, name);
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
    // Set after the loop above, which needs the old count to reach each stored image. Level 3
    // gives 4 levels, -1 gives 1 and 40 gives 16.
    texture->levelCount = (u32)(level < 0 ? 0 : level > 15 ? 15 : level) + 1;
    texture->dirty = true;
    context->RealizeFramebufferAttachments(fb);
}

void glFramebufferRenderbufferEXT(u32 target, u32 attachment, u32, u32 renderbuffer) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    u32& bound = context->boundTextures[context->activeTexture & 15];
    const u32 saved = bound;
    // The texture entry attaches whatever the active unit has bound and ignores its name argument,
    // so the renderbuffer is bound for the call and the old binding put back afterwards.
    bound = renderbuffer;
    glFramebufferTexture2DEXT(target, attachment, kGL_Texture2D, renderbuffer, 0);
    context->boundTextures[context->activeTexture & 15] = saved;
}

void glRenderbufferStorageMultisampleEXT(u32, s32 samples, u32 internalformat, s32 width, s32 height) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    // The renderbuffer gets a zero-filled level 0 through the texture entry, bound for the call.
    u32& bound = context->boundTextures[context->activeTexture & 15];
    const u32 saved = bound;
    bound = context->currentRenderbuffer;
    glTexImage2D(kGL_Texture2D, 0, (s32)internalformat, width, height, 0, internalformat, kGL_UnsignedByte, nullptr);
    if (CGLTexture* texture = Gl_FindTexture(context, context->currentRenderbuffer)) {
        texture->sampleCount = Gl_ClampSamples((u32)samples);
    }
    context->boundTextures[context->activeTexture & 15] = saved;
}

void Gl_SetFramebufferSamples(u32 framebuffer, u32 samples) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    CGLFramebuffer* fb = Gl_FindFramebuffer(context, framebuffer);
    if (!fb) return;
    // Clamped before the comparison, so a request that clamps to the current count rebuilds
    // nothing.
    const u32 s = Gl_ClampSamples(samples);
    if (s == fb->samples) return;
    // Must be stored before the attachments are realised again, because that step copies it into
    // each texture.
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
    // Realised names are used rather than the recorded ones, so an attachment that got no view
    // slot is not resolved. Only colour is handled.
    CGLTexture* dt = Gl_FindTexture(context, d->realisedColour);
    CGLTexture* st = Gl_FindTexture(context, s->realisedColour);
    if (dt && st && dt->resource && st->resource) context->ResolveTexture(dt, st);
}

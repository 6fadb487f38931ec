// Textures and render targets the host, the user interface, scripts and the VR plug-in make.
#include <cstring>
#include <new>
#include <vector>

#include "plugins/gl_renderer/gfx_formats.h"
#include "plugins/gl_renderer/gfx_internal.h"
#include "plugins/gl_renderer/gfx_texdata.h"

namespace {

SGfxTextureGL* AsGL(SGfxTexture* t) { return static_cast<SGfxTextureGL*>(t); }
SGfxTexture* AsHandle(SGfxTextureGL* t) { return t; }

// Also false while the built-in programs do not exist at all, so masks created then go through the
// CPU ramp.
bool FontProgramAvailable() { return g_dev.builtins && g_dev.builtins->built[kGfxProg_Font]; }

// Bytes of `levels` levels of the format (masks count one byte a texel).
u64 ChainBytes(s32 format, u32 width, u32 height, u32 levels) {
    u64 total = 0;
    for (u32 i = 0; i < levels; ++i) total += Gfx_LevelBytes(format, width, height, i);
    return total;
}

// Scratch buffers of CPU conversions; false when the size cannot be had (a size no driver takes).
template <typename T>
bool TryResize(std::vector<T>& v, u64 count) {
    // The limit counts elements, not bytes, and is checked before the cast to size_t.
    if (count > (u64)1 << 32) return false;
    try {
        v.resize((size_t)count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

// inout is read as well as written: with kGfxCreate_UpdateInPlace the handle it holds may be
// refilled, so it must be initialised, to null if there is none. A null data pointer reserves R8
// and RGBA8 storage without filling it. Failures return before *inout is touched.
bool Gfx_CreateTexture(SGfxTexture** inout, const void* data, s32 format, u32 width, u32 height, u32 levels,
                       u32 flags) {
    if (!inout) return false;
    if (format < kGfxFormat_R8 || format > kGfxFormat_DXT5) return false;
    if (levels == 0) levels = 1;

    // Without non-power-of-two textures an RGBA image is resampled up; other formats fail.
    if (!g_dev.caps.npot) {
        u32 w2 = Gfx_NextPow2(width), h2 = Gfx_NextPow2(height);
        if (w2 != width || h2 != height) {
            if (format != kGfxFormat_RGBA8) return false;
            std::vector<u32> resized;
            if (!TryResize(resized, (u64)w2 * h2)) return false;
            if (data) Gfx_ResampleRgba(resized.data(), w2, h2, static_cast<const u32*>(data), width, height);
            // The sizes are now powers of two, so the second call does not come back here. Only
            // the base level is passed on, hence the level count of 1: a 100 x 60 image becomes
            // 128 x 64, and any smaller levels in data are ignored. resized lives until the call
            // has uploaded it.
            return Gfx_CreateTexture(inout, data ? resized.data() : nullptr, kGfxFormat_RGBA8, w2, h2, 1, flags);
        }
    }

    SGfxTextureGL* handle = nullptr;
    SGfxTextureGL* previous = AsGL(*inout);
    bool reused = false;
    // Reuse keeps the GL name, so whoever holds the name sees the new image. A render target or a
    // handle that is not live is not refilled; a new texture is made instead.
    if ((flags & kGfxCreate_UpdateInPlace) && previous && previous->live && previous->kind == kGfxHandle_Texture) {
        handle = previous;
        reused = true;
    } else {
        handle = new SGfxTextureGL;
        handle->kind = kGfxHandle_Texture;
        handle->live = 1;
        glGenTextures(1, &handle->texture);
    }
    handle->format = format;
    handle->width = width;
    handle->height = height;
    // All the glTex calls below act on the texture bound here, so nothing in between may bind
    // another one.
    Gfx_BindTexture(0, handle->texture);

    // Masks become RGBA through the ramp when the font program is not there to read them.
    const u8* bytes = static_cast<const u8*>(data);
    s32 uploadFormat = format;
    std::vector<u8> expanded;
    // If the buffer cannot be had, the mask is uploaded as plain R8 instead of failing.
    // handle->format keeps the caller's format even when the upload is RGBA.
    if ((flags & kGfxCreate_Mask) && !FontProgramAvailable() && format == kGfxFormat_R8 && bytes) {
        // One byte is one texel, so the byte count of the chain is also its texel count. The whole
        // chain is expanded at once, and the level steps below then use uploadFormat to find each
        // level in it.
        u64 count = ChainBytes(kGfxFormat_R8, width, height, levels);
        if (TryResize(expanded, count * 4)) {
            Gfx_ExpandMask(expanded.data(), bytes, count);
            bytes = expanded.data();
            uploadFormat = kGfxFormat_RGBA8;
        }
    }

    u32 first = Gfx_FirstUploadLevel(width, height, levels, g_dev.caps.maxTextureSize);
    const u8* level = bytes;
    // Steps over the data of the levels that are too large for the driver; with no data there is
    // nothing to step over.
    for (u32 j = 0; j < first && level; ++j) level += Gfx_LevelBytes(uploadFormat, width, height, j);

    std::vector<u8> decoded;
    for (u32 j = first; j < levels; ++j) {
        const u32 lw = Gfx_LevelSize(width, j), lh = Gfx_LevelSize(height, j);
        // GL levels must start at 0, so the first level that is kept becomes the base: with first
        // = 2, source levels 2, 3 and 4 are uploaded as 0, 1 and 2.
        const GLint target = (GLint)(j - first);
        const u64 levelBytes = Gfx_LevelBytes(uploadFormat, width, height, j);
        switch (uploadFormat) {
            case kGfxFormat_R8:
                // Mask rows are packed without padding. Under the usual alignment of 4, a row 5
                // texels wide would be read as 8 bytes and the image would shear. The value is put
                // back because the other uploads count on it.
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                glTexImage2D(GL_TEXTURE_2D, target, GL_RED, lw, lh, 0, GL_RED, GL_UNSIGNED_BYTE, level);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                break;
            case kGfxFormat_RGBA8:
                glTexImage2D(GL_TEXTURE_2D, target, GL_RGBA, lw, lh, 0, GL_RGBA, GL_UNSIGNED_BYTE, level);
                break;
            default:
                if (g_dev.caps.compressedTextures) {
                    // Any format other than R8, RGBA8 and DXT1 is sent as DXT5.
                    GLenum gl = uploadFormat == kGfxFormat_DXT1 ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                                                            : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
                    g_gl.CompressedTexImage2DARB(GL_TEXTURE_2D, target, gl, lw, lh, 0, (GLsizei)levelBytes, level);
                } else if (level &&
                           Gfx_DecodeDxtLevel(Gfx_Host().decodeDxtBlocks, decoded, level, uploadFormat, lw, lh)) {
                    // The decoded texels are uploaded as ordinary RGBA. If there is no data or
                    // decoding fails, this level gets no image, and the function still goes on to
                    // the next.
                    glTexImage2D(GL_TEXTURE_2D, target, GL_RGBA, lw, lh, 0, GL_RGBA, GL_UNSIGNED_BYTE, decoded.data());
                }
                break;
        }
        // Steps by the size of the source data, not of the decoded texels, and does so even after
        // a failed decode, so the next level is read from the right place.
        if (level) level += levelBytes;
    }

    bool mipmapped = levels > 1;
    // GenerateMipmapEXT comes with the framebuffer extension, so the render target capability
    // guards it. It builds the smaller levels from level 0 and replaces any uploaded above.
    if ((flags & kGfxCreate_GenMips) && g_dev.caps.renderTargets) {
        g_gl.GenerateMipmapEXT(GL_TEXTURE_2D);
        mipmapped = true;
    }
    if (flags & kGfxCreate_Point) {
        // A mipmap filter on a texture that has only its base level would leave it incomplete for
        // sampling, so the filter follows mipmapped.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    GLint wrap = GL_CLAMP;
    // Repeat wins when several wrap flags are set. The edge and border modes are used only with
    // shader support; otherwise GL_CLAMP stays.
    if (flags & kGfxCreate_Repeat) {
        wrap = GL_REPEAT;
    } else if ((flags & kGfxCreate_ClampToEdge) && g_dev.caps.shaders) {
        wrap = GL_CLAMP_TO_EDGE;
    } else if ((flags & kGfxCreate_ClampToBorder) && g_dev.caps.shaders) {
        wrap = GL_CLAMP_TO_BORDER;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // A negative bias picks sharper levels than GL would by itself; it has no meaning without
    // mipmaps.
    if ((flags & kGfxCreate_LodBias) && mipmapped && g_dev.caps.lodBias) {
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS_EXT, -0.5f);
    }

    // The caller owns the handle it passed in: a new handle does not release the old one.
    if (!reused) *inout = AsHandle(handle);
    return true;
}

// Format 0 makes an R8 target and format 1 an sRGB RGBA8 one; others are refused. *out is written
// only on success.
bool Gfx_CreateRenderTarget(SGfxTexture** out, s32 format, u32 width, u32 height) {
    if (!out || !g_dev.caps.renderTargets) return false;
    if (format != 0 && format != 1) return false;
    SGfxTextureGL* handle = new SGfxTextureGL;
    handle->kind = kGfxHandle_RenderTarget;
    handle->live = 1;
    handle->target = std::make_shared<CGfxFBO>(format == 0 ? kGfxTargetFormat_R8 : kGfxTargetFormat_RGBA8_sRGB, 0, 0,
                                               format == 1);
    // The target is constructed with size 0 x 0 and gets its real size here, so this result tells
    // whether it can be used.
    bool ok = handle->target->Bind((s32)width, (s32)height, 0);
    if (ok) {
        *out = AsHandle(handle);
    } else {
        delete handle;
    }
    // Binding the new target redirected drawing to it, so the main target is bound again on
    // success and failure alike.
    Gfx_BindMainTarget();
    return ok;
}

// Answers the GL texture name, for a render target that of its colour texture. 0 means nothing to
// draw with; Gfx_RenderToTarget passes its source here without a null check and relies on that.
uintptr_t Gfx_GetTextureHandle(SGfxTexture* texture) {
    SGfxTextureGL* t = AsGL(texture);
    if (!t) return 0;
    if (t->kind == kGfxHandle_Texture) return t->texture;
    if (t->kind == kGfxHandle_RenderTarget && t->target) return t->target->colourTexture;
    return 0;
}

// The handle itself is deleted, so the caller must drop its pointer afterwards. Handles replaced
// by Gfx_CreateTexture must also come through here, since it does not release them. Null is
// accepted.
void Gfx_ReleaseTexture(SGfxTexture* texture) {
    SGfxTextureGL* t = AsGL(texture);
    if (!t) return;
    if (t->kind == kGfxHandle_Texture) {
        t->live = 0;
        Gfx_DeleteTexture(t->texture);
        delete t;
    } else if (t->kind == kGfxHandle_RenderTarget) {
        t->live = 0;
        // The target is shared: its GL objects go away only when the last owner lets go.
        t->target.reset();
        delete t;
    }
}

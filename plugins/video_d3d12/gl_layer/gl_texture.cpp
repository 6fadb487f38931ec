/*
 * Keeps GL textures as CPU-side level copies and finds the samplers that go with them.
 * glGenTextures creates the objects, glActiveTextureARB and glBindTexture select one by name, and
 * the image and parameter calls reach it through Gl_BoundTexture, which looks the name up afresh
 * each time. Those calls only change the object and raise dirty flags. The sampling parameters are
 * reduced to an SSamplerKey, for which GetSampler answers a cached sampler or builds one in a free
 * slot.
 */
#include "plugins/video_d3d12/gl_layer/gl_texture.h"

#include <algorithm>
#include <cstring>

#include "plugins/video_d3d12/gl_layer/gl_procs.h"

CGLTexture::~CGLTexture() {
    // A texture that never got a view, such as a new fallback texture, has no slot to return. The
    // owner is a raw pointer, so the context's slot list must still exist when its textures die.
    if (owner && viewSlot != kGLNoSlot) owner->freeViews.Give(viewSlot);
    mipCopy.Reset();
    resource.Reset();
}

CGLSampler::~CGLSampler() {
    if (owner && slot != kGLNoSlot) owner->freeSamplers.Give(slot);
}

u32 Gl_ReduceFilter(u32 filter) {
    switch (filter) {
        case kGL_LinearMipmapNearest:
        case kGL_LinearMipmapLinear:
            return kGL_Linear;
        case kGL_NearestMipmapNearest:
        case kGL_NearestMipmapLinear:
            return kGL_Nearest;
        default:
            return filter;
    }
}

// Packs two 16-bit GL values into each word. Minification 0x2703 reduces to 0x2601, and with
// magnification 0x2601 the filters word is 0x26012601. Textures that differ only in their mip mode
// thus share one sampler.
SSamplerKey Gl_SamplerKey(const CGLTexture& texture) {
    SSamplerKey key;
    key.filters = Gl_ReduceFilter(texture.minFilter) | Gl_ReduceFilter(texture.magFilter) << 16;
    key.wraps = texture.wrapS | texture.wrapT << 16;
    key.lodBias = texture.lodBias;
    return key;
}

// Expects filters already passed through Gl_ReduceFilter. With linear magnification, every
// minification other than GL_NEAREST counts as linear; an unknown magnification ends in the fully
// linear filter.
u32 Gl_SamplerFilter(u32 minFilter, u32 magFilter) {
    if (magFilter == kGL_Linear) {
        return minFilter == kGL_Nearest ? kD3D12_FilterMinPointMagMipLinear : kD3D12_FilterMinMagMipLinear;
    }
    if (magFilter == kGL_Nearest) {
        if (minFilter == kGL_Linear) return kD3D12_FilterMinLinearMagPointMipLinear;
        if (minFilter == kGL_Nearest) return kD3D12_FilterMinMagPointMipLinear;
    }
    return kD3D12_FilterMinMagMipLinear;
}

u32 Gl_AddressMode(u32 wrap) {
    if (wrap == kGL_Clamp || wrap == kGL_ClampToEdge) return kD3D12_AddressClamp;
    if (wrap == kGL_ClampToBorder) return kD3D12_AddressBorder;
    // GL_REPEAT and every wrap not named above end here.
    return kD3D12_AddressWrap;
}

std::unique_ptr<CGLTexture> Gl_MakeFallbackTexture() {
    auto texture = std::make_unique<CGLTexture>();
    texture->width = texture->height = 4;
    texture->dataWidth = texture->dataHeight = 4;
    texture->levelCount = 1;
    texture->minFilter = texture->magFilter = kGL_Nearest;
    // 4 x 4 texels of 4 bytes make 64, matching the class's default RGBA8 format; 0xFF in each
    // byte is opaque white.
    texture->levels[0] = std::make_unique<u8[]>(64);
    std::memset(texture->levels[0].get(), 0xFF, 64);
    texture->levelSizes[0] = 64;
    texture->dirty = true;
    return texture;
}

// The cache maps a key to an index in samplers, so entries of that vector must keep their
// position. The texture must not be null.
CGLSampler* CGLContext::GetSampler(const CGLTexture* texture) {
    const SSamplerKey key = Gl_SamplerKey(*texture);
    const auto found = samplerCache.find(key);
    if (found != samplerCache.end()) return samplers[found->second];
    u32 slot = 0;
    // Nothing has been cached yet at this point, so a call that finds no free slot answers null
    // and a later one can try again.
    if (!freeSamplers.Take(&slot)) return nullptr;
    auto* sampler = new CGLSampler;
    sampler->owner = this;
    sampler->slot = slot;
    sampler->key = key;
    // The index is taken before push_back, while size() is still the position the new sampler will
    // get.
    samplerCache[key] = (u32)samplers.size();
    samplers.push_back(sampler);
    WriteSampler(sampler);
    return sampler;
}

// Takes a DXGI format number, as kept in CGLTexture::format, not a GL one. Both ranges include
// their ends: 70 and 84 answer true, 85 to 93 false.
bool Gl_IsBlockCompressed(u32 format) { return (format >= 70 && format <= 84) || (format >= 94 && format <= 99); }

CGLTexture* Gl_BoundTexture(CGLContext* context) {
    // Checked before the array is indexed, because glActiveTextureARB stores its unit without a
    // range check.
    if (context->activeTexture >= kGLTextureUnits) return nullptr;
    SGLObject* object = Gl_FindObject(context->textures, context->boundTextures[context->activeTexture]);
    return object && object->kind == kGLObject_Texture ? static_cast<CGLTexture*>(object) : nullptr;
}

u32 Gl_TexImageFormat(u32 internalFormat, u32 type) {
    // The enumerators count up from 0x1400, so kUByte is 0x1401 and kFloat 0x1406. Their order
    // must not change.
    enum : u32 { kByte = 0x1400, kUByte, kShort, kUShort, kInt, kUInt, kFloat, k2Bytes, k3Bytes, k4Bytes };
    const bool shorts = type == kShort || type == kUShort || type == k2Bytes;
    const bool ints = type == kInt || type == kUInt || type == k4Bytes;
    if (internalFormat == kGL_Rgba) {
        if (shorts) return 0x8D76;  // GL_RGBA16UI
        if (ints) return 0x8D70;    // GL_RGBA32UI
        if (type == kFloat) return 0x8814;  // GL_RGBA32F
        return 0x8058;  // GL_RGBA8
    }
    if (internalFormat == kGL_Red) {
        if (type == kByte || type == kUByte) return 0x8229;  // GL_R8
        if (shorts) return 0x8234;  // GL_R16UI
        if (ints) return 0x8236;    // GL_R32UI
        if (type == kFloat) return 0x822E;  // GL_R32F
        return 0x8058;
    }
    // Any other internal format passes through whatever the type, which is what the compressed
    // entry relies on.
    return internalFormat;
}

void glGenTextures(s32 n, u32* names) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || n < 0 || (n > 0 && !names)) return;
    // The object exists as soon as its name does, so binding never has to create one.
    for (s32 i = 0; i < n; ++i) names[i] = Gl_AllocateName(context->textures, std::make_unique<CGLTexture>());
}

void glDeleteTextures(s32 n, const u32* names) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || n <= 0 || !names) return;
    // The unit bindings keep the names: a draw then finds no texture and samples the fallback one.
    Dx12_DeleteObjectNames((u32)n, names, context->textures.hint, context->textures.objects, context->deferred,
                           context->frameCounter);
}

void glBindTexture(u32, u32 texture) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    // A context has 16 units: a binding on an active unit beyond them is refused.
    if (context->activeTexture >= kGLTextureUnits) return;
    // The name is stored without a lookup; an unknown one shows up only when Gl_BoundTexture or a
    // draw resolves it.
    context->boundTextures[context->activeTexture] = texture;
    context->dirty |= kGLDirty_Textures;
}

void glActiveTextureARB(u32 texture) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    // 0x84C3 gives unit 3. A value below GL_TEXTURE0 wraps to a huge unsigned number, which the
    // kGLTextureUnits checks then refuse.
    context->activeTexture = texture - kGL_Texture0;
}

void glClientActiveTextureARB(u32 texture) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    context->clientActiveTexture = texture - kGL_Texture0;
}

void glTexParameteri(u32, u32 pname, s32 param) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    CGLTexture* texture = Gl_BoundTexture(context);
    if (!texture) return;
    switch (pname) {
        case kGL_TextureMagFilter:
            texture->magFilter = (u32)param;
            break;
        case kGL_TextureMinFilter:
            texture->minFilter = (u32)param;
            break;
        case kGL_TextureWrapS:
            texture->wrapS = (u32)param;
            break;
        case kGL_TextureWrapT:
            texture->wrapT = (u32)param;
            break;
        default:
            break;
    }
    context->dirty |= kGLDirty_Textures;
}

void glTexParameterf(u32, u32, f32 param) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    CGLTexture* texture = Gl_BoundTexture(context);
    if (!texture) return;
    // The bias is part of the sampler key, so a new value selects another sampler and leaves the
    // one shared with other textures alone.
    texture->lodBias = param;
    context->dirty |= kGLDirty_Textures;
}

void glTexImage2D(u32, s32 level, s32 internalFormat, s32 width, s32 height, s32, u32, u32 type,
                  const void* pixels) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    CGLTexture* texture = Gl_BoundTexture(context);
    // Sizes are refused as GL refuses them: negative, or past the largest texture this layer reports
    // (4096) at level 0, so that a level's byte count always fits the arithmetic below.
    if (!texture || level < 0 || level >= (s32)kGLMaxLevels || width < 0 || height < 0 ||
        ((u64)width << level) > 4096 || ((u64)height << level) > 4096) {
        return;
    }
    // The last check that can refuse the call; nothing in the texture has been changed before it.
    const SGLFormatInfo* info = Gl_FindFormat(Gl_TexImageFormat((u32)internalFormat, type));
    if (!info) return;
    texture->format = info->dxgiFormat;
    const bool blocks = Gl_IsBlockCompressed(info->dxgiFormat);
    // Rounds up to whole 4 x 4 blocks: a width of 10 makes 3 units and a height of 6 makes 2 rows.
    // Uncompressed formats count texels.
    const u32 units = blocks ? ((u32)width + 3) / 4 : (u32)width;
    const u32 rows = blocks ? ((u32)height + 3) / 4 : (u32)height;
    // Level 0 sets the base size. If another level comes first, the size is scaled up from it: 64
    // wide at level 2 gives 256. A later level 0 replaces that.
    if (texture->width == 0 || level == 0) {
        texture->width = (u32)width << level;
        texture->height = (u32)height << level;
        texture->dataWidth = units;
        texture->dataHeight = rows;
        texture->bytesPerUnit = info->bytes;
    }
    texture->levelCount = std::max(texture->levelCount, (u32)level + 1);
    const u32 bytes = rows * units * info->bytes;
    if (bytes != texture->levelSizes[level] || !texture->levels[level]) {
        // An empty level still gets one byte, so its pointer is not null. A level of unchanged
        // size keeps its allocation.
        texture->levels[level].reset(new u8[bytes ? bytes : 1]);
        texture->levelSizes[level] = bytes;
    }
    if (pixels) {
        // Copies rows tightly packed and unconverted, so the caller must supply the full byte
        // count with no row padding.
        std::memcpy(texture->levels[level].get(), pixels, bytes);
    } else {
        std::memset(texture->levels[level].get(), 0, bytes);
    }
    texture->dirty = true;
    context->dirty |= kGLDirty_Textures;
}

void glCompressedTexImage2DARB(u32 target, s32 level, u32 internalFormat, s32 width, s32 height, s32 border,
                               s32 imageSize, const void* data) {
    // The level is read as whole blocks of the format: data shorter than that is refused, as GL refuses
    // an image size that does not match, rather than read past the caller's bytes.
    const SGLFormatInfo* info = Gl_FindFormat(internalFormat);
    // Calls with no data, an unknown format or a negative size skip this check, as glTexImage2D
    // deals with them itself.
    if (data && info && width >= 0 && height >= 0) {
        const u64 blocks = Gl_IsBlockCompressed(info->dxgiFormat) ? (((u64)width + 3) / 4) * (((u64)height + 3) / 4)
                                                                   : (u64)width * (u64)height;
        // A 10 x 6 image with 16-byte blocks needs 3 * 2 * 16 = 96 bytes; an imageSize of 95 is
        // refused, while a larger one is accepted.
        if (imageSize < 0 || (u64)imageSize < blocks * info->bytes) {
            // Keeps the entry's side effect on the refused path, which otherwise happens inside
            // glTexImage2D.
            Gl_EnterEntry();
            return;
        }
    }
    glTexImage2D(target, level, (s32)internalFormat, width, height, border, internalFormat, 0x1401, data);
}

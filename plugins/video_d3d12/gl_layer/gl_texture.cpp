#include "plugins/video_d3d12/gl_layer/gl_texture.h"

#include <cstring>

CGLTexture::~CGLTexture() {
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

SSamplerKey Gl_SamplerKey(const CGLTexture& texture) {
    SSamplerKey key;
    key.filters = Gl_ReduceFilter(texture.minFilter) | Gl_ReduceFilter(texture.magFilter) << 16;
    key.wraps = texture.wrapS | texture.wrapT << 16;
    key.lodBias = texture.lodBias;
    return key;
}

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
    return kD3D12_AddressWrap;
}

std::unique_ptr<CGLTexture> Gl_MakeFallbackTexture() {
    auto texture = std::make_unique<CGLTexture>();
    texture->width = texture->height = 4;
    texture->dataWidth = texture->dataHeight = 4;
    texture->levelCount = 1;
    texture->minFilter = texture->magFilter = kGL_Nearest;
    texture->levels[0] = std::make_unique<u8[]>(64);
    std::memset(texture->levels[0].get(), 0xFF, 64);
    texture->levelSizes[0] = 64;
    texture->dirty = true;
    return texture;
}

CGLSampler* CGLContext::GetSampler(const CGLTexture* texture) {
    const SSamplerKey key = Gl_SamplerKey(*texture);
    const auto found = samplerCache.find(key);
    if (found != samplerCache.end()) return samplers[found->second];
    u32 slot = 0;
    if (!freeSamplers.Take(&slot)) return nullptr;
    auto* sampler = new CGLSampler;
    sampler->owner = this;
    sampler->slot = slot;
    sampler->key = key;
    samplerCache[key] = (u32)samplers.size();
    samplers.push_back(sampler);
    WriteSampler(sampler);
    return sampler;
}

#pragma once
// Textures and samplers of the layer. A texture keeps a CPU copy of each level and becomes a
// Direct3D 12 resource only when a draw needs it; its view lives in a slot of the context's CPU view
// heap. Samplers are shared by every texture with the same filters, wraps and bias.
#include <memory>

#include "plugins/video_d3d12/gl_layer/gl_context.h"

enum : u32 {
    kGL_Nearest = 0x2600,
    kGL_Linear = 0x2601,
    kGL_NearestMipmapNearest = 0x2700,
    kGL_LinearMipmapNearest = 0x2701,
    kGL_NearestMipmapLinear = 0x2702,
    kGL_LinearMipmapLinear = 0x2703,
    kGL_Clamp = 0x2900,
    kGL_Repeat = 0x2901,
    kGL_ClampToBorder = 0x812D,
    kGL_ClampToEdge = 0x812F,
};

// Direct3D 12 values the sampler mapping answers.
enum : u32 {
    kD3D12_FilterMinMagPointMipLinear = 0x1,
    kD3D12_FilterMinPointMagMipLinear = 0x5,
    kD3D12_FilterMinLinearMagPointMipLinear = 0x11,
    kD3D12_FilterMinMagMipLinear = 0x15,
    kD3D12_AddressWrap = 1,
    kD3D12_AddressClamp = 3,
    kD3D12_AddressBorder = 4,
    kDxgi_R8G8B8A8_Unorm = 28,
};

constexpr u32 kGLMaxLevels = 16;
constexpr u32 kGLNoSlot = 0xFFFFFFFFu;

class CGLTexture : public SGLObject {
public:
    CGLTexture() : SGLObject(kGLObject_Texture) {}
    // Gives the view slot back to its context and frees the levels.
    ~CGLTexture() override;

    u32 width = 0, height = 0;
    u32 levelCount = 0;
    u32 dataWidth = 0, dataHeight = 0;  // level 0 in units: texels, or 4 x 4 blocks
    u32 bytesPerUnit = 4;
    u32 minFilter = kGL_Linear, magFilter = kGL_Linear;
    u32 wrapS = kGL_Repeat, wrapT = kGL_Repeat;
    u32 format = kDxgi_R8G8B8A8_Unorm;
    u32 sampleCount = 1;
    f32 lodBias = 0.0f;
    u32 realisedWidth = 0, realisedHeight = 0, realisedFormat = 0;
    std::unique_ptr<u8[]> levels[kGLMaxLevels];
    u32 levelSizes[kGLMaxLevels] = {};
    TGLRef<GLUnknown> resource;
    TGLRef<GLUnknown> mipCopy;
    u64 viewHandle = 0;  // CPU descriptor handle of the view slot
    CGLContext* owner = nullptr;
    u32 viewSlot = kGLNoSlot;
    bool dirty = false;
    bool attachment = false;
    bool inRenderTarget = false;
    bool viewOnMipCopy = false;
    bool rendered = false;
    bool inDepthWrite = false;
};

// The sampling state a sampler is cached by: filters reduced to their level filter.
struct SSamplerKey {
    u32 filters;  // minification | magnification << 16
    u32 wraps;    // S | T << 16
    f32 lodBias;
    bool operator<(const SSamplerKey& o) const {
        if (filters != o.filters) return filters < o.filters;
        if (wraps != o.wraps) return wraps < o.wraps;
        return lodBias < o.lodBias;
    }
};

class CGLSampler : public SGLObject {
public:
    CGLSampler() : SGLObject(kGLObject_Sampler) {}
    ~CGLSampler() override;
    CGLContext* owner = nullptr;
    u32 slot = kGLNoSlot;
    SSamplerKey key{};
};

// The mip-mode filters reduced to the level filter they name (GL_LINEAR_MIPMAP_* to GL_LINEAR ...).
u32 Gl_ReduceFilter(u32 filter);
SSamplerKey Gl_SamplerKey(const CGLTexture& texture);
// D3D12_FILTER of a reduced filter pair: between levels always linear.
u32 Gl_SamplerFilter(u32 minFilter, u32 magFilter);
// D3D12_TEXTURE_ADDRESS_MODE of a GL wrap.
u32 Gl_AddressMode(u32 wrap);
// The fallback texture of a context: 4 x 4 opaque white, point filtered, one level.
std::unique_ptr<CGLTexture> Gl_MakeFallbackTexture();

enum : u32 {
    kGL_Texture0 = 0x84C0,
    kGL_TextureMagFilter = 0x2800,
    kGL_TextureMinFilter = 0x2801,
    kGL_TextureWrapS = 0x2802,
    kGL_TextureWrapT = 0x2803,
    kGL_Rgba = 0x1908,
    kGL_Red = 0x1903,
};

// The texture bound to the active unit, or null (no name, an unknown or freed name, or an active unit
// beyond the context's 16).
CGLTexture* Gl_BoundTexture(CGLContext* context);
// The internal format glTexImage2D stores for a given internal format and pixel type.
u32 Gl_TexImageFormat(u32 internalFormat, u32 type);
bool Gl_IsBlockCompressed(u32 dxgiFormat);

void glGenTextures(s32 n, u32* names);
void glDeleteTextures(s32 n, const u32* names);
void glBindTexture(u32 target, u32 texture);
void glActiveTextureARB(u32 texture);
void glClientActiveTextureARB(u32 texture);
void glTexParameteri(u32 target, u32 pname, s32 param);
void glTexParameterf(u32 target, u32 pname, f32 param);
void glTexImage2D(u32 target, s32 level, s32 internalFormat, s32 width, s32 height, s32 border, u32 format, u32 type,
                  const void* pixels);
void glCompressedTexImage2DARB(u32 target, s32 level, u32 internalFormat, s32 width, s32 height, s32 border,
                               s32 imageSize, const void* data);

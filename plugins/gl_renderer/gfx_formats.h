#pragma once
// The renderer's format tables: render-target formats 0-31 with the client format each is
// allocated with, the wrap table, and the sizes of the texture formats the host creates.
#include "core/types.h"

constexpr s32 kGfxTargetFormatCount = 32;
constexpr s32 kGfxTargetFormat_R8 = 1;
constexpr s32 kGfxTargetFormat_RGBA8 = 7;
constexpr s32 kGfxTargetFormat_RGBA8_sRGB = 10;
constexpr s32 kGfxTargetFormat_RGBA16F = 21;
constexpr s32 kGfxTargetFormat_DepthStencil = 22;

// How one render-target format is allocated: internal format, and a client format and type
// that the driver accepts with it (integer formats need an integer client format, depth-stencil
// its packed pair), so a level can be allocated without data.
struct SGfxTargetFormat {
    u32 internalFormat;
    u32 clientFormat;
    u32 clientType;
};

// Format index -> allocation; indices outside 1..31 give internal format 0. With tenBit, 11 and
// 12 become GL_RGB10_A2 and GL_RGB10_A2UI.
SGfxTargetFormat Gfx_TargetFormat(s32 index, bool tenBit);

// Wrap index 0 repeat, 1 clamp, 2 clamp to edge, 3 clamp to border; others clamp to edge.
u32 Gfx_WrapMode(s32 index);

// Texture formats of CreateTexture.
enum : s32 {
    kGfxFormat_R8 = 0,     // one byte a texel
    kGfxFormat_RGBA8 = 1,  // four bytes a texel: R, G, B, A
    kGfxFormat_DXT1 = 2,   // 4 x 4 blocks of 8 bytes
    kGfxFormat_DXT5 = 3,   // 4 x 4 blocks of 16 bytes
};

// Creation flags of CreateTexture.
enum : u32 {
    kGfxCreate_Mask = 0x01,           // the data is an 8-bit mask
    kGfxCreate_UpdateInPlace = 0x02,  // reuse the live handle passed in
    kGfxCreate_Repeat = 0x04,         // wrap GL_REPEAT
    kGfxCreate_Point = 0x08,          // point sampling
    kGfxCreate_LodBias = 0x10,        // LOD bias -0.5 on mipmapped textures
    kGfxCreate_ClampToEdge = 0x20,    // shaders only
    kGfxCreate_ClampToBorder = 0x40,  // shaders only
    kGfxCreate_GenMips = 0x80,        // render-target capability only
};

// Width or height of level `level`: max(1, size >> level).
u32 Gfx_LevelSize(u32 size, u32 level);
// Bytes of one level of a texture format (block formats round up to whole 4 x 4 blocks);
// 0 for an unknown format.
u64 Gfx_LevelBytes(s32 format, u32 width, u32 height, u32 level);

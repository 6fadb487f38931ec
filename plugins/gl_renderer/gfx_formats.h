#pragma once
// The renderer's format tables: render-target formats 0-31 with the client format each is
// allocated with, the wrap table, and the sizes of the texture formats the host creates.
#include "core/media_neighbours.h"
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

// Texture formats and creation flags of CreateTexture: the formats and the flags the host
// passes on are declared with the host's media code; the rest of the flags are the renderer's.
enum : u32 {
    kGfxTexFlag_Mask = 0x01,           // the data is an 8-bit mask
    kGfxTexFlag_UpdateInPlace = 0x02,  // reuse the live handle passed in
    kGfxTexFlag_LodBias = 0x10,        // LOD bias -0.5 on mipmapped textures
    kGfxTexFlag_ClampToBorder = 0x40,  // shaders only
    kGfxTexFlag_GenMips = 0x80,        // render-target capability only
};

// Width or height of level `level`: max(1, size >> level).
u32 Gfx_LevelSize(u32 size, u32 level);
// Bytes of one level of a texture format (block formats round up to whole 4 x 4 blocks);
// 0 for an unknown format.
u64 Gfx_LevelBytes(s32 format, u32 width, u32 height, u32 level);

#pragma once
#include "core/host_only.h"
// The program's texture container (a 32-byte header followed by every mip level, raw RGBA or
// block-compressed), its hand-over to the video plug-in, the host-side BC1/BC3 decoder, the
// float-image reductions of the touch overlay's shadow pictures and the scratch frame buffers.
#include "core/media_neighbours.h"
#include "core/types.h"

constexpr u32 kTex_Magic = 0x80087175u;
constexpr u32 kTex_Version = 1;
constexpr u32 kTex_MaxSide = 32768;  // the largest side a container may claim

enum : u32 {
    kTexFmt_BC1 = 0,    // 8-byte blocks of 4 x 4 pixels
    kTexFmt_BC3 = 1,    // 16-byte blocks of 4 x 4 pixels
    kTexFmt_RGBA8 = 2,  // 4 bytes a pixel: R, G, B, A
};

// All fields little-endian; the levels follow the header with no padding.
struct SKorvTexHeader {
    u32 magic;
    u32 version;
    u32 format;
    u32 width;   // level 0
    u32 height;  // level 0
    u32 levels;
    u32 dataBytes;  // bytes of level data after the header
    u32 reserved;
};
static_assert(sizeof(SKorvTexHeader) == 32, "the container header is 32 bytes");

// Bytes of one level of the given container format (block levels round up to whole blocks).
u64 Tex_LevelBytes(u32 format, u32 width, u32 height, u32 level);
// Bytes of `levels` levels, level 0 first; 0 for an unknown format.
u64 Tex_ChainBytes(u32 format, u32 width, u32 height, u32 levels);
// True when the header is a container this program reads and the level data fits in
// `totalBytes` (header included).
bool Tex_IsValidContainer(const SKorvTexHeader* header, u64 totalBytes);

// Hands the container to the video plug-in's CreateTexture. False for an unknown format, when no
// video device exists, or when the plug-in has no CreateTexture slot; else the slot's answer.
// flags: 0, kGfxTexFlag_ClampToEdge, or kGfxTexFlag_Repeat | kGfxTexFlag_Point.
bool Res_CreateTexture(SGfxTexture** out, const SKorvTexHeader* container, u32 flags);

// Decodes BC1 (format 2) or BC3 (format 3) blocks into rows of `width` RGBA pixels. Never writes
// outside width x height pixels. False for any other format.
bool Util_DecodeDxtBlocks(u8* dstRgba, const u8* blocks, s32 format, u32 width, u32 height);

// Reductions of single-channel float images to 64 x 64.
void Util_DownscaleFloatImage64(f32* dst, const f32* src, u32 width, u32 height);
// 2:1 reduction into max(1, width / 2) x max(1, height / 2); both sides at least 2.
void Util_HalveFloatImage(f32* dst, const f32* src, u32 width, u32 height);
// Nearest-neighbour resample to 64 x 64.
void Util_ResampleFloatImage64(f32* dst, const f32* src, u32 width, u32 height);
// Copies a 64 x 64 image into a destination whose rows are 256 floats apart.
void Util_CopyFloatTile64(f32* dst, const f32* src);

// A process-wide buffer of at least width x height x bytesPerPixel bytes, from a ring of 8
// (`many`) or 2 entries chosen by index, or from a separate entry while dropped frames run.
// A buffer that is big enough keeps its contents; a grown one comes back zeroed. Null when the
// size cannot be allocated or passes 2 GiB. For the thread that presents frames only.
u8* Util_GetScratchFrameBuffer(u64 index, u32 width, u32 height, u32 bytesPerPixel, u8 many);
// Frees every scratch buffer (at shutdown).
void Util_FreeScratchFrameBuffers();

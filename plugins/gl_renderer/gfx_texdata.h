#pragma once
// Pixel work the renderer does on the CPU before an upload: the 8-bit mask ramp, power-of-two
// resampling for drivers without non-power-of-two textures, the screen frame's padding,
// skipping of levels larger than the driver takes, and block decoding when the driver cannot
// take compressed textures.
#include <vector>

#include "core/types.h"

// The smallest power of two not below v; 0 and 1 stay as they are.
u32 Gfx_NextPow2(u32 v);
// Nearest-texel resize of an RGBA image: target row i takes source row
// min(trunc(i / dstHeight x srcHeight), srcHeight - 1) (f32 division), columns alike.
std::vector<u32> Gfx_ResizeNearest(const u32* src, u32 srcWidth, u32 srcHeight, u32 dstWidth, u32 dstHeight);

// The ramp that turns a mask byte into an RGBA texel when the font program is missing:
// colour min(255, max(0, 26 x (d - 245))) in R, G and B, alpha min(255, max(0, 13 x (d - 235))).
u32 Gfx_MaskRampTexel(u8 d);  // R in the low byte
// Expands `count` mask bytes into `count` RGBA texels (4 bytes each).
void Gfx_ExpandMask(u8* dstRgba, const u8* mask, u64 count);

// Resamples a 32-bit image into dstWidth x dstHeight: first 2 x 2 box reductions while the
// source is at least twice the destination, then nearest-neighbour sampling.
void Gfx_ResampleRgba(u32* dst, u32 dstWidth, u32 dstHeight, const u32* src, u32 srcWidth, u32 srcHeight);
// One 2 x 2 box reduction into max(1, w / 2) x max(1, h / 2); w and h must be at least 2.
void Gfx_HalveRgba(u32* dst, const u32* src, u32 srcWidth, u32 srcHeight);

// Copies `height` rows of `width` texels into a buffer whose rows are `dstWidth` texels long,
// leaving the rest of the destination as it is (the screen texture's zero padding).
void Gfx_CopyRowsPadded(u8* dst, u32 dstWidth, const u8* src, u32 width, u32 height);

// Levels whose width or height exceed the driver's limit are left out: the first level (from 1
// to levels - 1) whose both sides fit; levels - 1 when none fits; 0 when everything fits or
// there is only one level.
u32 Gfx_FirstUploadLevel(u32 width, u32 height, u32 levels, s32 maxTextureSize);

// Host block decoder (RGBA output of width x height texels, blocks, format 2 or 3, width and
// height as multiples of 4) -> success.
typedef bool (*FnGfxDecodeDxt)(u8* dstRgba, const void* blocks, int format, u32 width, u32 height);

// Decodes one DXT level of width x height texels: the blocks cover the block-aligned size; the
// answer is the top-left width x height part, rows of `width` texels. False when the decoder
// is missing or fails (the level is then left out).
bool Gfx_DecodeDxtLevel(FnGfxDecodeDxt decode, std::vector<u8>& outRgba, const void* blocks, s32 format, u32 width,
                        u32 height);

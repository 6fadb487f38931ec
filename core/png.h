#pragma once
#include "core/host_only.h"
// PNG decoding into 8-bit RGBA over libpng, from a file (through the virtual file layer, so
// mounted archives serve it) or from memory. One image at a time: the decoder's state is
// process-wide; Png_LoadRgba (and so Png_CreateTexture) takes a lock for its whole decode, the
// step functions below are for one thread at a time.
#include "core/media_neighbours.h"
#include "core/types.h"

// Decodes source into width x height RGBA pixels (rows top to bottom) allocated with new[] for
// the caller; the old buffer behind *pixels is freed when the new one is stored. size -1 means
// source is a UTF-8 file path, any other size that many bytes of PNG data. The output is always
// 4 channels. False (with *pixels untouched) when the image cannot be read.
bool Png_LoadRgba(u8** pixels, const void* source, s32 size, s32 channels, u32* width, u32* height);

// Decodes as Png_LoadRgba and hands the pixels to the video plug-in as a one-level RGBA8
// texture. width and height (either may be null) receive the size on success.
bool Png_CreateTexture(SGfxTexture** out, u32* width, u32* height, const void* source, s32 size, u32 flags);

// The steps of a decode, for callers that want the image's layout before converting it.
// A start reads the whole image and keeps it as the active image: 1 on success, 0 on failure,
// including a start while an image of the same kind (file or memory) is active.
s32 Png_BeginMemory(const void* data, s32 size);
s32 Png_BeginFile(const char* path);
// Converts the active image to RGBA as Png_LoadRgba does. False when no image is active or
// memory for the pixels runs out.
bool Png_ConvertActive(u8** pixels, u32* width, u32* height);
// Releases the active image and frees the decoder for the next one.
void Png_End();

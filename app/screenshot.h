#pragma once
// Screenshots: an uncompressed 24-bit TGA of a frame's pixels (red in bits 0-7), written through a
// temporary file and never over an existing file.
#include "core/types.h"

// False when the file exists already or cannot be written completely.
bool Screenshot_WriteTga(const wchar_t* path, const u32* pixels, u32 width, u32 height);

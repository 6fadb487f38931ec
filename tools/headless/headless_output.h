#pragma once
// Output files of the headless runner.
#include <string>
#include <vector>

#include "core/types.h"

// Host pixels (R in bits 0-7 ... A in 24-31) to an RGB PNG; false with a message on failure.
bool Headless_WritePng(const std::string& path, const std::vector<u32>& pixels, u32 width, u32 height);
// Interleaved 16-bit stereo samples to a PCM WAV file.
bool Headless_WriteWav(const std::string& path, const std::vector<s16>& samples, u32 rate);
bool Headless_WriteBytes(const std::string& path, const u8* data, size_t size);

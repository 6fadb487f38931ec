#pragma once
// Combining the two pictures of a stereo frame into one: anaglyphs (tinted lightness, tinted colour,
// the half-colour and least-squares matrices) and side by side. Pixels are 32-bit words with red in
// bits 0-7, green 8-15, blue 16-23; every output pixel has alpha 255.
#include <vector>

#include "core/types.h"

struct SStereoColour {
    f32 red, green, blue;
};

// One 3x3 matrix, a row per output channel (red, green, blue), applied to the linear colour.
struct SStereoMatrix {
    f32 m[3][3];
};

// A row kernel writes count output pixels from the same positions of the two pictures; the parameter
// blocks are SStereoColour (the tint kernels) or SStereoMatrix (the matrix kernel).
typedef void (*FnStereoKernel)(u32* out, const u32* first, const u32* second, const void* paramsFirst,
                               const void* paramsSecond, u32 count);

// clamp(L(first) x colourFirst + L(second) x colourSecond), L the CIE lightness scaled to 0-255.
void Stereo_LightnessTint(u32* out, const u32* first, const u32* second, const void* paramsFirst,
                          const void* paramsSecond, u32 count);
// The same with L looked up by the pixel's 5-6-5 colour in a table built once.
void Stereo_LightnessTintTable(u32* out, const u32* first, const u32* second, const void* paramsFirst,
                               const void* paramsSecond, u32 count);
// clamp(first x colourFirst + second x colourSecond) per channel.
void Stereo_ColourTint(u32* out, const u32* first, const u32* second, const void* paramsFirst,
                       const void* paramsSecond, u32 count);
// 255 x (clamp(Mfirst . lin(first), 0, 1) + clamp(Msecond . lin(second), 0, 1))^(1/2.2), clamped.
void Stereo_Matrix(u32* out, const u32* first, const u32* second, const void* paramsFirst,
                   const void* paramsSecond, u32 count);

// The CIE lightness of one pixel, 0-255 (the value the lightness kernels use).
f32 Stereo_Lightness(u32 pixel);

// What the combination reads of the settings.
struct SStereoSettings {
    s32 mode = 0;  // "AnaFilter": 0-9, anything else behaves as 2
    bool swapEyes = false;
    bool swapEyeColours = false;
    SStereoColour left = {1.0f, 0.0f, 0.0f};
    SStereoColour right = {0.0f, 1.0f, 1.0f};
};
// The settings' current values.
SStereoSettings Stereo_CurrentSettings();

// Runs a kernel over width x height pixels in jobs of 8 rows on the job pool, the caller helping.
void Stereo_ParallelRows(u32* out, const u32* first, const u32* second, const void* paramsFirst,
                         const void* paramsSecond, u32 width, u32 height, FnStereoKernel kernel);

// Combines the pictures (pixels of left, then right; each width x height) into out, which is resized to
// the output; answers the output width (twice the width side by side).
u32 Stereo_Combine(std::vector<u32>* out, const u32* left, const u32* right, u32 width, u32 height,
                   const SStereoSettings& settings);

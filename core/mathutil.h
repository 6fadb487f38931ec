#pragma once
// Small numeric helpers: vectors, 4 x 4 matrices, a Catmull-Rom spline, cubic resampling of
// 16-bit sound, placement of the emulated picture, IPv4 text test, disc image extensions and
// the clipboard copy. The shared trivial functions live in core/util.h.
#include "core/types.h"

struct SKorvVec3 {
    f32 x, y, z;
};

// A 4 x 4 matrix is 16 f32; element (r, c) is index 4r + c, the translation is in 12, 13, 14.

// Answers the former length; scales v to unit length unless the length is exactly 0.
f32 Math_NormalizeVec3(SKorvVec3* v);
// outWeights = the weights of a, b and c for p (negative outside the triangle); answers the
// third weight. A degenerate triangle gives (0, 0, 0).
f32 Math_Barycentric(SKorvVec3* outWeights, const SKorvVec3* a, const SKorvVec3* b, const SKorvVec3* c,
                     const SKorvVec3* p);
// out = a x b; out must not overlap a or b.
void Math_MulMat44(const f32* a, const f32* b, f32* out);
// m = R x m, R rotating by degrees * x about X, then degrees * y about Y, then degrees * z about Z.
void Math_RotateMat44(f32* m, f32 degrees, f32 x, f32 y, f32 z);
// Adds the translation t in m's own frame; answers the new element (3, 2).
f32 Math_TranslateMat44(f32* m, const SKorvVec3* t);
// The point between p1 and p2 at t (0..1).
void Math_CatmullRom(SKorvVec3* out, const SKorvVec3* p0, const SKorvVec3* p1, const SKorvVec3* p2,
                     const SKorvVec3* p3, f32 t);

// 4-point cubic resampling of srcCount samples into dstCount. Nothing is written when either
// count is 0 or less; an empty source with a destination fills it with silence.
void Util_ResampleCubic16(s16* dst, s32 dstCount, const s16* src, s32 srcCount);

// Display modes of Util_ComputeDisplaySize.
enum : s32 {
    kDisplayMode_IntegerScale = 0,  // largest whole multiple that fits (at least 1)
    kDisplayMode_Scale1 = 1,        // 1 to 4: that multiple
    kDisplayMode_Scale4 = 4,
    kDisplayMode_Fit = 5,           // largest size keeping the aspect
    kDisplayMode_Fill = 6,          // the whole target
};
// Anchors of Util_ComputeDisplayOffset.
enum : s32 {
    kDisplayAnchor_Centre = 0,
    kDisplayAnchor_TopLeft = 1,
    kDisplayAnchor_BottomLeft = 2,
    kDisplayAnchor_TopRight = 3,
    kDisplayAnchor_BottomRight = 4,
    kDisplayAnchor_Left = 5,
    kDisplayAnchor_Right = 6,
    kDisplayAnchor_Top = 7,
    kDisplayAnchor_Bottom = 8,
};
// Size of a srcW x srcH picture shown in a dstW x dstH target; an unknown mode leaves the outputs.
void Util_ComputeDisplaySize(f32* outW, f32* outH, f32 srcW, f32 srcH, f32 dstW, f32 dstH, s32 mode);
// Position of a w x h rectangle in a dstW x dstH target (y grows downward).
void Util_ComputeDisplayOffset(f32* outX, f32* outY, f32 w, f32 h, f32 dstW, f32 dstH, s32 anchor, f32 marginX,
                               f32 marginY);

// Four dot-separated groups of 1-3 digits, optionally followed by ':' and a port (not examined).
// Groups may also be separated by ':'.
bool Util_IsIpv4Text(const char* text);

// Places the text on the system clipboard; false when the clipboard cannot be used.
bool Util_CopyToClipboard(const wchar_t* text);

// Disc image extensions (".cue", ".cdi", ".korvimg"), each with its leading '.'.
u64 Util_GetDiscExtCount();
const wchar_t* Util_GetDiscExt(u32 index);


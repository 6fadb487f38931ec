#pragma once
// The GLSL texts of the renderer's built-in programs ("#version 130", CR LF line ends).
#include "core/types.h"

enum EGfxShaderText : s32 {
    kGfxText_DefaultVertex = 0,
    kGfxText_DefaultPixel,
    kGfxText_HdrPixel,
    kGfxText_FontPixel,
    kGfxText_LineVertex,
    kGfxText_LinePixel,
    kGfxText_MirrorVertex,
    kGfxText_MirrorPixel,
    kGfxText_OutlineVertex,
    kGfxText_OutlinePixel,
    kGfxText_EffectVertex,
    kGfxText_EffectPixel,
    kGfxText_CirclePixel,
    kGfxText_CryVertex,
    kGfxText_CryAddSatPixel,
    kGfxText_CryAddWrapPixel,
    kGfxText_CryLookupPixel,
    kGfxText_Count
};

// The text, NUL-terminated; `lengthWithNul` receives strlen + 1 (built-in programs pass their
// length with the terminator).
const char* Gfx_ShaderText(EGfxShaderText id, u32* lengthWithNul);

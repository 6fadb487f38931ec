#pragma once
// The software renderer's drawing core: axis-aligned stretched rectangles with 16.16 fixed-point
// stepping, and indexed triangles filled with integer edge functions (texture coordinates, colours
// and depth interpolated per pixel). Platform-free; the plug-in owns the buffers it draws into.
//
// Back buffer: width x height pixels of 4 bytes in the order B, G, R, A (a 32-bit device-independent
// bitmap), rows bottom-up: screen row y (0 at the top) is memory row height - 1 - y.
// Texels: 32-bit words R | G << 8 | B << 16 | A << 24, rows top-down.
#include <vector>

#include "core/types.h"

struct SSoftSurface {
    u8* pixels = nullptr;
    s32 width = 0;
    s32 height = 0;
    // W x H depths in the back buffer's row order, 1.0 far; re-made by the depth member when its
    // size is not the back buffer's.
    std::vector<f32>* depth = nullptr;
};

// A texture level as the triangle family samples it.
struct SSoftImage {
    const u32* texels = nullptr;
    s32 width = 0;
    s32 height = 0;
};

// The 4 x 4 white texture used where a quad or a line has no usable texture.
extern const u32 kSoftWhiteTexture[16];

// RGBA floats (times 255, clamped to 0..255, truncated) as a texel word.
u32 SoftRast_ColourWord(const f32 rgba[4]);
// Each channel of the texel times the tint's, >> 8.
u32 SoftRast_Modulate(u32 texel, u32 tint);

// ---- Rectangle family: destination (x, y, w, h) in screen pixels; src is the first texel,
// srcW x srcH the texels spanned, srcPitch the source row pitch in bytes. ----
void SoftRast_BlitCopy(const SSoftSurface& dst, s32 x, s32 y, s32 w, s32 h, const u32* src, s32 srcW, s32 srcH,
                       s32 srcPitch);
void SoftRast_BlitBlend(const SSoftSurface& dst, s32 x, s32 y, s32 w, s32 h, const u32* src, s32 srcW, s32 srcH,
                        s32 srcPitch);
// Unclipped copy: the caller guarantees the rectangle lies inside the back buffer.
void SoftRast_BlitCopyFast(const SSoftSurface& dst, s32 x, s32 y, s32 w, s32 h, const u32* src, s32 srcW,
                           s32 srcH, s32 srcPitch);
void SoftRast_BlitBlendTint(const SSoftSurface& dst, s32 x, s32 y, s32 w, s32 h, const u32* src, s32 srcW,
                            s32 srcH, s32 srcPitch, u32 tint);
void SoftRast_BlitBlendGradient(const SSoftSurface& dst, s32 x, s32 y, s32 w, s32 h, const u32* src, s32 srcW,
                                s32 srcH, s32 srcPitch, const f32 top[4], const f32 bottom[4]);
void SoftRast_BlitCopyGradient(const SSoftSurface& dst, s32 x, s32 y, s32 w, s32 h, const u32* src, s32 srcW,
                               s32 srcH, s32 srcPitch, const f32 top[4], const f32 bottom[4]);
void SoftRast_FillTint(const SSoftSurface& dst, s32 x, s32 y, s32 w, s32 h, u32 tint);

// ---- Triangle family: three u16 indices a triangle into vertexCount vertices; positions are
// back-buffer pixels (x, y, z), uvs and colours (RGBA floats) may be null. A triangle with an
// index at or past vertexCount is skipped. Only one winding is drawn (clockwise on screen). ----
struct SSoftTriangles {
    const SSoftImage* texture = nullptr;
    u32 triangleCount = 0;
    const u16* indices = nullptr;
    u32 vertexCount = 0;
    const f32 (*positions)[3] = nullptr;
    const f32 (*uvs)[2] = nullptr;
    const f32 (*colours)[4] = nullptr;
};

// The scissor rectangle {x0, y0, x1, y1}: x0 <= x < x1, y0 <= y < y1.
struct SSoftRasterState {
    bool depthTest = false;
    bool depthWrite = false;
    bool alphaTest = false;  // alpha below 128 is not written
    s32 blendMode = 0;       // 1 alpha, 2 additive, other values replace
    const s32* scissor = nullptr;
};

// Whole back buffer, no depth, no alpha test, replace.
void SoftRast_DrawTriangles(const SSoftSurface& dst, const SSoftTriangles& tris);
// Scissor, alpha test and blend mode of the state; no depth.
void SoftRast_DrawTrianglesBlend(const SSoftSurface& dst, const SSoftTriangles& tris, const SSoftRasterState& state);
// As the blend member, with the depth test and write of the state.
void SoftRast_DrawTrianglesDepth(const SSoftSurface& dst, const SSoftTriangles& tris, const SSoftRasterState& state);

// Makes the depth buffer W x H of 1.0 when its size differs from the back buffer's.
void SoftRast_EnsureDepth(const SSoftSurface& dst);

#pragma once
// The render-state, query and matrix entry points: they record state in the current context (its
// pipeline key and dirty word) and issue no Direct3D command; the flush translates it. Also the entry
// that the names needing no work share, and the swap interval.
#include "core/types.h"

enum : u32 {
    kGL_Front = 0x0404,
    kGL_Back = 0x0405,
    kGL_CullFace = 0x0B44,
    kGL_DepthTest = 0x0B71,
    kGL_AlphaTest = 0x0BC0,
    kGL_Blend = 0x0BE2,
    kGL_ScissorTest = 0x0C11,
    kGL_FramebufferSrgb = 0x8DB9,
    kGL_Texture2D = 0x0DE1,
    kGL_MaxTextureSize = 0x0D33,
    kGL_MaxVertexAttribs = 0x8869,
    kGL_MaxTextureCoords = 0x8871,
    kGL_MaxTextureImageUnits = 0x8872,
    kGL_ColorBufferBit = 0x4000,
    kGL_DepthBufferBit = 0x100,
    kGL_StencilBufferBit = 0x400,
};

void glViewport(s32 x, s32 y, s32 width, s32 height);
void glScissor(s32 x, s32 y, s32 width, s32 height);
void glClearColor(f32 red, f32 green, f32 blue, f32 alpha);
void glClearDepth(f64 depth);
void glCullFace(u32 mode);
void glDepthMask(u8 flag);
void glEnable(u32 cap);
void glDisable(u32 cap);
void glBlendFunc(u32 sfactor, u32 dfactor);
// D3D12_BLEND of a GL blend factor; 0 when the factor has none.
u16 Gl_BlendFactor(u32 factor);

void glMatrixMode(u32 mode);
void glLoadMatrixf(const f32* m);
void glGetFloatv(u32 pname, f32* params);
void glGetIntegerv(u32 pname, s32* params);
// Opens the frame and does nothing else: the GL calls whose work has no counterpart in the layer.
void Gl_IgnoredEntry();
inline void Gl_IgnoredCall() { Gl_IgnoredEntry(); }

// Stores the SyncInterval of every later present; needs no frame. Answers TRUE.
s32 wglSwapIntervalEXT(u32 interval);

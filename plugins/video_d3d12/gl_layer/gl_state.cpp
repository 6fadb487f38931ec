/*
 * Writes GL state calls into fields of the current context. The GL entry points get that context
 * from Gl_EnterEntry and change nothing when it is null. Depth, alpha-test, blend and
 * texture-enable state goes into the pipeline key; viewport, scissor, culling, clear values and
 * matrices go into plain fields. Many setters also raise a bit in the dirty word for the group
 * they touched, so a new setter may need both the write and the matching bit.
 */
#include "plugins/video_d3d12/gl_layer/gl_state.h"

#include <cstring>

#include "plugins/video_d3d12/gl_layer/gl_context.h"

void glViewport(s32 x, s32 y, s32 width, s32 height) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    // Stored as given: the renderer of this build works in Direct3D's top-left origin already.
    context->viewport.left = (f32)x;
    context->viewport.top = (f32)y;
    context->viewport.width = (f32)width;
    context->viewport.height = (f32)height;
    // Bits are only ORed in here, so changes to several groups add up until the word is consumed.
    context->dirty |= kGLDirty_Viewport;
}

void glScissor(s32 x, s32 y, s32 width, s32 height) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    // Turns the size into a far corner: 10, 20, 100, 50 is stored as {10, 20, 110, 70}. The sums
    // are signed 32-bit, so position plus size must stay within that range.
    context->scissor = {x, y, x + width, y + height};
    context->dirty |= kGLDirty_Scissor;
}

void glClearColor(f32 red, f32 green, f32 blue, f32 alpha) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    const f32 colour[4] = {red, green, blue, alpha};
    std::memcpy(context->clearColour, colour, sizeof(colour));
}

void glClearDepth(f64 depth) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    context->clearDepth = (f32)depth;
}

void glCullFace(u32 mode) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    // Any other mode leaves the face as it was. The face is kept apart from cullEnabled, so it
    // survives switching culling off and on.
    if (mode == kGL_Front) context->cullFront = true;
    if (mode == kGL_Back) context->cullFront = false;
    context->dirty |= kGLDirty_Cull;
}

void glDepthMask(u8 flag) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    if (flag == 0) context->key.stateBits &= ~kPipelineKey_DepthWrite;
    if (flag == 1) context->key.stateBits |= kPipelineKey_DepthWrite;
    context->dirty |= kGLDirty_Depth;
}

namespace {

// Takes a mask, not a bit number, and leaves the dirty word to the caller.
void SetKeyBit(CGLContext* context, u64 bit, bool on) {
    if (on) {
        context->key.stateBits |= bit;
    } else {
        context->key.stateBits &= ~bit;
    }
}

// Shared body of glEnable and glDisable, so both raise the same dirty bit for a capability. An
// unknown capability changes no state.
void SetCapability(u32 cap, bool on) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    switch (cap) {
        case kGL_CullFace:
            context->cullEnabled = on;
            context->dirty |= kGLDirty_Cull;
            break;
        case kGL_DepthTest:
            SetKeyBit(context, kPipelineKey_DepthTest, on);
            context->dirty |= kGLDirty_Depth;
            break;
        case kGL_AlphaTest:
            // No shader constant: the alpha test draws with the program's alpha-test variant.
            SetKeyBit(context, kPipelineKey_AlphaTest, on);
            context->dirty |= kGLDirty_Program;
            break;
        case kGL_Blend:
            SetKeyBit(context, kPipelineKey_Blend, on);
            context->dirty |= kGLDirty_Blend;
            break;
        case kGL_ScissorTest:
            context->scissorTest = on;
            context->dirty |= kGLDirty_Scissor;
            break;
        case kGL_FramebufferSrgb:
            context->framebufferSrgb = on;
            break;
        case kGL_Texture2D: {
            // The modulo keeps the shift below 32, since a wider shift of a 32-bit value is
            // undefined; unit 3 gives mask 0x8.
            const u32 bit = 1u << (context->activeTexture % 32);
            if (on) {
                context->key.textureEnableMask |= bit;
            } else {
                context->key.textureEnableMask &= ~bit;
            }
            context->dirty |= kGLDirty_Textures;
            break;
        }
        default:
            break;
    }
}

}  // namespace

void glEnable(u32 cap) { SetCapability(cap, true); }
void glDisable(u32 cap) { SetCapability(cap, false); }

u16 Gl_BlendFactor(u32 factor) {
    // GL_ZERO and GL_ONE, then GL_SRC_COLOR .. GL_ONE_MINUS_DST_COLOR, map in order onto
    // D3D12_BLEND_ZERO .. D3D12_BLEND_INV_DEST_COLOR.
    if (factor <= 1) return (u16)(factor + 1);
    // GL_SRC_ALPHA, 0x0302, becomes 5, which is D3D12_BLEND_SRC_ALPHA; the last of the range,
    // 0x0307, becomes 10.
    if (factor >= 0x0300 && factor <= 0x0307) return (u16)(factor - 0x0300 + 3);
    // D3D12_BLEND has no member with value 0, so 0 is free to mean that there is no counterpart.
    return 0;
}

void glBlendFunc(u32 sfactor, u32 dfactor) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    const u16 source = Gl_BlendFactor(sfactor), dest = Gl_BlendFactor(dfactor);
    // Both factors are checked before either is stored, so a refused call keeps the previous pair
    // whole.
    if (source == 0 || dest == 0) return;
    context->key.sourceBlend = source;
    context->key.destBlend = dest;
    context->dirty |= kGLDirty_Blend;
}

void glMatrixMode(u32 mode) {
    CGLContext* context = Gl_EnterEntry();
    if (!context) return;
    context->matrixMode = mode;
}

void glLoadMatrixf(const f32* m) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || !m) return;
    // Nothing that draws reads these: the renderer passes its transforms as uniforms.
    if (context->matrixMode == kGL_ModelView) std::memcpy(context->modelView, m, sizeof(context->modelView));
    if (context->matrixMode == kGL_Projection) std::memcpy(context->projection, m, sizeof(context->projection));
}

void glGetFloatv(u32, f32* params) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || !params) return;
    params[0] = 16.0f;
}

void glGetIntegerv(u32 pname, s32* params) {
    CGLContext* context = Gl_EnterEntry();
    if (!context || !params) return;
    switch (pname) {
        case kGL_MaxTextureSize:
            // The same limit glTexImage2D enforces on level 0; the two must change together.
            params[0] = 4096;
            break;
        case kGL_MaxVertexAttribs:
        case kGL_MaxTextureCoords:
        case kGL_MaxTextureImageUnits:
            params[0] = 16;
            break;
        default:
            // An unknown query still writes a defined value instead of leaving the caller's
            // variable untouched.
            params[0] = 0;
            break;
    }
}

void Gl_IgnoredEntry() { Gl_EnterEntry(); }

s32 wglSwapIntervalEXT(u32 interval) {
    // Without a current context the interval is dropped, and the answer is still 1.
    if (g_glCurrentContext) g_glCurrentContext->swapInterval = interval;
    return 1;
}

// The emulated picture: viewport, frame upload into the screen texture, frame start, the screen
// quad and presentation.
#include <cmath>
#include <cstring>

#include "plugins/gl_renderer/gfx_internal.h"
#include "plugins/gl_renderer/gfx_texdata.h"

// Draws the emulated picture and brings the finished frame to the window, with g_frame holding the
// state these functions share. Gfx_SetViewport fixes the back-buffer size, Gfx_UploadScreen puts
// the pixels into the screen texture and records which part of it they fill, and Gfx_BeginFrame
// clears the target and sets the overlay projection. Gfx_DrawScreen then draws the texture,
// straight or through an off-screen target and a screen effect, and Gfx_Present resolves the HDR
// target before the swap. The viewport has to be set before a frame begins, since the UI scale
// reads its stored height.
SGfxFrame g_frame;

namespace {

void DrawScreenQuad(f32 x, f32 y, f32 w, f32 h, const f32 uvs[8], const f32 colours[16]) {
    Gfx_EnableTexturing(0, true);
    Gfx_BindTexture(0, g_frame.screenTexture);
    const f32 positions[12] = {x, y, 0, x + w, y, 0, x + w, y + h, 0, x, y + h, 0};
    // Corners run round the rectangle from (x, y), and both triangles keep the same winding.
    // Gfx_DrawScreen culls by facing, so reordering one triangle would make half the picture
    // vanish.
    const u16 indices[6] = {0, 1, 3, 3, 1, 2};
    Gfx_DrawIndexed(6, indices, 4, positions, uvs, colours);
}

}  // namespace

// Zeroing the uploaded size makes the next non-empty upload allocate the texture storage again.
// The texture name and the swap-interval state are kept.
void Gfx_ResetFrameState() {
    g_frame.staging.clear();
    g_frame.staging.shrink_to_fit();
    g_frame.uploadedWidth = g_frame.uploadedHeight = 0;
    g_frame.textureWidth = g_frame.textureHeight = 0;
    g_frame.frameCounter = 0;
    g_frame.tag = 0;
    g_frame.minFilter = g_frame.magFilter = -1;
}

void Gfx_SetViewport(f32 x, f32 y, s32 width, s32 height, f32 scaleX, f32 scaleY, bool vsync) {
    s32 ix = (s32)(x + 0.5f), iy = (s32)(y + 0.5f);
    // A negative dimension asks for the window's client size on that axis. Without a window it
    // becomes 0, which is stored as 1 below.
    if (width < 0 || height < 0) {
        RECT client = {0, 0, 0, 0};
        if (g_dev.window) GetClientRect(g_dev.window, &client);
        if (width < 0) width = client.right - client.left;
        if (height < 0) height = client.bottom - client.top;
    }
    g_dev.scaleX = scaleX;
    g_dev.scaleY = scaleY;
    g_dev.backWidth = width < 1 ? 1 : width;
    g_dev.backHeight = height < 1 ? 1 : height;
    g_draw.matrices.SetPictureScale(scaleX, scaleY);
#if defined(KORV_GFX_D3D12)
    // The layer's swap chain takes the size at its next frame begin.
    Gl_SetPendingBackBufferSize((u32)g_dev.backWidth, (u32)g_dev.backHeight);
#endif
    glViewport(ix, iy, width, height);

    // The entry point is looked up on the first call only. If it is null, the vsync wish is
    // recorded without effect; later calls reach the driver only when the wish changes.
    if (!g_frame.swapIntervalSet) {
        g_frame.swapInterval = (PFNWGLSWAPINTERVALEXTPROC)Gfx_LookupProc("wglSwapIntervalEXT");
        if (g_frame.swapInterval) g_frame.swapInterval(vsync ? 1 : 0);
    } else if (g_frame.swapIntervalValue != vsync && g_frame.swapInterval) {
        g_frame.swapInterval(vsync ? 1 : 0);
    }
    g_frame.swapIntervalSet = true;
    g_frame.swapIntervalValue = vsync;
}

void Gfx_UploadScreen(const u32* rgba, u32 width, u32 height, u8 tag, u32 flags) {
    if (!g_dev.builtins) return;
    if (!g_frame.screenTexture) glGenTextures(1, &g_frame.screenTexture);
    g_frame.tag = tag;
    Gfx_BindTexture(0, g_frame.screenTexture);

    if (width != g_frame.uploadedWidth || height != g_frame.uploadedHeight) {
        g_frame.uploadedWidth = width;
        g_frame.uploadedHeight = height;
        // Without NPOT support the picture fills only a corner of a larger texture. If 320 by 240
        // is padded to 512 by 256, uScale is 0.625 and vScale 0.9375, and the quad samples just
        // that part.
        g_frame.textureWidth = g_dev.caps.npot ? width : Gfx_NextPow2(width);
        g_frame.textureHeight = g_dev.caps.npot ? height : Gfx_NextPow2(height);
        g_frame.uScale = g_frame.textureWidth ? (f32)width / (f32)g_frame.textureWidth : 1.0f;
        g_frame.vScale = g_frame.textureHeight ? (f32)height / (f32)g_frame.textureHeight : 1.0f;
        bool padded = g_frame.textureWidth != width || g_frame.textureHeight != height;
        if (padded) {
            g_frame.staging.assign((size_t)g_frame.textureWidth * g_frame.textureHeight * 4, 0);
        } else {
            g_frame.staging.clear();
            g_frame.staging.shrink_to_fit();
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, g_frame.textureWidth, g_frame.textureHeight, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        // -1 equals neither GL filter, so both comparisons below fail and the filters are set
        // afresh.
        g_frame.minFilter = g_frame.magFilter = -1;
        GLint wrap = g_dev.caps.shaders ? GL_CLAMP_TO_EDGE : GL_CLAMP;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    }

    s32 filter = (flags & kGfxScreenFlag_Point) ? GL_NEAREST : GL_LINEAR;
    if (g_frame.minFilter != filter) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        g_frame.minFilter = filter;
    }
    if (g_frame.magFilter != filter) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        g_frame.magFilter = filter;
    }

    // A non-empty staging buffer marks a padded texture, whose rows are wider than the picture's
    // and must be copied one by one. Otherwise the caller's pixels go to GL directly; a null
    // pointer there allocates storage with undefined contents.
    if (!g_frame.staging.empty() && rgba) {
        Gfx_CopyRowsPadded(g_frame.staging.data(), g_frame.textureWidth, (const u8*)rgba, width, height);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, g_frame.textureWidth, g_frame.textureHeight, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, g_frame.staging.data());
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, g_frame.textureWidth, g_frame.textureHeight, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, rgba);
    }
}

u8 Gfx_GetScreenInfo(s32* width, s32* height, u8* tag) {
    if (width) *width = (s32)g_frame.uploadedWidth;
    if (height) *height = (s32)g_frame.uploadedHeight;
    if (tag) *tag = g_frame.tag;
    return g_frame.tag;
}

void Gfx_BeginFrame(f64 time, f32 hdrGamma, f32 hdrScale, f32 uiScale) {
    ++g_frame.frameCounter;
    g_frame.time = time;
    // The target is bound before the clear below, which would otherwise wipe whichever framebuffer
    // was bound last.
    if (g_dev.caps.renderTargets) Gfx_BindMainTarget();
    Gfx_EnableTexturing(0, false);
    Gfx_BindTexture(0, 0);
    // Scaled against a height of 480: a back buffer 960 high with uiScale 1 gives 2.
    g_frame.uiScale = g_dev.backHeight < 1 ? 1.0f : (f32)g_dev.backHeight / 480.0f * uiScale;
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    g_frame.hdrGamma = hdrGamma;
    g_frame.hdrScale = hdrScale;
    Gfx_SetOverlayProjection();
}

void Gfx_DrawScreen(const f32 rect[4], s32 anchor) {
    f32 x = std::floor(rect[0] + 0.5f), y = std::floor(rect[1] + 0.5f);
    f32 w = rect[2], h = rect[3];
    if (g_dev.caps.shaders) Gfx_SelectUnit(0);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    if (g_dev.caps.shaders) Gfx_SetCurrentProgram(g_dev.defaultProgram);
    // With nothing uploaded no quad is drawn, but the culling, depth and program state set above
    // stays in force.
    if (g_frame.uploadedWidth == 0 || g_frame.uploadedHeight == 0) return;

    Gfx_SetOverlayProjection();
    const f32 u = g_frame.uScale, v = g_frame.vScale;
    const f32 uvs[8] = {0, 0, u, 0, u, v, 0, v};
    f32 colours[16];
    for (f32& c : colours) c = 1.0f;
    bool effectPath = Gfx_ScreenEffectLoaded() && g_dev.caps.renderTargets;

    bool blendingOn = false;
    CGfxFBO* effectSource = Gfx_DrawSceneLayers(&blendingOn, x, y, w, h, Gfx_GetMultisample(), effectPath);
    if (effectSource) {
        // Composed off-screen for the effect: the screen goes into the target upside down, and
        // the target is then placed in the back buffer by the anchor.
        const f32 flipped[8] = {0, v, u, v, u, 0, 0, 0};
        // The y position is mirrored to match the flipped coordinates: with a back buffer 480
        // high, h 400 and y 20, the quad starts at 60.
        DrawScreenQuad(x, (f32)g_dev.backHeight - h - y, w, h, flipped, colours);
        Gfx_BindMainTarget();
        // Blending belongs to the composition just finished. It is turned off before the target is
        // placed, and the flag is cleared to match.
        if (blendingOn) {
            glDisable(GL_BLEND);
            blendingOn = false;
        }
        f32 ox = 0.0f, oy = 0.0f;
        const f32 tw = (f32)effectSource->width, th = (f32)effectSource->height;
        if (Gfx_Host().computeDisplayOffset) {
            Gfx_Host().computeDisplayOffset(&ox, &oy, tw, th, (f32)g_dev.backWidth, (f32)g_dev.backHeight, anchor,
                                            0.0f, 0.0f);
        }
        x = std::floor(ox + 0.5f);
        y = std::floor(oy + 0.5f);
        w = tw;
        h = th;
    }
    if (effectPath) {
        Gfx_ApplyScreenEffect((f32)g_dev.backWidth, (f32)g_dev.backHeight, x, y, w, h, uvs, colours, effectSource);
    } else {
        DrawScreenQuad(x, y, w, h, uvs, colours);
    }
    if (blendingOn) glDisable(GL_BLEND);
}

void Gfx_PresentHdrTarget() {
    if (!g_dev.hdrTarget) return;
    g_gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (g_dev.caps.shaders) Gfx_SetCurrentProgram(g_dev.hdrProgram ? g_dev.hdrProgram : g_dev.defaultProgram);
    Gfx_DrawFullTargetQuad(g_dev.hdrTarget->colourTexture, false);
    if (g_dev.caps.shaders) Gfx_SetCurrentProgram(g_dev.defaultProgram);
}

void Gfx_Present() {
    // The HDR target must be drawn into framebuffer 0 before the swap, or the window would show a
    // frame without it.
    Gfx_PresentHdrTarget();
    Gfx_SwapWindowBuffers();
}

void Gfx_Finish() {
    glFlush();
    glFinish();
}

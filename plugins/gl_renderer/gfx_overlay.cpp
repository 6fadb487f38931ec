// The overlay: the 2-D drawing slots between the emulated picture and Present (quads, two-texture
// quads, circles, thick polylines, meshes), the small state slots around them and the overlay
// projection's users.
#include <cmath>
#include <cstring>

#include "plugins/gl_renderer/gfx_internal.h"

// Draws the 2-D overlay primitives: quads, two-texture quads, circles and meshes. A quad or circle
// is scaled from UI units to pixels by g_frame.uiScale, appended to the shared batch in g_draw,
// given its program and texture, and passed to Gfx_DrawIndexed. Values for the special programs go
// into g_overlayUniforms, which must be filled before the draw because the programs read it then.
// Gfx_BeginOverlay sets up font pages, projection and blending for the drawing that follows, and
// Gfx_EndOverlay clears the pages and turns blending off.
SGfxOverlayState g_overlay;

namespace {

// A non-null source must hold four floats; the separate values are used only when it is null.
void CopyVec4(f32 dst[4], const f32* src, f32 x, f32 y, f32 z, f32 w) {
    if (src) {
        memcpy(dst, src, 16);
    } else {
        dst[0] = x;
        dst[1] = y;
        dst[2] = z;
        dst[3] = w;
    }
}

void SetVec4(f32 dst[4], f32 x, f32 y, f32 z, f32 w) { CopyVec4(dst, nullptr, x, y, z, w); }

// Also checks that the table exists, which Program does not, so callers ask Built first.
bool Built(s32 program) { return g_dev.builtins && g_dev.builtins->built[program]; }
const PGfxShaderPair& Program(s32 program) { return g_dev.builtins->programs[program]; }

// Texture on unit 0 for a primitive: bound with texturing on, or texturing off.
void UseTexture(SGfxTexture* tex) {
    // A null texture, or one whose GL name is 0, draws in plain vertex colours instead of failing.
    u32 name = (u32)Gfx_GetTextureHandle(tex);
    if (tex && name) {
        Gfx_EnableTexturing(0, true);
        Gfx_BindTexture(0, name);
    } else {
        Gfx_EnableTexturing(0, false);
    }
}

// The radial outline program's centre from the shape's vertex positions (three floats each).
void SetRadialCentre(const f32* positions, u32 vertices) {
    if (!vertices) return;
    f32 minX = positions[0], maxX = positions[0], minY = positions[1], maxY = positions[1];
    for (u32 i = 1; i < vertices; ++i) {
        minX = std::fmin(minX, positions[i * 3]);
        maxX = std::fmax(maxX, positions[i * 3]);
        minY = std::fmin(minY, positions[i * 3 + 1]);
        maxY = std::fmax(maxY, positions[i * 3 + 1]);
    }
    const f32 w = maxX - minX, h = maxY - minY, m = std::fmax(w, h);
    // The centre drifts around the middle of the bounding box, by up to an eighth of the larger
    // side across and a sixteenth down. A 200 x 100 shape at the origin has its centre at (125,
    // 50) when t is 0, and the third value is 1 / 200 = 0.005. A shape without extent gets 0 there
    // instead of a division by zero.
    const f32 t = (f32)(g_frame.time * 0.0003125);
    SetVec4(g_overlayUniforms.radOLDrawData, minX + w * 0.5f + std::cos(t * 0.5f) * m * 0.125f,
            minY + h * 0.5f + std::sin(t) * m * 0.0625f, m != 0.0f ? 1.0f / m : 0.0f, 32.0f);
}

// The program of DrawQuad and DrawMesh by shader mode.
void UseModeProgram(const f32* positions, u32 vertices) {
    // A mode whose program was not built falls back to the default program, so the shape still
    // appears. Without shader support the program is left alone.
    if (!g_dev.caps.shaders) return;
    if (g_dev.shaderMode == kShaderMode_RadialOutline && Built(kGfxProg_Outline)) {
        SetRadialCentre(positions, vertices);
        Gfx_SetCurrentProgram(Program(kGfxProg_Outline));
    } else if (g_dev.shaderMode == kShaderMode_MirrorBlend && Built(kGfxProg_Mirror)) {
        Gfx_SetCurrentProgram(Program(kGfxProg_Mirror));
    } else {
        Gfx_SetCurrentProgram(g_dev.defaultProgram);
    }
}

void DrawBatch(const SGfxTriBatch* b) {
    Gfx_DrawIndexed((s32)b->triangles.size(), b->triangles.data(), (s32)(b->positions.size() / 3),
                    b->positions.data(), b->uvs.data(), b->colours.data());
}

}  // namespace

void Gfx_AppendQuad(SGfxTriBatch* b, const f32 corners[4][2], const f32 uvs[4][2], const f32* colours[4]) {
    // Taken before the corners are added, so the indices point at the new ones: a batch of 4
    // vertices gets 4, 5, 6, 6, 5, 7. Indices are 16-bit, so n may be at most 65532; beyond that
    // they would wrap to earlier vertices.
    const u16 n = (u16)(b->positions.size() / 3);
    const u16 tri[6] = {n, (u16)(n + 1), (u16)(n + 2), (u16)(n + 2), (u16)(n + 1), (u16)(n + 3)};
    b->triangles.insert(b->triangles.end(), tri, tri + 6);
    for (int i = 0; i < 4; ++i) {
        b->positions.push_back(corners[i][0]);
        b->positions.push_back(corners[i][1]);
        b->positions.push_back(0.0f);
        b->uvs.push_back(uvs[i][0]);
        b->uvs.push_back(uvs[i][1]);
        b->colours.insert(b->colours.end(), colours[i], colours[i] + 4);
    }
}

// ---- State and query slots ----

void Gfx_GetBackbufferSize(f32* w, f32* h) {
    if (w) *w = (f32)g_dev.backWidth;
    if (h) *h = (f32)g_dev.backHeight;
}

void Gfx_GetUIScale(f32* sx, f32* sy) {
    if (sx) *sx = g_frame.uiScale;
    if (sy) *sy = g_frame.uiScale;
}

// Works in UI units: for a 1920-pixel width, scale 2 and w = 400, x is (1920 - 800) / 2 / 2 = 280,
// which is drawn at pixel 560 with 560 pixels left on the right. A zero scale answers 0 rather
// than dividing by it.
void Gfx_GetCenteredOrigin(f32* x, f32* y, f32 w, f32 h) {
    const f32 s = g_frame.uiScale;
    if (s == 0.0f) {
        if (x) *x = 0.0f;
        if (y) *y = 0.0f;
        return;
    }
    if (x) *x = ((f32)g_dev.backWidth - s * w) * 0.5f / s;
    if (y) *y = ((f32)g_dev.backHeight - s * h) * 0.5f / s;
}

// A scale of 2 turns 1920 pixels into 960 units; with a zero scale the size stays in pixels.
void Gfx_GetUISize(f32* w, f32* h) {
    const f32 s = g_frame.uiScale;
    if (w) *w = s == 0.0f ? (f32)g_dev.backWidth : (f32)g_dev.backWidth / s;
    if (h) *h = s == 0.0f ? (f32)g_dev.backHeight : (f32)g_dev.backHeight / s;
}

void Gfx_BeginOverlay(SGfxTexture** fontPages, s32 distanceFieldPages, f32 edgeScale) {
    g_overlay.fontPages = fontPages;
    // The page array ends with a null entry; glyphs of pages past it are not drawn.
    g_overlay.pageCount = 0;
    if (fontPages) {
        while (g_overlay.pageCount < kGfxMaxOverlayPages && fontPages[g_overlay.pageCount]) ++g_overlay.pageCount;
    }
    g_overlay.distanceFieldPages = distanceFieldPages;
    g_overlay.edgeScale = edgeScale;
    // Must follow the store of edgeScale, which Gfx_SetFontStyle divides by. It is given no
    // colours and so leaves the old ones, hence the explicit white and black after it.
    Gfx_SetFontStyle(0.5f, 0.75f, 0.75f, 0.9f, nullptr, nullptr);
    SetVec4(g_overlayUniforms.fontPriColor, 1, 1, 1, 1);
    SetVec4(g_overlayUniforms.fontSecColor, 0, 0, 0, 1);
    Gfx_SetOverlayProjection();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void Gfx_EndOverlay() {
    g_overlay.fontPages = nullptr;
    g_overlay.pageCount = 0;
    glDisable(GL_BLEND);
    if (g_dev.caps.shaders) Gfx_SetCurrentProgram(g_dev.defaultProgram);
}

// The four numbers and the edge scale must be nonzero, as all are divided by or multiplied into a
// divisor. With edge scale 1, the defaults 0.5 and 0.75 give -0.5 and 1 / 0.375 = 2.67 as the
// first two values. A null colour keeps the current one.
void Gfx_SetFontStyle(f32 a, f32 b, f32 c, f32 d, const f32* primary, const f32* secondary) {
    const f32 e = g_overlay.edgeScale;
    const f32 ae = a / e, ce = c / e;
    SetVec4(g_overlayUniforms.fontDrawData, ae - 1.0f, 1.0f / (ae * b), ce - 1.0f, 1.0f / (ce * d));
    if (primary) memcpy(g_overlayUniforms.fontPriColor, primary, 16);
    if (secondary) memcpy(g_overlayUniforms.fontSecColor, secondary, 16);
}

void Gfx_SetBlendEnabled(bool enable) {
    if (enable) {
        glEnable(GL_BLEND);
    } else {
        glDisable(GL_BLEND);
    }
}

// Changes only the blend factors; whether blending is on is left to Gfx_SetBlendEnabled.
void Gfx_SetAdditiveBlend(bool additive) {
    if (additive) {
        glBlendFunc(GL_ONE, GL_ONE);
    } else {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
}

// Stays in force until the next call, and is read by UseModeProgram for quads and meshes only.
void Gfx_SetShaderMode(s32 mode) { g_dev.shaderMode = mode; }

void Gfx_SetDebugFlags(u32 flags) { g_overlay.debugFlags = flags; }

// ---- Drawing slots ----

void Gfx_DrawQuad(SGfxTexture* tex, f32 x, f32 y, f32 w, f32 h, const f32* top, const f32* bottom) {
    static const f32 kWhite[4] = {1, 1, 1, 1};
    const f32 s = g_frame.uiScale;
    const f32* upper = top ? top : kWhite;
    // A missing bottom colour repeats the top one, so one colour gives a flat fill and two give a
    // vertical gradient.
    const f32* lower = bottom ? bottom : upper;
    SGfxTriBatch* b = Gfx_GetTriangleBatch(&g_draw.batches);
    const f32 corners[4][2] = {{x * s, y * s}, {(x + w) * s, y * s}, {x * s, (y + h) * s}, {(x + w) * s, (y + h) * s}};
    const f32 uvs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const f32* colours[4] = {upper, upper, lower, lower};
    Gfx_AppendQuad(b, corners, uvs, colours);
    UseModeProgram(b->positions.data(), 4);
    UseTexture(tex);
    DrawBatch(b);
}

bool Gfx_DrawQuadTwoTextures(SGfxTexture* tex, SGfxTexture* second, f32 x, f32 y, f32 w, f32 h, const f32* top,
                             const f32* bottom) {
    // False tells the caller that nothing was drawn.
    if (!g_dev.caps.shaders || !Built(kGfxProg_Effect)) return false;
    static const f32 kWhite[4] = {1, 1, 1, 1};
    const f32 s = g_frame.uiScale;
    const f32* upper = top ? top : kWhite;
    const f32* lower = bottom ? bottom : upper;
    // The longer side spans texture coordinates 0 to 1 and the shorter one its share, so the
    // pattern is not stretched: 200 x 100 gives l = 1 and m = 0.5.
    f32 l = 1.0f, m = 1.0f;
    if (w > h) {
        m = h / w;
    } else {
        l = h != 0.0f ? w / h : 1.0f;
    }
    SGfxTriBatch* b = Gfx_GetTriangleBatch(&g_draw.batches);
    const f32 corners[4][2] = {{x * s, y * s}, {(x + w) * s, y * s}, {x * s, (y + h) * s}, {(x + w) * s, (y + h) * s}};
    const f32 uvs[4][2] = {{0, 0}, {l, 0}, {0, m}, {l, m}};
    const f32* colours[4] = {upper, upper, lower, lower};
    Gfx_AppendQuad(b, corners, uvs, colours);

    // The animation is computed in double precision and narrowed only at the end, so that small
    // steps survive when the time grows large.
    const f64 T = g_frame.time + 180000.0;
    SGfxOverlayUniforms& u = g_overlayUniforms;
    SetVec4(u.effData0, (f32)std::sin(T * 3.125e-5), (f32)std::cos(T * 3.125e-5), (f32)(0.5 - 0.25 * std::cos(T * 6.25e-5)),
            (f32)(-0.25 * std::sin(T * 6.25e-5)));
    SetVec4(u.effData1, 0, 0, (f32)(0.5 + 0.5 * std::sin(T * 0.001)), (f32)(0.5 + 0.5 * std::cos(T * 0.001)));
    SetVec4(u.effData2, l * 0.5f, m * 0.5f, (f32)(T * 1e-5), (f32)(1.0 - T * 1.5e-5));

    Gfx_SetCurrentProgram(Program(kGfxProg_Effect));
    UseTexture(tex);
    const u32 secondName = (u32)Gfx_GetTextureHandle(second);
    if (second && secondName) {
        Gfx_EnableTexturing(1, true);
        Gfx_BindTexture(1, secondName);
    }
    DrawBatch(b);
    // Unit 1 is used by this primitive alone here, so it is switched off and unit 0 selected again
    // before the next draw.
    Gfx_EnableTexturing(1, false);
    Gfx_SelectUnit(0);
    Gfx_SetCurrentProgram(g_dev.defaultProgram);
    return true;
}

bool Gfx_DrawCircle(SGfxTexture* tex, f32 x, f32 y, f32 radius, f32 halfWidth, f32 wedgeDegrees, const f32* colour,
                    const f32* altColour, f32 alpha) {
    if (!g_dev.caps.shaders || !Built(kGfxProg_Circle)) return false;
    const f32 s = g_frame.uiScale;
    // A ring without width covers no pixel (and its edge factor would divide by zero).
    if (!(halfWidth * s > 0.0f)) return true;
    static const f32 kWhite[4] = {1, 1, 1, 1};
    const f32* c = colour ? colour : kWhite;
    const f32 r = radius, k = halfWidth;
    SGfxTriBatch* b = Gfx_GetTriangleBatch(&g_draw.batches);
    // The box reaches to the ring's outer edge, radius plus half width. With x = 100, radius 40,
    // half width 5 and scale 2, it runs from 110 to 290 pixels.
    const f32 x0 = (x - r - k) * s, y0 = (y - r - k) * s, x1 = (x + r + k) * s, y1 = (y + r + k) * s;
    const f32 corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    const f32 uvs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const f32* colours[4] = {c, c, c, c};
    Gfx_AppendQuad(b, corners, uvs, colours);

    SGfxOverlayUniforms& u = g_overlayUniforms;
    // No wedges (a wedge of 0 degrees): one wedge far wider than the circle, whose shading
    // factor stays 1 all round instead of dividing by zero.
    f32 B = wedgeDegrees * 0.017453292f;
    if (B == 0.0f || !std::isfinite(B)) B = 1.0e6f;
    // Lengths are in pixels, like the corners. The reciprocal on the next line relies on the early
    // return for a ring without width. A wedge of 90 degrees gives B = 1.571 and a quarter of it,
    // 0.393, in circleDrawData4.
    SetVec4(u.circleDrawData, x * s, y * s, r * s, k * s);
    SetVec4(u.circleDrawData2, 1.0f / (k * s), 2.0f, B, 1.0f / B);
    SetVec4(u.circleDrawData4, 0.0f, B / 4.0f, alpha, 0.0f);
    CopyVec4(u.circleDrawData3, altColour ? altColour : c, 0, 0, 0, 0);

    Gfx_SetCurrentProgram(Program(kGfxProg_Circle));
    UseTexture(tex);
    DrawBatch(b);
    return true;
}

void Gfx_DrawMesh(SGfxTexture* tex, u32 triangles, const u16* indices, u32 vertices, const f32* positions,
                  const f32* uvs, const f32* colours) {
    if (!triangles || !vertices || !indices || !positions || !uvs || !colours) return;
    // Meshes come from scripts: an index past the vertex arrays would read outside them.
    if ((u64)triangles * 3 > 0x7FFFFFFF) return;
    // All indices are checked before anything is drawn, so a bad mesh is dropped whole. The limit
    // above keeps triangles * 3 from overflowing here and in the signed count passed below.
    for (u32 i = 0; i < triangles * 3; ++i) {
        if (indices[i] >= vertices) {
            Gfx_Log(kPluginLog_Warning, "DrawMesh: index %u is not below the vertex count %u; mesh not drawn.\n",
                    indices[i], vertices);
            return;
        }
    }
    // Positions are used as given, without the UI scale that quads and circles apply.
    UseModeProgram(positions, vertices);
    UseTexture(tex);
    Gfx_DrawIndexed((s32)(triangles * 3), indices, (s32)vertices, positions, uvs, colours);
}

// Glyph and sprite batches: laid-out glyph quads culled against the back buffer, sorted into one
// batch per atlas page and drawn page by page, distance-field pages through the font program.
#include <algorithm>
#include <map>
#include <vector>

#include "plugins/gl_renderer/gfx_internal.h"

namespace {

// The pages of one call: page index -> its batches in order (a page gets a further batch when
// one would pass what 16-bit indices reach).
std::map<s32, std::vector<SGfxTriBatch*>> g_pages;

// The next batch of the renderer's pool (the head batch first, new ones appended at the end).
struct SBatchPool {
    SGfxTriBatch** next = &g_draw.batches;
    SGfxTriBatch* Take() {
        SGfxTriBatch* b = Gfx_GetTriangleBatch(next);
        next = &b->next;
        return b;
    }
};

template <typename Corners>
u32 DrawGlyphs(const SDrawChar* chars, u32 count, Corners corners) {
    if (!g_overlay.fontPages || !chars || !count) return count;
    g_pages.clear();
    SBatchPool pool;
    const f32 s = g_frame.uiScale;
    const f32 W = (f32)g_dev.backWidth, H = (f32)g_dev.backHeight, margin = 20.0f * s;
    for (u32 i = 0; i < count; ++i) {
        const SDrawChar& c = chars[i];
        // Pages come from the host's layout; a page outside the overlay's array has no texture.
        if (c.page < 0 || c.page >= g_overlay.pageCount) continue;
        f32 quad[4][2];
        corners(c, i, s, quad);
        f32 minX = quad[0][0], maxX = quad[0][0], minY = quad[0][1], maxY = quad[0][1];
        for (int k = 1; k < 4; ++k) {
            minX = std::min(minX, quad[k][0]);
            maxX = std::max(maxX, quad[k][0]);
            minY = std::min(minY, quad[k][1]);
            maxY = std::max(maxY, quad[k][1]);
        }
        if (maxX < -margin || maxY < -margin || minX > W + margin || minY > H + margin) continue;
        std::vector<SGfxTriBatch*>& batches = g_pages[c.page];
        if (batches.empty() || batches.back()->positions.size() / 3 + 4 > kGfxMaxBatchVertices) {
            batches.push_back(pool.Take());
        }
        const f32 uvs[4][2] = {{c.texLeft, c.texTop}, {c.texRight, c.texTop}, {c.texLeft, c.texBottom},
                               {c.texRight, c.texBottom}};
        const f32* colours[4] = {c.colour, c.colour, c.colour, c.colour};
        Gfx_AppendQuad(batches.back(), quad, uvs, colours);
    }
    if (g_pages.empty()) return count;

    const bool font = g_dev.builtins && g_dev.builtins->built[kGfxProg_Font];
    Gfx_EnableTexturing(0, true);
    if (g_dev.caps.shaders) Gfx_SetCurrentProgram(font ? g_dev.builtins->programs[kGfxProg_Font] : g_dev.defaultProgram);
    for (const auto& page : g_pages) {
        if (g_dev.caps.shaders) {
            const bool distanceField = page.first < g_overlay.distanceFieldPages && font;
            Gfx_SetCurrentProgram(distanceField ? g_dev.builtins->programs[kGfxProg_Font] : g_dev.defaultProgram);
        }
        Gfx_BindTexture(0, (u32)Gfx_GetTextureHandle(g_overlay.fontPages[page.first]));
        for (SGfxTriBatch* b : page.second) {
            Gfx_DrawIndexed((s32)b->triangles.size(), b->triangles.data(), (s32)(b->positions.size() / 3),
                            b->positions.data(), b->uvs.data(), b->colours.data());
        }
    }
    return count;
}

}  // namespace

u32 Gfx_DrawChars(const SDrawChar* chars, u32 count) {
    return DrawGlyphs(chars, count, [](const SDrawChar& c, u32, f32 s, f32 q[4][2]) {
        const f32 left = c.x * s, right = (c.x + c.width) * s, top = c.y * s, bottom = (c.y + c.height) * s;
        q[0][0] = left, q[0][1] = top;
        q[1][0] = right, q[1][1] = top;
        q[2][0] = left, q[2][1] = bottom;
        q[3][0] = right, q[3][1] = bottom;
    });
}

u32 Gfx_DrawCharsWithOffsets(const SDrawChar* chars, const f32* offsets, u32 count) {
    if (!offsets) return Gfx_DrawChars(chars, count);
    return DrawGlyphs(chars, count, [offsets](const SDrawChar& c, u32 i, f32 s, f32 q[4][2]) {
        const f32 a = offsets[i * 4], b = offsets[i * 4 + 1], cc = offsets[i * 4 + 2], d = offsets[i * 4 + 3];
        q[0][0] = c.x * s, q[0][1] = c.y * s;
        q[1][0] = (c.x + c.width * a) * s, q[1][1] = (c.y + c.width * b) * s;
        q[2][0] = (c.x + c.height * cc) * s, q[2][1] = (c.y + c.height * d) * s;
        q[3][0] = (c.x + c.width * a + c.height * cc) * s, q[3][1] = (c.y + c.width * b + c.height * d) * s;
    });
}

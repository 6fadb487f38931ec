// Render to target: one texture drawn into a render target with the caller's projection, as a
// flat quad or through a lens mesh (the VR plug-in's eye views).
#include <cstring>
#include <vector>

#include "plugins/gl_renderer/gfx_internal.h"

namespace {

// The lens record as the caller lays it out: counts at bytes 8 and 12, then the vertices
// {x, y, z, u, v} and after them the 32-bit indices (the low 16 bits are used).
struct SLensView {
    s32 vertices = 0, indices = 0;
    const f32* vertexData = nullptr;
    const u32* indexData = nullptr;
};

bool ReadLens(const SVrLensMesh* lens, SLensView* out) {
    if (!lens) return false;
    const u8* bytes = reinterpret_cast<const u8*>(lens);
    memcpy(&out->vertices, bytes + 8, 4);
    memcpy(&out->indices, bytes + 12, 4);
    if (out->vertices <= 0 || out->vertices > 65535 || out->indices <= 0) return false;
    out->vertexData = reinterpret_cast<const f32*>(bytes + 16);
    out->indexData = reinterpret_cast<const u32*>(bytes + 16 + (size_t)out->vertices * 20);
    // An index past the vertices would read outside the record: such a mesh is not drawn.
    for (s32 i = 0; i < out->indices; ++i)
        if ((out->indexData[i] & 0xFFFF) >= (u32)out->vertices) return false;
    return true;
}

}  // namespace

void Gfx_RenderToTarget(SGfxTexture* target, SGfxTexture* source, u32 targetWidth, u32 targetHeight,
                        u32 sourceWidth, u32 sourceHeight, s32 displayMode, const f32* projection, f32 centreX,
                        f32 centreY, f32 scale, const SVrLensMesh* lens) {
    SGfxTextureGL* t = static_cast<SGfxTextureGL*>(target);
    if (!t || t->kind != kGfxHandle_RenderTarget || !t->target) return;
    f32 dw = (f32)sourceWidth, dh = (f32)sourceHeight;
    if (Gfx_Host().computeDisplaySize) {
        Gfx_Host().computeDisplaySize(&dw, &dh, (f32)sourceWidth, (f32)sourceHeight, (f32)targetWidth,
                                      (f32)targetHeight, displayMode);
    }
    t->target->Bind((s32)targetWidth, (s32)targetHeight, 0);
    glViewport(0, 0, (GLsizei)targetWidth, (GLsizei)targetHeight);
    SGfxMatrix p = Gfx_Identity();
    if (projection) memcpy(p.m, projection, sizeof(p.m));
#if defined(KORV_GFX_D3D12)
    Gfx_ToZeroToOneDepth(&p);  // a copy: the caller's matrix stays as given
    // The caller's projection is made for GL's targets, whose bottom row comes first; the layer's
    // top row comes first: clip-space y is turned over, so that the target holds what GL's holds.
    for (int column = 0; column < 4; ++column) p.m[column * 4 + 1] = -p.m[column * 4 + 1];
#endif
    Gfx_LoadMatrices(p, Gfx_Identity());
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    const u32 name = (u32)Gfx_GetTextureHandle(source);
    // The caller's projection decides the winding: the screen draw's face culling stays out.
    const bool culling = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    if (culling) glDisable(GL_CULL_FACE);
    if (source && name) {
        Gfx_EnableTexturing(0, true);
        Gfx_BindTexture(0, name);
        SLensView view;
        if (ReadLens(lens, &view)) {
            std::vector<f32> positions((size_t)view.vertices * 3), uvs((size_t)view.vertices * 2);
            std::vector<f32> colours((size_t)view.vertices * 4, 1.0f);
            for (s32 i = 0; i < view.vertices; ++i) {
                const f32* v = view.vertexData + (size_t)i * 5;
                positions[i * 3] = scale * v[0] + centreX;
                positions[i * 3 + 1] = scale * v[1] + centreY;
                positions[i * 3 + 2] = v[2];
                uvs[i * 2] = v[3];
                uvs[i * 2 + 1] = v[4];
            }
            std::vector<u16> indices((size_t)view.indices);
            for (s32 i = 0; i < view.indices; ++i) indices[i] = (u16)(view.indexData[i] & 0xFFFF);
            Gfx_DrawIndexed(view.indices, indices.data(), view.vertices, positions.data(), uvs.data(), colours.data());
        } else {
            const f32 k = scale, kh = dw != 0.0f ? scale * dh / dw : scale;
            const f32 positions[12] = {centreX - k, centreY - kh, 0, centreX + k, centreY - kh, 0,
                                       centreX - k, centreY + kh, 0, centreX + k, centreY + kh, 0};
            const f32 uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
            f32 colours[16];
            for (f32& c : colours) c = 1.0f;
            const u16 indices[6] = {0, 1, 2, 2, 1, 3};
            Gfx_DrawIndexed(6, indices, 4, positions, uvs, colours);
        }
        Gfx_EnableTexturing(0, false);
    }
    if (culling) glEnable(GL_CULL_FACE);
    Gfx_BindMainTarget();
    Gfx_SetOverlayProjection();
    glViewport(0, 0, g_dev.backWidth, g_dev.backHeight);
}

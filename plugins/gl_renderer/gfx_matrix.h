#pragma once
// The renderer's matrix state: projection, model-view, the projection scaled by the picture
// scale, and their product for the programs' `mvp`. All matrices are 4 x 4 column-major.
#include "core/types.h"

struct SGfxMatrix {
    f32 m[16];
};

SGfxMatrix Gfx_Identity();
// The matrix of glOrtho(left, right, bottom, top, zNear, zFar).
SGfxMatrix Gfx_Ortho(f32 left, f32 right, f32 bottom, f32 top, f32 zNear, f32 zFar);
// a x b.
SGfxMatrix Gfx_Multiply(const SGfxMatrix& a, const SGfxMatrix& b);

class CGfxMatrixState {
public:
    CGfxMatrixState();
    void SetProjection(const SGfxMatrix& projection);
    void SetModelView(const SGfxMatrix& modelView);
    // The picture scale of SetViewport; the scaled state is on when either differs from 1
    // (a NaN counts as different).
    void SetPictureScale(f32 x, f32 y);
    // Forgets the scaled state (device creation).
    void ResetScale();
    void MarkMvpDirty() { m_mvpDirty = true; }
    const SGfxMatrix& Projection() const { return m_projection; }
    const SGfxMatrix& ModelView() const { return m_modelView; }
    bool ScaledState() const { return m_scaled; }
    // The product, recomputed only when something changed.
    const f32* GetMvp();

private:
    SGfxMatrix m_projection, m_modelView, m_scaledProjection, m_mvp;
    f32 m_scaleX = 1.0f, m_scaleY = 1.0f;
    bool m_mvpDirty = true, m_scaledDirty = true, m_scaled = false;
};

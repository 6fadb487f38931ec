// Matrix state of the GL renderer.
#include "plugins/gl_renderer/gfx_matrix.h"

// Builds column-major 4 x 4 matrices and keeps the projection, model-view and picture scale whose
// product the programs draw with. The setters only store values and raise dirty flags; the
// multiplications wait until GetMvp is called, so several changes before one draw cost a single
// rebuild.
SGfxMatrix Gfx_Identity() {
    SGfxMatrix r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

// Maps l..r, b..t to -1..1: with l = 0 and r = 640, m[0] is 0.003125 and m[12] is -1, so x = 640
// lands on 1. Opposite bounds must differ, or a division by zero results.
SGfxMatrix Gfx_Ortho(f32 l, f32 r, f32 b, f32 t, f32 n, f32 f) {
    SGfxMatrix o{};
    o.m[0] = 2.0f / (r - l);
    o.m[5] = 2.0f / (t - b);
    o.m[10] = -2.0f / (f - n);
    o.m[12] = -(r + l) / (r - l);
    o.m[13] = -(t + b) / (t - b);
    o.m[14] = -(f + n) / (f - n);
    o.m[15] = 1.0f;
    return o;
}

SGfxMatrix Gfx_Multiply(const SGfxMatrix& a, const SGfxMatrix& b) {
    SGfxMatrix r{};
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            f32 s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a.m[k * 4 + row] * b.m[col * 4 + k];
            r.m[col * 4 + row] = s;
        }
    }
    return r;
}

CGfxMatrixState::CGfxMatrixState()
    : m_projection(Gfx_Identity()), m_modelView(Gfx_Identity()), m_scaledProjection(Gfx_Identity()),
      m_mvp(Gfx_Identity()) {}

void CGfxMatrixState::SetProjection(const SGfxMatrix& projection) {
    m_projection = projection;
    m_mvpDirty = true;
    m_scaledDirty = true;
}

void CGfxMatrixState::SetModelView(const SGfxMatrix& modelView) {
    m_modelView = modelView;
    m_mvpDirty = true;
}

void CGfxMatrixState::SetPictureScale(f32 x, f32 y) {
    m_scaleX = x;
    m_scaleY = y;
    bool scaled = !(x == 1.0f) || !(y == 1.0f);
    if (scaled != m_scaled) m_scaledDirty = true;
    m_scaled = scaled;
    m_scaledDirty = true;  // the factors themselves may have changed
    m_mvpDirty = true;
}

void CGfxMatrixState::ResetScale() {
    m_scaleX = m_scaleY = 1.0f;
    m_scaled = false;
    m_scaledDirty = true;
    m_mvpDirty = true;
}

const f32* CGfxMatrixState::GetMvp() {
    if (m_mvpDirty) {
        const SGfxMatrix* p = &m_projection;
        if (m_scaled) {
            // Only the diagonal terms are scaled and the offsets m[12] and m[13] stay. For 0..640
            // at factor 0.5, x = 0 stays at -1 and x = 640 moves to 0.
            if (m_scaledDirty) {
                m_scaledProjection = m_projection;
                m_scaledProjection.m[0] *= m_scaleX;
                m_scaledProjection.m[5] *= m_scaleY;
                m_scaledDirty = false;
            }
            p = &m_scaledProjection;
        }
        m_mvp = Gfx_Multiply(*p, m_modelView);
        m_mvpDirty = false;
    }
    return m_mvp.m;
}

// Thick polylines: one quad per segment, joined along the bisector of the two directions, with
// rounded caps drawn by the line program (it measures each pixel's distance to its segment).
#include <cmath>
#include <cstring>

#include "plugins/gl_renderer/gfx_internal.h"

namespace {

// Builds a thick line as a chain of quads and draws it with the line program, or as plain GL lines
// on a device without shaders. Gfx_DrawPolyline fills the shared overlay uniforms with width,
// colours and fade, then walks the segments; each quad after the first starts on the edge where
// the previous one ended, so the strip stays joined. EdgesCross finds edges that fold over at
// tight bends, where a corner is then pulled back. The line's two ends are reworked after the
// loop, once the first and last directions are known.
struct V2 {
    f32 x = 0.0f, y = 0.0f;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, f32 k) { return {a.x * k, a.y * k}; }
f32 Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
f32 Cross(V2 a, V2 b) { return a.x * b.y - a.y * b.x; }
f32 Length(V2 a) { return std::sqrt(Dot(a, a)); }
V2 Perp(V2 a) { return {-a.y, a.x}; }
V2 Normalize(V2 a) {
    const f32 l = Length(a);
    // A zero vector comes back unchanged, so two equal points give the direction (0, 0) and not a
    // division by zero.
    return l > 0.0f ? a * (1.0f / l) : a;
}

// Where the edge a0-a1 crosses the edge b0-b1, as the parameter along a0-a1; false when they
// do not cross. Parallel edges cross when they lie on one line and their ranges overlap.
bool EdgesCross(V2 a0, V2 a1, V2 b0, V2 b1, f32* t) {
    const V2 r = a1 - a0, q = b1 - b0, d = b0 - a0;
    const f32 denom = Cross(r, q);
    if (std::fabs(denom) > 1e-12f) {
        const f32 ta = Cross(d, q) / denom, tb = Cross(d, r) / denom;
        // Both parameters must lie in 0..1, otherwise only the extended lines meet. The output is
        // written only when the answer is true.
        if (ta < 0.0f || ta > 1.0f || tb < 0.0f || tb > 1.0f) return false;
        *t = ta;
        return true;
    }
    const f32 rr = Dot(r, r);
    if (rr <= 0.0f) return false;
    const f32 c = Cross(d, r);
    // c * c / rr is the squared distance of b0 from the line through a0 and a1; beyond 1e-7 the
    // parallel edges lie on different lines.
    if (c * c / rr > 1e-7f) return false;
    const f32 t0 = Dot(d, r) / rr, t1 = Dot(b1 - a0, r) / rr;
    const f32 lo = std::fmin(t0, t1), hi = std::fmax(t0, t1);
    if (lo <= 0.0f && hi >= 0.0f) {
        *t = 0.0f;
        return true;
    }
    // The nearest shared point to a0 wins: with a0-a1 covering 0..10 and b0-b1 covering 4..20, lo
    // is 0.4 and hi is 2, so the answer is 0.4.
    if (lo >= 0.0f && lo <= 1.0f) {
        *t = lo;
        return true;
    }
    return false;
}

void PushVertex(SGfxTriBatch* b, V2 p, f32 u, f32 v, const f32 colour[4]) {
    b->positions.push_back(p.x);
    b->positions.push_back(p.y);
    b->positions.push_back(0.0f);
    b->uvs.push_back(u);
    b->uvs.push_back(v);
    b->colours.insert(b->colours.end(), colour, colour + 4);
}

void SetVertex(SGfxTriBatch* b, u32 index, V2 p) {
    b->positions[index * 3] = p.x;
    b->positions[index * 3 + 1] = p.y;
}

void SetUv(SGfxTriBatch* b, u32 index, f32 u, f32 v) {
    b->uvs[index * 2] = u;
    b->uvs[index * 2 + 1] = v;
}

void DrawWithLines(const f32 (*points)[3], u32 count, f32 w, f32 s, const f32* colour) {
    glLineWidth(w);
    if (colour) glColor4fv(colour);
    glBegin(GL_LINES);
    f32 last[3] = {points[0][0] * s, points[0][1] * s, points[0][2] * s};
    for (u32 i = 1; i < count; ++i) {
        const f32 p[3] = {points[i][0] * s, points[i][1] * s, points[i][2] * s};
        const f32 dx = p[0] - last[0], dy = p[1] - last[1], dz = p[2] - last[2];
        // Steps shorter than about 0.001 are skipped without moving `last`, so a run of tiny steps
        // adds up until it is long enough to draw.
        if (dx * dx + dy * dy + dz * dz < 1.0000001e-6f) continue;
        glVertex3fv(last);
        glVertex3fv(p);
        last[0] = p[0];
        last[1] = p[1];
        last[2] = p[2];
    }
    glEnd();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glLineWidth(1.0f);
}

}  // namespace

void Gfx_DrawPolyline(const f32 (*points)[3], u32 count, f32 width, f32 colourWidth, f32 sharpness,
                      const f32* colour, const f32* secondColour, f32 fadeLength) {
    // Written as a negated comparison so that a NaN width is turned away too. A positive width
    // also keeps 1 / hw and the divisions by pad below finite.
    if (!points || count < 2 || !(width > 0.0f)) return;
    const bool closed = count > 2 && points[0][0] == points[count - 1][0] && points[0][1] == points[count - 1][1] &&
                        points[0][2] == points[count - 1][2];
    Gfx_EnableTexturing(0, false);
    const f32 s = g_frame.uiScale;
    const f32 w = width * s;
    if (!g_dev.caps.shaders) {
        DrawWithLines(points, count, w, s, colour);
        return;
    }
    if (!g_dev.builtins || !g_dev.builtins->built[kGfxProg_Line]) return;

    SGfxOverlayUniforms& u = g_overlayUniforms;
    // Each side of a quad reaches three half widths from the centre line, which leaves room for
    // the soft edge and for joints that narrow along the bisector.
    const f32 hw = w * 0.5f, pad = 1.5f * w, c2 = colourWidth * s * 0.5f;
    // A colour band of no width is all secondary colour; its edge factor stays finite.
    const f32 bandSharpness = c2 > 0.0f ? std::pow(1.0f / c2, 0.1f) : 1.0e6f;
    // The tenth root makes the edge factor fall slowly with width: a half width of 1 gives
    // sharpness squared, and 1024 gives half of that.
    const f32 drawData[4] = {std::pow(1.0f / hw, 0.1f) * sharpness * sharpness, hw, bandSharpness, c2};
    memcpy(u.lineDrawData, drawData, 16);
    const bool fade = fadeLength != 0.0f;
    // The fade becomes an offset and a scale: length 10 at UI scale 1 gives -5 and 0.1. Without a
    // fade both are zero, which also avoids dividing by zero.
    const f32 more[4] = {s * points[0][0], s * points[0][1], fade ? -fadeLength * s * 0.5f : 0.0f,
                         fade ? 1.0f / (fadeLength * s) : 0.0f};
    memcpy(u.lineMoreDrawData, more, 16);
    static const f32 kWhite[4] = {1, 1, 1, 1};
    memcpy(u.linePriColor, colour ? colour : kWhite, 16);
    // Has to follow the copy of the primary colour, which serves as the secondary one when the
    // caller gives none.
    memcpy(u.lineSecColor, secondColour ? secondColour : u.linePriColor, 16);

    auto at = [&](u32 i) { return V2{points[i][0] * s, points[i][1] * s}; };
    SGfxTriBatch* b = Gfx_GetTriangleBatch(&g_draw.batches);
    f32 f1 = 1.0f, f2 = 1.0f;
    bool haveEdge = false;
    V2 edge0, edge1;
    V2 prevMinus, prevPlus;
    V2 firstDir, lastDir;
    const u32 segments = count - 1;
    for (u32 i = 0; i < segments; ++i) {
        const V2 A = at(i), B = at(i + 1);
        const f32 segLength = Length(B - A);
        const V2 D = Normalize(B - A);
        V2 N = Perp(D);
        if (segLength < 0.001f) {
            N = {D.y, D.x};
        } else {
            // Points that coincide with B are passed over, so the joint uses the next real
            // direction. The last segment finds none and keeps its own perpendicular.
            for (u32 j = i + 2; j < count; ++j) {
                const V2 E = at(j);
                if (Length(E - B) <= 0.001f) continue;
                const V2 next = Normalize(E - B);
                // For D = (1, 0) and next = (0, 1) the joint edge runs along (-0.71, 0.71). On a
                // near reversal D + next almost vanishes and has no usable direction, so N stays
                // perpendicular to D.
                if (Dot(D, next) > -0.999f) N = Normalize(Perp(D + next));
                break;
            }
        }
        if (i == 0) firstDir = D;
        lastDir = D;

        const V2 startMinus = i ? prevMinus : A - N * pad;
        const V2 startPlus = i ? prevPlus : A + N * pad;
        V2 endMinus = B - N * (pad * f1);
        V2 endPlus = B + N * (pad * f2);

        if (!closed) {
            f32 t = 0.0f;
            // While a fold is held, each new end edge is tested against the held edge first. The
            // crossing's half tells which corner went over: from 0.5 up it is the plus corner,
            // below that the minus corner, and that corner is put on the held edge.
            if (haveEdge && EdgesCross(endMinus, endPlus, edge0, edge1, &t)) {
                if (t >= 0.5f) {
                    endPlus = edge1;
                    f2 = Length(endPlus - B) / pad;
                } else {
                    endMinus = edge0;
                    f1 = Length(endMinus - B) / pad;
                }
            } else if (i > 0 && EdgesCross(endMinus, endPlus, startMinus, startPlus, &t)) {
                // The quad folds over: its end edge crosses its own start edge.
                if (!haveEdge) {
                    haveEdge = true;
                    edge0 = startMinus;
                    edge1 = startPlus;
                }
                if (t < 0.5f) {
                    endMinus = startMinus;
                    f1 = Length(endMinus - B) / pad;
                } else {
                    endPlus = startPlus;
                    f2 = Length(endPlus - B) / pad;
                }
            } else {
                haveEdge = false;
                if (f1 < 1.0f || f2 < 1.0f) {
                    // After a fold the shortened sides grow back gradually: with pad 6 and a
                    // segment of 30, each gains 0.5 up to full size. This segment's corners are
                    // already set, so the growth shows from the next one.
                    const f32 grow = 0.1f * (segLength / pad);
                    f1 = std::fmin(f1 + grow, 1.0f);
                    f2 = std::fmin(f2 + grow, 1.0f);
                }
            }
        }

        V2 a = A, c = B;
        if (!closed) {
            // Pulled-in corners shift the middle of an edge away from the point itself. Taking the
            // middle of the shared edge gives neighbouring quads the same end point.
            a = (startMinus + startPlus) * 0.5f;
            c = (endMinus + endPlus) * 0.5f;
        }
        // The colour attribute carries the segment's two end points here; the real colours travel
        // in the uniforms.
        const f32 ends[4] = {a.x, a.y, c.x, c.y};
        PushVertex(b, startMinus, -8.0f, 8.0f, ends);
        PushVertex(b, endMinus, -8.0f, 8.0f, ends);
        PushVertex(b, endPlus, -8.0f, 8.0f, ends);
        PushVertex(b, startPlus, -8.0f, 8.0f, ends);
        prevMinus = endMinus;
        prevPlus = endPlus;
    }

    // Twelve floats make one quad. Vertex 0 is taken as the start of this polyline, so the batch
    // must hold nothing else. At least one segment exists, so quads - 1 cannot wrap.
    const u32 quads = (u32)(b->positions.size() / 12);
    const u32 last = (quads - 1) * 4;
    for (u32 k = 0; k < 4; ++k) {
        SetUv(b, k, 0.0f, 1.0f);
        SetUv(b, last + k, 0.0f, 1.0f);
    }
    if (!closed) {
        // Only the corners move outwards, making room for the caps. The end points stored in the
        // vertices stay put, so the distance is still measured from the line's true ends.
        const V2 back = firstDir * pad, ahead = lastDir * pad;
        SetVertex(b, 0, V2{b->positions[0], b->positions[1]} - back);
        SetVertex(b, 3, V2{b->positions[9], b->positions[10]} - back);
        SetVertex(b, last + 1, V2{b->positions[(last + 1) * 3], b->positions[(last + 1) * 3 + 1]} + ahead);
        SetVertex(b, last + 2, V2{b->positions[(last + 2) * 3], b->positions[(last + 2) * 3 + 1]} + ahead);
    } else if (Dot(lastDir, firstDir) > -0.999f) {
        // The middle of the first edge is the shared first and last point. Both quads get the same
        // edge along the bisector there, which closes the loop like an inner joint.
        const V2 m = (V2{b->positions[0], b->positions[1]} + V2{b->positions[9], b->positions[10]}) * 0.5f;
        const V2 n = Normalize(Perp(lastDir + firstDir));
        SetVertex(b, 0, m - n * pad);
        SetVertex(b, 3, m + n * pad);
        SetVertex(b, last + 1, m - n * pad);
        SetVertex(b, last + 2, m + n * pad);
    }
    Gfx_SetCurrentProgram(g_dev.builtins->programs[kGfxProg_Line]);
    // Every quad has its own four vertices, so a long line is drawn in pieces that 16-bit
    // indices reach, all with the same index pattern.
    const u32 perDraw = kGfxMaxBatchVertices / 4;
    const u32 patternQuads = quads < perDraw ? quads : perDraw;
    for (u32 q = 0; q < patternQuads; ++q) {
        const u16 n = (u16)(q * 4);
        // Corners run start minus, end minus, end plus, start plus; the second quad, for example,
        // becomes 4, 5, 7 and 7, 5, 6.
        const u16 tri[6] = {n, (u16)(n + 1), (u16)(n + 3), (u16)(n + 3), (u16)(n + 1), (u16)(n + 2)};
        b->triangles.insert(b->triangles.end(), tri, tri + 6);
    }
    for (u32 first = 0; first < quads; first += perDraw) {
        const u32 n = quads - first < perDraw ? quads - first : perDraw;
        // Each piece moves the array pointers forward instead of the indices, so its first quad is
        // again vertices 0 to 3.
        const size_t v = (size_t)first * 4;
        Gfx_DrawIndexed((s32)(n * 6), b->triangles.data(), (s32)(n * 4), b->positions.data() + v * 3,
                        b->uvs.data() + v * 2, b->colours.data() + v * 4);
    }
}

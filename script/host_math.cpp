// Host functions of single-precision maths on guest memory: 3-component vectors, 4x4 matrices
// (column-major: element (row r, column c) at c * 4 + r), rectangle and polygon clipping for
// screen work, and float arrays. Guest code runs on an interpreted x87; these run at host speed.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/log.h"
#include "script/host_internal.h"

using namespace vmhost;

namespace {

// Single-precision vector, matrix, clipping and array routines that guest code calls by number
// through a shared signature: the CPU, a translated pointer p and two plain 32-bit arguments a and
// b. Operands are copied from guest memory into locals, worked on there and copied back, so the
// vector and matrix entries accept a target that is also an operand. Each entry hands its own
// index to the range checks, so a refused range is logged under that number. Results mostly go to
// guest memory and the return value is 0; the two clipping entries also answer through it. Nothing
// is kept here between calls, and the last function puts the entries into the host table.
struct V3 {
    f32 x, y, z;
};

// ---- vectors: ptr the target, a and b guest addresses of the operands ----

template <u32 N>
bool LoadV3(SX86Cpu* c, u32 address, V3* out)
{
    // N is the host function index and serves only to label the log line when the address is
    // refused.
    return ReadGuest(c, N, address, out);
}

// Shared frame of the entries that update a vector in place. The target is checked first, f works
// on a local copy, and the copy is written back only when f answers true, so a refused operand
// leaves the target as it was. The guest gets 0 in either case.
template <u32 N, typename F>
u32 Vec3Op(SX86Cpu* c, void* p, F&& f)
{
    u8* target = PtrSpan(c, N, p, sizeof(V3));
    if (!target) return 0;
    V3 t;
    std::memcpy(&t, target, sizeof(t));
    if (f(t)) std::memcpy(target, &t, sizeof(t));
    return 0;
}

// The old target value is loaded by Vec3Op and then simply overwritten by the operand.
u32 Api_Vec3Copy(SX86Cpu* c, void* p, u32 a, u32)
{
    return Vec3Op<144>(c, p, [&](V3& t) { return LoadV3<144>(c, a, &t); });
}
u32 Api_Vec3Add(SX86Cpu* c, void* p, u32 a, u32)
{
    return Vec3Op<145>(c, p, [&](V3& t) {
        V3 v;
        if (!LoadV3<145>(c, a, &v)) return false;
        t = {t.x + v.x, t.y + v.y, t.z + v.z};
        return true;
    });
}
// Unlike Api_Vec3Add, which accumulates into the target, this replaces the target with a + b. The
// same pairing holds for Sub with Diff and Mul with Product.
u32 Api_Vec3Sum(SX86Cpu* c, void* p, u32 a, u32 b)
{
    return Vec3Op<146>(c, p, [&](V3& t) {
        V3 u, v;
        if (!LoadV3<146>(c, a, &u) || !LoadV3<146>(c, b, &v)) return false;
        t = {u.x + v.x, u.y + v.y, u.z + v.z};
        return true;
    });
}
u32 Api_Vec3Sub(SX86Cpu* c, void* p, u32 a, u32)
{
    return Vec3Op<147>(c, p, [&](V3& t) {
        V3 v;
        if (!LoadV3<147>(c, a, &v)) return false;
        t = {t.x - v.x, t.y - v.y, t.z - v.z};
        return true;
    });
}
u32 Api_Vec3Diff(SX86Cpu* c, void* p, u32 a, u32 b)
{
    return Vec3Op<148>(c, p, [&](V3& t) {
        V3 u, v;
        if (!LoadV3<148>(c, a, &u) || !LoadV3<148>(c, b, &v)) return false;
        t = {u.x - v.x, u.y - v.y, u.z - v.z};
        return true;
    });
}
u32 Api_Vec3Mul(SX86Cpu* c, void* p, u32 a, u32)
{
    return Vec3Op<149>(c, p, [&](V3& t) {
        V3 v;
        if (!LoadV3<149>(c, a, &v)) return false;
        t = {t.x * v.x, t.y * v.y, t.z * v.z};
        return true;
    });
}
u32 Api_Vec3Product(SX86Cpu* c, void* p, u32 a, u32 b)
{
    return Vec3Op<150>(c, p, [&](V3& t) {
        V3 u, v;
        if (!LoadV3<150>(c, a, &u) || !LoadV3<150>(c, b, &v)) return false;
        t = {u.x * v.x, u.y * v.y, u.z * v.z};
        return true;
    });
}
// a is the guest address of the factor, not the bits of the factor itself.
u32 Api_Vec3Scale(SX86Cpu* c, void* p, u32 a, u32)
{
    return Vec3Op<151>(c, p, [&](V3& t) {
        f32 k;
        if (!ReadGuest(c, 151, a, &k)) return false;
        t = {t.x * k, t.y * k, t.z * k};
        return true;
    });
}
// Adds the componentwise product to the target: target 1, a 2 and b 3 give 7 in that component.
u32 Api_Vec3MulAdd(SX86Cpu* c, void* p, u32 a, u32 b)
{
    return Vec3Op<152>(c, p, [&](V3& t) {
        V3 u, v;
        if (!LoadV3<152>(c, a, &u) || !LoadV3<152>(c, b, &v)) return false;
        t = {t.x + u.x * v.x, t.y + u.y * v.y, t.z + u.z * v.z};
        return true;
    });
}

f32 LengthSq(const V3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// Here p receives one float instead of a vector, so Vec3Op, which checks and rewrites twelve
// bytes, does not fit. With a refused operand nothing is written.
u32 Api_Vec3Dot(SX86Cpu* c, void* p, u32 a, u32 b)
{
    V3 u, v;
    if (LoadV3<153>(c, a, &u) && LoadV3<153>(c, b, &v)) WritePtr<f32>(c, 153, p, u.x * v.x + u.y * v.y + u.z * v.z);
    return 0;
}
u32 Api_Vec3LengthSq(SX86Cpu* c, void* p, u32 a, u32)
{
    V3 v;
    if (LoadV3<154>(c, a, &v)) WritePtr<f32>(c, 154, p, LengthSq(v));
    return 0;
}
u32 Api_Vec3Length(SX86Cpu* c, void* p, u32 a, u32)
{
    V3 v;
    if (LoadV3<155>(c, a, &v)) WritePtr<f32>(c, 155, p, std::sqrt(LengthSq(v)));
    return 0;
}
// Normalizes the vector at a in place and stores its former length at p: (3, 0, 4) becomes about
// (0.6, 0, 0.8) and p receives 5. A zero vector stays as it is and p receives 0, which lets the
// caller detect it.
u32 Api_Vec3Normalize(SX86Cpu* c, void* p, u32 a, u32)
{
    V3 v;
    // p is checked before the vector is changed, so a bad result pointer cannot leave the vector
    // normalized with its length lost.
    if (!LoadV3<156>(c, a, &v) || !PtrSpan(c, 156, p, 4)) return 0;
    const f32 length = std::sqrt(LengthSq(v));
    if (length != 0.0f) {
        const f32 k = 1.0f / length;
        v = {v.x * k, v.y * k, v.z * k};
        WriteGuest(c, 156, a, v);
    }
    WritePtr<f32>(c, 156, p, length);
    return 0;
}
// The target becomes a x b, and the operand order sets the sign: (1, 0, 0) and (0, 1, 0) give (0,
// 0, 1), swapped they give (0, 0, -1).
u32 Api_Vec3Cross(SX86Cpu* c, void* p, u32 a, u32 b)
{
    return Vec3Op<157>(c, p, [&](V3& t) {
        V3 u, v;
        if (!LoadV3<157>(c, a, &u) || !LoadV3<157>(c, b, &v)) return false;
        t = {u.y * v.z - v.y * u.z, v.x * u.z - u.x * v.z, u.x * v.y - u.y * v.x};
        return true;
    });
}
// a and b are guest addresses of one float each, the lower and upper bound shared by the three
// components.
u32 Api_Vec3Clamp(SX86Cpu* c, void* p, u32 a, u32 b)
{
    return Vec3Op<158>(c, p, [&](V3& t) {
        f32 lo, hi;
        if (!ReadGuest(c, 158, a, &lo) || !ReadGuest(c, 158, b, &hi)) return false;
        // The upper bound is applied last, so it wins when lo exceeds hi. A NaN component passes
        // through, because both comparisons with it are false.
        auto clamp = [&](f32 v) { return std::min(std::max(v, lo), hi); };
        t = {clamp(t.x), clamp(t.y), clamp(t.z)};
        return true;
    });
}

// ---- matrices ----

struct M4 {
    f32 m[16];
};

u32 Api_Mat4Identity(SX86Cpu* c, void* p, u32, u32)
{
    M4 id = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    WritePtr(c, 159, p, id);
    return 0;
}

// Matrix product l . r: applied to a column vector, r acts first and l second. The result is built
// in a separate matrix, so callers may assign it back to one of the operands.
M4 Multiply(const M4& l, const M4& r)
{
    M4 out;
    for (u32 col = 0; col < 4; ++col)
        for (u32 row = 0; row < 4; ++row) {
            f32 sum = 0;
            // Row of l times column of r; with column-major storage, k steps by 4 in l and by 1 in
            // r.
            for (u32 k = 0; k < 4; ++k) sum += l.m[k * 4 + row] * r.m[col * 4 + k];
            out.m[col * 4 + row] = sum;
        }
    return out;
}

// Both operands are read in full before the write, so p may point at either of them.
u32 Api_Mat4Multiply(SX86Cpu* c, void* p, u32 a, u32 b)
{
    M4 ma, mb;
    // A is applied first: B . A.
    if (ReadGuest(c, 160, a, &ma) && ReadGuest(c, 160, b, &mb)) WritePtr(c, 160, p, Multiply(mb, ma));
    return 0;
}

// Writes the inverse of the matrix at a to p, which may be the same address since the source is
// copied first. A singular matrix gives sixteen zeros, not an unchanged target.
u32 Api_Mat4Invert(SX86Cpu* c, void* p, u32 a, u32)
{
    M4 src;
    if (!ReadGuest(c, 161, a, &src) || !PtrSpan(c, 161, p, sizeof(M4))) return 0;
    const f32* m = src.m;
    f32 inv[16];
    // The adjugate: each element the cofactor of its transposed position.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expansion along the first column of the source, reusing the cofactors in the first row of
    // the adjugate. For a diagonal of 2, 2, 2, 1, inv[0] is 4 and det is 8, so out.m[0] becomes
    // 0.5.
    const f32 det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    M4 out = {};
    // Only an exact zero counts as singular; a tiny determinant still goes through the division.
    if (det != 0.0f) {
        const f32 k = 1.0f / det;
        for (u32 i = 0; i < 16; ++i) out.m[i] = inv[i] * k;
    }
    WritePtr(c, 161, p, out);
    return 0;
}

// Rotation about one axis by theta (radians): axis 0 x, 1 y, 2 z.
M4 AxisRotation(u32 axis, f64 theta)
{
    const f32 cs = f32(std::cos(theta)), sn = f32(std::sin(theta));
    M4 r = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    auto set = [&](u32 row, u32 col, f32 v) { r.m[col * 4 + row] = v; };
    // Gives (i, j) = (1, 2) for x, (0, 2) for y and (0, 1) for z. With the signs set below, unit
    // axis i turns to cos times i plus sin times j: y towards z, x towards z and x towards y
    // respectively.
    const u32 i = axis == 0 ? 1 : 0, j = axis == 2 ? 1 : 2;  // the plane the axis turns
    set(i, i, cs);
    set(j, j, cs);
    set(i, j, -sn);
    set(j, i, sn);
    return r;
}

// Multiplies the matrix at p by up to three axis rotations. The vector at b is not a rotation
// axis: each component scales the angle for its own axis, so angle 90 with (1, 0.5, 0) turns 45
// degrees about y and 90 about x.
u32 Api_Mat4Rotate(SX86Cpu* c, void* p, u32 a, u32 b)
{
    M4 m;
    f32 angle;
    V3 axis;
    if (!ReadPtr(c, 162, p, &m) || !ReadGuest(c, 162, a, &angle) || !ReadGuest(c, 162, b, &axis)) return 0;
    // Converts degrees to radians: 90 becomes about 1.5708.
    const f64 u = f64(angle) * 0.017453292;
    // The loop below visits the components as 2, 1, 0. The order matters because rotations about
    // different axes do not commute; a zero component is skipped, as its rotation would be the
    // identity.
    const f32 parts[3] = {axis.x, axis.y, axis.z};
    // R = Rz . Ry . Rx: M . R applies Rz first to M, then Ry, then Rx.
    for (u32 k = 3; k-- > 0;)
        if (parts[k] != 0.0f) m = Multiply(m, AxisRotation(k, u * parts[k]));
    WritePtr(c, 162, p, m);
    return 0;
}

// Post-multiplies the matrix at p by a translation, so the offset is taken in the matrix's own
// axes: with a scale of 2 on x, a move of (1, 0, 0) adds 2 to m[12].
u32 Api_Mat4Translate(SX86Cpu* c, void* p, u32 a, u32)
{
    M4 m;
    V3 t;
    if (!ReadPtr(c, 163, p, &m) || !ReadGuest(c, 163, a, &t)) return 0;
    // Only the first three rows of the last column change. This equals the full product as long as
    // the bottom row starts with three zeros.
    for (u32 r = 0; r < 3; ++r) m.m[12 + r] += m.m[r] * t.x + m.m[4 + r] * t.y + m.m[8 + r] * t.z;
    WritePtr(c, 163, p, m);
    return 0;
}

// Treats the vector as having a fourth component of 1, so the translation column is added whole.
// The bottom row is not used and there is no perspective divide.
u32 Api_Mat4TransformPoint(SX86Cpu* c, void* p, u32 a, u32 b)
{
    M4 m;
    V3 v;
    if (!ReadGuest(c, 164, a, &m) || !ReadGuest(c, 164, b, &v)) return 0;
    // WritePtr takes its value by copy, which a built-in array does not allow; std::array does and
    // has the same three floats.
    std::array<f32, 3> out;
    for (u32 r = 0; r < 3; ++r) out[r] = m.m[r] * v.x + m.m[4 + r] * v.y + m.m[8 + r] * v.z + m.m[12 + r];
    WritePtr(c, 164, p, out);
    return 0;
}

// Full four-component form: the bottom row takes part, and v[3] decides how much of the
// translation column is added.
u32 Api_Mat4TransformVec4(SX86Cpu* c, void* p, u32 a, u32 b)
{
    M4 m;
    f32 v[4];
    if (!ReadGuest(c, 165, a, &m) || !ReadGuest(c, 165, b, &v)) return 0;
    std::array<f32, 4> out;
    for (u32 r = 0; r < 4; ++r) out[r] = m.m[r] * v[0] + m.m[4 + r] * v[1] + m.m[8 + r] * v[2] + m.m[12 + r] * v[3];
    WritePtr(c, 165, p, out);
    return 0;
}

// ---- clipping ----

u32 Api_ClipRect(SX86Cpu* c, void* p, u32 a, u32)
{
    // The record at a holds x, y, width, height and the two limits; p holds two guest addresses,
    // for the clipped position and the clipped size. The answer is 1 when something remains
    // visible, otherwise 0 with nothing written.
    s32 r[6];
    u32 outs[2];
    if (!ReadGuest(c, 206, a, &r) || !ReadPtr(c, 206, p, &outs)) return 0;
    // Widened to 64 bits so that x + w and y + h cannot overflow for values near the 32-bit
    // limits.
    s64 x = r[0], y = r[1], w = r[2], h = r[3];
    const s64 limitW = r[4], limitH = r[5];
    if (w <= 0 || h <= 0) return 0;
    // Cutting the left side shortens the width by the part below 0: x -10 and w 50 become x 0 and
    // w 40.
    if (x < 0) w += x, x = 0;
    if (w <= 0) return 0;
    if (y < 0) h += y, y = 0;
    if (h <= 0) return 0;
    // Cuts the right side: x 300 and w 50 under a limit of 320 leave w 20. When x is at or beyond
    // the limit the width drops to 0 or below and the next test refuses it.
    if (x + w > limitW) w = limitW - x;
    if (w <= 0) return 0;
    if (y + h > limitH) h = limitH - y;
    if (h <= 0) return 0;
    const std::array<s32, 2> position = {s32(x), s32(y)}, size = {s32(w), s32(h)};
    // Both outputs are checked before either is written, so the guest never sees a new position
    // with an old size.
    if (!Span(c, 206, outs[0], 8) || !Span(c, 206, outs[1], 8)) return 0;
    WriteGuest(c, 206, outs[0], position);
    WriteGuest(c, 206, outs[1], size);
    return 1;
}

struct P2 {
    f64 x, y;
};

// Shoelace sum over the closed outline. The sign tells the winding: (0,0), (1,0), (1,1), (0,1)
// gives +1, the reverse order -1. ClipEdge relies on this sign.
f64 SignedArea(const std::vector<P2>& poly)
{
    f64 sum = 0;
    for (size_t i = 0, n = poly.size(); i < n; ++i) {
        const P2& a = poly[i];
        const P2& b = poly[(i + 1) % n];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum * 0.5;
}

// Where segment p->q crosses the line through e0 along d: false when parallel.
bool Crossing(const P2& p, const P2& q, const P2& e0, const P2& d, f64* t)
{
    // Cross product of the segment and the edge direction, zero when they are parallel. The
    // resulting t is the position along p->q (0 at p, 1 at q) and is not limited to that range;
    // callers test it. From (0, -1) to (0, 1) against the x axis it is 0.5.
    const f64 denom = (q.x - p.x) * d.y - (q.y - p.y) * d.x;
    if (denom == 0.0) return false;
    *t = ((p.y - e0.y) * d.x - (p.x - e0.x) * d.y) / denom;
    return true;
}

P2 Lerp(const P2& p, const P2& q, f64 t) { return {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t}; }

// Splits the polygon once along the edge e0->e1 and keeps the piece inside; false when no piece
// qualifies (the whole polygon is refused).
bool ClipEdge(std::vector<P2>& poly, const P2& e0, const P2& e1)
{
    // The polygon must have negative signed area, as Api_ClipPolygon arranges, and inside means to
    // the left of e0->e1. The search looks for a first crossed side k and a later crossed side m;
    // the closing side back to point 0 can only be m.
    const size_t n = poly.size();
    const P2 d = {e1.x - e0.x, e1.y - e0.y};
    size_t k = 0, m = 0;
    f64 t1 = 0, t2 = 0;
    bool found = false;
    for (k = 0; k + 1 < n && !found; ++k) {
        // The range excludes 1, so a corner lying exactly on the line counts as the start of the
        // next side, not the end of this one.
        if (!Crossing(poly[k], poly[k + 1], e0, d, &t1) || t1 < 0.0 || t1 >= 1.0) continue;
        for (m = k + 1; m < n; ++m) {
            if (Crossing(poly[m], poly[(m + 1) % n], e0, d, &t2) && t2 >= 0.0 && t2 <= 1.0) {
                found = true;
                break;
            }
        }
        if (found) break;
    }
    if (!found) return true;
    // Both pieces share the cut x1-x2 and keep the winding of the source. For (0,-1), (0,1),
    // (1,1), (1,-1) cut by the x axis, k is 0 and m is 2: pieceA is (0,0), (0,1), (1,1), (1,0) and
    // is kept, pieceB holds the half below.
    const P2 x1 = Lerp(poly[k], poly[k + 1], t1), x2 = Lerp(poly[m], poly[(m + 1) % n], t2);
    std::vector<P2> pieceA = {x1}, pieceB = {x2};
    for (size_t i = k + 1; i <= m; ++i) pieceA.push_back(poly[i]);
    pieceA.push_back(x2);
    for (size_t i = m + 1; i < n; ++i) pieceB.push_back(poly[i]);
    for (size_t i = 0; i <= k; ++i) pieceB.push_back(poly[i]);
    pieceB.push_back(x1);
    for (std::vector<P2>* piece : {&pieceA, &pieceB}) {
        if (SignedArea(*piece) > -0.000001) continue;  // degenerate, or turned the other way
        // Every point must lie on the inner side; the small tolerance keeps cut points, which lie
        // on the line itself, from failing through rounding.
        bool inside = true;
        for (const P2& q : *piece)
            if (d.x * (q.y - e0.y) - (q.x - e0.x) * d.y < -0.00001) inside = false;
        if (inside) {
            poly.swap(*piece);
            return true;
        }
    }
    return false;
}

u32 Api_ClipPolygon(SX86Cpu* c, void* p, u32 a, u32 b)
{
    // Clips a polygon to the unit square in place. p is the first record, each starting with two
    // floats and spaced stride bytes apart. The answer is the new point count, or 0 when the call
    // is refused or no piece remains.
    const u32 stride = a, count = b;
    if (count == 0 || !p) return 0;
    // Each point record holds at least its two coordinates; the records the call was given, and
    // every one it writes, lie inside guest memory.
    const u64 room = Room(c, p);
    // How many records fit from p onwards. A stride below 8 gives 0, so such a call is refused for
    // any count.
    const u64 fit = (stride >= 8 && room >= 8) ? (room - 8) / stride + 1 : 0;
    if (fit < count) {
        RefuseOnce(207, "Script host function 207: %u points of stride %u do not fit in guest memory\n", count, stride);
        return 0;
    }
    u8* base = static_cast<u8*>(p);
    std::vector<P2> poly(count);
    bool allInside = true;
    for (u32 i = 0; i < count; ++i) {
        f32 xy[2];
        std::memcpy(xy, base + u64(i) * stride, 8);
        poly[i] = {xy[0], xy[1]};
        // Written as a negated test so that a NaN coordinate counts as outside.
        if (!(xy[0] >= 0 && xy[0] <= 1 && xy[1] >= 0 && xy[1] <= 1)) allInside = false;
    }
    // The common case: nothing is written and the guest's records keep their exact bytes.
    if (allInside) return count;
    // ClipEdge accepts only pieces of negative area, so a positive outline is reversed here and
    // turned back after the four cuts. The winding is kept, though the outline may start at a
    // different point.
    const bool reversed = SignedArea(poly) > 0;
    if (reversed) std::reverse(poly.begin(), poly.end());
    const P2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (u32 e = 0; e < 4; ++e)
        if (!ClipEdge(poly, corners[e], corners[(e + 1) & 3])) return 0;
    if (reversed) std::reverse(poly.begin(), poly.end());
    // Each cut can add at most one point, so a triangle may come back with up to seven, and the
    // guest's buffer must have room for them.
    if (poly.size() > fit) {
        RefuseOnce(207, "Script host function 207: %u clipped points do not fit in guest memory\n", u32(poly.size()));
        return 0;
    }
    std::vector<u8> first(base, base + stride);
    for (size_t i = 0; i < poly.size(); ++i) {
        u8* at = base + u64(i) * stride;
        // Added points take the rest of their record from the first one. Records already present
        // keep their other bytes by position, even if the point now stored there came from another
        // record.
        if (i >= count) std::memcpy(at, first.data(), stride);
        // The clamp removes the small overshoot that ClipEdge tolerates, so the written
        // coordinates lie within 0 to 1.
        const f32 xy[2] = {f32(std::clamp(poly[i].x, 0.0, 1.0)), f32(std::clamp(poly[i].y, 0.0, 1.0))};
        std::memcpy(at, xy, 8);
    }
    return u32(poly.size());
}

// ---- float arrays: a is the guest address of the record ----

// The array of a record {address, count, ...}: null (logged once) when it leaves guest memory.
f32* FloatArray(SX86Cpu* c, u32 index, u32 address, s64 count)
{
    // An empty or negative count ends here without a log line, before it could turn into a huge
    // unsigned size.
    if (count <= 0) return nullptr;
    return reinterpret_cast<f32*>(Span(c, index, address, u64(count) * 4));
}

// Applies f to each float of an array in place. The record at a holds the array address, a signed
// count and then the parameters, which f receives as r.v.
template <u32 N, typename F>
u32 ForEachFloat(SX86Cpu* c, u32 a, F&& f)
{
    struct {
        u32 array;
        s32 count;
        f32 v[3];
    } r;
    // Only the parameters the entry uses are read, so the record takes 12, 16 or 20 bytes. The
    // rest of r.v stays unset, so f must not read beyond its own parameters; an entry added here
    // needs its count in this line.
    const u32 fields = N == 219 || N == 220 ? 1 : N == 221 ? 2 : 3;
    const u8* rec = Span(c, N, a, 8 + 4 * fields);
    if (!rec) return 0;
    std::memcpy(&r, rec, 8 + 4 * fields);
    f32* x = FloatArray(c, N, r.array, r.count);
    if (!x) return 0;
    for (s32 i = 0; i < r.count; ++i) {
        f32 v;
        // Copied bytewise because a guest address need not be aligned for a float.
        std::memcpy(&v, x + i, 4);
        v = f(v, r.v);
        std::memcpy(x + i, &v, 4);
    }
    return 0;
}

u32 Api_FloatArrayScale(SX86Cpu* c, void*, u32 a, u32)
{
    return ForEachFloat<219>(c, a, [](f32 x, const f32* v) { return x * v[0]; });
}
u32 Api_FloatArrayAdd(SX86Cpu* c, void*, u32 a, u32)
{
    return ForEachFloat<220>(c, a, [](f32 x, const f32* v) { return x + v[0]; });
}
u32 Api_FloatArrayClamp(SX86Cpu* c, void*, u32 a, u32)
{
    // The lower bound is applied last, so it wins when the bounds are crossed, the reverse of
    // Api_Vec3Clamp.
    return ForEachFloat<221>(c, a, [](f32 x, const f32* v) { return std::max(std::min(x, v[1]), v[0]); });
}
u32 Api_FloatArrayReplace(SX86Cpu* c, void*, u32 a, u32)
{
    // Both ends of the range count as inside: range 1 to 2 with replacement 9 turns 2 into 9 and
    // leaves 2.5. NaN matches no range and stays.
    return ForEachFloat<222>(c, a, [](f32 x, const f32* v) { return v[0] <= x && x <= v[1] ? v[2] : x; });
}

// The record holds address, count and shift. Element i moves to (shift + i) % count, so shift 1
// turns a b c d into d a b c. Elements are moved as raw 32-bit words, so their type does not
// matter.
u32 Api_ArrayRotate(SX86Cpu* c, void*, u32 a, u32)
{
    u32 r[3];
    if (!ReadGuest(c, 223, a, &r) || r[1] == 0) return 0;
    const u32 count = r[1], shift = r[2];
    // Checked before the copy is allocated, so a count that guest memory cannot hold is refused
    // first.
    u8* x = Span(c, 223, r[0], u64(count) * 4);
    if (!x) return 0;
    // A full copy is needed because the writes would otherwise overwrite elements not yet moved.
    // As the shift is unsigned, -1 equals one step back only when count divides 2^32: with 4
    // elements it rotates by 3, with 3 elements by 0.
    std::vector<u32> copy(count);
    std::memcpy(copy.data(), x, u64(count) * 4);
    // The shift is unsigned (a negative one counts from 2^32); the sum is taken in 64 bits, so no two
    // elements land on one place when it would pass 2^32.
    for (u32 i = 0; i < count; ++i) std::memcpy(x + ((u64(shift) + i) % count) * 4, &copy[i], 4);
    return 0;
}

enum class Stat { Mean, Min, Max };

// The record holds the array address and an unsigned count, and the result goes into the float
// right behind them, at a + 8.
template <u32 N, Stat S>
u32 Api_FloatArrayStat(SX86Cpu* c, void*, u32 a, u32)
{
    u32 r[2];
    // The result is set to 0 first, so an empty or refused array reads as 0 instead of a leftover
    // value. Leaving on count 0 also keeps the mean from dividing by zero.
    if (!ReadGuest(c, N, a, &r) || !WriteGuest<f32>(c, N, a + 8, 0.0f) || r[1] == 0) return 0;
    const u8* x = Span(c, N, r[0], u64(r[1]) * 4);
    if (!x) return 0;
    f64 sum = 0;
    // Starts at the far end of the finite range so that the first ordinary value replaces it. NaN
    // elements lose each comparison and are skipped for Min and Max, while for Mean one NaN makes
    // the result NaN.
    f32 best = S == Stat::Min ? 3.4028235e38f : -3.4028235e38f;
    for (u32 i = 0; i < r[1]; ++i) {
        f32 v;
        std::memcpy(&v, x + u64(i) * 4, 4);
        if constexpr (S == Stat::Mean) sum += v;
        else if constexpr (S == Stat::Min) best = std::min(best, v);
        else best = std::max(best, v);
    }
    WriteGuest<f32>(c, N, a + 8, S == Stat::Mean ? f32(sum / r[1]) : best);
    return 0;
}

}  // namespace

// Each slot must match the index used inside its function, since that number labels the log lines
// and, in ForEachFloat, selects the record size. The table needs at least 227 entries; slots not
// named here are left alone.
void VmHost_FillMath(SVmHostFn* t)
{
    t[144] = Api_Vec3Copy;
    t[145] = Api_Vec3Add;
    t[146] = Api_Vec3Sum;
    t[147] = Api_Vec3Sub;
    t[148] = Api_Vec3Diff;
    t[149] = Api_Vec3Mul;
    t[150] = Api_Vec3Product;
    t[151] = Api_Vec3Scale;
    t[152] = Api_Vec3MulAdd;
    t[153] = Api_Vec3Dot;
    t[154] = Api_Vec3LengthSq;
    t[155] = Api_Vec3Length;
    t[156] = Api_Vec3Normalize;
    t[157] = Api_Vec3Cross;
    t[158] = Api_Vec3Clamp;
    t[159] = Api_Mat4Identity;
    t[160] = Api_Mat4Multiply;
    t[161] = Api_Mat4Invert;
    t[162] = Api_Mat4Rotate;
    t[163] = Api_Mat4Translate;
    t[164] = Api_Mat4TransformPoint;
    t[165] = Api_Mat4TransformVec4;
    t[206] = Api_ClipRect;
    t[207] = Api_ClipPolygon;
    t[219] = Api_FloatArrayScale;
    t[220] = Api_FloatArrayAdd;
    t[221] = Api_FloatArrayClamp;
    t[222] = Api_FloatArrayReplace;
    t[223] = Api_ArrayRotate;
    t[224] = Api_FloatArrayStat<224, Stat::Mean>;
    t[225] = Api_FloatArrayStat<225, Stat::Min>;
    t[226] = Api_FloatArrayStat<226, Stat::Max>;
}

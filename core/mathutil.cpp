/*
 * Does vector and matrix arithmetic for 3D work, spline interpolation and resampling of 16-bit
 * sound. Matrices act on row vectors, so the left factor of a product applies first. The rotation
 * code builds on Math_MulMat44, which needs a separate output, and so goes through a temporary
 * matrix. Nothing is kept between calls.
 */
#include "core/mathutil.h"

#include <cmath>
#include <cstring>

namespace {

SKorvVec3 Sub(const SKorvVec3& a, const SKorvVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
SKorvVec3 Cross(const SKorvVec3& a, const SKorvVec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
f32 Dot(const SKorvVec3& a, const SKorvVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
f32 Length(const SKorvVec3& a) { return std::sqrt(Dot(a, a)); }

void Identity(f32* m) {
    std::memset(m, 0, 16 * sizeof(f32));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Multiplies r by the rotation whose non-identity elements sit at (i, i), (i, j), (j, i), (j, j).
void MulAxisRotation(f32* r, s32 i, s32 j, f32 angle) {
    f32 rot[16], out[16];
    Identity(rot);
    const f32 c = std::cos(angle), s = std::sin(angle);
    // A positive angle turns axis i toward axis j: with i = 0, j = 2 and 90 degrees, +X goes to
    // +Z.
    rot[4 * i + i] = c;
    rot[4 * i + j] = s;
    rot[4 * j + i] = -s;
    rot[4 * j + j] = c;
    Math_MulMat44(r, rot, out);
    std::memcpy(r, out, sizeof out);
}

}  // namespace

f32 Math_NormalizeVec3(SKorvVec3* v) {
    f32 len = Length(*v);
    if (len != 0.0f) {
        f32 inv = 1.0f / len;
        v->x *= inv;
        v->y *= inv;
        v->z *= inv;
    }
    return len;
}

f32 Math_Barycentric(SKorvVec3* outWeights, const SKorvVec3* a, const SKorvVec3* b, const SKorvVec3* c,
                     const SKorvVec3* p) {
    const SKorvVec3 n = Cross(Sub(*a, *b), Sub(*a, *c));
    const f32 len = Length(n);
    if (len == 0.0f) {
        *outWeights = {0.0f, 0.0f, 0.0f};
        return 0.0f;
    }
    // Each weight is a sub-triangle's area over the whole area, negative when its normal opposes
    // n. For a = (0,0), b = (1,0), c = (0,1), p = (0.25,0.25) the weights are 0.5, 0.25, 0.25.
    // They sum to 1 only while p lies in the triangle's plane.
    const SKorvVec3 A = Sub(*a, *p), B = Sub(*b, *p), C = Sub(*c, *p);
    auto weight = [&](const SKorvVec3& cr) { return Length(cr) / len * (Dot(cr, n) > 0.0f ? 1.0f : -1.0f); };
    *outWeights = {weight(Cross(B, C)), weight(Cross(C, A)), weight(Cross(A, B))};
    return outWeights->z;
}

void Math_MulMat44(const f32* a, const f32* b, f32* out) {
    for (s32 r = 0; r < 4; r++)
        for (s32 c = 0; c < 4; c++) {
            f32 sum = 0.0f;
            for (s32 k = 0; k < 4; k++) sum += a[4 * r + k] * b[4 * k + c];
            out[4 * r + c] = sum;
        }
}

void Math_RotateMat44(f32* m, f32 degrees, f32 x, f32 y, f32 z) {
    const f32 angle = degrees * 0.017453292f;
    f32 r[16], out[16];
    Identity(r);
    // x, y and z scale the angle separately and are not a normalised axis: 90 degrees with (1, 0,
    // 0.5) turns 90 about X, then 45 about Z.
    if (x != 0.0f) MulAxisRotation(r, 1, 2, angle * x);
    if (y != 0.0f) MulAxisRotation(r, 0, 2, angle * y);
    if (z != 0.0f) MulAxisRotation(r, 0, 1, angle * z);
    Math_MulMat44(r, m, out);
    std::memcpy(m, out, sizeof out);
}

f32 Math_TranslateMat44(f32* m, const SKorvVec3* t) {
    // Reads rows 0 to 2 and writes only row 3, so updating in place is sound.
    for (s32 j = 0; j < 3; j++) m[12 + j] += t->x * m[j] + t->y * m[4 + j] + t->z * m[8 + j];
    return m[14];
}

void Math_CatmullRom(SKorvVec3* out, const SKorvVec3* p0, const SKorvVec3* p1, const SKorvVec3* p2,
                     const SKorvVec3* p3, f32 t) {
    const f32 t2 = t * t, t3 = t2 * t;
    auto spline = [&](f32 a, f32 b, f32 c, f32 d) {
        return (1.5f * b - 0.5f * a - 1.5f * c + 0.5f * d) * t3 + (a - 2.5f * b + 2.0f * c - 0.5f * d) * t2 +
               (0.5f * c - 0.5f * a) * t + b;
    };
    *out = {spline(p0->x, p1->x, p2->x, p3->x), spline(p0->y, p1->y, p2->y, p3->y),
            spline(p0->z, p1->z, p2->z, p3->z)};
}

void Util_ResampleCubic16(s16* dst, s32 dstCount, const s16* src, s32 srcCount) {
    if (dstCount <= 0) return;
    if (srcCount <= 0) {
        std::memset(dst, 0, static_cast<size_t>(dstCount) * sizeof(s16));
        return;
    }
    dst[0] = src[0];
    const s32 last = srcCount - 1;
    for (s32 i = 1; i < dstCount; i++) {
        const f32 pos = static_cast<f32>(i) / static_cast<f32>(dstCount) * static_cast<f32>(srcCount);
        s32 j = static_cast<s32>(pos);
        // Float rounding with large counts can bring pos up to srcCount, so the index is held at
        // the last sample.
        if (j > last) j = last;
        f32 f = pos - static_cast<f32>(j);
        if (f > 1.0f) f = 1.0f;
        const f32 y1 = src[j];
        f32 value = y1;
        if (f > 0.0f) {
            const f32 y0 = src[j > 0 ? j - 1 : 0];
            const f32 y2 = src[j + 1 < last ? j + 1 : last];
            const f32 y3 = src[j + 2 < last ? j + 2 : last];
            // The cubic gives y1 at f = 0 and y2 at f = 1, so neighbouring segments join without a
            // step.
            const f32 a0 = y3 - y2 - y0 + y1;
            const f32 a1 = y0 - y1 - a0;
            const f32 a2 = y2 - y0;
            value = a0 * f * f * f + a1 * f * f + a2 * f + y1;
        }
        // The curve can overshoot its samples: 0, 32767, 32767, 0 at f = 0.5 gives about 40959,
        // which s16 cannot hold.
        if (value < -32768.0f) value = -32768.0f;
        if (value > 32767.0f) value = 32767.0f;
        dst[i] = static_cast<s16>(value);  // truncates toward zero
    }
}

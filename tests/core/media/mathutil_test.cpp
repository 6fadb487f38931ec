/*
 * Checks vector, matrix, spline, resampling, picture layout and text helpers against small inputs
 * whose results can be worked out by hand. Most tests walk a table of cases, call one helper per
 * row and compare its outputs. Outputs are often preset to a marker such as -1, 5 or 9, so that a
 * value left alone can be told from one written as zero. Exact comparison is used where the
 * arithmetic comes out exact, and a tolerance where rounding may enter. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/mathutil.h"

namespace {

TEST(Vec3, NormalizeAndBarycentric) {
    SKorvVec3 v{3, 0, 4};
    // The return value is the length before scaling: sqrt(9 + 16) = 5, giving 3/5 and 4/5.
    EXPECT_FLOAT_EQ(Math_NormalizeVec3(&v), 5.0f);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    // A zero vector has no direction; it stays zero and reports length 0 instead of being divided
    // by it.
    SKorvVec3 zero{0, 0, 0};
    EXPECT_EQ(Math_NormalizeVec3(&zero), 0.0f);
    EXPECT_EQ(zero.x, 0.0f);

    // The weights x, y, z belong to a, b, c and add up to 1. For (1, 1, 0), b and c each get 1/4,
    // as both legs are 4 long, and a gets the remaining 1/2.
    const SKorvVec3 a{0, 0, 0}, b{4, 0, 0}, c{0, 4, 0};
    struct Case {
        SKorvVec3 p, w;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}},
        {{4, 0, 0}, {0, 1, 0}},
        {{1, 1, 0}, {0.5f, 0.25f, 0.25f}},
        {{-4, 0, 0}, {2, -1, 0}},  // outside: a negative weight
    };
    for (const Case& k : cases) {
        SKorvVec3 w{};
        const f32 third = Math_Barycentric(&w, &a, &b, &c, &k.p);
        EXPECT_NEAR(w.x, k.w.x, 1e-6f);
        EXPECT_NEAR(w.y, k.w.y, 1e-6f);
        EXPECT_NEAR(w.z, k.w.z, 1e-6f);
        EXPECT_EQ(third, w.z);
    }
    SKorvVec3 w{9, 9, 9};
    const SKorvVec3 p{1, 1, 1};
    // Passing b twice collapses the triangle to a line, where the weights have no solution. The
    // starting 9s show that x and y are really cleared.
    EXPECT_EQ(Math_Barycentric(&w, &a, &b, &b, &p), 0.0f);  // degenerate
    EXPECT_EQ(w.x, 0.0f);
    EXPECT_EQ(w.y, 0.0f);
}

TEST(Mat44, RotateTranslateMultiply) {
    f32 m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    f32 keep[16];
    std::copy(m, m + 16, keep);
    // An axis of all zeros leaves the matrix bit for bit as it was, whatever the angle.
    Math_RotateMat44(m, 90, 0, 0, 0);
    for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], keep[i]);
    // Row 0 is the image of the x axis, so a quarter turn about z puts 1 in m[1] and -1 in m[4].
    Math_RotateMat44(m, 90, 0, 0, 1);
    EXPECT_NEAR(m[1], 1.0f, 1e-6f);   // (0, 1)
    EXPECT_NEAR(m[4], -1.0f, 1e-6f);  // (1, 0)
    EXPECT_NEAR(m[0], 0.0f, 1e-6f);

    // x = 0.5, z = 1 turns by half the angle about x, then the whole angle about z.
    f32 r[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Math_RotateMat44(r, 180, 0.5f, 0, 1);
    // Rx(90) x Rz(180): row 0 = (-1, 0, 0), row 1 = (0, 0, 1) x ... computed by hand.
    EXPECT_NEAR(r[0], -1.0f, 1e-6f);
    // Row 1 of Rx(90) is (0, 0, 1), which the turn about z leaves alone, so r[6] = 1. Row 2, (0,
    // -1, 0), turns by 180 degrees to (0, 1, 0), so r[9] = 1. Multiplying in the opposite order
    // would give -1 in both places.
    EXPECT_NEAR(r[5], 0.0f, 1e-6f);
    EXPECT_NEAR(r[6], 1.0f, 1e-6f);
    EXPECT_NEAR(r[9], 1.0f, 1e-6f);

    f32 t[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1};
    const SKorvVec3 d{1, 1, 1};
    // The offset goes through the matrix's own scale before it is added to the last row: 1 * 2 + 1
    // = 3, 1 * 3 + 1 = 4 and, for z, 1 * 4 + 1 = 5, the returned value.
    EXPECT_FLOAT_EQ(Math_TranslateMat44(t, &d), 5.0f);
    EXPECT_FLOAT_EQ(t[12], 3.0f);
    EXPECT_FLOAT_EQ(t[13], 4.0f);
    EXPECT_FLOAT_EQ(t[15], 1.0f);

    const f32 a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const f32 id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    f32 out[16];
    Math_MulMat44(a, id, out);
    for (int i = 0; i < 16; i++) EXPECT_EQ(out[i], a[i]);
    Math_MulMat44(a, a, out);
    // Each element is a row of the first matrix times a column of the second; out[7] is row 1 with
    // column 3.
    EXPECT_EQ(out[0], 1 * 1 + 2 * 5 + 3 * 9 + 4 * 13);
    EXPECT_EQ(out[7], 5 * 4 + 6 * 8 + 7 * 12 + 8 * 16);
}

TEST(CatmullRom, PassesThroughItsInnerPoints) {
    const SKorvVec3 p0{0, 0, 0}, p1{1, 2, 3}, p2{2, 4, 1}, p3{5, 0, 0};
    SKorvVec3 out{};
    // At t = 0 the curve is at p1 and at t = 1 at p2; p0 and p3 only shape the path in between.
    Math_CatmullRom(&out, &p0, &p1, &p2, &p3, 0.0f);
    EXPECT_FLOAT_EQ(out.y, 2.0f);
    Math_CatmullRom(&out, &p0, &p1, &p2, &p3, 1.0f);
    EXPECT_FLOAT_EQ(out.x, 2.0f);
    EXPECT_FLOAT_EQ(out.z, 1.0f);
    Math_CatmullRom(&out, &p0, &p1, &p2, &p3, 0.5f);
    // x: (1.5 - 0 - 3 + 2.5) / 8 + (0 - 2.5 + 4 - 2.5) / 4 + (1 - 0) / 2 + 1 = 1.375
    EXPECT_FLOAT_EQ(out.x, 1.375f);
}

TEST(ResampleCubic, ValuesAndEdges) {
    // pos = i * 0.5: at i = 1, j = 0, f = 0.5 with y0 = y1 = 0, y2 = 100, y3 = 200:
    // a0 = 100, a1 = -100, a2 = 100 -> 12.5 - 25 + 50 = 37.5 -> 37.
    const s16 ramp[4] = {0, 100, 200, 300};
    s16 out[8];
    Util_ResampleCubic16(out, 8, ramp, 4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 37);
    EXPECT_EQ(out[2], 100);  // f = 0: the sample itself
    EXPECT_EQ(out[6], 300);
    // i = 7: j = 3, f = 0.5 with y2 = y3 clamped to the last sample: 12.5 - 50 + 50 + 300 -> 312.
    EXPECT_EQ(out[7], 312);

    // Equal neighbours make a0, a1 and a2 zero, so a constant must come through exactly. Only
    // sample 0 differs; at i = 16 the position is 16 * 11025 / 48000 = 3.675, whose neighbours 2
    // to 5 no longer include it.
    std::vector<s16> constant(11025, -1234), up(48000, 0);
    constant[0] = 77;
    Util_ResampleCubic16(up.data(), 48000, constant.data(), 11025);
    EXPECT_EQ(up[0], 77);
    for (size_t i = 16; i < up.size(); i++) ASSERT_EQ(up[i], -1234) << i;

    // Overshoot past the 16-bit range clamps: at i = 7 of {0, 0, 0, 32767}, a0 = 32767,
    // a1 = -65534, a2 = 32767 give 4095.875 - 16383.5 + 16383.5 + 32767 = 36862.875.
    const s16 stepUp[4] = {0, 0, 0, 32767}, stepDown[4] = {0, 0, 0, -32768};
    Util_ResampleCubic16(out, 8, stepUp, 4);
    EXPECT_EQ(out[7], 32767);
    Util_ResampleCubic16(out, 8, stepDown, 4);
    EXPECT_EQ(out[7], -32768);  // -36864 before the clamp

    // Empty input or output: nothing read, nothing written past the destination.
    s16 guard[2] = {5, 5};
    Util_ResampleCubic16(guard, 0, ramp, 4);
    EXPECT_EQ(guard[0], 5);
    // Without source samples the destination is filled with silence, and the null source is not
    // read.
    Util_ResampleCubic16(guard, 2, nullptr, 0);
    EXPECT_EQ(guard[0], 0);
    EXPECT_EQ(guard[1], 0);
    Util_ResampleCubic16(nullptr, 0, nullptr, 0);
}

TEST(DisplaySize, Modes) {
    // Mode 5 fits the picture keeping its shape: 1080 / 240 = 4.5 gives 1440 x 1080, while for 640
    // x 480 in a square the width decides, 1000 / 640 * 480 = 750. Mode 6 takes the target size
    // whatever the shape.
    struct Case {
        f32 srcW, srcH, dstW, dstH;
        s32 mode;
        f32 w, h;
    } cases[] = {
        {320, 240, 1920, 1080, 0, 1280, 960},  // integer scale 4
        {320, 240, 1920, 1080, 5, 1440, 1080},
        {320, 240, 1920, 1080, 6, 1920, 1080},
        {320, 240, 1920, 1080, 3, 960, 720},
        {320, 240, 200, 100, 0, 320, 240},      // never below 1x
        {320, 200, 1920, 1080, 0, 1600, 1000},  // taller than the target: k = floor(1080 / 200) = 5
        {640, 480, 1000, 1000, 5, 1000, 750},
        {320, 240, 1920, 1080, 7, -1, -1},  // unknown: untouched
    };
    for (const Case& c : cases) {
        f32 w = -1, h = -1;
        Util_ComputeDisplaySize(&w, &h, c.srcW, c.srcH, c.dstW, c.dstH, c.mode);
        EXPECT_EQ(w, c.w) << c.srcW << "x" << c.srcH << " mode " << c.mode;
        EXPECT_EQ(h, c.h) << c.srcW << "x" << c.srcH << " mode " << c.mode;
    }
}

TEST(DisplayOffset, Anchors) {
    // A 100 x 50 picture in 400 x 300 with margins 10, 20.
    struct Case {
        // Centring gives (400 - 100) / 2 = 150 and (300 - 50) / 2 = 125, without margins. The far
        // edges give 400 - 100 - 10 = 290 and 300 - 50 - 20 = 230. Anchor 9 is unknown and, unlike
        // an unknown display mode, writes zeros.
        s32 anchor;
        f32 x, y;
    } cases[] = {
        {0, 150, 125}, {1, 10, 20}, {2, 10, 230}, {3, 290, 20}, {4, 290, 230},
        {5, 10, 125},  {6, 290, 125}, {7, 150, 20}, {8, 150, 230}, {9, 0, 0},
    };
    for (const Case& c : cases) {
        f32 x = -1, y = -1;
        Util_ComputeDisplayOffset(&x, &y, 100, 50, 400, 300, c.anchor, 10, 20);
        EXPECT_EQ(x, c.x) << c.anchor;
        EXPECT_EQ(y, c.y) << c.anchor;
    }
}

TEST(Ipv4Text, Table) {
    // The check is about shape: four groups of digits, with a colon accepted as a separator as
    // well as a dot. A colon after the fourth group may be followed by a port or by nothing, but a
    // trailing space fails.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"192.168.0.1", true}, {"192.168.0.1:44666", true}, {"1:2:3:4", true}, {"0.0.0.0", true},
        {"1.2.3.4:", true},    {"192.168.0", false},         {"1.2.3.4.5", false}, {"1234.1.1.1", false},
        {"", false},           {nullptr, false},             {"1..2.3", false},   {"a.b.c.d", false},
        {"1.2.3.4 ", false},   {"1.2.3.", false},            {"999.1.1.1", true},  // groups are not range-checked
    };
    for (const Case& c : cases) EXPECT_EQ(Util_IsIpv4Text(c.text), c.ok) << (c.text ? c.text : "(null)");
}

TEST(DiscExtensions, ListAndBounds) {
    ASSERT_EQ(Util_GetDiscExtCount(), 3u);
    EXPECT_STREQ(Util_GetDiscExt(0), L".cue");
    EXPECT_STREQ(Util_GetDiscExt(1), L".cdi");
    EXPECT_STREQ(Util_GetDiscExt(2), L".korvimg");
    // An index equal to the count yields null, so a loop may also stop on null.
    EXPECT_EQ(Util_GetDiscExt(3), nullptr);
}

// An empty string is valid text and succeeds; null is refused.
TEST(Clipboard, EmptyTextIsPlaced) {
    EXPECT_TRUE(Util_CopyToClipboard(L""));
    EXPECT_TRUE(Util_CopyToClipboard(L"Korvane"));
    EXPECT_FALSE(Util_CopyToClipboard(nullptr));
}

}  // namespace

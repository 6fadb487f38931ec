// Glyph distance fields on synthetic outlines: contour cleaning (collinear points, spikes, orientation), ear
// clipping of convex and concave contours, segment distances, and whole fields: a ring's hole falls off
// with the distance to its inner edge, the outer edge reaches half at the field's border, a straight edge
// made of a degenerate curve gives the same field as the line, a quadratic outline flattens smoothly.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "tests/ui/synthetic_font.h"
#include "ui/glyph_field.h"

namespace {

f64 TriangleArea(const std::vector<SOutlinePoint>& t) {
    f64 a = 0.0;
    for (size_t i = 0; i + 2 < t.size(); i += 3)
        a += std::fabs((t[i + 1].x - t[i].x) * (t[i + 2].y - t[i].y) - (t[i + 2].x - t[i].x) * (t[i + 1].y - t[i].y)) * 0.5;
    return a;
}

TEST(GlyphField, CleaningAndEarClipping) {
    // A clockwise square (y up) with a midpoint on one edge, a repeated point and a spike.
    std::vector<SOutlinePoint> square = {{0, 0}, {0, 5}, {0, 10}, {0, 10}, {10, 10}, {10, 0}, {5, 0}, {5, -4}, {5, 0}};
    SGlyphEdges e;
    Font_CleanOutline(square, e);
    EXPECT_TRUE(square.empty()) << "the contour is consumed";
    ASSERT_EQ(e.outer.size(), 6u) << "four corners, the first again, the separator";
    EXPECT_EQ(e.outer[5].x, kOutline_Separator);
    EXPECT_TRUE(e.hole.empty());
    EXPECT_EQ(e.fillTris.size(), 6u);
    EXPECT_DOUBLE_EQ(TriangleArea(e.fillTris), 100.0);

    // Counter-clockwise: a hole, turned clockwise.
    std::vector<SOutlinePoint> hole = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    Font_CleanOutline(hole, e);
    ASSERT_EQ(e.hole.size(), 6u);
    EXPECT_EQ(e.hole[0].x, 0.0);
    EXPECT_EQ(e.hole[0].y, 4.0);
    EXPECT_EQ(e.hole[1].x, 4.0);
    EXPECT_EQ(e.hole[1].y, 4.0);
    EXPECT_DOUBLE_EQ(TriangleArea(e.holeTris), 16.0);

    // A concave L: every triangle inside, together the whole area.
    SGlyphEdges l;
    std::vector<SOutlinePoint> ell = {{0, 0}, {0, 10}, {4, 10}, {4, 4}, {10, 4}, {10, 0}};
    Font_CleanOutline(ell, l);
    EXPECT_EQ(l.fillTris.size(), 12u);
    EXPECT_DOUBLE_EQ(TriangleArea(l.fillTris), 64.0);
}

TEST(GlyphField, SegmentDistance) {
    const std::vector<SOutlinePoint> edges = {{0, 0}, {0, 10}, {10, 10}, {0, 0}, {kOutline_Separator, kOutline_Separator},
                                              {20, 0}, {30, 0}, {20, 0}, {kOutline_Separator, kOutline_Separator}};
    EXPECT_EQ(Font_SegmentDistance(edges, 0, 0, {5, 5}), DBL_MAX);
    EXPECT_DOUBLE_EQ(Font_SegmentDistance(edges, 0, 5, {-3, 5}), 9.0);
    EXPECT_DOUBLE_EQ(Font_SegmentDistance(edges, 0, 5, {0, 14}), 16.0) << "clamped to the segment's end";
    EXPECT_DOUBLE_EQ(Font_SegmentDistance(edges, 5, 4, {25, 2}), 4.0);
    // Across the separator no segment joins the two sequences.
    EXPECT_DOUBLE_EQ(Font_SegmentDistance(edges, 0, 9, {15, 0}), 25.0);
}

// Field of a native outline at size 14, glyph scale 1, generation scale 2: margin 7, spread 7.
SGlyphField Field(const std::vector<u8>& outline, u32 bbx, u32 bby) {
    SGlyphMetrics m;
    m.blackBoxX = bbx;
    m.blackBoxY = bby;
    SGlyphField f;
    Font_FieldFromOutline(outline.data(), outline.size(), m, 1.0, 2.0, 7, 7.0f, &f);
    return f;
}
// The value at a point in units (the box's minimum at minX, minY).
u8 At(const SGlyphField& f, f64 minX, f64 minY, f64 x, f64 y) {
    const u32 H = f.inkHeight + 14;
    const s32 k = static_cast<s32>(std::lround((x - minX) * 2 + 7)), j = static_cast<s32>(std::lround((y - minY) * 2 + 7));
    return f.bitmap[static_cast<size_t>(4 + (H - 1 - j)) * f.stride + 4 + k];
}

TEST(GlyphField, RingAndEdges) {
    std::vector<u8> o;
    synthetic_font::AddPolygon(o, {{1, 0}, {1, 10}, {7, 10}, {7, 0}});
    synthetic_font::AddPolygon(o, {{3, 3}, {5, 3}, {5, 7}, {3, 7}});
    const SGlyphField f = Field(o, 6, 10);
    ASSERT_FALSE(f.bitmap.empty());
    EXPECT_EQ(f.inkWidth, 14u);
    EXPECT_EQ(f.inkHeight, 22u);
    EXPECT_EQ(f.stride % 4, 0u);
    EXPECT_EQ(f.stride, (14u + 14 + 11) & ~3u);
    EXPECT_EQ(At(f, 1, 0, 2, 5), 255) << "on the ring";
    EXPECT_EQ(At(f, 1, 0, 4, 5), static_cast<u8>((1.0f - 1.0f / 7.0f) * 255.0f)) << "hole centre, 1 from its edge";
    EXPECT_EQ(At(f, 1, 0, 4, 3.5), static_cast<u8>((1.0f - 0.5f / 7.0f) * 255.0f));
    EXPECT_LT(At(f, 1, 0, 4, 5), At(f, 1, 0, 4, 3.5)) << "the hole is hollow: lower further in";
    EXPECT_EQ(At(f, 1, 0, -2.5, 5), 127) << "3.5 units outside: half the spread";
    EXPECT_EQ(f.bitmap[0], 0) << "the border stays empty";

    // A straight edge drawn as a cubic whose control points lie on it gives the line's field.
    std::vector<u8> curved;
    {
        // Rewrite the first polygon: a line to (1, 10), a cubic to (7, 10) along the edge, a line back.
        auto put16 = [&](u32 v) { curved.push_back(static_cast<u8>(v)); curved.push_back(static_cast<u8>(v >> 8)); };
        auto fixed = [&](s32 v) { put16(0); put16(static_cast<u16>(static_cast<s16>(v))); };
        const u32 cb = 16 + (4 + 8) + (4 + 24) + (4 + 8);
        put16(cb); put16(0); put16(24); put16(0);
        fixed(1); fixed(0);
        put16(1); put16(1); fixed(1); fixed(10);
        put16(3); put16(3); fixed(3); fixed(10); fixed(5); fixed(10); fixed(7); fixed(10);
        put16(1); put16(1); fixed(7); fixed(0);
    }
    std::vector<u8> plain;
    synthetic_font::AddPolygon(plain, {{1, 0}, {1, 10}, {7, 10}, {7, 0}});
    EXPECT_EQ(Field(curved, 6, 10).bitmap, Field(plain, 6, 10).bitmap);

    // A diamond of quadratic splines: inside full, the corner region graded, symmetric left to right.
    std::vector<u8> q;
    {
        auto put16 = [&](u32 v) { q.push_back(static_cast<u8>(v)); q.push_back(static_cast<u8>(v >> 8)); };
        auto fixed = [&](s32 v) { put16(0); put16(static_cast<u16>(static_cast<s16>(v))); };
        const u32 cb = 16 + 4 + 8 * 8;
        put16(cb); put16(0); put16(24); put16(0);
        fixed(5); fixed(0);
        put16(2); put16(8);
        const s32 pts[8][2] = {{0, 0}, {0, 5}, {0, 10}, {5, 10}, {10, 10}, {10, 5}, {10, 0}, {5, 0}};
        for (const auto& p : pts) { fixed(p[0]); fixed(p[1]); }
    }
    const SGlyphField round = Field(q, 10, 10);
    ASSERT_FALSE(round.bitmap.empty());
    EXPECT_EQ(At(round, 0, 0, 5, 5), 255);
    EXPECT_NEAR(At(round, 0, 0, -1, 5), 218, 1) << "1 outside the flat side";
    EXPECT_NEAR(At(round, 0, 0, -1, 5), At(round, 0, 0, 11, 5), 1);
    const u8 corner = At(round, 0, 0, 0.5, 9.5);
    EXPECT_GT(corner, 0);
    EXPECT_LT(corner, 255) << "the rounded corner leaves the box's corner outside";
    EXPECT_NEAR(corner, At(round, 0, 0, 9.5, 9.5), 1);

    // No outline, no bitmap; an outline that does not fit its buffer is read no further than it goes.
    EXPECT_TRUE(Field({}, 0, 0).bitmap.empty());
    std::vector<u8> cut = o;
    cut.resize(20);
    EXPECT_TRUE(Field(cut, 6, 10).bitmap.empty());
}

}  // namespace

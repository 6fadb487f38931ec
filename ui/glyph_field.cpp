// Distance fields of glyph outlines: flattening, contour cleaning, ear clipping and sampling.
#include "ui/glyph_field.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Squared tolerances avoid square roots: 1e-5 is a distance of about 0.003 in scaled outline
// units.
constexpr f64 kNearSq = 1e-5;       // points this close (squared) are one
// Compared with the dot product of two unit vectors; 0.999999 is the cosine of about 0.08 degrees.
constexpr f64 kStraight = 0.999999; // directions this aligned continue a line
// Squared, so a dropped point may lie up to 0.01 from the line that replaces it.
constexpr f64 kLineSq = 1e-4;       // simplification tolerance (squared)
constexpr f64 kParallelSq = 1e-7;
// Fractions along a segment outside this range count as its ends, so segments that only share an
// end point do not cross.
constexpr f64 kEdgeLo = 1e-5, kEdgeHi = 0.99999;

bool IsSeparator(const SOutlinePoint& p) { return p.x == kOutline_Separator; }
f64 DistSq(SOutlinePoint a, SOutlinePoint b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }
// Coincident points give the zero vector, whose dot products are 0 and so never pass the kStraight
// tests.
SOutlinePoint Unit(SOutlinePoint from, SOutlinePoint to) {
    SOutlinePoint d{to.x - from.x, to.y - from.y};
    const f64 len = std::sqrt(d.x * d.x + d.y * d.y);
    if (len > 0.0) d = {d.x / len, d.y / len};
    return d;
}
// Positive when p lies left of a -> b with y up: a = (0,0), b = (1,0), p = (0,1) gives 1. Inside a
// clockwise triangle all three edges therefore give negative values.
f64 Cross(SOutlinePoint a, SOutlinePoint b, SOutlinePoint p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// Squared distance of p to the infinite line through a and b (to a itself when they coincide).
f64 LineDistSq(SOutlinePoint a, SOutlinePoint b, SOutlinePoint p) {
    const f64 dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
    if (len == 0.0) return DistSq(a, p);
    const f64 c = dx * (p.y - a.y) - dy * (p.x - a.x);
    return c * c / len;
}

// Treats the contour as a ring and repeats until a pass removes nothing, since each removal gives
// the neighbours new directions. A point goes when it nearly equals the next one, continues a
// straight line, or is the tip of a spike whose two sides fold onto each other. One or two points
// always meet one of these tests, so the result is either empty or has at least three points.
void DropDegenerate(std::vector<SOutlinePoint>& pts) {
    bool dropped = true;
    while (dropped && !pts.empty()) {
        dropped = false;
        for (size_t i = 0; i < pts.size();) {
            const size_t n = pts.size();
            const SOutlinePoint prev = pts[(i + n - 1) % n], pt = pts[i], next = pts[(i + 1) % n];
            const SOutlinePoint a = Unit(prev, pt), b = Unit(pt, next);
            const SOutlinePoint c = Unit(next, pt);
            const bool drop = DistSq(pt, next) <= kNearSq || a.x * b.x + a.y * b.y > kStraight ||
                              c.x * a.x + c.y * a.y > kStraight || DistSq(prev, next) <= kNearSq;
            if (drop) {
                // The index stays put, because the following point has moved into this slot and
                // must be tested against its new neighbour.
                pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(i));
                dropped = true;
                if (pts.empty()) break;
            } else {
                ++i;
            }
        }
    }
}

// Greedy line fitting: from each kept point v the chord is stretched until some skipped point lies
// too far from it, then the last end that worked is kept. For (0,0), (1,0), (2,0), (2,2), (0,2)
// the chord from point 0 to 2 passes and to 3 fails, so point 1 is dropped and point 2 kept. Point
// 0 always stays.
void Simplify(std::vector<SOutlinePoint>& pts) {
    const size_t n = pts.size();
    if (n <= 2) return;
    auto passes = [&](size_t v, size_t e) {
        const SOutlinePoint a = pts[v], b = pts[e % n];
        for (size_t k = v + 1; k < e; ++k) {
            if (LineDistSq(a, b, pts[k % n]) > kLineSq) return false;
        }
        return true;
    };
    std::vector<SOutlinePoint> kept{pts[0]};
    size_t v = 0;
    while (v < n - 1) {
        size_t e = v + 2;
        bool failed = false;
        // e may reach n, which wraps to point 0, so the closing stretch of the contour is tested
        // too.
        for (; e <= n; ++e) {
            if (!passes(v, e)) {
                failed = true;
                break;
            }
        }
        if (!failed) break;  // the ends ran back to point 0: the points after v lie on its line
        v = e - 1;
        kept.push_back(pts[v]);
    }
    pts.swap(kept);
}

// Does the diagonal p0 -> p2 cross an edge of the contour?
bool DiagonalBlocked(const std::vector<SOutlinePoint>& pts, SOutlinePoint p0, SOutlinePoint p2) {
    const SOutlinePoint d{p2.x - p0.x, p2.y - p0.y};
    const f64 dd = d.x * d.x + d.y * d.y;
    const size_t n = pts.size();
    for (size_t j = 0; j < n; ++j) {
        const SOutlinePoint a = pts[j], b = pts[(j + 1) % n];
        const SOutlinePoint e{b.x - a.x, b.y - a.y};
        const f64 denom = d.x * e.y - d.y * e.x;
        const SOutlinePoint ap{a.x - p0.x, a.y - p0.y};
        if (denom != 0.0) {
            // Solves p0 + t d = a + u e by cross products. The diagonal (0,0) -> (2,2) against the
            // edge (0,2) -> (2,0) gives t = u = 0.5 and is blocked.
            const f64 t = (ap.x * e.y - ap.y * e.x) / denom;
            const f64 u = (ap.x * d.y - ap.y * d.x) / denom;
            if (t >= kEdgeLo && t <= kEdgeHi && u >= kEdgeLo && u <= kEdgeHi) return true;
            continue;
        }
        if (dd == 0.0 || LineDistSq(p0, p2, a) > kParallelSq) continue;
        // For an edge on the diagonal's own line, lo and hi are its ends as fractions of the
        // diagonal. An edge that covers it exactly (0 to 1) does not block, so a three-point
        // contour can still become its one triangle; an edge from 0 to 0.5 does block.
        f64 lo = (ap.x * d.x + ap.y * d.y) / dd;
        f64 hi = ((b.x - p0.x) * d.x + (b.y - p0.y) * d.y) / dd;
        if (lo > hi) std::swap(lo, hi);
        if (lo <= 0.0 && 0.0 <= hi) {
            if (hi >= kEdgeLo && (lo <= -kEdgeLo || 1.0 - hi >= kEdgeLo)) return true;
        } else if (lo >= kEdgeLo && lo <= kEdgeHi) {
            return true;
        }
    }
    return false;
}

// Cuts triangles from a clockwise contour and appends them to tris, three points each; n points
// give at most n - 2 triangles. Corners come from the shrinking copy w, but the containment and
// diagonal tests use the full contour, so points already cut off still count.
void EarClip(const std::vector<SOutlinePoint>& pts, std::vector<SOutlinePoint>& tris) {
    std::vector<SOutlinePoint> w = pts;
    size_t i = 0, fails = 0;
    while (w.size() >= 3) {
        const size_t k = w.size();
        const SOutlinePoint p0 = w[i], p1 = w[(i + 1) % k], p2 = w[(i + 2) % k];
        // Accepts a clockwise or flat corner; a reflex corner turns the other way and cannot be an
        // ear.
        bool ear = (p2.x - p0.x) * (p1.y - p0.y) - (p1.x - p0.x) * (p2.y - p0.y) >= 0.0;
        for (size_t q = 0; ear && q < pts.size(); ++q) {
            const SOutlinePoint s = pts[q];
            // Strict comparisons keep the triangle's own corners, which are also in pts, from
            // blocking it.
            if (Cross(p0, p1, s) < 0.0 && Cross(p1, p2, s) < 0.0 && Cross(p2, p0, s) < 0.0) ear = false;
        }
        if (ear && DiagonalBlocked(pts, p0, p2)) ear = false;
        if (ear) {
            tris.push_back(p0);
            tris.push_back(p1);
            tris.push_back(p2);
            const size_t removed = (i + 1) % k;
            w.erase(w.begin() + static_cast<std::ptrdiff_t>(removed));
            // Removing index 0 from the end of the ring shifts p0 down by one; following it keeps
            // i on the same point.
            if (removed < i) --i;
            if (!w.empty()) i %= w.size();
            fails = 0;
        } else {
            // More failures in a row than there are points means a whole round found no ear.
            // Stopping here keeps a contour that cannot be cut further from looping forever, and
            // its remainder gets no triangles.
            if (++fails > k) break;
            i = (i + 1) % k;
        }
    }
}

// Evaluates a cubic Bezier in power form at 32 evenly spaced parameters, both ends included.
// Joined segments thus repeat their common point, which DropDegenerate later removes.
void Sample(SOutlinePoint p0, SOutlinePoint p1, SOutlinePoint p2, SOutlinePoint p3, std::vector<SOutlinePoint>& out) {
    const SOutlinePoint c{3.0 * (p1.x - p0.x), 3.0 * (p1.y - p0.y)};
    const SOutlinePoint b{3.0 * (p2.x - p1.x) - c.x, 3.0 * (p2.y - p1.y) - c.y};
    const SOutlinePoint a{p3.x - p0.x - c.x - b.x, p3.y - p0.y - c.y - b.y};
    for (int k = 0; k <= 31; ++k) {
        const f64 t = k / 31.0;
        out.push_back({p0.x + c.x * t + b.x * t * t + a.x * t * t * t, p0.y + c.y * t + b.y * t * t + a.y * t * t * t});
    }
}

// Reads a native outline into points and runs; quadratic B-splines become cubic segments.
void ReadOutline(const u8* data, size_t bytes, f64 gs, std::vector<SOutlinePoint>& points,
                 std::vector<SOutlineRun>& runs) {
    auto u16At = [&](size_t at) { return static_cast<u32>(data[at] | (data[at + 1] << 8)); };
    auto u32At = [&](size_t at) { return u16At(at) | (u16At(at + 2) << 16); };
    // 16.16 fixed point: a 16-bit fraction then a signed 16-bit value.
    auto fixedAt = [&](size_t at) {
        return (static_cast<s16>(u16At(at + 2)) + u16At(at) / 65535.0) * gs;
    };
    auto pointAt = [&](size_t at) { return SOutlinePoint{fixedAt(at), fixedAt(at + 4)}; };
    size_t at = 0;
    while (at + 16 <= bytes) {
        const u32 cb = u32At(at);
        // The lower bound guarantees progress, as a size of 0 would repeat the same header;
        // comparing with bytes - at avoids overflow in at + cb.
        if (cb < 16 || cb > bytes - at) break;  // a polygon header that does not fit ends the outline
        const size_t end = at + cb;
        SOutlinePoint current = pointAt(at + 8);
        bool first = true;
        size_t c = at + 16;
        while (c + 4 <= end) {
            const s32 type = static_cast<s32>(u16At(c));
            const u32 count = u16At(c + 2);
            if (c + 4 + static_cast<size_t>(count) * 8 > end) break;
            SOutlineRun run{static_cast<s32>(points.size()), 0, type == kCurve_Line ? kCurve_Line : kCurve_CSpline,
                            static_cast<u8>(first)};
            // Native curve records omit their start point, so each run begins with the pen
            // position left by the one before it.
            points.push_back(current);
            if (type == kCurve_QSpline && count >= 2) {
                for (u32 i = 0; i + 1 < count; ++i) {
                    const SOutlinePoint q = pointAt(c + 4 + i * 8);
                    const SOutlinePoint next = pointAt(c + 4 + (i + 1) * 8);
                    // Between two control points the spline passes through their midpoint; only
                    // the last point of the record is a real end. With points A, B, C the segments
                    // end at (A + B) / 2 and at C.
                    const SOutlinePoint e = i + 2 == count ? next : SOutlinePoint{(q.x + next.x) * 0.5, (q.y + next.y) * 0.5};
                    // Raises the quadratic to an equal cubic: each control point lies two thirds
                    // of the way from its end to q. For 0, 3, 6 on one axis the controls are 2 and
                    // 4.
                    points.push_back({current.x + 2.0 / 3.0 * (q.x - current.x), current.y + 2.0 / 3.0 * (q.y - current.y)});
                    points.push_back({q.x + (e.x - q.x) / 3.0, q.y + (e.y - q.y) / 3.0});
                    points.push_back(e);
                    current = e;
                }
            } else {
                // A control point without an end point forms no curve, so its points are joined by
                // straight lines.
                if (type == kCurve_QSpline) run.curveType = kCurve_Line;
                for (u32 i = 0; i < count; ++i) points.push_back(pointAt(c + 4 + i * 8));
                if (count) current = points.back();
            }
            run.pointCount = static_cast<s32>(points.size()) - run.firstPoint;
            runs.push_back(run);
            first = false;
            c += 4 + static_cast<size_t>(count) * 8;
        }
        at = end;
    }
}

}  // namespace

// Takes the points out of contour, leaving it empty, and files the cleaned result under hole or
// outer by the sign of its area. Both lists and both triangle sets only grow, so index ranges
// recorded earlier stay valid.
void Font_CleanOutline(std::vector<SOutlinePoint>& contour, SGlyphEdges& edges) {
    std::vector<SOutlinePoint> pts;
    pts.swap(contour);
    DropDegenerate(pts);
    Simplify(pts);
    if (pts.empty()) return;
    f64 area = 0.0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const SOutlinePoint a = pts[i], b = pts[(i + 1) % pts.size()];
        area += a.x * b.y - b.x * a.y;
    }
    area *= 0.5;
    // With y up a positive area runs counterclockwise, which marks a hole, as TrueType outer
    // contours run clockwise. Reversing must precede EarClip, whose tests hold for clockwise
    // points only.
    const bool hole = area > 0.0;
    if (hole) std::reverse(pts.begin(), pts.end());  // every contour runs clockwise from here on
    std::vector<SOutlinePoint>& list = hole ? edges.hole : edges.outer;
    list.insert(list.end(), pts.begin(), pts.end());
    // Repeating the first point makes the closing edge an ordinary segment, and the separator
    // stops a segment from joining two contours. A triangle takes five entries.
    if (pts.back().x != pts.front().x || pts.back().y != pts.front().y) list.push_back(pts.front());
    list.push_back({kOutline_Separator, kOutline_Separator});
    EarClip(pts, hole ? edges.holeTris : edges.fillTris);
}

// Returns the squared distance from s to the nearest segment in the range, or DBL_MAX when it has
// none.
f64 Font_SegmentDistance(const std::vector<SOutlinePoint>& edges, s32 start, s32 count, SOutlinePoint s) {
    f64 best = DBL_MAX;
    const size_t n = edges.size();
    for (s32 i = start; i < start + count; ++i) {
        const SOutlinePoint a = edges[static_cast<size_t>(i)];
        const SOutlinePoint b = edges[(static_cast<size_t>(i) + 1) % n];
        if (IsSeparator(a) || IsSeparator(b)) continue;
        const f64 dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
        f64 t = len > 0.0 ? ((s.x - a.x) * dx + (s.y - a.y) * dy) / len : 0.0;
        // Clamping limits the line to the segment: for (0,0) -> (4,0) and s = (6,1), t falls from
        // 1.5 to 1 and the result is 4 + 1 = 5.
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, DistSq({a.x + t * dx, a.y + t * dy}, s));
    }
    return best;
}

// Turns the outline into runs, contours and shapes, then samples the distance to the ink for each
// pixel. With no outer contour, or a field too large for a page, the bitmap stays empty and the
// metrics remain set.
void Font_FieldFromOutline(const u8* outline, size_t bytes, const SGlyphMetrics& metrics, f64 gs, f64 G, s32 p,
                           f32 Z, SGlyphField* out) {
    out->metrics = metrics;
    out->bitmap.clear();
    out->stride = out->rows = out->inkWidth = out->inkHeight = 0;
    std::vector<SOutlinePoint> points;
    std::vector<SOutlineRun> runs;
    ReadOutline(outline, bytes, gs, points, runs);

    SGlyphEdges edges;
    std::vector<SGlyphShape> shapes;
    SGlyphShape open{};
    std::vector<SOutlinePoint> contour;
    auto sizes = [&](SGlyphShape& s) {
        s.fillCount = static_cast<s32>(edges.fillTris.size() / 3) - s.fillStart;
        s.holeCount = static_cast<s32>(edges.holeTris.size() / 3) - s.holeStart;
        s.outerCount = static_cast<s32>(edges.outer.size()) - s.outerStart;
        s.holeEdgeCount = static_cast<s32>(edges.hole.size()) - s.holeEdgeStart;
    };
    auto flush = [&]() {
        if (contour.empty()) return;
        // Measured before the new contour is added, so the closed shape does not include it.
        // Outer, hole, outer gives two shapes; outer, outer, hole gives one.
        SGlyphShape before = open;
        sizes(before);
        const size_t outerBefore = edges.outer.size();
        Font_CleanOutline(contour, edges);
        contour.clear();
        // An outer contour after holes starts the next shape: its holes follow it.
        if (edges.outer.size() > outerBefore && before.holeEdgeCount > 0) {
            shapes.push_back(before);
            open = SGlyphShape{static_cast<s32>(before.fillStart + before.fillCount), 0,
                               static_cast<s32>(before.holeStart + before.holeCount), 0,
                               static_cast<s32>(outerBefore), 0,
                               static_cast<s32>(before.holeEdgeStart + before.holeEdgeCount), 0};
        }
    };
    for (const SOutlineRun& run : runs) {
        if (run.firstOfPolygon) flush();
        const SOutlinePoint* r = points.data() + run.firstPoint;
        if (run.curveType == kCurve_Line) {
            contour.insert(contour.end(), r, r + run.pointCount);
            continue;
        }
        // Neighbouring segments share a point: seven points give segments 0..3 and 3..6. Points
        // that do not complete a segment are skipped.
        for (s32 k = 1; k + 2 < run.pointCount; k += 3) Sample(r[k - 1], r[k], r[k + 1], r[k + 2], contour);
    }
    flush();
    sizes(open);
    if (open.outerCount > 0) shapes.push_back(open);

    f64 minX = DBL_MAX, minY = DBL_MAX, maxX = -DBL_MAX, maxY = -DBL_MAX;
    for (const SOutlinePoint& q : edges.outer) {
        if (IsSeparator(q)) continue;
        minX = std::min(minX, q.x);
        maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y);
        maxY = std::max(maxY, q.y);
    }
    if (minX > maxX) return;
    const s32 extentX = std::max(static_cast<s32>(metrics.blackBoxX + 1), static_cast<s32>(maxX - minX + 0.5));
    const s32 extentY = std::max(static_cast<s32>(metrics.blackBoxY + 1), static_cast<s32>(maxY - minY + 0.5));
    const u32 w = static_cast<u32>(extentX * gs * G + 0.5), h = static_cast<u32>(extentY * gs * G + 0.5);
    const u32 W = w + 2 * static_cast<u32>(p), H = h + 2 * static_cast<u32>(p);
    // A field larger than an atlas page can never be placed.
    if (W + 11 > kFontCache_PageSize || H + 11 > kFontCache_PageSize) return;
    out->inkWidth = w;
    out->inkHeight = h;
    // Leaves 4 empty pixels before the field and at least 4 after it, rounded up to a multiple of
    // 4: W = 30 gives 40.
    out->stride = (W + 11) & ~3u;
    out->rows = (H + 11) & ~3u;
    out->bitmap.assign(static_cast<size_t>(out->stride) * out->rows, 0);

    auto inside = [](const std::vector<SOutlinePoint>& tris, s32 start, s32 count, SOutlinePoint s) {
        for (s32 t = start; t < start + count; ++t) {
            const SOutlinePoint* v = &tris[static_cast<size_t>(t) * 3];
            // Points on an edge count as inside, so the diagonals shared by two triangles leave no
            // gaps.
            if (Cross(v[0], v[1], s) <= 0.0 && Cross(v[1], v[2], s) <= 0.0 && Cross(v[2], v[0], s) <= 0.0) return true;
        }
        return false;
    };
    for (u32 j = 0; j < H; ++j) {
        for (u32 k = 0; k < W; ++k) {
            // Pixel p falls on the ink's minimum, and each pixel step is 1 / G outline units.
            const SOutlinePoint s{minX + (static_cast<f64>(k) - p) / G, minY + (static_cast<f64>(j) - p) / G};
            f64 d2 = DBL_MAX;
            for (const SGlyphShape& shape : shapes) {
                f64 sd;
                // Holes are tested first because the outer contour's triangles cover them too.
                // Taking the smallest distance over the shapes lets an island inside a hole still
                // count as ink.
                if (inside(edges.holeTris, shape.holeStart, shape.holeCount, s))
                    sd = Font_SegmentDistance(edges.hole, shape.holeEdgeStart, shape.holeEdgeCount, s);
                else if (inside(edges.fillTris, shape.fillStart, shape.fillCount, s))
                    sd = 0.0;
                else
                    sd = Font_SegmentDistance(edges.outer, shape.outerStart, shape.outerCount, s);
                d2 = std::min(d2, sd);
                if (d2 == 0.0) break;
            }
            if (d2 == DBL_MAX) continue;
            // Ink gives 255 and the value falls linearly to 0 at distance Z: distance 2 with Z = 8
            // gives 191.
            const f32 v = (1.0f - std::clamp(static_cast<f32>(std::sqrt(d2)) / Z, 0.0f, 1.0f)) * 255.0f;
            // Outline y points up while bitmap rows run down, so j = 0 goes to the bottom row
            // inside the border: row 23 for H = 20.
            out->bitmap[static_cast<size_t>(4 + (H - 1 - j)) * out->stride + 4 + k] = static_cast<u8>(v);
        }
    }
}

// Returns true even for a character without an outline; an empty bitmap marks that case, and the
// metrics still carry whatever the source filled in.
bool Font_BuildGlyphField(IGlyphSource* source, u16 character, f64 gs, f64 G, s32 p, f32 Z, SGlyphField* out) {
    *out = SGlyphField{};
    std::vector<u8> outline;
    SGlyphMetrics metrics;
    const bool has = source->Outline(character, &metrics, &outline);
    out->metrics = metrics;
    if (!has || outline.empty()) return true;
    Font_FieldFromOutline(outline.data(), outline.size(), metrics, gs, G, p, Z, out);
    return true;
}

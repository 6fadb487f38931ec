#pragma once
// One glyph's distance field from its outline: the native outline (quadratic and cubic curves in 16.16
// points) is flattened, each contour cleaned, sorted into fill or hole by its orientation and triangulated by
// ear clipping; contours group into shapes of fill and holes. Every field pixel then takes its distance to
// the nearest outline edge, 255 inside, falling to 0 at the spread outside.
#include <vector>

#include "core/types.h"
#include "ui/font_cache.h"

struct SOutlinePoint {
    f64 x, y;
};
// The separator that ends each closed sequence of an edge list.
constexpr f64 kOutline_Separator = 1.7976931348623157e308;

struct SOutlineRun {
    s32 firstPoint;
    s32 pointCount;
    s32 curveType;      // kCurve_Line, kCurve_QSpline or kCurve_CSpline (GDI's TT_PRIM_* numbers)
    u8 firstOfPolygon;
};
enum : s32 { kCurve_Line = 1, kCurve_QSpline = 2, kCurve_CSpline = 3 };

struct SGlyphShape {
    s32 fillStart, fillCount;    // fill triangles
    s32 holeStart, holeCount;    // hole triangles
    s32 outerStart, outerCount;  // outer-edge points
    s32 holeEdgeStart, holeEdgeCount;
};

struct SGlyphEdges {
    std::vector<SOutlinePoint> outer, hole;        // closed sequences, each ending in a separator
    std::vector<SOutlinePoint> fillTris, holeTris;  // three points a triangle
};

struct SGlyphField {
    SGlyphMetrics metrics;
    std::vector<u8> bitmap;  // stride x rows, empty without outer edges
    u32 stride = 0, rows = 0;
    u32 inkWidth = 0, inkHeight = 0;
};

// Cleans one closed contour (consumed) and appends its edges and triangles to the lists of its orientation.
void Font_CleanOutline(std::vector<SOutlinePoint>& contour, SGlyphEdges& edges);
// Squared distance from the point to the nearest segment of edges[start, start + count); largest double when
// the range is empty.
f64 Font_SegmentDistance(const std::vector<SOutlinePoint>& edges, s32 start, s32 count, SOutlinePoint point);
// The field of a native outline: gs glyph scale, G generation scale, p margin in pixels, Z spread in units.
// The bitmap stays empty when the outline has no outer edges.
void Font_FieldFromOutline(const u8* outline, size_t bytes, const SGlyphMetrics& metrics, f64 gs, f64 G, s32 p,
                           f32 Z, SGlyphField* out);
// One glyph through a glyph source: metrics and, with an outline, the field.
bool Font_BuildGlyphField(IGlyphSource* source, u16 character, f64 gs, f64 G, s32 p, f32 Z, SGlyphField* out);

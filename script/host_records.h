#pragma once
// Records that scripts hand the drawing host functions, as they lie in guest memory (little-endian, 4-byte
// fields, guest addresses as u32).
#include "core/types.h"

// Api_DrawText (181).
struct SVmTextRecord {
    f32 x, y, scale;
    u32 text, colour, layoutFlags;
    f32 layoutValue;
};
// Api_DrawQuad (183): the texture handle first (0: untextured).
struct SVmQuadRecord {
    u64 texture;
    f32 x, y, width, height;
    u32 topColour, bottomColour;
};
// Api_DrawFramedBox (184).
struct SVmBoxRecord {
    f32 x, y, width, height;
    u32 fill, secondFill;
    f32 outlineWidth;
    u32 outline;
};
// Api_DrawPolyline (185): the values after the width go to the video plug-in's polyline slot as they are.
struct SVmPolylineRecord {
    u32 points, count;
    f32 width;
    u32 colour;
    f32 value16, value20;
    u32 secondColour;
    f32 value28;
};
static_assert(sizeof(SVmTextRecord) == 28 && sizeof(SVmQuadRecord) == 32 && sizeof(SVmBoxRecord) == 32 &&
                  sizeof(SVmPolylineRecord) == 32,
              "the guest's record layouts");

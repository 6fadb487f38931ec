#pragma once
// What a script attaches to an object hook, as the script host encodes it in the hook's draw
// batches and image layers (blitter/op_layers.h): a header and then the vertices or pixels.
#include "core/types.h"

// One polygon: the header, then vertexCount vertices.
struct SVmDrawRecord {
    u32 vertexCount;
    u32 value;
    u8 options[5];  // the poly record's flags bits 0, 1, 4, 2, 3
    u8 reserved[3];
    s32 value2;
};
struct SVmDrawVertex {
    f32 x, y, z;
    f32 u, v;
    u32 colour;  // RGBA, red in the lowest byte
};
// One image: the header, then width x height RGBA pixels (none with a texture value).
struct SVmImageHead {
    u32 width, height;
    u32 texture;
    u8 options[3];  // the record's flags bit 1, transparent value used, raw CRY kept
    u8 reserved;
};
static_assert(sizeof(SVmDrawRecord) == 20 && sizeof(SVmDrawVertex) == 24 && sizeof(SVmImageHead) == 16);

// The console's 16-bit colours as RGBA (red in the lowest byte, alpha 255).
u32 VmOp_CryToRgba(u16 v);
u32 VmOp_Rgb16ToRgba(u16 v);
// CRY kept as its components: Y in red, the colour nibbles in green and blue.
u32 VmOp_RawCryToRgba(u16 v);

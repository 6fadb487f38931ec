#pragma once
// What scripts add to the emulated picture, as the host hands it to the video plug-ins with
// SPluginInterface::SetScriptLayers: draw batches (flat polygons with per-vertex colours) and
// image layers (textures made from pixels, or a texture the host already has). Both lists cross
// the boundary as pointers to the host's std::vector (one shared C++ runtime), so the element
// layouts below are part of the plug-in interface.
#include <cstddef>
#include <memory>
#include <vector>

#include "plugins/common/plugin_api.h"

// One vertex: x and y across the screen rectangle (0..1), depth, texture coordinates and a
// colour with red in the low byte, then green, then blue (the top byte is not read; alpha is 1).
struct SGfxDrawVertex {
    f32 x, y, z;
    f32 u, v;
    u32 colour;
};

// A polygon of three or more vertices, drawn as a fan.
struct SGfxDrawBatch {
    std::vector<SGfxDrawVertex> vertices;
    u32 reserved0;
    s32 layer;            // index into the frame's image layers; out of range: untextured
    u8 noDepthTest;
    u8 noDepthWrite;
    u8 cryColours;        // vertex colours are CRY words packed like CRY texels
    u8 cryAdd;            // added into the CRY picture, colour nibbles wrapping
    u8 crySaturate;       // added into the CRY picture, every component saturating
    u8 reserved1[3];
    s32 blend;            // 0 none, 1 alpha, 2 additive
    u32 reserved2;
};

// An image: width x height RGBA8 texels, rows top to bottom, or a texture of the host's. CRY
// texels pack the 16-bit word w as red = w & 0xFF, green = w & 0xF000 >> 8, blue =
// (w >> 8 & 0x0F) << 4, alpha 0xFF; a keyed-out texel is 0.
struct SGfxImageLayer {
    s32 width;
    s32 height;
    std::shared_ptr<u32[]> pixels;
    SGfxTexture* texture;  // used instead of the pixels when not null
    u8 linear;             // 1 linear filtering, 0 nearest
    u8 alphaTest;          // 1: draw only texels with alpha above 0.5
    u8 cry;                // 1: the texels are CRY words
    u8 reserved[5];
};

static_assert(sizeof(SGfxDrawVertex) == 24);
static_assert(sizeof(SGfxDrawBatch) == 48);
static_assert(offsetof(SGfxDrawBatch, layer) == 28 && offsetof(SGfxDrawBatch, noDepthTest) == 32);
static_assert(offsetof(SGfxDrawBatch, crySaturate) == 36 && offsetof(SGfxDrawBatch, blend) == 40);
static_assert(sizeof(SGfxImageLayer) == 40);
static_assert(offsetof(SGfxImageLayer, pixels) == 8 && offsetof(SGfxImageLayer, texture) == 24);
static_assert(offsetof(SGfxImageLayer, linear) == 32 && offsetof(SGfxImageLayer, cry) == 34);

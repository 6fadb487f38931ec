#pragma once
// The UI's one mesh record: the touch overlay refills one a texture every frame, the intro keeps its cube in
// one and the menu's spline lines share a scratch one.
#include <vector>

#include "core/types.h"

// A growable mesh: u16 triangles (three indices each), pixel positions (x, y, z), texture coordinates and RGBA
// colours. Cleared after drawing; the storage stays.
struct STouchMesh {
    std::vector<u16> indices;
    std::vector<f32> positions;
    std::vector<f32> uvs;
    std::vector<f32> colours;
    u32 VertexCount() const { return static_cast<u32>(positions.size() / 3); }
    u32 TriangleCount() const { return static_cast<u32>(indices.size() / 3); }
    void Clear() {
        indices.clear();
        positions.clear();
        uvs.clear();
        colours.clear();
    }
};

// An empty mesh with room for 1024 entries in each array.
void Ui_InitMesh(STouchMesh* mesh);

// Scratch storage of projected points, kept for the whole run: the intro's cube and the menu's curves use its
// positions and empty them before use.
extern STouchMesh g_uiScratchMesh;

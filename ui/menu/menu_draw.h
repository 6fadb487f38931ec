#pragma once
#include "core/host_only.h"
// The small drawing helpers that the menu's item handlers share with the menu draw (menu_draw.cpp): glyphs of
// a text appended to a batch, per-row touch tracking of a handler's own list, and smooth lines through points.
#include <vector>

#include "core/types.h"
#include "plugins/common/plugin_api.h"

class CKorvaneStrings;
class CKorvaneUIManager;

// The touch state of one row of a handler's list.
struct SRowTouch {
    u64 frameStamp = 0;       // the UI frame counter when a touch was last found on the row
    u64 touchId = 0;
    bool heldSinceLastFrame = false;
    bool touchedThisFrame = false;
};

// Lays the text out at (x, y) (the first baseline) in the colour and appends its glyph quads to the array.
void Ui_AppendTextGlyphs(std::vector<SDrawChar>* glyphs, CKorvaneStrings* strings, f32 x, f32 y, const wchar_t* text,
                         f32 size, const f32 colour[4], f32 wrapWidth);
// Tests the row's rectangle against the touch points once a frame; answers the row, or -1 outside the
// touch-based UI (or while a touch-overlay gesture holds the touches).
s32 Ui_TrackRowTouch(CKorvaneUIManager* ui, std::vector<SRowTouch>* rows, s32 row, f32 x, f32 y, f32 w, f32 h);

enum : u32 {
    kSplineMaxSamples = 4096,  // samples of one line at most: a far-flung point cannot make it endless
};
// A Catmull-Rom curve through the points, sampled every 6 units and drawn as one polyline; false (nothing
// drawn) for fewer than two points. endWidth 1 or less means the width; c, colourB and d go to the slot.
bool Ui_DrawSplineLine(SPluginInterface* video, const f32 (*points)[2], u32 count, f32 width, const f32 colour[4],
                       f32 endWidth, f32 c, const f32* colourB, f32 d);

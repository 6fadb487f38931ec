// The pad overlay: the emulated controller's picture with a coloured leader line from each of its 21 inputs to
// the name of the host control bound to it for player 1, and the current game's keypad card over the keypad.
#include <algorithm>
#include <string>
#include <vector>

#include "app/input/input_bindings.h"
#include "core/mathutil.h"
#include "core/resources.h"
#include "ui/strings.h"
#include "ui/text_layout.h"
#include "ui/ui_manager.h"

namespace {

// Builds leader lines and labels in the picture's own coordinates, measures how far they reach,
// and only then places everything on screen. Ui_PadOverlayLeader turns a table row into points and
// Ui_PadOverlayColour picks the line's colour. DrawPadOverlay collects the results in padLines and
// padGlyphs while growing a bounding box, then adds one common offset to both. Picture, keypad
// card, lines and text are drawn in that order, so the text ends up on top. Both buffers are
// emptied again before the call returns.
struct SPadLeader {
    f32 start[2];
    u32 stepCount;
    // Each step is relative to the point before it, not to the picture. Slot 0 at side 256 starts
    // at about (167.5, 108), moves by (30, 0) and (10, -10), and ends at (207.5, 98). Rows past
    // stepCount are zero and are not read.
    f32 steps[3][2];
    // Index into kPalette, so it must stay within 0 to 9.
    u32 colour;
};

// In units of the picture's side, in the order of player 1's pad slots: C, B, A, Pause, Option, Up, Down,
// Left, Right, keypad 0-9, *, #.
constexpr SPadLeader kLeaders[kPadOverlaySlots] = {
    {{0.654296f, 0.421875f}, 2, {{0.1171875f, 0.0f}, {0.0390625f, -0.0390625f}}, 3},
    {{0.707031f, 0.34375f}, 2, {{0.1171875f, 0.0f}, {0.0390625f, -0.078125f}}, 4},
    {{0.763671f, 0.279296f}, 2, {{0.05859375f, -0.1171875f}, {0.05859375f, 0.0f}}, 5},
    {{0.445312f, 0.402343f}, 2, {{0.0f, -0.1953125f}, {0.13671875f, -0.13671875f}}, 6},
    {{0.511718f, 0.402343f}, 2, {{0.0f, -0.146484375f}, {0.078125f, -0.078125f}}, 7},
    {{0.27539f, 0.287109f}, 1, {{0.0f, -0.15625f}}, 8},
    {{0.267578f, 0.390625f}, 1, {{0.0f, 0.078125f}}, 9},
    {{0.214843f, 0.355468f}, 1, {{-0.0390625f, -0.1171875f}}, 0},
    {{0.330078f, 0.33789f}, 1, {{0.0390625f, -0.0390625f}}, 1},
    {{0.501953f, 0.802734f}, 3, {{0.0390625f, 0.015625f}, {0.400390625f, 0.0f}, {0.078125f, 0.1171875f}}, 1},
    {{0.388671f, 0.585937f}, 2, {{-0.3515625f, 0.0f}, {-0.078125f, -0.1953125f}}, 0},
    {{0.501953f, 0.585937f}, 3, {{-0.0390625f, 0.015625f}, {-0.44921875f, 0.0f}, {-0.09765625f, -0.1171875f}}, 1},
    {{0.613281f, 0.585937f}, 3, {{-0.0390625f, 0.03125f}, {-0.56640625f, 0.0f}, {-0.09765625f, -0.0390625f}}, 3},
    {{0.388671f, 0.658203f}, 3, {{0.0390625f, 0.03125f}, {0.56640625f, 0.0f}, {0.09765625f, -0.0390625f}}, 4},
    {{0.501953f, 0.658203f}, 3, {{0.0390625f, 0.015625f}, {0.44921875f, 0.0f}, {0.09765625f, -0.1171875f}}, 5},
    {{0.613281f, 0.658203f}, 2, {{0.3515625f, 0.0f}, {0.078125f, -0.1953125f}}, 6},
    {{0.388671f, 0.730468f}, 2, {{-0.3515625f, 0.0f}, {-0.078125f, 0.0390625f}}, 7},
    {{0.501953f, 0.730468f}, 3, {{-0.0390625f, 0.015625f}, {-0.400390625f, 0.0f}, {-0.078125f, 0.1171875f}}, 8},
    {{0.613281f, 0.730468f}, 3, {{-0.0390625f, 0.03125f}, {-0.48828125f, 0.0f}, {-0.05859375f, 0.1953125f}}, 9},
    {{0.388671f, 0.802734f}, 3, {{0.0390625f, 0.03125f}, {0.48828125f, 0.0f}, {0.05859375f, 0.1953125f}}, 0},
    {{0.613281f, 0.802734f}, 2, {{0.3515625f, 0.0f}, {0.078125f, 0.0390625f}}, 2},
};

constexpr u8 kPalette[10][3] = {
    {252, 208, 166}, {226, 177, 210}, {150, 217, 237}, {239, 236, 180}, {251, 178, 164},
    {178, 166, 209}, {157, 214, 200}, {249, 181, 195}, {161, 189, 225}, {185, 222, 182},
};

}  // namespace

// Replaces the contents of points with stepCount + 1 corners. A slot out of range leaves the list
// empty, so a caller must check before using back(); DrawPadOverlay loops only over slots in
// range.
void Ui_PadOverlayLeader(u32 slot, f32 side, std::vector<std::array<f32, 3>>* points) {
    points->clear();
    if (slot >= kPadOverlaySlots) return;
    const SPadLeader& l = kLeaders[slot];
    f32 x = l.start[0] * side, y = l.start[1] * side;
    points->push_back({x, y, 0.0f});
    for (u32 s = 0; s < l.stepCount; ++s) {
        x += l.steps[s][0] * side;
        y += l.steps[s][1] * side;
        points->push_back({x, y, 0.0f});
    }
}

void Ui_PadOverlayColour(u32 slot, f32 out[4]) {
    // A slot out of range borrows the colour of slot 0 instead of reading past the table. That is
    // palette entry 3, which comes out as about (0.94, 0.93, 0.71).
    const u8* rgb = kPalette[kLeaders[slot < kPadOverlaySlots ? slot : 0].colour];
    for (u32 c = 0; c < 3; ++c) out[c] = rgb[c] / 255.0f;
    out[3] = 0.5f;
}

void CKorvaneUIManager::DrawPadOverlay(SPluginInterface* vid, s32 anchor, f32 scale) {
    const f32 black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (vid->SetFontStyle) vid->SetFontStyle(0.4f, 0.75f, 2.4f, 0.9f, nullptr, black);
    padGlyphs.clear();
    const f32 S = 256.0f * scale;
    // Starting from the picture's own square keeps the picture inside the box even when no label
    // can be measured.
    f32 box[4] = {0.0f, 0.0f, S, S};  // min x, min y, max x, max y
    const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::wstring label;
    for (u32 slot = 0; slot < kPadOverlaySlots; ++slot) {
        Ui_PadOverlayLeader(slot, S, &padLines[slot]);
        // The leader is already stored at this point, so a slot without a label still gets its
        // line.
        if (!strings || !Input_DescribeSlotBindings(&label, inputRecord, slot, 1)) continue;
        f32 x0, y0, x1, y1;
        if (!strings->MeasureText(&x0, &y0, &x1, &y1, label.c_str(), scale, 1.0f, 0.0f, 0.0f, false)) continue;
        const std::array<f32, 3>& end = padLines[slot].back();
        // Centres the measured text box on the leader's last point. The box need not begin at
        // zero, which is why x0 and y0 are subtracted again when the text is laid out.
        const f32 left = end[0] - (x1 - x0) / 2.0f, top = end[1] - (y1 - y0) / 2.0f;
        u32 count = 0;
        const SDrawChar* quads =
            strings->LayoutText(&count, left - x0, top - y0, label.c_str(), scale, 1.0f, 0.0f, white, 0, 0, 0.0f);
        // Copied into one list because the final offset is known only after every label has been
        // measured.
        if (quads) padGlyphs.insert(padGlyphs.end(), quads, quads + count);
        box[0] = std::min(box[0], left);
        box[1] = std::min(box[1], top);
        box[2] = std::max(box[2], left + (x1 - x0));
        box[3] = std::max(box[3], top + (y1 - y0));
    }
    f32 W = 0.0f, H = 0.0f;
    if (vid->GetUISize) vid->GetUISize(&W, &H);
    f32 X = 0.0f, Y = 0.0f;
    // The size passed is that of picture and labels together. If a label reaches 30 units left of
    // the picture, box[0] is -30 and the picture lands 30 units to the right of X.
    Util_ComputeDisplayOffset(&X, &Y, box[2] - box[0], box[3] - box[1], W, H, anchor, 8.0f, 8.0f);
    // Labels sticking out left or above move the picture so that they stay on screen.
    const f32 ox = X - box[0], oy = Y - box[1];
    if (vid->DrawQuad) {
        vid->DrawQuad(Res_GetPadTextureLarge(), ox, oy, S, S, white, nullptr);
        if (gamePadOverlay) {
            // The card covers the middle half of the picture's width. At S = 256 it starts at (64,
            // 113) and is 128 units square. The small pad texture goes over the same rectangle
            // afterwards, and only when there is a card.
            const f32 kx = ox + 0.25f * S, ky = oy + 0.44140625f * S;
            vid->DrawQuad(gamePadOverlay, kx, ky, 0.5f * S, 0.5f * S, white, nullptr);
            vid->DrawQuad(Res_GetPadTextureSmall(), kx, ky, 0.5f * S, 0.5f * S, white, nullptr);
        }
    }
    const f32 shadow[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    for (u32 slot = 0; slot < kPadOverlaySlots; ++slot) {
        std::vector<std::array<f32, 3>>& line = padLines[slot];
        // The points are still relative to the picture, so they take the same offset as the
        // picture and the glyphs. Leaving one of the three out would pull the lines away from
        // their inputs or names.
        for (std::array<f32, 3>& p : line) {
            p[0] += ox;
            p[1] += oy;
        }
        f32 colour[4];
        Ui_PadOverlayColour(slot, colour);
        if (vid->DrawPolyline && !line.empty())
            vid->DrawPolyline(reinterpret_cast<const f32(*)[3]>(line.data()), static_cast<u32>(line.size()), 2.0f,
                              2.0f, 1.0f, colour, shadow, 0.0f);
        line.clear();
    }
    for (SDrawChar& q : padGlyphs) {
        q.x += ox;
        q.y += oy;
    }
    if (vid->DrawChars && !padGlyphs.empty()) vid->DrawChars(padGlyphs.data(), static_cast<u32>(padGlyphs.size()));
    padGlyphs.clear();
}

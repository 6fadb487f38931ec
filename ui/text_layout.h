#pragma once
// Text layout with inline markup: a UTF-16 text becomes an array of glyph quads (SDrawChar) on the font
// atlas, drawn by the video plug-in in one SPluginInterface::DrawChars call.
//
// Markup: "***(" name=value ... ")*". Names: "color" ([r,g,b] or [r,g,b,a], linear 0..1; anything
// unbracketed, "default" by habit, drops the marker colour), "cglyph" (an inline controller icon by number),
// "setx" (pen to the line start + value x scale), "scale" (value x the call's scale). Only the last pair of a
// marker may be unbracketed. LF breaks the line; lines wrap at whitespace and may be aligned.
#include <cstddef>
#include <string>

#include "core/types.h"
#include "plugins/common/plugin_api.h"

class CKorvaneStrings;

// The quad record crosses the plug-in boundary in arrays: its layout is part of the plug-in interface.
static_assert(sizeof(SDrawChar) == 68, "SDrawChar is a 68-byte record");
static_assert(alignof(SDrawChar) == 4, "SDrawChar has 4-byte alignment");
static_assert(offsetof(SDrawChar, texLeft) == 16 && offsetof(SDrawChar, colour) == 32 &&
                  offsetof(SDrawChar, page) == 48 && offsetof(SDrawChar, lineX) == 52 &&
                  offsetof(SDrawChar, lineY) == 56 && offsetof(SDrawChar, advance) == 60 &&
                  offsetof(SDrawChar, isFontGlyph) == 64,
              "SDrawChar field offsets");

enum : u32 {
    kTextFlag_TopOrigin = 1,    // y is the top of the first line, not its baseline
    kTextFlag_TintMarkers = 2,  // marker colours are multiplied by the base colour
};
enum : u32 {
    kTextAlign_Left = 0,
    kTextAlign_Right = 1,  // any value but 0 and 2 acts the same
    kTextAlign_Centre = 2,
};

// The inline icons of the icon page (8 x 8 cells, row by row), by "cglyph" number.
enum : u32 {
    kIcon_FaceA = 0, kIcon_FaceB, kIcon_Back, kIcon_Start, kIcon_FaceX, kIcon_FaceY,
    kIcon_DpadRight, kIcon_DpadUp, kIcon_DpadDown, kIcon_DpadLeft, kIcon_ShoulderLeft, kIcon_ShoulderRight,
    kIcon_LeftStick, kIcon_LeftStickPress, kIcon_RightStickPress, kIcon_LeftStickRight, kIcon_RightStickRight,
    kIcon_LeftStickUp, kIcon_RightStickUp, kIcon_LeftStickDown, kIcon_RightStickDown, kIcon_LeftStickLeft,
    kIcon_RightStickLeft, kIcon_RightStick, kIcon_TriggerLeft, kIcon_TriggerRight,
    kIcon_Count = 26,
};

struct SCustomGlyph {
    u32 textureIndex;  // the atlas page count: the icon page follows the pages
    f32 offsetX;
    f32 offsetY;       // -0.75 x line height: the icon's top above the baseline
    f32 texLeft, texTop, texRight, texBottom;
    f32 width, height;  // the line height
};
static_assert(sizeof(SCustomGlyph) == 36, "nine 32-bit fields");

// Markup state of one layout call.
struct STextMarkerState {
    f32 colour[4];
    u8 colourSet;
    u8 alphaSet;
    s32 icon;  // -1 for none
    u8 iconSet;
    f32 setX;
    u8 setXSet;
    f32 scale;
    u8 scaleSet;
    u32 flags;
    const f32* baseColour;
};

enum : u32 { kMarker_MaxField = 255 };  // characters of a marker name or value; longer ones are cut

// Reads the pairs of one marker (the text between "***(" and ")*") into the state.
void Text_ParseMarker(STextMarkerState* state, const wchar_t* marker, size_t length);
// Applies one pair: name and value as 8-bit text, bracketed when the value was written in brackets.
void Text_ApplyMarker(STextMarkerState* state, const char* name, const char* value, bool bracketed);
// Fills the quad's colour from the marker colour, else the base colour (raised to 1/2.2), else white.
void Text_MarkerColour(const STextMarkerState* state, SDrawChar* quad, const f32* baseColour);
// x^(1/2.2) for 0 < x < 1; other values stay.
f32 Text_DisplayValue(f32 linear);

// Lays text out at (x, y) (the first baseline) and draws it through the video plug-in's glyph slot.
void Ui_DrawText(CKorvaneStrings* strings, SPluginInterface* video, f32 x, f32 y, const wchar_t* text, f32 scale,
                 const f32* baseColour, u32 alignment, f32 wrapWidth);
// A box with a vertical gradient fill (a null bottom colour gives a flat one) and a closed outline.
void Ui_DrawFramedBox(SPluginInterface* video, f32 x, f32 y, f32 w, f32 h, const f32 top[4], const f32 outline[4],
                      f32 outlineWidth, const f32* bottom);
void Ui_DrawFramedBoxSolid(SPluginInterface* video, f32 x, f32 y, f32 w, f32 h, const f32 fill[4],
                           const f32 outline[4], f32 outlineWidth);

// The standard text style: glyph edge 0.4/0.75, outline 0.8/0.9, the given primary colour (null: the
// plug-in's default) and a black outline.
extern const f32 kUiFontStyle[4];
void Ui_SetFontStyle(SPluginInterface* video, const f32* primary);

// Texts from outside (file names, peer names, chat, script labels) shown through the layout: every "***("
// becomes "***[" so they cannot carry markup. In place.
void Ui_DefuseMarkup(std::wstring& text);

// Control names of the input plug-ins: a pad control is named by its icon ("***(cglyph=N)*"), which stays an
// icon; every other span is defused as above, so a device's own name still cannot carry markup. In place.
void Ui_DefuseMarkupKeepGlyphs(std::wstring& text);

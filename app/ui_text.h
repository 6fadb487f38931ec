#pragma once
// Text of the program's overlay: a glyph atlas of one page, laid out into the glyph quads the video plug-ins
// draw (SPluginInterface::DrawChars), with the inline colour markup of the program's texts:
// "***(color=[r,g,b])*" switches the colour (components 0..1, an optional fourth is alpha) and
// "***(color=default)*" returns to the caller's colour. Other "***(...)*" markup is skipped. '\n' starts a
// new line. Characters the atlas lacks are drawn as '?'.
#include <vector>

#include "core/types.h"
#include "plugins/common/plugin_api.h"

// The printable ASCII range the atlas holds.
enum : u32 { kFontFirstChar = 32, kFontLastChar = 126, kFontCharCount = kFontLastChar - kFontFirstChar + 1 };

struct SFontGlyph {
    f32 u0, v0, u1, v1;    // the glyph's cell in the page, 0..1
    f32 width, height;     // quad size at scale 1, UI units
    f32 advance;           // pen advance at scale 1
};

struct SFontAtlas {
    u32 width = 0, height = 0;
    std::vector<u8> rgba;  // width x height texels, R, G, B, A
    SFontGlyph glyphs[kFontCharCount] = {};
    f32 lineHeight = 0.0f;
    bool Valid() const { return width && height && rgba.size() == static_cast<size_t>(width) * height * 4; }
};

// Lays out text with its top-left corner at (x, y). Appends the glyph quads to out when given (page 0);
// bounds (min x, min y, max x, max y) cover every line's full height and advance. With maxWidth above 0 a
// glyph that would end further than that right of x is left out (the bounds still cover the whole text).
// False for an empty text or an atlas without glyphs (bounds then zero).
bool Text_Layout(const SFontAtlas& font, const wchar_t* text, f32 x, f32 y, f32 scale, const f32 colour[4],
                 std::vector<SDrawChar>* out, f32 bounds[4], f32 maxWidth = 0.0f);

class CKorvaneStrings;
// Draws text through the video plug-in's glyph slot with the string table's font (between BeginOverlay and
// EndOverlay), cut at maxWidth as Text_Layout does; answers false when there is nothing to draw.
bool Ui_DrawText(const CKorvaneStrings* strings, SPluginInterface* video, f32 x, f32 y, const wchar_t* text,
                 f32 scale, const f32 colour[4], f32 maxWidth = 0.0f);

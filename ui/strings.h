#pragma once
// The localised string table: one strings file of UTF-16 lines pairing a key with a quoted value
// ('KEY "value"'), looked up by key ("STR_..."). The file's head may choose the font ("LOC_SETTING_..." keys),
// so the table also owns the distance-field font atlas built from those settings (ui/font_cache.h) and the
// text layout that draws with it (ui/text_layout.h).
//
// Wide text here is UTF-16: one code unit per wchar_t on every platform.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/types.h"
#include "plugins/common/plugin_api.h"
#include "ui/text_layout.h"

class IGlyphSource;
struct SFontCacheHeader;
struct SFontGlyph;

enum : u32 {
    kStrings_MaxKey = 4096,       // units of a key; a longer one is cut
    kStrings_FaceChars = 4096,    // room of the face name, terminator included
    kStrings_GdiFaceMax = 31,     // GDI takes face names of at most 31 characters
};

class CKorvaneStrings {
public:
    // path: the strings file relative to the program directory ("Strings/strings_en.txt"). Parses it, then
    // loads or rebuilds the font cache beside it and creates the atlas textures while a video device exists.
    // glyphs: where a rebuild takes its outlines from; null for the system's fonts.
    explicit CKorvaneStrings(const wchar_t* path, IGlyphSource* glyphs = nullptr);
    ~CKorvaneStrings();
    CKorvaneStrings(const CKorvaneStrings&) = delete;
    CKorvaneStrings& operator=(const CKorvaneStrings&) = delete;

    // The value of a key; when there is none (or the key is null or empty), the key itself with
    // fallbackToKey, else null. The text lives as long as the table.
    const wchar_t* GetString(const wchar_t* key, bool fallbackToKey) const;
    // The value of a UTF-8 key (the menu definition's); null when the key cannot be converted, is empty or
    // has no value. Never falls back to the key.
    const wchar_t* FindUtf8(const char* key) const;
    size_t Count() const { return entries.size(); }
    bool HasText() const { return textBytes != 0; }

    // --- text layout (ui/text_layout.cpp) ---
    // Lays text out into glyph quads; answers the table's shared quad array (valid until the next layout
    // call) and writes the count, or null with 0 when nothing results. A null or empty text, or no font,
    // lays out nothing and leaves *count untouched.
    const SDrawChar* LayoutText(u32* count, f32 x, f32 y, const wchar_t* text, f32 scale, f32 advanceScale,
                                f32 extraAdvance, const f32* baseColour, u32 flags, u32 alignment, f32 wrapWidth);
    // The same layout turned by angle degrees about pivot: each quad's corner is rotated, the rotation
    // matrix {cos, sin, -sin, cos} is written to matrix. No flags, no alignment.
    const SDrawChar* LayoutTextRotated(f32 matrix[4], u32* count, f32 x, f32 y, const wchar_t* text, f32 scale,
                                       f32 advanceScale, f32 extraAdvance, const f32* baseColour, f32 wrapWidth,
                                       f32 angle, const f32 pivot[2]);
    // The ink box of a text laid out at (0, 0) (y is the first baseline); false for an empty text, no
    // font or no quad. fontOnlyHeight: inline icons do not widen the height.
    bool MeasureText(f32* minX, f32* minY, f32* maxX, f32* maxY, const wchar_t* text, f32 scale,
                     f32 advanceScale, f32 extraAdvance, f32 wrapWidth, bool fontOnlyHeight);
    // Makes sure the quad array holds at least count records.
    void ReserveDrawChars(u32 count);

    // --- font atlas (ui/font_cache.cpp) ---
    // Creates the atlas page textures and the icon page texture from the loaded cache (video device up).
    void CreateFontTextures();
    // Gives every font texture back to the video plug-in (while its device exists).
    void ReleaseFontTextures();
    // The header of the loaded cache, null without a font.
    const SFontCacheHeader* FontHeader() const;
    const SFontGlyph* FontGlyphs() const;
    // The texture array for SPluginInterface::BeginOverlay: pages, then the icon page, then a null entry.
    SGfxTexture** FontTextures() const { return fontTextures ? fontTextures.get() : nullptr; }
    u32 FontPageCount() const;
    f32 FontSpread() const;
    f32 LineHeight() const;

    // Read by the font cache and the layout.
    std::map<std::wstring, const wchar_t*> entries;
    std::vector<const wchar_t*> values;
    std::unique_ptr<wchar_t[]> text;
    u32 textBytes = 0;
    wchar_t fontFace[kStrings_FaceChars] = {};
    u32 fontSize = 14;
    s32 fontCharset = 0;
    f64 fontGenScale = 2.0;
    f64 fontGlyphScale = 1.0;

    std::shared_ptr<std::vector<u8>> fontData;
    std::shared_ptr<SGfxTexture*[]> fontTextures;
    std::vector<SCustomGlyph> customGlyphs;
    u32 customTextureCount = 0;
    std::shared_ptr<s16[]> glyphIndex;

    std::unique_ptr<SDrawChar[]> drawChars;
    u32 drawCharCapacity = 0;
    std::vector<u32> lineStarts;
    std::vector<f32> lineWidths;

private:
    template <bool kRotated>
    const SDrawChar* Layout(u32* count, f32 x, f32 y, const wchar_t* text, f32 scale, f32 advanceScale,
                            f32 extraAdvance, const f32* baseColour, u32 flags, u32 alignment, f32 wrapWidth,
                            const f32* rotation, const f32* pivot);
};

// Parses units UTF-16 units of a strings file in place into the table (entries, values, font settings).
void Loc_ParseStrings(CKorvaneStrings* table, wchar_t* text, u32 units);

// The shell's one string table (null before start-up and after shutdown).
extern CKorvaneStrings* g_strings;

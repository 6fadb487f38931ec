#pragma once
// The distance-field font atlas and its cache file beside the strings file (".korvfc"): a 76-byte header,
// 36-byte glyph records in glyph-set order, then the atlas pages (1024 x 1024 bytes with all 11 levels each),
// stored as one zlib stream when that is smaller and raw otherwise. Every number is little-endian.
#include <memory>
#include <string>
#include <vector>

#include "core/types.h"

class CKorvaneStrings;

enum : u32 {
    kFontCache_Magic = 0x74573F00u,
    kFontCache_Version = 2,
    kFontCache_PageSize = 1024,
    kFontCache_Levels = 11,
    kFontCache_PageBytes = 1398101,  // 1024^2 + 512^2 + ... + 2^2 + 1
    kFontCache_Border = 4,           // empty pixels around every glyph's field
    kFontCache_MaxGlyphs = 32767,    // record numbers are signed 16-bit in the glyph index
    kFontCache_SkylineNodes = 2048,
};

#pragma pack(push, 4)
struct SFontCacheHeader {
    u32 magic;
    u32 version;
    u32 crc;          // CRC-32 of the strings text as parsed
    u32 glyphCount;
    u32 pageCount;    // pages that hold at least one glyph
    u32 pageBytes;
    u32 pageWidth;
    u32 pageHeight;
    u32 levelCount;
    u32 storedBytes;  // page data bytes after the records
    u32 rawBytes;     // pageCount x pageBytes
    u32 padX;         // distance-field margin in atlas pixels
    u32 padY;
    u32 border;
    f32 spaceWidth;
    f32 lineHeight;   // the UI's line height
    f32 genScale;
    f32 invGenScale;
    f32 spread;       // distance in units at which the field reaches 0
};
struct SFontGlyph {
    u16 character;
    u16 atlasX, atlasY;            // the ink box on its page; 0 when not placed
    u16 atlasWidth, atlasHeight;
    u16 reserved;
    s32 page;                      // -1: no bitmap or no room (laid out as advance only)
    f32 originX;                   // black-box origin x
    f32 top;                       // ink top relative to the baseline, y down
    f32 boxWidth, boxHeight;
    f32 advance;
};
#pragma pack(pop)
static_assert(sizeof(SFontCacheHeader) == 76, "the cache header is 76 bytes");
static_assert(sizeof(SFontGlyph) == 36, "a glyph record is 36 bytes");

// GDI glyph metrics of one character.
struct SGlyphMetrics {
    u32 blackBoxX = 0, blackBoxY = 0;
    s32 originX = 0, originY = 0;
    s32 cellIncX = 0;
};

// Where a rebuild takes its glyphs from: the system's fonts through GDI in the program, a synthetic
// font in the tests.
class IGlyphSource {
public:
    virtual ~IGlyphSource() = default;
    // Selects the font; false (with the message logged) when it cannot be created.
    virtual bool Open(const wchar_t* face, s32 pixelHeight, s32 charset) = 0;
    // The extent of one space: width and height in pixels.
    virtual bool MeasureSpace(s32* cx, s32* cy) = 0;
    // The glyph's metrics and its outline in GDI's native form (TTPOLYGONHEADER records, 16.16 points);
    // false when it has none (the outline is then empty; the metrics may still be filled).
    virtual bool Outline(u16 character, SGlyphMetrics* metrics, std::vector<u8>* outline) = 0;
    virtual void Close() = 0;
};
// The system's fonts (GDI on Windows; none elsewhere).
std::unique_ptr<IGlyphSource> Font_SystemGlyphSource();

// Loads the cache at cachePath or rebuilds it from glyphs (null: the system's fonts), then makes the textures
// and the glyph index. Leaves the table without font when neither works.
void Font_BuildCache(CKorvaneStrings* table, const wchar_t* cachePath, IGlyphSource* glyphs = nullptr);
// CRC-32 of the table's text as parsed (its UTF-16LE bytes); 0 without text.
u32 Font_SettingsCrc(const CKorvaneStrings* table);
// The cache path of a strings file: its extension (within the file name) replaced by ".korvfc".
std::wstring Font_CachePath(const wchar_t* stringsPath);

// Checks a whole cache file before anything reads past its header: magic and version, geometry, counts,
// every record's page and box, and that the file holds what the header announces. False with the reason.
bool Font_ValidateCache(const u8* data, size_t bytes, const char** reason);
// The glyph set of a table: 32..127, 169, 174, 192..255, then every unit of every value not yet in it.
std::vector<u16> Font_GlyphSet(const CKorvaneStrings* table);
// Fills levels 1..10 of each page from level 0: each pixel the mean of the 2 x 2 below it; the 1 x 1 level 0.
void Font_MakeLevels(u8* pages, u32 pageCount);

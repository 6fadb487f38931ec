// The distance-field font atlas: loading, checking and rebuilding its cache file, and its textures.
#include "ui/font_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>

#include "core/compress.h"
#include "core/file.h"
#include "core/log.h"
#include "core/media_neighbours.h"
#include "core/resources.h"
#include "core/texture.h"
#include "ui/glyph_field.h"
#include "ui/strings.h"

#define STB_RECT_PACK_IMPLEMENTATION
#define STBRP_STATIC
#include <stb/stb_rect_pack.h>

namespace {

// A cache is the header, then glyphCount records, then storedBytes of page data. Both structs are
// copied as raw bytes, so a change to the layout of either has to go with a new
// kFontCache_Version, or old files would be misread.
constexpr u32 kHeaderBytes = sizeof(SFontCacheHeader);
constexpr u32 kRecordBytes = sizeof(SFontGlyph);
// More pages than any glyph set up to kFontCache_MaxGlyphs at the largest size fills; a file that claims more
// is refused before the loader allocates for it.
constexpr u32 kMaxPages = 64;
// The texture flags of the atlas pages (8-bit mask, level-of-detail bias -0.5) and of the icon page.
constexpr u32 kTexFlag_Mask = 0x1, kTexFlag_LodBias = 0x10;

// A view without any check: the caller must know that the buffer holds kHeaderBytes before it
// reads a field.
const SFontCacheHeader* Header(const std::vector<u8>& data) {
    return reinterpret_cast<const SFontCacheHeader*>(data.data());
}

// The first byte of level l of a page.
constexpr u32 LevelOffset(u32 level) {
    // Adds up the squares of the larger levels. With a page side of 1024, level 0 starts at 0,
    // level 1 at 1048576 and level 2 at 1310720.
    u32 offset = 0;
    for (u32 l = 0, side = kFontCache_PageSize; l < level; ++l, side /= 2) offset += side * side;
    return offset;
}

// Returns false so that a check can store its reason and leave in one statement; reason may be
// null.
bool Reject(const char** reason, const char* why) {
    if (reason) *reason = why;
    return false;
}

// Written sends Font_BuildCache back to read the file through the normal checks, InMemory makes it
// use the built bytes directly, and Failed leaves the table without a font.
enum class ERebuild { Failed, Written, InMemory };

// Places every glyph bitmap on pages of 1024 x 1024; answers the page count. Glyphs that find no room keep
// page -1.
u32 PackPages(std::vector<SGlyphField>& fields, std::vector<SFontGlyph>& records, std::vector<stbrp_rect>& placed) {
    // One node array serves all pages, since stbrp_init_target sets it up afresh for each.
    std::vector<stbrp_node> nodes(kFontCache_SkylineNodes);
    placed.assign(fields.size(), stbrp_rect{});
    u32 pages = 0;
    // Each pass fills one page with the glyphs that no earlier page took. A glyph with an empty
    // bitmap is never offered and keeps page -1.
    for (;;) {
        std::vector<stbrp_rect> rects;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].bitmap.empty() || records[i].page >= 0) continue;
            stbrp_rect r = {};
            // The list holds only the glyphs still waiting, so the id is what leads from a packed
            // rectangle back to its glyph.
            r.id = static_cast<int>(i);
            r.w = static_cast<stbrp_coord>(fields[i].stride);
            r.h = static_cast<stbrp_coord>(fields[i].rows);
            rects.push_back(r);
        }
        if (rects.empty()) break;
        stbrp_context context;
        stbrp_init_target(&context, kFontCache_PageSize, kFontCache_PageSize, nodes.data(),
                          static_cast<int>(nodes.size()));
        stbrp_pack_rects(&context, rects.data(), static_cast<int>(rects.size()));
        bool any = false;
        for (const stbrp_rect& r : rects) {
            if (!r.was_packed) continue;
            any = true;
            records[static_cast<size_t>(r.id)].page = static_cast<s32>(pages);
            placed[static_cast<size_t>(r.id)] = r;
        }
        if (!any) break;  // a fresh page placed nothing: the rest cannot be placed at all
        // Counted only after something was placed, so no empty page is stored. The limit below is
        // the one Font_ValidateCache applies when the file is read back.
        ++pages;
        if (pages == kMaxPages) break;
    }
    return pages;
}

ERebuild Rebuild(CKorvaneStrings* table, const wchar_t* cachePath, IGlyphSource* source, u32 crc,
                 std::vector<u8>* built) {
    Log_Print(kLog_Info, "Rebuilding font data cache.\n");
    SFontCacheHeader h = {};
    h.magic = kFontCache_Magic;
    h.version = kFontCache_Version;
    h.crc = crc;
    const std::vector<u16> set = Font_GlyphSet(table);

    std::unique_ptr<IGlyphSource> system;
    if (!source) {
        // The unique_ptr owns the system source until the function returns; a source passed in
        // stays with the caller.
        system = Font_SystemGlyphSource();
        source = system.get();
    }
    if (!source || !source->Open(table->fontFace, -static_cast<s32>(table->fontSize), table->fontCharset)) {
        Log_PrintW(kLog_Error, L"Failed to create native font '%ls'\n", table->fontFace);
        return ERebuild::Failed;
    }
    s32 cx = 0, cy = 0;
    source->MeasureSpace(&cx, &cy);
    const f64 gs = table->fontGlyphScale, G = table->fontGenScale;
    // The margin is a quarter of the scaled font size in generator pixels, rounded. For size 32,
    // glyph scale 1 and generator scale 2 it is 32 * 0.25 * 2 + 0.5 = 16.5, cut to 16, while Z is
    // 16 without the generator scale. Font_ValidateCache refuses a margin above 255.
    const s32 p = static_cast<s32>(table->fontSize * gs * 0.25 * G + 0.5);
    const f32 Z = static_cast<f32>(table->fontSize * gs) * 0.5f;
    h.padX = h.padY = static_cast<u32>(p);
    h.border = kFontCache_Border;
    h.spaceWidth = static_cast<f32>(cx * gs);
    h.lineHeight = static_cast<f32>(cy * gs);
    h.genScale = static_cast<f32>(G);
    h.invGenScale = static_cast<f32>(1.0 / G);
    h.spread = Z;

    std::vector<SGlyphField> fields(set.size());
    std::vector<SFontGlyph> records(set.size());
    for (size_t i = 0; i < set.size(); ++i) {
        // Fills the bitmap and the metrics of one glyph. Records and fields share their index with
        // the glyph set, and PackPages and the copy below depend on that.
        Font_BuildGlyphField(source, set[i], gs, G, p, Z, &fields[i]);
        const SGlyphMetrics& m = fields[i].metrics;
        SFontGlyph& r = records[i];
        r = {};
        r.character = set[i];
        // Marks the glyph as not placed, which PackPages needs to see before it will offer the
        // glyph to a page.
        r.page = -1;
        r.originX = static_cast<f32>(m.originX * gs);
        // The sign is turned, so a glyph reaching above its origin gets a negative top.
        r.top = static_cast<f32>(-m.originY * gs);
        r.boxWidth = static_cast<f32>((m.blackBoxX + 1.0) * gs);
        r.boxHeight = static_cast<f32>((m.blackBoxY + 1.0) * gs);
        r.advance = static_cast<f32>(m.cellIncX * gs);
    }
    source->Close();

    std::vector<stbrp_rect> placed;
    h.pageCount = PackPages(fields, records, placed);
    h.glyphCount = static_cast<u32>(set.size());
    h.pageBytes = kFontCache_PageBytes;
    h.pageWidth = h.pageHeight = kFontCache_PageSize;
    h.levelCount = kFontCache_Levels;
    h.rawBytes = h.pageCount * kFontCache_PageBytes;
    // Zero-filled, so the gaps between glyphs hold zeros.
    std::vector<u8> pages(h.rawBytes, 0);
    for (size_t i = 0; i < set.size(); ++i) {
        SFontGlyph& r = records[i];
        if (r.page < 0) continue;
        const SGlyphField& f = fields[i];
        const stbrp_rect& at = placed[i];
        // kFontCache_PageBytes covers a page with all its smaller levels. The full-size level
        // comes first, so glyph rows go straight to the start of the page.
        u8* page = pages.data() + static_cast<size_t>(r.page) * kFontCache_PageBytes;
        for (u32 row = 0; row < f.rows; ++row)
            std::memcpy(page + (static_cast<size_t>(at.y) + row) * kFontCache_PageSize + at.x,
                        f.bitmap.data() + static_cast<size_t>(row) * f.stride, f.stride);
        // The bitmap was copied with its border and margin, but the record points past both to the
        // ink. With a margin of 16, a rectangle at x = 100 gives 116 plus the border.
        r.atlasX = static_cast<u16>(at.x + kFontCache_Border + p);
        r.atlasY = static_cast<u16>(at.y + kFontCache_Border + p);
        r.atlasWidth = static_cast<u16>(f.inkWidth);
        r.atlasHeight = static_cast<u16>(f.inkHeight);
    }
    // Has to follow the copying of all glyphs, because the smaller levels are computed from the
    // full-size one.
    Font_MakeLevels(pages.data(), h.pageCount);

    // The extra 65536 bytes leave room for data that deflate makes slightly larger. With no pages
    // at all, n stays 0 and nothing is stored.
    std::vector<u8> packed(static_cast<size_t>(h.rawBytes) + 65536);
    const s32 n = h.rawBytes ? Util_Deflate(packed.data(), static_cast<u32>(packed.size()), pages.data(), h.rawBytes,
                                            9, 15)
                             : 0;
    // Compressed data is kept only if strictly smaller, because the reader takes storedBytes equal
    // to rawBytes to mean uncompressed pages.
    const bool deflated = n > 0 && static_cast<u32>(n) < h.rawBytes;
    h.storedBytes = deflated ? static_cast<u32>(n) : h.rawBytes;
    const u8* stored = deflated ? packed.data() : pages.data();

    built->resize(kHeaderBytes + static_cast<size_t>(kRecordBytes) * records.size() + h.storedBytes);
    std::memcpy(built->data(), &h, kHeaderBytes);
    if (!records.empty()) std::memcpy(built->data() + kHeaderBytes, records.data(), kRecordBytes * records.size());
    if (h.storedBytes)
        std::memcpy(built->data() + kHeaderBytes + kRecordBytes * records.size(), stored, h.storedBytes);
    // Written whole to a temporary file that then replaces the cache: a crash never leaves half a cache.
    if (File_WriteAll(built->data(), built->size(), cachePath) != built->size()) {
        Log_PrintW(kLog_Error, L"Can't write to path: %ls\n", cachePath);
        return ERebuild::InMemory;
    }
    return ERebuild::Written;
}

}  // namespace

// Swaps the extension, so lang\en.txt gives lang\en.korvfc, while data.v2\en has no dot in its
// file name and just gets the suffix. A null path is treated as an empty one.
std::wstring Font_CachePath(const wchar_t* stringsPath) {
    std::wstring path = stringsPath ? stringsPath : L"";
    // The extension is cut within the file name only: a '.' in a folder name stays.
    const size_t name = path.find_last_of(L"\\/");
    const size_t dot = path.find_last_of(L'.');
    if (dot != std::wstring::npos && (name == std::wstring::npos || dot > name)) path.resize(dot);
    return path + L".korvfc";
}

// Covers the whole strings text, so any edit to it makes the stored cache stale. A table without
// text gives 0.
u32 Font_SettingsCrc(const CKorvaneStrings* table) {
    if (!table->text || !table->textBytes) return 0;
    // The text's UTF-16LE bytes, whatever the width of wchar_t.
    u32 crc = 0;
    u8 chunk[4096];
    const u32 units = table->textBytes / 2;
    for (u32 i = 0; i < units;) {
        u32 k = 0;
        // Two bytes are written per unit and the chunk size is even, so a unit is never split and
        // the chunked CRC equals that of the whole text.
        for (; k < sizeof chunk && i < units; k += 2, ++i) {
            const u32 c = static_cast<u32>(table->text[i]);
            chunk[k] = static_cast<u8>(c);
            chunk[k + 1] = static_cast<u8>(c >> 8);
        }
        crc = Util_Crc32(crc, chunk, k);
    }
    return crc;
}

// The position in this set becomes the record index. The fixed ranges go in first, so when
// kFontCache_MaxGlyphs is reached it is characters found only in the strings that drop out.
std::vector<u16> Font_GlyphSet(const CKorvaneStrings* table) {
    std::vector<u16> set;
    std::vector<bool> in(65536, false);
    auto add = [&](u32 c) {
        // Ignores zero, characters beyond 16 bits, repeats, and anything after the set is full.
        if (c == 0 || c > 0xFFFF || in[c] || set.size() >= kFontCache_MaxGlyphs) return;
        in[c] = true;
        set.push_back(static_cast<u16>(c));
    };
    for (u32 c = 32; c <= 127; ++c) add(c);
    add(169);
    add(174);
    for (u32 c = 192; c <= 255; ++c) add(c);
    // Each value must be a valid pointer to zero-terminated text, since the loop tests nothing
    // else.
    for (const wchar_t* v : table->values) {
        for (; *v; ++v) add(static_cast<u32>(*v));
    }
    return set;
}

// Expects level 0 of each page to be complete and overwrites the others, each computed from the
// level above it.
void Font_MakeLevels(u8* pages, u32 pageCount) {
    for (u32 page = 0; page < pageCount; ++page) {
        u8* base = pages + static_cast<size_t>(page) * kFontCache_PageBytes;
        u32 side = kFontCache_PageSize;
        for (u32 level = 1; level < kFontCache_Levels; ++level) {
            const u8* above = base + LevelOffset(level - 1);
            u8* here = base + LevelOffset(level);
            const u32 half = side / 2;
            // An odd side, which includes 1, is filled with zeros instead of averaged. Starting
            // from 1024, that can only be the 1 x 1 level.
            if (half * 2 != side || half < 1 || (half & 1)) {
                std::memset(here, 0, static_cast<size_t>(half ? half : 1) * (half ? half : 1));
            } else {
                for (u32 y = 0; y < half; ++y) {
                    for (u32 x = 0; x < half; ++x) {
                        // Averages a block of 2 x 2 and cuts the fraction: 255, 255, 255 and 254
                        // add up to 1019, a quarter of which is 254.75, stored as 254.
                        const u32 sum = above[(2 * y) * side + 2 * x] + above[(2 * y) * side + 2 * x + 1] +
                                        above[(2 * y + 1) * side + 2 * x] + above[(2 * y + 1) * side + 2 * x + 1];
                        here[y * half + x] = static_cast<u8>(std::min(255.0f, static_cast<f32>(sum) * 0.25f));
                    }
                }
            }
            side = half;
        }
    }
}

// The checks run from the outside in: each count and size is bounded before a later step
// multiplies it or reads by it. Whether compressed pages inflate correctly is not tested here;
// CreateFontTextures finds that out.
bool Font_ValidateCache(const u8* data, size_t bytes, const char** reason) {
    if (!data || bytes < kHeaderBytes) return Reject(reason, "shorter than its header");
    SFontCacheHeader h;
    // Copied out instead of cast, so data needs no particular alignment.
    std::memcpy(&h, data, kHeaderBytes);
    if (h.magic != kFontCache_Magic || h.version != kFontCache_Version) return Reject(reason, "magic or version");
    if (h.pageBytes != kFontCache_PageBytes || h.pageWidth != kFontCache_PageSize ||
        h.pageHeight != kFontCache_PageSize || h.levelCount != kFontCache_Levels)
        return Reject(reason, "page geometry");
    if (h.glyphCount > kFontCache_MaxGlyphs) return Reject(reason, "glyph count");
    // The page count is limited first, so the product cannot overflow when it is compared with
    // rawBytes.
    if (h.pageCount > kMaxPages || h.rawBytes != h.pageCount * kFontCache_PageBytes)
        return Reject(reason, "page count or raw bytes");
    if (h.storedBytes > h.rawBytes) return Reject(reason, "stored bytes");
    if (h.padX != h.padY || h.padX > 255 || h.border != kFontCache_Border) return Reject(reason, "margins");
    // Written as a negated range so that NaN, for which each comparison is false, is refused as
    // well.
    if (!(h.lineHeight > 0.0f && h.lineHeight < 4096.0f) || !(h.invGenScale > 0.0f && h.invGenScale < 1024.0f) ||
        !(h.spread > 0.0f && h.spread < 4096.0f) || !std::isfinite(h.spaceWidth))
        return Reject(reason, "metrics");
    // Summed in 64 bits so that it cannot wrap. Extra bytes after the pages are accepted.
    const u64 need = kHeaderBytes + static_cast<u64>(kRecordBytes) * h.glyphCount + h.storedBytes;
    if (bytes < need) return Reject(reason, "shorter than its records and pages");
    for (u32 i = 0; i < h.glyphCount; ++i) {
        SFontGlyph g;
        std::memcpy(&g, data + kHeaderBytes + static_cast<size_t>(kRecordBytes) * i, kRecordBytes);
        if (!std::isfinite(g.originX) || !std::isfinite(g.top) || !std::isfinite(g.boxWidth) ||
            !std::isfinite(g.boxHeight) || !std::isfinite(g.advance))
            return Reject(reason, "glyph metrics");
        // Page -1 marks a glyph without a bitmap. It has an advance but no box to check.
        if (g.page == -1) continue;
        if (g.page < 0 || static_cast<u32>(g.page) >= h.pageCount) return Reject(reason, "glyph page");
        // The box with its margins lies on the page.
        if (g.atlasX < h.padX || g.atlasY < h.padY || g.atlasX + g.atlasWidth + h.padX > kFontCache_PageSize ||
            g.atlasY + g.atlasHeight + h.padY > kFontCache_PageSize)
            return Reject(reason, "glyph box");
    }
    return true;
}

// Takes at most two passes: read the cache and, if it is missing, stale or refused, rebuild it
// once and read the new file through the same checks. On failure the table is left without font
// data, textures or index.
void Font_BuildCache(CKorvaneStrings* table, const wchar_t* cachePath, IGlyphSource* glyphs) {
    // Must come before fontData is dropped, because the number of textures to release is read from
    // its header.
    table->ReleaseFontTextures();
    table->fontData.reset();
    const u32 crc = Font_SettingsCrc(table);
    bool rebuilt = false;
    std::shared_ptr<std::vector<u8>> accepted;
    for (;;) {
        const u64 size = File_GetSize(cachePath);
        if (size != 0 && size < 0x7FFFFFFFu) {
            auto buffer = std::make_shared<std::vector<u8>>(size);
            if (File_ReadAll(buffer->data(), size, cachePath) == size) {
                const char* why = nullptr;
                const SFontCacheHeader* h = Header(*buffer);
                // The size is tested first, since the header fields may be read only if the buffer
                // holds a whole header.
                if (size < kHeaderBytes || h->magic != kFontCache_Magic || h->version != kFontCache_Version) {
                    Log_Print(kLog_Error, "Font data cache is invalid.\n");
                } else if (h->crc != crc) {
                    Log_Print(kLog_Info, "Font data CRC mismatch.\n");
                } else if (!Font_ValidateCache(buffer->data(), buffer->size(), &why)) {
                    Log_Print(kLog_Error, "Font data cache is invalid.\n");
                    Log_Print(kLog_Info, "Font cache refused: %s.\n", why);
                } else {
                    accepted = buffer;
                }
            }
        }
        table->glyphIndex.reset();
        // Ends the loop after the second pass even if the rebuilt file was refused too; otherwise
        // it would rebuild forever.
        if (accepted || rebuilt) break;
        rebuilt = true;
        auto built = std::make_shared<std::vector<u8>>();
        const ERebuild result = Rebuild(table, cachePath, glyphs, crc, built.get());
        if (result == ERebuild::Failed) break;
        // The atlas stays usable for this run when the cache cannot be stored.
        if (result == ERebuild::InMemory) {
            accepted = built;
            break;
        }
    }
    if (!accepted) return;
    // Set before the textures are created, since CreateFontTextures finds the header and pages
    // through fontData.
    table->fontData = accepted;
    table->CreateFontTextures();
    const SFontCacheHeader* h = Header(*accepted);
    // Maps a 16-bit character straight to its record, with -1 for none. The s16 entries suffice
    // only while kFontCache_MaxGlyphs is no more than 32768.
    std::shared_ptr<s16[]> index(new s16[65536]);
    std::fill(index.get(), index.get() + 65536, static_cast<s16>(-1));
    const SFontGlyph* records = table->FontGlyphs();
    for (u32 i = 0; i < h->glyphCount; ++i) index[records[i].character] = static_cast<s16>(i);
    table->glyphIndex = index;
}

// Answers null when there is no font, which the accessors below turn into 0.
const SFontCacheHeader* CKorvaneStrings::FontHeader() const {
    return fontData && fontData->size() >= kHeaderBytes ? Header(*fontData) : nullptr;
}

// Does not check the length. It relies on fontData being set only from a cache that was validated
// or has just been built.
const SFontGlyph* CKorvaneStrings::FontGlyphs() const {
    return fontData ? reinterpret_cast<const SFontGlyph*>(fontData->data() + kHeaderBytes) : nullptr;
}

u32 CKorvaneStrings::FontPageCount() const { return FontHeader() ? FontHeader()->pageCount : 0; }
f32 CKorvaneStrings::FontSpread() const { return FontHeader() ? FontHeader()->spread : 0.0f; }
f32 CKorvaneStrings::LineHeight() const { return FontHeader() ? FontHeader()->lineHeight : 0.0f; }

// Unpacks the pages if needed and creates one texture per page, plus one for the icons when their
// container is usable. Without a video device the texture array still exists, but holds only
// nulls.
void CKorvaneStrings::CreateFontTextures() {
    const SFontCacheHeader* h = FontHeader();
    if (!h) return;
    const u8* stored = fontData->data() + kHeaderBytes + static_cast<size_t>(kRecordBytes) * h->glyphCount;
    std::vector<u8> inflated;
    const u8* pages = stored;
    if (h->storedBytes != h->rawBytes) {
        // Zero-filled, so that pages cut short by a damaged stream hold nothing but zeros past the damage.
        inflated.assign(static_cast<size_t>(h->rawBytes) + 16, 0);
        u32 produced = 0;
        const s32 err = Util_Inflate(inflated.data(), stored, h->storedBytes, h->rawBytes + 16, 15, &produced);
        // Damage is logged but does not stop the loading: the textures are created from whatever
        // was unpacked.
        if (err != 0 || produced != h->rawBytes) Log_Print(kLog_Error, "Font data decompression error.\n");
        pages = inflated.data();
    }
    customTextureCount = 0;
    customGlyphs.clear();
    const SMediaVideoSlots* video = g_videoDeviceReady ? Media_GetVideoSlots() : nullptr;
    const bool canCreate = video && video->CreateTexture;

    SGfxTexture* iconTexture = nullptr;
    u8* icons = nullptr;
    if (canCreate && Res_Inflate(&icons, Res_GetFontIcons)) {
        const SKorvTexHeader* c = reinterpret_cast<const SKorvTexHeader*>(icons);
        u32 unpacked = 0, packedBytes = 0;
        Res_GetFontIcons(&unpacked, &packedBytes);
        static const s32 kPluginFormat[3] = {kGfxTexFmt_BC1, kGfxTexFmt_BC3, kGfxTexFmt_RGBA8};
        // The format is tested against 3 before it indexes kPluginFormat. If any step fails,
        // customTextureCount stays 0 and the font works without icons.
        if (Tex_IsValidContainer(c, unpacked) && c->format < 3 &&
            video->CreateTexture(&iconTexture, c + 1, kPluginFormat[c->format], c->width, c->height, c->levels,
                                 kTexFlag_LodBias) &&
            iconTexture) {
            customTextureCount = 1;
            for (u32 n = 0; n < kIcon_Count; ++n) {
                SCustomGlyph g;
                // The icon texture sits right behind the glyph pages, so its index is the page
                // count.
                g.textureIndex = h->pageCount;
                g.offsetX = 0.0f;
                // Each icon is a square one line high, shifted by three quarters of its height:
                // with a line height of 32 it spans -24 to 8.
                g.offsetY = -0.75f * h->lineHeight;
                // The icons lie in a grid of 8 x 8. Icon 10 is in column 2, row 1: left 0.25, top
                // 0.125, right 0.375, bottom 0.25.
                g.texLeft = static_cast<f32>(n % 8) / 8.0f;
                g.texTop = static_cast<f32>(n / 8) / 8.0f;
                g.texRight = g.texLeft + 0.125f;
                g.texBottom = g.texTop + 0.125f;
                g.width = g.height = h->lineHeight;
                customGlyphs.push_back(g);
            }
        }
    }
    // Only now, because the container was read up to the texture creation above. Deleting null is
    // harmless if the icons were never unpacked.
    delete[] icons;
    // One null entry more: the video plug-ins count the pages up to it.
    fontTextures.reset(new SGfxTexture*[h->pageCount + customTextureCount + 1]());
    for (u32 i = 0; canCreate && i < h->pageCount; ++i) {
        SGfxTexture* t = nullptr;
        if (video->CreateTexture(&t, pages + static_cast<size_t>(i) * h->pageBytes, kGfxTexFmt_R8, h->pageWidth,
                                 h->pageHeight, h->levelCount, kTexFlag_Mask | kTexFlag_LodBias))
            fontTextures[i] = t;
    }
    if (customTextureCount) fontTextures[h->pageCount] = iconTexture;
}

// Needs fontData still in place for the page count. A second call returns at once, since
// fontTextures is null by then.
void CKorvaneStrings::ReleaseFontTextures() {
    if (!fontTextures || !fontData) return;
    const SMediaVideoSlots* video = g_videoDeviceReady ? Media_GetVideoSlots() : nullptr;
    const u32 count = FontPageCount() + customTextureCount;
    for (u32 i = 0; i < count; ++i) {
        // Null entries are skipped. Without a ready device the pointers are dropped with no
        // release call.
        if (fontTextures[i] && video && video->ReleaseTexture) video->ReleaseTexture(fontTextures[i]);
    }
    fontTextures.reset();
    // The icon glyphs refer to a texture index that is no longer valid, so they go together with
    // the textures.
    customGlyphs.clear();
    customTextureCount = 0;
}

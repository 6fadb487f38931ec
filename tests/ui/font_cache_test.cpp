// The font cache on a synthetic font of boxes: what a rebuild writes (header, glyph set in order, pages and
// levels), accepting it on the next start, the CRC and validity checks that lead to a rebuild, a cache that
// cannot be written, a font that cannot be made, and damaged page data.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "core/compress.h"
#include "tests/core/media/fake_video.h"
#include "tests/ui/synthetic_font.h"
#include "ui/font_cache.h"
#include "ui/strings.h"

namespace {

using namespace synthetic_font;

// A file shorter than the header gives an all-zero header instead of a read past its end, so a
// missing cache shows up as failed field checks. The copy also avoids reading the struct through a
// byte pointer.
SFontCacheHeader HeaderOf(const std::vector<u8>& file) {
    SFontCacheHeader h{};
    if (file.size() >= sizeof h) std::memcpy(&h, file.data(), sizeof h);
    return h;
}

// Members initialise in declaration order, so dir has to stay first: the two paths are built from
// it. The tests pass only the strings path to CKorvaneStrings, so cache has to match the name it
// derives from that path, here s.korvfc beside s.txt.
struct SCacheDir {
    std::wstring dir = ScratchDir(L"cache");
    std::wstring strings = dir + L"s.txt";
    std::wstring cache = dir + L"s.korvfc";
};

TEST(FontCache, RebuildWritesTheAtlasAndTheNextStartLoadsIt) {
    SCacheDir d;
    // The Cyrillic letter appears twice and x is already in the base range, so the set should grow
    // by exactly one glyph.
    WriteStrings(d.strings, L"STR_A \"\x0416x\x0416\"");
    CBoxGlyphs glyphs;
    {
        // The block ends the log and the strings object together, so the second start further down
        // is checked with a fresh log.
        CLogLines log;
        CKorvaneStrings t(d.strings.c_str(), &glyphs);
        ASSERT_EQ(log.lines, std::vector<std::string>{"Rebuilding font data cache.\n"});
        ASSERT_NE(t.FontHeader(), nullptr);
    }
    const std::vector<u8> file = ReadBytes(d.cache);
    const SFontCacheHeader h = HeaderOf(file);
    EXPECT_EQ(h.magic, 0x74573F00u);
    EXPECT_EQ(h.version, 2u);
    EXPECT_EQ(h.padX, 7u);
    EXPECT_EQ(h.padY, 7u);
    EXPECT_EQ(h.border, 4u);
    EXPECT_FLOAT_EQ(h.spread, 7.0f);
    EXPECT_FLOAT_EQ(h.invGenScale, 0.5f);
    EXPECT_FLOAT_EQ(h.genScale, 2.0f);
    EXPECT_FLOAT_EQ(h.lineHeight, 16.0f);
    EXPECT_FLOAT_EQ(h.spaceWidth, 4.0f);
    EXPECT_EQ(h.levelCount, 11u);
    EXPECT_EQ(h.pageWidth, 1024u);
    // Eleven levels from 1024 x 1024 down to 1 x 1 at one byte a pixel: (4^11 - 1) / 3 = 1398101.
    EXPECT_EQ(h.pageBytes, 1398101u);
    EXPECT_EQ(h.pageCount, 1u);
    EXPECT_EQ(h.rawBytes, h.pageBytes);
    EXPECT_LT(h.storedBytes, h.rawBytes) << "an almost empty page deflates";
    // The layout is a 76-byte header, 36 bytes for each glyph, then the deflated pages. With the
    // 163 glyphs expected here, the pages start at 76 + 5868 = 5944.
    EXPECT_EQ(file.size(), 76u + 36u * h.glyphCount + h.storedBytes);
    // The CRC of the text as parsed: the file's units with the closing quote zeroed.
    std::vector<u8> parsed = ReadBytes(d.strings);
    // The text ends with the quote, so its 16-bit unit is the last two bytes, low byte first. The
    // high byte is already 0, and clearing the low one zeroes the whole unit.
    parsed[parsed.size() - 2] = 0;
    EXPECT_EQ(h.crc, Util_Crc32(0, parsed.data(), static_cast<u32>(parsed.size())));

    // The glyph set: 32..127, 169, 174, 192..255, then the strings' own characters once each.
    std::vector<u16> expected;
    for (u16 c = 32; c <= 127; ++c) expected.push_back(c);
    expected.push_back(169);
    expected.push_back(174);
    for (u16 c = 192; c <= 255; ++c) expected.push_back(c);
    expected.push_back(0x0416);
    // This has to stop the test on a mismatch, because the loop indexes expected by the file's own
    // count.
    ASSERT_EQ(h.glyphCount, expected.size());
    for (u32 i = 0; i < h.glyphCount; ++i) {
        SFontGlyph g;
        std::memcpy(&g, file.data() + 76 + 36 * i, 36);
        EXPECT_EQ(g.character, expected[i]);
        if (g.character == ' ') {
            // A space has no pixels, so it takes no room in the atlas and is marked with page -1,
            // yet it still has an advance, equal to the header's spaceWidth.
            EXPECT_EQ(g.page, -1);
            EXPECT_EQ(g.atlasWidth, 0);
            EXPECT_FLOAT_EQ(g.advance, 4.0f);
        } else {
            EXPECT_EQ(g.page, 0);
            EXPECT_EQ(g.atlasWidth, 14) << "7 units of black box + 1 at generation scale 2";
            EXPECT_EQ(g.atlasHeight, 22);
            EXPECT_FLOAT_EQ(g.top, -10.0f);
            EXPECT_FLOAT_EQ(g.originX, 1.0f);
        }
    }

    // The page levels: each pixel the mean of the 2 x 2 below it, the 1 x 1 level 0.
    std::vector<u8> pages(h.rawBytes + 16);
    u32 produced = 0;
    ASSERT_EQ(Util_Inflate(pages.data(), file.data() + 76 + 36 * h.glyphCount, h.storedBytes, h.rawBytes, 15, &produced), 0);
    ASSERT_EQ(produced, h.rawBytes);
    const u8* l0 = pages.data();
    // The levels lie back to back without row padding, so level 1 begins after the 1024 * 1024
    // bytes of level 0 and has rows of 512.
    const u8* l1 = l0 + 1024 * 1024;
    u32 lit = 0;
    for (u32 y = 0; y < 512; ++y)
        for (u32 x = 0; x < 512; ++x) {
            // The bytes widen to int before they are added, so the sum, at most 1020, cannot wrap.
            const u32 sum = l0[2 * y * 1024 + 2 * x] + l0[2 * y * 1024 + 2 * x + 1] + l0[(2 * y + 1) * 1024 + 2 * x] +
                            l0[(2 * y + 1) * 1024 + 2 * x + 1];
            ASSERT_EQ(l1[y * 512 + x], sum / 4);
            // Counting the lit pixels keeps an all-black page from passing, since it would satisfy
            // the averaging check too.
            lit += l1[y * 512 + x] != 0;
        }
    EXPECT_GT(lit, 1000u);
    EXPECT_EQ(pages[h.rawBytes - 1], 0) << "the 1 x 1 level";

    // The second start takes the file as it is.
    CLogLines log;
    CKorvaneStrings again(d.strings.c_str(), &glyphs);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(ReadBytes(d.cache), file);
    // The index maps a character to its record number. The added letter comes last, at 162, and a
    // character outside the set gives -1.
    EXPECT_EQ(again.glyphIndex[0x0416], static_cast<s16>(expected.size() - 1));
    EXPECT_EQ(again.glyphIndex[0x0417], -1);
}

TEST(FontCache, ChangedOrDamagedCachesAreRebuilt) {
    SCacheDir d;
    WriteStrings(d.strings, L"STR_A \"a\"");
    CBoxGlyphs glyphs;
    { CKorvaneStrings t(d.strings.c_str(), &glyphs); }
    const std::vector<u8> good = ReadBytes(d.cache);
    const SFontCacheHeader h = HeaderOf(good);

    struct SCase {
        const char* name;
        std::function<void(std::vector<u8>&)> damage;
        const char* message;
    };
    // Overwrites four bytes at a byte offset. The cases use header offsets 4 version, 8 CRC, 12
    // glyph count, 20 page width, 32 level count and 40 raw bytes.
    auto field = [](std::vector<u8>& f, size_t at, u32 v) { std::memcpy(f.data() + at, &v, 4); };
    // Record 33 is the letter A (32 + 33 = 65), picked from the base range because record 0, the
    // space, has no page or box. The box case stores FF 03, low byte first, which is 1023. Only
    // the CRC case expects the mismatch message; the others must be refused as invalid.
    const SCase cases[] = {
        {"bad magic", [&](std::vector<u8>& f) { f[0] ^= 0xFF; }, "Error: Font data cache is invalid.\n"},
        {"other version", [&](std::vector<u8>& f) { field(f, 4, 3); }, "Error: Font data cache is invalid.\n"},
        {"other CRC", [&](std::vector<u8>& f) { field(f, 8, h.crc + 1); }, "Font data CRC mismatch.\n"},
        {"truncated header", [&](std::vector<u8>& f) { f.resize(40); }, "Error: Font data cache is invalid.\n"},
        {"truncated pages", [&](std::vector<u8>& f) { f.resize(f.size() - 1); }, "Error: Font data cache is invalid.\n"},
        {"glyph count past the index", [&](std::vector<u8>& f) { field(f, 12, 40000); },
         "Error: Font data cache is invalid.\n"},
        {"a record's page past the pages", [&](std::vector<u8>& f) { field(f, 76 + 36 * 33 + 12, 5); },
         "Error: Font data cache is invalid.\n"},
        {"a record's box off the page", [&](std::vector<u8>& f) { f[76 + 36 * 33 + 2] = 0xFF; f[76 + 36 * 33 + 3] = 0x03; },
         "Error: Font data cache is invalid.\n"},
        {"other page size", [&](std::vector<u8>& f) { field(f, 20, 1000); }, "Error: Font data cache is invalid.\n"},
        {"more levels", [&](std::vector<u8>& f) { field(f, 32, 12); }, "Error: Font data cache is invalid.\n"},
        {"raw bytes that do not match the pages", [&](std::vector<u8>& f) { field(f, 40, 5); },
         "Error: Font data cache is invalid.\n"},
    };
    for (const SCase& c : cases) {
        // Each case damages its own copy, so faults never add up and the message belongs to one
        // change.
        std::vector<u8> bad = good;
        c.damage(bad);
        WriteBytes(d.cache, bad);
        CLogLines log;
        CKorvaneStrings t(d.strings.c_str(), &glyphs);
        EXPECT_EQ(log.Count(c.message), 1u) << c.name;
        EXPECT_EQ(log.Count("Rebuilding font data cache.\n"), 1u) << c.name;
        // The strings file has not changed, so the rebuild must reproduce the same bytes, which
        // also requires the rebuild to be deterministic.
        EXPECT_EQ(ReadBytes(d.cache), good) << c.name << ": rebuilt and overwritten";
        EXPECT_NE(t.FontHeader(), nullptr) << c.name;
    }

    // Any change of the strings file, a comment included, changes the CRC.
    WriteStrings(d.strings, L"# c\nSTR_A \"a\"");
    CLogLines log;
    CKorvaneStrings changed(d.strings.c_str(), &glyphs);
    // The cache on disk is the valid one left by the last case, so only the CRC can refuse it,
    // although the parsed texts are the same.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Font data CRC mismatch.\n", "Rebuilding font data cache.\n"}));
}

TEST(FontCache, NoFontWhenItCannotBeMadeAndAnUnwritableCacheStaysInMemory) {
    SCacheDir d;
    WriteStrings(d.strings, L"STR_A \"a\"");
    CBoxGlyphs broken;
    broken.openFails = true;
    {
        CLogLines log;
        CKorvaneStrings t(d.strings.c_str(), &broken);
        EXPECT_EQ(log.Count("Error: Failed to create native font 'Arial'\n"), 1u);
        EXPECT_EQ(t.FontHeader(), nullptr);
        // A value other than 0 shows that a failed layout leaves the caller's count alone.
        u32 n = 5;
        EXPECT_EQ(t.LayoutText(&n, 0, 0, L"a", 1, 1, 0, nullptr, 0, 0, 0), nullptr);
        EXPECT_EQ(n, 5u);
        f32 a, b, c, e;
        EXPECT_FALSE(t.MeasureText(&a, &b, &c, &e, L"a", 1, 1, 0, 0, false));
        EXPECT_STREQ(t.GetString(L"STR_A", true), L"a") << "the texts stay usable";
    }
    // The cache path is a folder: the atlas is built, kept for this run and not stored.
    std::filesystem::create_directories(FullPath(d.cache));
    CBoxGlyphs glyphs;
    CLogLines log;
    CKorvaneStrings t(d.strings.c_str(), &glyphs);
    EXPECT_EQ(log.Count("Error: Can't write to path: "), 1u);
    ASSERT_NE(t.FontHeader(), nullptr);
    u32 n = 0;
    EXPECT_NE(t.LayoutText(&n, 0, 0, L"a", 1, 1, 0, nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(n, 1u);
}

TEST(FontCache, TexturesFromDamagedPagesAndAroundAVideoChange) {
    SCacheDir d;
    WriteStrings(d.strings, L"STR_A \"a\"");
    CBoxGlyphs glyphs;
    { CKorvaneStrings t(d.strings.c_str(), &glyphs); }
    std::vector<u8> file = ReadBytes(d.cache);
    SFontCacheHeader h = HeaderOf(file);
    // The zlib stream cut short, the header and the file agreeing on the shorter length.
    h.storedBytes /= 2;
    std::memcpy(file.data(), &h, sizeof h);
    file.resize(76 + 36 * h.glyphCount + h.storedBytes);
    WriteBytes(d.cache, file);

    // The fake video has to exist before the strings object, whose constructor already creates the
    // textures, and being declared first it also outlives that object.
    CFakeVideo video;
    CLogLines log;
    CKorvaneStrings t(d.strings.c_str(), &glyphs);
    EXPECT_EQ(log.Count("Error: Font data decompression error.\n"), 1u);
    ASSERT_EQ(video.creates.size(), 2u) << "the icon page, then the atlas page";
    EXPECT_EQ(video.creates[0].format, 1);
    EXPECT_EQ(video.creates[0].width, 1024u);
    EXPECT_EQ(video.creates[0].levels, 11u);
    EXPECT_EQ(video.creates[0].flags, 0x10u);
    EXPECT_EQ(video.creates[1].format, 0);
    EXPECT_EQ(video.creates[1].levels, 11u);
    EXPECT_EQ(video.creates[1].flags, 0x11u);
    ASSERT_NE(t.FontTextures(), nullptr);
    // The array order differs from the creation order: the atlas page comes first, though the icon
    // page was created before it.
    EXPECT_NE(t.FontTextures()[0], nullptr);
    EXPECT_NE(t.FontTextures()[1], nullptr) << "the icon page after the pages";
    EXPECT_EQ(t.FontTextures()[2], nullptr) << "the array ends with a null entry";
    EXPECT_EQ(t.customTextureCount, 1u);

    t.ReleaseFontTextures();
    EXPECT_EQ(video.releases.size(), 2u);
    EXPECT_EQ(t.FontTextures(), nullptr);
    EXPECT_TRUE(t.customGlyphs.empty());
    t.CreateFontTextures();
    // The count runs from the start of the test: two textures from the constructor and two more
    // from this call.
    EXPECT_EQ(video.creates.size(), 4u);
    EXPECT_EQ(t.customGlyphs.size(), 26u);
}

TEST(FontCache, EmptyStringsFileGivesTheBaseSetAndLevelsFollowTheRules) {
    CBoxGlyphs glyphs;
    glyphs.openFails = true;
    CKorvaneStrings none(L"ui_scratch/cache/missing.txt", &glyphs);
    EXPECT_EQ(Font_SettingsCrc(&none), 0u);
    // With no strings the set is only the base one: 32..127, the two single characters and
    // 192..255, 162 in all.
    EXPECT_EQ(Font_GlyphSet(&none).size(), 96u + 2u + 64u);

    // Levels of a page with one lit 2 x 2 block and one odd pixel.
    std::vector<u8> page(kFontCache_PageBytes, 0);
    // Indexes 0, 1, 1024 and 1025 are a 2 x 2 block across two rows, so its mean stays 200. The
    // pixel set next, at column 2 and row 2, falls alone into level 1 at column 1, row 1.
    page[0] = page[1] = page[1024] = page[1025] = 200;
    page[2 * 1024 + 2] = 255;
    Font_MakeLevels(page.data(), 1);
    const u8* l1 = page.data() + 1024 * 1024;
    EXPECT_EQ(l1[0], 200);
    EXPECT_EQ(l1[512 + 1], 63) << "255 / 4";
    // Every level rounds down, so the light dies out: (200 + 63) / 4 = 65, then 16, 4, 1 and 0,
    // well before the last level.
    EXPECT_EQ(page[kFontCache_PageBytes - 1], 0);
}

}  // namespace

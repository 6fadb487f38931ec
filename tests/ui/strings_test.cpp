// The strings file parser and the table's lookups: byte-order marks between tokens, escaped quotes, values
// over several lines, header settings only before the first entry, character-set names, duplicates, both
// parse errors with their resumption, cut keys and face names, and the cache path beside the file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/ui/synthetic_font.h"
#include "ui/font_cache.h"
#include "ui/strings.h"

namespace {

using synthetic_font::CBoxGlyphs;
using synthetic_font::CLogLines;

// A table over a strings file of the given units (a glyph source that makes no font keeps these tests to
// the text side).
struct STable {
    CBoxGlyphs glyphs;
    std::unique_ptr<CKorvaneStrings> table;
    explicit STable(const std::wstring& text, bool bom = true) {
        glyphs.openFails = true;
        const std::wstring dir = synthetic_font::ScratchDir(L"strings");
        synthetic_font::WriteStrings(dir + L"s.txt", text, bom);
        table = std::make_unique<CKorvaneStrings>((dir + L"s.txt").c_str(), &glyphs);
    }
    std::wstring Get(const wchar_t* key) const {
        const wchar_t* v = table->GetString(key, false);
        return v ? v : L"<none>";
    }
};

TEST(StringsFile, ParsesEntriesAsTheProgramWritesThem) {
    struct SCase {
        const wchar_t* name;
        std::wstring text;
        const wchar_t* key;
        const wchar_t* value;
    };
    const SCase cases[] = {
        {L"plain", L"STR_A \"Hello\"\n", L"STR_A", L"Hello"},
        {L"mark between tokens", L"STR_A \"1\"\xFEFF STR_B\xFEFF \"2\"", L"STR_B", L"<none>"},
        {L"mark before a key", L"STR_A \"1\"\n\xFEFFSTR_B \"2\"", L"STR_B", L"2"},
        {L"escaped quote", L"STR_Q \"say \\\"hi\\\"\"", L"STR_Q", L"say \"hi\""},
        {L"other backslashes stay", L"STR_N \"a\\nb\\\\c\"", L"STR_N", L"a\\nb\\\\c"},
        {L"backslash before the closing quote", L"STR_E \"ends\\\" here\" STR_F \"f\"", L"STR_E", L"ends\" here"},
        {L"value over lines", L"STR_M\r\n\t\"one\ntwo\"", L"STR_M", L"one\ntwo"},
        {L"comment", L"# STR_C \"no\"\nSTR_D \"yes\"", L"STR_C", L"<none>"},
        {L"tab and CR are whitespace", L"\tSTR_T\r\"t\"", L"STR_T", L"t"},
        {L"duplicate: the later wins", L"STR_A \"1\" STR_A \"2\"", L"STR_A", L"2"},
    };
    for (const SCase& c : cases) {
        STable t(c.text);
        EXPECT_EQ(t.Get(c.key), c.value) << std::string(c.name, c.name + std::wcslen(c.name));
    }
    // A mark directly after a key belongs to the key ("STR_B\xFEFF"), so that entry has another key.
    STable marks(L"STR_A \"1\"\xFEFF STR_B\xFEFF \"2\"");
    EXPECT_EQ(marks.Get(L"STR_B\xFEFF"), L"2");
    // With and without a leading mark the same.
    STable a(L"STR_A \"x\"", true), b(L"STR_A \"x\"", false);
    EXPECT_EQ(a.Get(L"STR_A"), L"x");
    EXPECT_EQ(b.Get(L"STR_A"), L"x");
    // Both values of a duplicate count for the glyph set.
    STable dup(L"STR_A \"1\" STR_A \"2\"");
    EXPECT_EQ(dup.table->values.size(), 2u);
}

TEST(StringsFile, HeaderSettingsOnlyBeforeTheFirstEntry) {
    STable head(L"LOC_SETTING_FONTSIZE \"20\"\nLOC_SETTING_FONT \"Liberation Sans\"\nLOC_SETTING_FONTCHARSET "
                L"\"russian\"\nLOC_SETTING_FONTGENSCALE \"3.5\"\nLOC_SETTING_FONTGLYPHSCALE \"1.25\"\nSTR_A \"a\"");
    EXPECT_EQ(head.table->fontSize, 20u);
    EXPECT_STREQ(head.table->fontFace, L"Liberation Sans");
    EXPECT_EQ(head.table->fontCharset, 204);
    EXPECT_DOUBLE_EQ(head.table->fontGenScale, 3.5);
    EXPECT_DOUBLE_EQ(head.table->fontGlyphScale, 1.25);
    EXPECT_EQ(head.Get(L"LOC_SETTING_FONTSIZE"), L"<none>");
    EXPECT_EQ(head.table->Count(), 1u);

    STable after(L"STR_A \"a\"\nLOC_SETTING_FONTSIZE \"20\"");
    EXPECT_EQ(after.table->fontSize, 14u);
    EXPECT_EQ(after.Get(L"LOC_SETTING_FONTSIZE"), L"20");
    EXPECT_STREQ(after.table->fontFace, L"Arial");

    struct SCharset {
        const wchar_t* name;
        s32 code;
    };
    const SCharset charsets[] = {{L"HANGUL", 129}, {L"hangeul", 129}, {L"ShiftJIS", 128}, {L"mac", 77},
                                 {L"BALTIC", 186}, {L"oem", 255}, {L"Symbol", 2}};
    for (const SCharset& c : charsets) {
        STable t(std::wstring(L"LOC_SETTING_FONTCHARSET \"") + c.name + L"\"");
        EXPECT_EQ(t.table->fontCharset, c.code);
    }
    CLogLines log;
    STable unknown(L"LOC_SETTING_FONTCHARSET \"GREEK\" LOC_SETTING_FONTCHARSET \"klingon\"");
    EXPECT_EQ(unknown.table->fontCharset, 161) << "an unknown name keeps the previous code";
    EXPECT_EQ(log.Count("Error: Unknown charset: klingon\n"), 1u);
}

TEST(StringsFile, SettingsThatWouldBreakTheAtlasAreHeld) {
    CLogLines log;
    STable t(L"LOC_SETTING_FONTSIZE \"0\" LOC_SETTING_FONTGENSCALE \"nan\" LOC_SETTING_FONTGLYPHSCALE \"-2\" "
             L"LOC_SETTING_FONT \"An Extremely Long Font Face Name That GDI Refuses\"");
    EXPECT_EQ(t.table->fontSize, 14u);
    EXPECT_DOUBLE_EQ(t.table->fontGenScale, 2.0);
    EXPECT_DOUBLE_EQ(t.table->fontGlyphScale, 1.0);
    EXPECT_EQ(std::wcslen(t.table->fontFace), static_cast<size_t>(kStrings_GdiFaceMax));
    EXPECT_EQ(log.Count("Font size 0 is not above 0"), 1u);
    EXPECT_EQ(log.Count("Font scale nan is not above 0"), 1u);
    STable big(L"LOC_SETTING_FONTSIZE \"100000\"");
    EXPECT_EQ(big.table->fontSize, 256u);
}

TEST(StringsFile, ParseErrorsAreLoggedAndParsingResumes) {
    CLogLines log;
    // A value without quotes: the message names its first unit and the key; the word then reads as a key.
    STable missing(L"STR_A \"1\"\nSTR_B oops \"2\"\nSTR_C \"3\"");
    EXPECT_EQ(log.Count("Error: Expected quote at start of loc string, found: o (STR_B)\n"), 1u);
    EXPECT_EQ(missing.Get(L"STR_A"), L"1");
    EXPECT_EQ(missing.Get(L"STR_B"), L"<none>");
    EXPECT_EQ(missing.Get(L"oops"), L"2");
    EXPECT_EQ(missing.Get(L"STR_C"), L"3");

    log.lines.clear();
    STable open(L"STR_A \"1\" STR_B \"never closed");
    EXPECT_EQ(log.Count("Error: Loc string never terminated (STR_B)\n"), 1u);
    EXPECT_EQ(open.Get(L"STR_A"), L"1");
    EXPECT_EQ(open.table->Count(), 1u);

    // Text that ends inside a key or before the value stores nothing more.
    STable ends(L"STR_A \"1\" STR_B");
    EXPECT_EQ(ends.table->Count(), 1u);
    STable endsSpace(L"STR_A \"1\" STR_B   ");
    EXPECT_EQ(endsSpace.table->Count(), 1u);

    // A key of more than 4096 units is cut; the rest reads as a new token after the missing-quote message.
    log.lines.clear();
    STable longKey(std::wstring(4100, L'K') + L" \"v\"");
    EXPECT_EQ(log.Count("Expected quote at start of loc string, found: K"), 1u);
    EXPECT_EQ(longKey.Get(L"KKKK"), L"v");
    // A value closing on the file's very last unit is terminated by the extra unit.
    STable last(L"STR_Z \"z\"");
    EXPECT_EQ(last.Get(L"STR_Z"), L"z");
}

TEST(StringsFile, LookupsAndFallbacks) {
    STable t(L"STR_A \"a\" STR_\x00E9T\x00C9 \"accent\"");
    EXPECT_STREQ(t.table->GetString(L"STR_A", false), L"a");
    EXPECT_STREQ(t.table->GetString(L"STR_MISSING", true), L"STR_MISSING");
    EXPECT_EQ(t.table->GetString(L"STR_MISSING", false), nullptr);
    EXPECT_STREQ(t.table->GetString(L"", true), L"");
    EXPECT_EQ(t.table->GetString(L"", false), nullptr);
    EXPECT_EQ(t.table->GetString(nullptr, false), nullptr);
    EXPECT_STREQ(t.table->FindUtf8("STR_A"), L"a");
    EXPECT_STREQ(t.table->FindUtf8("STR_\xC3\xA9T\xC3\x89"), L"accent");
    EXPECT_EQ(t.table->FindUtf8("STR_MISSING"), nullptr) << "never falls back to the key";
    EXPECT_EQ(t.table->FindUtf8(""), nullptr);
    EXPECT_EQ(t.table->FindUtf8("STR_\xC3"), nullptr) << "broken UTF-8";
    EXPECT_EQ(t.table->FindUtf8(std::string(5000, 'K').c_str()), nullptr) << "too long for the key buffer";

    // A missing file: no text, no entries, fallbacks show the key.
    CBoxGlyphs glyphs;
    glyphs.openFails = true;
    CKorvaneStrings none(L"ui_scratch/strings/no_such_file.txt", &glyphs);
    EXPECT_FALSE(none.HasText());
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_STREQ(none.GetString(L"STR_A", true), L"STR_A");
}

TEST(StringsFile, CachePathIsCutWithinTheFileName) {
    EXPECT_EQ(Font_CachePath(L"C:\\Prog\\Strings\\strings_en.txt"), L"C:\\Prog\\Strings\\strings_en.korvfc");
    EXPECT_EQ(Font_CachePath(L"C:\\Prog.v2\\Strings\\strings"), L"C:\\Prog.v2\\Strings\\strings.korvfc");
    EXPECT_EQ(Font_CachePath(L"/a.b/c/d"), L"/a.b/c/d.korvfc");
    EXPECT_EQ(Font_CachePath(L"x.tar.txt"), L"x.tar.korvfc");
    EXPECT_EQ(Font_CachePath(L""), L".korvfc");
}

}  // namespace

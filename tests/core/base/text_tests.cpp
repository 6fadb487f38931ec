// UTF-16 <-> UTF-8 conversion, checked against Python's strict UTF-8 codec.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "tests/core/base/base_helpers.h"

namespace {

// Each value is one UTF-16 code unit, not a code point, so U+1F600 has to be given as 0xD83D,
// 0xDE00. Spelling units as numbers also lets the tests build unpaired surrogates.
std::wstring Units(std::initializer_list<u32> units) {
    std::wstring w;
    for (u32 u : units) w.push_back(static_cast<wchar_t>(u));
    return w;
}

TEST(Text, SurrogatePairRoundTrip) {
    // 0xD83D and 0xDE00 carry 0x3D and 0x200: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which
    // takes four bytes in UTF-8.
    const std::wstring smile = Units({0xD83D, 0xDE00});
    char utf8[16];
    ASSERT_TRUE(Str_Utf16ToUtf8(utf8, smile.c_str()));
    EXPECT_EQ(std::string(utf8), std::string("\xF0\x9F\x98\x80"));
    wchar_t back[8];
    ASSERT_TRUE(Str_Utf8ToUtf16(back, "\xF0\x9F\x98\x80"));
    EXPECT_EQ(std::wstring(back), smile);
}

TEST(Text, EncodesEveryLength) {
    // The values sit on both sides of each change in encoded length: 0x7F/0x80, 0x7FF/0x800, then
    // 0xFFFF and the largest code point U+10FFFF. In the last case the literal is split before
    // "B", because "\x80B" would be read as one longer hex escape.
    struct Case {
        std::wstring wide;
        const char* utf8;
    } cases[] = {
        {Units({0x41}), "A"},
        {Units({0x7F}), "\x7F"},
        {Units({0x80}), "\xC2\x80"},
        {Units({0xE9}), "\xC3\xA9"},
        {Units({0x7FF}), "\xDF\xBF"},
        {Units({0x800}), "\xE0\xA0\x80"},
        {Units({0x20AC}), "\xE2\x82\xAC"},
        {Units({0xFFFF}), "\xEF\xBF\xBF"},
        {Units({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF"},
        {Units({0x41, 0xD800, 0xDC00, 0x42}), "A\xF0\x90\x80\x80" "B"},
    };
    for (const Case& c : cases) {
        char out[32];
        ASSERT_TRUE(Str_Utf16ToUtf8(out, c.wide.c_str())) << c.utf8;
        EXPECT_STREQ(out, c.utf8);
        wchar_t back[16];
        ASSERT_TRUE(Str_Utf8ToUtf16(back, c.utf8)) << c.utf8;
        EXPECT_EQ(std::wstring(back), c.wide) << c.utf8;
    }
}

TEST(Text, BrokenSurrogatesFailAndStayTerminated) {
    struct Case {
        std::wstring wide;
        const char* convertedBefore;  // what precedes the bad unit
    } cases[] = {
        {Units({0xDC00}), ""},                   // lone low surrogate
        {Units({0x41, 0xD800}), "A"},            // high surrogate at the end
        {Units({0xD800, 0x41}), ""},             // high surrogate followed by a letter
        {Units({0x42, 0xDE00, 0xD83D}), "B"},    // reversed pair
        {Units({0xD83D, 0xD83D, 0xDE00}), ""},   // two highs
    };
    for (const Case& c : cases) {
        char out[32];
        // The fill leaves no stray zero in the buffer, so the string comparison below passes only
        // if the failing call wrote its own terminator right after the converted prefix.
        std::memset(out, 'x', sizeof out);
        EXPECT_FALSE(Str_Utf16ToUtf8(out, c.wide.c_str()));
        EXPECT_STREQ(out, c.convertedBefore);
    }
}

TEST(Text, BoundedFormsNeverOverrun) {
    // "é€" needs 2 + 3 bytes and the terminator.
    const std::wstring text = Units({0xE9, 0x20AC});
    char out[8];
    std::memset(out, '#', sizeof out);
    // With room for 5 bytes, the first character takes 2 and the second would need 3 more plus the
    // terminator, 6 in total. The output therefore stops after the first character.
    EXPECT_FALSE(Str_Utf16ToUtf8N(out, 5, text.c_str()));  // whole characters only
    EXPECT_STREQ(out, "\xC3\xA9");
    // Index 5 is the first byte beyond the limit of 5, so it must still hold the fill.
    EXPECT_EQ(out[5], '#');
    EXPECT_TRUE(Str_Utf16ToUtf8N(out, 6, text.c_str()));

    wchar_t wide[4];
    // The guard lies outside both limits used below, 2 and 3 units.
    wide[3] = L'#';
    EXPECT_FALSE(Str_Utf8ToUtf16N(wide, 2, "\xF0\x9F\x98\x80"));  // a pair needs 3 units with the terminator
    // One surrogate and a terminator would fit in 2 units, but a pair is not split, so the result
    // is an empty string.
    EXPECT_EQ(wide[0], 0);
    EXPECT_TRUE(Str_Utf8ToUtf16N(wide, 3, "\xF0\x9F\x98\x80"));
    EXPECT_EQ(wide[3], L'#');
}

TEST(Text, StringForms) {
    std::wstring w;
    Str_Utf8ToWString(w, "caf\xC3\xA9");
    EXPECT_EQ(w, Units({'c', 'a', 'f', 0xE9}));
    // C0 80 is an overlong zero. The failure empties the string: neither the earlier value nor the
    // good prefix "bad " remains.
    Str_Utf8ToWString(w, "bad \xC0\x80");
    EXPECT_TRUE(w.empty());
    // Longer than any fixed buffer: converted whole.
    std::string longText(10000, 'a');
    longText += "\xE2\x82\xAC";
    Str_Utf8ToWString(w, longText);
    ASSERT_EQ(w.size(), 10001u);
    EXPECT_EQ(w.back(), static_cast<wchar_t>(0x20AC));
    std::string back;
    ASSERT_TRUE(Str_WStringToUtf8(back, w));
    EXPECT_EQ(back, longText);
    EXPECT_FALSE(Str_WStringToUtf8(back, Units({0xDC00})));

    char lossy[16];
    const std::wstring broken = Units({'a', 0xDC00, 'b'});
    // The lossy form replaces the lone surrogate by U+FFFD (EF BF BD) and carries on with the next
    // unit instead of stopping.
    Str_Utf16ToUtf8Lossy(lossy, sizeof lossy, broken.c_str());
    EXPECT_STREQ(lossy, "a\xEF\xBF\xBD" "b");
}

// Python's strict decoder is the reference for which byte strings are UTF-8 and what they mean.
TEST(Text, Utf8AgreesWithPython) {
    // The fixture is a u32 count followed by records: u32 byte length, one validity byte, the
    // bytes, u32 unit count, then two bytes per unit, low byte first. Lengths vary, so fields can
    // fall on odd offsets and are put together byte by byte.
    const std::vector<unsigned char> data = basetest::ReadFixture("utf8_cases.bin");
    ASSERT_GE(data.size(), 4u);
    auto u32At = [&](size_t at) {
        return static_cast<u32>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (data[at + 3] << 24));
    };
    const u32 count = u32At(0);
    size_t at = 4;
    u32 valid = 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 len = u32At(at);
        const bool ok = data[at + 4] != 0;
        const std::string bytes(reinterpret_cast<const char*>(&data[at + 5]), len);
        at += 5 + len;
        const u32 units = u32At(at);
        at += 4;
        std::wstring expect;
        for (u32 k = 0; k < units; ++k) expect.push_back(static_cast<wchar_t>(data[at + 2 * k] | (data[at + 2 * k + 1] << 8)));
        at += 2 * units;

        // Decoding never gives more units than bytes (four bytes make two units), so the byte
        // count plus a terminator is enough room.
        std::vector<wchar_t> wide(bytes.size() + 1);
        const bool got = Str_Utf8ToUtf16(wide.data(), bytes.c_str());
        ASSERT_EQ(got, ok) << "case " << i;
        // The offset has already moved past the whole record, so skipping here keeps the next one
        // in step.
        if (!ok) continue;
        ++valid;
        EXPECT_EQ(std::wstring(wide.data()), expect) << "case " << i;
        // A single unit takes at most 3 bytes and a pair takes 4 for its two units, so 3 per unit
        // plus the terminator suffices.
        std::vector<char> back(expect.size() * 3 + 1);
        ASSERT_TRUE(Str_Utf16ToUtf8(back.data(), expect.c_str()));
        EXPECT_EQ(std::string(back.data()), bytes) << "case " << i;
    }
    // Ending exactly at the file's size shows the records were walked in step; the next check
    // stops a fixture with few valid cases from passing.
    EXPECT_EQ(at, data.size());
    EXPECT_GT(valid, 500u);
}

TEST(Text, RefusesOverlongAndEncodedSurrogates) {
    // In order: overlong forms of U+0000, U+007F and U+07FF, the surrogates U+D800 and U+DFFF, an
    // overlong U+FFFF, 0x110000 just past the last code point, a five-byte form, a lone
    // continuation byte and a cut sequence.
    const char* bad[] = {"\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
                         "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\x80", "\xC3"};
    for (const char* s : bad) {
        wchar_t out[8];
        EXPECT_FALSE(Str_Utf8ToUtf16(out, s)) << "first byte " << static_cast<int>(static_cast<unsigned char>(s[0]));
    }
}

}  // namespace

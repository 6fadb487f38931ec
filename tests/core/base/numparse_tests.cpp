// Number parsing of wide and UTF-8 text.
#include <gtest/gtest.h>

#include <string>

#include "core/numparse.h"
#include "tests/core/base/base_helpers.h"

namespace {

// "0x" or "$" at the very start selects hex, anything else is read as decimal up to the first
// character that is not a digit. " 0x10" therefore gives 0, as the blank rules out the prefix and
// the digits end at 'x'. Hex stops after eight digits, so 0x123456789 gives 0x12345678.
TEST(NumParse, Cases) {
    struct Case {
        const char* text;
        u32 value;
    } cases[] = {
        {"0x1F", 31},           {"0X1f", 31},
        {"$1F", 31},            {"1F", 1},
        {"x1F", 0},             {"0x", 0},
        {"$", 0},               {"0x123456789", 0x12345678},
        {"$FFFFFFFF", 0xFFFFFFFF}, {"   42", 42},
        {"42abc", 42},          {"", 0},
        {" 0x10", 0},           {"4294967295", 0xFFFFFFFF},
        {"0", 0},               {"007", 7},
        {"$deadBEEF", 0xDEADBEEF}, {"0xG", 0},
        {"+12", 12},            {"abc", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Dbg_ParseNumberUtf8(c.text), c.value) << '"' << c.text << '"';
        EXPECT_EQ(Dbg_ParseNumberW(basetest::W(c.text).c_str()), c.value) << '"' << c.text << '"';
    }
    EXPECT_EQ(Dbg_ParseNumberW(nullptr), 0u);
    EXPECT_EQ(Dbg_ParseNumberUtf8(nullptr), 0u);
}

TEST(NumParse, Utf8FormIsBounded) {
    EXPECT_EQ(Dbg_ParseNumberUtf8("12\xC0\x80"), 0u);  // not UTF-8
    std::string text = "77" + std::string(4097, ' ');  // 4,099 units and the terminator fit
    EXPECT_EQ(Dbg_ParseNumberUtf8(text.c_str()), 77u);
    text += ' ';  // one more no longer fits
    EXPECT_EQ(Dbg_ParseNumberUtf8(text.c_str()), 0u);
    // Overlong text gives 0 as a whole, and is not parsed from a shortened copy.
    EXPECT_EQ(Dbg_ParseNumberUtf8(std::string(100000, '9').c_str()), 0u);
}

}  // namespace

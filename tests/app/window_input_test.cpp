// The main window's input helpers: mouse message decoding and sums, and the script-folder watch's walk
// over change records (built here byte by byte, as Windows lays them out).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/window_input.h"

namespace {

TEST(WindowInput, MouseCoordinatesAreSignExtended) {
    const struct {
        u64 lParam;
        s32 x, y;
    } cases[] = {
        {0x00000000, 0, 0},        {0x02D003C0, 960, 720},  {0xFFFF0005, 5, -1},
        {0x0005FFF6, -10, 5},      {0x80007FFF, 32767, -32768},
        {0xABCD12345678FFFEull, -2, 0x5678},  // bits above the low 32 are not part of the position
    };
    for (const auto& c : cases) {
        s32 x = 99, y = 99;
        Mouse_SplitLParam(c.lParam, &x, &y);
        EXPECT_EQ(x, c.x) << std::hex << c.lParam;
        EXPECT_EQ(y, c.y) << std::hex << c.lParam;
    }
    EXPECT_EQ(Mouse_ButtonsFromKeyFlags(0x0001 | 0x0010 | 0x0040 | 0x0004 | 0x0008), 0x1u | 0x4u | 0x10u);
    EXPECT_EQ(Mouse_ButtonsFromKeyFlags(0x0002 | 0x0020), 0x2u | 0x8u);
}

TEST(WindowInput, MouseSumsAcrossTheClientEdge) {
    SWindowMouseState m;
    Mouse_Move(&m, 4, 4, kMouseButton_Left, 15.0f);  // the first message only sets the position
    EXPECT_EQ(m.sumDx, 0);
    EXPECT_EQ(m.sumButtons, 0u);
    // Moving out to the left of the window: 4 -> -3 is 7 to the left, not 65,529 to the right.
    s32 x, y;
    Mouse_SplitLParam(0x0002FFFD, &x, &y);
    Mouse_Move(&m, x, y, kMouseButton_Left, 15.0f);
    Mouse_Move(&m, x - 1, y, kMouseButton_Right, 30.0f);
    EXPECT_EQ(m.sumDx, -8);
    EXPECT_EQ(m.sumDy, -2);
    EXPECT_EQ(m.buttons, kMouseButton_Right);
    EXPECT_EQ(m.sumButtons, kMouseButton_Left | kMouseButton_Right);
    EXPECT_FLOAT_EQ(m.motionX, -7.0f - 2.0f);
    EXPECT_FLOAT_EQ(m.motionY, -2.0f);
}

// One change record: next-entry offset, action, name length in bytes, the UTF-16LE name, padding to 4.
std::vector<u8> Record(u32 action, const std::u16string& name, bool last) {
    std::vector<u8> r(12);
    const u32 nameBytes = static_cast<u32>(name.size() * 2);
    for (char16_t c : name) {
        r.push_back(static_cast<u8>(c));
        r.push_back(static_cast<u8>(c >> 8));
    }
    while (r.size() % 4) r.push_back(0);
    const u32 next = last ? 0 : static_cast<u32>(r.size());
    for (int i = 0; i < 4; ++i) {
        r[i] = static_cast<u8>(next >> (8 * i));
        r[4 + i] = static_cast<u8>(action >> (8 * i));
        r[8 + i] = static_cast<u8>(nameBytes >> (8 * i));
    }
    return r;
}

std::vector<u8> Records(std::initializer_list<std::pair<u32, std::u16string>> list) {
    std::vector<u8> all;
    size_t i = 0;
    for (const auto& e : list) {
        const std::vector<u8> r = Record(e.first, e.second, ++i == list.size());
        all.insert(all.end(), r.begin(), r.end());
    }
    return all;
}

TEST(WindowInput, ScriptWatchNamesOnlyScriptSources) {
    const struct {
        const char* what;
        std::vector<u8> data;
        bool expected;
    } cases[] = {
        {"a text file", Records({{3, u"notes.txt"}}), false},
        {"a C file written", Records({{3, u"a.c"}}), true},
        {"a header in a sub-folder", Records({{1, u"mods\\b.h"}}), true},
        {"a rename to x.c (new name)", Records({{4, u"x.txt"}, {5, u"x.c"}}), true},
        {"an unknown action", Records({{9, u"a.c"}}), false},
        {"a name of one unit", Records({{3, u"c"}}), false},
        {"just \".c\"", Records({{3, u".c"}}), true},
        {"upper case is another name", Records({{3, u"A.C"}}), false},
        {"the hit in the third record", Records({{3, u"x.txt"}, {2, u"y.obj"}, {1, u"z.h"}}), true},
        {"nothing", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScriptWatch_NamesScriptSource(c.data.data(), static_cast<u32>(c.data.size())), c.expected) << c.what;
}

TEST(WindowInput, ScriptWatchWalkStaysInsideTheBytesReturned) {
    // A second record lies past the bytes Windows reported: it must not be read.
    std::vector<u8> two = Records({{3, u"x.txt"}, {3, u"y.c"}});
    const u32 firstBytes = static_cast<u32>(Record(3, u"x.txt", false).size());
    EXPECT_FALSE(ScriptWatch_NamesScriptSource(two.data(), firstBytes));
    EXPECT_TRUE(ScriptWatch_NamesScriptSource(two.data(), static_cast<u32>(two.size())));

    // A name length larger than the record, an offset past the end, a header cut short: no read outside.
    std::vector<u8> longName = Records({{3, u"a.c"}});
    longName[8] = 0xF0;
    longName[9] = 0xFF;
    EXPECT_FALSE(ScriptWatch_NamesScriptSource(longName.data(), static_cast<u32>(longName.size())));
    std::vector<u8> farNext = Records({{3, u"x.txt"}});
    farNext[0] = 0x00;
    farNext[1] = 0x10;  // 4096 bytes on
    EXPECT_FALSE(ScriptWatch_NamesScriptSource(farNext.data(), static_cast<u32>(farNext.size())));
    const std::vector<u8> shortHeader(11, 0);
    EXPECT_FALSE(ScriptWatch_NamesScriptSource(shortHeader.data(), 11));
    // The name's last unit is the last byte of the data: read, but nothing beyond.
    std::vector<u8> exact = Records({{3, u"ab.h"}});
    exact.resize(12 + 8);
    EXPECT_TRUE(ScriptWatch_NamesScriptSource(exact.data(), static_cast<u32>(exact.size())));
}

}  // namespace

// The display list's choices on plain mode lists: usable modes and their order, the configured display,
// the placement path of each window mode, the exclusive fallback mode and the refresh-rate warning.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/display_modes.h"

namespace {

// The depth comes last so that it can be left out; 32 bits is the usual case in these lists.
SDisplayMode M(u32 w, u32 h, u32 rate, u32 bits = 32) { return SDisplayMode{w, h, rate, bits}; }

// Runs a raw list through the same filter and sort as a real display list. Indices expected by the
// tests therefore refer to the sorted result and not to the order in which a case lists its modes.
std::vector<SDisplayMode> Sorted(std::vector<SDisplayMode> raw) {
    std::vector<SDisplayMode> modes;
    for (const SDisplayMode& m : raw) Display_AddMode(&modes, m);
    Display_SortModes(&modes);
    return modes;
}

TEST(DisplayModes, UsableModesAreKeptOnceAndSortedByWidthHeightRateBits) {
    const std::vector<SDisplayMode> modes = Sorted({
        M(1920, 1080, 60), M(640, 480, 60, 16),  // 16 bits: not usable
        M(1280, 720, 60), M(319, 240, 60),       // too narrow
        M(320, 199, 60),                         // too short
        M(320, 200, 60, 24),                     // the smallest usable mode
        M(1920, 1080, 60),                       // a repeat
        M(1280, 720, 50), M(1280, 1024, 60), M(1280, 720, 60, 24), M(4000000000u, 200, 1),
    });
    // The 1280 wide entries show the order of the sort keys: height 720 comes before 1024 whatever
    // the rate, 50 Hz at 32 bits comes before 60 Hz at 24, and only at equal rate do 24 bits come
    // before 32. The width of 4000000000 does not fit a signed 32-bit number; compared as signed
    // it would be negative and sort first.
    const std::vector<SDisplayMode> expected = {M(320, 200, 60, 24), M(1280, 720, 50), M(1280, 720, 60, 24),
                                                M(1280, 720, 60), M(1280, 1024, 60), M(1920, 1080, 60),
                                                M(4000000000u, 200, 1)};
    // Must stop the test on a mismatch, because the loop indexes both lists with the same counter.
    ASSERT_EQ(modes.size(), expected.size());
    for (size_t i = 0; i < modes.size(); ++i) {
        EXPECT_EQ(modes[i].width, expected[i].width) << i;
        EXPECT_EQ(modes[i].height, expected[i].height) << i;
        EXPECT_EQ(modes[i].refreshRate, expected[i].refreshRate) << i;
        EXPECT_EQ(modes[i].bitsPerPixel, expected[i].bitsPerPixel) << i;
    }

    // A plug-in's record: the same filter and order; a bad count gives nothing.
    const SDisplayMode raw[] = {M(800, 600, 75), M(200, 100, 60), M(800, 600, 60)};
    SDisplayInfo info = {};
    // The record only points at the array, so raw has to outlive the calls that use info.
    info.modes = raw;
    info.modeCount = 3;
    const std::vector<SDisplayMode> fromRecord = Display_ModesOfRecord(info);
    ASSERT_EQ(fromRecord.size(), 2u);
    EXPECT_EQ(fromRecord[0].refreshRate, 60u);
    EXPECT_EQ(fromRecord[1].refreshRate, 75u);
    // The count is signed and the pointer is still valid here, so the count alone must stop the
    // walk. Turned into an unsigned number it would run far past the three entries.
    info.modeCount = -5;
    EXPECT_TRUE(Display_ModesOfRecord(info).empty());
}

// The choice goes through the sorted list while keeping a best mode. In the case with 976 and 1024
// wide, all three modes are 24 pixels from 1000: 75 Hz replaces 60 Hz, which lowers the best depth
// to 24, and then the 30-bit mode beats that and index 2 wins. The huge-mode case asks for 50 Hz,
// which no mode has, so the exact match cannot end the search and the distance decides. Width -1
// must stay signed, or the largest mode would look nearest.
TEST(DisplayModes, FallbackModeChoice) {
    struct SCase {
        const char* what;
        std::vector<SDisplayMode> modes;
        s32 width, height;
        u32 bits, rate;
        s32 expected;  // index into the sorted list, -1 none
    } cases[] = {
        {"same size at 59 and 144 Hz: the higher rate wins, 60 Hz was asked",
         {M(1920, 1080, 59), M(1920, 1080, 144)}, 1920, 1080, 32, 60, 1},
        {"the exact size, bits and rate are taken at once, before a later mode of more bits",
         {M(1920, 1080, 60), M(1920, 1080, 60, 48)}, 1920, 1080, 32, 60, 0},
        {"a forced 1000 wide: the nearest mode", {M(800, 600, 60), M(1024, 768, 60), M(1280, 720, 60)}, 1000, 720,
         32, 60, 1},
        {"same distance: more bits wins over a higher rate", {M(1024, 768, 75, 24), M(1024, 768, 60, 32)}, 1000, 768,
         32, 60, 1},
        {"same distance, fewer bits but a higher rate still wins, and its bits become the best",
         {M(976, 768, 60, 32), M(976, 768, 75, 24), M(1024, 768, 60, 30)}, 1000, 768, 32, 0, 2},
        {"a size far beyond the list still picks a mode (the distance does not wrap)",
         {M(640, 480, 60), M(1920, 1080, 60)}, 70000, 70000, 32, 60, 1},
        {"a huge mode in a plug-in's list is far, not near",
         {M(4000000000u, 4000000000u, 60), M(1280, 720, 60)}, 1280, 720, 32, 50, 0},
        {"a negative forced size (a wrapped command-line value) picks the smallest mode",
         {M(640, 480, 60), M(1920, 1080, 60)}, -1, -1, 32, 60, 0},
        {"an empty list gives none", {}, 1920, 1080, 32, 60, -1},
    };
    for (const SCase& c : cases) {
        const std::vector<SDisplayMode> modes = Sorted(c.modes);
        EXPECT_EQ(Display_ChooseFallbackMode(modes, c.width, c.height, c.bits, c.rate), c.expected) << c.what;
    }
}

// The border switch is looked at first, then a forced size, which matters only for mode 0 and
// needs just one of the two dimensions. An unknown mode such as 7 gets no path and keeps its
// number.
TEST(DisplayModes, PathOfEachWindowMode) {
    struct SCase {
        s32 mode;
        bool noBorder;
        s32 forceWidth, forceHeight;
        EDisplayPath path;
        // The mode number that results once the switches are applied: 0 with a forced size becomes
        // 2, and 2 without a border becomes 1.
        s32 effective;
        bool borderless;
    } cases[] = {
        {0, false, 0, 0, kDisplayPath_Covering, 0, false},
        {1, false, 0, 0, kDisplayPath_Window, 1, false},
        {2, false, 0, 0, kDisplayPath_Exclusive, 2, false},
        {0, false, 1000, 0, kDisplayPath_Exclusive, 2, false},  // a forced size leaves the covering window
        {0, false, 0, 700, kDisplayPath_Exclusive, 2, false},
        {1, false, 1000, 0, kDisplayPath_Window, 1, false},
        {2, true, 0, 0, kDisplayPath_Window, 1, true},  // "-noborder" wins over every mode
        {0, true, 1000, 700, kDisplayPath_Window, 1, true},
        {7, false, 0, 0, kDisplayPath_None, 7, false},
    };
    for (const SCase& c : cases) {
        const SDisplayPathChoice got = Display_ChoosePath(c.mode, c.noBorder, c.forceWidth, c.forceHeight);
        EXPECT_EQ(got.path, c.path) << c.mode << " " << c.noBorder << " " << c.forceWidth << "x" << c.forceHeight;
        EXPECT_EQ(got.effectiveMode, c.effective) << c.mode;
        EXPECT_EQ(got.borderless, c.borderless) << c.mode;
    }
}

// The last argument of the search is the index to fall back on when the name is empty or not in
// the list. An empty list gives -1 even though that index is 0, so a caller has to check before
// indexing.
TEST(DisplayModes, ConfiguredDisplayAndRefreshWarning) {
    std::vector<SKorvDisplay> displays(3);
    displays[0].name = L"\\\\.\\DISPLAY1";
    displays[1].name = L"\\\\.\\DISPLAY2";
    displays[2].name = L"\\\\.\\DISPLAY3";
    EXPECT_EQ(Display_FindByName(displays, L"\\\\.\\DISPLAY3", 1), 2);
    EXPECT_EQ(Display_FindByName(displays, L"", 1), 1);                  // empty setting: the primary
    EXPECT_EQ(Display_FindByName(displays, L"\\\\.\\DISPLAY9", 1), 1);   // unplugged: the primary
    EXPECT_EQ(Display_FindByName(displays, L"\\\\.\\display3", 1), 1);   // names compare exactly
    EXPECT_EQ(Display_FindByName({}, L"\\\\.\\DISPLAY1", 0), -1);

    // The limit is one below the nominal rate, 59 or, with the flag set, 49, because Windows
    // reports rates such as 59.94 Hz as 59.
    EXPECT_FALSE(Display_IsRefreshTooLow(60, false));
    EXPECT_FALSE(Display_IsRefreshTooLow(59, false));
    EXPECT_TRUE(Display_IsRefreshTooLow(58, false));
    EXPECT_FALSE(Display_IsRefreshTooLow(49, true));
    EXPECT_TRUE(Display_IsRefreshTooLow(48, true));
    EXPECT_FALSE(Display_IsRefreshTooLow(50, true));
    // The hardware default (an unknown rate) is no low rate.
    EXPECT_FALSE(Display_IsRefreshTooLow(0, false));
    // Windows uses both 0 and 1 for the default rate of the hardware, so 2 is the lowest number
    // that counts as a real rate.
    EXPECT_FALSE(Display_IsRefreshTooLow(1, true));
    EXPECT_TRUE(Display_IsRefreshTooLow(2, false));
}

}  // namespace

// Screenshot files: the TGA layout, and an existing file is never overwritten.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/screenshot.h"
#include "core/file.h"
#include "tests/app/app_test_util.h"

namespace {

TEST(AppScreenshot, WritesTgaOnceAndNeverOverwrites) {
    const std::wstring dir = apptest::Wide(korvtest::ScratchDir("app_screenshot"));
    const std::wstring path = dir + L"/game0000000000000001_screen0000.tga";
    const u32 pixels[6] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF102030u, 0xFFFFFFFFu, 0xFF000000u};
    ASSERT_TRUE(Screenshot_WriteTga(path.c_str(), pixels, 3, 2));
    std::vector<u8> bytes(File_GetSize(path.c_str()));
    ASSERT_EQ(bytes.size(), 18u + 3 * 2 * 3);
    ASSERT_EQ(File_ReadAll(bytes.data(), bytes.size(), path.c_str()), bytes.size());
    EXPECT_EQ(bytes[2], 2);
    EXPECT_EQ(bytes[12] | (bytes[13] << 8), 3);
    EXPECT_EQ(bytes[14] | (bytes[15] << 8), 2);
    EXPECT_EQ(bytes[16], 24);
    // First pixel red (0xFF in bits 0-7): stored blue, green, red.
    EXPECT_EQ(bytes[18], 0);
    EXPECT_EQ(bytes[19], 0);
    EXPECT_EQ(bytes[20], 0xFF);
    EXPECT_EQ(bytes[27], 0x10);  // 0xFF102030: red 0x30, green 0x20, blue 0x10
    EXPECT_EQ(bytes[28], 0x20);
    EXPECT_EQ(bytes[29], 0x30);
    const u32 other[6] = {};
    EXPECT_FALSE(Screenshot_WriteTga(path.c_str(), other, 3, 2));
    std::vector<u8> again(bytes.size());
    ASSERT_EQ(File_ReadAll(again.data(), again.size(), path.c_str()), again.size());
    EXPECT_EQ(again, bytes);
    // A folder that does not exist: failure, not success.
    EXPECT_FALSE(Screenshot_WriteTga((dir + L"/missing/x.tga").c_str(), pixels, 3, 2));
}

}  // namespace

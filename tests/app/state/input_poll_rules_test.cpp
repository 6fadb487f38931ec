// The input poll's keyboard table, menu suppression, fast-forward factors and script block.
#include <gtest/gtest.h>

#include <cstring>

#include "app/state/input_poll_rules.h"

namespace {

TEST(InputPoll, KeyboardTableAndShift) {
    u32 table[256] = {};
    table['A'] = 0x800;
    table[0x26] = 0x4;  // up arrow
    u8 keys[256] = {};
    keys['A'] = 0x80;
    keys[0x26] = 0x01;  // toggled, not down
    SJaguarPadInput pads[2] = {};
    u32 emu = 0;
    Input_ApplyKeyboardTable(table, keys, pads, &emu);
    EXPECT_EQ(pads[0].buttons, 0x800u);
    EXPECT_EQ(pads[1].buttons, 0u);
    keys[0x10] = 0x80;  // Shift moves the keyboard to pad 1
    // 0x81 is down as well as toggled. Key 0x1B has no table entry, yet while down it sets bit 0
    // of emu, so it is reported apart from the pads.
    keys[0x1B] = 0x81;
    pads[0].buttons = 0;
    Input_ApplyKeyboardTable(table, keys, pads, &emu);
    EXPECT_EQ(pads[0].buttons, 0u);
    EXPECT_EQ(pads[1].buttons, 0x800u);
    EXPECT_EQ(emu, 0x1u);
}

TEST(InputPoll, FastForwardFactorsAndSuppression) {
    // Pairs with speeds by index: settings 0 to 3 give 2, 3, 4 and 8, while 4 and -1, outside that
    // range, fall back to 1.
    const u32 want[] = {2, 3, 4, 8, 1, 1};
    const s32 speeds[] = {0, 1, 2, 3, 4, -1};
    for (int i = 0; i < 6; i++) EXPECT_EQ(Input_FastForwardFactor(speeds[i]), want[i]) << speeds[i];
    // While the flag is set, 0x40 is masked out, so 0x840 becomes 0x800. The flag outlasts that
    // call because 0x40 was still held; the next poll, without it, clears the flag, and 0x42 then
    // passes whole.
    bool suppress = true;
    u32 b = 0x40 | 0x800;
    Input_ApplyMenuSuppression(&suppress, &b);
    EXPECT_EQ(b, 0x800u);
    EXPECT_TRUE(suppress);
    b = 0x800;
    Input_ApplyMenuSuppression(&suppress, &b);
    EXPECT_FALSE(suppress);
    b = 0x42;
    Input_ApplyMenuSuppression(&suppress, &b);
    EXPECT_EQ(b, 0x42u);
}

TEST(InputPoll, ScriptBlockLayoutAndClamp) {
    SJaguarPadInput pads[8] = {};
    pads[0] = {0x11, 1, -3, 4, 5, 6, 0x77, 1, 1.0f};
    pads[1] = {0x22, 2, -9, 9, 9, 9, 0x88, 0, 1.0f};  // analog flag clear: axes stay zero
    u8 block[kScriptInputBlockBytes];
    Input_FillScriptBlock(block, 0x1000, pads, 2);
    // Seven header words, then 11 words for each of 8 pads: 7 + 88 = 95. Pad 0 starts at word 7
    // (byte 28), pad 1 at word 18.
    u32 w[95];
    std::memcpy(w, block, sizeof(w));
    EXPECT_EQ(w[0], 2u);
    EXPECT_EQ(w[1], 8u);
    EXPECT_EQ(w[2] | w[3] | w[4] | w[5], 0u);
    EXPECT_EQ(w[6], 0x1000u + 28);
    EXPECT_EQ(w[7], 1u);
    EXPECT_EQ(w[8], 0x11u);
    EXPECT_EQ(w[9], 0x77u);
    EXPECT_EQ(s32(w[10]), -3);
    EXPECT_EQ(w[18], 2u);
    EXPECT_EQ(w[21], 0u);
    SJaguarPadInput out[8] = {};
    EXPECT_EQ(Input_ReadScriptBlock(block, out, false), 2u);
    EXPECT_EQ(out[1].buttons, 0x22u);
    const u32 huge = 200;
    std::memcpy(block, &huge, 4);
    EXPECT_EQ(Input_ReadScriptBlock(block, out, false), 8u);
    // The earlier reads filled pad 1, so it is zeroed to show that passing true fills pad 0 but
    // leaves pad 1 alone, though the count returned is still 8.
    std::memset(out, 0, sizeof(out));
    EXPECT_EQ(Input_ReadScriptBlock(block, out, true), 8u);
    EXPECT_EQ(out[0].buttons, 0x11u);
    EXPECT_EQ(out[1].buttons, 0u);
}

}  // namespace

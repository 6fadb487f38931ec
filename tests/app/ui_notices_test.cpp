// The program's notices drawn with the string table's font (a synthetic font of boxes): boxes stacked up
// from the bottom-left corner, the newest lowest, faded and gone after their time, a word wider than the UI
// cut at the box's edge, at most four at a time.
#include <gtest/gtest.h>

#include <vector>

#include "app/ui_notices.h"
#include "plugins/common/plugin_api.h"
#include "tests/ui/synthetic_font.h"
#include "ui/strings.h"

namespace {

// A video record that keeps what the notices draw.
struct SDrawn {
    struct SQuad {
        f32 x, y, w, h, alpha;
    };
    std::vector<SQuad> quads;
    std::vector<SDrawChar> chars;
} g_drawn;

SPluginInterface RecordingVideo() {
    SPluginInterface v = {};
    v.DrawQuad = [](SGfxTexture*, f32 x, f32 y, f32 w, f32 h, const f32 top[4], const f32*) {
        g_drawn.quads.push_back({x, y, w, h, top[3]});
    };
    v.DrawChars = [](const SDrawChar* c, u32 n) {
        g_drawn.chars.insert(g_drawn.chars.end(), c, c + n);
        return n;
    };
    return v;
}

TEST(UiNotices, ShowStackFadeAndExpire) {
    using namespace synthetic_font;
    const std::wstring dir = ScratchDir(L"notices");
    WriteStrings(dir + L"strings.txt", L"STR_X \"x\"\n");
    CBoxGlyphs glyphs;
    CKorvaneStrings strings((dir + L"strings.txt").c_str(), &glyphs);
    ASSERT_NE(strings.FontHeader(), nullptr);
    const f32 mx = 3.5f;  // the field's margin in units: 7 pixels at generation scale 2
    // The ink of n box glyphs: 8 apart, the last 7 wide (its black box + 1); 11 high (10 + 1).
    auto inkWidth = [](u32 n) { return (n - 1) * 8.0f + 7.0f; };
    const f32 h = 11.0f + 2 * CUiNotices::kPadding;

    SPluginInterface video = RecordingVideo();
    CUiNotices notices;
    notices.Add(L"first", 1000.0);
    notices.Add(L"second one", 2000.0);
    g_drawn = {};
    notices.Draw(&strings, &video, 2100.0, 640.0f, 480.0f);
    ASSERT_EQ(g_drawn.quads.size(), 2u);
    EXPECT_EQ(g_drawn.quads[0].x, CUiNotices::kMargin);
    EXPECT_FLOAT_EQ(g_drawn.quads[0].y, 480.0f - CUiNotices::kMargin - h);
    // "second one": after the space the next glyph keeps its origin's distance (1) to the space's (0).
    EXPECT_FLOAT_EQ(g_drawn.quads[0].w, 6 * 8.0f + 4.0f + 1.0f + inkWidth(3) + 2 * CUiNotices::kPadding);
    EXPECT_FLOAT_EQ(g_drawn.quads[1].y, g_drawn.quads[0].y - CUiNotices::kGap - h);
    EXPECT_FLOAT_EQ(g_drawn.quads[1].w, inkWidth(5) + 2 * CUiNotices::kPadding);
    ASSERT_EQ(g_drawn.chars.size(), 9u + 5u) << "the space lays out no quad";
    // The first glyph's ink starts at the padding: its quad reaches the field's margin further.
    EXPECT_FLOAT_EQ(g_drawn.chars[0].x + mx, CUiNotices::kMargin + CUiNotices::kPadding);
    EXPECT_FLOAT_EQ(g_drawn.chars[0].y + mx, g_drawn.quads[0].y + CUiNotices::kPadding);
    EXPECT_FLOAT_EQ(g_drawn.chars[0].colour[3], 1.0f);

    // The first fades over its last half second and is gone after three; the second stays a second longer.
    g_drawn = {};
    notices.Draw(&strings, &video, 3750.0, 640.0f, 480.0f);
    ASSERT_EQ(g_drawn.quads.size(), 2u);
    EXPECT_FLOAT_EQ(g_drawn.quads[1].alpha, 0.7f * 0.5f);
    EXPECT_FLOAT_EQ(g_drawn.quads[0].alpha, 0.7f);
    EXPECT_FLOAT_EQ(g_drawn.chars.back().colour[3], 0.5f);
    EXPECT_EQ(notices.Live(4000.0), 1u);
    EXPECT_EQ(notices.Live(5000.0), 0u);
    g_drawn = {};
    notices.Draw(&strings, &video, 5000.0, 640.0f, 480.0f);
    EXPECT_TRUE(g_drawn.quads.empty());

    // A word wider than the UI: the box ends at the right margin and the text is cut inside it.
    notices.Add(std::wstring(100, L'w'), 5500.0);
    g_drawn = {};
    notices.Draw(&strings, &video, 5600.0, 640.0f, 480.0f);
    ASSERT_EQ(g_drawn.quads.size(), 1u);
    EXPECT_EQ(g_drawn.quads[0].w, 640.0f - 2 * CUiNotices::kMargin);
    ASSERT_FALSE(g_drawn.chars.empty());
    const SDrawChar& lastChar = g_drawn.chars.back();
    EXPECT_LE(lastChar.x + lastChar.width - mx, 640.0f - CUiNotices::kMargin - CUiNotices::kPadding);
    const f32 room = 640.0f - 2 * CUiNotices::kMargin - 2 * CUiNotices::kPadding;
    EXPECT_EQ(g_drawn.chars.size(), static_cast<size_t>((room - 7.0f) / 8.0f) + 1) << "every glyph that fits, no more";

    // Words wrap at whitespace inside the UI's width: two lines make a box two line heights high.
    notices.Add(L"aaaa bbbb", 5700.0);
    g_drawn = {};
    notices.Draw(&strings, &video, 5710.0, 60.0f, 480.0f);
    ASSERT_GE(g_drawn.quads.size(), 1u);
    EXPECT_FLOAT_EQ(g_drawn.quads[0].h, 16.0f + 11.0f + 2 * CUiNotices::kPadding);

    // At most four: the oldest goes first.
    for (int i = 0; i < 6; ++i) notices.Add(std::to_wstring(i), 6000.0 + i);
    EXPECT_EQ(notices.Live(6010.0), CUiNotices::kMaxShown);
    u32 n = 0;
    const f32 fiveLeft = strings.LayoutText(&n, 0, 0, L"5", 1, 1, 0, nullptr, 0, 0, 0)->texLeft;
    g_drawn = {};
    notices.Draw(&strings, &video, 6010.0, 640.0f, 480.0f);
    ASSERT_EQ(g_drawn.chars.size(), 4u);
    EXPECT_EQ(g_drawn.chars[0].texLeft, fiveLeft) << "the newest drawn first";
}

}  // namespace

// The overlay's text layout and notices on a small hand-made atlas: glyph quads and their atlas cells, the
// colour markup (switch, back to default, alpha, malformed markup dropped), new lines, characters the atlas
// lacks, measured bounds, and notices shown, stacked, faded and gone after their time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_strings.h"
#include "app/ui_notices.h"
#include "app/ui_text.h"

namespace {

// Every glyph 8 units wide and 10 high in a 16 x 6 grid of 8 x 10 cells; '?' is 6 wide.
SFontAtlas TestAtlas() {
    SFontAtlas a;
    a.width = 128;
    a.height = 60;
    a.rgba.assign(static_cast<size_t>(a.width) * a.height * 4, 255);
    a.lineHeight = 10.0f;
    for (u32 i = 0; i < kFontCharCount; ++i) {
        SFontGlyph& g = a.glyphs[i];
        const f32 w = (i + kFontFirstChar == '?') ? 6.0f : 8.0f;
        g.u0 = (i % 16) * 8.0f / 128.0f;
        g.v0 = (i / 16) * 10.0f / 60.0f;
        g.u1 = g.u0 + w / 128.0f;
        g.v1 = g.v0 + 10.0f / 60.0f;
        g.width = w;
        g.height = 10.0f;
        g.advance = w;
    }
    return a;
}

const f32 kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

TEST(UiText, LaysOutGlyphsWithTheirCellsAndBounds) {
    const SFontAtlas font = TestAtlas();
    std::vector<SDrawChar> out;
    f32 b[4];
    ASSERT_TRUE(Text_Layout(font, L"A b\nxyz", 100.0f, 50.0f, 2.0f, kWhite, &out, b));
    ASSERT_EQ(out.size(), 5u) << "the space advances without a quad";
    EXPECT_EQ(out[0].x, 100.0f);
    EXPECT_EQ(out[0].y, 50.0f);
    EXPECT_EQ(out[0].width, 16.0f);
    EXPECT_EQ(out[0].height, 20.0f);
    EXPECT_FLOAT_EQ(out[0].texLeft, font.glyphs['A' - kFontFirstChar].u0);
    EXPECT_FLOAT_EQ(out[0].texBottom, font.glyphs['A' - kFontFirstChar].v1);
    EXPECT_EQ(out[0].page, 0);
    EXPECT_EQ(out[1].x, 132.0f) << "'b' after 'A' and the space";
    EXPECT_EQ(out[2].x, 100.0f) << "the new line starts at the left again";
    EXPECT_EQ(out[2].y, 70.0f);
    EXPECT_EQ(b[0], 100.0f);
    EXPECT_EQ(b[1], 50.0f);
    EXPECT_EQ(b[2], 148.0f) << "the widest line: three glyphs";
    EXPECT_EQ(b[3], 90.0f);

    // Measuring lays out from (0, 0) without quads.
    CKorvaneStrings strings(L"");
    f32 x0, y0, x1, y1;
    EXPECT_FALSE(strings.MeasureText(&x0, &y0, &x1, &y1, L"A", 1.0f)) << "no font yet";
    strings.SetFont(font);
    ASSERT_TRUE(strings.MeasureText(&x0, &y0, &x1, &y1, L"A b\nxyz", 2.0f));
    EXPECT_EQ(x1, 48.0f);
    EXPECT_EQ(y1, 40.0f);
    EXPECT_FALSE(strings.MeasureText(&x0, &y0, &x1, &y1, L"", 1.0f));
}

TEST(UiText, ColourMarkupAndMissingCharacters) {
    const SFontAtlas font = TestAtlas();
    struct SRow {
        const wchar_t* text;
        std::vector<std::vector<f32>> colours;  // one per drawn glyph
        f32 width;                              // bounds width at scale 1
    };
    const std::vector<f32> white = {1, 1, 1, 1}, yellow = {1, 1, 0, 1}, halfRed = {1, 0, 0, 0.5f};
    const SRow rows[] = {
        {L"a***(color=[1.0,1.0,0.0])*b***(color=default)*c", {white, yellow, white}, 24.0f},
        {L"***(color=[1,0,0,0.5])*a", {halfRed}, 8.0f},
        {L"***(color=[2,-1,0])*a", {{1, 0, 0, 1}}, 8.0f},       // components clamped to 0..1
        {L"***(color=[1,0])*a", {white}, 8.0f},                 // two components: not a colour
        {L"***(icon=pad_a)*a", {white}, 8.0f},                  // other markup is skipped
        {L"a***(color=[1,1,0]", std::vector<std::vector<f32>>(18, white), 8.0f * 18},  // unclosed: plain text
        {L"\u00e9\u4e2d", {white, white}, 12.0f},               // outside the atlas: '?'
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(testing::Message() << std::wstring(row.text).size());
        std::vector<SDrawChar> out;
        f32 b[4];
        ASSERT_TRUE(Text_Layout(font, row.text, 0.0f, 0.0f, 1.0f, kWhite, &out, b));
        EXPECT_EQ(b[2] - b[0], row.width);
        ASSERT_EQ(out.size(), row.colours.size());
        for (size_t i = 0; i < out.size(); ++i)
            for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(out[i].colour[c], row.colours[i][c]) << i << "/" << c;
    }
    EXPECT_FALSE(Text_Layout(font, L"***(color=default)*", 0, 0, 1, kWhite, nullptr, nullptr))
        << "markup alone is an empty text";
}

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
    CKorvaneStrings strings(L"");
    strings.SetFont(TestAtlas());
    SPluginInterface video = RecordingVideo();
    CUiNotices notices;
    notices.Add(L"first", 1000.0);
    notices.Add(L"second one", 2000.0);

    g_drawn = {};
    notices.Draw(&strings, &video, 2100.0, 640.0f, 480.0f);
    ASSERT_EQ(g_drawn.quads.size(), 2u);
    // The newest lowest: its box ends 16 above the bottom; the older one sits above it.
    const f32 h = 10.0f + 2 * CUiNotices::kPadding;
    EXPECT_EQ(g_drawn.quads[0].x, CUiNotices::kMargin);
    EXPECT_EQ(g_drawn.quads[0].y, 480.0f - CUiNotices::kMargin - h);
    EXPECT_EQ(g_drawn.quads[0].w, 80.0f + 2 * CUiNotices::kPadding);
    EXPECT_EQ(g_drawn.quads[1].y, g_drawn.quads[0].y - CUiNotices::kGap - h);
    EXPECT_EQ(g_drawn.chars.size(), 9u + 5u);
    EXPECT_EQ(g_drawn.chars[0].x, CUiNotices::kMargin + CUiNotices::kPadding);
    EXPECT_EQ(g_drawn.chars[0].y, g_drawn.quads[0].y + CUiNotices::kPadding);

    // The first fades over its last half second and is gone after three; the second stays a second longer.
    g_drawn = {};
    notices.Draw(&strings, &video, 3750.0, 640.0f, 480.0f);
    ASSERT_EQ(g_drawn.quads.size(), 2u);
    EXPECT_FLOAT_EQ(g_drawn.quads[1].alpha, 0.7f * 0.5f);
    EXPECT_FLOAT_EQ(g_drawn.quads[0].alpha, 0.7f);
    EXPECT_EQ(notices.Live(4000.0), 1u);
    EXPECT_EQ(notices.Live(5000.0), 0u);
    g_drawn = {};
    notices.Draw(&strings, &video, 5000.0, 640.0f, 480.0f);
    EXPECT_TRUE(g_drawn.quads.empty());

    // A notice wider than the UI: the box ends at the right margin and the text is cut inside it.
    notices.Add(std::wstring(100, L'w'), 5500.0);
    g_drawn = {};
    notices.Draw(&strings, &video, 5600.0, 640.0f, 480.0f);
    ASSERT_EQ(g_drawn.quads.size(), 1u);
    EXPECT_EQ(g_drawn.quads[0].w, 640.0f - 2 * CUiNotices::kMargin);
    ASSERT_FALSE(g_drawn.chars.empty());
    const SDrawChar& lastChar = g_drawn.chars.back();
    EXPECT_LE(lastChar.x + lastChar.width, 640.0f - CUiNotices::kMargin - CUiNotices::kPadding);
    const f32 room = 640.0f - 2 * CUiNotices::kMargin - 2 * CUiNotices::kPadding;
    EXPECT_EQ(g_drawn.chars.size(), static_cast<size_t>(room / 8)) << "every glyph that fits, no more";

    // At most four: the oldest goes first.
    for (int i = 0; i < 6; ++i) notices.Add(std::to_wstring(i), 6000.0 + i);
    EXPECT_EQ(notices.Live(6010.0), CUiNotices::kMaxShown);
    g_drawn = {};
    notices.Draw(&strings, &video, 6010.0, 640.0f, 480.0f);
    ASSERT_EQ(g_drawn.chars.size(), 4u);
    EXPECT_EQ(g_drawn.chars[0].texLeft, TestAtlas().glyphs['5' - kFontFirstChar].u0) << "the newest drawn first";
}

}  // namespace

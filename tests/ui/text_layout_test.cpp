// Text layout on a synthetic font of boxes (6 x 10 ink, advance 8, space 4, line height 16, field margin
// 3.5 units): quads and their atlas boxes, colour markers and "default", tint before the exponent, wrapping
// that keeps words whole, TAB stops, icons, setx and scale, alignment, the turned layout and measuring.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/core/media/fake_video.h"
#include "tests/ui/synthetic_font.h"
#include "ui/font_cache.h"
#include "ui/strings.h"

namespace {

using synthetic_font::CBoxGlyphs;
using synthetic_font::CLogLines;

constexpr f32 kMargin = 3.5f;  // 7 atlas pixels at generation scale 2

// One table with a font for every case; the icon page exists because a video device does.
class TextLayout : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_video = new CFakeVideo();
        const std::wstring dir = synthetic_font::ScratchDir(L"layout");
        synthetic_font::WriteStrings(dir + L"s.txt", L"STR_A \"\x00E9\x0416\"");
        CBoxGlyphs glyphs;
        s_table = new CKorvaneStrings((dir + L"s.txt").c_str(), &glyphs);
    }
    static void TearDownTestSuite() {
        delete s_table;
        delete s_video;
    }
    std::vector<SDrawChar> Lay(const wchar_t* text, const f32* base = nullptr, u32 flags = 0, u32 align = 0,
                               f32 wrap = 0.0f, f32 scale = 1.0f, f32 x = 0.0f, f32 y = 0.0f) {
        u32 n = 12345;
        const SDrawChar* q = s_table->LayoutText(&n, x, y, text, scale, 1.0f, 0.0f, base, flags, align, wrap);
        if (!q) {
            EXPECT_EQ(n, 0u);
            return {};
        }
        return std::vector<SDrawChar>(q, q + n);
    }
    static inline CFakeVideo* s_video = nullptr;
    static inline CKorvaneStrings* s_table = nullptr;
};

TEST_F(TextLayout, GlyphQuadsAndSpaces) {
    ASSERT_NE(s_table->FontHeader(), nullptr);
    u32 n = 77;
    EXPECT_EQ(s_table->LayoutText(&n, 0, 0, L"", 1, 1, 0, nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(s_table->LayoutText(&n, 0, 0, nullptr, 1, 1, 0, nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(n, 77u) << "an empty text leaves the count as it was";
    EXPECT_TRUE(Lay(L"   ").empty());

    const std::vector<SDrawChar> q = Lay(L"a b", nullptr, 0, 0, 0, 2.0f, 10.0f, 100.0f);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_FLOAT_EQ(q[0].lineX, 10.0f);
    // The space only advances the pen; the next glyph keeps its origin's distance to the space's (1 - 0).
    EXPECT_FLOAT_EQ(q[1].lineX, 10.0f + 2.0f * (8 + 4 + 1));
    EXPECT_FLOAT_EQ(q[0].x, 10.0f - 2.0f * kMargin);
    EXPECT_FLOAT_EQ(q[0].y, 100.0f + 2.0f * (-10.0f - kMargin));
    EXPECT_FLOAT_EQ(q[0].width, 2.0f * (2 * kMargin + 7.0f));
    EXPECT_FLOAT_EQ(q[0].height, 2.0f * (2 * kMargin + 11.0f));
    EXPECT_FLOAT_EQ(q[0].advance, 16.0f);
    EXPECT_EQ(q[0].isFontGlyph, 1);
    EXPECT_EQ(q[0].page, 0);
    // The texture box is the record's ink box widened by the margin.
    const SFontCacheHeader* h = s_table->FontHeader();
    const SFontGlyph& ga = s_table->FontGlyphs()[s_table->glyphIndex['a']];
    EXPECT_FLOAT_EQ(q[0].texLeft, ga.atlasX / 1024.0f - h->padX / 1024.0f);
    EXPECT_FLOAT_EQ(q[0].texRight - q[0].texLeft, (ga.atlasWidth + 2.0f * h->padX) / 1024.0f);
    for (const SDrawChar& c : q) EXPECT_EQ(c.colour[0], 1.0f) << "white without colours";

    // Kept as TopOrigin: y names the top of the first line.
    const std::vector<SDrawChar> top = Lay(L"a", nullptr, kTextFlag_TopOrigin);
    EXPECT_FLOAT_EQ(top[0].lineY, 16.0f);
    // A character the atlas lacks is drawn as '?'; an unclosed marker as plain text.
    const std::vector<SDrawChar> odd = Lay(L"\x4E00");
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].texLeft, Lay(L"?")[0].texLeft);
    EXPECT_EQ(Lay(L"***(color=[1,0,0]").size(), 17u);
    EXPECT_EQ(Lay(L"\x00E9\x0416").size(), 2u) << "the strings file's characters are in the atlas";
}

TEST_F(TextLayout, ColourMarkers) {
    const f32 grey[4] = {0.5f, 0.5f, 0.5f, 0.8f};
    const std::vector<SDrawChar> q = Lay(L"a***(color=[1.0,1.0,0.0])*bc***(color=default)*d", grey);
    ASSERT_EQ(q.size(), 4u);
    const f32 g = std::pow(0.5f, 0.45454544f);
    EXPECT_NEAR(q[0].colour[0], 0.7297f, 1e-4f);
    EXPECT_FLOAT_EQ(q[0].colour[3], 0.8f);
    for (int i : {1, 2}) {
        EXPECT_EQ(q[i].colour[0], 1.0f);
        EXPECT_EQ(q[i].colour[1], 1.0f);
        EXPECT_EQ(q[i].colour[2], 0.0f);
        EXPECT_FLOAT_EQ(q[i].colour[3], 0.8f) << "three components keep the base alpha";
    }
    EXPECT_FLOAT_EQ(q[3].colour[0], g);

    const std::vector<SDrawChar> four = Lay(L"***(color=[0.5,0,1,0.25])*a", grey);
    EXPECT_FLOAT_EQ(four[0].colour[0], g);
    EXPECT_FLOAT_EQ(four[0].colour[3], 0.25f);
    EXPECT_FLOAT_EQ(Lay(L"***(color=[0.5,0.5,0.5])*a")[0].colour[3], 1.0f) << "no base colour: alpha 1";

    // Tinted: multiplied by the base colour before the exponent; alpha follows the base.
    const f32 half[4] = {0.5f, 1.0f, 1.0f, 0.5f};
    const std::vector<SDrawChar> tint = Lay(L"***(color=[1.0,0.5,1.0])*a", half, kTextFlag_TintMarkers);
    EXPECT_FLOAT_EQ(tint[0].colour[0], g);
    EXPECT_FLOAT_EQ(tint[0].colour[1], g);
    EXPECT_FLOAT_EQ(tint[0].colour[2], 1.0f);
    EXPECT_FLOAT_EQ(tint[0].colour[3], 0.5f);
}

TEST_F(TextLayout, MarkersPositionScaleAndIcons) {
    const std::vector<SDrawChar> col = Lay(L"ab***(setx=60.0)*c", nullptr, 0, 0, 0, 2.0f);
    EXPECT_FLOAT_EQ(col[2].lineX, 120.0f) << "setx is scaled by the current scale";
    const std::vector<SDrawChar> big = Lay(L"a***(scale=2)*b\nc");
    EXPECT_FLOAT_EQ(big[1].width, 2.0f * big[0].width);
    EXPECT_FLOAT_EQ(big[2].lineY, 32.0f) << "the line step follows the scale";

    // Two unbracketed pairs run together: the first is lost and the joined name is unknown.
    CLogLines log;
    const std::vector<SDrawChar> lost = Lay(L"***(scale=2 setx=10)*a");
    EXPECT_EQ(log.Count("Error: Unknown marker value: 2setx\n"), 1u);
    EXPECT_FLOAT_EQ(lost[0].lineX, 0.0f);
    EXPECT_FLOAT_EQ(lost[0].width, 2 * kMargin + 7.0f);
    // A name longer than 255 characters is cut there.
    log.lines.clear();
    Lay((L"***(" + std::wstring(300, L'n') + L"=1)*a").c_str());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Error: Unknown marker value: " + std::string(255, 'n') + "\n");

    ASSERT_EQ(s_table->customGlyphs.size(), 26u);
    const std::vector<SDrawChar> icon = Lay(L"a***(cglyph=25)*b");
    ASSERT_EQ(icon.size(), 3u);
    EXPECT_EQ(icon[1].isFontGlyph, 0);
    EXPECT_EQ(icon[1].page, static_cast<s32>(s_table->FontPageCount()));
    EXPECT_FLOAT_EQ(icon[1].width, 16.0f);
    EXPECT_FLOAT_EQ(icon[1].height, 16.0f);
    EXPECT_FLOAT_EQ(icon[1].y, -12.0f) << "the top 0.75 line heights above the baseline";
    EXPECT_FLOAT_EQ(icon[1].texLeft, 1.0f / 8.0f);
    EXPECT_FLOAT_EQ(icon[1].texTop, 3.0f / 8.0f);
    EXPECT_FLOAT_EQ(icon[2].lineX, icon[1].lineX + 16.0f) << "the icon advances by its width";
    EXPECT_EQ(Lay(L"a***(cglyph=26)*b").size(), 2u);
    EXPECT_FLOAT_EQ(Lay(L"a***(cglyph=26)*b")[1].lineX, 8.0f) << "an unknown icon advances nothing";
    // An icon and a scale in one marker: the icon at the old scale.
    EXPECT_FLOAT_EQ(Lay(L"***(cglyph=[0]scale=2)*a")[0].width, 16.0f);
}

TEST_F(TextLayout, TabsWrappingAndAlignment) {
    EXPECT_FLOAT_EQ(Lay(L"\tb")[0].lineX, 0.0f) << "a TAB at offset 0 stays";
    EXPECT_FLOAT_EQ(Lay(L"a\tb")[1].lineX, 48.0f) << "to the next stop, 3 line heights";
    EXPECT_FLOAT_EQ(Lay(L"a\tb", nullptr, 0, 0, 0, 0.5f)[1].lineX, 24.0f);

    // "aaa bbb" in 30 units: the second word moves down whole.
    const std::vector<SDrawChar> w = Lay(L"aaa bbb", nullptr, 0, 0, 30.0f);
    ASSERT_EQ(w.size(), 6u);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(w[i].lineY, 0.0f);
    for (int i = 3; i < 6; ++i) EXPECT_FLOAT_EQ(w[i].lineY, 16.0f);
    EXPECT_FLOAT_EQ(w[3].lineX, 0.0f);
    EXPECT_FLOAT_EQ(w[4].lineX, 8.0f);
    EXPECT_FLOAT_EQ(w[3].x, -kMargin);
    // One word longer than the width is never broken.
    const std::vector<SDrawChar> longWord = Lay(L"aaaaaaaaaa", nullptr, 0, 0, 30.0f);
    for (const SDrawChar& c : longWord) EXPECT_FLOAT_EQ(c.lineY, 0.0f);

    // Right and centre alignment against the larger of the width and the widest line.
    const std::vector<SDrawChar> right = Lay(L"aaa\na", nullptr, 0, kTextAlign_Right, 100.0f);
    const f32 lineRight = 16.0f + 7.0f + kMargin;  // the third glyph's quad edge
    EXPECT_FLOAT_EQ(right[0].x, -kMargin + (100.0f - lineRight));
    EXPECT_FLOAT_EQ(right[3].x, -kMargin + (100.0f - (7.0f + kMargin)));
    const std::vector<SDrawChar> centre = Lay(L"aaa\na", nullptr, 0, kTextAlign_Centre, 0.0f);
    EXPECT_FLOAT_EQ(centre[0].x, -kMargin) << "the widest line stays";
    EXPECT_FLOAT_EQ(centre[3].x, -kMargin + (lineRight - (7.0f + kMargin)) * 0.5f);
    ASSERT_EQ(s_table->lineWidths.size(), 2u);
}

TEST_F(TextLayout, TurnedLayoutAndMeasuring) {
    f32 m[4];
    const f32 pivot[2] = {10.0f, 0.0f};
    u32 n = 0;
    const SDrawChar* q = s_table->LayoutTextRotated(m, &n, 10.0f, 0.0f, L"ab", 1.0f, 1.0f, 0.0f, nullptr, 0.0f, 90.0f, pivot);
    ASSERT_EQ(n, 2u);
    EXPECT_NEAR(m[0], 0.0f, 1e-6f);
    EXPECT_NEAR(m[1], 1.0f, 1e-6f);
    EXPECT_NEAR(m[2], -1.0f, 1e-6f);
    // b's corner (18 - 3.5, -13.5) about (10, 0): x' = -(y) + 10, y' = x - 10.
    EXPECT_NEAR(q[1].x, 13.5f + 10.0f, 1e-4f);
    EXPECT_NEAR(q[1].y, 8.0f - kMargin, 1e-4f);
    EXPECT_FLOAT_EQ(q[1].lineX, 18.0f) << "line positions stay unturned";

    f32 x0, y0, x1, y1;
    EXPECT_FALSE(s_table->MeasureText(&x0, &y0, &x1, &y1, L"   ", 1, 1, 0, 0, false));
    EXPECT_FALSE(s_table->MeasureText(&x0, &y0, &x1, &y1, L"", 1, 1, 0, 0, false));
    ASSERT_TRUE(s_table->MeasureText(&x0, &y0, &x1, &y1, L"ab", 2, 1, 0, 0, false));
    EXPECT_FLOAT_EQ(x0, 0.0f);
    EXPECT_FLOAT_EQ(x1, 2.0f * (8.0f + 7.0f));
    EXPECT_FLOAT_EQ(y0, -20.0f);
    EXPECT_FLOAT_EQ(y1, 2.0f);
    // An icon widens the height unless only font glyphs count.
    ASSERT_TRUE(s_table->MeasureText(&x0, &y0, &x1, &y1, L"a***(cglyph=0)*", 1, 1, 0, 0, true));
    EXPECT_FLOAT_EQ(y0, -10.0f);
    EXPECT_FLOAT_EQ(x1, 8.0f + 16.0f);
    ASSERT_TRUE(s_table->MeasureText(&x0, &y0, &x1, &y1, L"a***(cglyph=0)*", 1, 1, 0, 0, false));
    EXPECT_FLOAT_EQ(y0, -12.0f);
}

TEST(TextMarkup, OutsideTextIsDefused) {
    std::wstring t = L"***(color=[1,0,0])*x ***( ***";
    Ui_DefuseMarkup(t);
    EXPECT_EQ(t, L"***[color=[1,0,0])*x ***[ ***");
}

TEST(TextMarkup, ControlNamesKeepTheirIconsOnly) {
    struct SCase {
        const wchar_t* in;
        const wchar_t* out;
    };
    const SCase cases[] = {
        {L"***(cglyph=0)*", L"***(cglyph=0)*"},
        {L"Pad 2 ***(cglyph=25)* ***(cglyph=3)*", L"Pad 2 ***(cglyph=25)* ***(cglyph=3)*"},
        {L"***(color=[1,0,0])*Pad", L"***[color=[1,0,0])*Pad"},
        {L"***(cglyph=)*", L"***[cglyph=)*"},
        {L"***(cglyph=1234)*", L"***[cglyph=1234)*"},
        {L"***(cglyph=1;color=[1,0,0])*", L"***[cglyph=1;color=[1,0,0])*"},
        {L"***(cglyph=7", L"***[cglyph=7"},
        {L"***(cglyph=7)", L"***[cglyph=7)"},
    };
    for (const SCase& c : cases) {
        std::wstring t = c.in;
        Ui_DefuseMarkupKeepGlyphs(t);
        EXPECT_EQ(t, c.out);
    }
}

// A pad control's name goes through the layout as its icon; with the markup defused it would be its characters.
TEST_F(TextLayout, AControlsIconStaysAnIcon) {
    std::wstring name = L"***(cglyph=0)*";
    Ui_DefuseMarkupKeepGlyphs(name);
    f32 x0, y0, x1, y1;
    ASSERT_TRUE(s_table->MeasureText(&x0, &y0, &x1, &y1, (L"a" + name).c_str(), 1, 1, 0, 0, true));
    EXPECT_FLOAT_EQ(x1, 8.0f + 16.0f);
    std::wstring defused = L"***(cglyph=0)*";
    Ui_DefuseMarkup(defused);
    ASSERT_TRUE(s_table->MeasureText(&x0, &y0, &x1, &y1, (L"a" + defused).c_str(), 1, 1, 0, 0, true));
    EXPECT_GT(x1, 8.0f + 16.0f);
}

}  // namespace

// The menu's frame through the UI manager, a recording video table and the fixed-width test font: columns,
// the height of an item without text, offsets, the size animation's rates, the origin's jump, one DrawChars
// for a run of texts, and the title panel with its Ctrl+C copy.
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "app/input/touch_input.h"
#include "app/plugin_host/host_services.h"
#include "core/platform.h"
#include "tests/common/test_paths.h"
#include "tests/ui/ui_fixture.h"
#include "ui/menu/menu_draw.h"
#include "ui/menu/title_info.h"

namespace {

// Root 0: A 1 (A1 2, a spacer 3, A2 4 with an offset, A3 5), B 6 (B1 7), C 8 far below.
const char kDrawMenu[] = R"({"KorvaneMenu": {"MenuRoot": {"ItemType": "Directory", "Children": [
    {"ItemType": "Directory", "Text": "STR_A", "Children": [
        {"ItemType": "Trigger", "Text": "STR_A1"},
        {"ItemType": "Spacer"},
        {"ItemType": "Trigger", "Text": "STR_A2", "Offset": [5, 7]},
        {"ItemType": "Trigger", "Text": "STR_A3"}]},
    {"ItemType": "Directory", "Text": "STR_B", "Children": [{"ItemType": "Trigger", "Text": "STR_B1"}]},
    {"ItemType": "Trigger", "Text": "STR_C", "Offset": [0, 3000]}]}}})";
enum : s32 { kA = 1, kA1 = 2, kSpacer = 3, kA2 = 4, kA3 = 5, kB = 6, kB1 = 7, kC = 8 };

SRecordingVideo* g_video = nullptr;

class MenuDrawTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        g_video = &video;
        video.api = kGfxApi_Software;  // no backdrop tint: the frame's quads are the menu's
        UseStrings(L"STR_A \"Alpha\"\nSTR_A1 \"One\"\nSTR_A2 \"Two\"\nSTR_A3 \"Three\"\nSTR_B \"Bravo Longest\"\n"
                   L"STR_B1 \"Inner\"\nSTR_C \"C\"\n");
        ASSERT_TRUE(ui->tree->LoadDefinition(kDrawMenu, sizeof(kDrawMenu) - 1, table.get()));
    }
    void TearDown() override {
        g_video = nullptr;
        UiTest::TearDown();
    }
    // Opens the menu on the node (no intro).
    void OpenOn(s32 node) {
        ui->tree->selection = node;
        OpenMenuNow();
    }
    CKorvaneMenuTree::SNode& N(s32 i) { return ui->tree->nodes[i]; }
    void DrawFrame(f64 ms) {
        g_fakeNowMs += ms;
        ui->DrawFrame(&video.record, table.get(), g_fakeNowMs);
    }
};

TEST_F(MenuDrawTest, ColumnsCascadeFromTheirParentsAndOffsetsMoveItemsAsSpecified) {
    OpenOn(kA1);
    for (int i = 0; i < 60; ++i) DrawFrame(50.0);  // every size has settled
    const f32 scale = App_GetUiScale();
    const f32 gap = 4.0f * scale, lineHeight = table->LineHeight();
    auto s = [&](s32 i) { return scale * N(i).displayLevel; };
    EXPECT_FLOAT_EQ(N(kA).displayLevel, 1.75f);   // on the path
    EXPECT_FLOAT_EQ(N(kA1).displayLevel, 2.0f);   // the selection
    EXPECT_FLOAT_EQ(N(kB).displayLevel, 1.0f);
    EXPECT_FLOAT_EQ(N(kA3).displayLevel, 1.0f);

    // The first column stands at (0, 0), each item below the one before by the gap and its line.
    EXPECT_FLOAT_EQ(N(kA).position[0], 0.0f);
    EXPECT_FLOAT_EQ(N(kA).position[1], 0.0f);
    EXPECT_FLOAT_EQ(N(kB).position[1], gap + lineHeight * 0.75f * s(kA));
    EXPECT_FLOAT_EQ(N(kC).position[1], N(kB).position[1] + gap + lineHeight * 0.75f * s(kB) + 3000.0f);

    // The second column starts beside its parent, past the first column's widest text.
    const f32 widest = std::max({N(kA).textWidth, N(kB).textWidth, N(kC).textWidth});
    EXPECT_FLOAT_EQ(widest, N(kB).textWidth);
    const f32 x = widest + 16.0f * scale;
    EXPECT_FLOAT_EQ(N(kA1).position[0], x);
    EXPECT_FLOAT_EQ(N(kA1).position[1], 0.0f);
    // The spacer has no text and still takes the gap plus one unit.
    const f32 spacerY = gap + lineHeight * 0.75f * s(kA1);
    EXPECT_FLOAT_EQ(N(kSpacer).position[1], spacerY);
    EXPECT_FLOAT_EQ(N(kSpacer).textHeight, 1.0f);
    // Offset x moves A2 alone; offset y moves A2 and everything after it.
    const f32 a2Y = spacerY + gap + 1.0f + 7.0f;
    EXPECT_FLOAT_EQ(N(kA2).position[0], x + 5.0f);
    EXPECT_FLOAT_EQ(N(kA2).position[1], a2Y);
    EXPECT_FLOAT_EQ(N(kA3).position[0], x);
    EXPECT_FLOAT_EQ(N(kA3).position[1], a2Y + gap + lineHeight * 0.75f * s(kA2));

    // The labels are drawn where their nodes stand.
    for (const CKorvaneUIManager::SDrawItem& item : ui->tree->drawList) {
        EXPECT_FLOAT_EQ(item.x, N(item.nodeIndex).position[0]) << item.nodeIndex;
        EXPECT_FLOAT_EQ(item.y, N(item.nodeIndex).position[1]) << item.nodeIndex;
    }
}

TEST_F(MenuDrawTest, SizesMoveAtTheirRatesWithTheFrameTimeCappedAt50Ms) {
    struct SCase {
        const char* name;
        s32 selection, node;
        f32 start, expected;
    };
    const SCase cases[] = {
        {"a sibling grows to 1.0 at rate 0.75: 37.5 % of the way", kA1, kA3, 0.4f, 0.4f + 0.6f * 0.375f},
        {"the selection grows to 2.0", kA1, kA1, 0.4f, 0.4f + 1.6f * 0.375f},
        {"a path node grows to 1.75", kA1, kA, 0.4f, 0.4f + 1.35f * 0.375f},
        {"a node deeper than the selection shrinks at rate 1.5: 75 %", kA, kA2, 1.0f, 1.0f - 0.6f * 0.75f},
        {"a hair from its size it takes the size", kA1, kB, 0.9995f, 1.0f},
    };
    for (const SCase& c : cases) {
        OpenOn(c.selection);
        N(c.node).displayLevel = c.start;
        DrawFrame(200.0);  // animates by 50 ms
        EXPECT_FLOAT_EQ(N(c.node).displayLevel, c.expected) << c.name;
        ui->stateFlags &= ~kUiState_MenuOpen;
    }
}

TEST_F(MenuDrawTest, OriginGlidesTowardsTheSelectionAndJumpsBeyond1920Units) {
    // B is near: the origin covers half the way per 100 ms (a quarter at 50 ms). C lies 3000 units down: jump.
    OpenOn(kB);
    const f32 startY = ui->tree->origin[1];
    DrawFrame(50.0);
    const f32 targetB = 150.0f - N(kB).position[1];
    EXPECT_FLOAT_EQ(ui->tree->origin[0], 200.0f);
    EXPECT_NEAR(ui->tree->origin[1], startY + (targetB - startY) * 0.25f, 1e-3f);

    ui->tree->selection = kC;
    DrawFrame(50.0);
    EXPECT_FLOAT_EQ(ui->tree->origin[1], 150.0f - N(kC).position[1]);
    // Back up: far again, so at once.
    ui->tree->selection = kB;
    DrawFrame(50.0);
    EXPECT_FLOAT_EQ(ui->tree->origin[1], 150.0f - N(kB).position[1]);
}

// Adds to the selected node a quad, a text after it and a callback item drawn after the quads.
class CMixedItems : public CKorvaneMenuHandlerBase {
public:
    void DrawItem(int, f32* x, f32* y, std::vector<CKorvaneUIManager::SDrawItem>* items,
                  SKorvMenuDrawPass* pass) override {
        pass->ui->AddQuadItem(items, nullptr, *x, *y, 10.0f, 10.0f, 1.0f, 1.0f, pass->node);
        pass->ui->AddTextItem(items, pass->strings, *x, *y + 20.0f, L"after", 1.0f, 1.0f, pass->node, 0, -1, false,
                              true, 0.0f);
        CKorvaneUIManager::SDrawItem callback;
        callback.kind = kDrawItem_CallbackLast;
        callback.nodeIndex = pass->node->index;
        callback.draw = [](CKorvaneUIManager*, CKorvaneUIManager::SDrawItem*, const f32*, SPluginInterface*) {
            g_video->calls.push_back({"Callback", {}, {}});
        };
        items->push_back(std::move(callback));
    }
};

TEST_F(MenuDrawTest, TextsOfAFrameGoOutInOneDrawCharsBeforeTheQuads) {
    OpenOn(kA1);
    for (int i = 0; i < 8; ++i) DrawFrame(50.0);  // the items have faded in
    video.Clear();
    DrawFrame(50.0);
    // Texts only: one call with the glyphs of every text item on the screen (C lies far below it).
    u32 glyphs = 0, texts = 0;
    for (const CKorvaneUIManager::SDrawItem& item : ui->tree->drawList) {
        if (item.y + ui->tree->origin[1] > 480.0f + 64.0f) continue;
        u32 n = 0;
        table->LayoutText(&n, 0.0f, 0.0f, item.text.c_str(), item.scale, 1.0f, 0.0f, nullptr, 0, 0, 0.0f);
        glyphs += n;
        texts += item.kind == kDrawItem_Text;
    }
    EXPECT_EQ(texts, 5u);  // A, B and the three labels of A
    ASSERT_EQ(video.Count("DrawChars"), 1u);
    EXPECT_EQ(video.Last("DrawChars")->values.size(), 2u * glyphs);

    N(kA1).handler = std::make_shared<CMixedItems>();
    video.Clear();
    DrawFrame(50.0);
    std::vector<std::string> order;
    for (const std::string& name : video.Names())
        if (name == "DrawChars" || name == "DrawQuad" || name == "Callback") order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"DrawChars", "DrawQuad", "Callback"}));
}

TEST_F(UiTest, MarqueeSlidesAnOverLongSelectedRowInTheTouchUiAndRestartsForAnotherRow) {
    g_settings.Input.TouchUI = 1;
    UseStrings(L"STR_LONG \"" + std::wstring(90, L'W') + L"\"\nSTR_LONG2 \"" + std::wstring(80, L'V') +
               L"\"\nSTR_SHORT \"Short\"\n");
    static const char kRows[] = R"({"KorvaneMenu": {"MenuRoot": {"ItemType": "Directory", "Children": [
        {"ItemType": "Trigger", "Text": "STR_LONG"}, {"ItemType": "Trigger", "Text": "STR_LONG2"},
        {"ItemType": "Trigger", "Text": "STR_SHORT"}]}}})";
    ASSERT_TRUE(ui->tree->LoadDefinition(kRows, sizeof(kRows) - 1, table.get()));
    ui->tree->selection = 1;  // the first row: the origin stands at its target from the start
    OpenMenuNow();
    const f32 kPi = 3.14159265f;
    auto a = [&](f64 clock) {
        return 0.5f + 0.5f * std::clamp(1.5f * std::sin(0.002f * static_cast<f32>(clock) - kPi / 2.0f), -1.0f, 1.0f);
    };
    // The label's shift this frame against the one the clock predicts (0 for a row that fits).
    auto check = [&](f64 clock, bool overflows, const char* what) {
        const CKorvaneMenuTree::SNode& n = ui->tree->nodes[ui->tree->selection];
        for (const CKorvaneUIManager::SDrawItem& item : ui->tree->drawList) {
            if (item.nodeIndex != n.index) continue;
            const f32 overflow = ui->tree->origin[0] + n.position[0] + item.width - (640.0f - 8.0f);
            EXPECT_EQ(overflow > 0.0f, overflows) << what;
            const f32 shift = overflows ? -overflow * a(clock) : 0.0f;
            EXPECT_NEAR(item.x - n.position[0], shift, 0.01f) << what << " at " << clock;
            return;
        }
        ADD_FAILURE() << "no label: " << what;
    };
    auto frame = [&](f64 ms) {
        g_fakeNowMs += ms;
        ui->DrawFrame(&video.record, table.get(), g_fakeNowMs);
    };
    // Rests about 0.42 s, slides out until about 1.15 s, rests, slides back: checked every frame.
    f64 clock = 0.0;
    frame(1.0);
    check(clock, true, "the long row");
    clock += ui->frameTimeMs;
    f32 widest = 0.0f;
    while (clock < 2400.0) {
        frame(50.0);
        check(clock, true, "the long row");
        widest = std::max(widest, a(clock));
        clock += ui->frameTimeMs;
    }
    EXPECT_FLOAT_EQ(widest, 1.0f);
    EXPECT_FLOAT_EQ(a(400.0), 0.0f);
    EXPECT_GT(ui->tree->marqueeClock, 1500.0);

    // Another long row starts from rest; a short one never moves.
    ui->tree->selection = 2;
    frame(50.0);
    check(0.0, true, "another row restarts the clock");
    ui->tree->selection = 3;
    for (int i = 0; i < 30; ++i) frame(50.0);
    check(0.0, false, "a short row stays");
}

TEST_F(MenuDrawTest, TouchOnAnItemIsRecordedAndHeldIntoTheNextFrameReachesItsRegion) {
    g_settings.Input.TouchUI = 1;
    OpenOn(kA1);
    for (int i = 0; i < 40; ++i) DrawFrame(50.0);
    // B's label region, on the screen.
    const CKorvaneUIManager::STouchRegion* region = nullptr;
    for (const CKorvaneUIManager::STouchRegion& r : ui->touchRegions)
        if (r.node == kB) region = &r;
    ASSERT_NE(region, nullptr);
    const f32 x = region->position[0] + ui->tree->origin[0] + region->size[0] / 2.0f;
    const f32 y = region->position[1] + ui->tree->origin[1] + region->size[1] / 2.0f;
    g_touch.count = 1;
    g_touch.points[0] = {};
    g_touch.points[0].id = 77;
    g_touch.points[0].x = g_touch.points[0].startX = x;
    g_touch.points[0].y = g_touch.points[0].startY = y;
    g_touch.points[0].radius = 1.0f;
    ui->tree->pointerNode = -1;
    DrawFrame(16.0);
    EXPECT_EQ(N(kB).touchFrame, ui->frameCounter);
    EXPECT_EQ(N(kB).touchId, 77u);
    EXPECT_EQ(ui->tree->pointerNode, -1) << "a first touch only marks the item";
    DrawFrame(16.0);
    EXPECT_EQ(ui->tree->pointerNode, kB) << "held into the next frame it reaches the region's callback";

    // A handler's own rows: one test a frame, held since the last frame while the same touch stays down.
    std::vector<SRowTouch> rows;
    EXPECT_EQ(Ui_TrackRowTouch(ui.get(), &rows, 3, x - 5.0f, y - 5.0f, 10.0f, 10.0f), 3);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[3].touchedThisFrame);
    EXPECT_FALSE(rows[3].heldSinceLastFrame);
    EXPECT_FALSE(rows[0].touchedThisFrame);
    ui->frameCounter++;
    Ui_TrackRowTouch(ui.get(), &rows, 3, x - 5.0f, y - 5.0f, 10.0f, 10.0f);
    EXPECT_TRUE(rows[3].heldSinceLastFrame);
    g_touch.count = 0;
    ui->frameCounter++;
    Ui_TrackRowTouch(ui.get(), &rows, 3, x - 5.0f, y - 5.0f, 10.0f, 10.0f);
    EXPECT_FALSE(rows[3].touchedThisFrame);
    EXPECT_FALSE(rows[3].heldSinceLastFrame);
    g_settings.Input.TouchUI = 0;
    EXPECT_EQ(Ui_TrackRowTouch(ui.get(), &rows, 3, 0.0f, 0.0f, 10.0f, 10.0f), -1);
}

// Asks for the title panel of one file while its node is drawn.
class CTitleRequest : public CKorvaneMenuHandlerBase {
public:
    explicit CTitleRequest(std::wstring p) : path(std::move(p)) {}
    void DrawItem(int, f32*, f32*, std::vector<CKorvaneUIManager::SDrawItem>*, SKorvMenuDrawPass* pass) override {
        pass->titleInfoPath = path;
    }
    std::wstring path;
};

TEST_F(MenuDrawTest, TitlePanelShowsTheRecordAndCtrlCCopiesItWithoutMarkup) {
    const std::string dir = korvtest::ScratchDir("menu_draw_title");
    ASSERT_TRUE(korvtest::WriteFileBytes(dir + "/game.j64", "a"));
    std::string mrq(31789, '\0');
    mrq.replace(4, 9, "Red***(Ok");  // a title that tries to open markup
    mrq.replace(100, 4, "1993");
    ASSERT_TRUE(korvtest::WriteFileBytes(dir + "/game.mrq", mrq));
    N(kA1).handler = std::make_shared<CTitleRequest>(std::wstring(dir.begin(), dir.end()) + L"/game.j64");
    OpenOn(kA1);
    for (int i = 0; i < 300 && !ui->tree->titleInfo.ready.load(); ++i) {
        DrawFrame(16.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(ui->tree->titleInfo.ready.load());
    video.Clear();
    DrawFrame(16.0);
    // The picture of the ".mrq" became a texture, drawn 256 units tall at the top right.
    ASSERT_NE(ui->titleTexture, nullptr);
    const SRecordedCall* picture = video.Last("DrawQuad");
    ASSERT_NE(picture, nullptr);
    EXPECT_NEAR(picture->values[3], 256.0f, 1e-3f);
    EXPECT_NEAR(picture->values[2], 88.0f * 256.0f / 124.0f, 1e-3f);
    EXPECT_NEAR(picture->values[0] + picture->values[2], 640.0f - 16.0f, 1e-3f);

    const std::wstring expected =
        L"game.j64\nSTR_TITLE: Red***[Ok\nSTR_DEVELOPER: \nSTR_PUBLISHER: \nSTR_RELYEAR: 1993\n"
        L"STR_HASH (FNV-1a): AF63DC4C8601EC8C\nSTR_SIZE: 0.00 MB";
    struct SCase {
        const char* name;
        std::vector<u8> first, second;  // keys held in two turns
        bool copies;
    };
    const SCase cases[] = {
        {"Ctrl held, then C", {0x11}, {0x11, 0x43}, true},
        {"both at once", {}, {0x11, 0x43}, true},
        {"C held, then Ctrl", {0x43}, {0x43, 0x11}, false},
        {"C alone", {}, {0x43}, false},
    };
    for (const SCase& c : cases) {
        ASSERT_TRUE(Plat_SetClipboardText(L"-"));
        u8 keys[256] = {};
        auto turn = [&](const std::vector<u8>& held) {
            std::fill(std::begin(keys), std::end(keys), 0);
            for (u8 k : held) keys[k] = 0x80;
            u32 closed = 0;
            u64 functions = 0;
            ui->UpdateInput(&closed, &functions, keys, nullptr);
            DrawFrame(16.0);
        };
        turn({});
        turn(c.first);
        turn(c.second);
        std::wstring clip;
        ASSERT_TRUE(Plat_GetClipboardText(clip));
        EXPECT_EQ(clip, c.copies ? expected : L"-") << c.name;
        turn({});
    }
}

TEST(MenuSpline, CurvesAreSampledEverySixUnitsWithinBounds) {
    SRecordingVideo video;
    const f32 colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const f32 one[1][2] = {{0.0f, 0.0f}};
    EXPECT_FALSE(Ui_DrawSplineLine(&video.record, one, 1, 2.0f, colour, 0.0f, 0.0f, nullptr, 0.0f));
    EXPECT_EQ(video.Count("DrawPolyline"), 0u);

    struct SCase {
        const char* name;
        std::vector<std::array<f32, 2>> points;
        f32 samples;
    };
    const f32 inf = std::numeric_limits<f32>::infinity();
    const SCase cases[] = {
        {"a 60-unit line: u = 0, 0.1 .. 1", {{0, 0}, {60, 0}}, 11},
        {"a segment of no length adds nothing", {{0, 0}, {60, 0}, {60, 0}}, 11},
        {"a 3-unit line: its start and its end", {{0, 0}, {3, 0}}, 2},
        {"a segment beside an endless one is skipped too", {{0, 0}, {60, 0}, {inf, 0}}, 0},
        {"only the segments away from it are drawn", {{0, 0}, {60, 0}, {120, 0}, {180, 0}, {inf, 0}}, 22},
        {"a far point stops at the sample limit", {{0, 0}, {1.0e9f, 0}}, kSplineMaxSamples},
    };
    for (const SCase& c : cases) {
        video.Clear();
        EXPECT_TRUE(Ui_DrawSplineLine(&video.record, reinterpret_cast<const f32(*)[2]>(c.points.data()),
                                      static_cast<u32>(c.points.size()), 3.0f, colour, 0.5f, 0.0f, nullptr, 0.0f))
            << c.name;
        const SRecordedCall* line = video.Last("DrawPolyline");
        if (c.samples == 0) {
            EXPECT_EQ(line, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(line, nullptr) << c.name;
        EXPECT_EQ(line->values[0], c.samples) << c.name;
        EXPECT_EQ(line->values[1], 3.0f);
    }
    // The 60-unit line's last sample is its end point.
    video.Clear();
    const f32 two[2][2] = {{0.0f, 0.0f}, {60.0f, 0.0f}};
    Ui_DrawSplineLine(&video.record, two, 2, 3.0f, colour, 0.5f, 0.0f, nullptr, 0.0f);
    const std::vector<float>& v = video.Last("DrawPolyline")->values;
    EXPECT_NEAR(v[v.size() - 2], 60.0f, 1e-4f);
}

}  // namespace

// The touch layout editor: stepping its rows' values, the reset of one orientation, taps on its rows, and the
// pick and place touch actions measured against the overlay's own hit test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/ui/menu/menu_pages_fixture.h"
#include "ui/menu/menu_touch_editor.h"

namespace {

class TouchEditor : public MenuPagesTest {
protected:
    void SetUp() override {
        MenuPagesTest::SetUp();
        g_settings.Input.TOLScale = 1.0f;
        g_settings.Input.TouchUI = 1;
        g_settings.Input.AcceptOnTap = 0;
        UseShippedMenu();
        OpenMenuNow();
        for (const CKorvaneMenuTree::SNode& n : ui->tree->nodes)
            if (n.itemType == kMenuItem_TouchLayout) node = ui->tree->Node(n.index);
        ASSERT_NE(node, nullptr);
        ui->tree->selection = node->index;
        editor = static_cast<CKorvaneMenuTouchLayoutHandler*>(node->handler.get());
        ui->uiWidth = video.width;
        ui->uiHeight = video.height;
        ui->portrait = 0;
        for (bool portrait : {false, true}) {
            SKorvTouchLayout* layout = portrait ? &g_settings.Input.portraitLayout : &g_settings.Input.landscapeLayout;
            Cfg_InitTouchLayout(layout);
            ui->BuildTouchLayout(&video.record, layout, portrait);
        }
        Press(kMenuInput_Accept);
        ASSERT_TRUE(editor->IsActive());
    }
    void TearDown() override {
        g_settings.Input.TouchUI = 0;
        MenuPagesTest::TearDown();
    }
    bool Press(u32 pressed, u32 held = 0) { return editor->HandleInput(ui.get(), node, held | pressed, pressed); }
    SKorvTouchElement& Element(s32 i) { return g_settings.Input.landscapeLayout.elements[i]; }
    // One frame of the editor's own update (the UI manager follows its touch first).
    void Update() {
        ui->TrackEditorTouch();
        items.clear();
        SKorvMenuDrawPass pass;
        pass.ui = ui.get();
        pass.node = node;
        pass.selectedNode = node->index;
        pass.viewWidth = video.width;
        pass.viewHeight = video.height;
        editor->Update(&items, &pass);
    }
    // Where a hot spot's centre lies on the screen, by the overlay's geometry (landscape: orientation 2).
    void HotSpotCentre(s32 element, s32 spot, f32* x, f32* y) {
        const SKorvTouchElement& e = Element(element);
        f32 sx, sy;
        Touch_ElementScale(e, 2.0f, &sx, &sy);
        const f32 a = e.angle * 3.14159265f / 180.0f;
        const f32 cx = e.posX + e.sizeX / 2.0f, cy = e.posY + e.sizeY / 2.0f;
        const SKorvTouchHotSpot& h = e.hotSpots[spot];
        *x = cx + h.posX * sx * std::cos(a) + h.posY * sy * std::sin(a);
        *y = cy + h.posX * sx * std::sin(a) - h.posY * sy * std::cos(a);
    }

    SKorvMenuNode* node = nullptr;
    CKorvaneMenuTouchLayoutHandler* editor = nullptr;
    std::vector<CKorvaneUIManager::SDrawItem> items;
};

TEST_F(TouchEditor, RowsStepTheirValuesAndWrapAtBothEnds) {
    struct SCase {
        const char* what;
        s32 row, element, hotSpot;
        f32 start;
        u32 key;
        bool accelerate;
        f32 expected;
    };
    const SCase cases[] = {
        {"width 4.00 up wraps to 0.10", 4, 1, -1, 4.0f, kMenuInput_Right, false, 0.1f},
        {"width 0.10 down wraps to 4.00", 4, 1, -1, 0.1f, kMenuInput_Left, false, 4.0f},
        {"width 3.98 up by 0.05 passes 4: 0.10", 4, 1, -1, 3.98f, kMenuInput_Right, true, 0.1f},
        {"width 3.99 up lands on 4.00", 4, 1, -1, 3.99f, kMenuInput_Right, false, 4.0f},
        {"hot spot height 1.00 down", 5, 0, 2, 1.0f, kMenuInput_Left, false, 0.99f},
        {"angle 357 up by 5 passes 359: 0", 6, 2, -1, 357.0f, kMenuInput_Right, true, 0.0f},
        {"angle 0 down wraps to 359", 6, 2, -1, 0.0f, kMenuInput_Left, false, 359.0f},
        {"angle 10 up", 6, 2, -1, 10.0f, kMenuInput_Right, false, 11.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        editor->row = c.row;
        editor->element = c.element;
        editor->hotSpot = c.hotSpot;
        SKorvTouchElement& e = Element(c.element);
        f32* value = c.row == 6                 ? &e.angle
                     : c.hotSpot >= 0           ? (c.row == 4 ? &e.hotSpots[c.hotSpot].scaleX : &e.hotSpots[c.hotSpot].scaleY)
                     : c.row == 4               ? &e.scaleX
                                                : &e.scaleY;
        *value = c.start;
        EXPECT_TRUE(Press(c.key, c.accelerate ? static_cast<u32>(kMenuInput_Accelerate) : 0u));
        EXPECT_NEAR(*value, c.expected, 1e-4f);
    }

    // Elements wrap over the 19 built-in ones (no script buttons); stepping resets the hot spot.
    editor->row = 0;
    editor->element = 18;
    editor->hotSpot = 0;
    Press(kMenuInput_Right);
    EXPECT_EQ(editor->element, 0);
    EXPECT_EQ(editor->hotSpot, -1);
    Press(kMenuInput_Left);
    EXPECT_EQ(editor->element, 18);
    // Hot spots: the pad's four, then none; a button's single one and none.
    editor->row = 1;
    editor->element = 0;
    const s32 padSpots[] = {0, 1, 2, 3, -1, 0};
    for (s32 expected : padSpots) {
        Press(kMenuInput_Right);
        EXPECT_EQ(editor->hotSpot, expected);
    }
    Press(kMenuInput_Left);
    Press(kMenuInput_Left);
    EXPECT_EQ(editor->hotSpot, 3);
    editor->element = 5;
    editor->hotSpot = -1;
    Press(kMenuInput_Right);
    EXPECT_EQ(editor->hotSpot, 0);
    Press(kMenuInput_Right);
    EXPECT_EQ(editor->hotSpot, -1);
    // A hand-edited count past the hot-spot array steps over the array's four only.
    Element(4).hotSpotCount = 99;
    editor->element = 4;
    Press(kMenuInput_Left);
    EXPECT_EQ(editor->hotSpot, 3);
    Element(4).hotSpotCount = 1;
    editor->element = 5;

    // Free transform: Left and Right step the element and keep the hot spot, Up and Down do nothing, Back
    // leaves the mode and then the editor.
    editor->row = 2;
    Press(kMenuInput_Accept);
    ASSERT_EQ(editor->freeTransform, 1);
    EXPECT_EQ(editor->hotSpot, -1);
    editor->hotSpot = 0;
    Press(kMenuInput_Right);
    EXPECT_EQ(editor->element, 6);
    EXPECT_EQ(editor->hotSpot, 0);
    Press(kMenuInput_Down);
    EXPECT_EQ(editor->row, 2);
    Press(kMenuInput_Left, kMenuInput_Accelerate);
    EXPECT_EQ(editor->rotate, 1);
    Press(kMenuInput_Back);
    EXPECT_EQ(editor->freeTransform, 0);
    EXPECT_TRUE(editor->IsActive());
    Press(kMenuInput_Up);
    EXPECT_EQ(editor->row, 1);
    Press(kMenuInput_Back);
    EXPECT_FALSE(editor->IsActive());
    EXPECT_EQ(editor->row, 0);
}

TEST_F(TouchEditor, ResetTouchesOnlyTheLayoutOfTheOrientationOnTheScreen) {
    for (bool portrait : {false, true}) {
        SCOPED_TRACE(portrait ? "portrait" : "landscape");
        ui->portrait = portrait ? 1 : 0;
        g_settings.Input.portraitLayout.elements[3].angle = 45.0f;
        g_settings.Input.landscapeLayout.elements[3].angle = 45.0f;
        editor->row = 7;
        Press(kMenuInput_Accept);
        ASSERT_TRUE(ui->stateFlags & kUiState_PromptOpen);
        EXPECT_EQ(ui->promptInput, &CKorvaneMenuTouchLayoutHandler::ResetInput);
        EXPECT_EQ(ui->promptKind, kPromptKind_OkCancel);
        const size_t notices = ui->notifications.size();
        EXPECT_TRUE(ui->promptInput(ui.get(), kMenuInput_Accept, kMenuInput_Accept, ui->promptUser));
        SKorvTouchLayout defaults;
        Cfg_InitTouchLayout(&defaults);
        const SKorvTouchLayout& reset = portrait ? g_settings.Input.portraitLayout : g_settings.Input.landscapeLayout;
        const SKorvTouchLayout& kept = portrait ? g_settings.Input.landscapeLayout : g_settings.Input.portraitLayout;
        EXPECT_EQ(std::memcmp(reset.elements, defaults.elements, sizeof(defaults.elements)), 0);
        EXPECT_EQ(reset.HasDefaultPos, 0);
        EXPECT_EQ(kept.elements[3].angle, 45.0f);
        EXPECT_EQ(kept.HasDefaultPos, 1);
        EXPECT_EQ(ui->notifications.size(), notices + 1);
        ui->stateFlags &= ~(kUiState_PromptOpen | kUiState_PromptClosing);
        ui->BuildTouchLayout(&video.record, &g_settings.Input.portraitLayout, true);
        ui->BuildTouchLayout(&video.record, &g_settings.Input.landscapeLayout, false);
    }
}

TEST_F(TouchEditor, TapsSelectARowAndTheSecondTapAcceptsWhereARowAccepts) {
    u32 held = 0;
    EXPECT_TRUE(editor->PointerSelect(&held, ui.get(), node, 3));
    EXPECT_EQ(editor->row, 3);
    EXPECT_EQ(held, 0u);
    EXPECT_TRUE(editor->PointerSelect(&held, ui.get(), node, 3));
    EXPECT_EQ(held, kMenuInput_Accept);
    held = 0;
    editor->PointerSelect(&held, ui.get(), node, 4);
    editor->PointerSelect(&held, ui.get(), node, 4);
    EXPECT_EQ(held, 0u);
    g_settings.Input.AcceptOnTap = 1;
    editor->PointerSelect(&held, ui.get(), node, 0);
    EXPECT_EQ(held, kMenuInput_Accept);
}

TEST_F(TouchEditor, PlacedHotSpotLandsUnderTheFingerAndStaysOnTheTurnedElement) {
    SKorvTouchElement& pad = Element(0);
    pad.angle = 30.0f;
    pad.scaleX = 1.3f;
    pad.scaleY = 0.8f;
    editor->element = 0;
    editor->hotSpot = 2;
    editor->row = 3;
    Press(kMenuInput_Accept);
    ASSERT_EQ(ui->editorTouchMode, kTouchEditMode_Place);
    Touch(7, 210.0f, 300.0f, 200.0f, 290.0f);
    Update();
    f32 x, y;
    HotSpotCentre(0, 2, &x, &y);
    EXPECT_NEAR(x, 210.0f, 1e-3f);
    EXPECT_NEAR(y, 300.0f, 1e-3f);
    s32 masks[kTouchLayoutElements] = {};
    const f32 at[2] = {210.0f, 300.0f};
    ui->HitTestTouchOverlay(masks, at, 1.0f);
    EXPECT_TRUE(masks[0] & (1 << 2));

    // Turning the element afterwards carries the hot spot with it: the same distance from the centre.
    const f32 cx = pad.posX + pad.sizeX / 2.0f, cy = pad.posY + pad.sizeY / 2.0f;
    const f32 before = std::hypot(x - cx, y - cy);
    const SKorvTouchHotSpot placed = pad.hotSpots[2];
    pad.angle = 100.0f;
    HotSpotCentre(0, 2, &x, &y);
    EXPECT_NEAR(std::hypot(x - cx, y - cy), before, 1e-3f);
    EXPECT_EQ(std::memcmp(&placed, &pad.hotSpots[2], sizeof(placed)), 0);

    // A hand-edited scale of 0 has no inverse: the hot spot keeps its finite place.
    pad.scaleX = 0.0f;
    g_touch.points[0].x = 250.0f;
    Update();
    EXPECT_EQ(std::memcmp(&placed, &pad.hotSpots[2], sizeof(placed)), 0);
    EXPECT_TRUE(std::isfinite(pad.hotSpots[2].posX));
    pad.scaleX = 1.3f;

    // The whole element follows a finger off the screen's edge only as far as the edge.
    editor->hotSpot = -1;
    g_touch.points[0].x = 900.0f;
    g_touch.points[0].y = 100.0f;
    Update();
    EXPECT_NEAR(pad.posX + pad.sizeX / 2.0f, video.width, 1e-3f);
    EXPECT_NEAR(pad.posY + pad.sizeY / 2.0f, 100.0f, 1e-3f);

    // The finger lifts: the mode ends, and nothing moves any more.
    NoTouches();
    Update();
    EXPECT_EQ(ui->editorTouchMode, kTouchEditMode_None);
    EXPECT_EQ(ui->editorTouchReleased, kTouchEditMode_None);  // consumed by the editor's frame
    const f32 left = pad.posX;
    Touch(8, 20.0f, 20.0f, 20.0f, 20.0f);
    Update();
    EXPECT_EQ(pad.posX, left);
}

TEST_F(TouchEditor, PickSelectsTheElementAndHotSpotUnderTheReleasedTouch) {
    editor->row = 0;
    Press(kMenuInput_Accept);
    ASSERT_EQ(ui->editorTouchMode, kTouchEditMode_Pick);
    // A touch that ends over nothing leaves the selection.
    Touch(3, 1.0f, 1.0f, 1.0f, 1.0f);
    Update();
    NoTouches();
    Update();
    EXPECT_EQ(editor->element, 0);
    EXPECT_EQ(editor->hotSpot, -1);
    // Over the third face button: it and its hot spot are selected.
    Press(kMenuInput_Accept);
    const SKorvTouchElement& button = Element(3);
    Touch(4, button.posX + button.sizeX / 2.0f, button.posY + button.sizeY / 2.0f, 0.0f, 0.0f);
    Update();
    NoTouches();
    Update();
    EXPECT_EQ(editor->element, 3);
    EXPECT_EQ(editor->hotSpot, 0);
}

}  // namespace

// The touch overlay and the pad wheel against the recording video table: the default layouts of portrait and
// landscape screens and their check, hit tests, the menu button's tap, the swipe on the analog stick, the d-pad
// mask, the shadow atlas's dilation and blur, the overlay's draw, and the pad wheel's navigation and layout.
#include <cmath>
#include <numeric>

#include "app/input/touch_input.h"
#include "machine/pads.h"
#include "tests/core/media/fake_video.h"
#include "tests/ui/ui_fixture.h"

namespace {

class TouchTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        SKorvInputSettings& in = g_settings.Input;
        saved = in;
        Cfg_InitInputDefaults(&in);  // both layouts unbuilt, the overlay's own defaults
        in.TouchUI = 1;
        in.TOLScale = 1.0f;
        in.TOLOffsetH = in.TOLOffsetV = 0.0f;
        in.SwipeExponent = 2.0f;
        in.SwipeFriction = 3.0f;
        in.PWScale = 1.0f;
        in.PWOpacity = 1.0f;
        in.PWAnchor = 4;
        Input_ClearTouchPoints(&g_touch);
    }
    void TearDown() override {
        Input_ClearTouchPoints(&g_touch);
        g_settings.Input = saved;
        UiTest::TearDown();
    }

    // A screen of w x h UI units; the layout of its orientation built.
    SKorvTouchLayout* Screen(f32 w, f32 h) {
        video.width = w;
        video.height = h;
        ui->portrait = h > w ? 1 : 0;
        ui->uiWidth = w;
        ui->uiHeight = h;
        Touch_CheckLayout(ui.get(), &video.record);
        return Touch_CurrentLayout(ui.get(), nullptr);
    }

    void Touch(u64 id, f32 x, f32 y, f32 startX, f32 startY, f32 radius = 1.0f) {
        for (u32 i = 0; i < g_touch.count; ++i)
            if (g_touch.points[i].id == id) {
                g_touch.points[i].x = x;
                g_touch.points[i].y = y;
                return;
            }
        STouchPoint& p = g_touch.points[g_touch.count++];
        p = STouchPoint{};
        p.id = id;
        p.x = x;
        p.y = y;
        p.startX = startX;
        p.startY = startY;
        p.radius = radius;
    }

    SKorvInputSettings saved;
};

TEST_F(TouchTest, DefaultLayoutsFollowTheScreen) {
    struct SCase {
        f32 w, h;
        u32 element;
        f32 x, y, size;
    };
    // Portrait at the reference 480 x 854: no correction. Landscape: stored sizes are half the drawn ones and
    // the keypad rows are centred on the width.
    const SCase cases[] = {
        {480, 854, 0, 11.0f, 584.0f, 100.0f},   {480, 854, 1, 413.0f, 584.0f, 60.0f},
        {480, 854, 2, 371.431f, 608.0f, 60.0f}, {480, 854, 3, 329.862f, 632.0f, 60.0f},
        {480, 854, 6, 290.0f, 684.0f, 60.0f},   {480, 854, 8, 410.0f, 684.0f, 60.0f},
        {480, 854, 15, 290.0f, 792.0f, 60.0f},  {480, 854, 18, 10.0f, 792.0f, 60.0f},
        {480, 854, 19, 410.0f, 539.0f, 60.0f},  {480, 854, 21, 290.0f, 539.0f, 60.0f},
        {1280, 720, 0, 73.0f, 490.0f, 100.0f},  {1280, 720, 1, 1173.0f, 430.0f, 60.0f},
        {1280, 720, 3, 1037.0f, 566.0f, 60.0f}, {1280, 720, 4, 1190.0f, 40.0f, 60.0f},
        {1280, 720, 6, 385.0f, 5.0f, 60.0f},    {1280, 720, 17, 835.0f, 655.0f, 60.0f},
        {1280, 720, 18, 30.0f, 40.0f, 60.0f},   {1280, 720, 22, 120.0f, 130.0f, 60.0f},
    };
    for (const SCase& c : cases) {
        const SKorvTouchElement& e = Screen(c.w, c.h)->elements[c.element];
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " element " << c.element);
        EXPECT_NEAR(e.posX, c.x, 0.01f);
        EXPECT_NEAR(e.posY, c.y, 0.01f);
        EXPECT_NEAR(e.sizeX, c.size, 0.01f);
    }
    EXPECT_FLOAT_EQ(Screen(480, 854)->elements[1].angle, 330.0f);
    EXPECT_FLOAT_EQ(Screen(1280, 720)->elements[1].angle, 315.0f);
    const SKorvTouchLayout* land = Screen(1280, 720);
    EXPECT_EQ(land->TOLVersion, 1);
    EXPECT_NEAR(land->TOLAspectStored, 1280.0f / 720.0f, 1e-5f);
    EXPECT_NEAR(land->elements[0].hotSpots[1].posY, 32.5f, 1e-4f);  // up is towards the element's top
}

TEST_F(TouchTest, PortraitScreensOfOtherShapesKeepThePadAtTheBottom) {
    // Wider (480 x 640): everything shrinks by b towards the bottom edge, each centre column kept.
    const f32 s = 0.75f / 0.5620609f, b = std::pow(0.5620609f / 0.75f, 2.0f);
    EXPECT_NEAR(b, 0.5616f, 1e-3f);
    const SKorvTouchLayout* wide = Screen(480, 640);
    const SKorvTouchElement& pad = wide->elements[0];
    EXPECT_NEAR(pad.sizeX, 100.0f * s * b, 1e-3f);
    EXPECT_NEAR(pad.posX + pad.sizeX / 2.0f, 11.0f * s + 50.0f * s, 1e-3f);
    EXPECT_NEAR(640.0f - pad.posY, 270.0f * s * b, 1e-3f);
    EXPECT_NEAR(wide->elements[0].hotSpots[0].posX, -32.5f * s * b, 1e-3f);
    EXPECT_NEAR(wide->elements[7].posX, wide->elements[8].posX - 60.0f * s * b, 1e-3f);
    // Narrower (400 x 854): the top of the pad stays 270 units above the bottom whatever s is.
    const SKorvTouchLayout* narrow = Screen(400, 854);
    EXPECT_NEAR(854.0f - narrow->elements[0].posY, 270.0f, 1e-3f);
}

TEST_F(TouchTest, LayoutCheckResetsAMovedLayoutOnceAndLeavesATinyWindowAlone) {
    g_settings.Input.TOLOffsetH = 0.1f;
    SKorvTouchLayout* layout = Screen(1280, 720);
    EXPECT_NEAR(layout->elements[0].posX, 128.0f + 73.0f, 1e-3f);
    layout->elements[kTouchElem_Menu].posX = 5000.0f;  // dragged off the screen
    Touch_CheckLayout(ui.get(), &video.record);
    EXPECT_EQ(ui->notifications.size(), 1u);
    EXPECT_EQ(g_settings.Input.TOLOffsetH, 0.0f);
    EXPECT_NEAR(layout->elements[kTouchElem_Menu].posX, 30.0f, 1e-3f);

    // A window too small for the default layout: the layout made for the big one is reset with one notice,
    // the default for the small one is not reset again (no notice every frame).
    ui->notifications.clear();
    for (int frame = 0; frame < 5; ++frame) Screen(200, 100);
    EXPECT_EQ(ui->notifications.size(), 1u);
    EXPECT_TRUE(Touch_CurrentLayout(ui.get(), nullptr)->HasDefaultPos);
}

TEST_F(TouchTest, HitTestTouchesHotSpotsByDistance) {
    Screen(480, 854);
    struct SCase {
        f32 x, y, r;
        u32 element;
        s32 mask;
    };
    // The d-pad's centre is (61, 634); its hot spots are left 0, up 1, right 2, down 3. Face button 1 is
    // centred at (443, 614), turned by 330 degrees; the menu button at (40, 822).
    const SCase cases[] = {
        {61.0f, 601.5f, 0.0f, 0, 0x2},  {28.5f, 634.0f, 0.0f, 0, 0x1},  {93.5f, 634.0f, 0.0f, 0, 0x4},
        {61.0f, 666.5f, 0.0f, 0, 0x8},  {61.0f, 634.0f, 0.0f, 0, 0x0},  {40.0f, 612.0f, 0.0f, 0, 0x3},
        {10.0f, 600.0f, 5.0f, 0, 0x0},  {10.0f, 600.0f, 5.5f, 0, 0x1},  // a circle grazing the corner
        {463.0f, 614.0f, 0.0f, 1, 0x1}, {460.0f, 631.0f, 0.0f, 1, 0x0},  // the turned frame
        {40.0f, 822.0f, 0.0f, 18, 0x1},
    };
    for (const SCase& c : cases) {
        s32 masks[kTouchLayoutElements] = {};
        const f32 at[2] = {c.x, c.y};
        const s32 hits = ui->HitTestTouchOverlay(masks, at, c.r);
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") r " << c.r);
        EXPECT_EQ(masks[c.element], c.mask);
        EXPECT_EQ(hits, __builtin_popcount(static_cast<u32>(c.mask)));
    }
    // Hidden elements answer nothing while the menu is closed.
    ui->hiddenTouchElements = 1;
    s32 masks[kTouchLayoutElements] = {};
    const f32 up[2] = {61.0f, 601.5f};
    EXPECT_EQ(ui->HitTestTouchOverlay(masks, up, 0.0f), 0);
}

TEST_F(TouchTest, StoredLayoutsWithAbsurdNumbersAreSafe) {
    SKorvTouchLayout* layout = Screen(480, 854);
    layout->elements[0].hotSpotCount = 99;  // more than the array holds
    layout->elements[1].scaleX = INFINITY;
    layout->elements[2].scaleY = NAN;
    s32 masks[kTouchLayoutElements] = {};
    const f32 face[2] = {443.0f, 614.0f}, pad[2] = {61.0f, 634.0f};
    ui->HitTestTouchOverlay(masks, face, 100.0f);
    EXPECT_EQ(masks[1], 0);
    EXPECT_EQ(masks[2], 0);
    ui->HitTestTouchOverlay(masks, pad, 40.0f);
    EXPECT_EQ(masks[0], 0xF);  // four hot spots, not 99
}

TEST_F(TouchTest, MenuButtonOpensOnATapThatBeganOnIt) {
    Screen(480, 854);
    const f32 onX = 40.0f, onY = 822.0f, offX = 200.0f, offY = 300.0f;
    struct SStep {
        bool down;
        f32 x, y;
        bool expected;
    };
    struct SCase {
        const char* name;
        f32 startX, startY;
        std::vector<SStep> steps;
    };
    const SCase cases[] = {
        {"tap", onX, onY, {{true, onX, onY, false}, {false, 0, 0, true}, {false, 0, 0, false}}},
        {"slides on", offX, offY, {{true, offX, offY, false}, {true, onX, onY, false}, {false, 0, 0, false}}},
        {"wanders and returns",
         onX,
         onY,
         {{true, onX, onY, false}, {true, offX, offY, false}, {true, onX, onY, false}, {false, 0, 0, true}}},
        {"released off it", onX, onY, {{true, onX, onY, false}, {true, offX, offY, false}, {false, 0, 0, false}}},
    };
    u64 id = 1;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        for (const SStep& s : c.steps) {
            if (s.down)
                Touch(id, s.x, s.y, c.startX, c.startY);
            else
                Input_ClearTouchPoints(&g_touch);
            Touch_UpdatePointers(ui.get());
            EXPECT_EQ(ui->PollTouchMenuButton(), s.expected);
        }
        EXPECT_EQ(ui->menuTouchId, 0u);
    }
    // Pressing the button shows no pad bit; the d-pad's up does.
    Touch(99, 61.0f, 601.5f, 61.0f, 601.5f);
    Touch_UpdatePointers(ui.get());
    SJaguarPadInput pad = {};
    ui->ApplyTouchOverlayMasks(&pad);
    EXPECT_EQ(pad.buttons, 0x4u);
}

TEST_F(TouchTest, SwipeSaturatesAndSlowsDown) {
    ui->uiWidth = 640.0f;
    ui->uiHeight = 480.0f;
    ui->frameTimeMs = 50.0;
    struct SCase {
        f32 exponent, velocity;
        s32 x;
    };
    // Gain 8 ("SwipeSens" 1): 60 units or more saturate whatever the exponent.
    const SCase cases[] = {{2.0f, 60.0f, 32767}, {0.5f, 60.0f, 32767}, {2.0f, -90.0f, -32766},
                           {2.0f, 30.0f, 8192},  {0.5f, -30.0f, -23169}};
    for (const SCase& c : cases) {
        g_settings.Input.SwipeExponent = c.exponent;
        ui->AddTouchSwipe(0.0f, 0.0f, 0, true);
        ui->AddTouchSwipe(c.velocity, 0.0f, 0, false);
        SJaguarPadInput pad = {};
        ui->ApplyTouchSwipe(&pad, 8.0f);
        EXPECT_EQ(pad.x, c.x) << c.exponent << " " << c.velocity;
        EXPECT_EQ(pad.flags & 1, 1u);
    }

    // Lifted: friction of 3 a second over 50 ms keeps 85 % per call, once per device.
    ui->AddTouchSwipe(0.0f, 0.0f, 0, true);
    ui->AddTouchSwipe(40.0f, 0.0f, 0, false);
    SJaguarPadInput pads[2] = {};
    ui->ApplyTouchSwipe(&pads[0], 8.0f);
    ui->ApplyTouchSwipe(&pads[1], 8.0f);
    EXPECT_NEAR(ui->swipeVelocity[0], 40.0f * 0.85f * 0.85f, 1e-3f);
    EXPECT_GT(pads[0].x, pads[1].x);
    // Resting finger: the motion stops at once.
    Touch(7, 300.0f, 100.0f, 300.0f, 100.0f);
    ui->AddTouchSwipe(10.0f, 0.0f, 7, false);
    SJaguarPadInput rest = {};
    ui->ApplyTouchSwipe(&rest, 8.0f);
    EXPECT_EQ(ui->swipeVelocity[0], 0.0f);
    // No gain: the pad is left alone.
    ui->AddTouchSwipe(10.0f, 0.0f, 0, false);
    SJaguarPadInput untouched = {};
    ui->ApplyTouchSwipe(&untouched, 0.0f);
    EXPECT_EQ(untouched.flags, 0u);
    EXPECT_EQ(ui->swipeTouchId, 0u);
}

TEST_F(TouchTest, DPadMaskIsCutByColour) {
    const u8 pixels[] = {255, 0, 0, 255,   0, 200, 0, 255,   0, 0, 90, 255,  255, 255, 0, 255,
                         0,   0, 0, 255,   40, 40, 40, 255};
    std::vector<u8> out[4];
    Touch_CutDPadMask(pixels, 6, out);
    // Per pixel: which mask (left, up, right, down) gets which grey, -1 for none.
    const s32 who[6] = {0, 1, 2, 3, -1, 3};
    const u8 grey[6] = {255, 200, 90, 255, 0, 40};
    for (u32 p = 0; p < 6; ++p)
        for (s32 d = 0; d < 4; ++d) {
            const u8 expected = d == who[p] ? grey[p] : 0;
            EXPECT_EQ(out[d][p * 4], expected) << "pixel " << p << " mask " << d;
            EXPECT_EQ(out[d][p * 4 + 2], expected);
            EXPECT_EQ(out[d][p * 4 + 3], 255);
        }
}

TEST_F(TouchTest, ShadowDilationAndBlur) {
    std::vector<f32> image(256 * 256, 0.0f);
    auto at = [&](s32 x, s32 y) -> f32& { return image[y * 256 + x]; };
    at(100, 100) = 1.0f;
    at(0, 0) = 0.5f;
    std::vector<f32> before = image;
    Touch_DilateShadow(image.data(), 0);
    EXPECT_EQ(image, before);
    Touch_DilateShadow(image.data(), 2);
    EXPECT_EQ(at(98, 98), 1.0f);
    EXPECT_EQ(at(102, 102), 1.0f);
    EXPECT_EQ(at(103, 100), 0.0f);
    EXPECT_EQ(at(2, 2), 0.5f);  // clamped at the edge
    EXPECT_EQ(at(3, 0), 0.0f);

    std::fill(image.begin(), image.end(), 0.0f);
    at(128, 128) = 1.0f;
    before = image;
    Touch_BlurShadow(image.data(), 0);
    EXPECT_EQ(image, before);
    Touch_BlurShadow(image.data(), 1);
    EXPECT_NEAR(std::accumulate(image.begin(), image.end(), 0.0), 1.0, 1e-4);  // weights sum to 1
    EXPECT_LT(at(128, 128), 0.1f);
    EXPECT_NEAR(at(120, 128), at(136, 128), 0.02f);  // spread both ways
    EXPECT_GT(at(131, 128), 0.0f);
    EXPECT_EQ(at(150, 128), 0.0f);  // beyond the kernel
}

TEST_F(TouchTest, OverlayDrawsOneMeshATextureAndLightsThePressedDirection) {
    CFakeVideo textures;
    UseStrings(L"STR_EMUBUTTON3 \"Pause\"\nSTR_EMUBUTTON4 \"Option\"\nSTR_EMUBUTTON37 \"Menu\"\n");
    g_settings.Input.TouchOverlay = 1;
    g_settings.Input.TouchOLShadows = 1;
    g_settings.Input.TouchOLShowLabels = 1;
    g_settings.Input.TouchOLShadowPasses = 2;
    g_settings.Input.TouchOLShadowBorder = 3;
    video.width = 480.0f;
    video.height = 854.0f;
    Frame(16.0);  // textures and layout
    const size_t created = textures.creates.size();
    EXPECT_TRUE(ui->overlayTexturesLoaded);
    for (SGfxTexture* t : ui->overlayTextures) EXPECT_NE(t, nullptr);
    Touch(5, 61.0f, 601.5f, 61.0f, 601.5f);  // d-pad up
    video.Clear();
    Frame(16.0);
    EXPECT_EQ(textures.creates.size(), created);  // the mask work is done once
    std::vector<const SRecordedCall*> meshes;
    for (const SRecordedCall& c : video.calls)
        if (c.name == "DrawMesh") meshes.push_back(&c);
    ASSERT_EQ(meshes.size(), 5u);  // shadow, d-pad, face, key, the up mask
    EXPECT_EQ(meshes[0]->values[1], 19.0f * 2.0f);  // a shadow quad an element
    EXPECT_EQ(meshes[1]->values[1], 2.0f);           // one d-pad
    EXPECT_EQ(meshes[2]->values[1], 3.0f * 2.0f);
    EXPECT_EQ(meshes[3]->values[1], 15.0f * 2.0f);
    EXPECT_EQ(meshes[4]->values[0], static_cast<float>(reinterpret_cast<uintptr_t>(ui->overlayTextures[6])));  // up
    const size_t firstColour = 3 + 2 * static_cast<size_t>(meshes[4]->values[2]);
    EXPECT_EQ(meshes[4]->values[firstColour], 0.0f);
    EXPECT_GT(meshes[4]->values[firstColour + 1], 0.0f);  // green highlight
    const std::vector<std::string> names = video.Names();
    auto firstOf = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    const auto additiveOn = firstOf("SetAdditiveBlend");
    EXPECT_LT(additiveOn, firstOf("DrawCharsWithOffsets"));
    EXPECT_EQ(video.Count("SetAdditiveBlend"), 2u);
    EXPECT_EQ(video.Last("SetAdditiveBlend")->values[0], 0.0f);
    EXPECT_EQ(video.Count("DrawCharsWithOffsets"), 1u);

    // Shadow settings rebuild the atlas; with shadows off they do not matter.
    g_settings.Input.TouchOLShadowPasses = 1;
    Frame(16.0);
    EXPECT_GT(textures.creates.size(), created);
    g_settings.Input.TouchOLShadows = 0;
    Frame(16.0);
    const size_t off = textures.creates.size();
    g_settings.Input.TouchOLShadowPasses = 3;
    Frame(16.0);
    EXPECT_EQ(textures.creates.size(), off);
}

TEST_F(TouchTest, PadWheelNavigatesLatchesAndSwallowsItsInputs) {
    constexpr u32 up = 0x4, down = 0x8, left = 0x10, right = 0x20, press = 0x40, latch = 0x800;
    struct SStep {
        u32 buttons;
        s32 selected;
        u32 out;
    };
    struct SCase {
        const char* name;
        s32 start;
        std::vector<SStep> steps;
    };
    const SCase cases[] = {
        {"press with no selection, then the first direction", -1, {{press, -1, 0}, {0, -1, 0}, {left, 0, 0}}},
        {"up on 3 gives 9", 2, {{up, 8, 0}}},
        {"right on 6 wraps to 1", 5, {{right, 0, 0}}},
        {"left on 7 wraps to #", 6, {{left, 11, 0}}},
        {"up and right on 3: jump, then a step in the upper range", 2, {{up | right, 0, 0}}},
        {"held directions step once", 0, {{down, 6, 0}, {down, 6, 0}, {0, 6, 0}, {down, 0, 0}}},
        {"B presses the selected key", 1, {{press, 1, 0x8000}, {0, 1, 0}}},
        {"the latch holds a key",
         3,
         {{latch, 3, 0}, {0, 3, 0x200}, {right | 0x1, 4, 0x201}, {left, 3, 0x200}, {latch, 3, 0x200}, {0, 3, 0}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ui->SetPadWheelMask(0);
        ui->padWheelPlayers[1].selected = c.start;
        ui->SetPadWheelMask(0x2);
        for (const SStep& s : c.steps) {
            SJaguarPadInput pad = {};
            pad.buttons = s.buttons;
            pad.x = 1000;
            ui->ApplyPadWheel(1, &pad);
            EXPECT_EQ(ui->padWheelPlayers[1].selected, s.selected);
            EXPECT_EQ(pad.buttons, s.out);
            EXPECT_EQ(pad.x, 0);
        }
    }
    // Latch a key, close and reopen the wheel: the latch is cleared.
    SJaguarPadInput pad = {};
    pad.buttons = latch;
    ui->ApplyPadWheel(1, &pad);
    ui->SetPadWheelMask(0);
    SJaguarPadInput closed = {};
    closed.buttons = up;
    ui->ApplyPadWheel(1, &closed);
    EXPECT_EQ(closed.buttons, up);  // a closed wheel takes nothing and adds nothing
    ui->SetPadWheelMask(0x2);
    SJaguarPadInput reopened = {};
    ui->ApplyPadWheel(1, &reopened);
    EXPECT_EQ(reopened.buttons, 0u);
}

TEST_F(TouchTest, PadWheelsSitInRowsAndTheStickPoints) {
    video.width = 1280.0f;
    video.height = 720.0f;
    ui->frameTimeMs = 50.0;
    ui->SetPadWheelMask(0x1F);  // five players: a row of four and one more
    SJaguarPadInput pad = {};
    pad.x = 32767;  // straight right: between the arcs
    ui->ApplyPadWheel(0, &pad);
    SJaguarPadInput weak = {};
    weak.y = -32767 / 3;  // below 40/96
    ui->ApplyPadWheel(1, &weak);
    SJaguarPadInput upward = {};
    upward.x = 3000;  // a little right of straight up
    upward.y = -32767;
    ui->ApplyPadWheel(2, &upward);
    Touch_DrawPadWheel(ui.get(), &video.record);
    std::vector<const SRecordedCall*> dots;
    for (const SRecordedCall& c : video.calls)
        if (c.name == "DrawQuad") dots.push_back(&c);
    ASSERT_EQ(dots.size(), 5u);
    EXPECT_NEAR(dots[3]->values[0] - dots[1]->values[0], 480.0f, 1e-3f);
    EXPECT_NEAR(dots[4]->values[1] - dots[3]->values[1], 240.0f, 1e-3f);
    EXPECT_NEAR(dots[4]->values[0], dots[3]->values[0] - 3.0f * 240.0f, 1e-3f);
    EXPECT_EQ(ui->padWheelPlayers[0].selected, -1);
    EXPECT_EQ(ui->padWheelPlayers[1].selected, -1);
    EXPECT_EQ(ui->padWheelPlayers[2].selected, 3);  // key "4"
    // Without the ring picture or circles every key is a wedge: 12 of three triangles a wheel.
    EXPECT_EQ(video.Count("DrawMesh"), 5u);
    EXPECT_EQ(video.Last("DrawMesh")->values[1], 36.0f);
    // Released wheels fade out and stop being drawn.
    ui->SetPadWheelMask(0);
    for (int i = 0; i < 10; ++i) Touch_DrawPadWheel(ui.get(), &video.record);
    EXPECT_EQ(ui->padWheelShown, 0u);
}

}  // namespace

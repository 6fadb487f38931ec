// The menu's help against the recording video table and the test font of boxes: the help bar's layout on
// wide, narrow and portrait screens, taps, slides off, long presses and swipes turned into menu input, the
// prompt's two buttons, the preference slider's mapping and drag, the buttons' drawing, and the keyboard
// user's input help with the network status above it.
#include <cmath>
#include <limits>

#include "app/input/input_bindings.h"
#include "app/input/touch_input.h"
#include "app/neighbours.h"
#include "tests/ui/ui_fixture.h"
#include "ui/menu/menu_tree.h"

namespace {

using SButton = CKorvaneUIManager::STouchMenuButton;

// The tests lean on these exact texts: "Accept" and "Back" together make the ten glyphs counted in
// the drawing test, and the words of the input help are spelled out again in kCompact and
// kExpanded. Changing a text here means changing those too.
const wchar_t kStrings[] =
    L"STR_MENU_INPUT_ACCEPT \"Accept\"\nSTR_MENU_INPUT_BACK \"Back\"\nSTR_MODE \"Mode\"\n"
    L"STR_MENU_INPUT_EXITMENU \"Close menu\"\nSTR_MENU_INPUT_CANCEL \"Cancel\"\nSTR_MENU_INPUTHELP \"Menu:\"\n"
    L"STR_HOLD \"Hold\"\nSTR_MENU_INPUT_ACCEPTSEL \"Accept\"\nSTR_MENU_INPUT_CANBACK \"Back\"\n"
    L"STR_MENU_INPUT_ACCEL \"Faster\"\nSTR_MENU_INPUT_NEXTITEM \"Next\"\nSTR_MENU_INPUT_PREVIOUSITEM \"Previous\"\n"
    L"STR_MENU_INPUT_NEXTVAL \"More\"\nSTR_MENU_INPUT_PREVIOUSVAL \"Less\"\nSTR_SLOT \"Slot\"\nSTR_T \"Item\"\n";

// A trigger under the root and a preference of 0 to 99 (the state slot) beside it.
const char kMenu[] = R"({"KorvaneMenu": {"MenuRoot": {"ItemType": "Directory", "Children": [
    {"ItemType": "Trigger", "Text": "STR_T"},
    {"ItemType": "UserPref", "Text": "STR_SLOT", "PrefName": "StateSlot"}]}}})";
// Values for the tree's selection, following the order of the children in kMenu; moving an item
// there means changing these.
enum : s32 { kTrigger = 1, kSlot = 2 };

// Drives the help bar in two ways. Bar calls the layout function directly with a screen size and
// button flags of the test's choosing, while Frame and Turn run the manager's whole frame, where
// the selected item decides the buttons. Touches go straight into the global g_touch, without any
// window events.
class HelpBarTest : public UiTest {
protected:
    void SetUp() override {
        // The base comes first because it creates the manager that UseStrings fills and sets the
        // defaults that are saved next; TearDown therefore puts back the fixture's defaults with
        // touch mode off.
        UiTest::SetUp();
        saved = g_settings;
        g_settings.Input.TouchUI = 1;
        g_settings.Input.TouchSwipe = 1;
        g_settings.Input.TapRadius = 8.0f;
        g_settings.Input.TouchScale = 1.0f;
        video.api = kGfxApi_Software;
        // The touch list is a global, so it is emptied at both ends of a test; a finger left down
        // by one test would otherwise press buttons in the next.
        Input_ClearTouchPoints(&g_touch);
        UseStrings(kStrings);
    }
    void TearDown() override {
        Input_ClearTouchPoints(&g_touch);
        g_settings = saved;
        UiTest::TearDown();
    }

    // One frame of the help bar alone on a w x h screen, 16 ms after the last, with the selected item's
    // touch-button flags; what DrawFrame does before it (the frame count, the ended touches) is done here.
    bool Bar(f32 w, f32 h, u32 flags, f64 ms = 16.0) {
        // Shown compares a button's shownFrame with this counter, so without the step a button
        // laid out by an earlier call would still count as shown.
        ui->frameCounter++;
        ui->frameTimeMs = ms;
        // The button clock moves by the same ms as the frame time. Long presses are measured on
        // lastFrameMs, which is why a test can add to it to make a touch look older. The fake
        // clock g_fakeNowMs stays where it is.
        ui->lastFrameMs += ms;
        // Touches that ended since the last call become the set this call sees, and the collecting
        // list starts empty again. A release is thus visible to one call of Bar, which is what
        // lets a tap fire once.
        ui->endedTouchesSeen.swap(ui->endedTouches);
        ui->endedTouches.clear();
        // Bit i asks for button i: 0xF6 is 1111 0110, so buttons 1, 2, 4, 5, 6 and 7.
        ui->touchButtonFlags = static_cast<s32>(flags);
        // Built anew on each call but kept as a member, since the drawing tests hand the same pass
        // to DrawTouchMenuButtons afterwards.
        pass = SKorvMenuDrawPass();
        pass.strings = table.get();
        pass.ui = ui.get();
        pass.viewWidth = w;
        pass.viewHeight = h;
        pass.compact = h > w;
        return Ui_DrawMenuHelpBar(ui.get(), table.get(), &pass);
    }
    // A whole frame ms after the last, with the string table; a turn is the input, then a frame.
    void Frame(f64 ms) {
        g_fakeNowMs += ms;
        // Hides the base's Frame, which passes no string table; the buttons' labels and the help
        // texts need one.
        ui->DrawFrame(&video.record, table.get(), g_fakeNowMs);
    }
    // Hides the base's Turn. No key is held and no input plug-in is given, so what reaches the
    // menu here is what an earlier frame injected.
    void Turn(f64 ms) {
        u8 keys[256] = {};
        u32 closed = 0;
        u64 functions = 0;
        ui->UpdateInput(&closed, &functions, keys, nullptr);
        Frame(ms);
    }
    // The bits a frame injected (taken, as the next input turn does).
    u32 Injected() {
        // Bar runs no input turn that would take the bits, so they are cleared here; otherwise the
        // next check would still find those of the step before.
        const u32 bits = ui->injectedInput;
        ui->injectedInput = 0;
        return bits;
    }
    SButton& B(u32 i) { return ui->touchButtons[i]; }
    // A button counts as shown when the layout stamped it in the current frame; its position and
    // label stay readable after it is hidden.
    bool Shown(u32 i) const { return ui->touchButtons[i].shownFrame == ui->frameCounter; }

    static void Down(u64 id, f32 x, f32 y) {
        STouchPoint& p = g_touch.points[g_touch.count++];
        // The slot may still hold a touch that was removed, so it is reset before it is filled.
        // Ids given by the tests are never 0, because 0 in pressedTouch and currentTouch means
        // that no touch is there.
        p = STouchPoint{};
        p.id = id;
        p.x = p.startX = x;
        p.y = p.startY = y;
        p.radius = 1.0f;
    }
    static void Move(u64 id, f32 x, f32 y) {
        // Goes through the point's own Update instead of writing x and y, and leaves startX and
        // startY from Down to tell where the touch began. An id that is not in the list changes
        // nothing.
        for (u32 i = 0; i < g_touch.count; ++i)
            if (g_touch.points[i].id == id) g_touch.points[i].Update(x, y, 1.0f);
    }
    void Up(u64 id) {
        for (u32 i = 0; i < g_touch.count; ++i)
            if (g_touch.points[i].id == id) {
                // Closes the gap so that the remaining touches stay packed and in order. The point
                // is gone from the list before the manager is told that it ended, and the loop
                // stops because the indices have shifted.
                for (u32 j = i; j + 1 < g_touch.count; ++j) g_touch.points[j] = g_touch.points[j + 1];
                --g_touch.count;
                ui->NoteTouchEnded(id);
                return;
            }
    }
    void DownOn(u64 id, u32 button) {
        // Aims at the middle of the button as last laid out, so a Bar or Frame showing it must
        // have run before.
        const SButton& b = B(button);
        Down(id, b.x + b.width / 2.0f, b.y + b.height / 2.0f);
    }

    SKorvSettings saved;
    // The pass of the latest Bar call; its pointers to the strings and the manager are valid until
    // TearDown.
    SKorvMenuDrawPass pass;
};

// In landscape c is 3: a row is 48 high and stands 24 above the bottom, so Accept is at 720 - 24 -
// 48 = 648 and the next row, 4 units of gap further up, at 648 - 52 = 596. Four arrows of 144 with
// gaps of 4 from x 32 end at 620, which fits 1280 but not 600, hence the two rows of the narrow
// screen. In portrait c is 1.5 and they end at 8 + 4 x 72 + 3 x 4 = 308.
TEST_F(HelpBarTest, ButtonsStandAtTheirPlacesForTheScreen) {
    struct SCase {
        const char* name;
        f32 w, h;
        u32 flags;
        u32 button;
        f32 x, y, width, height;
    };
    // c = UIScale x 3 (landscape) or x 1.5 (portrait); rows of 16c at the bottom going up, Back and Exit at
    // the top going down, the arrows in one row from the margin.
    const SCase cases[] = {
        {"wide: Accept at the bottom", 1280, 720, 0xF6, 1, 32, 648, 192, 48},
        {"wide: Back at the top", 1280, 720, 0xF6, 2, 32, 24, 192, 48},
        {"wide: << above Accept", 1280, 720, 0xF6, 4, 32, 596, 144, 48},
        {"wide: < next to it", 1280, 720, 0xF6, 5, 180, 596, 144, 48},
        {"wide: > next", 1280, 720, 0xF6, 6, 328, 596, 144, 48},
        {"wide: >> last in the row", 1280, 720, 0xF6, 7, 476, 596, 144, 48},
        {"narrow: << stays", 600, 480, 0xF2, 4, 32, 356, 144, 48},
        {"narrow: >> goes to <'s place", 600, 480, 0xF2, 7, 180, 356, 144, 48},
        {"narrow: < above <<", 600, 480, 0xF2, 5, 32, 304, 144, 48},
        {"narrow: > above >>", 600, 480, 0xF2, 6, 180, 304, 144, 48},
        {"portrait: Accept, margin 8", 480, 854, 0xF2, 1, 8, 806, 96, 24},
        {"portrait: >> fits in the row", 480, 854, 0xF2, 7, 236, 778, 72, 24},
        {"Exit below Back", 1280, 720, 0x106, 8, 32, 76, 288, 48},
        {"Mode above Accept", 1280, 720, 0x6A, 3, 32, 596, 192, 48},
        {"the single arrows above Mode", 1280, 720, 0x6A, 5, 32, 544, 144, 48},
        {"> beside <", 1280, 720, 0x6A, 6, 180, 544, 144, 48},
    };
    for (const SCase& c : cases) {
        EXPECT_FALSE(Bar(c.w, c.h, c.flags)) << c.name;
        // Every button is checked against its bit, so a button that shows without being asked for
        // fails as well as one that is missing.
        for (u32 i = 0; i < kTouchMenuButtons; ++i) EXPECT_EQ(Shown(i), (c.flags >> i & 1) != 0) << c.name << i;
        const SButton& b = B(c.button);
        EXPECT_FLOAT_EQ(b.x, c.x) << c.name;
        EXPECT_FLOAT_EQ(b.y, c.y) << c.name;
        EXPECT_FLOAT_EQ(b.width, c.width) << c.name;
        EXPECT_FLOAT_EQ(b.height, c.height) << c.name;
        // The text scale is c x 0.75: 2.25 in landscape and 1.125 in portrait.
        EXPECT_FLOAT_EQ(b.textScale, (c.h > c.w ? 1.5f : 3.0f) * 0.75f) << c.name;
    }
    // The labels were looked up once: the keys' texts, the arrows and "?" as they are.
    EXPECT_EQ(B(1).label, L"Accept");
    // The last case shows neither 8 nor 4, and no case shows 10, so a label does not depend on its
    // button being on screen.
    EXPECT_EQ(B(8).label, L"Close menu");
    EXPECT_EQ(B(4).label, L"<<");
    EXPECT_EQ(B(10).label, L"?");
    EXPECT_TRUE(B(0).label.empty());
}

TEST_F(HelpBarTest, ATapFiresOnTheReleaseOverTheButtonOnly) {
    struct SCase {
        u32 button;
        u32 bits;
    };
    // Buttons 2 and 8 give the same bits, as do 3 and 7: Back and Exit both leave, Mode and >>
    // both step right accelerated.
    const SCase cases[] = {
        {1, kMenuInput_Accept},
        {2, kMenuInput_Leave},
        {3, kMenuInput_Right | kMenuInput_Accelerate},
        {4, kMenuInput_Left | kMenuInput_Accelerate},
        {5, kMenuInput_Left},
        {6, kMenuInput_Right},
        {7, kMenuInput_Right | kMenuInput_Accelerate},
        {8, kMenuInput_Leave},
    };
    // Bits 1 to 8, so that all the buttons of the table are on screen at once and a tap that hit a
    // neighbour would show in the bits.
    const u32 all = 0x1FE;
    Bar(1280, 720, all);
    u64 id = 1;
    for (const SCase& c : cases) {
        // Each press gets a new id, so a release cannot be mistaken for that of an earlier touch.
        // The three calls of Bar that follow see the press, the release and a frame without
        // touches.
        DownOn(++id, c.button);
        EXPECT_TRUE(Bar(1280, 720, all)) << c.button << ": the button holds the touch";
        EXPECT_NE(B(c.button).pressedTouch, 0u) << c.button;
        EXPECT_EQ(Injected(), 0u) << c.button << ": nothing while pressed";
        Up(id);
        EXPECT_FALSE(Bar(1280, 720, all)) << c.button;
        EXPECT_EQ(Injected(), c.bits) << c.button << ": one tap on the release";
        EXPECT_FALSE(Bar(1280, 720, all));
        EXPECT_EQ(Injected(), 0u) << c.button << ": and only once";
    }

    // A touch that slides off first fires nothing; its long-press clock restarts.
    DownOn(++id, 5);
    EXPECT_TRUE(Bar(1280, 720, all));
    // The new point lies beyond the button's 144 x 48 box in both directions. The added second is
    // twice the long press time, so the arrow would start to repeat if the clock had kept running.
    Move(id, B(5).x + 400.0f, B(5).y - 300.0f);
    ui->lastFrameMs += 1000.0;
    EXPECT_TRUE(Bar(1280, 720, all)) << "the touch that began on it is still the button's";
    // Two states part here: the touch still belongs to the button, which is why Bar returns true,
    // but it no longer presses it.
    EXPECT_EQ(B(5).pressedTouch, 0u);
    EXPECT_DOUBLE_EQ(B(5).pressTime, ui->lastFrameMs);
    EXPECT_EQ(Injected(), 0u) << "no long press off the button";
    Up(id);
    Bar(1280, 720, all);
    EXPECT_EQ(Injected(), 0u) << "no tap after sliding off";

    // A touch that began elsewhere and comes onto a button is not the button's.
    Down(++id, 700.0f, 300.0f);
    Bar(1280, 720, all);
    // Ownership is decided where the touch begins. This one began on free ground, so the bar
    // leaves it alone even over Accept, both while it is down and when it lifts.
    Move(id, B(1).x + 10.0f, B(1).y + 10.0f);
    EXPECT_FALSE(Bar(1280, 720, all));
    Up(id);
    Bar(1280, 720, all);
    EXPECT_EQ(Injected(), 0u);

    // While the touch layout editor drags an element the bar owns the frame, and a release over a button is
    // the drag's end, not a tap.
    ui->editorTouchMode = kTouchEditMode_Place;
    DownOn(++id, 1);
    EXPECT_TRUE(Bar(1280, 720, all)) << "the drag holds the menu";
    Up(id);
    // The finger is already up, yet the bar still reports the menu as held, because the editor's
    // mode and not a touch decides it here.
    EXPECT_TRUE(Bar(1280, 720, all));
    EXPECT_EQ(Injected(), 0u) << "no tap during a drag";
    ui->editorTouchMode = kTouchEditMode_None;
}

TEST_F(HelpBarTest, ALongPressOnAnArrowHoldsItsBitsUntilReleaseWithoutAnExtraTap) {
    Bar(1280, 720, 0xF0);
    // A marker that is not 0, so that the reset made by the long press can be seen further down.
    ui->sliderShownSince = 777.0;
    DownOn(9, 5);
    f64 held = 0.0;
    u32 firstFrameHeld = 0;
    for (u32 frame = 1; frame <= 50; ++frame) {
        EXPECT_TRUE(Bar(1280, 720, 0xF0));
        // The press clock starts in the frame that first sees the touch, so that frame counts as 0
        // ms. Frame 32 is then at 31 x 16 = 496 ms, still short of 500, and frame 33 at 512 ms.
        if (frame > 1) held += 16.0;
        const u32 bits = Injected();
        if (held > 500.0) {
            EXPECT_EQ(bits, static_cast<u32>(kMenuInput_Left)) << "held " << held << " ms: Left every frame";
            if (!firstFrameHeld) firstFrameHeld = frame;
        } else {
            EXPECT_EQ(bits, 0u) << "held " << held << " ms";
        }
    }
    EXPECT_EQ(firstFrameHeld, 33u);  // 32 steps of 16 ms = 512 ms
    // This mark is what separates the two kinds of release: with it set the release stays silent,
    // while the short press at the end, with it back at 0, fires its tap.
    EXPECT_EQ(B(5).held, 1);
    EXPECT_EQ(ui->sliderShownSince, 0.0) << "a long press on an arrow shows the slider again";
    Up(9);
    EXPECT_FALSE(Bar(1280, 720, 0xF0));
    EXPECT_EQ(Injected(), 0u) << "the release that ends a long press fires nothing";

    // The next press starts with a fresh clock.
    DownOn(10, 5);
    Bar(1280, 720, 0xF0);
    EXPECT_EQ(B(5).held, 0);
    Up(10);
    Bar(1280, 720, 0xF0);
    EXPECT_EQ(Injected(), static_cast<u32>(kMenuInput_Left));
}

// A swipe is driven by setting the eased scroll offset directly. In landscape 500 units make a
// full swipe, so 250 gives a progress of 0.5; in portrait 250 units are already enough.
TEST_F(HelpBarTest, SwipesFireBackOrAcceptOnceUntilTheScrollSettles) {
    struct SStep {
        const char* name;
        f32 w, h;
        u32 flags;
        f32 eased;
        s32 swipeSetting;
        u32 expected;
        f32 backProgress, acceptProgress;
    };
    // The rows are one sequence on one manager and cannot be reordered: the latch and the labels'
    // progress carry over. For instance, 600 fires nothing because 500 has just fired, and -500
    // can fire because the row at 125 released the latch in between.
    const SStep steps[] = {
        {"half way: Back's label turns", 1280, 720, 0x6, 250.0f, 1, 0, 0.5f, 0.0f},
        {"+500 fires Back", 1280, 720, 0x6, 500.0f, 1, kMenuInput_Leave, 1.0f, 0.0f},
        {"latched: nothing while the offset stays", 1280, 720, 0x6, 600.0f, 1, 0, 1.0f, 0.0f},
        {"settled within 125: the latch clears", 1280, 720, 0x6, 125.0f, 1, 0, 1.0f, 0.0f},
        {"-500 fires Accept", 1280, 720, 0x6, -500.0f, 1, kMenuInput_Accept, 0.0f, 1.0f},
        {"back to rest", 1280, 720, 0x6, 0.0f, 1, 0, 0.0f, 1.0f},
        // Accept's row is skipped once the first row fires: its progress stays.
        {"portrait doubles: +250 fires Exit without Back", 480, 854, 0x102, 250.0f, 1, kMenuInput_Leave, 1.0f, 1.0f},
        {"rest", 480, 854, 0x102, 0.0f, 1, 0, 1.0f, 1.0f},
        {"swipes off: no progress, nothing fires", 1280, 720, 0x6, -900.0f, 0, 0, 0.0f, 0.0f},
    };
    for (const SStep& s : steps) {
        g_settings.Input.TouchSwipe = s.swipeSetting;
        ui->touchScrollEased = s.eased;
        // Refilled for every row, so that a velocity of 0 after a swipe has fired comes from this
        // very row.
        g_touch.velocity = 20.0f;
        Bar(s.w, s.h, s.flags);
        EXPECT_EQ(Injected(), s.expected) << s.name;
        // The swipe to the right goes to Back when bit 2 is set and otherwise to Exit, button 8.
        const u32 back = (s.flags & 0x4) ? 2 : 8;
        EXPECT_FLOAT_EQ(B(back).swipeProgress, s.backProgress) << s.name;
        EXPECT_FLOAT_EQ(B(1).swipeProgress, s.acceptProgress) << s.name;
        if (s.expected) {
            EXPECT_EQ(g_touch.velocity, 0.0f) << s.name << ": the scroll momentum stops";
        }
    }
}

TEST_F(HelpBarTest, SliderValuesSnapToTheStepAndStayWithinTheLimits) {
    auto intPref = [](s32 lo, s32 hi, s32 step) {
        SKorvMenuPref p;
        p.intMin = lo, p.intMax = hi, p.intStep = step;
        return p;
    };
    auto floatPref = [](f32 lo, f32 hi, f32 step) {
        SKorvMenuPref p;
        p.floatMin = lo, p.floatMax = hi, p.floatStep = step;
        return p;
    };
    struct SCase {
        const char* name;
        SKorvMenuPref pref;
        f32 p;
        f64 expected;
    };
    const SCase cases[] = {
        {"integers: half rounds up", intPref(0, 10, 1), 0.55f, 6.0},
        {"integers: near the start", intPref(0, 10, 1), 0.04f, 0.0},
        {"integers below zero round away from it", intPref(-100, 0, 1), 0.503f, -50.0},
        {"integers in steps of 5", intPref(0, 100, 5), 0.33f, 35.0},
        {"floats snap to the step", floatPref(0.5f, 2.0f, 0.25f), 0.3f, 1.0},
        {"floats below zero snap too", floatPref(-1.0f, 1.0f, 0.5f), 0.35f, -0.5},
        {"a snap past a limit off the grid stops at it", floatPref(0.0f, 1.0f, 0.6f), 1.0f, 1.0},
        {"a finger beyond the end gives the highest", intPref(0, 99, 1), 7.0f, 99.0},
        {"and before the start the lowest", intPref(0, 99, 1), -3.0f, 0.0},
    };
    for (const SCase& c : cases) {
        // Outside the limits of every case, so a call that returns true without writing the value
        // fails.
        f64 v = -1234.0;
        ASSERT_TRUE(Ui_SliderValue(&c.pref, c.p, &v)) << c.name;
        EXPECT_NEAR(v, c.expected, 1e-6) << c.name;
    }
    f64 v = 5.0;
    const SKorvMenuPref empty = intPref(3, 3, 1);
    EXPECT_FALSE(Ui_SliderValue(&empty, 0.5f, &v)) << "a minimum not below the maximum is not written";
    const SKorvMenuPref ok = intPref(0, 10, 1);
    // A position that is no number compares false with both limits, so it is refused and not
    // clamped as 7.0 and -3.0 are. The check below covers both refusals: v still holds its 5.0.
    EXPECT_FALSE(Ui_SliderValue(&ok, std::numeric_limits<f32>::quiet_NaN(), &v));
    EXPECT_EQ(v, 5.0);
}

// The whole frame: the preference's slider after five seconds, dragged by its knob in whole steps and
// clamped at both ends; the arrows it brings; one glyph batch for the labels.
TEST_F(HelpBarTest, TheSliderOfASelectedPreferenceIsDraggedByItsKnob) {
    // The length leaves out the literal's closing zero, which sizeof counts. The definition
    // replaces the empty tree that the fixture set up.
    ASSERT_TRUE(ui->tree->LoadDefinition(kMenu, sizeof(kMenu) - 1, table.get()));
    video.width = 1280.0f;
    video.height = 720.0f;
    g_settings.System.StateSlot = 40;
    ui->tree->selection = kSlot;
    OpenMenuNow();
    const f64 opened = g_fakeNowMs;
    Frame(16.0);
    ASSERT_EQ(ui->sliderPref, ui->tree->FindPref("StateSlot"));
    for (u32 i = 4; i <= 7; ++i) EXPECT_TRUE(Shown(i)) << "a preference brings the four arrows";
    EXPECT_FALSE(Shown(kTouchButton_Slider)) << "reached with keys: not yet";
    while (g_fakeNowMs - opened < 4900.0) Frame(50.0);
    // The steps of 50 ms after the first 16 put this check at 4916 ms and the next at 5116 ms, one
    // on each side of the five seconds.
    EXPECT_FALSE(Shown(kTouchButton_Slider));
    while (g_fakeNowMs - opened < 5100.0) Frame(50.0);
    ASSERT_TRUE(Shown(kTouchButton_Slider)) << "five seconds on: the slider shows";
    Frame(50.0);
    const SButton& s = B(kTouchButton_Slider);
    EXPECT_FLOAT_EQ(s.width, 640.0f);  // 320 x F (2 in landscape)
    EXPECT_FLOAT_EQ(s.height, 48.0f);
    // The slider stands beside its item but is pushed left where its 640 units would come closer
    // than 16 to the right edge, so x is at most 624 here.
    EXPECT_FLOAT_EQ(s.x, std::min(ui->tree->origin[0] + ui->sliderX, 1280.0f - 16.0f - 640.0f));
    EXPECT_FLOAT_EQ(s.y, ui->tree->origin[1] + ui->sliderY);
    // The knob stands at 40 of 99 between the insets.
    const f32 left = s.x + 32.0f, right = s.x + s.width - 32.0f;
    // The knob's middle travels 640 - 2 x 32 = 576 units, so the value 40 puts it about 232.7
    // right of the left inset.
    EXPECT_NEAR(ui->sliderKnobX + ui->sliderKnobWidth / 2.0f, left + (right - left) * 40.0f / 99.0f, 1e-3);
    EXPECT_FLOAT_EQ(ui->sliderKnobWidth, 24.0f);

    // A press beside the knob does nothing; one on it takes the slider.
    Down(50, left + (right - left) * 0.9f, s.y + s.height / 2.0f);
    Frame(16.0);
    // The press was at 0.9 of the track while the knob, 24 wide, stands near 0.4: touching the
    // track does not make the value jump.
    EXPECT_EQ(s.currentTouch, 0u);
    Up(50);
    Frame(16.0);
    Down(51, ui->sliderKnobX + ui->sliderKnobWidth / 2.0f, ui->sliderKnobY + ui->sliderKnobHeight / 2.0f);
    Frame(16.0);
    EXPECT_EQ(s.currentTouch, 51u);
    EXPECT_EQ(g_settings.System.StateSlot, 40) << "a press on the knob keeps the value";
    // The knob was taken at its middle, so the finger's place is the knob's. 0.37 of 99 is 36.63
    // and gives 37; 0.62 is 61.38 and gives 61.
    for (f32 f : {0.1f, 0.37f, 0.62f, 0.83f}) {
        Move(51, left + (right - left) * f, s.y + s.height / 2.0f);
        Frame(16.0);
        EXPECT_EQ(g_settings.System.StateSlot, static_cast<s32>(std::lround(99.0 * f))) << f;
    }
    Move(51, 1270.0f, s.y + 200.0f);
    Frame(16.0);
    EXPECT_EQ(g_settings.System.StateSlot, 99) << "dragged past the end and off the track: the highest";
    Move(51, 2.0f, s.y);
    Frame(16.0);
    EXPECT_EQ(g_settings.System.StateSlot, 0) << "past the start: the lowest";
    Up(51);
    Frame(16.0);
    EXPECT_EQ(g_settings.System.StateSlot, 0);
    // Frame runs no input turn that would take the bits, so anything fired during the drag would
    // still be here.
    EXPECT_EQ(ui->injectedInput, 0u) << "the slider fires nothing";
}

TEST_F(HelpBarTest, ThePromptsTwoButtonsAnswerIt) {
    ASSERT_TRUE(ui->tree->LoadDefinition(kMenu, sizeof(kMenu) - 1, table.get()));
    video.width = 1280.0f;
    video.height = 720.0f;
    ui->tree->selection = kTrigger;
    OpenMenuNow();
    Frame(16.0);
    EXPECT_TRUE(Shown(1)) << "the trigger brings Accept";
    // Handed over as a pointer and read by the frames that draw the prompt, so the text has to
    // outlive the call.
    static wchar_t text[] = L"Sure?";
    ui->OpenPrompt(Ui_PromptTextFromArg, Ui_PromptDismissInput, text, kPromptKind_OkCancel);
    // 160 ms of frames let the prompt come up before its buttons are looked for.
    for (int i = 0; i < 10; ++i) Frame(16.0);
    EXPECT_FALSE(Shown(1)) << "the prompt's buttons replace the menu's";
    ASSERT_TRUE(Shown(10));
    ASSERT_TRUE(Shown(11));
    EXPECT_EQ(B(10).label, L"Accept");
    EXPECT_EQ(B(11).label, L"Cancel");
    EXPECT_FLOAT_EQ(B(11).y, B(10).y + B(10).height + 4.0f) << "the prompt places them under its box";
    EXPECT_FLOAT_EQ(B(10).width, 288.0f);

    DownOn(60, 11);
    Turn(16.0);
    Up(60);
    Turn(16.0);
    // Read directly and not through Injected, which would clear it: the next Turn must still find
    // the bit, take it as input and pass it to the prompt, which then closes.
    EXPECT_EQ(ui->injectedInput, static_cast<u32>(kMenuInput_Back));
    Turn(16.0);
    EXPECT_TRUE(ui->stateFlags & kUiState_PromptClosing) << "Cancel's Back closed the prompt";
}

TEST_F(HelpBarTest, AFingerOnAButtonDoesNotScrollTheMenu) {
    ASSERT_TRUE(ui->tree->LoadDefinition(kMenu, sizeof(kMenu) - 1, table.get()));
    video.width = 1280.0f;
    video.height = 720.0f;
    ui->tree->selection = kTrigger;
    OpenMenuNow();
    Frame(16.0);
    ASSERT_TRUE(Shown(1));
    // A small motion on Accept stays the button's: the menu keeps still and the release taps.
    DownOn(90, 1);
    Frame(16.0);
    // 6 units up from the middle stays inside the 48 high button, so the touch has moved but has
    // not slid off.
    Move(90, B(1).x + B(1).width / 2.0f, B(1).y + B(1).height / 2.0f - 6.0f);
    Frame(16.0);
    EXPECT_EQ(ui->tree->touchScrollSteps, 0.0f);
    Up(90);
    Frame(16.0);
    EXPECT_EQ(Injected(), static_cast<u32>(kMenuInput_Accept));
    // The same motion away from the buttons scrolls it.
    Down(91, 700.0f, 300.0f);
    Frame(16.0);
    // Taken after the frame that first sees the touch, so the difference holds nothing but the
    // move: 6 units up give -6.
    const f32 before = ui->tree->touchScrollSteps;
    Move(91, 700.0f, 294.0f);
    Frame(16.0);
    EXPECT_FLOAT_EQ(ui->tree->touchScrollSteps - before, -6.0f);
    Up(91);
}

TEST_F(HelpBarTest, ButtonsFadeInAndAreDrawnPressedAndTurningYellow) {
    Bar(1280, 720, 0x6);
    const f32 origin[3] = {0.0f, 0.0f, 0.0f};
    video.Clear();
    ui->DrawTouchMenuButtons(&video.record, table.get(), &pass, origin, 1.0f);
    // 16 ms of a 200 ms fade: Accept and Back with their boxes, the labels in one call.
    EXPECT_FLOAT_EQ(B(1).alpha, 0.08f);
    ASSERT_EQ(video.Count("DrawQuad"), 2u);
    // The fill's alpha is the resting 0.75 times the button's own fade, 16 / 200 = 0.08, times the
    // menu's alpha, here 1.
    EXPECT_FLOAT_EQ(video.Calls("DrawQuad")[0]->values[7], 0.75f * 0.08f);
    EXPECT_EQ(video.Count("DrawChars"), 1u);
    EXPECT_EQ(video.Last("DrawChars")->values.size(), 2u * 10u) << "\"Accept\" and \"Back\": ten glyphs";

    // 20 more frames make 336 ms in all, well past the 200 ms fade, so the alpha must have stopped
    // at 1. Each step lays the bar out and then draws it, as a frame does.
    for (int i = 0; i < 20; ++i) {
        Bar(1280, 720, 0x6);
        ui->DrawTouchMenuButtons(&video.record, table.get(), &pass, origin, 0.5f);
    }
    EXPECT_FLOAT_EQ(B(1).alpha, 1.0f);
    DownOn(70, 2);
    ui->touchScrollEased = 250.0f;
    Bar(1280, 720, 0x6);
    video.Clear();
    ui->DrawTouchMenuButtons(&video.record, table.get(), &pass, origin, 0.5f);
    const std::vector<const SRecordedCall*> boxes = video.Calls("DrawPolyline");
    ASSERT_EQ(boxes.size(), 2u);
    // Accept as it rests, Back pressed (a brighter outline and box) at half the menu's alpha.
    EXPECT_FLOAT_EQ(boxes[0]->values[2], 0.72f);
    // The menu's alpha scales the fill, 0.75 to 0.375 and for the pressed button 0.9 to 0.45, but
    // not the outlines' brightness checked beside it.
    EXPECT_FLOAT_EQ(boxes[0]->values[5], 0.75f * 0.5f);
    EXPECT_FLOAT_EQ(boxes[1]->values[2], 1.0f);
    EXPECT_FLOAT_EQ(boxes[1]->values[5], 0.9f * 0.5f);
    EXPECT_FLOAT_EQ(B(2).swipeProgress, 0.5f) << "the swipe towards Back shows in its label's blue";

    // Hidden, they fade out over 200 ms; the slider would go at once.
    Up(70);
    // One frame of 50 ms without any button wanted takes 50 / 200 off the full alpha, which leaves
    // 0.75.
    Bar(1280, 720, 0x0, 50.0);
    ui->DrawTouchMenuButtons(&video.record, table.get(), &pass, origin, 1.0f);
    EXPECT_FLOAT_EQ(B(1).alpha, 0.75f);
}

TEST_F(HelpBarTest, ScalesThatAreNoNumbersAreSkipped) {
    g_settings.Video.UIScale = std::numeric_limits<f32>::quiet_NaN();
    Bar(1280, 720, 0x2);
    EXPECT_FLOAT_EQ(B(1).width, 192.0f) << "no scale counts as 1";
    // Finite itself, but three times as much is beyond the largest f32, so the button's sizes
    // become infinite. This gets past a check of the setting alone and has to be caught on the
    // computed box.
    g_settings.Video.UIScale = 3.0e38f;
    Bar(1280, 720, 0x2);
    DownOn(80, 1);
    EXPECT_FALSE(Bar(1280, 720, 0x2)) << "an overflowed button takes no touch";
    const f32 origin[3] = {};
    video.Clear();
    ui->DrawTouchMenuButtons(&video.record, table.get(), &pass, origin, 1.0f);
    EXPECT_EQ(video.Count("DrawQuad"), 0u) << "nor is it drawn";
    Up(80);
}

// ---- The input help of keys and pad (no touch-based UI) ----

// A network status of our own for the panel above the help.
class CStatusNetplay final : public IAppNetplay {
public:
    // Returns false for an empty text, which means that there is no status to show. It starts
    // empty, so tests that do not set it see the help's box alone.
    bool StatusText(std::wstring* out) override {
        *out = text;
        return !text.empty();
    }
    std::wstring text;
};

// The same fixture with touch mode off again, so the frame draws the keyboard and pad help in the
// corner. Port 0's bindings, a fake input plug-in that names them and a fake network status decide
// what it says.
class InputHelpTest : public HelpBarTest {
protected:
    void SetUp() override {
        HelpBarTest::SetUp();
        g_settings.Input.TouchUI = 0;
        // The whole record is copied before it is changed. TearDown puts it back, because the
        // netplay pointer leads into this fixture and would dangle after the test.
        neighbours = g_appNeighbours;
        g_appNeighbours.netplay = &net;
        // Most codes are named "Key" and their number. 99 and 98 both return markup, one posing as
        // a device name and the other a real icon, so the help has to tell them apart by their
        // content.
        input.InputGetBindingName = [](wchar_t* out, const SInputBinding* b) {
            if (b->code == 99) {
                std::wcscpy(out, L"***(scale=3.0)*Evil");  // a device name that tries markup
                return true;
            }
            if (b->code == 98) {
                std::wcscpy(out, L"***(cglyph=0)*");  // a pad control, named by its icon
                return true;
            }
            std::swprintf(out, 64, L"Key %d", b->code);
            return true;
        };
        SInputPlayerTable* t = Cfg_GetPortBindings(0);
        *t = SInputPlayerTable();
        t->slots.resize(9);
        // The code is 10 plus the slot, so a name in the help tells its slot: "Key 13" is slot 3,
        // the Pause binding. Slot 4 stays empty too, but no line of the help asks for it.
        for (u32 s : {0u, 1u, 2u, 3u, 5u, 6u, 8u}) Bind(s, static_cast<s32>(10 + s));  // slot 7 stays unbound
        ui->inputRecord = &input;
        video.width = 1280.0f;
        video.height = 720.0f;
        OpenMenuNow();
        Frame(400.0);  // the menu has faded in: alpha 1
        Frame(400.0);
        Frame(400.0);
        Frame(400.0);
        Frame(400.0);
        Frame(400.0);
        Frame(400.0);
    }
    void TearDown() override {
        *Cfg_GetPortBindings(0) = SInputPlayerTable();
        g_appNeighbours = neighbours;
        HelpBarTest::TearDown();
    }
    // Replaces whatever the slot had with one keyboard binding without a modifier. The slots must
    // already have been sized by SetUp.
    static void Bind(u32 slot, s32 code) {
        SInputSlotBinding b;
        b.primary = Input_NoBinding();
        b.primary.keyboard = 1;
        b.primary.code = code;
        b.modifier = Input_NoBinding();
        Cfg_GetPortBindings(0)->slots[slot].bindings = {b};
    }
    // The box the frame drew (the only quads with the software video and an empty menu), as x, y, w, h.
    std::vector<std::vector<float>> Boxes() {
        // The recording is emptied first, so the quads are those of this one frame. Of each quad
        // the first eight values are kept: place, size and colour, with the fill's alpha at index
        // 7.
        video.Clear();
        Frame(50.0);
        std::vector<std::vector<float>> out;
        for (const SRecordedCall* c : video.Calls("DrawQuad"))
            out.push_back({c->values.begin(), c->values.begin() + 8});
        return out;
    }
    // The box a text of that scale gets in the bottom right corner.
    std::vector<float> Expected(const std::wstring& text, f32 scale, f32 fill) {
        f32 x0, y0, x1, y1;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(table->MeasureText(&x0, &y0, &x1, &y1, text.c_str(), scale, 1.0f, 0.0f, 0.0f, true));
        const f32 tw = x1 - x0, th = y1 - y0;
        // The text ends 12 units from the right and bottom edges and the box reaches 5 further on
        // each side, so the box itself ends 7 from the edges.
        return {video.width - 12.0f - tw - 5.0f, video.height - 12.0f - th - 5.0f, tw + 10.0f, th + 10.0f,
                0.0f, 0.0f, 0.0f, fill};
    }

    SPluginInterface input = {};
    CStatusNetplay net;
    SAppNeighbours neighbours;
};

const wchar_t kCompact[] =
    L"***(color=[1.0,1.0,0.0])*Menu:***(color=default)* ***(setx=108.0)*Hold Key 13";
// The lines run in the help's own order, not by slot: 3, 1, 2, 0, 6, 5, 8 and 7. The last has no
// binding and shows as <invalid>.
const wchar_t kExpanded[] =
    L"***(color=[1.0,1.0,0.0])*Menu:***(color=default)* ***(setx=144.0)*Hold Key 13\n"
    L"***(color=[1.0,1.0,0.0])*Accept***(color=default)* ***(setx=144.0)*Key 11\n"
    L"***(color=[1.0,1.0,0.0])*Back***(color=default)* ***(setx=144.0)*Key 12\n"
    L"***(color=[1.0,1.0,0.0])*Faster***(color=default)* ***(setx=144.0)*Key 10\n"
    L"***(color=[1.0,1.0,0.0])*Next***(color=default)* ***(setx=144.0)*Key 16\n"
    L"***(color=[1.0,1.0,0.0])*Previous***(color=default)* ***(setx=144.0)*Key 15\n"
    L"***(color=[1.0,1.0,0.0])*More***(color=default)* ***(setx=144.0)*Key 18\n"
    L"***(color=[1.0,1.0,0.0])*Less***(color=default)* ***(setx=144.0)*<invalid>\n";

TEST_F(InputHelpTest, TheCompactLineOrWhilePauseIsHeldTheWholeList) {
    struct SCase {
        const char* name;
        u32 held;
        bool entryOpen, selector, portrait;
        const wchar_t* text;
        f32 scale;
    };
    const SCase cases[] = {
        {"a keyboard user sees the compact line", 0, false, false, false, kCompact, 1.0f},
        {"Pause held: the eight lines at 1.2", kMenuInput_PadAux, false, false, false, kExpanded, 1.2f},
        {"typing into the text entry: compact again", kMenuInput_PadAux, true, false, false, kCompact, 1.0f},
        {"the entry's selector: the list", kMenuInput_PadAux, true, true, false, kExpanded, 1.2f},
        {"portrait: half size", 0, false, false, true, kCompact, 0.5f},
    };
    for (const SCase& c : cases) {
        if (c.entryOpen) ui->BeginTextEntry(L"Name", L"", 16, nullptr);
        // Set directly and still in force when the box is drawn, since Boxes runs a frame without
        // an input turn.
        ui->heldInput = c.held;
        ui->selectorMode = c.selector;
        video.width = c.portrait ? 480.0f : 1280.0f;
        video.height = c.portrait ? 854.0f : 720.0f;
        // The help's box comes first (the text entry draws later in the frame).
        const std::vector<std::vector<float>> boxes = Boxes();
        // Closed before the checks, so the next case starts without an open entry.
        if (c.entryOpen) ui->CloseTextEntry();
        ASSERT_GE(boxes.size(), 1u) << c.name;
        const std::vector<float> expected = Expected(c.text, c.scale, 0.75f);
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(boxes[0][i], expected[i], 1e-3) << c.name << i;
    }
}

TEST_F(InputHelpTest, BindingNamesCarryNoMarkupAndNoPauseBindingMeansNoHelp) {
    Bind(3, 99);
    std::vector<std::vector<float>> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    std::wstring shown = kCompact;
    // The expected name has its "(" turned into "[", so the sequence that opens markup no longer
    // forms and the rest is measured as plain characters.
    shown.replace(shown.find(L"Key 13"), 6, L"***[scale=3.0)*Evil");
    const std::vector<float> expected = Expected(shown, 1.0f, 0.75f);
    EXPECT_NEAR(boxes[0][2], expected[2], 1e-3) << "the name is shown as its characters, not as a scale";
    EXPECT_NEAR(boxes[0][3], expected[3], 1e-3);

    // A pad control's icon is an icon: the box fits the icon, not the characters of its markup.
    Bind(3, 98);
    boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    shown = kCompact;
    shown.replace(shown.find(L"Key 13"), 6, L"***(cglyph=0)*");
    const std::vector<float> icon = Expected(shown, 1.0f, 0.75f);
    shown = kCompact;
    shown.replace(shown.find(L"Key 13"), 6, L"***[cglyph=0)*");
    const std::vector<float> defused = Expected(shown, 1.0f, 0.75f);
    // If the icon and the spelled-out markup were equally wide, the check below could not tell
    // which of them was drawn.
    ASSERT_NE(icon[2], defused[2]);
    EXPECT_NEAR(boxes[0][2], icon[2], 1e-3) << "the pad control is drawn as its icon";

    Cfg_GetPortBindings(0)->slots[3].bindings.clear();
    EXPECT_TRUE(Boxes().empty()) << "no Pause binding: no help";
    g_settings.Input.TouchUI = 1;
    // The Pause binding is put back, so that touch mode alone is the reason why nothing is drawn.
    Bind(3, 13);
    EXPECT_TRUE(Boxes().empty()) << "the touch-based UI has its help bar instead";
}

TEST_F(InputHelpTest, TheNetworkStatusStandsAboveTheHelp) {
    net.text = L"Connected";
    f32 x0, y0, x1, y1;
    ASSERT_TRUE(table->MeasureText(&x0, &y0, &x1, &y1, L"Connected", 1.0f, 1.0f, 0.0f, 0.0f, true));
    // The status panel has 8 units around its text on each side, where the help's box has 5.
    const f32 bw = x1 - x0 + 16.0f, bh = y1 - y0 + 16.0f;
    std::vector<std::vector<float>> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    const std::vector<float> help = Expected(kCompact, 1.0f, 0.75f);
    // Its right edge is 7 from the screen's, in line with that of the help's box.
    EXPECT_NEAR(boxes[1][0], 1280.0f - bw - 7.0f, 1e-3);
    EXPECT_NEAR(boxes[1][1] + bh, help[1] - 7.0f, 1e-3) << "7 units above the help's box";
    EXPECT_FLOAT_EQ(boxes[1][7], 0.5f);

    Cfg_GetPortBindings(0)->slots[3].bindings.clear();
    boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NEAR(boxes[0][1] + boxes[0][3], 720.0f - 24.0f, 1e-3) << "no help: its bottom edge 24 above the bottom";
    net.text.clear();
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace

// The runner's input poll and the touch points: the built-in keyboard table with Shift, reading through
// the scripted input plug-in, B and C after the menu, fast-forward factors on a real runner, a movie
// replacing and recording the input, and mouse drags as touches.
#include <gtest/gtest.h>

#include <cstring>

#include "app/input/input_bindings.h"
#include "app/input/input_poll.h"
#include "app/input/touch_input.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/runner.h"
#include "app/state/movie_records.h"
#include "app/state/movie_session.h"
#include "app/config/settings.h"
#include "tests/app/plugin_host/plugin_test_support.h"

namespace {

class PollTest : public ::testing::Test {
protected:
    void SetUp() override {
        PluginShell_ResetHooks();
        plugtest::FreshConfig();
        g_settings.Input.DeviceCount = 2;
        g_settings.Input.ConflictingPad = 0;
        g_settings.System.FFSpeed = 3;
        g_settings.System.RewindCount = 0;
        poll.inputActive = true;
        poll.keysValid = true;
        poll.keyTable['A'] = kPadBit_A;
        poll.keyTable[0x26] = kPadBit_Up;
    }
    void TearDown() override {
        for (u32 p = 0; p < kCfgInputPorts; ++p) *Cfg_GetPortBindings(p) = SInputPlayerTable();
        delete g_pluginLoader;
        g_pluginLoader = nullptr;
        plugtest::ReleaseConfig();
    }
    // The scripted plug-in as the open input plug-in, playing 'script'.
    void UsePlugin(const char* script) {
        if (!g_pluginLoader) {
            g_pluginLoader = new CKorvanePluginLoader();
            SLoadedPlugin* p = g_pluginLoader->Load(L"Korvane_Input_Script", kPluginKind_Input);
            ASSERT_NE(p, nullptr);
            record = &p->record;
            control = plugtest::ControlOf(p);
        }
        control->SetText("script", script);
        ASSERT_TRUE(record->InputOpen(false, true));
        for (u32 p = 0; p < kCfgInputPorts; ++p) Input_BuildDefaultBindings(record, p);
        poll.input = record;
    }
    u32 Poll() { return Input_Poll(&poll, pads, nullptr); }

    SInputPoll poll;
    SJaguarPadInput pads[kPadMaxDevices];
    SPluginInterface* record = nullptr;
    const SStandInControl* control = nullptr;
};

TEST_F(PollTest, KeyboardTableWithoutPluginAndShiftMovesItToPadTwo) {
    poll.keys['A'] = 0x80;
    EXPECT_EQ(Poll(), 2u);
    EXPECT_EQ(pads[0].buttons, kPadBit_A);
    EXPECT_EQ(pads[1].buttons, 0u);
    EXPECT_EQ(pads[0].speed, 1.0f);
    poll.keys[0x10] = 0x80;  // Shift
    Poll();
    EXPECT_EQ(pads[0].buttons, 0u);
    EXPECT_EQ(pads[1].buttons, kPadBit_A);
    poll.keys[0x1B] = 0x80;  // Escape: the menu function of player 1
    Poll();
    EXPECT_EQ(poll.emulatorWord, kEmuFn_Menu);
    // Without the focus nothing is read.
    poll.inputActive = false;
    Poll();
    EXPECT_EQ(pads[1].buttons, 0u);
}

TEST_F(PollTest, PluginReadsThroughTheBindingsAndTheKeyTableStaysOut) {
    UsePlugin("14,0x41");  // the A key through the bindings; 0x41 ('A') would be the table's
    poll.keys['A'] = 0x80;
    Poll();
    EXPECT_TRUE(poll.pluginRead);
    EXPECT_EQ(pads[0].buttons, kPadBit_A);
    EXPECT_EQ(pads[0].flags & 1, 1u);
    // The on-screen text entry owns the keyboard: the plug-in still counts as reading, the pads stay empty.
    poll.textEntryOpen = true;
    Poll();
    EXPECT_TRUE(poll.pluginRead);
    EXPECT_EQ(pads[0].buttons, 0u);
}

TEST_F(PollTest, BAndCStayOffAfterTheMenuUntilReleased) {
    poll.keyTable['S'] = kPadBit_B;
    poll.keyTable['D'] = kPadBit_C;
    poll.suppressMenuButtons = true;
    poll.keys['S'] = 0x80;
    poll.keys['A'] = 0x80;
    Poll();
    EXPECT_EQ(pads[0].buttons, kPadBit_A);  // B dropped, A passes
    Poll();
    EXPECT_EQ(pads[0].buttons, kPadBit_A);
    poll.keys['S'] = 0;
    Poll();
    EXPECT_FALSE(poll.suppressMenuButtons);
    poll.keys['D'] = 0x80;
    Poll();
    EXPECT_EQ(pads[0].buttons, kPadBit_A | kPadBit_C);
}

TEST_F(PollTest, FastForwardFactorReachesTheRunner) {
    CKorvaneEmuRunner runner(8.0, 2);
    poll.runner = &runner;
    UsePlugin("53");  // F2 (host key 53): fast forward while held
    {
        SKorvLockGuard g(&runner.machineLock);  // the runner thread holds it around the poll
        Poll();
    }
    EXPECT_TRUE(poll.fastForward);
    EXPECT_EQ(runner.framesPerStep, 8u);
    UsePlugin("");
    Poll();
    EXPECT_FALSE(poll.fastForward);
    EXPECT_EQ(runner.framesPerStep, 1u);
    struct SCase {
        s32 ffSpeed;
        u32 factor;
    };
    poll.fastForwardToggle = true;
    for (const SCase c : {SCase{0, 2}, SCase{1, 3}, SCase{2, 4}, SCase{3, 8}, SCase{7, 1}}) {
        g_settings.System.FFSpeed = c.ffSpeed;
        Poll();
        EXPECT_EQ(runner.framesPerStep, c.factor) << c.ffSpeed;
    }
    // While a movie records, the factor is left alone and fast forward is off.
    SKorvMovie movie;
    movie.recording = true;
    poll.movie = &movie;
    g_settings.System.FFSpeed = 0;
    Poll();
    EXPECT_FALSE(poll.fastForward);
    EXPECT_EQ(runner.framesPerStep, 1u);
    movie.recording = false;
    poll.runner = nullptr;
    runner.Stop();
}

// A netplay session that shares the machine refuses the rewind toggle: the poll never rewinds and asks for
// one notice per request.
TEST_F(PollTest, ARefusingNetplaySessionKeepsRewindOffAndAsksForOneNotice) {
    g_settings.System.RewindCount = 30;
    poll.rewindToggle = true;
    Poll();
    EXPECT_TRUE(poll.rewinding);
    EXPECT_FALSE(poll.rewindRefused);
    poll.netRefusesRewind = true;
    for (int i = 0; i < 3; ++i) {
        Poll();
        EXPECT_FALSE(poll.rewinding);
    }
    EXPECT_TRUE(poll.rewindRefused.exchange(false)) << "a rewind under way when the session began stops, told";
    poll.rewindToggle = false;
    Poll();
    poll.rewindToggle = true;
    Poll();
    Poll();
    EXPECT_FALSE(poll.rewinding);
    EXPECT_TRUE(poll.rewindRefused.exchange(false));
    Poll();
    EXPECT_FALSE(poll.rewindRefused) << "one notice per request";
    poll.netRefusesRewind = false;
    Poll();
    EXPECT_TRUE(poll.rewinding);
}

// Without a rewind ring ("RewindCount" 0) a rewind request never rewinds and asks for one notice a request;
// once a ring is kept the same request rewinds.
TEST_F(PollTest, RewindWithoutARingStaysOffAndAsksForOneNotice) {
    g_settings.System.RewindCount = 0;
    poll.rewindToggle = true;
    for (int i = 0; i < 3; ++i) {
        Poll();
        EXPECT_FALSE(poll.rewinding);
    }
    EXPECT_TRUE(poll.rewindRefused.exchange(false));
    Poll();
    EXPECT_FALSE(poll.rewindRefused) << "one notice per request";
    poll.rewindToggle = false;
    Poll();
    EXPECT_FALSE(poll.rewindRefused) << "no request, no notice";
    poll.rewindToggle = true;
    Poll();
    EXPECT_TRUE(poll.rewindRefused.exchange(false)) << "a new request is told again";
    g_settings.System.RewindCount = 30;
    Poll();
    EXPECT_TRUE(poll.rewinding);
    EXPECT_FALSE(poll.rewindRefused);
}

TEST_F(PollTest, MoviePlaybackReplacesTheInputAndLiveCAborts) {
    SKorvMovie movie;
    poll.movie = &movie;
    SJaguarPadInput rec[3];
    std::memset(rec, 0, sizeof(rec));
    rec[0].buttons = kPadBit_Up;
    rec[1].buttons = kPadBit_A;
    rec[2].buttons = kPadBit_Keypad1;
    movie.block.resize(3 * 48);
    u32 size = 0;
    size += Movie_EncodeRecord(rec, 3, movie.block.data() + size);
    size += Movie_EncodeRecord(rec + 1, 1, movie.block.data() + size);
    movie.block.resize(size);
    movie.playing = true;
    EXPECT_EQ(Poll(), 3u);
    EXPECT_EQ(pads[2].buttons, kPadBit_Keypad1);
    poll.keys['A'] = 0x80;  // a live button other than C: the progress notice, the movie goes on
    EXPECT_EQ(Poll(), 1u);
    EXPECT_EQ(pads[0].buttons, kPadBit_A);
    EXPECT_EQ(movie.status.load(), kPlayback_Finished);

    movie.readPos = 0;
    movie.status = kPlayback_None;
    movie.playing = true;
    poll.keyTable['D'] = kPadBit_C;
    poll.keys['D'] = 0x80;
    EXPECT_EQ(Poll(), 2u);  // aborted: the live input
    EXPECT_FALSE(movie.playing.load());
    EXPECT_EQ(movie.status.load(), kPlayback_Aborted);
    EXPECT_EQ(pads[0].buttons, kPadBit_A | kPadBit_C);
}

class TouchTest : public ::testing::Test {
protected:
    void SetUp() override {
        plugtest::FreshConfig();
        g_settings.Input.TouchUI = 1;
        g_settings.Input.TouchOverlay = 1;
        g_settings.Input.MouseInput = 1;
        g_settings.Input.TouchScale = 10.0f;
        g_settings.Input.TapRadius = 8.0f;
        t.hooks.windowSize = [](f32* w, f32* h) { *w = 800.0f, *h = 600.0f; };
        t.hooks.uiSize = [](f32* w, f32* h) { *w = 400.0f, *h = 300.0f; };
    }
    void TearDown() override { plugtest::ReleaseConfig(); }
    void Mouse(f32 dx, f32 dy, u32 buttons) {
        t.motionX = dx;
        t.motionY = dy;
        t.motionReceived = true;
        t.mouseButtons = buttons;
        Input_UpdateMouseTouch(&t);
    }
    STouchState t;
};

TEST_F(TouchTest, AShortDragStaysATap) {
    Mouse(200, 200, 1);  // press at (200, 200) window pixels = (100, 100) UI units
    ASSERT_EQ(t.count, 1u);
    EXPECT_EQ(t.points[0].id >> 56, 0xFFu);
    EXPECT_EQ(t.points[0].x, 100.0f);
    Mouse(10, 0, 1);  // 5 UI units: inside the tap radius
    EXPECT_EQ(t.points[0].moved, 0);
    f32 distance = -1.0f;
    EXPECT_EQ(Input_FindTouchInRect(&t, &distance, 90, 90, 30, 20), 0);
    EXPECT_EQ(distance, 0.0f);
    Mouse(10, 0, 1);  // 10 units from the start: a drag
    EXPECT_EQ(t.points[0].moved, 1);
    EXPECT_EQ(Input_FindTouchInRect(&t, nullptr, 90, 90, 30, 20), -1);
    bool inside = false;
    EXPECT_EQ(Input_FindTouchStartInRect(&t, &inside, 90, 90, 30, 20), 0);
    EXPECT_TRUE(inside);
    Mouse(200, 0, 1);  // far away: started there, no longer inside
    EXPECT_EQ(Input_FindTouchStartInRect(&t, &inside, 90, 90, 30, 20), 0);
    EXPECT_FALSE(inside);
    Mouse(0, 0, 0);  // released: the point goes
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(t.mouseIndex, -1);
}

TEST_F(TouchTest, ScrollCarriesMomentumAndTheWheel) {
    g_settings.Input.ScrollFriction = 1.0f;
    Mouse(100, 100, 1);
    Mouse(0, 40, 1);  // 20 UI units down
    f32 dx, dy, rx, ry;
    Input_UpdateTouchScroll(&t, &dx, &dy, &rx, &ry, 50.0);
    EXPECT_EQ(dy, 20.0f);
    EXPECT_EQ(ry, 20.0f);
    EXPECT_EQ(t.velocity, 20.0f);
    Mouse(0, 0, 0);  // lifted: the motion goes on and slows down
    Input_UpdateTouchScroll(&t, &dx, &dy, &rx, &ry, 500.0);
    EXPECT_EQ(ry, 0.0f);
    EXPECT_FLOAT_EQ(dy, 10.0f);
    t.wheelTotal = 120;
    Input_UpdateMouseTouch(&t);
    Input_UpdateTouchScroll(&t, &dx, &dy, &rx, &ry, 0.0);
    EXPECT_FLOAT_EQ(dy, 10.0f + 50.0f);  // the wheel impulse is clamped to 50
}

}  // namespace

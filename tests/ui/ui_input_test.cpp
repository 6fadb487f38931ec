// Menu input: the word's sources, the key repeat timeline and who receives the input.
#include "tests/ui/ui_fixture.h"

namespace {

constexpr u8 kVkDown = 0x28, kVkEnter = 0x0D, kVkEscape = 0x1B, kVkCtrl = 0x11, kVkV = 0x56;

// The menu open without the intro, a prompt recording every input it is given.
class UiInputTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        OpenMenuNow();
        ui->OpenPrompt(nullptr, SInputLog::Record, &log, kPromptKind_None);
        Frame(5.0);
        Turn({}, 5.0);  // the latch of the opening
        log.entries.clear();
    }
    // The held times of Down at which the prompt saw Down pressed.
    std::vector<f64> DownPresses() const {
        std::vector<f64> at;
        for (const SInputLog::SEntry& e : log.entries)
            if (e.pressed & kMenuInput_Down) at.push_back(e.heldDownMs);
        return at;
    }
    SInputLog log;
};

TEST_F(UiInputTest, KeysMapToTheirBits) {
    struct SCase {
        u8 key;
        u32 bit;
    };
    const SCase cases[] = {{0x26, kMenuInput_Up},     {0x28, kMenuInput_Down}, {0x25, kMenuInput_Left},
                           {0x27, kMenuInput_Right},  {0x0D, kMenuInput_Accept}, {0x08, kMenuInput_Back},
                           {0x1B, kMenuInput_Leave},  {0x43, kMenuInput_KeyC},  {0x11, kMenuInput_Ctrl},
                           {0x56, kMenuInput_KeyV}};
    for (const SCase& c : cases) {
        log.entries.clear();
        Turn({c.key}, 5.0);
        ASSERT_FALSE(log.entries.empty());
        EXPECT_EQ(log.entries.back().held, c.bit) << int(c.key);
        EXPECT_EQ(log.entries.back().pressed, c.bit) << int(c.key);
        Turn({}, 5.0);
    }
    // Injected bits count once.
    ui->injectedInput = kMenuInput_Accept;
    Turn({}, 5.0);
    EXPECT_EQ(log.entries.back().pressed, kMenuInput_Accept);
    Turn({}, 5.0);
    EXPECT_EQ(log.entries.back().held, 0u);
}

TEST_F(UiInputTest, HoldingDownRepeatsAfter500ThenFaster) {
    // 3.5 s of holding, 5 ms a frame.
    for (int i = 0; i < 700; ++i) Turn({kVkDown}, 5.0);
    const std::vector<f64> at = DownPresses();
    ASSERT_GT(at.size(), 30u);
    EXPECT_EQ(at[0], 5.0) << "the press itself";
    EXPECT_EQ(at[1], 500.0);
    EXPECT_EQ(at[2], 600.0);
    EXPECT_EQ(at[6], 1000.0);
    EXPECT_EQ(at[7], 1075.0);
    for (size_t i = 2; i < at.size(); ++i) {
        const f64 gap = at[i] - at[i - 1];
        const f64 expected = at[i - 1] >= 3000.0 ? 15.0 : at[i - 1] >= 2000.0 ? 50.0 : at[i - 1] >= 1000.0 ? 75.0 : 100.0;
        EXPECT_EQ(gap, expected) << "after " << at[i - 1];
    }
    // Released: the state is cleared and the next hold starts again.
    Turn({}, 5.0);
    EXPECT_EQ(ui->repeatHeld[1], 0.0);
    EXPECT_EQ(ui->repeatInterval[1], 0.0);
}

TEST_F(UiInputTest, LongFramesRepeatAtMostOnceATurn) {
    // Frames of 200 ms count as 50 (the press counts the last 5 ms frame): the first repeat comes once 500 ms
    // have gathered, at 505.
    for (int i = 0; i < 80; ++i) Turn({kVkDown}, 200.0);
    const std::vector<f64> at = DownPresses();
    ASSERT_GT(at.size(), 10u);
    EXPECT_EQ(at[0], 5.0);
    EXPECT_EQ(at[1], 505.0);
    EXPECT_EQ(at[2], 605.0);
    // Past 3 s the interval is 15 ms: every 50 ms turn repeats once, and the accumulator keeps at most two
    // intervals.
    for (size_t i = log.entries.size() - 10; i < log.entries.size(); ++i)
        EXPECT_TRUE(log.entries[i].pressed & kMenuInput_Down);
    EXPECT_EQ(ui->repeatInterval[1], 15.0);
    EXPECT_LE(ui->repeatAccum[1], 30.0);
}

TEST_F(UiInputTest, EnterHeldAcrossOpeningIsNoPress) {
    Turn({kVkEnter}, 5.0);
    ui->stateFlags &= ~kUiState_MenuOpen;
    OpenMenuNow();
    log.entries.clear();
    Turn({kVkEnter}, 5.0);
    Turn({kVkEnter}, 5.0);
    for (const SInputLog::SEntry& e : log.entries) EXPECT_FALSE(e.pressed & kMenuInput_Accept);
    Turn({}, 5.0);
    Turn({kVkEnter}, 5.0);
    EXPECT_TRUE(log.entries.back().pressed & kMenuInput_Accept);
}

TEST_F(UiInputTest, EscapeWithEntryAndPromptOpenReachesOnlyTheEntry) {
    ui->BeginTextEntry(L"Name", L"abc", 16, nullptr);
    log.entries.clear();
    Turn({kVkEscape}, 5.0);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_FALSE(ui->TextEntryOpen());
    EXPECT_TRUE(ui->stateFlags & kUiState_PromptOpen);
    Turn({}, 5.0);
    Turn({kVkEscape}, 5.0);
    ASSERT_FALSE(log.entries.empty());
    EXPECT_TRUE(log.entries.back().pressed & kMenuInput_Leave);
}

TEST_F(UiInputTest, ClosingMenuGivesNoPresses) {
    ui->stateFlags |= kUiState_Closing;
    log.entries.clear();
    Turn({kVkDown, kVkCtrl, kVkV}, 5.0);
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().pressed, 0u);
    EXPECT_EQ(log.entries.back().held, kMenuInput_Down | kMenuInput_Ctrl | kMenuInput_KeyV);
}

TEST_F(UiInputTest, NothingIsDispatchedWhileTheMenuIsClosed) {
    ui->stateFlags &= ~kUiState_MenuOpen;
    log.entries.clear();
    Turn({kVkDown}, 5.0);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(ui->heldInput, kMenuInput_Down);
}

TEST_F(UiInputTest, UnconsumedPressClosesOnlyWhileSoftwareRuns) {
    // A first-level item selected: Escape there is not the tree's.
    static const char kMenu[] =
        "{\"KorvaneMenu\": {\"MenuRoot\": {\"ItemType\": \"Directory\", \"Children\": [{\"ItemType\": \"Trigger\"}]}}}";
    ui->tree->LoadDefinition(kMenu, sizeof(kMenu) - 1, nullptr);
    ui->tree->selection = 1;
    ui->stateFlags &= ~kUiState_PromptOpen;
    Turn({kVkEscape}, 5.0);
    EXPECT_FALSE(ui->stateFlags & kUiState_Closing) << "nothing to go back to";
    Turn({}, 5.0);
    StartSoftware();
    Turn({kVkEscape}, 5.0);
    EXPECT_TRUE(ui->stateFlags & kUiState_Closing);
    EXPECT_EQ(ui->closeTime, 5.0) << "the close began at 0 and this turn's frame added to it";
}

}  // namespace

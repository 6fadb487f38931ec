// The bindings page driven as a user drives it: menu keys through the UI manager's input, the controls to
// capture held by the scripted input stand-in (a real plug-in file), the binding tables read back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "app/input/input_bindings.h"
#include "app/input/input_poll.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "core/resources.h"
#include "tests/app/plugin_host/plugin_test_support.h"
#include "tests/ui/menu/menu_pages_fixture.h"
#include "ui/menu/menu_bindings.h"
#include "ui/menu/menu_host.h"

namespace {

constexpr u8 kEnter = 0x0D, kBack = 0x08, kEscape = 0x1B, kUp = 0x26, kDown = 0x28, kLeft = 0x25, kRight = 0x27;
// Keys the captures use: no default binding of player 1 names them.
constexpr s32 kKeyX = 0x58, kKeyY = 0x59, kKeyZ = 0x5A;

class BindingsPage : public MenuPagesTest {
protected:
    void SetUp() override {
        MenuPagesTest::SetUp();
        PluginShell_ResetHooks();
        plugtest::FreshConfig();
        g_pluginLoader = new CKorvanePluginLoader();
        SLoadedPlugin* p = g_pluginLoader->Load(L"Korvane_Input_Script", kPluginKind_Input);
        ASSERT_NE(p, nullptr);
        input = &p->record;
        control = plugtest::ControlOf(p);
        control->Configure("joysticks", 2);
        control->Configure("mapall", -1);
        g_settings.Input.AutoConflictResDisabled = 0;
        Hold("");
        for (u32 d = 0; d < kCfgInputPorts; ++d) Input_BuildDefaultBindings(input, d);
        ui->inputRecord = input;
        UseShippedMenu();
        OpenMenuNow();
        Turn({}, 60.0, input);  // the turn after opening counts what is held as held before
    }
    void TearDown() override {
        ui.reset();
        for (u32 p = 0; p < kCfgInputPorts; ++p) *Cfg_GetPortBindings(p) = SInputPlayerTable();
        delete g_pluginLoader;
        g_pluginLoader = nullptr;
        plugtest::ReleaseConfig();
        MenuPagesTest::TearDown();
    }

    // The controls the stand-in holds from now on ("88,89": X and Y).
    void Hold(const char* step) {
        control->SetText("script", step);
        ASSERT_TRUE(input->InputOpen(false, true));
    }
    // Selects the page of a device and opens it with Enter.
    CKorvaneMenuBindsMenuHandler* Open(s32 device) {
        node = -1;
        for (const CKorvaneMenuTree::SNode& n : ui->tree->nodes)
            if (n.itemType == kMenuItem_BindsMenu && n.inheritedContext == device) node = n.index;
        EXPECT_GE(node, 0);
        ui->tree->selection = node;
        auto* page = static_cast<CKorvaneMenuBindsMenuHandler*>(ui->tree->Node(node)->handler.get());
        Tap(kEnter);
        EXPECT_TRUE(page->IsActive());
        return page;
    }
    // A turn with the keys held, then one with none (the prompt's close fades out meanwhile).
    void Tap(u8 key, f64 ms = 60.0) {
        Turn({key}, ms, input);
        Turn({}, ms, input);
    }
    void Taps(std::initializer_list<u8> keys) {
        for (u8 k : keys) Tap(k);
    }
    bool PromptOpen() const { return (ui->stateFlags & kUiState_PromptOpen) != 0; }
    std::wstring PromptText() {
        wchar_t out[kUiTextBufferChars];
        out[0] = 0;
        if (ui->promptText) ui->promptText(out, ui.get(), ui->promptUser);
        return out;
    }
    // Lets the prompt's close complete.
    void Settle() {
        for (int i = 0; i < 4; ++i) Turn({}, 60.0, input);
    }
    // Presses the control (held over two turns), then lets go.
    void Capture(const char* step) {
        Hold(step);
        Turn({}, 60.0, input);
        Turn({}, 60.0, input);
        Hold("");
        Turn({}, 60.0, input);
    }
    SInputSlot& Slot(u32 player, u32 slot) { return Cfg_GetPortBindings(player)->slots[slot]; }
    static SInputBinding Key(s32 code) {
        SInputBinding b = Input_NoBinding();
        b.keyboard = 1;
        b.code = code;
        return b;
    }

    SPluginInterface* input = nullptr;
    const SStandInControl* control = nullptr;
    s32 node = -1;
};

TEST_F(BindingsPage, RowsWrapAndColumnsMoveBetweenButtonsAndBindingHalves) {
    CKorvaneMenuBindsMenuHandler* page = Open(0);
    EXPECT_EQ(page->row, 2);
    // Up from the header wraps to the last slot row (46 slots outside developer mode), down wraps back.
    Taps({kUp, kUp, kUp});
    EXPECT_EQ(page->row, 2 + 46 - 1);
    Tap(kDown);
    EXPECT_EQ(page->row, 0);
    Tap(kDown);
    EXPECT_EQ(page->row, 1);
    // Device 2's rows: slots 0 to 36, then slot 44 as the 39th slot row.
    EXPECT_EQ(CKorvaneMenuBindsMenuHandler::SlotRowCount(1), 38);
    EXPECT_EQ(CKorvaneMenuBindsMenuHandler::SlotOfRow(1, 2 + 36), 36);
    EXPECT_EQ(CKorvaneMenuBindsMenuHandler::SlotOfRow(1, 2 + 37), 44);
    EXPECT_EQ(CKorvaneMenuBindsMenuHandler::SlotOfRow(1, 2 + 38), -1);

    // Slot 0 of player 1 holds a key and a pad button: columns Add, Remove, Reset, then two halves each.
    Tap(kDown);
    ASSERT_EQ(page->row, 2);
    ASSERT_EQ(Slot(0, 0).bindings.size(), 2u);
    struct SStep {
        u8 key;
        s32 row, column;
    };
    const SStep steps[] = {
        {kLeft, 2, 5},   // left from Add: the last binding's primary half
        {kDown, 2, 6},   // down from a primary half: its hold half, same row
        {kDown, 3, 5},   // down again: the next row's primary half of the same binding
        {kUp, 2, 6},     // up from a primary half: the previous row's hold half
        {kUp, 2, 5},     // up from a hold half: its primary half
        {kLeft, 2, 3},   // bindings are two columns apart
        {kLeft, 2, 2},   // then Reset
        {kRight, 2, 3},  // back onto the first binding
        {kRight, 2, 5},
        {kRight, 2, 0},  // past the last column: Add
    };
    for (const SStep& s : steps) {
        Tap(s.key);
        EXPECT_EQ(page->row, s.row) << "after key " << int(s.key);
        EXPECT_EQ(page->column, s.column) << "after key " << int(s.key);
    }
    // Back: a column goes back to Add, a row below the first to the first slot row, then the page closes.
    Taps({kDown, kDown, kRight, kBack});
    EXPECT_EQ(page->row, 4);
    EXPECT_EQ(page->column, 0);
    Tap(kBack);
    EXPECT_EQ(page->row, 2);
    EXPECT_TRUE(page->IsActive());
    Tap(kBack);
    EXPECT_FALSE(page->IsActive());
}

TEST_F(BindingsPage, EmptySlotWrapsFromResetToAddAndLeftFromAddToReset) {
    CKorvaneMenuBindsMenuHandler* page = Open(1);
    Slot(1, 0).bindings.clear();
    Taps({kRight, kRight});
    EXPECT_EQ(page->column, 2);
    Tap(kRight);
    EXPECT_EQ(page->column, 0);
    Tap(kLeft);
    EXPECT_EQ(page->column, 2);
    // Down from the empty slot's Reset keeps the column on the next row.
    Tap(kDown);
    EXPECT_EQ(page->row, 3);
    EXPECT_EQ(page->column, 2);
}

TEST_F(BindingsPage, AddCapturesAControlAndAHoldPairAndCancellingLeavesNothing) {
    CKorvaneMenuBindsMenuHandler* page = Open(0);
    Tap(kDown);  // slot 1 (B)
    const size_t before = Slot(0, 1).bindings.size();
    Tap(kEnter);  // Add
    ASSERT_TRUE(PromptOpen());
    EXPECT_EQ(PromptText(), L"***(color=[0.0,1.0,0.0])*STR_EMUBUTTON1***(color=default)*\n"
                            L"***(scale=0.8)*STR_BINDALLPROMPT***(scale=1.0)*");
    // Y held first, X pressed with it: X is bound with Y as its hold control.
    Hold("89");
    Turn({}, 60.0, input);
    Hold("89,88");
    Turn({}, 60.0, input);
    Hold("");
    Turn({}, 60.0, input);
    Settle();
    EXPECT_FALSE(PromptOpen());
    ASSERT_EQ(Slot(0, 1).bindings.size(), before + 1);
    const SInputSlotBinding& pair = Slot(0, 1).bindings.back();
    EXPECT_TRUE(Input_BindingEqual(pair.primary, Key(kKeyX)));
    EXPECT_TRUE(Input_BindingEqual(pair.modifier, Key(kKeyY)));
    // The runner's read sees it: B only while Y is held with X.
    Hold("88");
    SJaguarPadInput pad = {};
    Input_ReadPlayer(&pad, input, 0, nullptr);
    EXPECT_EQ(pad.buttons & kPadBit_B, 0u);
    Hold("89,88");
    pad = {};
    Input_ReadPlayer(&pad, input, 0, nullptr);
    EXPECT_EQ(pad.buttons & kPadBit_B, kPadBit_B);
    Hold("");

    // Add again and leave with Escape: the slot is as it was.
    const size_t count = Slot(0, 1).bindings.size();
    page->column = kBindsColumn_Add;
    Tap(kEnter);
    ASSERT_TRUE(PromptOpen());
    EXPECT_EQ(Slot(0, 1).bindings.size(), count + 1);
    Tap(kEscape);
    Settle();
    EXPECT_FALSE(PromptOpen());
    EXPECT_EQ(Slot(0, 1).bindings.size(), count);
    EXPECT_EQ(page->column, kBindsColumn_Add);
    EXPECT_TRUE(page->IsActive());

    // A full slot refuses Add with a message.
    while (Slot(0, 1).bindings.size() < kInputMaxSlotBindings) {
        SInputSlotBinding b;
        b.primary = Key(0x60 + static_cast<s32>(Slot(0, 1).bindings.size()));
        b.modifier = Input_NoBinding();
        Slot(0, 1).bindings.push_back(b);
    }
    Tap(kEnter);
    EXPECT_EQ(PromptText(), L"STR_YOURBUTTISTOOBIG");
    EXPECT_EQ(Slot(0, 1).bindings.size(), kInputMaxSlotBindings);
}

TEST_F(BindingsPage, CapturingAHalfRefusesControlsInTheOtherRoleAndTakesTheSameOneAsNoChange) {
    CKorvaneMenuBindsMenuHandler* page = Open(1);
    // Device 2's slot 1 gets X with hold Y; slot 3 gets Z.
    Slot(1, 1).bindings = {SInputSlotBinding{Key(kKeyX), {}, Key(kKeyY)}};
    Slot(1, 3).bindings = {SInputSlotBinding{Key(kKeyZ), {}, Input_NoBinding()}};
    Input_RebuildLookup(Cfg_GetPortBindings(1));
    struct SCase {
        const char* what;
        s32 column;      // of slot 3's row
        const char* control;
        const wchar_t* message;  // null: no message
        s32 primary, hold;       // slot 3's binding afterwards
    };
    const SCase cases[] = {
        {"a primary half may not take a hold control", 3, "89", L"STR_ALREADYINUSEHOLD", kKeyZ, -1},
        {"a hold half may not take a primary control", 4, "88", L"STR_ALREADYINUSENONHOLD", kKeyZ, -1},
        {"the control the half holds: no change", 3, "90", nullptr, kKeyZ, -1},
        {"a free control is written", 4, "65", nullptr, kKeyZ, 65},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        page->row = 2 + 3;
        page->column = c.column;
        Tap(kEnter);
        ASSERT_TRUE(PromptOpen());
        Capture(c.control);
        if (c.message) {
            ASSERT_TRUE(PromptOpen());
            EXPECT_EQ(PromptText(), std::wstring(c.message) +
                                        L"\n***(color=[1.0,0.0,0.0])*STR_EMUBUTTON1***(color=default)*");
            Tap(kEnter);
        }
        Settle();
        EXPECT_FALSE(PromptOpen());
        const SInputSlotBinding& b = Slot(1, 3).bindings.at(0);
        EXPECT_EQ(b.primary.code, c.primary);
        EXPECT_EQ(b.modifier.code, c.hold);
    }
}

TEST_F(BindingsPage, RequiredSlotRefusesAnotherRequiredSlotsPairAndRemoveRestoresItsDefaults) {
    CKorvaneMenuBindsMenuHandler* page = Open(0);
    const SInputSlot defaults = Slot(0, 0);
    ASSERT_EQ(defaults.bindings.size(), 2u);
    // Slot 0's key capture with slot 1's key: the pair is slot 1's.
    page->column = 3;
    Tap(kEnter);
    Capture("15");
    ASSERT_TRUE(PromptOpen());
    EXPECT_EQ(PromptText(), L"STR_ALREADYINUSE\n***(color=[1.0,0.0,0.0])*STR_EMUBUTTON1***(color=default)*");
    Tap(kEnter);
    Settle();
    EXPECT_EQ(Slot(0, 0).bindings[0].primary.code, defaults.bindings[0].primary.code);

    // Remove takes the last binding whichever is selected; the second Remove empties a required slot, which
    // gets its defaults back with a message.
    page->column = kBindsColumn_Remove;
    Tap(kEnter);
    ASSERT_EQ(Slot(0, 0).bindings.size(), 1u);
    EXPECT_TRUE(Input_BindingEqual(Slot(0, 0).bindings[0].primary, defaults.bindings[0].primary));
    EXPECT_FALSE(PromptOpen());
    Tap(kEnter);
    EXPECT_EQ(PromptText(), L"STR_MUSTKEEPJUNKINTRUNK");
    ASSERT_EQ(Slot(0, 0).bindings.size(), 2u);
    EXPECT_TRUE(Input_BindingEqual(Slot(0, 0).bindings[1].primary, defaults.bindings[1].primary));
    Tap(kEnter);
    Settle();

    // Device 2 has no required slots: its slot simply empties.
    Tap(kBack);
    Tap(kBack);
    EXPECT_FALSE(page->IsActive());
    CKorvaneMenuBindsMenuHandler* other = Open(1);
    other->column = kBindsColumn_Remove;
    while (!Slot(1, 0).bindings.empty()) Tap(kEnter);
    EXPECT_FALSE(PromptOpen());
    Tap(kEnter);
    EXPECT_TRUE(Slot(1, 0).bindings.empty());

    // Reset brings the defaults back.
    other->column = kBindsColumn_Reset;
    Tap(kEnter);
    EXPECT_EQ(Slot(1, 0).bindings.size(), 1u);
}

TEST_F(BindingsPage, ClearingTheOnlyHalfOfARequiredSlotIsRepairedWithAMessage) {
    CKorvaneMenuBindsMenuHandler* page = Open(0);
    Tap(kDown);  // slot 1 (B): one key, one pad button
    Slot(0, 1).bindings.resize(1);
    page->column = 3;
    // Accelerate is the pad's A (player 1's key index 14 in the stand-in).
    Hold("14");
    Turn({}, 60.0, input);
    Hold("");
    Turn({}, 60.0, input);
    EXPECT_EQ(PromptText(), L"STR_DONTCRIPPLEYOURSELF");
    ASSERT_FALSE(Slot(0, 1).bindings.empty());
    EXPECT_GE(Slot(0, 1).bindings[0].primary.code, 0);
}

TEST_F(BindingsPage, BindAllWalksTheTwentyOnePadInputsAndLeaveKeepsEverything) {
    CKorvaneMenuBindsMenuHandler* page = Open(0);
    Taps({kUp, kUp});
    ASSERT_EQ(page->row, 0);
    const SInputPlayerTable before = *Cfg_GetPortBindings(0);

    // Leave after all 21 were captured: nothing applied.
    Tap(kEnter);
    ASSERT_TRUE(PromptOpen());
    for (s32 i = 0; i < 20; ++i) Capture(std::to_string(100 + i).c_str());
    EXPECT_EQ(page->capture.slot, 20);
    Hold(std::to_string(120).c_str());
    Turn({}, 60.0, input);
    EXPECT_EQ(page->row, 2 + 20);  // the page follows the sequence
    Turn({kEscape}, 60.0, input);
    Hold("");
    Settle();
    EXPECT_FALSE(PromptOpen());
    for (u32 s = 0; s < kBindsPadInputs; ++s)
        EXPECT_EQ(Slot(0, s).bindings.size(), before.slots[s].bindings.size()) << "slot " << s;

    // All 21: each pad input gets its key in place of its keyboard binding; slot 5 gets a hold pair.
    page->row = 0;
    Tap(kEnter);
    for (s32 i = 0; i < 21; ++i) {
        if (i == 5) {
            Hold("99");
            Turn({}, 60.0, input);
            Hold("99,105");
            Turn({}, 60.0, input);
            Hold("");
            Turn({}, 60.0, input);
        } else {
            Capture(std::to_string(100 + i).c_str());
        }
    }
    ASSERT_TRUE(PromptOpen());
    EXPECT_EQ(PromptText(), L"STR_BINDALLGOOD");
    for (u32 s = 0; s < kBindsPadInputs; ++s) {
        ASSERT_EQ(Slot(0, s).bindings.size(), before.slots[s].bindings.size()) << "slot " << s;
        const SInputSlotBinding& b = Slot(0, s).bindings[0];
        EXPECT_TRUE(Input_BindingEqual(b.primary, Key(100 + static_cast<s32>(s)))) << "slot " << s;
        EXPECT_EQ(b.modifier.code, s == 5 ? 99 : -1) << "slot " << s;
    }
}

TEST_F(BindingsPage, BindAllReportsTheSlotsItsRepairReset) {
    CKorvaneMenuBindsMenuHandler* page = Open(0);
    page->row = 0;
    Tap(kEnter);
    // Slot 0's key is slot 1's hold control: both are set back.
    for (s32 i = 0; i < 21; ++i) {
        if (i == 1) {
            Hold("100");
            Turn({}, 60.0, input);
            Hold("100,101");
            Turn({}, 60.0, input);
            Hold("");
            Turn({}, 60.0, input);
        } else {
            Capture(std::to_string(100 + i).c_str());
        }
    }
    EXPECT_EQ(PromptText(), L"***(scale=0.75)*STR_BINDALLSUCKY\n\n***(scale=0.6)****(color=[1.0,0.0,0.0])*"
                            L"STR_EMUBUTTON0\nSTR_EMUBUTTON1***(color=default)****(scale=1.0)*");
    EXPECT_EQ(Slot(0, 0).bindings[0].primary.code, 14);
}

TEST_F(BindingsPage, HeldControlIsNamedAfterTwoSecondsAndTheCapturedOnesAfterSix) {
    Open(0);
    Hold("77");   // held from before the capture: not taken, the capture does not arm
    Tap(kEnter);  // Add on slot 0
    Turn({}, 60.0, input);
    EXPECT_EQ(PromptText().find(L"STR_CUTITOUT"), std::wstring::npos);
    Turn({}, 2100.0, input);
    Turn({}, 60.0, input);
    EXPECT_EQ(PromptText(), L"***(scale=0.8)*STR_CUTITOUT***(scale=1.0)*\n"
                            L"***(color=[0.0,1.0,0.0])*Key 77***(color=default)*");
    Hold("");
    Turn({}, 60.0, input);
    // Armed now: X becomes the candidate and is not named as "let go" until six seconds pass.
    Hold("88");
    Turn({}, 60.0, input);
    for (int i = 0; i < 60; ++i) Turn({}, 50.0, input);
    EXPECT_EQ(PromptText().find(L"STR_CUTITOUT"), std::wstring::npos);
    for (int i = 0; i < 70; ++i) Turn({}, 50.0, input);
    EXPECT_NE(PromptText().find(L"Key 88"), std::wstring::npos);
    Hold("");
    Turn({}, 60.0, input);
    Settle();
    EXPECT_EQ(Slot(0, 0).bindings.back().primary.code, kKeyX);
}

TEST_F(BindingsPage, ResetAllAsksAndRebuildsTheDevicesDefaults) {
    CKorvaneMenuBindsMenuHandler* page = Open(1);
    Slot(1, 4).bindings.clear();
    page->row = 1;
    Tap(kEnter);
    EXPECT_EQ(PromptText(), L"STR_RESETALL_CONFIRM");
    Tap(kBack);
    Settle();
    EXPECT_TRUE(Slot(1, 4).bindings.empty());
    Tap(kEnter);
    Tap(kEnter);
    Settle();
    EXPECT_EQ(Slot(1, 4).bindings.size(), 1u);
}

// Every change of a table waits for the binding lock: while another thread holds it, the change does not
// happen; it happens once the lock is free.
TEST_F(BindingsPage, EveryTableChangeWaitsForTheBindingLock) {
    CKorvaneMenuBindsMenuHandler* page = Open(0);
    SKorvMenuNode* n = ui->tree->Node(node);
    auto slotSize = [this](u32 s) { return Slot(0, s).bindings.size(); };
    struct SChange {
        const char* what;
        std::function<void()> prepare, act;
        std::function<bool()> done;
    };
    const SChange changes[] = {
        {"remove", [&] { page->row = 2 + 6; page->column = kBindsColumn_Remove; },
         [&] { page->HandleInput(ui.get(), n, kMenuInput_Accept, kMenuInput_Accept); },
         [&] { return slotSize(6) == 1; }},
        {"reset", [&] { page->row = 2 + 6; page->column = kBindsColumn_Reset; },
         [&] { page->HandleInput(ui.get(), n, kMenuInput_Accept, kMenuInput_Accept); },
         [&] { return slotSize(6) == 2; }},
        {"add", [&] { page->row = 2 + 9; page->column = kBindsColumn_Add; },
         [&] { page->HandleInput(ui.get(), n, kMenuInput_Accept, kMenuInput_Accept); },
         [&] { return slotSize(9) == 3; }},
        {"store a captured binding",
         [&] {
             page->capture.armed = 1;
             page->capture.primary = Key(kKeyX);
         },
         [&] { CKorvaneMenuBindsMenuHandler::CaptureInput(ui.get(), 0, 0, page); },
         [&] { return Slot(0, 9).bindings.back().primary.code == kKeyX; }},
        {"clear a half", [&] { ui->ClosePrompt(); page->row = 2 + 9; page->column = 3 + 2 * 2; },
         [&] { page->HandleInput(ui.get(), n, kMenuInput_Accelerate, kMenuInput_Accelerate); },
         [&] { return Slot(0, 9).bindings.back().primary.code == -1; }},
    };
    for (const SChange& c : changes) {
        SCOPED_TRACE(c.what);
        c.prepare();
        std::atomic<bool> finished{false};
        std::thread worker;
        {
            SKorvLockGuard held(&g_inputPoll.lock);
            worker = std::thread([&] {
                c.act();
                finished = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(finished.load());
            EXPECT_FALSE(c.done());
        }
        worker.join();
        EXPECT_TRUE(c.done());
    }
}

}  // namespace

namespace {

// The key path the program's check under Wine takes to the first device's page, from a freshly opened menu:
// Escape, Down three times, Enter, Down, Enter, Down twice, Enter.
TEST_F(BindingsPage, TheProgramChecksKeyPathReachesTheFirstDevicesPage) {
    ui->tree->selection = -1;
    ui->stateFlags = kUiState_NoIntro;
    ui->OpenMenu();
    for (char k : std::string("LDDDEDEDD")) {
        const u32 in = k == 'D' ? kMenuInput_Down : k == 'E' ? kMenuInput_Accept : kMenuInput_Leave;
        ui->tree->HandleInput(ui.get(), in, in);
    }
    const CKorvaneMenuTree::SNode* n = ui->tree->Node(ui->tree->selection);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->itemType, kMenuItem_BindsMenu);
    EXPECT_EQ(n->inheritedContext, 0);
}

}  // namespace

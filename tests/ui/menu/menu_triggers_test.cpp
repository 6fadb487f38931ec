// The menu's trigger actions against a fake program: what each asks of the program, the prompts and notices
// it shows, and the menu close; the mount choice, the About page's code matcher and text.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/ui/menu/menu_test_support.h"
#include "tests/ui/synthetic_font.h"
#include "ui/menu/menu_triggers.h"
#include "ui/ui_manager.h"

using namespace menutest;

namespace {

// A UI manager over the shipped strings with its open menu, and a fake program.
class MenuTriggers : public ::testing::Test {
protected:
    // The tests also call this in the middle of their bodies to start again with default settings,
    // a fresh manager and zeroed call counts, so settings a test needs must be written after it.
    // The host is assigned in place rather than replaced, which keeps the pointer held by the
    // scope valid.
    void SetUp() override
    {
        ResetSettings();
        strings = ShippedStrings(&glyphs);
        ui = std::make_unique<CKorvaneUIManager>(strings.get());
        ui->stateFlags |= kUiState_MenuOpen;
        host = CFakeHost();
        host.loaded = true;
    }
    // Calls the trigger's function directly from the tree's name table, without selecting a menu
    // item. A name that is unknown or bound to nothing fails the test, but the ASSERT leaves only
    // this helper: the caller's next lines still run.
    void Run(const char* name)
    {
        const auto it = ui->tree->triggerNames.find(name);
        ASSERT_NE(it, ui->tree->triggerNames.end()) << name;
        ASSERT_NE(it->second, nullptr) << name;
        it->second(ui.get(), strings.get());
    }
    // Answers the open prompt with a press.
    void Answer(u32 pressed)
    {
        // Without an open prompt the helper returns here, so the input callback is not reached. A
        // press of 0 is a turn of the prompt with no button, which the About test uses to feed it
        // typed characters.
        ASSERT_TRUE(PromptOpen());
        ui->promptInput(ui.get(), pressed, pressed, ui->promptUser);
    }
    bool PromptOpen() const
    {
        // A prompt on its way out still has its open bit, so the closing bit must be tested as
        // well; a dismissed prompt then counts as closed at once.
        return (ui->stateFlags & kUiState_PromptOpen) && !(ui->stateFlags & kUiState_PromptClosing);
    }
    // Asks the prompt's callback for its text, as a draw would. This is not a pure read: the
    // recalibration countdown advances and finishes inside that callback. With no callback the
    // zeroed buffer gives an empty string.
    std::wstring PromptText()
    {
        wchar_t out[kUiTextBufferChars] = {};
        if (ui->promptText) ui->promptText(out, ui.get(), ui->promptUser);
        return out;
    }
    // Expected texts come from the shipped table by key, so rewording a string does not break the
    // tests.
    std::wstring Text(const wchar_t* key) { return strings->GetString(key, true); }
    std::wstring LastNotice() { return ui->notifications.empty() ? L"" : ui->notifications.back().text; }
    bool Closing() const { return (ui->stateFlags & kUiState_Closing) != 0; }

    // Order matters here: members are destroyed in reverse, so the manager goes before the strings
    // it points to and the strings before their glyphs. Likewise the scope comes after the host,
    // whose address it takes.
    synthetic_font::CBoxGlyphs glyphs;
    std::unique_ptr<CKorvaneStrings> strings;
    std::unique_ptr<CKorvaneUIManager> ui;
    CFakeHost host;
    CHostScope scope{&host};
};

}  // namespace

// Null and empty names count alike as not configured. A configured name is passed on unchanged;
// the boot stub stands in only when cartridge, disc and BIOS are all missing, and the empty tray
// only when there is a BIOS but no disc. So "c.j64" with "bios.bin" mounts the cartridge and the
// empty tray together.
TEST(MenuMount, ChoosesCartridgeAndDiscFromTheConfiguredNames)
{
    struct SCase {
        const wchar_t *cart, *disc, *bios;
        const wchar_t *wantCart, *wantDisc;
    };
    const SCase cases[] = {
        {nullptr, nullptr, nullptr, L"*VirtualCart_BootStub", L""},
        {L"", L"", L"", L"*VirtualCart_BootStub", L""},
        {L"c.j64", nullptr, nullptr, L"c.j64", L""},
        {nullptr, nullptr, L"bios.bin", L"", L"*VirtualDisc_EmptyTray"},
        {nullptr, L"d.cue", nullptr, L"", L"d.cue"},
        {L"c.j64", nullptr, L"bios.bin", L"c.j64", L"*VirtualDisc_EmptyTray"},
        {L"c.j64", L"d.cue", L"bios.bin", L"c.j64", L"d.cue"},
        {nullptr, L"d.cue", L"bios.bin", L"", L"d.cue"},
    };
    for (const SCase& c : cases) {
        // Both start with a value that no row expects, so an output left unwritten fails even
        // where the expected name is empty.
        std::wstring cart = L"x", disc = L"x";
        EXPECT_TRUE(Menu_ChooseMount(c.cart, c.disc, c.bios, &cart, &disc));
        EXPECT_EQ(cart, c.wantCart) << (c.cart ? c.cart : L"-") << " " << (c.disc ? c.disc : L"-");
        EXPECT_EQ(disc, c.wantDisc) << (c.cart ? c.cart : L"-") << " " << (c.disc ? c.disc : L"-");
    }
}

TEST_F(MenuTriggers, RunMountBootsAndClosesAtOnceOrNotifiesAndStays)
{
    // No configuration: nothing is set, the boot stub starts.
    Run("RunMount");
    EXPECT_EQ(host.mountedCart, L"*VirtualCart_BootStub");
    EXPECT_EQ(host.mountedDisc, L"(none)");
    EXPECT_TRUE(Closing());
    EXPECT_EQ(ui->closeTime, kUiMenuFadeMs);  // gone on the next frame

    // Plain assignment drops the closing bit left by the first run, so the check below sees only
    // what the failed mount does.
    ui->stateFlags = kUiState_MenuOpen;
    // The fake program now reports failure for what it is asked to do.
    host.answer = false;
    Run("RunMount");
    EXPECT_FALSE(Closing());
    EXPECT_EQ(LastNotice(), Text(L"STR_MOUNTERROR"));
}

TEST_F(MenuTriggers, UndoAsksThenReportsWhatWasUndone)
{
    struct SCase {
        s32 kind;
        const wchar_t* notice;   // null: the failure message instead
    };
    const SCase cases[] = {
        {0, L"STR_MENU_UNDO_STATUS_CONFS"},
        {1, L"STR_MENU_UNDO_STATUS_CONFL"},
        {-1, nullptr},
    };
    for (const SCase& c : cases) {
        // A fresh fixture for each row, as the call counts and the last notice would otherwise
        // carry over from the row before.
        SetUp();
        host.undoKind = c.kind;
        Run("UndoStateOp");
        EXPECT_EQ(PromptText(), Text(L"STR_MENU_UNDO_CONFIRM"));
        EXPECT_EQ(ui->promptKind, kPromptKind_OkCancel);
        // Opening the question must not touch the program yet; the count goes from 0 to 1 only
        // with the Accept below.
        EXPECT_EQ(host.Calls("UndoStateOp"), 0);
        Answer(kMenuInput_Accept);
        EXPECT_EQ(host.Calls("UndoStateOp"), 1);
        if (c.notice) {
            EXPECT_EQ(LastNotice(), Text(c.notice)) << c.kind;
            EXPECT_TRUE(Closing()) << c.kind;
            // A close time of 0 starts the fade from its beginning, whereas RunMount and PlayRec
            // set it to the full fade length and so skip it.
            EXPECT_EQ(ui->closeTime, 0.0);  // with the fade
            EXPECT_FALSE(PromptOpen());
        } else {
            // The confirmation closed first: the failure message that the action opened stays open.
            EXPECT_TRUE(PromptOpen());
            EXPECT_EQ(PromptText(), Text(L"STR_MENU_UNDO_NOGOOD"));
            EXPECT_FALSE(Closing());
        }
    }
    // Back on the question undoes nothing.
    SetUp();
    Run("UndoStateOp");
    Answer(kMenuInput_Back);
    EXPECT_EQ(host.Calls("UndoStateOp"), 0);
    EXPECT_FALSE(PromptOpen());
}

TEST_F(MenuTriggers, StatesNotifyWithTheSlotOrShowTheirFailure)
{
    g_settings.System.StateSlot = 4;
    Run("SaveState");
    // The notice is the string, a space and the slot number.
    EXPECT_EQ(LastNotice(), Text(L"STR_SAVESTATE_NOTIFY") + L" 4");
    EXPECT_TRUE(Closing());

    // Without undo, a slot of other software is asked about first.
    SetUp();
    host.otherSoftware = true;
    Run("SaveState");
    EXPECT_EQ(PromptText(), Text(L"STR_SAVESTATE_VERIFY"));
    // Leave declines the question just as Back does in the other tests, so nothing is saved.
    Answer(kMenuInput_Leave);
    EXPECT_EQ(host.Calls("SaveState"), 0);
    g_settings.System.StateUndoCount = 3;  // an overwrite can then be undone: no question
    Run("SaveState");
    EXPECT_EQ(host.Calls("SaveState"), 1);

    SetUp();
    host.answer = false;
    Run("LoadState");
    // A failed state operation opens a message that must be dismissed, unlike a failed mount or
    // reload, which only leaves a notice.
    EXPECT_EQ(PromptText(), Text(L"STR_LOADSTATE_FAILED"));
    EXPECT_FALSE(Closing());
}

TEST_F(MenuTriggers, RewindNeedsARingAndSwitchesNotifyTheirState)
{
    g_settings.System.RewindCount = 0;
    Run("ToggleRewind");
    // With a rewind count of 0 the trigger refuses before it reaches the program, so neither the
    // call nor the switch happens.
    EXPECT_EQ(host.Calls("ToggleRewind"), 0);
    EXPECT_FALSE(host.rewind);
    EXPECT_EQ(PromptText(), Text(L"STR_REWIND_NOTAVAIL"));
    EXPECT_FALSE(Closing());

    SetUp();
    g_settings.System.RewindCount = 30;
    Run("ToggleRewind");
    EXPECT_TRUE(host.rewind);
    // The notice is the label, a colon and the state in colour markup: green for enabled, yellow
    // for disabled. The markup ends with the default colour so that it does not run on.
    EXPECT_EQ(LastNotice(), Text(L"STR_TOGGLEREWIND_LAB") + L": ***(color=[0.0,1.0,0.0])*" + Text(L"STR_ENABLED") +
                                L"***(color=default)*");
    EXPECT_TRUE(Closing());
    // Run twice to get back to off: the second notice is the one compared, and it must name the
    // disabled state.
    Run("ToggleFastFwd");
    Run("ToggleFastFwd");
    EXPECT_EQ(LastNotice(), Text(L"STR_TOGGLEFASTFWD_LAB") + L": ***(color=[1.0,1.0,0.0])*" + Text(L"STR_DISABLED") +
                                L"***(color=default)*");
}

TEST_F(MenuTriggers, RecordingAsksBeforeOverwritingAndPlaybackClosesAtOnce)
{
    host.recording = true;
    Run("StartRec");
    Run("PlayRec");
    // While recording, starting and playing are both ignored. Counts cannot be negative, so a sum
    // of 0 proves that neither call was made.
    EXPECT_EQ(host.Calls("ToggleRecording") + host.Calls("PlayMovie"), 0);
    // Stopping goes through the same toggle call as starting.
    Run("StopRec");
    EXPECT_EQ(host.Calls("ToggleRecording"), 1);

    SetUp();
    host.movieFile = true;
    Run("StartRec");
    EXPECT_EQ(PromptText(), Text(L"STR_STARTRECORD_VERIFY"));
    Answer(kMenuInput_Back);
    EXPECT_EQ(host.Calls("ToggleRecording"), 0);
    Run("StartRec");
    // Set only once the question is open, so the failure comes from the call that Accept makes.
    // The failure message then replaces the question, and a second Accept dismisses it.
    host.answer = false;
    Answer(kMenuInput_Accept);
    EXPECT_EQ(host.Calls("ToggleRecording"), 1);
    EXPECT_EQ(PromptText(), Text(L"STR_STARTRECORD_FAILED"));  // stays until dismissed
    Answer(kMenuInput_Accept);
    EXPECT_FALSE(PromptOpen());

    SetUp();
    Run("PlayRec");
    EXPECT_TRUE(Closing());
    EXPECT_EQ(ui->closeTime, kUiMenuFadeMs);
}

TEST_F(MenuTriggers, ResetUsesTheResetModeAndAFailedReloadSaysSo)
{
    g_settings.System.ResetMode = 1;
    Run("ResetSystem");
    // Reset mode 1 resets the running machine; mode 0, further down, reloads the software instead.
    EXPECT_EQ(host.Calls("ResetMachine"), 1);
    EXPECT_TRUE(Closing());

    SetUp();
    g_settings.System.ResetMode = 0;
    host.answer = false;
    Run("ResetSystem");
    EXPECT_EQ(host.Calls("ReloadSoftware"), 1);
    EXPECT_FALSE(Closing());
    EXPECT_EQ(LastNotice(), Text(L"STR_RESET_RELOADFAILED"));

    SetUp();
    // With no software loaded, reset and power off ask nothing of the program.
    host.loaded = false;
    Run("ResetSystem");
    Run("PowerOff");
    EXPECT_EQ(host.Calls("ReloadSoftware") + host.Calls("ResetMachine") + host.Calls("PowerOff"), 0);
}

TEST_F(MenuTriggers, DefaultsAskTheirOwnQuestionAndResetTheirGroup)
{
    g_settings.Network.Port = 1234;
    g_settings.Network.NetSvFilter = 0;
    g_settings.Network.Password[0] = L'p';
    Run("ResetNetSettings");
    EXPECT_EQ(PromptText(), Text(L"STR_DEFAULTS_NET_CONFIRM"));
    // The check above would also pass if both keys gave the same text; this one shows that the
    // network question differs from the developer one.
    EXPECT_NE(PromptText(), Text(L"STR_DEFAULTS_DEV_CONFIRM"));
    Answer(kMenuInput_Accept);
    EXPECT_EQ(g_settings.Network.Port, 44666);
    EXPECT_EQ(g_settings.Network.Password[0], 0);
    EXPECT_EQ(std::wstring(g_settings.Network.NetName), L"KorPlayer");
    EXPECT_EQ(g_settings.Network.NetSvFilter, 0);  // not on the network page: kept

    // One field per group is moved off its default, so a trigger wired to the wrong group leaves
    // its own field wrong below.
    g_settings.Audio.BufferSize = 7;
    g_settings.System.RunAhead = 0;
    g_settings.Video.VSync = 0;
    g_settings.DevMode.WindowX = 40;
    g_settings.Input.InputPluginVer = 5;
    for (const char* name : {"ResetAudioSettings", "ResetSystemSettings", "ResetVideoSettings", "ResetDevSettings",
                             "ResetInputSettings"}) {
        Run(name);
        Answer(kMenuInput_Accept);
    }
    EXPECT_EQ(g_settings.Audio.BufferSize, 2);
    EXPECT_EQ(g_settings.System.RunAhead, 2);
    EXPECT_EQ(g_settings.Video.VSync, 1);
    EXPECT_EQ(g_settings.DevMode.WindowX, 0);
    EXPECT_EQ(g_settings.Input.InputPluginVer, 0);
    // Over all the resets in this test the display mode is applied once and the input defaults are
    // announced once.
    EXPECT_EQ(host.Calls("ApplyDisplayMode"), 1);
    EXPECT_EQ(host.Calls("InputDefaultsApplied"), 1);
}

// The matcher ignores case and keeps its position between calls, so a code may be typed over
// several frames and an empty frame loses nothing. A wrong character sets the position to 0 and is
// itself used up: after "q7vx3m" a wrong 'q' starts nothing, and the "7vx3mp" behind it fails,
// while a second 'q' begins a new match. A full match returns the track and also goes back to 0.
TEST(MenuAbout, CodesMatchAcrossFramesAndAWrongCharacterStartsAgain)
{
    struct SCase {
        const char* code;
        std::vector<std::wstring> frames;
        u32 track;  // of the last frame
    };
    const SCase cases[] = {
        {"q7vx3mp", {L"q7vx3mp"}, 1},
        {"q7vx3mp", {L"Q7VX3MP"}, 1},
        {"q7vx3mp", {L"q7v", L"x3", L"mp"}, 1},
        {"q7vx3mp", {L"q7vx3mq7vx3mp"}, 0},  // the wrong 'q' is not taken as the code's first character
        {"q7vx3mp", {L"q7vx3mqq7vx3mp"}, 1},
        {"q7vx3mp", {L"q7v\u00e9x3mp"}, 0},
        {"plinthorex", {L"xxplinthorex"}, 2},
        {"plinthorex", {L"plinth", L"", L"orex"}, 2},
    };
    for (const SCase& c : cases) {
        SMenuCodeMatch m{c.code, std::strcmp(c.code, "plinthorex") ? 1u : 2u, 0};
        // Overwritten by each frame, so a match reported too early, before the last frame, does
        // not count.
        u32 got = 0;
        for (const std::wstring& f : c.frames) got = Menu_MatchCode(&m, f.data(), f.size());
        EXPECT_EQ(got, c.track) << c.code << " " << c.frames.size();
        EXPECT_EQ(m.position, 0u) << c.code;
    }
}

TEST(MenuAbout, TheVersionGoesInAtItsPlaceAndNothingElseIsAFormat)
{
    // Builds the text as UTF-16 little endian behind its byte order mark, so 'K' becomes 4B 00,
    // and ends it with a zero unit.
    auto bytes = [](const std::u16string& text) {
        std::vector<u8> b = {0xFF, 0xFE};
        for (char16_t u : text) {
            b.push_back(static_cast<u8>(u & 0xFF));
            b.push_back(static_cast<u8>(u >> 8));
        }
        b.push_back(0);
        b.push_back(0);
        return b;
    };
    const auto plain = bytes(u"Korvane %ls\n100% %s %n %d");
    // The size passed includes the byte order mark but not the closing zero unit, hence the minus
    // 2. Only "%ls" is replaced; the other percent signs must come out as they are, which they
    // would not if the text were handed to a printf function.
    EXPECT_EQ(Menu_FormatAbout(plain.data(), static_cast<u32>(plain.size() - 2), L"1.2"), L"Korvane 1.2\n100% %s %n %d");
    const auto none = bytes(u"no version");
    EXPECT_EQ(Menu_FormatAbout(none.data(), static_cast<u32>(none.size() - 2), L"1.2"), L"no version");
    // No text at all gives an empty string rather than a failure.
    EXPECT_EQ(Menu_FormatAbout(nullptr, 0, L"1.2"), L"");
}

TEST_F(MenuTriggers, AboutShowsTheVersionStartsTracksAndOpensTheWebPageOnBack)
{
    Run("About");
    EXPECT_EQ(ui->promptKind, kPromptKind_OkWeb);
    EXPECT_NE(PromptText().find(L"9.87-TEST"), std::wstring::npos);
    EXPECT_EQ(PromptText().find(L"%ls"), std::wstring::npos);
    // The code arrives in two turns, so the match position has to survive from one prompt input to
    // the next.
    ui->textInputQueue = {L'q', L'7', L'v'};
    Answer(0);
    ui->textInputQueue = {L'x', L'3', L'm', L'p'};
    Answer(0);
    EXPECT_EQ(ui->trackKind, 1);
    EXPECT_TRUE(PromptOpen());
    // In this prompt Back is the web button: it opens the page and closes the prompt, where
    // elsewhere it only declines.
    Answer(kMenuInput_Back);
    EXPECT_EQ(host.Calls("OpenWebPage"), 1);
    EXPECT_EQ(ui->trackKind, 0);  // closing the prompt stops the track
    EXPECT_FALSE(PromptOpen());
}

TEST_F(MenuTriggers, ExitTwicePostsOneClose)
{
    Run("Exit");
    Run("Exit");
    EXPECT_EQ(host.closeMessages, 1);
    EXPECT_TRUE(host.exitRequested);
}

TEST_F(MenuTriggers, NetTriggersRequestTheirModes)
{
    // Disconnect comes last on purpose: the mode is then 1 from listening, so the 0 must have been
    // written by the trigger and cannot be a leftover initial value.
    const std::pair<const char*, s32> cases[] = {{"NetConnect", 2}, {"NetListen", 1}, {"NetDisconnect", 0}};
    for (const auto& c : cases) {
        Run(c.first);
        EXPECT_EQ(host.netMode, c.second) << c.first;
    }
}

TEST_F(MenuTriggers, RecalibrationCountsDownAndBackCancels)
{
    host.now = 1000.0;
    Run("InputRecalibrate");
    EXPECT_EQ(ui->promptKind, kPromptKind_Cancel);
    // 500 ms into the countdown the number is still 3; at 4000, after 3000 ms, it has run out.
    host.now = 1500.0;
    EXPECT_EQ(PromptText(), Text(L"STR_RECALIBRATE_MESSAGE") + L"\n***(color=[0.0,1.0,0.0])*3***(color=default)*");
    Answer(kMenuInput_Accept);  // does not cancel
    host.now = 4000.0;
    // Called for its effect: asking for the text after the time is up is what performs the
    // recalibration, posts the notice and closes the prompt.
    PromptText();
    EXPECT_EQ(host.Calls("InputRecalibrate"), 1);
    EXPECT_EQ(LastNotice(), Text(L"STR_RECALIBRATE_CONFIRM"));
    EXPECT_FALSE(PromptOpen());

    SetUp();
    host.now = 0.0;
    Run("InputRecalibrate");
    Answer(kMenuInput_Back);
    // The text may still be asked for after Back, now and once the time has passed; neither call
    // may bring the countdown back to life.
    PromptText();
    EXPECT_FALSE(PromptOpen());
    host.now = 5000.0;
    PromptText();
    EXPECT_EQ(host.Calls("InputRecalibrate"), 0);
}

TEST_F(MenuTriggers, MenuJumpsSelectTheirNodes)
{
    CKorvaneMenuTree* tree = ui->tree;
    // The index is used to look up nodes below, so a menu without this node must stop the test
    // here.
    ASSERT_GE(tree->resumeNode, 0);
    Run("MainMenu");
    EXPECT_EQ(tree->selection, tree->resumeNode);
    // The jump also records the node as its parent's remembered child, so the path above the
    // selection agrees with it.
    EXPECT_EQ(tree->Node(tree->Node(tree->resumeNode)->parent)->rememberedChild, tree->resumeNode);
    Run("QuickMenu");
    EXPECT_EQ(tree->selection, tree->quickMenuNode);
    Run("Resume");
    EXPECT_TRUE(Closing());
    EXPECT_EQ(ui->closeTime, 0.0);
    // Updates are never looked for; the debugger is named only while one is attached.
    Run("CheckForUpdates");
    EXPECT_EQ(PromptText(), Text(L"STR_DEV_NOUPDATECHECK"));
    // Closes the first message so that the next text read comes from the second run.
    ui->ClosePrompt();
    host.debuggerAttached = true;
    Run("CheckForUpdates");
    EXPECT_EQ(PromptText(), Text(L"STR_DEV_NOUPDATEDEBUGGER"));
}

// The key paths the program check (tests/app/win32/korvane_dev_menu.py) types blind, the menu being undrawn
// there: each lands on its item in the shipped menu with software loaded and undo kept, the menu keeping its
// selection from one opening to the next.
TEST_F(MenuTriggers, TheProgramChecksKeyPathsReachTheirItems)
{
    // A kept undo lets SaveState run without its overwrite question, so one Enter is enough on
    // that item.
    g_settings.System.StateUndoCount = 5;
    CKorvaneMenuTree* tree = ui->tree;
    // Clearing all flags drops a menu or prompt that is still closing, while the tree and its
    // selection stay as the last step left them.
    auto open = [&]() {
        ui->stateFlags = 0;
        ui->OpenMenu();
    };
    auto text = [&]() -> std::wstring {
        const auto* n = tree->Node(tree->selection);
        return n && n->text ? n->text : L"";
    };
    auto press = [&](const std::string& keys) {
        for (char k : keys) {
            const u32 in = k == 'D' ? kMenuInput_Down : k == 'U' ? kMenuInput_Up : k == 'R' ? kMenuInput_Right
                         : k == 'E' ? kMenuInput_Accept : kMenuInput_Leave;
            // An open prompt takes the keys before the menu does, so the second Enter on the undo
            // item answers its question.
            if (PromptOpen()) Answer(in);
            else tree->HandleInput(ui.get(), in, in);
        }
    };
    struct SStep {
        bool open;            // the menu is opened first
        const char* keys;     // then these keys (before the last Enter)
        const wchar_t* lands; // land on this item, then Enter
    };
    // The rows depend on their order, as each path begins where the one before ended: "U" goes
    // from Save up to Load, and "DD" from there passes Save to reach Undo. Moving, adding or
    // removing an item in the shipped menu can change these paths.
    const SStep steps[] = {
        {true, "DDD", L"STR_MENU_SAVE_STATE"},     {true, "U", L"STR_MENU_LOAD_STATE"},
        {true, "DD", L"STR_MENU_UNDO_STATE_OP"},   {true, "D", L"STR_MENU_START_REC"},
        {true, "LED", L"STR_MENU_STOP_REC"},       {false, "D", L"STR_MENU_PLAY_REC"},
        {true, "LDEDDD", L"STR_SETTING_VSYNC"},    {true, "UEDDDEDD", L"STR_MOUNTING_RUNMOUNT"},
        {true, "LLDDDDDD", L"STR_MENU_EXIT"},
    };
    for (const SStep& s : steps) {
        if (s.open) open();
        press(s.keys);
        EXPECT_EQ(text(), Text(s.lands)) << s.keys;
        if (!std::wcscmp(s.lands, L"STR_SETTING_VSYNC")) {
            // A setting is changed with right and left instead of Enter; these three keys must
            // leave VSync at 0, which is checked at the end.
            press("RLL");
            continue;
        }
        press("E");
        if (!std::wcscmp(s.lands, L"STR_MENU_UNDO_STATE_OP")) press("E");  // the question
        // The recording's items swap places.
        if (!std::wcscmp(s.lands, L"STR_MENU_START_REC")) host.recording = true;
        if (!std::wcscmp(s.lands, L"STR_MENU_STOP_REC")) host.recording = false;
        // One turn without keys before the next path, after the recording state may have changed.
        tree->HandleInput(ui.get(), 0, 0);
    }
    EXPECT_EQ(g_settings.Video.VSync, 0);
    // Save, load and undo once each. The 4 below is made of two recording toggles (start and
    // stop), one playback and one software load from the mount item.
    EXPECT_EQ(host.Calls("SaveState") + host.Calls("LoadState") + host.Calls("UndoStateOp"), 3);
    EXPECT_EQ(host.Calls("ToggleRecording") + host.Calls("PlayMovie") + host.Calls("LoadSoftware"), 4);
    EXPECT_EQ(host.closeMessages, 1);
}

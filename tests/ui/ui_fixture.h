#pragma once
// The UI manager under test: a recording video table, a fake clock, default UI settings, no runner (tests that
// need software running make a runner whose thread never steps).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/input/input_poll.h"
#include "app/runner_control.h"
#include "tests/app/fake_runner_control.h"
#include "app/config/settings.h"
#include "machine/system.h"
#include "tests/ui/synthetic_font.h"
#include "tests/ui/ui_test_video.h"
#include "ui/strings.h"
#include "ui/menu/menu_tree.h"
#include "ui/ui_manager.h"

// The manager's own tests drive trees of their own: the shipped menu is taken out first.
inline void EmptyTree(CKorvaneMenuTree* tree) {
    static const char kNoMenu[] = "{\"KorvaneMenu\": {}}";
    tree->LoadDefinition(kNoMenu, sizeof(kNoMenu) - 1, nullptr);
}

// The runner as the UI sees it: software loaded or not, and how often the visible area was put back.
class CFakeRunnerControl : public CRecordingRunnerControl {
public:
    void RestoreVisibleArea() override {
        CRecordingRunnerControl::RestoreVisibleArea();
        ++areaRestores;
    }
    int areaRestores = 0;
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_settings.Video.UIScale = 1.0f;
        g_settings.Video.ContentScale = 1.0f;
        g_settings.Video.ScreenFilter = 0;
        g_settings.Input.TouchUI = 0;
        g_settings.Input.TouchOverlay = 0;
        g_settings.Input.AcceptOnTap = 1;
        g_settings.Input.OLAnchor = 0;
        g_settings.Input.OLScale = 1.0f;
        g_inputPoll.suppressMenuButtons = false;
        // Every test starts from the same random sequence, the embedded blobs and the host mixer.
        g_uiRandomSeed = 0;
        g_introBlobs = Intro_EmbeddedBlobs();
        g_uiMixer = Ui_HostMixer();
        g_fakeNowMs = 1000.0;
        ui = std::make_unique<CKorvaneUIManager>(nullptr);
        ui->runner = &runner;
        EmptyTree(ui->tree);
        ui->clock = FakeClock;
        ui->lastFrameMs = g_fakeNowMs;
    }

    void TearDown() override {
        ui.reset();
        table.reset();
        g_introBlobs = Intro_EmbeddedBlobs();
        g_uiMixer = Ui_HostMixer();
    }

    // Software "running": the menu may close.
    void StartSoftware() { runner.view.exists = runner.view.softwareLoaded = true; }

    // One frame ms after the last one.
    void Frame(f64 ms) {
        g_fakeNowMs += ms;
        ui->DrawFrame(&video.record, nullptr, g_fakeNowMs);
    }

    // One main-loop turn: input with the given keys held (and player 1's pad read through the input plug-in when
    // one is given), then a frame ms later.
    u32 Turn(std::initializer_list<u8> keys, f64 ms, const SPluginInterface* input = nullptr) {
        u8 state[256] = {};
        for (u8 k : keys) state[k] = 0x80;
        u32 closed = 0;
        u64 functions = 0;
        ui->UpdateInput(&closed, &functions, state, input);
        Frame(ms);
        return closed;
    }

    // A string table of the given strings-file lines with the test font of boxes (8 units a character, ink
    // 11 high), given to the manager.
    void UseStrings(const std::wstring& lines) {
        const std::wstring dir = synthetic_font::ScratchDir(L"ui_manager");
        synthetic_font::WriteStrings(dir + L"strings.txt", lines);
        table = std::make_unique<CKorvaneStrings>((dir + L"strings.txt").c_str(), &glyphs);
        ASSERT_NE(table->FontHeader(), nullptr);
        ui->strings = table.get();
    }

    // Opens the menu without the intro.
    void OpenMenuNow() {
        ui->stateFlags |= kUiState_NoIntro;
        ui->OpenMenu();
    }

    SRecordingVideo video;
    synthetic_font::CBoxGlyphs glyphs;
    std::unique_ptr<CKorvaneStrings> table;
    CFakeRunnerControl runner;
    std::unique_ptr<CKorvaneUIManager> ui;
};

// A prompt input callback that records every (held, pressed) pair it is given, with the held time of Down.
struct SInputLog {
    struct SEntry {
        u32 held, pressed;
        f64 heldDownMs;
    };
    std::vector<SEntry> entries;
    static bool Record(CKorvaneUIManager* ui, u32 held, u32 pressed, void* user) {
        static_cast<SInputLog*>(user)->entries.push_back({held, pressed, ui->repeatHeld[1]});
        return false;
    }
};

// Notifications, the status label and the modal prompt.
#include <cwchar>
#include <string>
#include <thread>

#include "tests/ui/ui_fixture.h"

namespace {

TEST_F(UiTest, FourShownSixKeptOldestDropped) {
    for (int i = 0; i < 7; ++i) {
        g_fakeNowMs += 10.0;
        ui->Notify(L"notice %d", i);
    }
    ASSERT_EQ(ui->notifications.size(), 4u);
    EXPECT_EQ(ui->notifications.front().text, L"notice 3");
    EXPECT_EQ(ui->notifications.back().text, L"notice 6");
    EXPECT_EQ(ui->notifications.back().timeMs, g_fakeNowMs);
    ASSERT_EQ(ui->history.size(), 6u);
    EXPECT_EQ(ui->history.front().text, L"notice 1");
}

TEST_F(UiTest, DisplayTimeGrowsWithTheLastTwoTexts) {
    struct SCase {
        size_t first, second;
        f64 expected;
    };
    // Sum of the last two lengths past 40 adds 75 ms a character, at most 3000.
    const SCase cases[] = {{10, 30, 3000.0}, {10, 31, 3075.0}, {30, 60, 6000.0}, {0, 41, 3075.0}};
    for (const SCase& c : cases) {
        ui = std::make_unique<CKorvaneUIManager>(nullptr);
        ui->clock = FakeClock;
        if (c.first) ui->Notify(L"%ls", std::wstring(c.first, L'a').c_str());
        ui->Notify(L"%ls", std::wstring(c.second, L'b').c_str());
        EXPECT_EQ(ui->notifyDisplayMs, c.expected) << c.first << "+" << c.second;
    }
}

TEST_F(UiTest, PanelStaysUpForANewNoticeAndEmptiesWhenItsTimePassed) {
    ui->Notify(L"first");
    EXPECT_EQ(ui->panelStartMs, g_fakeNowMs);
    g_fakeNowMs += 1000.0;
    ui->Notify(L"second");
    // Already up: it restarts fully visible (200 ms into its fade-in).
    EXPECT_EQ(ui->panelStartMs, g_fakeNowMs - 200.0);
    const f64 start = ui->panelStartMs;
    g_fakeNowMs = start + 2999.0;
    ui->DrawFrame(&video.record, nullptr, g_fakeNowMs);
    EXPECT_EQ(ui->notifications.size(), 2u);
    g_fakeNowMs = start + 3000.0;
    ui->DrawFrame(&video.record, nullptr, g_fakeNowMs);
    EXPECT_TRUE(ui->notifications.empty());
    EXPECT_EQ(ui->history.size(), 2u);
    // Long after: a new panel starts from its fade-in.
    g_fakeNowMs += 10000.0;
    ui->Notify(L"third");
    EXPECT_EQ(ui->panelStartMs, g_fakeNowMs);
}

TEST_F(UiTest, PanelRunsAlongTheBottomOfTheUiWithItsTimeStamps) {
    UseStrings(L"STR_X \"x\"\n");
    video.height = 600.0f;  // not 480: the panel follows the UI's height
    Frame(16.0);
    ui->Notify(L"saved");
    video.Clear();
    Frame(50.0);  // 50 ms into the fade-in
    const SRecordedCall* box = video.Last("DrawQuad");
    ASSERT_NE(box, nullptr);
    const f32 textHeight = 11.0f;
    EXPECT_EQ(box->values[0], 4.0f);
    EXPECT_FLOAT_EQ(box->values[1], 600.0f - (textHeight + 12.0f) - 4.0f);
    EXPECT_EQ(box->values[2], 640.0f - 8.0f);
    EXPECT_FLOAT_EQ(box->values[7], 0.85f * 0.25f) << "the panel fades in over 200 ms";
    // "[00:00:01] saved": the stamp and the text, one quad a character but the space.
    const SRecordedCall* chars = video.Last("DrawChars");
    ASSERT_NE(chars, nullptr);
    EXPECT_EQ(chars->values.size() / 2, std::wstring(L"[00:00:01]saved").size());
}

TEST_F(UiTest, NotifyCutsLongTextsAndTakesTextsAsData) {
    const std::wstring longText(5000, L'x');
    ui->Notify(L"%ls", longText.c_str());
    EXPECT_EQ(ui->notifications.back().text.size(), 4095u);
    // A text from outside passed through Ui_NotifyText is never a format.
    g_ui = ui.get();
    Ui_NotifyText(L"100%s %n done");
    g_ui = nullptr;
    EXPECT_EQ(ui->notifications.back().text, L"100%s %n done");
}

TEST_F(UiTest, NotifyFromAnotherThreadWhileTheManagerIsReplaced) {
    g_ui = new CKorvaneUIManager(nullptr);
    std::thread notifier([] {
        for (int i = 0; i < 2000; ++i) Ui_NotifyText(L"from the runner");
    });
    for (int i = 0; i < 50; ++i) Ui_ReplaceManager(new CKorvaneUIManager(nullptr));
    notifier.join();
    Ui_ReplaceManager(nullptr);
    EXPECT_EQ(g_ui, nullptr);
}

TEST_F(UiTest, PromptClosesOnceAndFadesOut) {
    OpenMenuNow();
    static const wchar_t kText[] = L"Are you sure?";
    ui->OpenPrompt(Ui_PromptTextFromArg, Ui_PromptDismissInput, const_cast<wchar_t*>(kText), kPromptKind_OkCancel);
    Frame(16.0);
    Frame(16.0);
    EXPECT_EQ(ui->promptTime, 0.0);
    EXPECT_FALSE(Ui_PromptDismissInput(ui.get(), 0, kMenuInput_Down, nullptr));
    EXPECT_TRUE(Ui_PromptDismissInput(ui.get(), 0, kMenuInput_Accept, nullptr));
    EXPECT_TRUE(ui->stateFlags & kUiState_PromptClosing);
    const f64 closedAt = ui->promptTime;
    EXPECT_EQ(closedAt, ui->menuTime);
    Frame(16.0);
    // A second dismissal while it fades changes nothing.
    EXPECT_TRUE(Ui_PromptDismissInput(ui.get(), 0, kMenuInput_Back, nullptr));
    EXPECT_EQ(ui->promptTime, closedAt);
    for (int i = 0; i < 8; ++i) Frame(16.0);
    EXPECT_FALSE(ui->stateFlags & (kUiState_PromptOpen | kUiState_PromptClosing));
}

TEST_F(UiTest, PromptTextAddsHintLinesOnlyForBoundControls) {
    static const wchar_t kText[] = L"Restore the defaults?";
    wchar_t out[kUiTextBufferChars];
    for (u32 kind = kPromptKind_None; kind <= kPromptKind_OkWeb; ++kind) {
        ui->OpenPrompt(Ui_PromptTextFromArg, Ui_PromptDismissInput, const_cast<wchar_t*>(kText), kind);
        ui->BuildPromptText(out, kUiTextBufferChars);
        // Without an input plug-in no control is bound: only the text.
        EXPECT_STREQ(out, kText) << kind;
    }
}

TEST_F(UiTest, PromptIsDrawnCentredOverTheMenu) {
    OpenMenuNow();
    ui->OpenPrompt(nullptr, Ui_PromptDismissInput, nullptr, kPromptKind_Ok);
    // Frames at menu times 0, 50, ... 300: the prompt and the menu have faded in.
    for (int i = 0; i < 7; ++i) Frame(50.0);
    const SRecordedCall* origin = video.Last("GetCenteredOrigin");
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->values[0], 450.0f + 32.0f);  // the minimum width and its margins
    EXPECT_EQ(origin->values[1], 24.0f);
    const SRecordedCall* box = video.Last("DrawQuad");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->values[0], (640.0f - 482.0f) / 2.0f);
    // Opaque once faded in: the menu's texts behind the box would show through the prompt's own text.
    EXPECT_EQ(box->values[7], 1.0f) << "top fill alpha";
    EXPECT_EQ(box->values[11], 1.0f) << "bottom fill alpha";
    EXPECT_EQ(ui->promptBox[0], box->values[0]) << "the box is reported where it is drawn";
}

TEST_F(UiTest, StatusLabelShowsForASecondAfterItsLastRequest) {
    ui->ShowStatusLabel([](wchar_t* out, CKorvaneUIManager*, void*) { wcscpy(out, L"REC"); });
    EXPECT_EQ(ui->statusAnchor, 3u);
    EXPECT_EQ(ui->statusScale, 1.25f);
    EXPECT_EQ(ui->statusUntilMs, ui->lastFrameMs + 1000.0);
    const f64 from = ui->statusFromMs;
    Frame(500.0);
    ui->ShowStatusLabel(ui->statusText);
    EXPECT_EQ(ui->statusFromMs, from) << "still showing: it does not fade in again";
    Frame(1500.0);
    ui->ShowStatusLabel(ui->statusText);
    EXPECT_EQ(ui->statusFromMs, ui->lastFrameMs);
}

}  // namespace

// Main-thread cost of one full UI frame: the menu open, four notifications and a kind-2 prompt, drawn through
// the recording video table with the test font.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/config/settings.h"
#include "tests/ui/synthetic_font.h"
#include "tests/ui/ui_test_video.h"
#include "ui/strings.h"
#include "ui/ui_manager.h"

namespace {

void BM_UiFullFrame(benchmark::State& state) {
    g_settings.Video.UIScale = 1.0f;
    g_settings.Input.TouchUI = 0;
    const std::wstring dir = synthetic_font::ScratchDir(L"bench_ui_frame");
    synthetic_font::WriteStrings(dir + L"strings.txt",
                                 L"STR_MENU_INPUT_ACCEPT \"Accept\"\nSTR_MENU_INPUT_CANCEL \"Cancel\"\n");
    synthetic_font::CBoxGlyphs glyphs;
    CKorvaneStrings strings((dir + L"strings.txt").c_str(), &glyphs);
    SRecordingVideo video;
    CKorvaneUIManager ui(&strings);
    ui.clock = FakeClock;
    ui.stateFlags |= kUiState_NoIntro;
    ui.OpenMenu();
    for (int i = 0; i < 4; ++i) ui.Notify(L"Notice number %d: the state was saved to slot %d.", i, i);
    static const wchar_t kQuestion[] = L"Restore every setting to its default? This cannot be undone.";
    ui.OpenPrompt(Ui_PromptTextFromArg, Ui_PromptDismissInput, const_cast<wchar_t*>(kQuestion),
                  kPromptKind_OkCancel);
    f64 now = g_fakeNowMs;
    for (auto _ : state) {
        now += 16.0;
        // Keep the notices up and the menu fully open.
        ui.panelStartMs = now - 1000.0;
        video.Clear();
        ui.DrawFrame(&video.record, &strings, now);
    }
}
BENCHMARK(BM_UiFullFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

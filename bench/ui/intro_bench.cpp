// Main-thread cost of one intro frame on the title page (stage 9): the fire and sparkle passes, the canvas
// upload, the title texts with the press line, and (argument 1) the late December theme's animation with its
// sparks, drawn through the recording video table with the test font.
#include <benchmark/benchmark.h>

#include "app/config/settings.h"
#include "tests/ui/synthetic_font.h"
#include "tests/ui/ui_test_video.h"
#include "ui/strings.h"
#include "ui/ui_manager.h"

namespace {

void BM_IntroTitleFrame(benchmark::State& state) {
    g_settings.Video.UIScale = 1.0f;
    g_settings.Input.TouchUI = 1;  // the press line without an input plug-in
    const std::wstring dir = synthetic_font::ScratchDir(L"bench_intro");
    synthetic_font::WriteStrings(dir + L"strings.txt", L"STR_TOUCHANY \"Touch the screen\"\n");
    synthetic_font::CBoxGlyphs glyphs;
    CKorvaneStrings strings((dir + L"strings.txt").c_str(), &glyphs);
    SRecordingVideo video;
    CKorvaneUIManager ui(&strings);
    ui.clock = FakeClock;
    ui.dateTheme = state.range(0) ? kDateTheme_Dec25to26 : kDateTheme_None;
    ui.OpenMenu();
    f64 now = g_fakeNowMs;
    // Up to the title page and past the 10 s after which the theme animates.
    while (ui.introStage < kIntroStageTitle || ui.stageTime < 11000.0) {
        now += 50.0;
        video.Clear();
        ui.DrawFrame(&video.record, &strings, now);
    }
    for (auto _ : state) {
        now += 16.0;
        video.Clear();
        ui.DrawFrame(&video.record, &strings, now);
    }
    g_settings.Input.TouchUI = 0;
}
BENCHMARK(BM_IntroTitleFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

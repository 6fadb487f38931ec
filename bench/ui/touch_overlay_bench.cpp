// Main-thread cost of the touch overlay per frame: a landscape screen with two fingers on the pad, labels and
// shadows on, drawn through the recording video table. The textures and the shadow atlas are made on the
// first frame only; the second benchmark makes them every iteration (what a change of the shadow settings
// costs once).
#include <benchmark/benchmark.h>

#include "app/input/touch_input.h"
#include "app/config/settings.h"
#include "tests/core/media/fake_video.h"
#include "tests/ui/synthetic_font.h"
#include "tests/ui/ui_test_video.h"
#include "ui/strings.h"
#include "ui/ui_manager.h"

namespace {

void SetUpOverlay() {
    Cfg_InitInputDefaults(&g_settings.Input);
    g_settings.Video.UIScale = 1.0f;
    g_settings.Input.TouchUI = 1;
    g_settings.Input.TouchOverlay = 1;
    Input_ClearTouchPoints(&g_touch);
    for (u32 i = 0; i < 2; ++i) {
        STouchPoint& p = g_touch.points[g_touch.count++];
        p = STouchPoint{};
        p.id = i + 1;
        p.x = p.startX = i ? 120.0f : 1150.0f;
        p.y = p.startY = i ? 500.0f : 460.0f;
        p.radius = 4.0f;
    }
}

void BM_TouchOverlayFrame(benchmark::State& state) {
    SetUpOverlay();
    const std::wstring dir = synthetic_font::ScratchDir(L"bench_touch_overlay");
    synthetic_font::WriteStrings(dir + L"strings.txt",
                                 L"STR_EMUBUTTON3 \"Pause\"\nSTR_EMUBUTTON4 \"Option\"\nSTR_EMUBUTTON37 \"Menu\"\n");
    synthetic_font::CBoxGlyphs glyphs;
    CKorvaneStrings strings((dir + L"strings.txt").c_str(), &glyphs);
    CFakeVideo textures;
    SRecordingVideo video;
    video.width = 1280.0f;
    video.height = 720.0f;
    CKorvaneUIManager ui(&strings);
    ui.clock = FakeClock;
    ui.portrait = 0;
    Touch_UpdatePointers(&ui);
    Touch_DrawOverlay(&ui, &video.record);
    for (auto _ : state) {
        g_fakeNowMs += 16.0;
        video.Clear();
        Touch_UpdatePointers(&ui);
        Touch_DrawOverlay(&ui, &video.record);
    }
    state.counters["meshes"] = static_cast<double>(video.Count("DrawMesh"));
    Input_ClearTouchPoints(&g_touch);
}
BENCHMARK(BM_TouchOverlayFrame)->Unit(benchmark::kMicrosecond);

void BM_TouchOverlayTextures(benchmark::State& state) {
    SetUpOverlay();
    CFakeVideo textures;
    SRecordingVideo video;
    CKorvaneUIManager ui(nullptr);
    ui.clock = FakeClock;
    for (auto _ : state) {
        ui.ReleaseTouchImages();
        Touch_DrawOverlay(&ui, &video.record);
        video.Clear();
    }
    Input_ClearTouchPoints(&g_touch);
}
BENCHMARK(BM_TouchOverlayTextures)->Unit(benchmark::kMillisecond);

}  // namespace

// Main-thread cost of drawing the open menu at its deepest shipped directory: the UI manager's frame with the
// shipped menu and English strings (the test font's boxes for glyphs) through the recording video table.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/config/settings.h"
#include "core/text.h"
#include "tests/ui/synthetic_font.h"
#include "tests/ui/ui_test_video.h"
#include "ui/menu/menu_tree.h"
#include "ui/strings.h"
#include "ui/ui_manager.h"

namespace {

// The deepest node every one of whose ancestors the menu shows.
s32 DeepestShownNode(CKorvaneMenuTree& tree)
{
    s32 best = -1;
    for (s32 i = 0; i < tree.builtNodeCount; ++i) {
        CKorvaneMenuTree::SNode* n = tree.Node(i);
        bool shown = n->text != nullptr;
        for (CKorvaneMenuTree::SNode* a = n; shown && a && a->parent >= 0; a = tree.Node(a->parent))
            shown = tree.IsNodeEnabled(a);
        if (shown && (best < 0 || n->depth > tree.Node(best)->depth)) best = i;
    }
    return best;
}

void BM_MenuDrawDeepest(benchmark::State& state)
{
    g_settings.Video.UIScale = 1.0f;
    g_settings.Input.TouchUI = 0;
    std::ifstream in(KORV_SOURCE_DIR "/app/win32/strings/strings_en.txt.in", std::ios::binary);
    const std::string utf8((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring units;
    Str_Utf8ToWString(units, utf8);
    const std::wstring dir = synthetic_font::ScratchDir(L"bench_menu_draw");
    synthetic_font::WriteStrings(dir + L"strings_en.txt", units);
    synthetic_font::CBoxGlyphs glyphs;
    CKorvaneStrings strings((dir + L"strings_en.txt").c_str(), &glyphs);
    SRecordingVideo video;
    CKorvaneUIManager ui(&strings);
    ui.clock = FakeClock;
    ui.tree->selection = DeepestShownNode(*ui.tree);
    if (ui.tree->selection < 0) {
        state.SkipWithError("the shipped menu has no node to select");
        return;
    }
    state.SetLabel("depth " + std::to_string(ui.tree->Node(ui.tree->selection)->depth));
    ui.stateFlags |= kUiState_NoIntro;
    ui.OpenMenu();
    f64 now = g_fakeNowMs;
    for (int i = 0; i < 100; ++i) ui.DrawFrame(&video.record, &strings, now += 16.0);  // sizes settled
    for (auto _ : state) {
        video.Clear();
        ui.DrawFrame(&video.record, &strings, now += 16.0);
    }
    state.counters["items"] = static_cast<double>(ui.tree->drawList.size());
}
BENCHMARK(BM_MenuDrawDeepest)->Unit(benchmark::kMicrosecond);

}  // namespace

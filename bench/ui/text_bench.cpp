// The text stack's speed: laying out and emitting 2,000 glyphs of mixed markup (colour switches, scale,
// column stops and inline icons) on a font atlas, and a whole atlas rebuild from a font of boxes (the
// distance fields of every glyph of the base set, packing, levels, deflate and the file).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "tests/core/media/fake_video.h"
#include "tests/ui/synthetic_font.h"
#include "ui/font_cache.h"
#include "ui/strings.h"

namespace {

// About 2,000 glyphs: lines of a label, a yellow value, a column stop, an icon and a smaller note.
std::wstring MixedText() {
    std::wstring t;
    for (int line = 0; line < 53; ++line) {
        t += L"Setting ";
        t += std::to_wstring(line);
        t += L": ***(color=[1.0,1.0,0.0])*value of the item***(color=default)* ***(setx=60.0)*";
        t += L"***(cglyph=3)* ***(scale=0.85)*press to change***(scale=1.0)*\n";
    }
    return t;
}

void BM_LayoutMixedMarkup(benchmark::State& state) {
    CFakeVideo video;
    const std::wstring dir = synthetic_font::ScratchDir(L"bench");
    synthetic_font::WriteStrings(dir + L"s.txt", L"STR_A \"a\"");
    synthetic_font::CBoxGlyphs glyphs;
    CKorvaneStrings table((dir + L"s.txt").c_str(), &glyphs);
    const std::wstring text = MixedText();
    const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    u32 glyphsLaid = 0;
    for (auto _ : state) {
        u32 n = 0;
        const SDrawChar* q = table.LayoutText(&n, 10.0f, 20.0f, text.c_str(), 1.0f, 1.0f, 0.0f, white,
                                              kTextFlag_TopOrigin, kTextAlign_Left, 600.0f);
        benchmark::DoNotOptimize(q);
        glyphsLaid = n;
    }
    state.counters["glyphs"] = glyphsLaid;
    state.SetItemsProcessed(state.iterations() * glyphsLaid);
}
BENCHMARK(BM_LayoutMixedMarkup)->Unit(benchmark::kMicrosecond);

void BM_RebuildAtlasOfBoxes(benchmark::State& state) {
    const std::wstring dir = synthetic_font::ScratchDir(L"bench_atlas");
    synthetic_font::WriteStrings(dir + L"s.txt", L"STR_A \"\x00E9\x0416\x0436\"");
    synthetic_font::CBoxGlyphs glyphs;
    for (auto _ : state) {
        std::filesystem::remove(synthetic_font::FullPath(dir + L"s.korvfc"));
        CKorvaneStrings table((dir + L"s.txt").c_str(), &glyphs);
        benchmark::DoNotOptimize(table.FontHeader());
    }
}
BENCHMARK(BM_RebuildAtlasOfBoxes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

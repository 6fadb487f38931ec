// Sequential sector reads from a cue image and from ".korvimg", and the writer's speed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cd/disc_writer.h"
#include "cd/image_generic.h"
#include "cd/image_kvi.h"

namespace {

// Times sequential sector reads of one synthetic disc through two image readers, and the
// conversion that makes the second format. The fixture is a bin and cue pair written once per
// process; the cue benchmark reads it directly, while the other two convert it first. The writer's
// options sit in globals that outlast a benchmark, so both converting benchmarks set them before
// they start.
constexpr u32 kSectors = 4000;

// Stands in for the menu during a conversion: it shows nothing and keeps the prompt's input
// callback, so that ConvertOnce can answer the prompt itself.
class CBenchUi final : public IDiscUiManager {
public:
    void Notify(const wchar_t*) override {}
    std::wstring GetString(const char* key) override { return std::wstring(key, key + std::strlen(key)); }
    void OpenPrompt(PromptTextFn, PromptInputFn i, void*, s32) override { input = i; }
    void DismissPrompt() override {}
    PromptInputFn input = nullptr;
};

std::string FixtureDir() {
    static const std::string dir = [] {
        const std::filesystem::path p = std::filesystem::temp_directory_path() / "korv_cd_bench";
        std::filesystem::create_directories(p);
        // Half of each sector repeats a short text, half varies: roughly how game data
        // compresses; every 50th sector is silence.
        std::vector<u8> bytes(size_t(kSectors) * 2352);
        // Fixed nonzero seed: the bytes are the same on every run, and an xorshift state of zero
        // would stay zero.
        u64 x = 88172645463325252ull;
        for (u32 s = 0; s < kSectors; ++s) {
            u8* sector = &bytes[size_t(s) * 2352];
            // Skipped sectors keep the vector's zeros: 0, 50, ... 3950, 80 of the 4000.
            if (s % 50 == 0) continue;
            for (u32 i = 0; i < 2352; ++i) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                // The text has 18 characters, so i % 18 never reaches its terminating null.
                sector[i] = i < 1176 ? u8("KORVANE DISC DATA "[i % 18]) : u8(x);
            }
        }
        FILE* f = std::fopen((p / "bench.bin").string().c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        f = std::fopen((p / "bench.cue").string().c_str(), "wb");
        std::fputs("FILE bench.bin BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n", f);
        std::fclose(f);
        return p.string();
    }();
    return dir;
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

bool ConvertOnce(const std::string& dir) {
    const std::string out = dir + "/bench.korvimg";
    // Without this, a file left by an earlier run could pass for this one's output.
    std::remove(out.c_str());
    CBenchUi ui;
    Disc_ConvertImage(&ui, nullptr, Wide(dir + "/bench.cue").c_str());
    while (!DiscImg_IsFinished() && !DiscImg_HasFailed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Read before Back is sent, so the result can't depend on what the callback does.
    const bool ok = !DiscImg_HasFailed();
    if (ui.input) ui.input(&ui, nullptr, kMenuInput_Back, nullptr);
    return ok;
}

void BM_CueSequentialRead(benchmark::State& state) {
    SDiscDescription desc;
    if (!desc.LoadFromFile(Wide(FixtureDir() + "/bench.cue").c_str())) return state.SkipWithError("fixture");
    CKorvaneCDImageGeneric image(desc);
    // Addresses count the two-second pregap, 2 * 75 = 150 sectors, so reads run from 150 to 4149
    // and then wrap.
    u32 a = 150;
    for (auto _ : state) {
        image.SeekSector(a);
        benchmark::DoNotOptimize(image.GetSectorData()[100]);
        benchmark::DoNotOptimize(image.GetSubchannelData()[10]);
        if (++a == 150 + kSectors) a = 150;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CueSequentialRead);

// The writer's two preferences, read through its host.
bool s_keepSubchannel = false, s_prePass = false;
void SetWriterOptions(bool keepSubchannel, bool prePass) {
    s_keepSubchannel = keepSubchannel;
    s_prePass = prePass;
    g_discWriterHost.KeepsSubchannel = [] { return s_keepSubchannel; };
    g_discWriterHost.CompressionPrePass = [] { return s_prePass; };
}

void BM_KviSequentialRead(benchmark::State& state) {
    SetWriterOptions(false, true);
    // Converted outside the timed loop, so only reads are measured.
    if (!ConvertOnce(FixtureDir())) return state.SkipWithError("convert");
    auto image = CKorvaneCDImageKVI::Open(Wide(FixtureDir() + "/bench.korvimg").c_str());
    if (!image) return state.SkipWithError("open");
    u32 a = 150;
    for (auto _ : state) {
        image->SeekSector(a);
        benchmark::DoNotOptimize(image->GetSectorData()[100]);
        benchmark::DoNotOptimize(image->GetSubchannelData()[10]);
        if (++a == 150 + kSectors) a = 150;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KviSequentialRead);

// Sectors written per second: the whole image, trailing lead-out area included.
void BM_WriterSectors(benchmark::State& state) {
    SetWriterOptions(state.range(0) != 0, state.range(1) != 0);
    for (auto _ : state)
        if (!ConvertOnce(FixtureDir())) return state.SkipWithError("convert");
    // 150 + 4000 + 6750 = 10900 sectors per conversion.
    state.SetItemsProcessed(state.iterations() * (150 + kSectors + 6750));
}
// Wall time is used because this thread mostly sleeps while it waits, which CPU time would miss.
BENCHMARK(BM_WriterSectors)->Args({0, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

// Host audio: the cost of one emulated frame through the sound path in each interpolation mode, and the
// mixer's real-time factor with eight wave sources.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/audio_out.h"
#include "audio/mixer.h"
#include "audio/resamp.h"
#include "app/config/settings.h"

namespace {

void DiscardQueue(const s16*, u32) {}
u32 NoLag() { return 0; }
const SAudioPluginOut kSink = {DiscardQueue, NoLag, nullptr};

std::vector<s16> Field(u32 values, f64 rate) {
    std::vector<s16> v(values);
    for (u32 i = 0; i < values / 2; ++i) v[2 * i] = v[2 * i + 1] = (s16)(12000 * std::sin(2 * M_PI * 440 * i / rate));
    return v;
}

// One frame of a 44100 Hz machine (735 stereo frames) stretched to 800 frames and queued; microseconds
// per call are the benchmark's time per iteration.
void BM_SubmitFrame(benchmark::State& state) {
    Cfg_InitDefaults(&g_settings);
    g_settings.Audio.AudioInterpolation = (s32)state.range(0);
    g_settings.Audio.LowPassCutoff = 40000;
    Audio_ResetHooks();
    g_audioHooks.isOutputOpen = [] { return true; };
    g_audioHooks.getAudioPlugin = []() -> const SAudioPluginOut* { return &kSink; };
    const auto field = Field(1470, 44100);
    for (auto _ : state) Audio_SubmitFrame(nullptr, field.data(), (u32)field.size(), 44100);
    state.SetLabel(std::string("mode ") + std::to_string(state.range(0)));
    Audio_ResetPathState();
    Audio_ResetHooks();
}
BENCHMARK(BM_SubmitFrame)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// Eight looping mono waves mixed in 10 ms blocks at the plug-in's rate; "rt_factor" is seconds of sound
// mixed per second of work.
void BM_MixerEightWaves(benchmark::State& state) {
    Cfg_InitDefaults(&g_settings);
    Mixer_ResetForTests();
    const u32 rate = (u32)state.range(0);
    for (int s = 0; s < 8; ++s) {
        auto pcm = std::make_shared<std::vector<u8>>(48000 * 2);
        for (u32 i = 0; i < 48000; ++i) {
            const s16 v = (s16)(3000 * std::sin(2 * M_PI * (220 + 55 * s) * i / 48000.0));
            (*pcm)[2 * i] = (u8)v;
            (*pcm)[2 * i + 1] = (u8)((u16)v >> 8);
        }
        Mixer_PlayWave(pcm, pcm->size(), true, nullptr);
    }
    const u32 frames = rate / 100;
    std::vector<s16> out(frames * 2);
    for (auto _ : state) {
        Mixer_Mix(out.data(), frames, rate);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rt_factor"] =
        benchmark::Counter((f64)state.iterations() * frames / rate, benchmark::Counter::kIsRate);
    Mixer_ResetForTests();
}
BENCHMARK(BM_MixerEightWaves)->Arg(48000)->Arg(44100)->Unit(benchmark::kMicrosecond);

}  // namespace

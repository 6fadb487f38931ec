// Host sound sources: FFT sizes 256-8192, the FM chip's clocks per second, a MIDI song and an 8-channel
// module rendered (real-time multiple as a counter: seconds of sound per second of work), and binaural
// rendering of one 128-frame block with the built-in impulse-response set.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/fft.h"
#include "audio/hrtf.h"
#include "audio/midi.h"
#include "audio/mod.h"
#include "audio/ym3812.h"

namespace {

void BM_FftForwardInverse(benchmark::State& state) {
    const u32 n = (u32)state.range(0);
    std::vector<f32> x(n), y(n);
    for (u32 i = 0; i < n; ++i) x[i] = (f32)std::sin(0.01 * i);
    std::vector<VeskComplex> s(n / 2 + 1);
    for (auto _ : state) {
        Fft_Forward(s.data(), x.data(), n);
        Fft_Inverse(y.data(), s.data(), n);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_FftForwardInverse)->RangeMultiplier(2)->Range(256, 8192);

// Nine FM voices keyed on; one iteration is one 48 kHz second of clocks.
void BM_YM3812Second(benchmark::State& state) {
    CKorYM3812 chip;
    for (u32 c = 0; c < 9; ++c) {
        chip.WriteReg((u8)(0x20 + CKorYM3812::kModulatorOffset[c]), 0x21);
        chip.WriteReg((u8)(0x20 + CKorYM3812::kCarrierOffset[c]), 0x21);
        chip.WriteReg((u8)(0x60 + CKorYM3812::kModulatorOffset[c]), 0xF2);
        chip.WriteReg((u8)(0x60 + CKorYM3812::kCarrierOffset[c]), 0xF2);
        chip.WriteReg((u8)(0xC0 + c), 0x0E);
        chip.WriteReg((u8)(0xA0 + c), 0x44);
        chip.WriteReg((u8)(0xB0 + c), (u8)(0x20 | (4 << 2) | 2));
    }
    s64 sum = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < 48000; ++i) {
            chip.Clock();
            sum += chip.Left();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["realtime_x"] = benchmark::Counter((f64)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["clocks_per_s"] = benchmark::Counter((f64)state.iterations() * 48000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_YM3812Second)->Unit(benchmark::kMillisecond);

std::vector<u8> ChordSong() {
    std::vector<u8> trk;
    for (u32 bar = 0; bar < 64; ++bar) {
        for (u32 k = 0; k < 6; ++k) trk.insert(trk.end(), {0x00, 0x90, (u8)(48 + k * 4 + bar % 5), 100});
        for (u32 k = 0; k < 6; ++k) {
            if (k == 0) trk.insert(trk.end(), {0x83, 0x60});  // 480 ticks later
            else trk.push_back(0x00);
            trk.insert(trk.end(), {0x80, (u8)(48 + k * 4 + bar % 5), 0});
        }
    }
    trk.insert(trk.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<u8> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const u32 len = (u32)trk.size();
    f.insert(f.end(), {(u8)(len >> 24), (u8)(len >> 16), (u8)(len >> 8), (u8)len});
    f.insert(f.end(), trk.begin(), trk.end());
    return f;
}

// One iteration is one second of a six-note chord song.
void BM_MidiSecond(benchmark::State& state) {
    auto data = std::make_shared<const std::vector<u8>>(ChordSong());
    auto src = std::make_unique<CKorvaneMidiSource>(data, (u32)data->size());
    std::vector<s16> buf(48000 * 2);
    for (auto _ : state) {
        if (src->IsFinished()) src = std::make_unique<CKorvaneMidiSource>(data, (u32)data->size());
        if (src->Render(buf.data(), 48000) != 48000) state.SkipWithError("the song did not play");
    }
    state.counters["realtime_x"] = benchmark::Counter((f64)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MidiSecond)->Unit(benchmark::kMillisecond);

// Eight channels playing looped samples on every row, with vibrato and volume slides.
std::vector<u8> BusyModule() {
    std::vector<u8> m(1084, 0);
    m[20 + 22] = 0x10;  // sample 1: 8192 bytes, looped whole
    m[20 + 25] = 64;
    m[20 + 28] = 0x10;
    m[950] = 1;
    std::memcpy(&m[1080], "8CHN", 4);
    const u16 periods[8] = {428, 381, 339, 320, 285, 254, 226, 214};
    for (u32 row = 0; row < 64; ++row) {
        for (u32 c = 0; c < 8; ++c) {
            const u16 p = periods[(row + c) % 8];
            const u8 fx = row % 2 ? 0x4 : 0xA;
            m.insert(m.end(), {(u8)(p >> 8), (u8)p, (u8)(0x10 | fx), (u8)(row % 2 ? 0x46 : 0x01)});
        }
    }
    for (u32 i = 0; i < 8192; ++i) m.push_back((u8)(s8)(100 * std::sin(i * 0.19)));
    return m;
}

void BM_ModSecond(benchmark::State& state) {
    auto data = std::make_shared<const std::vector<u8>>(BusyModule());
    CKorvaneMODSource src(data, data->size(), true, nullptr);
    std::vector<s16> buf(48000 * 2);
    for (auto _ : state) {
        if (src.Render(buf.data(), 48000) != 48000) state.SkipWithError("the module did not play");
    }
    state.counters["realtime_x"] = benchmark::Counter((f64)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModSecond)->Unit(benchmark::kMillisecond);

// One 128-frame mono block rendered binaurally (128 taps, FFT of 256) from a moving direction, so every
// block also cross-fades from the previous responses; microseconds per block.
void BM_HrtfBlock128(benchmark::State& state) {
    const s32 set = Hrtf_LoadIRSet(nullptr, 0, 0);
    std::vector<s16> mono(128), out(2 * (128 + 256));
    for (u32 i = 0; i < 128; ++i) mono[i] = (s16)(9000 * std::sin(i * 0.3));
    SAudioSpatialParam p;
    p.setIndex = set;
    f32 angle = 0.0f;
    for (auto _ : state) {
        p.x = std::cos(angle);
        p.y = std::sin(angle);
        angle += 0.01f;
        s32 tail = 0;
        Hrtf_SpatializeBlock(out.data(), &tail, &p, mono.data(), 128);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime_x"] =
        benchmark::Counter((f64)state.iterations() * 128.0 / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HrtfBlock128)->Unit(benchmark::kMicrosecond);

}  // namespace

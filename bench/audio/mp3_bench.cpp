// MPEG audio decoding speed per layer, as a real-time multiple (seconds of sound decoded per second of
// work): Layer III from lame (44.1 kHz stereo, 128 kbit/s), Layer II from twolame (44.1 kHz stereo,
// 192 kbit/s), both encoded here from a sweep with noise, and Layer I frames built here with every
// subband allocated (48 kHz stereo, 384 kbit/s).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/mp3.h"

namespace {

namespace fs = std::filesystem;

fs::path Scratch() {
    fs::path p = fs::temp_directory_path() / "korvane-mp3-bench";
    fs::create_directories(p);
    return p;
}

void PutLe(std::ofstream& f, u32 v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.put((char)(u8)(v >> (8 * i)));
}

// Ten seconds of 44.1 kHz stereo: a sweep in one channel, noise and a tone in the other.
fs::path WriteSignal() {
    const fs::path path = Scratch() / "signal.wav";
    const u32 frames = 441000;
    std::ofstream f(path, std::ios::binary);
    f.write("RIFF", 4);
    PutLe(f, 36 + frames * 4, 4);
    f.write("WAVEfmt ", 8);
    PutLe(f, 16, 4);
    PutLe(f, 1, 2);
    PutLe(f, 2, 2);
    PutLe(f, 44100, 4);
    PutLe(f, 44100 * 4, 4);
    PutLe(f, 4, 2);
    PutLe(f, 16, 2);
    f.write("data", 4);
    PutLe(f, frames * 4, 4);
    u32 seed = 1;
    for (u32 i = 0; i < frames; ++i) {
        const f64 t = i / 44100.0;
        const f64 sweep = 0.4 * std::sin(2 * M_PI * (50 * t + 1000 * t * t));
        seed = seed * 1664525u + 1013904223u;
        const f64 noise = ((seed >> 9) / 8388608.0 - 0.5) * 0.3 + 0.3 * std::sin(2 * M_PI * 440 * t);
        PutLe(f, (u32)(s32)(sweep * 30000), 2);
        PutLe(f, (u32)(s32)(noise * 30000), 2);
    }
    return path;
}

std::vector<u8> Encode(const char* command, const char* name) {
    static const fs::path signal = WriteSignal();
    const fs::path out = Scratch() / name;
    const std::string cmd = std::string(command) + " \"" + signal.string() + "\" \"" + out.string() + "\"";
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream f(out, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}

std::vector<u8> Layer1Stream() {
    std::vector<u8> s;
    u32 seed = 7;
    for (u32 frame = 0; frame < 1250; ++frame) {  // ten seconds
        std::vector<u8> f(384, 0);
        f[0] = 0xFF;
        f[1] = 0xFF;
        f[2] = 0xC4;  // 384 kbit/s, 48 kHz
        f[3] = 0x00;  // stereo
        u32 bit = 32;
        auto put = [&](u32 v, u32 n) {
            for (u32 i = n; i-- > 0; ++bit) {
                if ((v >> i) & 1) f[bit / 8] |= (u8)(0x80 >> (bit % 8));
            }
        };
        for (u32 i = 0; i < 64; ++i) put(1, 4);   // 2 bits a sample everywhere: what fits the frame
        for (u32 i = 0; i < 64; ++i) put(20, 6);
        for (u32 i = 0; i < 12 * 64; ++i) {
            seed = seed * 1664525u + 1013904223u;
            put(seed >> 31, 2);
        }
        s.insert(s.end(), f.begin(), f.end());
    }
    return s;
}

void DecodeStream(benchmark::State& state, const std::vector<u8>& stream) {
    if (stream.empty()) {
        state.SkipWithError("the encoder is not installed (Debian packages lame, twolame)");
        return;
    }
    static s16 pcm[kMp3MaxPcmValues];
    f64 seconds = 0.0;
    for (auto _ : state) {
        SMp3Decoder dec;
        Mp3_InitDecoder(&dec);
        u64 samples = 0;
        s32 rate = 1;
        for (size_t pos = 0; pos < stream.size();) {
            SMp3FrameInfo info;
            samples += (u64)Mp3_DecodeFrame(&dec, stream.data() + pos, (s32)(stream.size() - pos), pcm, &info);
            if (info.frameBytes <= 0) break;
            if (info.sampleRate) rate = info.sampleRate;
            pos += (size_t)info.frameBytes;
        }
        benchmark::DoNotOptimize(pcm[0]);
        seconds += (f64)samples / rate;
    }
    state.counters["realtime_x"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void BM_Mp3DecodeLayer3(benchmark::State& state) {
    static const std::vector<u8> stream = Encode("lame --quiet -b 128", "l3.mp3");
    DecodeStream(state, stream);
}
BENCHMARK(BM_Mp3DecodeLayer3)->Unit(benchmark::kMillisecond);

void BM_Mp3DecodeLayer2(benchmark::State& state) {
    static const std::vector<u8> stream = Encode("twolame --quiet -b 192", "l2.mp2");
    DecodeStream(state, stream);
}
BENCHMARK(BM_Mp3DecodeLayer2)->Unit(benchmark::kMillisecond);

void BM_Mp3DecodeLayer1(benchmark::State& state) {
    static const std::vector<u8> stream = Layer1Stream();
    DecodeStream(state, stream);
}
BENCHMARK(BM_Mp3DecodeLayer1)->Unit(benchmark::kMillisecond);

}  // namespace

// The share of a field's time that Butch's sector stream takes: fields of an idle machine against fields
// that stream a cue image through the data clock at single and double speed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cd/butch.h"
#include "cd/disc_mount.h"
#include "machine/links.h"
#include "machine/system.h"

namespace {

constexpr u32 kSectors = 3000;

std::wstring CuePath() {
    static const std::wstring path = [] {
        const std::filesystem::path p = std::filesystem::temp_directory_path() / "korv_butch_bench";
        std::filesystem::create_directories(p);
        std::vector<u8> bytes(size_t(kSectors) * 2352);
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = u8(i * 7 + (i >> 9));
        FILE* f = std::fopen((p / "stream.bin").string().c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        f = std::fopen((p / "stream.cue").string().c_str(), "wb");
        std::fputs("FILE stream.bin BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n", f);
        std::fclose(f);
        const std::string s = (p / "stream.cue").string();
        return std::wstring(s.begin(), s.end());
    }();
    return path;
}

std::unique_ptr<CJaguarSystem> Machine(u32 speed) {
    auto sys = std::make_unique<CJaguarSystem>();
    PutBe16(sys->image + 0x4000, 0x60FE);  // bra.s *
    sys->flags |= kJagSysFlag_Executable;
    sys->runAddress = 0x4000;
    sys->Reset();
    std::memset(sys->image + 0x3000, 0, 8);
    sys->image[0x3007] = 0x04;  // object list: one stop object
    sys->tom.regs[kTom_F00020] = 0x3000;
    if (speed == 0) return sys;
    CJaguarButch* butch = Butch_Of(sys.get());
    std::shared_ptr<CKorvaneCDImageBase> disc;
    u64 hash = 0;
    if (!Disc_Mount(&disc, &hash, CuePath().c_str())) return nullptr;
    butch->InsertDisc(disc);
    // Audio mode keeps the FIFO at two words, so every tick reads four more bytes of the disc.
    butch->WriteRegister(0xDFFF04, 0x10000, 4);
    butch->WriteRegister(0xDFFF0A, speed == 2 ? 0x1502 : 0x1500, 2);
    butch->WriteRegister(0xDFFF0A, 0x0101, 2);
    butch->WriteRegister(0xDFFF00, 0x100003, 4);
    return sys;
}

// Arg: 1 single speed, 2 double speed. Each iteration runs one field of an idle machine and one of the
// streaming machine, alternately, so both see the same load; the share is the streaming field's extra time.
void BM_ButchStreamShare(benchmark::State& state) {
    const u32 speed = static_cast<u32>(state.range(0));
    auto idle = Machine(0);
    auto sys = Machine(speed);
    if (!idle || !sys) {
        state.SkipWithError("cannot mount the bench disc");
        return;
    }
    CJaguarButch* butch = Butch_Of(sys.get());
    f64 idleTotal = 0, streamTotal = 0;
    u64 fields = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        idle->RunFrame();
        const auto t1 = std::chrono::steady_clock::now();
        sys->RunFrame();
        const auto t2 = std::chrono::steady_clock::now();
        idleTotal += std::chrono::duration<f64>(t1 - t0).count();
        const f64 streamField = std::chrono::duration<f64>(t2 - t1).count();
        streamTotal += streamField;
        state.SetIterationTime(streamField);
        fields++;
        // Start over before the stream runs off the disc.
        if (butch->Regs().currentSector > static_cast<s32>(kSectors) - 10) butch->WriteRegister(0xDFFF0A, 0x0101, 2);
    }
    if (!fields || butch->Regs().streaming != 1) {
        state.SkipWithError("the disc did not stream");
        return;
    }
    const f64 idleField = idleTotal / fields, streamField = streamTotal / fields;
    state.counters["idle_field_us"] = idleField * 1e6;
    state.counters["stream_field_us"] = streamField * 1e6;
    state.counters["stream_share_pct"] = streamField > 0 ? 100.0 * (streamField - idleField) / streamField : 0;
    state.counters["sectors_per_field"] = speed * 75.0 / 59.94;
}
BENCHMARK(BM_ButchStreamShare)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

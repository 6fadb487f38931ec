// Save and load of a real machine's state through the container (deflate level 1 included), and the cost
// of one movie record per field.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/state/movie_session.h"
#include "app/state/state_container.h"
#include "app/state/state_deflate.h"
#include "app/state/state_service.h"
#include "core/platform.h"
#include "core/state_stream.h"
#include "machine/system.h"

namespace {

// Times saving and loading the state of a machine that has really run, at container level and as
// the bare stream, plus appending movie records. Each state benchmark builds its own machine here:
// the software is read from disk, loaded, reset and run for 60 fields before any timing starts.
// The host then borrows pointers to the machine and the lock, both owned by this struct, so it
// must not outlive it. A benchmark has to check ok before touching the host.
struct SBenchMachine {
    std::unique_ptr<CJaguarSystem> sys;
    SKorvCriticalSection lock{};
    SKorvStateHost host;
    bool ok = false;
    SBenchMachine() {
        // Comes before the first early return because the destructor destroys the lock on every
        // path, a failed setup included.
        Plat_InitCriticalSection(&lock);
        FILE* f = std::fopen(KORV_SHARED_DIR "/testdata/console-sdk/blitcook.cof", "rb");
        if (!f) return;
        std::vector<u8> sw;
        u8 buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) sw.insert(sw.end(), buf, buf + n);
        std::fclose(f);
        sys = std::make_unique<CJaguarSystem>();
        sys->RecomputeClocks();
        sys->SetVisibleAreaDefaults();
        if (!sys->LoadSoftware(sw.data(), u32(sw.size()))) return;
        sys->Reset();
        for (int i = 0; i < 60; i++) sys->RunFrame();
        // Filled in only after the whole setup has worked; a missing file or refused software
        // leaves ok false.
        host.sys = sys.get();
        host.machineLock = &lock;
        host.gameId = 1;
        ok = true;
    }
    ~SBenchMachine() {
        sys.reset();
        Plat_DestroyCriticalSection(&lock);
    }
};

void BM_StateSaveLoadPair(benchmark::State& state) {
    SBenchMachine m;
    if (!m.ok) {
        state.SkipWithError("blitcook.cof not found");
        return;
    }
    // Kept outside the loop so that its storage can be reused, and so that the last container is
    // there for the counters below.
    std::vector<u8> container;
    for (auto _ : state) {
        State_SaveToMemory(&m.host, &container);
        if (!State_LoadFromMemory(&m.host, container.data(), container.size(), nullptr, nullptr)) {
            state.SkipWithError("load refused");
            return;
        }
    }
    state.counters["container_bytes"] = double(container.size());
    // How much of the raw state is whole zero pieces (the part the writer and reader skip).
    SKorvStateView view;
    // Runs after the timed loop, so unpacking and counting do not enter the measured time.
    if (State_OpenContainer(container.data(), container.size(), nullptr, &view) == kStateErr_None) {
        u32 zeroPieces = 0, pieces = 0;
        for (u32 at = 0; at < view.rawSize; at += kStatePieceBytes, ++pieces) {
            // The last piece may be shorter than kStatePieceBytes; without the minimum the scan
            // would read past the raw state.
            const u32 n = std::min(kStatePieceBytes, view.rawSize - at);
            bool zero = true;
            for (u32 i = 0; i < n && zero; ++i) zero = view.raw[at + i] == 0;
            zeroPieces += zero;
        }
        state.counters["raw_bytes"] = double(view.rawSize);
        state.counters["zero_pieces"] = double(zeroPieces);
        state.counters["pieces"] = double(pieces);
    }
}
BENCHMARK(BM_StateSaveLoadPair)->Unit(benchmark::kMillisecond);

// The two halves of the pair on their own.
void BM_StateSave(benchmark::State& state) {
    SBenchMachine m;
    if (!m.ok) {
        state.SkipWithError("blitcook.cof not found");
        return;
    }
    std::vector<u8> container;
    for (auto _ : state) State_SaveToMemory(&m.host, &container);
}
BENCHMARK(BM_StateSave)->Unit(benchmark::kMillisecond);

void BM_StateLoad(benchmark::State& state) {
    SBenchMachine m;
    if (!m.ok) {
        state.SkipWithError("blitcook.cof not found");
        return;
    }
    std::vector<u8> container;
    // One untimed save supplies the container, and each iteration loads the same bytes.
    State_SaveToMemory(&m.host, &container);
    for (auto _ : state) {
        if (!State_LoadFromMemory(&m.host, container.data(), container.size(), nullptr, nullptr)) {
            state.SkipWithError("load refused");
            return;
        }
    }
}
BENCHMARK(BM_StateLoad)->Unit(benchmark::kMillisecond);

// The machine's own state stream without the container (what the container adds is the rest).
void BM_MachineStateSaveLoad(benchmark::State& state) {
    SBenchMachine m;
    if (!m.ok) {
        state.SkipWithError("blitcook.cof not found");
        return;
    }
    // Allocated once at full capacity, which keeps the allocation out of the timing.
    std::vector<u8> raw(kKorvStateRawCapacity);
    for (auto _ : state) {
        SJaguarStateStream s;
        s.data = raw.data();
        s.capacity = kKorvStateRawCapacity;
        m.sys->SaveState(&s);
        SJaguarStateStream r;
        r.data = raw.data();
        // The reader's limit is what the writer just produced, not the whole buffer.
        r.capacity = s.cursor;
        if (!m.sys->LoadState(&r)) {
            state.SkipWithError("load refused");
            return;
        }
    }
}
BENCHMARK(BM_MachineStateSaveLoad)->Unit(benchmark::kMillisecond);

void BM_MovieRecordPerField(benchmark::State& state) {
    SKorvMovie movie;
    movie.recording = true;  // records only; the pending buffer is emptied without a file
    SJaguarPadInput pads[2] = {};
    u32 i = 0;
    for (auto _ : state) {
        // A changing button word makes successive records differ.
        pads[0].buttons = i++;
        Movie_AppendRecord(&movie, pads, 2);
        // Nothing here drains the pending records, so the count is put back by hand before it can
        // grow with the number of iterations.
        if (movie.pendingCount.load() > 60000) movie.pendingCount = 0;
    }
}
BENCHMARK(BM_MovieRecordPerField);

}  // namespace

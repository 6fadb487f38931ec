// Speed of the machine core: bus accesses, idle fields, line conversion, whole-state save and load.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/state_stream.h"
#include "machine/system.h"

namespace {

// Each benchmark builds its own machine here, with a program that branches to itself and an object
// list that stops at once, so the figures show the cost of the core and not of guest software. The
// bus and line benchmarks call one core function per iteration, while the field benchmark runs
// RunFrame. The state benchmarks first save once into a stream without a buffer to learn the size,
// then allocate exactly that many bytes for the timed work. Setup stays outside the timed loops.
std::unique_ptr<CJaguarSystem> IdleMachine() {
    auto sys = std::make_unique<CJaguarSystem>();
    PutBe16(sys->image + 0x4000, 0x60FE);  // bra.s *
    sys->flags |= kJagSysFlag_Executable;
    sys->runAddress = 0x4000;
    sys->Reset();
    // The list and its pointer are written after Reset, so they are what the first field sees,
    // whatever Reset leaves there.
    std::memset(sys->image + 0x3000, 0, 8);
    // The machine is big-endian, so byte 7 holds the low bits of the 8-byte object, where its type
    // is kept; type 4 ends the list.
    sys->image[0x3007] = 0x04;  // object list: one stop object
    sys->tom.regs[kTom_F00020] = 0x3000;
    return sys;
}

void BM_BusDramRead16(benchmark::State& st) {
    auto sys = IdleMachine();
    u32 a = 0, sum = 0;
    for (auto _ : st) {
        sum += Bus_MainRead16(sys.get(), a);
        // The mask keeps the address even and within 2 MB: after 0x1FFFFE the sum is 0x200000,
        // which masks to 0.
        a = (a + 2) & 0x1FFFFE;
    }
    // Using the sum keeps the compiler from dropping the reads that feed it.
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_BusDramRead16);

void BM_BusDramWrite32(benchmark::State& st) {
    auto sys = IdleMachine();
    u32 a = 0x10000;
    for (auto _ : st) {
        Bus_MainWrite32(sys.get(), a, a);
        // Walks the 64 KB from 0x10000 to 0x1FFFC and wraps, clear of the object list at 0x3000
        // and the program at 0x4000.
        a = 0x10000 + ((a + 4) & 0xFFFC);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_BusDramWrite32);

void BM_BusIoRead16(benchmark::State& st) {
    auto sys = IdleMachine();
    u32 sum = 0;
    for (auto _ : st) sum += Bus_MainRead16(sys.get(), 0xF00006);  // VC through Tom's page handler
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_BusIoRead16);

void BM_IdleFields(benchmark::State& st) {
    auto sys = IdleMachine();
    for (auto _ : st) sys->RunFrame();
    st.counters["fields/s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdleFields)->Unit(benchmark::kMillisecond);

void BM_ConvertLine(benchmark::State& st) {
    auto sys = IdleMachine();
    std::vector<u8> src(4 * 1702);
    // Since 37 is odd, every run of 256 bytes holds each byte value once.
    for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<u8>(i * 37);
    std::vector<u32> dst(1702);
    const u32 vmode = static_cast<u32>(st.range(0));
    for (auto _ : st) {
        Tom_ConvertLine(sys.get(), dst.data(), reinterpret_cast<const u16*>(src.data()), vmode, 1702);
        benchmark::DoNotOptimize(dst.data());
    }
    st.SetItemsProcessed(st.iterations() * 1702);  // pixels
}
BENCHMARK(BM_ConvertLine)->Arg(0x000)->Arg(0x002)->Arg(0x006)->Arg(0x100);

void BM_SaveState(benchmark::State& st) {
    auto sys = IdleMachine();
    sys->RunFrame();
    SJaguarStateStream m;
    sys->SaveState(&m);
    // The first save serves only for its cursor, which gives the buffer size.
    std::vector<u8> buf(m.cursor);
    for (auto _ : st) {
        // A new stream for each pass starts at the front of the buffer again.
        SJaguarStateStream s;
        s.data = buf.data();
        s.capacity = static_cast<u32>(buf.size());
        sys->SaveState(&s);
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMillisecond);

void BM_LoadState(benchmark::State& st) {
    auto sys = IdleMachine();
    sys->RunFrame();
    SJaguarStateStream m;
    sys->SaveState(&m);
    std::vector<u8> buf(m.cursor);
    SJaguarStateStream w;
    w.data = buf.data();
    w.capacity = static_cast<u32>(buf.size());
    // This second save fills the buffer that the timed loop loads from.
    sys->SaveState(&w);
    for (auto _ : st) {
        SJaguarStateStream s;
        s.data = buf.data();
        s.capacity = static_cast<u32>(buf.size());
        if (!sys->LoadState(&s)) st.SkipWithError("load refused");
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_LoadState)->Unit(benchmark::kMillisecond);

}  // namespace

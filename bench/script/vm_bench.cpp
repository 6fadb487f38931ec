// Speed through CallGuest: host calls per second (a guest loop calling a constant host
// function) and guest instructions per second (a two-instruction counting loop).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "machine/system.h"
#include "script/vm.h"
#include "tests/script/module_writer.h"

namespace {

// Code at RVA 0x1000: the entry, then the two loops (count in the first stack argument).
const std::vector<u8> kCode = {
    // 0x00 entry: mov eax, 2; ret
    0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3,
    // 0x06 host loop: mov ecx, [esp+4]
    0x8B, 0x4C, 0x24, 0x04,
    // 0x0A: push 0; push 0; push 0; push 167; mov eax, -1; call eax; add esp, 16; dec ecx; jnz 0x0A
    0x6A, 0x00, 0x6A, 0x00, 0x6A, 0x00, 0x68, 0xA7, 0x00, 0x00, 0x00, 0xB8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xD0,
    0x83, 0xC4, 0x10, 0x49, 0x75, 0xE8,
    // 0x22: ret
    0xC3,
    // 0x23 count loop: mov ecx, [esp+4]; L: dec ecx; jnz L; ret
    0x8B, 0x4C, 0x24, 0x04, 0x49, 0x75, 0xFD, 0xC3,
    // 0x2B memory read loop: mov ecx, [esp+4]
    0x8B, 0x4C, 0x24, 0x04,
    // 0x2F: push 0; push 0x1000; push 0; push 63 (Api_MemRead32); mov eax, -1; call eax; add esp, 16; dec ecx;
    // jnz 0x2F; ret
    0x6A, 0x00, 0x68, 0x00, 0x10, 0x00, 0x00, 0x6A, 0x00, 0x6A, 0x3F, 0xB8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xD0,
    0x83, 0xC4, 0x10, 0x49, 0x75, 0xE8, 0xC3,
    // 0x48 vector loop: mov ecx, [esp+4]
    0x8B, 0x4C, 0x24, 0x04,
    // 0x4C: push b; push a; push target (the three filled in at run time at 0x4D, 0x52, 0x57); push 146
    // (Api_Vec3Sum); mov eax, -1; call eax; add esp, 16; dec ecx; jnz 0x4C; ret
    0x68, 0, 0, 0, 0, 0x68, 0, 0, 0, 0, 0x68, 0, 0, 0, 0, 0x68, 0x92, 0x00, 0x00, 0x00, 0xB8, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xD0, 0x83, 0xC4, 0x10, 0x49, 0x75, 0xDF, 0xC3,
};

struct BenchModule {
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    BenchModule()
    {
        korvtest::SModuleLayout layout;
        layout.sections.push_back({".text", 0x1000, u32(kCode.size()), 0x60000020, kCode});
        layout.sections.push_back({".reloc", 0x2000, 8, 0x42000040, {0, 0x10, 0, 0, 8, 0, 0, 0}});
        layout.entryRva = 0x1000;
        const std::vector<u8> image = korvtest::WriteModuleImage(layout);
        vm.LoadModule(&m, image.data(), u32(image.size()), L"bench");
        vm.SetCallSliceBudget(0);
    }
    u32 At(u32 offset) const { return m->handle + offset; }
};

void BM_HostCalls(benchmark::State& state)
{
    BenchModule b;
    const u32 n = 100000;
    for (auto _ : state) benchmark::DoNotOptimize(b.vm.CallGuest(b.At(0x06), &n, 4, nullptr));
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel("host calls");
}
BENCHMARK(BM_HostCalls);

void BM_GuestInstructions(benchmark::State& state)
{
    BenchModule b;
    const u32 n = 1000000;
    for (auto _ : state) benchmark::DoNotOptimize(b.vm.CallGuest(b.At(0x23), &n, 4, nullptr));
    state.SetItemsProcessed(state.iterations() * u64(n) * 2);
    state.SetLabel("guest instructions");
}
BENCHMARK(BM_GuestInstructions);

void BM_EmptyCall(benchmark::State& state)
{
    BenchModule b;
    for (auto _ : state) benchmark::DoNotOptimize(b.vm.CallGuest(b.At(0x00), nullptr, 0, nullptr));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("guest calls");
}
BENCHMARK(BM_EmptyCall);

// A guest loop of Api_MemRead32 calls on the console's DRAM.
void BM_MemRead32Calls(benchmark::State& state)
{
    BenchModule b;
    const auto machine = std::make_unique<CJaguarSystem>();
    const u32 n = 1000000;
    for (auto _ : state) benchmark::DoNotOptimize(b.vm.CallGuest(b.At(0x2B), &n, 4, machine.get()));
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel("Api_MemRead32 calls");
}
BENCHMARK(BM_MemRead32Calls)->Unit(benchmark::kMillisecond);

// A guest loop of Api_Vec3Sum calls.
void BM_Vec3Calls(benchmark::State& state)
{
    BenchModule b;
    const u32 vectors = b.vm.GuestAlloc(36);
    std::memset(b.vm.GuestSpan(vectors, 36), 0, 36);
    for (u32 i = 0; i < 3; ++i) {
        const u32 address = vectors + 12 * (2 - i);  // b, a, target
        std::memcpy(b.vm.GuestSpan(b.At(0x4D + 5 * i), 4), &address, 4);
    }
    const u32 n = 1000000;
    for (auto _ : state) benchmark::DoNotOptimize(b.vm.CallGuest(b.At(0x48), &n, 4, nullptr));
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel("Api_Vec3Sum calls");
}
BENCHMARK(BM_Vec3Calls)->Unit(benchmark::kMillisecond);

}  // namespace

// Speed of the script processor: guest instructions per host second for an integer loop,
// REP MOVSD over 1 MB and an x87 loop, and the cost of the extended-precision operations.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "script/x86/x86_cpu.h"

namespace {

struct BenchVm {
    std::vector<u8> mem = std::vector<u8>(8u << 20);
    SX86Cpu cpu{};
    BenchVm()
    {
        X87_BuildTables();
        X86_InstallFlatMemory(&cpu, mem.data(), u32(mem.size()));
        X86_Reset(&cpu);
    }
    void Load(u32 at, const std::vector<u8>& code) { std::memcpy(mem.data() + at, code.data(), code.size()); }
    // Runs the code at entry until it returns to the sentinel.
    void Call(u32 entry)
    {
        cpu.ESP = u32(mem.size()) - 0x100;
        cpu.ESP -= 4;
        const u32 sentinel = kVmReturnSentinel;
        std::memcpy(mem.data() + cpu.ESP, &sentinel, 4);
        cpu.eip = entry;
        cpu.runState = 0;
        do X86_RunSlice(&cpu);
        while (!(cpu.runState & kX86RunState_Finished));
    }
};

std::vector<u8> Imm32(u8 op, u32 v) { return {op, u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)}; }
std::vector<u8> Cat(std::initializer_list<std::vector<u8>> parts)
{
    std::vector<u8> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

constexpr u32 kLoopCount = 1000000;

void BM_IntegerLoop(benchmark::State& state)
{
    BenchVm vm;
    // mov ecx,N; xor eax,eax; L: add eax,ecx; xor eax,0x55; shl eax,1; dec ecx; jnz L; ret
    vm.Load(0x1000, Cat({Imm32(0xB9, kLoopCount), {0x31, 0xC0, 0x01, 0xC8, 0x83, 0xF0, 0x55, 0xD1, 0xE0, 0x49, 0x75, 0xF6, 0xC3}}));
    for (auto _ : state) {
        vm.Call(0x1000);
        benchmark::DoNotOptimize(vm.cpu.EAX);
    }
    state.SetItemsProcessed(state.iterations() * (5 * s64(kLoopCount) + 3));
}
BENCHMARK(BM_IntegerLoop)->Unit(benchmark::kMillisecond);

void BM_RepMovsd1MB(benchmark::State& state)
{
    BenchVm vm;
    // mov esi,0x100000; mov edi,0x300000; mov ecx,0x40000; rep movsd; ret
    vm.Load(0x1000, Cat({Imm32(0xBE, 0x100000), Imm32(0xBF, 0x300000), Imm32(0xB9, 0x40000), {0xF3, 0xA5, 0xC3}}));
    for (auto _ : state) {
        vm.Call(0x1000);
        benchmark::DoNotOptimize(vm.mem[0x3FFFFF]);
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
    state.SetItemsProcessed(state.iterations() * 0x40000);
}
BENCHMARK(BM_RepMovsd1MB)->Unit(benchmark::kMicrosecond);

void BM_X87Loop(benchmark::State& state)
{
    BenchVm vm;
    const double factor = 1.0001;
    std::memcpy(vm.mem.data() + 0x2000, &factor, 8);
    // fld1; mov ecx,N; L: fld qword [0x2000]; fmulp st1; fsqrt; fadd st0,st0; fld1; fsubp; dec ecx; jnz L; fstp st0; ret
    vm.Load(0x1000, Cat({{0xD9, 0xE8}, Imm32(0xB9, kLoopCount / 4),
                         {0xDD, 0x05, 0x00, 0x20, 0x00, 0x00, 0xDE, 0xC9, 0xD9, 0xFA, 0xD8, 0xC0, 0xD9, 0xE8, 0xDE,
                          0xE9, 0x49, 0x75, 0xED, 0xDD, 0xD8, 0xC3}}));
    for (auto _ : state) {
        vm.Call(0x1000);
        benchmark::DoNotOptimize(vm.cpu.fpuRegs[0]);
    }
    state.SetItemsProcessed(state.iterations() * 8 * s64(kLoopCount / 4));
}
BENCHMARK(BM_X87Loop)->Unit(benchmark::kMillisecond);

template <int OP>
void BM_Fx80(benchmark::State& state)
{
    Fx80 a = {0x3FFF, 0xB504F333F9DE6484ull}, b = {0x4000, 0xC90FDAA22168C235ull};
    for (auto _ : state) {
        Fx80 r;
        if (OP == 0) r = Fx80_Add(a, b);
        else if (OP == 1) r = Fx80_Mul(a, b);
        else if (OP == 2) r = Fx80_Div(a, b);
        else r = Fx80_Sqrt(b);
        benchmark::DoNotOptimize(r);
        a.sig ^= 0x1234;  // keep the operands varying
    }
    Fx80_ExceptionFlags = 0;
}
BENCHMARK(BM_Fx80<0>)->Name("BM_Fx80_Add");
BENCHMARK(BM_Fx80<1>)->Name("BM_Fx80_Mul");
BENCHMARK(BM_Fx80<2>)->Name("BM_Fx80_Div");
BENCHMARK(BM_Fx80<3>)->Name("BM_Fx80_Sqrt");

}  // namespace

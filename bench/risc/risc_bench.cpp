// Emulated GPU/DSP instructions per host second for three kinds of code, in both dispatch modes.
// "x_realtime" is the rate as a multiple of one processor's 26.6 M cycles per second; running both
// processors in real time needs about 2.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "tests/risc/fake_host.h"
#include "tests/risc/risc_asm.h"

namespace {

constexpr u32 kCode = 0x4000;
constexpr f64 kRealTimeRate = 26.6e6;

struct SLoop {
    const char* source;   // r20 counts iterations
    u32 instructions;     // per iteration, delay slot included
};

// 14 ALU instructions and the loop branch (30 bytes back, beyond the idle hooks' reach).
const SLoop kAluLoop = {
    "loop:; add r1,r2; sub r3,r4; xor r2,r5; shlq #3,r6; addq #1,r20; or r4,r7; and r5,r8; sharq #2,r9;"
    "imult r1,r10; cmp r2,r3; addc r4,r11; rorq #5,r12; not r13; neg r16;"
    "jr loop; nop",
    16};

// Loads and stores to DRAM and local RAM, indexed forms included.
const SLoop kMemLoop = {
    "loop:; load (r1),r2; store r2,(r3); loadw (r4),r5; storeb r5,(r6); addq #1,r20; load (r14+4),r7;"
    "store r7,(r15+8); loadb (r1),r8; add r8,r9; store r9,(r14+r10); load (r15+r10),r11; storew r11,(r3);"
    "jr loop; nop",
    14};

// A tight counted loop inside an outer one: mostly taken branches.
const SLoop kBranchLoop = {
    "loop:; moveq #8,r1; inner:; subq #1,r1; jr !z,inner; addq #1,r21; addq #1,r20; nop; nop; nop; nop;"
    "nop; nop; nop; nop; jr loop; nop",
    4 + 8 * 3 + 8 + 2};

void RunLoop(benchmark::State& state, s32 id, bool plain, const SLoop& loop) {
    auto m = MakeFakeMachine();
    m->compat = {};  // no idle hooks
    SRiscAsmResult a = RiscAsm_Assemble(loop.source, id == kRisc_Gpu, kCode);
    if (!a.error.empty()) {
        state.SkipWithError(a.error.c_str());
        return;
    }
    m->PokeWords(kCode, a.words);
    CJaguarRisc& r = m->Risc(id);
    r.pc = kCode;
    r.SetPlainMode(plain);
    r.control |= kRiscCtrl_Go;
    const u32 local = id == kRisc_Gpu ? kRiscGpuRamBase : kRiscDspRamBase;
    r.bank0[1] = 0x10000;
    r.bank0[3] = 0x10100;
    r.bank0[4] = local + 0x100;
    r.bank0[6] = local + 0x200;
    r.bank0[10] = 16;
    r.bank0[14] = 0x20000;
    r.bank0[15] = local + 0x300;
    u64 iterations = 0;
    for (auto _ : state) {
        r.bank0[20] = 0;
        r.Run(1000000);
        r.RebaseCycles();
        iterations += r.bank0[20];
    }
    const f64 instructions = static_cast<f64>(iterations) * loop.instructions;
    state.counters["insn_per_s"] = benchmark::Counter(instructions, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(instructions / kRealTimeRate, benchmark::Counter::kIsRate);
}

#define RISC_BENCH(name, loop)                                                                          \
    void name##_GpuPlain(benchmark::State& s) { RunLoop(s, kRisc_Gpu, true, loop); }                    \
    void name##_GpuTimed(benchmark::State& s) { RunLoop(s, kRisc_Gpu, false, loop); }                   \
    void name##_DspPlain(benchmark::State& s) { RunLoop(s, kRisc_Dsp, true, loop); }                    \
    void name##_DspTimed(benchmark::State& s) { RunLoop(s, kRisc_Dsp, false, loop); }                   \
    BENCHMARK(name##_GpuPlain);                                                                         \
    BENCHMARK(name##_GpuTimed);                                                                         \
    BENCHMARK(name##_DspPlain);                                                                         \
    BENCHMARK(name##_DspTimed)

RISC_BENCH(AluLoop, kAluLoop);
RISC_BENCH(LoadStoreMix, kMemLoop);
RISC_BENCH(BranchLoop, kBranchLoop);

}  // namespace

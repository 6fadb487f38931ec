// 68000 interpreter speed on the flat memory: instructions and emulated cycles per host second,
// and the multiple of the console's 13.3 MHz 68000 that this makes.
#include <benchmark/benchmark.h>

#include <initializer_list>

#include "cpu68k/m68k.h"
#include "tools/m68k-sst/flat_host.h"

namespace {

constexpr double kConsoleHz = 13.295e6;

void Load(std::initializer_list<u16> words) {
    M68K_Init();
    flathost::Reset();
    u32 a = 0x1000;
    for (u16 w : words) {
        flathost::Poke16(a, w);
        a += 2;
    }
    M68K_SetReg(kM68KReg_SR, 0x2700);
    g_m68k.regs[15] = 0x8000;
    g_m68k.pc = 0x1000;
    g_m68k.stopState = 0;
    g_m68k.pendingLevel = 0;
    g_m68k.resetCycles = 0;
}

// Runs slices of 100,000 cycles over an endless loop whose instruction count and cycles per
// iteration the caller gives.
void RunLoop(benchmark::State& state, u32 instrPerIter, u32 cyclesPerIter) {
    u64 cycles = 0;
    for (auto _ : state) cycles += (u64)flathost::Run(100000);
    const double iters = (double)cycles / cyclesPerIter;
    state.counters["instr/s"] = benchmark::Counter(iters * instrPerIter, benchmark::Counter::kIsRate);
    state.counters["cycles/s"] = benchmark::Counter((double)cycles, benchmark::Counter::kIsRate);
    state.counters["x13.3MHz"] = benchmark::Counter((double)cycles / kConsoleHz, benchmark::Counter::kIsRate);
}

// Register ALU mix: ADD, SUB, AND, EOR, LSL, ADDQ, CMP, MOVEQ, then BRA back.
void BM_RegisterAluMix(benchmark::State& state) {
    Load({0x7E00 | 0xFF,  // moveq #-1,d7 (outer count)
          0xD081,         // add.l d1,d0
          0x9282,         // sub.l d2,d1
          0xC483,         // and.l d3,d2
          0xB983,         // eor.l d4,d3
          0xE38C,         // lsl.l #1,d4
          0x5685,         // addq.l #3,d5
          0xBA80,         // cmp.l d0,d5
          0x7C2A,         // moveq #42,d6
          0x60EE});       // bra.s loop
    // Iteration: 9 instructions; cycles 6+6+6+8+10+8+6+4+10 = 64.
    flathost::Run(4);  // the initial MOVEQ, so that the loop is all that runs
    RunLoop(state, 9, 64);
}
BENCHMARK(BM_RegisterAluMix);

// MOVE and MOVEM through memory.
void BM_MoveMovemLoop(benchmark::State& state) {
    Load({0x7E00 | 0xFF,     // moveq #-1,d7
          0x41F8, 0x3000,    // lea $3000.w,a0
          0x2080,            // move.l d0,(a0)
          0x2210,            // move.l (a0),d1
          0x3141, 0x0004,    // move.w d1,4(a0)
          0x48E7, 0xFF00,    // movem.l d0-d7,-(a7)
          0x4CDF, 0x00FF,    // movem.l (a7)+,d0-d7
          0x60EC});          // bra.s back to move.l d0,(a0)
    flathost::Run(12);       // moveq + lea
    // Iteration: 6 instructions; cycles 12+12+12+(8+64)+(12+64)+10 = 194.
    RunLoop(state, 6, 194);
}
BENCHMARK(BM_MoveMovemLoop);

// Branch-heavy loop: TST, BEQ not taken, BRA.W, BNE.W taken, BRA.S.
void BM_BranchLoop(benchmark::State& state) {
    Load({0x7E00 | 0xFF,  // moveq #-1,d7
          0x7001,         // moveq #1,d0
          0x4A80,         // tst.l d0
          0x6702,         // beq.s +2 (not taken)
          0x6000, 0x0002, // bra.w +2
          0x6600, 0x0002, // bne.w +2 (taken)
          0x60F2});       // bra.s back to tst.l
    flathost::Run(8);
    // Iteration: tst 4, beq not taken 8, bra.w 10, bne.w taken 10, bra.s 10 = 42.
    RunLoop(state, 5, 42);
}
BENCHMARK(BM_BranchLoop);

}  // namespace

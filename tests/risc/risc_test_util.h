#pragma once
// Shared helpers of the RISC tests: assemble a program into the fake machine and run it.
#include <gtest/gtest.h>

#include <string>

#include "risc/risc.h"
#include "tests/risc/fake_host.h"
#include "tests/risc/risc_asm.h"

namespace risctest {

constexpr u32 kCodeBase = 0x4000;  // DRAM

// Assembles `source` at `origin` into the image; answers the address after the code.
inline u32 Load(CJaguarSystem* m, bool gpu, const std::string& source, u32 origin = kCodeBase) {
    SRiscAsmResult a = RiscAsm_Assemble(source, gpu, origin);
    EXPECT_EQ(a.error, "") << source;
    m->PokeWords(origin, a.words);
    return origin + static_cast<u32>(2 * a.words.size());
}

// Starts the processor at `origin` (GO set, optional plain mode) without running it.
inline CJaguarRisc& Start(CJaguarSystem* m, s32 id, u32 origin = kCodeBase, bool plain = false) {
    CJaguarRisc& r = m->Risc(id);
    r.pc = origin;
    r.SetPlainMode(plain);
    r.control |= kRiscCtrl_Go;
    return r;
}

// Runs one instruction at a time until the PC reaches `end` (at most maxSteps instructions).
// Each Run(1) call executes exactly one instruction, so the cycle count equals that of one long run
// for code that takes no interrupts.
inline void RunTo(CJaguarRisc& r, u32 end, u32 maxSteps = 10000) {
    for (u32 i = 0; i < maxSteps && r.pc != end && r.IsRunning(); i++) r.Run(1);
    EXPECT_EQ(r.pc, end) << "program did not reach its end";
}

// Assembles, starts and runs a program to its end; answers the processor.
inline CJaguarRisc& RunProgram(CJaguarSystem* m, s32 id, const std::string& source, bool plain = false,
                               u32 origin = kCodeBase) {
    const u32 end = Load(m, id == kRisc_Gpu, source, origin);
    CJaguarRisc& r = Start(m, id, origin, plain);
    RunTo(r, end);
    return r;
}

inline const char* ProcName(s32 id) { return id == kRisc_Gpu ? "GPU" : "DSP"; }

}  // namespace risctest

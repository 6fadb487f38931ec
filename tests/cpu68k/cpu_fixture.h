#pragma once
// A 68000 on the flat 16 MB memory, with code placed at 0x1000 and supervisor stacks set up.
#include <gtest/gtest.h>

#include <initializer_list>

#include "cpu68k/m68k.h"
#include "tools/m68k-sst/flat_host.h"

namespace m68ktest {

constexpr u32 kCodeBase = 0x1000;
constexpr u32 kStackTop = 0x8000;
constexpr u32 kUserStackTop = 0x6000;

// Flag bits of SR.
enum : u16 { kC = 1, kV = 2, kZ = 4, kN = 8, kX = 16, kS = 0x2000 };

class CpuTest : public ::testing::Test {
public:
    void SetUp() override {
        M68K_Init();
        flathost::Reset();
        for (u32 i = 0; i < 16; ++i) g_m68k.regs[i] = 0;
        g_m68k.stopState = 0;
        g_m68k.pendingLevel = 0;
        g_m68k.resetCycles = 0;
        g_m68k.groupZeroStacking = 0;
        g_m68k.vbr = 0;
        g_m68k.s = 4;
        g_m68k.m = 0;
        M68K_SetReg(kM68KReg_SR, 0x2700);
        g_m68k.regs[15] = kStackTop;
        g_m68k.usp = kUserStackTop;
        g_m68k.isp = 0;
        g_m68k.pc = kCodeBase;
        // Every vector points at a distinct even handler address 0x4000 + 4 x vector.
        for (u32 v = 0; v < 256; ++v) flathost::Poke32(4 * v, 0x4000 + 4 * v);
    }

protected:
    // Places words at kCodeBase (or at).
    static void Code(std::initializer_list<u16> words, u32 at = kCodeBase) {
        for (u16 w : words) {
            flathost::Poke16(at, w);
            at += 2;
        }
    }

    // Runs exactly one instruction of non-zero cost (a slice of 1 cycle); answers the cycles used.
    static s32 Step() { return flathost::Run(1); }

    static void SetFlags(u16 ccr) { M68K_SetCCR(ccr); }
    static u16 Ccr() { return M68K_GetSR() & 0x1F; }
    static u32& D(u32 n) { return g_m68k.regs[n]; }
    static u32& A(u32 n) { return g_m68k.regs[8 + n]; }
};

}  // namespace m68ktest

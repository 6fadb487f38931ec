// Execute loop, hooks, exceptions and interrupts.
#include <vector>

#include "tests/cpu68k/cpu_fixture.h"

namespace m68ktest {
namespace {

using ExecTest = CpuTest;

TEST_F(ExecTest, NopCostsFourAndSliceEndsWithPpcEqualPc) {
    Code({0x4E71, 0x4E71, 0x4E71});
    EXPECT_EQ(flathost::Run(8), 8);
    EXPECT_EQ(g_m68k.pc, kCodeBase + 4);
    EXPECT_EQ(g_m68k.ppc, g_m68k.pc);
    // Overshoot of the last instruction is reported.
    EXPECT_EQ(flathost::Run(2), 4);
}

TEST_F(ExecTest, IllegalOpcodesStallAndEndTheSlice) {
    for (u16 op : {0x4AFC, 0x4E7A}) {
        SetUp();
        Code({op, 0x4E71});
        // The whole slice passes: ILLEGAL's row (4 cycles) overshoots by its cost, MOVEC's (0) does not.
        EXPECT_EQ(flathost::Run(1000), op == 0x4AFC ? 1004 : 1000);
        EXPECT_EQ(g_m68k.pc, kCodeBase);
        flathost::Run(1000);
        EXPECT_EQ(g_m68k.pc, kCodeBase) << "still on the opcode";
    }
}

TEST_F(ExecTest, HostCallTrap) {
    Code({0x004A, 0x0007, 0x4E71});
    // Services off: the trap ends the slice at once and stays on the opcode.
    EXPECT_EQ(flathost::Run(1000), 1000);
    EXPECT_EQ(g_m68k.pc, kCodeBase);
    ASSERT_EQ(flathost::ServiceCalls().size(), 1u);
    EXPECT_EQ(flathost::ServiceCalls()[0], 7u);
    // Services on: returns like RTS.
    flathost::SetServiceAnswer(0);
    A(7) = 0x7000;
    flathost::Poke32(0x7000, 0x2222);
    flathost::Poke16(0x2222, 0x4E71);
    EXPECT_EQ(flathost::Run(1), 4);  // the call itself costs nothing; the NOP after it runs
    EXPECT_EQ(g_m68k.pc, 0x2224u);
    EXPECT_EQ(A(7), 0x7004u);
}

TEST_F(ExecTest, BranchToItselfEndsTheSlice) {
    Code({0x60FE});
    EXPECT_EQ(flathost::Run(1000), 1010);  // 1000 mod 10 left, then the branch's own 10
    EXPECT_EQ(g_m68k.pc, kCodeBase);
    SetUp();
    Code({0x4EF8, kCodeBase});  // JMP (xxx).W to itself
    EXPECT_EQ(flathost::Run(1005), 1010);
    EXPECT_EQ(g_m68k.pc, kCodeBase);
}

TEST_F(ExecTest, OddJumpFaultsAtNextFetchWithSixByteFrame) {
    Code({0x4EF9, 0x0000, 0x2001});  // JMP $2001
    A(7) = 0x7000;
    const s32 used = flathost::Run(13);  // the JMP, then the faulting fetch
    EXPECT_EQ(used, 12 + 50);
    EXPECT_EQ(g_m68k.pc, 0x4000u + 12);
    EXPECT_EQ(A(7), 0x7000u - 6);
    EXPECT_EQ(flathost::Peek16(0x7000 - 6), 0x2700);
    EXPECT_EQ(flathost::Peek32(0x7000 - 4), 0x2001u);
}

TEST_F(ExecTest, DoubleFaultHalts) {
    Code({0x4EF9, 0x0000, 0x2001});
    A(7) = 0x7001;  // the frame push faults again
    EXPECT_EQ(flathost::Run(100), 100);
    EXPECT_EQ(g_m68k.stopState, (u32)kM68KStop_Halted);
    EXPECT_EQ(flathost::Run(50), 50);
    // An interrupt does not wake a halted processor; the level stays pending.
    M68K_RaiseInterrupt();
    g_m68k.intMask = 0;
    EXPECT_EQ(flathost::Run(50), 50);
    EXPECT_EQ(g_m68k.pendingLevel, 0x200u);
    EXPECT_EQ(g_m68k.stopState, (u32)kM68KStop_Halted);
}

TEST_F(ExecTest, AddressErrorKeepsRegisterStepsAndSkipsTheWrite) {
    // MOVE.W (A1)+,D0 with odd A1; ADD.W D0,(A0)+ with odd A0.
    Code({0x3019});
    A(1) = 0x3001;
    D(0) = 0x12345678;
    flathost::Run(1);
    EXPECT_EQ(A(1), 0x3003u);
    EXPECT_EQ(D(0), 0x12345678u);
    SetUp();
    Code({0xD158});
    A(0) = 0x3001;
    SetFlags(kZ);
    flathost::SetTrace(true);
    flathost::Run(1);
    EXPECT_EQ(A(0), 0x3003u);
    for (const auto& a : flathost::Trace()) EXPECT_FALSE(a.kind == 'w' && a.address == 0x3001);
    // The frame's SR holds the flags of before the instruction.
    EXPECT_EQ(flathost::Peek16(A(7)) & 0x1F, kZ);
}

TEST_F(ExecTest, ResetCyclesChargedFirst) {
    g_m68k.resetCycles = 40;
    Code({0x4E71});
    EXPECT_EQ(flathost::Run(30), 40);
    EXPECT_EQ(g_m68k.pc, kCodeBase);
    EXPECT_EQ(flathost::Run(4), 4);
    EXPECT_EQ(g_m68k.pc, kCodeBase + 2);
}

TEST_F(ExecTest, HooksReceiveAddressOncePerExecution) {
    struct SCall {
        CJaguarSystem* sys;
        void* user;
        u32 a, b;
    };
    static std::vector<SCall> calls;
    calls.clear();
    auto cb = [](CJaguarSystem* s, void* u, u32 a, u32 b) { calls.push_back({s, u, a, b}); };
    auto cb2 = [](CJaguarSystem* s, void* u, u32 a, u32 b) { calls.push_back({s, u, a + 1, b}); };
    Code({0x4E71, 0x4E71, 0x4E71});
    SM68KHookTable* t = flathost::HookTable();
    ASSERT_TRUE(M68K_AddPcHook(t, kCodeBase + 2, cb, (void*)0x55));
    ASSERT_TRUE(M68K_AddPcHook(t, kCodeBase + 2, cb2, (void*)0x66));  // replaces the first
    flathost::Run(12);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].user, (void*)0x66);
    EXPECT_EQ(calls[0].a, kCodeBase + 3);
    EXPECT_EQ(calls[0].b, kCodeBase + 2);
    // The debugger's run state suppresses hooks and checks every fetch.
    calls.clear();
    g_m68k.pc = kCodeBase;
    flathost::DebugRunState() = 1;
    flathost::Run(8);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(flathost::BreakpointChecks(), (std::vector<u32>{kCodeBase, kCodeBase + 2}));
    M68K_RemovePcHook(t, kCodeBase + 2);
    EXPECT_EQ(g_m68kHookPages[(kCodeBase >> 8) & 0xFFFF], 0);
}

TEST_F(ExecTest, HookPoolHolds4096) {
    SM68KHookTable* t = flathost::HookTable();
    auto cb = [](CJaguarSystem*, void*, u32, u32) {};
    for (u32 i = 0; i < 4096; ++i) ASSERT_TRUE(M68K_AddPcHook(t, 0x100000 + 2 * i, cb, nullptr));
    EXPECT_FALSE(M68K_AddPcHook(t, 0x200000, cb, nullptr));
    M68K_RemovePcHook(t, 0x100000);
    EXPECT_TRUE(M68K_AddPcHook(t, 0x200000, cb, nullptr));
    // Addresses beyond 24 bits stay inside the tables.
    M68K_RemovePcHook(t, 0xFF100000);
    EXPECT_FALSE(M68K_AddPcHook(t, 0xFF100002, cb, nullptr));
}

TEST_F(ExecTest, ExecBreakpointShadowIsConsulted) {
    flathost::EnableShadow(true);
    flathost::Shadow()[kCodeBase + 2] = 1;
    Code({0x4E71, 0x4E71});
    flathost::Run(8);
    EXPECT_EQ(flathost::BreakpointChecks(), (std::vector<u32>{kCodeBase + 2}));
}

TEST_F(ExecTest, Level2InterruptUsesVector64AndCostsFour) {
    Code({0x4E71});
    M68K_SetReg(kM68KReg_SR, 0x2100);
    g_m68k.vbr = 0x10000;
    flathost::Poke32(0x10100, 0x5000);
    flathost::Poke16(0x5000, 0x4E71);
    M68K_RaiseInterrupt();  // not running: waits for the next slice
    EXPECT_EQ(g_m68k.pc, kCodeBase);
    const s32 used = flathost::Run(1);
    EXPECT_EQ(used, 4 + 4);  // the entry, then the NOP at 0x5000
    EXPECT_EQ(g_m68k.pendingLevel, 0u);
    EXPECT_EQ(g_m68k.intMask, 0x200u);
    EXPECT_EQ(flathost::Peek16(A(7)), 0x2100);
    EXPECT_EQ(flathost::Peek32(A(7) + 2), kCodeBase);
}

TEST_F(ExecTest, ZeroInterruptVectorFallsBackToVector15) {
    Code({0x4E71});
    M68K_SetReg(kM68KReg_SR, 0x2000);
    flathost::Poke32(0x100, 0);
    flathost::Poke32(0x3C, 0x5400);
    flathost::Poke16(0x5400, 0x4E71);
    M68K_RaiseInterrupt();
    flathost::Run(1);
    EXPECT_EQ(g_m68k.pc, 0x5402u);
}

TEST_F(ExecTest, MaskedInterruptTakenWhenSrDrops) {
    // ORI #$0700,SR keeps a pending request waiting; ANDI #$F8FF,SR takes it before the next instruction.
    Code({0x007C, 0x0700, 0x027C, 0xF8FF, 0x4E71});
    M68K_SetReg(kM68KReg_SR, 0x2000);
    flathost::Poke32(0x100, 0x5000);
    flathost::Run(1);
    M68K_RaiseInterrupt();
    EXPECT_EQ(g_m68k.pendingLevel, 0x200u);
    flathost::Run(1);
    EXPECT_EQ(g_m68k.pendingLevel, 0u);
    EXPECT_EQ(g_m68k.pc, 0x5000u);
    EXPECT_EQ(flathost::Peek32(A(7) + 2), kCodeBase + 8);
}

TEST_F(ExecTest, InterruptFromInsideABusAccessWhileRunning) {
    // A request raised while the 68000 runs is taken at once when the mask allows.
    Code({0x4E71});
    M68K_SetReg(kM68KReg_SR, 0x2000);
    flathost::HookTable()->flags |= kM68KHookFlag_Running;
    M68K_RaiseInterrupt();
    flathost::HookTable()->flags &= ~kM68KHookFlag_Running;
    EXPECT_EQ(g_m68k.pc, 0x4100u);
}

TEST_F(ExecTest, OtherLevelsUseAutovectorsAndStayPending) {
    Code({0x4E71});
    M68K_SetReg(kM68KReg_SR, 0x2000);
    g_m68k.pendingLevel = 0x500;
    flathost::Poke16(0x4000 + 4 * 29, 0x4E71);
    const s32 used = flathost::Run(1);
    EXPECT_EQ(g_m68k.pc, 0x4000u + 4 * 29 + 2);
    EXPECT_EQ(used, 44 + 4);
    EXPECT_EQ(g_m68k.pendingLevel, 0x500u);
}

TEST_F(ExecTest, StopWaitsForAnInterrupt) {
    Code({0x4E72, 0x2000, 0x4E71});
    flathost::Poke16(0x4100, 0x4E71);
    EXPECT_EQ(flathost::Run(100), 100);  // STOP ends the slice with it all used
    EXPECT_EQ(g_m68k.stopState, (u32)kM68KStop_Stopped);
    EXPECT_EQ(flathost::Run(100), 100);
    EXPECT_EQ(g_m68k.pc, kCodeBase + 4);
    M68K_RaiseInterrupt();
    flathost::Run(4);
    EXPECT_EQ(g_m68k.stopState, 0u);
    EXPECT_EQ(flathost::Peek32(A(7) + 2), kCodeBase + 4);
}

TEST_F(ExecTest, StopWithPendingRequestTakesItAtOnce) {
    Code({0x4E72, 0x2000});
    g_m68k.pendingLevel = 0x200;
    M68K_SetReg(kM68KReg_SR, 0x2700);
    flathost::HookTable()->flags |= kM68KHookFlag_Running;
    M68K_Execute(100);
    EXPECT_EQ(g_m68k.stopState, 0u);
    EXPECT_EQ(g_m68k.pc, 0x4100u);
}

TEST_F(ExecTest, InstructionExceptions) {
    struct SCase {
        std::vector<u16> code;
        bool user;
        u32 vector;
        u32 framePc;  // offset from kCodeBase
        s32 cycles;
    };
    const SCase cases[] = {
        {{0x4E43}, false, 35, 2, 34},                  // TRAP #3: next instruction
        {{0x46FC, 0x2700}, true, 8, 0, 34},            // MOVE #,SR in user state: own address
        {{0x4E73}, true, 8, 0, 34},                    // RTE in user state
        {{0xA123}, false, 10, 0, 34},                  // line A
        {{0xF123}, false, 11, 0, 34},                  // line F
        {{0x80FC, 0x0000}, false, 5, 4, 38},           // DIVU #0: after the extension word
        {{0x4E76}, false, 7, 2, 34},                   // TRAPV with V set
        {{0x4181}, false, 6, 2, 40},                   // CHK D1,D0 out of bounds
    };
    for (const SCase& c : cases) {
        SetUp();
        for (size_t i = 0; i < c.code.size(); ++i) flathost::Poke16(kCodeBase + 2 * (u32)i, c.code[i]);
        if (c.user) {
            M68K_SetSR(0x0000);
            ASSERT_EQ(A(7), kUserStackTop);
        }
        SetFlags(kV);
        D(0) = 5;
        D(1) = 4;
        const s32 used = Step();
        EXPECT_EQ(g_m68k.pc, 0x4000u + 4 * c.vector) << c.vector;
        EXPECT_EQ(A(7), kStackTop - 6) << c.vector;
        EXPECT_EQ(flathost::Peek32(kStackTop - 4), kCodeBase + c.framePc) << c.vector;
        EXPECT_EQ(used, c.cycles) << c.vector;
        EXPECT_TRUE(M68K_GetSR() & kS);
    }
}

TEST_F(ExecTest, RteReturnsToUserStack) {
    Code({0x4E73});
    A(7) = 0x7000;
    flathost::Poke16(0x7000, 0x0004);
    flathost::Poke32(0x7002, 0x3000);
    Step();
    EXPECT_EQ(g_m68k.pc, 0x3000u);
    EXPECT_EQ(M68K_GetSR(), 0x0004);
    EXPECT_EQ(A(7), kUserStackTop);
    EXPECT_EQ(g_m68k.isp, 0x7006u);
}

TEST_F(ExecTest, EndSliceRemainderKeepsTheSignOfTheDividend) {
    Code({0x4E71});
    g_m68k.ir = 0x4E71;
    g_m68k.cyclesLeft = 11;
    M68K_EndSlice();
    EXPECT_EQ(g_m68k.cyclesLeft, 3);
    g_m68k.cyclesLeft = -11;
    M68K_EndSlice();
    EXPECT_EQ(g_m68k.cyclesLeft, -3);
    g_m68k.ir = 0x4E7A;  // cycle entry 0
    g_m68k.cyclesLeft = 11;
    M68K_EndSlice();
    EXPECT_EQ(g_m68k.cyclesLeft, 0);
}

}  // namespace
}  // namespace m68ktest

// Flow control and the special units: jumps with delay slots and idle hooks, movei, the escapes behind
// resmac r31, the multiply-accumulate unit, mmult and div.
#include "tests/risc/risc_test_util.h"

using namespace risctest;

TEST(RiscFlow, BranchesRunTheirDelaySlotOnce) {
    for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
        for (bool plain : {true, false}) {
            SCOPED_TRACE(testing::Message() << ProcName(id) << (plain ? " plain" : " timed"));
            auto m = MakeFakeMachine();
            // not taken: no extra cycles, the next instruction runs once
            const u32 end = Load(m.get(), id == kRisc_Gpu,
                                 "cmpq #1,r0; jr z,skip; addq #1,r1; addq #2,r2; skip:; addq #4,r3; "
                                 "movei #$4100,r9; jump (r9); addq #8,r4; addq #16,r5");
            Load(m.get(), id == kRisc_Gpu, "moveq #31,r6", 0x4100);
            CJaguarRisc& r = Start(m.get(), id, kCodeBase, plain);
            RunTo(r, 0x4102);
            EXPECT_EQ(r.bank0[1], 1u);
            EXPECT_EQ(r.bank0[2], 2u);
            EXPECT_EQ(r.bank0[3], 4u);
            EXPECT_EQ(r.bank0[4], 8u) << "delay slot of the taken jump";
            EXPECT_EQ(r.bank0[5], 0u);
            EXPECT_EQ(r.bank0[6], 31u);
            (void)end;
            if (plain) {
                // cmpq, jr(not taken), 3 x addq, movei, jump + 3, moveq; the delay slot's fetch is free
                EXPECT_EQ(r.cycle, 1u + 1 + 3 + 1 + 4 + 1);
            }
        }
    }
}

TEST(RiscFlow, JumpReadsItsTargetBeforeTheDelaySlot) {
    auto m = MakeFakeMachine();
    Load(m.get(), true, "movei #$4100,r9; jump (r9); movei #$4200,r9");
    Load(m.get(), true, "moveq #1,r1", 0x4100);
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu, kCodeBase, true);
    RunTo(r, 0x4102);
    EXPECT_EQ(r.bank0[1], 1u);
    EXPECT_EQ(r.bank0[9], 0x4200u);
}

TEST(RiscFlow, BranchInADelaySlotIsReplacedByTheOuterTarget) {
    auto m = MakeFakeMachine();
    Load(m.get(), true, "movei #$4100,r9; movei #$4200,r8; jump (r9); jump (r8); nop");
    Load(m.get(), true, "moveq #1,r1", 0x4100);
    Load(m.get(), true, "moveq #2,r1", 0x4200);
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu, kCodeBase, true);
    RunTo(r, 0x4102);
    EXPECT_EQ(r.bank0[1], 1u);
    EXPECT_EQ(r.mode & kRiscMode_DelaySlot, 0u);
}

// The debugger sees the fetch of a delay slot as any other: a breakpoint on the slot's address, a break
// request and a PC moved by the debugger at the slot act alike in a run with a trace (each step through
// the table) and one without (the run loop's own dispatch), whether the slot is register work or not.
TEST(RiscFlow, DebuggerAtADelaySlotActsAlikeTracedAndUntraced) {
    struct SCase {
        const char* name;
        const char* slot;    // the taken jr's delay slot
        u32 breakAt;         // an execution breakpoint here (0: none)
        bool breakRequest;   // every fetch asks the debugger
        u32 redirect;        // the debugger moves the GPU's PC here at its first stop (0xFFFFFFFF: never)
    };
    // moveq at 0x4000, jr at 0x4002, its slot at 0x4004; the jump's slot at 0x4012
    const SCase cases[] = {
        {"breakpoint on a register slot", "addq #5,r2", 0x4004, false, 0xFFFFFFFF},
        {"breakpoint on a store slot", "store r2,(r12)", 0x4004, false, 0xFFFFFFFF},
        {"breakpoint on the jump's slot", "addq #5,r2", 0x4012, false, 0xFFFFFFFF},
        {"break request", "addq #5,r2", 0, true, 0xFFFFFFFF},
        {"PC moved at the slot", "addq #5,r2", 0x4004, false, 0x5000},
    };
    const char* code = "moveq #0,r2; jr next; %s; addq #1,r3; next:; addq #7,r4; movei #$4100,r9; "
                       "jump (r9); addq #2,r5; addq #1,r8";
    for (const SCase& c : cases) {
        for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
            if (c.redirect != 0xFFFFFFFF && id != kRisc_Gpu) continue;  // the fake debugger moves the GPU alone
            for (bool plain : {true, false}) {
                SCOPED_TRACE(testing::Message() << c.name << " " << ProcName(id) << (plain ? " plain" : " timed"));
                struct SSeen {
                    u32 regs[32], pc, cycle, flags;
                    std::vector<u32> breaks;
                } seen[2];
                for (int traced = 0; traced < 2; traced++) {
                    auto m = MakeFakeMachine();
                    char text[256];
                    std::snprintf(text, sizeof(text), code, c.slot);
                    Load(m.get(), id == kRisc_Gpu, text);
                    Load(m.get(), id == kRisc_Gpu, "addq #1,r6; addq #1,r6", 0x4100);
                    Load(m.get(), id == kRisc_Gpu, "addq #3,r7; jr next2; addq #1,r7; nop; next2:; addq #4,r7", 0x5000);
                    if (c.breakAt) m->shadow[c.breakAt] |= 1;
                    m->breakRequest = c.breakRequest ? 1 : 0;
                    m->execBreakRedirect = c.redirect;
                    CJaguarRisc& r = Start(m.get(), id, kCodeBase, plain);
                    r.bank0[12] = 0x100000;
                    if (traced) r.traceCallback = [](const char*, void*) {};
                    r.Run(30);
                    SSeen& s = seen[traced];
                    std::memcpy(s.regs, r.bank0, sizeof(s.regs));
                    s.pc = r.pc;
                    s.cycle = r.cycle;
                    s.flags = r.flags;
                    s.breaks = m->execBreaks;
                }
                for (u32 i = 0; i < 32; i++) EXPECT_EQ(seen[0].regs[i], seen[1].regs[i]) << "r" << i;
                EXPECT_EQ(seen[0].pc, seen[1].pc);
                EXPECT_EQ(seen[0].cycle, seen[1].cycle);
                EXPECT_EQ(seen[0].flags, seen[1].flags);
                EXPECT_EQ(seen[0].breaks, seen[1].breaks);
                if (c.breakAt) {
                    ASSERT_FALSE(seen[0].breaks.empty());
                    EXPECT_EQ(seen[0].breaks[0], c.breakAt) << "the slot's fetch met its breakpoint";
                }
                if (c.redirect != 0xFFFFFFFF) {
                    EXPECT_EQ(seen[0].regs[7], 3u) << "the slot ran where the debugger moved the PC";
                    EXPECT_EQ(seen[0].regs[2], 0u);
                } else {
                    EXPECT_EQ(seen[0].regs[4], 7u) << "the branch landed";
                    EXPECT_EQ(seen[0].regs[3], 0u);
                    EXPECT_EQ(seen[0].regs[5], 2u) << "the jump's slot ran";
                    EXPECT_EQ(seen[0].regs[6], 2u) << "the jump landed";
                }
            }
        }
    }
}

TEST(RiscFlow, IdleHooksByProcessorAndDistance) {
    struct SCase {
        s32 id;
        const char* text;
        s32 expectSlotProcessor;
        u32 distance;  // 0: no hook call
    };
    const SCase cases[] = {
        {kRisc_Gpu, "nop; nop; loop:; jr loop; nop", kRisc_Gpu, 2},
        {kRisc_Gpu, "loop:; nop; nop; jr loop; nop", kRisc_Gpu, 6},
        {kRisc_Dsp, "loop:; nop; nop; nop; jr loop; nop", kRisc_Dsp, 8},
        {kRisc_Gpu, "loop:; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; jr loop; nop", -1, 0},  // 22 bytes
        {kRisc_Dsp, "movei #$4000,r1; nop; jump (r1); nop", -1, 0},  // jump calls no hook
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto m = MakeFakeMachine();
        Load(m.get(), c.id == kRisc_Gpu, c.text);
        CJaguarRisc& r = Start(m.get(), c.id, kCodeBase, true);
        r.Run(30);
        if (c.distance == 0) {
            EXPECT_TRUE(m->idleHookCalls.empty());
            continue;
        }
        ASSERT_FALSE(m->idleHookCalls.empty());
        EXPECT_EQ(m->idleHookCalls[0].processor, c.expectSlotProcessor);
        EXPECT_EQ(m->idleHookCalls[0].distance, c.distance);
    }
}

// A hook that moves the counter to the end of the slice ends the run.
static bool SkipToSliceEnd(void* risc, u32*, s32) {
    CJaguarRisc* r = static_cast<CJaguarRisc*>(risc);
    r->cycle = r->runTarget;
    return true;
}

TEST(RiscFlow, IdleHookMaySkipTheRestOfTheSlice) {
    auto m = MakeFakeMachine();
    m->compat.gpuBranchHooks[2] = SkipToSliceEnd;
    Load(m.get(), true, "loop:; jr loop; nop");
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu, kCodeBase, true);
    EXPECT_EQ(r.Run(1000), 1000u + 3);  // the branch's own 3 cycles come after the hook
}

TEST(RiscFlow, JrMinus2TargetsItself) {
    auto m = MakeFakeMachine();
    Load(m.get(), false, "here:; jr here; addq #1,r1");
    CJaguarRisc& r = Start(m.get(), kRisc_Dsp, kCodeBase, true);
    r.Run(40);  // 10 iterations of 4 cycles
    EXPECT_EQ(r.bank0[1], 10u);
    EXPECT_EQ(r.pc, kCodeBase);
}

TEST(RiscFlow, MoveiTakesSixBytesAndHoldsInterrupts) {
    auto m = MakeFakeMachine();
    m->PokeWords(kCodeBase, {0x9803, 0x5678, 0x1234, 0x8C21});  // movei #$12345678,r3; moveq #1,r1
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu, kCodeBase, true);
    r.Run(1);
    EXPECT_EQ(r.bank0[3], 0x12345678u);
    EXPECT_EQ(r.pc, kCodeBase + 6);
    EXPECT_EQ(r.noInterruptBefore, 4);
    r.Run(1);
    EXPECT_EQ(r.bank0[1], 1u);
}

// ---- escapes ----

struct SEscapeLog {
    u32 argument = 0, address = 0, calls = 0;
};
static SEscapeLog g_escape;
static void RecordEscape(CJaguarSystem*, CJaguarRisc* r, u32 argument, u32 address) {
    g_escape.argument = argument;
    g_escape.address = address;
    g_escape.calls++;
    r->currentBank[7] = 0x77;  // the callback may write registers
}
static u32 g_titleHookArg = 0;
static void TitleHook(CJaguarSystem*, u32* regs, u32* flagsAndPc, u16 code) {
    g_titleHookArg = code;
    regs[8] = 0x88;
    flagsAndPc[1] += 4;  // the hook moves the PC past its argument itself
}

TEST(RiscFlow, HostCallEscape) {
    for (bool plain : {true, false}) {
        auto m = MakeFakeMachine();
        g_escape = {};
        m->PokeWords(kCodeBase, {0x4FFF, 0xC477, 0x0001, 0x0203, 0x8C21});
        CJaguarRisc& r = Start(m.get(), kRisc_Dsp, kCodeBase, plain);
        r.escapeCallback = RecordEscape;
        r.bank0[31] = 0x31313131;
        r.Run(1);
        EXPECT_EQ(g_escape.calls, 1u);
        EXPECT_EQ(g_escape.argument, 0x00010203u);
        EXPECT_EQ(g_escape.address, kCodeBase + 2);
        EXPECT_EQ(r.pc, kCodeBase + 8);
        EXPECT_EQ(r.bank0[31], 0x31313131u) << "the escape is no resmac";
        EXPECT_EQ(r.bank0[7], 0x77u);
        r.Run(1);
        EXPECT_EQ(r.bank0[1], 1u);
    }
}

TEST(RiscFlow, TitleHookAndExtensionEscapes) {
    auto m = MakeFakeMachine();
    m->compat.gpuEscapeHook = TitleHook;
    m->PokeWords(kCodeBase, {0x4FFF, 0xC475, 0xBEEF, 0x4FFF, 0xC476, 0x0000, 0x8C21});
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu, kCodeBase, true);
    r.Run(1);
    // the title escape takes its cycle back, so the one-cycle slice also runs the extension escape,
    // which only skips its words
    EXPECT_EQ(g_titleHookArg, 0xBEEFu);
    EXPECT_EQ(r.bank0[8], 0x88u);
    EXPECT_EQ(r.pc, kCodeBase + 12);
    EXPECT_EQ(r.cycle, 1u);
    r.Run(1);
    EXPECT_EQ(r.bank0[1], 1u);

    // without a title hook nothing happens and the 0xC475 word runs next
    auto m2 = MakeFakeMachine();
    m2->PokeWords(kCodeBase, {0x4FFF, 0xC475, 0x0001});
    CJaguarRisc& r2 = Start(m2.get(), kRisc_Dsp, kCodeBase, true);
    r2.accumulator = 0x1234;
    r2.bank0[31] = 5;
    r2.Run(1);
    EXPECT_EQ(r2.pc, kCodeBase + 4) << "0xC475 ran as an ordinary instruction";
    EXPECT_EQ(r2.cycle, 2u) << "0xC475 is an indexed store, one cycle more";
    EXPECT_EQ(r2.bank0[31], 5u);
}

TEST(RiscFlow, ResmacOnOtherWordsAndTheAccumulator) {
    auto m = MakeFakeMachine();
    const u32 end = Load(m.get(), false, "imultn r1,r2; imacn r3,r4; resmac r5; imultn r1,r1; resmac r31; dc.w $1234");
    CJaguarRisc& r = Start(m.get(), kRisc_Dsp, kCodeBase, true);
    r.bank0[1] = 0xFFFF;  // -1
    r.bank0[2] = 0x7FFF;
    r.bank0[3] = 0x8000;  // -32768
    r.bank0[4] = 0x8000;
    RunTo(r, end - 2);
    EXPECT_EQ(r.bank0[5], static_cast<u32>(-0x7FFF + 0x40000000));
    EXPECT_EQ(r.bank0[31], 1u) << "resmac r31 without an escape word";
    EXPECT_EQ(r.bank0[2], 0x7FFFu) << "imultn does not write Rn";
}

TEST(RiscFlow, ImacnWrapsWithin40Bits) {
    auto m = MakeFakeMachine();
    const u32 end = Load(m.get(), false, "imacn r1,r2; resmac r3");
    CJaguarRisc& r = Start(m.get(), kRisc_Dsp, kCodeBase, true);
    r.accumulator = 0x7FFFFFFFFF;  // the largest 40-bit value
    r.bank0[1] = 1;
    r.bank0[2] = 1;
    RunTo(r, end);
    EXPECT_EQ(r.accumulator, -0x8000000000ll);
    EXPECT_EQ(Risc_DspPageRead32(&m->dsp, 0xF1A120), 0xFFFFFF80u);
}

// ---- div ----

TEST(RiscFlow, DivideTable) {
    struct SCase {
        u32 control, dividend, divisor, quotient, remainder;
    };
    const SCase cases[] = {
        {1, 1, 2, 0x8000, 0},
        {0, 7, 2, 3, 0xFFFFFFFF},
        {0, 6, 2, 3, 0xFFFFFFFE},
        {0, 4, 2, 2, 0},
        {0, 12345, 0, 0xFFFFFFFF, 0},
        {1, 12345, 0, 0xFFFFFFFF, 0},
        {1, 0x10000, 1, 0, 0},  // the 64-bit quotient 0x100000000 keeps bits 0-31
        {0, 0xFFFFFFFF, 0x10000, 0xFFFF, 0xFFFFFFFF},  // odd quotient: 0xFFFF - 0x10000
    };
    for (const SCase& c : cases) {
        for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
            for (bool plain : {true, false}) {
                SCOPED_TRACE(testing::Message() << c.dividend << "/" << c.divisor << " frac " << c.control);
                auto m = MakeFakeMachine();
                const u32 end = Load(m.get(), id == kRisc_Gpu, "div r1,r2");
                CJaguarRisc& r = Start(m.get(), id, kCodeBase, plain);
                r.divideControl = c.control;
                r.bank0[1] = c.divisor;
                r.bank0[2] = c.dividend;
                r.flags = 0x111;
                RunTo(r, end);
                EXPECT_EQ(r.bank0[2], c.quotient);
                EXPECT_EQ(r.divideRemainder, c.remainder);
                EXPECT_EQ(r.flags, 0x111u) << "div sets no flags";
            }
        }
    }
}

// ---- mmult ----

TEST(RiscFlow, MatrixMultiplyRowsColumnsAndWrap) {
    struct SCase {
        const char* name;
        s32 id;
        u32 control;
        u32 address;  // matrix address register
        u32 rs;       // first vector register (bank 1)
        s64 expectSum;
        u32 expectAddress;
    };
    // elements: the low halves of longwords at local RAM + 0x100 + 4k hold k + 1; the vector registers
    // hold (2j + 1, 2j + 2) as (low, high) halves, so operand j = j + 1.
    const SCase cases[] = {
        {"width 3, rows", kRisc_Gpu, 3, 0x100, 4, 1 * 1 + 2 * 2 + 3 * 3, kRiscGpuRamBase + 0x10C},
        {"width 4, rows", kRisc_Dsp, 4, 0x1100, 4, 1 + 4 + 9 + 16, kRiscDspRamBase + 0x110},
        {"width 4, columns", kRisc_Gpu, 0x14, 0x100, 4, 1 * 1 + 5 * 2 + 9 * 3 + 13 * 4, kRiscGpuRamBase + 0x140},
        {"registers wrap inside the bank", kRisc_Gpu, 4, 0x100, 31, 1 * 1 + 2 * 2 + 3 * 3 + 4 * 4, kRiscGpuRamBase + 0x110},
    };
    for (const SCase& c : cases) {
        for (bool plain : {true, false}) {
            SCOPED_TRACE(c.name);
            auto m = MakeFakeMachine();
            const u32 base = c.id == kRisc_Gpu ? kRiscGpuRamBase : kRiscDspRamBase;
            for (u32 k = 0; k < 64; k++) m->Poke32(base + 0x100 + 4 * k, 0xABCD0000 | (k + 1));
            const u32 end = Load(m.get(), c.id == kRisc_Gpu, "mmult r" + std::to_string(c.rs) + ",r3");
            CJaguarRisc& r = Start(m.get(), c.id, kCodeBase, plain);
            for (u32 j = 0; j < 4; j++) r.bank1[(c.rs + j) & 31] = (2 * j + 2) << 16 | (2 * j + 1);
            r.bank0[c.rs] = 0xDEAD;  // bank 0 is current but mmult reads bank 1
            r.matrixControl = c.control;
            r.matrixAddress = c.address;
            RunTo(r, end);
            EXPECT_EQ(r.bank0[3], static_cast<u32>(c.expectSum));
            EXPECT_EQ(r.accumulator, c.expectSum);
            EXPECT_EQ(r.matrixAddress, c.expectAddress);
        }
    }
}

TEST(RiscFlow, MatrixMultiplyFlagsAndWidthZero) {
    auto m = MakeFakeMachine();
    const u32 end = Load(m.get(), true, "mmult r0,r3; mmult r0,r4");
    m->Poke32(kRiscGpuRamBase, 0x00007FFF);
    m->Poke32(kRiscGpuRamBase + 4, 0x00007FFF);
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu, kCodeBase, true);
    r.bank1[0] = 0x80008000;  // both operands -32768
    r.bank0[3] = 0x33;
    r.flags = 0x111;
    r.Run(1);  // width 0: nothing
    EXPECT_EQ(r.bank0[3], 0x33u);
    EXPECT_EQ(r.flags, 0x111u);
    r.matrixControl = 2;
    RunTo(r, end);
    // 2 x (0x7FFF x -0x8000) = -0x7FFF0000: the second product's low half added to the first carries
    EXPECT_EQ(r.bank0[4], static_cast<u32>(-0x7FFF0000));
    EXPECT_EQ(r.flags & 0xFFFF, kRiscFlag_C | kRiscFlag_N);
    EXPECT_EQ(r.accumulator, -0x7FFF0000ll);
}

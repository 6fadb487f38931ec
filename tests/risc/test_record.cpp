// The processor record: reset, control and flags writes, interrupts, rebasing and the state block.
#include <cstring>
#include <random>

#include "core/state_stream.h"
#include "tests/risc/risc_test_util.h"

using namespace risctest;

namespace {

constexpr u32 kGpuFlagsReg = 0xF02100;
constexpr u32 kGpuControlReg = 0xF02114;

// Enables (documented layout) of sources 0-4 in bits 4-8.
constexpr u32 EnableBit(u32 source) { return 1u << (4 + source); }

}  // namespace

TEST(RiscRecord, ResetValues) {
    auto m = MakeFakeMachine();
    for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
        CJaguarRisc& r = m->Risc(id);
        // Every field set here gets a value that differs from its reset value, so the checks below
        // fail if Reset skips one of them.
        r.flags = 0xFFFF;
        r.bank1[3] = 7;
        r.mode = 1;
        r.ready0[4] = 99;
        r.Reset();
        EXPECT_EQ(r.ReadControl(), 0x2000u);
        EXPECT_EQ(r.moduloMask, 0xFFFFFFFFu);
        EXPECT_EQ(r.endian, id == kRisc_Gpu ? 0x707u : 0x505u);
        EXPECT_EQ(r.lastLoadAddress, 0xFFFFFFFFu);
        EXPECT_EQ(r.reserved0, 0xFFFFFFFFu);
        EXPECT_EQ(r.flags, 0u);
        EXPECT_EQ(r.mode, 0u) << "reset selects the timed mode";
        EXPECT_EQ(r.bank1[3], 0u);
        EXPECT_EQ(r.ready0[4], 0u);
        EXPECT_EQ(r.currentBank, r.bank0);
        EXPECT_FALSE(r.IsRunning());
    }
}

TEST(RiscRecord, FlagsWriteMaskEnablesAndLatches) {
    auto m = MakeFakeMachine();
    CJaguarRisc& r = m->gpu;
    r.cycle = 100;
    // Set in the field itself, since a write through WriteFlags can keep IMASK or clear it but not
    // set it.
    r.flags = kRiscFlag_IMask;
    r.WriteFlags(8);  // IMASK written as 1: stays set, no hold-off
    EXPECT_TRUE(r.flags & kRiscFlag_IMask);
    EXPECT_EQ(r.noInterruptBefore, 0);
    r.WriteFlags(0);  // 0 clears it and holds interrupts off for 3 cycles
    EXPECT_FALSE(r.flags & kRiscFlag_IMask);
    EXPECT_EQ(r.noInterruptBefore, 103);
    r.cycle = 200;
    r.WriteFlags(EnableBit(2));  // any enable: 6 cycles
    EXPECT_EQ(r.noInterruptBefore, 206);
    r.cycle = 300;
    r.WriteFlags(EnableBit(2));  // also when nothing changed
    EXPECT_EQ(r.noInterruptBefore, 306);
    EXPECT_EQ(r.ReadFlags(), EnableBit(2));
    r.WriteFlags(8);  // IMASK can never be set by a write
    EXPECT_FALSE(r.flags & kRiscFlag_IMask);

    // Z, C, N and the stored bit 15 and source 5's enable round-trip through the documented layout
    r.WriteFlags(0x7 | 0x8000 | 0x10000);
    // The field has a layout of its own: its low half holds just Z, C and N here, while bit 15 and
    // source 5's enable sit elsewhere and ReadFlags puts them back in their documented places.
    EXPECT_EQ(r.flags & 0xFFFF, kRiscFlag_Z | kRiscFlag_C | kRiscFlag_N);
    EXPECT_EQ(r.ReadFlags(), 0x7u | 0x8000u | 0x10000u);

    // latch clears: bits 9-13 for sources 0-4, bit 17 for source 5
    r.control |= (0x1Fu << 6) | kRiscCtrl_Latch5;
    // The control register keeps latches 0-4 in bits 6-10, so flags bits 9 and 12 clear control
    // bits 6 and 9: 0x7C0 becomes 0x580. Latches 1, 2 and 4 survive although this write enables no
    // source; dropping disabled latches is left to RaiseInterrupt.
    r.WriteFlags((1u << 9) | (1u << 12) | (1u << 17));
    EXPECT_EQ(r.control & kRiscCtrl_LatchMask, (0x1Fu << 6) & ~((1u << 6) | (1u << 9)));
}

TEST(RiscRecord, BankSelectionFollowsRegPageAndMask) {
    auto m = MakeFakeMachine();
    CJaguarRisc& r = m->dsp;
    r.flags = kRiscFlag_IMask;
    // The bank pointers are worked out from the flags. Setting the field directly doesn't move
    // them, so SelectBank has to follow.
    r.SelectBank();
    r.WriteFlags(8 | 0x4000);  // REGPAGE while masked: still bank 0
    EXPECT_EQ(r.currentBank, r.bank0);
    EXPECT_EQ(r.otherBank, r.bank1);
    // Bit 3 is 0 here, so IMASK goes and the page bit counts. The write comes from outside a run,
    // so the bank changes at once, without the one-instruction delay that the processor's own
    // writes have.
    r.WriteFlags(0x4000);  // unmask: bank 1
    EXPECT_EQ(r.currentBank, r.bank1);
    EXPECT_EQ(r.currentReady, r.ready1);
    EXPECT_EQ(r.otherReady, r.ready0);
}

TEST(RiscRecord, StoppedProcessorConsumesItsSlice) {
    auto m = MakeFakeMachine();
    CJaguarRisc& r = m->gpu;
    r.cycle = 40;
    // A processor that isn't running reports the whole slice as used, but its cycle count stands
    // still. The returned count is therefore not a measure of how far the cycle has moved.
    EXPECT_EQ(r.Run(123), 123u);
    EXPECT_EQ(r.cycle, 40u);
    r.control |= kRiscCtrl_Go | kRiscCtrl_SingleStep;  // single step holds it
    EXPECT_EQ(r.Run(5), 5u);
    EXPECT_EQ(r.cycle, 40u);
}

TEST(RiscRecord, ProcessorThatClearsItsGoStopsAfterThatInstruction) {
    for (bool plain : {true, false}) {
        auto m = MakeFakeMachine();
        // $F02114 is the GPU's own control register, and the 0 stored there clears Go. The moveq
        // into r7 is the witness: r7 stays 0 only if the run ends right after the store.
        Load(m.get(), true, "movei #$F02114,r2; moveq #0,r1; store r1,(r2); moveq #5,r7");
        CJaguarRisc& r = Start(m.get(), kRisc_Gpu, kCodeBase, plain);
        EXPECT_GE(r.Run(100), 100u);
        EXPECT_EQ(r.bank0[7], 0u) << "the instruction after the store did not run";
        // A target of 0 is what ends the run loop early, and the rest of the slice still counts as
        // used, as the return value of at least 100 shows.
        EXPECT_EQ(r.runTarget, 0u);
        const u32 cycle = r.cycle;
        EXPECT_EQ(r.Run(50), 50u);
        EXPECT_EQ(r.cycle, cycle);
    }
}

// The 3 stored is Go (bit 0), which keeps the GPU running, plus bit 1, which interrupts the host.
// Without a bonus the run ends after movei, moveq and store, one cycle each in plain mode, so 3 is
// returned. With 1000 bonus cycles pending the slice isn't cut and the run lasts 100 + 1000 =
// 1100.
TEST(RiscRecord, InterruptToTheHostEndsTheSliceUnlessBonusIsPending) {
    for (u32 bonus : {0u, 1000u}) {
        auto m = MakeFakeMachine();
        Load(m.get(), true, "movei #$F02114,r2; moveq #3,r1; store r1,(r2); nop; nop");
        CJaguarRisc& r = Start(m.get(), kRisc_Gpu, kCodeBase, true);
        r.bonusCycles = bonus;
        const u32 used = r.Run(100);
        ASSERT_EQ(m->hostInterrupts.size(), 1u);
        EXPECT_EQ(m->hostInterrupts[0], kRisc_Gpu);
        if (bonus == 0) {
            EXPECT_EQ(used, 3u) << "the cut cycles are not reported as executed";
            EXPECT_EQ(r.cycle, 3u);
        } else {
            EXPECT_EQ(used, 1100u);
            EXPECT_EQ(r.bonusCycles, 0u) << "granted bonus is consumed";
        }
    }
}

TEST(RiscRecord, StartByTheHostEndsItsSliceAndGrantsTheStartBonus) {
    auto m = MakeFakeMachine();
    m->m68kExecuting = true;
    m->endSliceOnRiscStart = true;
    m->riscStartBonus = 7;
    // The second argument says which bits the write carries. Here all of them count, so the 1 sets
    // Go.
    m->gpu.WriteControl(1, 0xFFFFFFFF);
    EXPECT_TRUE(m->gpu.IsRunning());
    EXPECT_EQ(m->m68kEndTimeslices, 1u);
    EXPECT_EQ(m->gpu.bonusCycles, 7u);
    // a 32-bit bus write arrives as two halves; the upper half changes nothing
    m->gpu.WriteControl(0, 0xFFFF0000);
    EXPECT_TRUE(m->gpu.IsRunning());
}

TEST(RiscRecord, ForcedInterruptFromOtherWriters) {
    // from the 68000: its slice ends
    auto m = MakeFakeMachine();
    // These are positions in the field, not the documented ones: source 0's enable is bit 17 here,
    // but bit 4 in a WriteFlags value.
    m->gpu.flags = kRiscFlag_Enable5 | (1u << 17);  // source 0 enabled
    m->m68kExecuting = true;
    // Bit 2 of a control write raises source 0, whose latch is control bit 6. The source has to be
    // enabled beforehand, or the raise would be lost.
    m->gpu.WriteControl(4, 0xFF);
    EXPECT_TRUE(m->gpu.control & (1u << 6));
    EXPECT_EQ(m->m68kEndTimeslices, 1u);

    // from the DSP's own code: the DSP's slice is cut, and the GPU takes the interrupt when it runs
    auto m2 = MakeFakeMachine();
    m2->gpu.flags = 1u << 17;
    m2->gpu.bank0[31] = 0x1000;
    Load(m2.get(), true, "nop", 0x8000);
    Start(m2.get(), kRisc_Gpu, 0x8000, true);
    // The DSP stores 5 into the GPU's control register: Go stays set and bit 2 raises source 0.
    // The three instructions up to the store take 3 cycles, which is all the cut slice reports.
    Load(m2.get(), false, "movei #$F02114,r2; moveq #5,r1; store r1,(r2); nop; nop");
    CJaguarRisc& dsp = Start(m2.get(), kRisc_Dsp, kCodeBase, true);
    EXPECT_EQ(dsp.Run(100), 3u);
    m2->gpu.Run(1);
    EXPECT_TRUE(m2->gpu.flags & kRiscFlag_IMask);
    // The stack slot is 0x1000 - 4. No GPU instruction has run yet, so the address pushed is the
    // one before the start, 0x7FFE, and the interrupt code adds 2 to return to 0x8000.
    EXPECT_EQ(m2->Peek32(0xFFC), 0x8000u - 2) << "pushed at the start of the slice";
}

TEST(RiscRecord, BonusCyclesGrantedAreConsumedAndLaterOnesKept) {
    auto m = MakeFakeMachine();
    Load(m.get(), true, "nop; nop; nop; nop; nop; nop; nop; nop");
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu, kCodeBase, true);
    r.bonusCycles = 2;
    // The slice of 3 is extended by the 2 bonus cycles. Eight nops at one cycle each are enough to
    // fill all 5.
    EXPECT_EQ(r.Run(3), 5u);
    EXPECT_EQ(r.bonusCycles, 0u);
}

// ---- interrupts ----

struct SInterruptCase {
    const char* name;
    u32 enables;       // documented enable bits (4-8) and bit 16 for source 5
    u32 raise;         // bit n = raise source n
    s32 expectSource;  // -1: none taken
};

TEST(RiscInterrupts, PriorityEnablesAndLatching) {
    const SInterruptCase cases[] = {
        {"lowest pending wins", EnableBit(1) | EnableBit(3), (1u << 1) | (1u << 3), 1},
        {"CPU interrupt beats all", 0x1F0, 0x1F, 0},
        {"disabled source is lost", EnableBit(2), 1u << 1, -1},
        {"source 5", 0x10000, 1u << 5, 5},
        {"source 4", EnableBit(4), 1u << 4, 4},
    };
    for (const SInterruptCase& c : cases) {
        for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << ProcName(id));
            auto m = MakeFakeMachine();
            CJaguarRisc& r = m->Risc(id);
            // The enables must go in before the raises, because RaiseInterrupt doesn't keep the
            // latch of a disabled source.
            r.WriteFlags(c.enables);
            r.bank0[31] = 0x2000;
            for (u32 s = 0; s < 6; s++)
                if (c.raise & (1u << s)) r.RaiseInterrupt(s);
            Load(m.get(), id == kRisc_Gpu, "nop; nop", 0x3000);
            Start(m.get(), id, 0x3000, true);
            r.cycle = 10;  // past the hold-off of the enable write
            r.Run(1);      // the check at the start of the slice
            const u32 base = id == kRisc_Gpu ? kRiscGpuRamBase : kRiscDspRamBase;
            if (c.expectSource < 0) {
                EXPECT_FALSE(r.flags & kRiscFlag_IMask);
                // With no interrupt taken, the one-cycle slice runs the first nop instead.
                EXPECT_EQ(r.pc, 0x3002u);
                continue;
            }
            // Each source has 16 bytes of code at the start of the processor's own RAM, so source
            // 5 enters at base + 80.
            const u32 vector = base + 16 * static_cast<u32>(c.expectSource);
            EXPECT_TRUE(r.flags & kRiscFlag_IMask);
            EXPECT_EQ(r.bank0[30], vector);
            EXPECT_EQ(r.pc, vector) << "the entry's 3 cycles used up the one-cycle slice";
            EXPECT_EQ(r.bank0[31], 0x1FFCu);
            EXPECT_EQ(m->Peek32(0x1FFC), 0x3000u - 2) << "the address of the last executed instruction";
            EXPECT_EQ(r.cycle, 10u + 3);
        }
    }
}

TEST(RiscInterrupts, RaisingDropsEveryDisabledLatch) {
    auto m = MakeFakeMachine();
    CJaguarRisc& r = m->gpu;
    r.control |= (1u << 7) | (1u << 8);  // latches 1 and 2 set behind the enables' back
    r.WriteFlags(EnableBit(2) | EnableBit(3));
    // Latch 1 has no enable and goes, although it isn't the source being raised. Latch 2 is
    // enabled and stays, which leaves control bits 8 and 9.
    r.RaiseInterrupt(3);
    EXPECT_EQ(r.control & kRiscCtrl_LatchMask, (1u << 8) | (1u << 9));
}

TEST(RiscInterrupts, EntryFromBank1UsesBank0AndAnUnalignedStack) {
    auto m = MakeFakeMachine();
    CJaguarRisc& r = m->gpu;
    r.WriteFlags(EnableBit(2) | 0x4000);  // bank 1
    // r31 becomes 0x2006 - 4 = 0x2002 and keeps its odd alignment, while the push itself goes to
    // 0x2000. Entry sets IMASK, which forces bank 0, so bank 1's r31 must stay as it is.
    r.bank0[31] = 0x2006;                 // the slot is r31 - 4 rounded down to 4
    r.bank1[31] = 0x5555;
    r.RaiseInterrupt(2);
    Load(m.get(), true, "nop; nop", 0x3000);
    Start(m.get(), kRisc_Gpu, 0x3000, true);
    r.cycle = 10;
    r.Run(1);
    EXPECT_EQ(r.currentBank, r.bank0);
    EXPECT_EQ(r.bank0[31], 0x2002u);
    EXPECT_EQ(m->Peek32(0x2000), 0x2FFEu);
    EXPECT_EQ(r.bank1[31], 0x5555u);
    EXPECT_EQ(r.bank0[30], kRiscGpuRamBase + 32);
}

TEST(RiscInterrupts, MaskedInterruptWaitsForUnmaskAndHoldOff) {
    auto m = MakeFakeMachine();
    CJaguarRisc& r = m->dsp;
    Load(m.get(), false, "nop; nop; nop; nop; nop; nop; nop; nop", 0x3000);
    Start(m.get(), kRisc_Dsp, 0x3000, true);
    r.WriteFlags(EnableBit(1));
    r.flags |= kRiscFlag_IMask;
    r.bank0[31] = 0x2000;
    // The source is enabled, so its latch is kept while IMASK is set and the interrupt waits
    // instead of being lost.
    r.RaiseInterrupt(1);
    r.Run(2);
    EXPECT_EQ(r.pc, 0x3004u) << "masked: not taken";
    // The write both clears IMASK and carries an enable; the longer hold-off of 6 cycles applies,
    // not the 3 for IMASK alone.
    r.WriteFlags(EnableBit(1));  // clears IMASK outside the run: hold-off to cycle + 6
    EXPECT_EQ(r.noInterruptBefore, static_cast<s32>(r.cycle + 6));
    r.Run(1);
    EXPECT_EQ(r.pc, 0x3006u) << "still held off";
    r.cycle += 10;
    r.Run(1);
    EXPECT_EQ(r.bank0[30], kRiscDspRamBase + 16);
}

// A flags write from the processor's own code takes effect one instruction late, except in a delay slot.
TEST(RiscInterrupts, FlagsWriteFromOwnCodeTakesEffectOneInstructionLate) {
    auto m = MakeFakeMachine();
    // The value $4000 sets REGPAGE and, with bit 3 at 0, clears IMASK, so this one store asks for
    // bank 1. The two moveq after it show in which bank each of them ran.
    const u32 end = Load(m.get(), true,
                         "movei #$F02100,r2; movei #$4000,r1; store r1,(r2); moveq #7,r3; moveq #9,r4");
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu, kCodeBase, true);
    r.flags = kRiscFlag_IMask;
    r.SelectBank();
    RunTo(r, end);
    EXPECT_EQ(r.bank0[3], 7u) << "the next instruction still ran in bank 0";
    EXPECT_EQ(r.bank1[4], 9u) << "then bank 1 is current";

    auto m2 = MakeFakeMachine();
    // The label is the word right after the slot, so the taken branch skips nothing and the first
    // moveq after the store already writes bank 1.
    const u32 end2 = Load(m2.get(), true,
                          "movei #$F02100,r2; movei #$4000,r1; jr next; store r1,(r2); next:; moveq #7,r3");
    CJaguarRisc& r2 = Start(m2.get(), kRisc_Gpu, kCodeBase, true);
    r2.flags = kRiscFlag_IMask;
    r2.SelectBank();
    RunTo(r2, end2);
    EXPECT_EQ(r2.bank1[3], 7u) << "from a delay slot the write takes effect at once";
}

// The delay-slot instruction forces an interrupt through the control register: the entry is made once
// the branch has landed, and the interrupt code returns to the branch target.
TEST(RiscInterrupts, InterruptForcedFromADelaySlotIsNotLost) {
    for (bool plain : {true, false}) {
        auto m = MakeFakeMachine();
        Load(m.get(), true, "movei #$F02114,r6; moveq #5,r5; nop; nop; nop; jr target; store r5,(r6); nop; nop; target:; nop");
        CJaguarRisc& r = Start(m.get(), kRisc_Gpu, kCodeBase, plain);
        r.WriteFlags(EnableBit(0));
        // The enable write has just set a hold-off, which would put off the entry past the landing
        // of the branch that this test is about.
        r.noInterruptBefore = 0;
        r.bank0[31] = 0x2000;
        Load(m.get(), true, "moveq #1,r20", kRiscGpuRamBase);
        r.Run(30);
        // The movei takes 6 bytes, so the target is kCodeBase + 22. The address pushed is target -
        // 2, not that of the store in the slot, because the interrupt code adds 2 to return.
        const u32 target = kCodeBase + 6 + 2 * 8;  // movei, then 8 one-word instructions
        EXPECT_TRUE(r.flags & kRiscFlag_IMask);
        EXPECT_EQ(r.bank0[30], kRiscGpuRamBase);
        EXPECT_EQ(r.bank0[20], 1u) << "the interrupt code ran";
        EXPECT_EQ(m->Peek32(0x1FFC), target - 2);
    }
}

TEST(RiscRecord, RebaseMovesCountsAndScoreboardInBothModes) {
    for (bool plain : {true, false}) {
        auto m = MakeFakeMachine();
        CJaguarRisc& r = m->gpu;
        r.SetPlainMode(plain);
        r.cycle = 1000;
        r.noInterruptBefore = 1004;
        r.ready1[5] = 1010;
        r.ready0[6] = 500;
        r.flagsReady = 1002;
        r.divideReady = 1017;
        r.busSlotReady[1] = 1007;
        r.localPortReady = 999;
        // Every time is moved back by the current cycle, 1000, so 1010 becomes 10. Times already
        // past must stop at 0: the count is unsigned, and 500 - 1000 would wrap to a ready time
        // about four billion cycles ahead.
        r.RebaseCycles();
        EXPECT_EQ(r.cycle, 0u);
        EXPECT_EQ(r.noInterruptBefore, 4);
        EXPECT_EQ(r.ready1[5], 10u);
        EXPECT_EQ(r.ready0[6], 0u) << "clamped at 0";
        EXPECT_EQ(r.flagsReady, 2u);
        EXPECT_EQ(r.divideReady, 17u);
        EXPECT_EQ(r.busSlotReady[1], 7u);
        EXPECT_EQ(r.localPortReady, 0u);
    }
}

// Timed stretch, field end in plain mode, timed again: no stall from stale ready times.
TEST(RiscRecord, SwitchingBackToTimedModeDoesNotStall) {
    auto m = MakeFakeMachine();
    Load(m.get(), true, "add r1,r2; add r3,r4; nop; nop");
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu);
    r.cycle = 50000;
    r.ready0[1] = r.ready0[3] = 50020;  // left by a timed stretch
    r.SetPlainMode(true);
    // Plain mode has to move the ready times too: 50020 becomes 20 here. Left as they were, they
    // would make the first add wait some 50000 cycles once timed mode is back and the cycle count
    // restarts at 0.
    r.RebaseCycles();  // the next field begins in plain mode
    r.SetPlainMode(false);
    r.Run(2);
    EXPECT_LT(r.cycle, 30u);
}

// ---- save state ----

TEST(RiscState, BlockLayoutAndRoundTrip) {
    auto m = MakeFakeMachine();
    CJaguarRisc& r = m->dsp;
    std::mt19937 rng(7);
    for (u32 i = 0; i < 32; i++) {
        r.bank0[i] = rng();
        r.bank1[i] = rng();
        r.ready0[i] = rng() & 0x3FFFFFF;  // scoreboard times stay within a few fields
        r.ready1[i] = rng() & 0x3FFFFFF;
    }
    r.flags = kRiscFlag_RegPage | kRiscFlag_Z;
    r.pc = 0x11223344;
    // A negative value checks both halves of the 64-bit save: the low word is 0xCBA98766 and the
    // high word, with the sign, 0xFFFFFFED.
    r.accumulator = -0x123456789A;
    r.mode = kRiscMode_Plain;
    r.divideReady = 0x01D1D1D1;
    r.busSlotReady[1] = 0x01B1B1B1;
    r.lastLoadAddress = 0x00F1B004;
    r.reserved2 = 0xCAFEF00D;
    r.SelectBank();

    // The block starts at offset 4 and leaves 4 bytes after it, filled with 0xEE so that a write
    // past the end shows.
    std::vector<u8> buffer(kRiscStateSize + 8, 0xEE);
    SJaguarStateStream out{buffer.data(), static_cast<u32>(buffer.size()), 4, 20};
    r.SaveState(&out);
    EXPECT_EQ(out.cursor, 4u + kRiscStateSize);
    const u8* b = buffer.data() + 4;
    // Puts the word together byte by byte, so the check of the saved layout doesn't depend on the
    // host's byte order.
    auto le32 = [b](u32 off) { return static_cast<u32>(b[off] | b[off + 1] << 8 | b[off + 2] << 16 | b[off + 3] << 24); };
    EXPECT_EQ(le32(0), r.flags);
    EXPECT_EQ(le32(4), 0x11223344u);
    EXPECT_EQ(le32(8), 0x2000u);
    EXPECT_EQ(le32(32), static_cast<u32>(r.accumulator));
    EXPECT_EQ(le32(36), static_cast<u32>(static_cast<u64>(r.accumulator) >> 32));
    EXPECT_EQ(le32(40), 0xFFFFFFFFu);
    EXPECT_EQ(le32(44), 0x505u);
    // Bank 0 takes offsets 48 to 175, 32 registers of 4 bytes, so bank 1 starts at 176.
    EXPECT_EQ(le32(48 + 4 * 31), r.bank0[31]);
    EXPECT_EQ(le32(176), r.bank1[0]);
    EXPECT_EQ(le32(328), kRiscMode_Plain);
    EXPECT_EQ(le32(460 + 4 * 2), r.ready1[2]);
    EXPECT_EQ(le32(592), 0x01D1D1D1u);
    EXPECT_EQ(le32(596), 0xFFFFFFFFu);
    EXPECT_EQ(le32(612), 0x01B1B1B1u);
    EXPECT_EQ(le32(616), 0x00F1B004u);
    EXPECT_EQ(le32(620), 0xCAFEF00Du);
    EXPECT_EQ(buffer[4 + kRiscStateSize], 0xEE) << "nothing written past the block";

    // load into a fresh record and save again: the same bytes, bank 1 selected again
    auto m2 = MakeFakeMachine();
    CJaguarRisc& r2 = m2->dsp;
    SJaguarStateStream in{buffer.data(), static_cast<u32>(buffer.size()), 4, 20};
    r2.LoadState(&in);
    EXPECT_EQ(in.cursor, 4u + kRiscStateSize);
    // The saved flags have REGPAGE set and IMASK clear. Loading must derive the bank pointers from
    // them again, as the fresh record pointed at bank 0.
    EXPECT_EQ(r2.currentBank, r2.bank1);
    EXPECT_EQ(r2.currentReady, r2.ready1);
    std::vector<u8> again(kRiscStateSize);
    SJaguarStateStream out2{again.data(), kRiscStateSize, 0, 20};
    // Comparing whole blocks also covers the fields that have no check of their own above.
    r2.SaveState(&out2);
    EXPECT_EQ(0, std::memcmp(again.data(), buffer.data() + 4, kRiscStateSize));

    // A bonus or a cycle count no field reaches is refused: one run would otherwise last for minutes.
    for (u32 at : {304u, 320u, 592u}) {  // cycle, bonus, divide ready
        std::vector<u8> bad = buffer;
        const u32 huge = 0xFFFFFFF0u;
        std::memcpy(bad.data() + 4 + at, &huge, 4);
        SJaguarStateStream badIn{bad.data(), static_cast<u32>(bad.size()), 4, 20};
        // A marker that differs from the saved pc: a refused load must leave the record untouched
        // and the cursor at the start of the block, not stop halfway.
        r2.pc = 0x5678;
        r2.LoadState(&badIn);
        EXPECT_EQ(badIn.cursor, 4u) << at;
        EXPECT_EQ(r2.pc, 0x5678u) << at;
    }
}

TEST(RiscState, ShortStreamsMeasureAndLeaveTheRecordAlone) {
    auto m = MakeFakeMachine();
    CJaguarRisc& r = m->gpu;
    // With no buffer, SaveState just moves the cursor on by the block's size, so a caller can
    // learn the size needed before allocating.
    SJaguarStateStream measure{nullptr, 0, 10, 20};
    r.SaveState(&measure);
    EXPECT_EQ(measure.cursor, 10u + kRiscStateSize);

    // One byte too few is enough to refuse the load. The 0xFF filling would show up in pc if any
    // of it were taken over.
    std::vector<u8> shortBuffer(kRiscStateSize - 1, 0xFF);
    SJaguarStateStream in{shortBuffer.data(), static_cast<u32>(shortBuffer.size()), 0, 20};
    r.pc = 0x1234;
    r.LoadState(&in);
    EXPECT_EQ(in.cursor, 0u);
    EXPECT_EQ(r.pc, 0x1234u);
}

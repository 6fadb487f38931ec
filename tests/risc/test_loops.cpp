// Loops that only wait are jumped over within a run: the record and memory after one long run must be
// exactly what running every pass gives (one instruction per run, where no loop is ever jumped over).
#include <cstdio>
#include <cstring>
#include <functional>

#include "tests/risc/risc_test_util.h"

using namespace risctest;

namespace {

struct SLoopCase {
    const char* name;
    const char* text;  // r0 = the polled word (non-zero), r2 = DRAM 0x2000, r4 = 5
    bool jumpsOver;
    u32 slotBookedUntil = 0;  // an outside bus slot taken until this cycle when the loop starts
};

const SLoopCase kLoopCases[] = {
    {"poll of a word", "loop:; load (r0),r1; cmpq #0,r1; jr !z,loop; nop", true},
    {"poll with work in the delay slot",
     "loop:; load (r0),r1; moveq #3,r5; cmpq #0,r1; jr !z,loop; addq #2,r5", true},
    {"a divide's late result each pass", "loop:; moveq #30,r5; div r4,r5; load (r0),r1; cmpq #0,r1; jr !z,loop; nop", true},
    {"poll through jump", "movei #$4006,r9; loop:; load (r0),r1; cmpq #0,r1; jump !z,(r9); nop", true},
    {"poll while one bus slot is booked ahead", "loop:; load (r0),r1; cmpq #0,r1; jr !z,loop; nop", true, 400},
    // the record words of registers the loop never names are left out of its comparison: a result still
    // pending there must not change the outcome, while the other bank's registers it writes must move on
    {"a poll while a register it never names is still busy", "div r4,r9; loop:; load (r0),r1; cmpq #0,r1; jr !z,loop; nop",
     true},
    {"a poll that copies into the other bank", "loop:; load (r0),r1; moveta r1,r28; cmpq #0,r1; jr !z,loop; nop", true},
    {"an idle counter in a high register beside a poll of the other bank",
     "loop:; movefa r29,r26; cmpq #0,r26; jr z,loop; addqt #3,r31", true},
    {"a store each pass", "loop:; load (r0),r1; store r1,(r2); cmpq #0,r1; jr !z,loop; nop", false},
    {"a counter", "loop:; addq #1,r3; load (r0),r1; cmpq #0,r1; jr !z,loop; nop", false},
    {"an idle counter beside a poll", "loop:; load (r0),r1; cmpq #0,r1; jr !z,loop; addqt #1,r3", true},
    {"two idle counters, one counting down", "loop:; subqt #3,r9; load (r0),r1; addqt #1,r3; cmpq #0,r1; jr !z,loop; addqt #2,r3",
     true},
    {"an idle counter beside a register poll", "loop:; cmp r8,r7; movefa r21,r7; jr z,loop; addqt #1,r3", true},
    // several times move on each pass (a divide's result, a register of the other bank, the flags, the
    // counter's): the jump over passes moves each of them, in every run after the first too
    {"a register poll with a divide, a copy into the other bank and an idle counter",
     "loop:; moveq #30,r5; div r4,r5; moveta r7,r28; cmp r8,r7; jr z,loop; addqt #1,r3", true},
    {"a counter that ends the loop",
     "movei #300,r8; loop:; addqt #1,r3; cmp r3,r8; jr !z,loop; nop; stop:; store r3,(r2); jr stop; nop", false},
    {"a counter that is copied", "loop:; addqt #1,r3; move r3,r9; load (r0),r1; cmpq #0,r1; jr !z,loop; nop", false},
    {"a counter in a loop with a branch inside",
     "loop:; addqt #1,r3; load (r0),r1; cmpq #0,r1; jr z,out; nop; jr loop; nop; out:; store r3,(r2); jr out; nop",
     false},
    {"a read of the processor's own registers", "movei #$F02100,r6; loop:; load (r6),r1; jr loop; nop", false},
    // each loop is looked at less and less often, its count of misses kept while the other one runs (the
    // branch back to the start lies too far back to be watched itself)
    {"two counting loops taking turns",
     "movei #$4006,r10; moveq #20,r9; a:; subq #1,r9; jr !z,a; nop; moveq #7,r8; b:; addq #1,r5; subq #1,r8; jr !z,b; nop; "
     "nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; "
     "nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; nop; jump (r10); nop",
     false},
};

void Prepare(CJaguarSystem* m, CJaguarRisc& r, u32 polled, u32 slotBookedUntil) {
    r.busSlotReady[0] = slotBookedUntil;
    for (u32 d = 0; d < kRiscBranchHookSlots; d++) m->compat.gpuBranchHooks[d] = m->compat.dspBranchHooks[d] = nullptr;
    m->Poke32(polled, 0x1234);
    r.bank0[0] = polled;
    r.bank0[2] = 0x2000;
    r.bank0[4] = 5;
}

// The program on a fresh machine, on the given processor, started and prepared.
CJaguarRisc& StartLoaded(FakeMachinePtr* m, s32 id, const char* text, bool plain, u32 polled, u32 slotBookedUntil) {
    *m = MakeFakeMachine();
    Load(m->get(), id == kRisc_Gpu, text);
    CJaguarRisc& r = Start(m->get(), id, kCodeBase, plain);
    Prepare(m->get(), r, polled, slotBookedUntil);
    return r;
}

// The saved part of the record, from the flags word to the last reserved word, as 32-bit words; the
// start of the last run differs between one long run and many short ones and is left out, and so is
// the padding in front of the accumulator (two machines need not agree on it).
std::vector<u32> SavedBlock(const CJaguarRisc& r, bool withRunStart = false) {
    const u32* from = &r.flags;
    std::vector<u32> words(from, from + kRiscLoopWords);
    if (!withRunStart) words[static_cast<size_t>(&r.runStart - from)] = 0;
    const size_t afterDivideControl = static_cast<size_t>(&r.divideControl - from) + 1;
    const size_t accumulator = static_cast<size_t>(reinterpret_cast<const u32*>(&r.accumulator) - from);
    for (size_t i = afterDivideControl; i < accumulator; i++) words[i] = 0;
    return words;
}

// The interrupt handler `handler` at 0x5000, source 1's vector jumping to it, and source 1 enabled with the
// stack at 0x3000.
void AddSourceOneHandler(CJaguarSystem* m, CJaguarRisc& r, bool gpu, const std::string& handler) {
    Load(m, gpu, handler, 0x5000);
    Load(m, gpu, "movei #$5000,r28; jump (r28); nop", (gpu ? kRiscGpuRamBase : kRiscDspRamBase) + 16);
    r.bank0[31] = 0x3000;
    r.WriteFlags(1u << (4 + 1));
}

}  // namespace

TEST(RiscLoops, WaitingLoopsEndExactlyAsRunningThemWould) {
    for (const SLoopCase& c : kLoopCases) {
        for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
            const u32 local = id == kRisc_Gpu ? kRiscGpuRamBase + 0x800 : kRiscDspRamBase + 0x800;
            for (u32 polled : {0x1000u, local}) {
                for (bool plain : {false, true}) {
                    SCOPED_TRACE(testing::Message() << c.name << " " << ProcName(id) << (plain ? " plain" : " timed")
                                                    << " polling " << std::hex << polled);
                    FakeMachinePtr a, b;
                    CJaguarRisc& ra = StartLoaded(&a, id, c.text, plain, polled, c.slotBookedUntil);
                    CJaguarRisc& rb = StartLoaded(&b, id, c.text, plain, polled, c.slotBookedUntil);
                    // runs that end inside a pass and runs long enough to jump over many
                    for (u32 length : {37u, 1001u, 37u, 1001u, 5u}) {
                        ra.Run(length);
                        // one step a run: every pass is run
                        while (static_cast<s32>(rb.cycle - ra.cycle) < 0) rb.Run(1);
                        ASSERT_EQ(SavedBlock(ra), SavedBlock(rb)) << "after a run of " << length;
                    }
                    EXPECT_EQ(std::memcmp(a->image, b->image, 0x10000), 0);
                    EXPECT_EQ(std::memcmp(a->image + 0xF00000, b->image + 0xF00000, 0x20000), 0);
                    EXPECT_EQ(rb.loopWatch.passesSkipped, 0u);
                    if (c.jumpsOver)
                        EXPECT_GT(ra.loopWatch.passesSkipped, 0u);
                    else
                        EXPECT_EQ(ra.loopWatch.passesSkipped, 0u);
                }
            }
        }
    }
}

// A loop that reads nothing but registers goes on being jumped over from run to run; what changes between
// the runs (a register it reads, its code) must show at once, as it does when every pass is run.
TEST(RiscLoops, ALoopOfRegistersGoesOnAcrossRunsUntilSomethingChanges) {
    const char* text = "loop:; cmp r8,r7; movefa r21,r7; jr z,loop; addqt #1,r3; done:; addqt #2,r4; jr done; nop";
    for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
        for (bool plain : {false, true}) {
            SCOPED_TRACE(testing::Message() << ProcName(id) << (plain ? " plain" : " timed"));
            FakeMachinePtr a, b;
            CJaguarRisc& ra = StartLoaded(&a, id, text, plain, 0x1000, 0);
            CJaguarRisc& rb = StartLoaded(&b, id, text, plain, 0x1000, 0);
            // between runs, on both machines: nothing; the counting instruction made to count by 2; the
            // polled register of the other bank set to what it already is; registers the loop never names
            // and their ready times changed (the loop goes on as before); the movefa made a load of the
            // word at r0 (0 for now), after which the loop must see memory change between runs: the word
            // set, which ends the loop
            const std::function<void(CJaguarSystem*, CJaguarRisc&)> changes[] = {
                [](CJaguarSystem*, CJaguarRisc&) {},
                [](CJaguarSystem*, CJaguarRisc&) {},
                [](CJaguarSystem* m, CJaguarRisc&) { m->Poke16(kCodeBase + 6, 0x0C43); },  // addqt #2,r3
                [](CJaguarSystem*, CJaguarRisc& r) { r.otherBank[21] = 0; },
                // a register the loop never names, and ready times of such registers in both banks
                [](CJaguarSystem*, CJaguarRisc& r) {
                    r.currentBank[13] = 77;
                    r.currentReady[13] = r.cycle + 40;
                    r.otherReady[14] = r.cycle + 3;
                },
                [](CJaguarSystem* m, CJaguarRisc&) {
                    m->Poke32(0x1000, 0);
                    m->Poke16(kCodeBase + 2, 0xA407);  // load (r0),r7
                },
                [](CJaguarSystem*, CJaguarRisc&) {},
                [](CJaguarSystem* m, CJaguarRisc&) { m->Poke32(0x1000, 9); },
                [](CJaguarSystem*, CJaguarRisc&) {},
            };
            for (size_t k = 0; k < std::size(changes); k++) {
                changes[k](a.get(), ra);
                changes[k](b.get(), rb);
                // runs that end at each point of a pass
                for (u32 length : {1001u, 37u, 1002u, 1004u, 1005u, 1006u, 1003u}) {
                    const u32 count = ra.bank0[3];
                    const u64 skipped = ra.loopWatch.passesSkipped;
                    ra.Run(length);
                    while (static_cast<s32>(rb.cycle - ra.cycle) < 0) rb.Run(1);
                    ASSERT_EQ(SavedBlock(ra), SavedBlock(rb)) << "after a run of " << length;
                    // while nothing changes, a run compares the pass that spans the gap and jumps over the
                    // rest: it runs no more passes itself than the ones at its two ends
                    if (k == 1) {
                        EXPECT_LE((ra.bank0[3] - count) - (ra.loopWatch.passesSkipped - skipped), 2u)
                            << "a run of " << length;
                    }
                }
            }
            EXPECT_NE(ra.bank0[4], 0u);  // the loop ended
            EXPECT_GT(ra.loopWatch.passesSkipped, 0u);
            EXPECT_EQ(rb.loopWatch.passesSkipped, 0u);
        }
    }
}

// Passes after a jump within one run are not compared again; the first pass of the next run is, whatever
// the run before ended with: a register the loop adds, changed between runs, makes every pass differ.
TEST(RiscLoops, TheFirstPassOfARunIsComparedAfterAJump) {
    const char* text = "loop:; add r9,r10; cmp r8,r7; jr z,loop; nop";
    for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
        for (bool plain : {false, true}) {
            for (u32 length : {1001u, 1002u, 1003u, 1004u, 1005u, 1006u}) {
                SCOPED_TRACE(testing::Message() << ProcName(id) << (plain ? " plain" : " timed") << " runs of " << length);
                FakeMachinePtr a, b;
                CJaguarRisc& ra = StartLoaded(&a, id, text, plain, 0x1000, 0);
                CJaguarRisc& rb = StartLoaded(&b, id, text, plain, 0x1000, 0);
                for (u32 run = 0; run < 4; run++) {
                    if (run == 2) ra.bank0[9] = rb.bank0[9] = 1;
                    ra.Run(length);
                    while (static_cast<s32>(rb.cycle - ra.cycle) < 0) rb.Run(1);
                    ASSERT_EQ(SavedBlock(ra), SavedBlock(rb)) << "after run " << run;
                }
                EXPECT_GT(ra.bank0[10], 100u);  // every pass of the last two runs added
                EXPECT_GT(ra.loopWatch.passesSkipped, 0u);
            }
        }
    }
}

// An execution breakpoint set between two runs on any instruction of such a loop is met in every pass
// from the next on, wherever the run before ended: as often as when every pass is run.
TEST(RiscLoops, ABreakpointSetBetweenRunsIsMetInEveryPass) {
    const char* text = "loop:; cmp r8,r7; movefa r21,r7; jr z,loop; addqt #1,r3";
    for (u32 at = 0; at < 8; at += 2) {
        for (u32 length : {1001u, 1002u, 1003u, 1004u, 1005u, 1006u}) {
            SCOPED_TRACE(testing::Message() << "breakpoint at +" << at << " after a run of " << length);
            FakeMachinePtr a, b;
            CJaguarRisc& ra = StartLoaded(&a, kRisc_Dsp, text, true, 0x1000, 0);
            CJaguarRisc& rb = StartLoaded(&b, kRisc_Dsp, text, true, 0x1000, 0);
            for (u32 run = 0; run < 3; run++) {
                if (run == 2) {
                    a->shadow[kCodeBase + at] |= 1;
                    b->shadow[kCodeBase + at] |= 1;
                }
                ra.Run(run == 2 ? 60 : length);
                while (static_cast<s32>(rb.cycle - ra.cycle) < 0) rb.Run(1);
                ASSERT_EQ(SavedBlock(ra), SavedBlock(rb)) << "after run " << run;
            }
            EXPECT_GT(ra.loopWatch.passesSkipped, 0u);
            EXPECT_EQ(a->execBreaks.size(), b->execBreaks.size());
            EXPECT_GE(a->execBreaks.size(), 9u);  // 60 cycles, 6 a pass
        }
    }
}

TEST(RiscLoops, ABreakpointOrATraceKeepsEveryPass) {
    auto m = MakeFakeMachine();
    Load(m.get(), true, kLoopCases[0].text);
    CJaguarRisc& r = Start(m.get(), kRisc_Gpu);
    Prepare(m.get(), r, 0x1000, 0);
    m->shadow[0x1000] |= 2;  // a read breakpoint on the polled word
    r.Run(2000);
    EXPECT_EQ(r.loopWatch.passesSkipped, 0u);
    EXPECT_GT(m->memBreaks.size(), 100u);
}

// At the end of a run in a loop of registers, a processor whose host offers the next slices goes on into them
// within the call: the record (the start of the last run included) and the count after it must be what the
// machine's separate runs to each slice's end give, and only a loop that reads no memory goes on.
namespace {

struct SSliceHost {
    u32 base = 0;  // the count the current run started from
    std::vector<u32> ends;
    size_t next = 0;
    u32 runsOn = 0;
};
SSliceHost g_sliceHost;

bool NextSliceOfTest(CJaguarSystem*, s32, u32 used, u32* request, bool*) {
    SSliceHost& h = g_sliceHost;
    const u32 at = h.base + used;
    while (h.next < h.ends.size()) {
        const u32 end = h.ends[h.next++];
        if (end > at) {
            h.base = at;
            *request = end - at;
            h.runsOn++;
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(RiscLoops, ALoopOfRegistersGoesOnIntoTheNextSlicesAsSeparateRunsWould) {
    struct SCase {
        const char* name;
        const char* text;
        bool goesOn;
    };
    const SCase cases[] = {
        {"an idle counter beside a register poll", "loop:; cmp r8,r7; movefa r21,r7; jr z,loop; addqt #1,r3", true},
        {"a divide's late result each pass", "loop:; moveq #30,r5; div r4,r5; cmp r8,r7; jr z,loop; nop", true},
        {"a divide, a copy into the other bank and an idle counter",
         "loop:; moveq #30,r5; div r4,r5; moveta r7,r28; cmp r8,r7; jr z,loop; addqt #1,r3", true},
        {"a poll of a word", "loop:; load (r0),r1; cmpq #0,r1; jr !z,loop; nop", false},
        {"a store each pass", "loop:; store r1,(r2); cmp r8,r7; jr z,loop; nop", false},
    };
    // slice ends in the machine's count: the first run goes to 300, the next ones on to 1000 in uneven steps,
    // one of them too short to hold a pass
    const std::vector<u32> ends = {300, 428, 430, 557, 685, 813, 1000};
    for (const SCase& c : cases) {
        for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
            for (bool plain : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << " " << ProcName(id) << (plain ? " plain" : " timed"));
                FakeMachinePtr a, b;
                CJaguarRisc& ra = StartLoaded(&a, id, c.text, plain, 0x1000, 0);
                CJaguarRisc& rb = StartLoaded(&b, id, c.text, plain, 0x1000, 0);
                ra.host.nextSlice = NextSliceOfTest;
                u32 countA = 0, countB = 0;
                for (u32 field = 0; field < 3; field++) {
                    const u32 from = field * 1000;
                    // as the machine does: a slice whose end the count has reached is skipped
                    g_sliceHost = SSliceHost{};
                    for (u32 e : ends) g_sliceHost.ends.push_back(from + e);
                    for (size_t k = 0; k < ends.size(); k++) {
                        if (from + ends[k] <= countA) continue;
                        g_sliceHost.next = k + 1;
                        g_sliceHost.base = countA;
                        const u32 used = ra.Run(from + ends[k] - countA);
                        countA = g_sliceHost.base + used;
                    }
                    for (u32 e : ends) {
                        if (from + e > countB) countB += rb.Run(from + e - countB);
                    }
                    ASSERT_EQ(countA, countB) << "field " << field;
                    ASSERT_EQ(SavedBlock(ra, true), SavedBlock(rb, true)) << "field " << field;
                    if (!c.goesOn) {
                        EXPECT_EQ(g_sliceHost.runsOn, 0u);
                    } else if (field > 0) {
                        EXPECT_GT(g_sliceHost.runsOn, 3u);
                    }
                }
            }
        }
    }
}

// A waiting loop left (a register changed between runs) and entered again after a store and another loop's
// head is compared from its first arrival on: every run must still end as running every pass does, and the
// passes of each wait are jumped over again.
TEST(RiscLoops, AWaitingLoopEnteredAgainEndsAsRunningEveryPass) {
    const char* text = "back:; store r3,(r2); moveq #0,r7; loop:; cmp r8,r7; jr z,loop; addqt #1,r3; jr back; nop";
    for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
        for (bool plain : {false, true}) {
            SCOPED_TRACE(testing::Message() << ProcName(id) << (plain ? " plain" : " timed"));
            FakeMachinePtr a, b;
            CJaguarRisc& ra = StartLoaded(&a, id, text, plain, 0x1000, 0);
            CJaguarRisc& rb = StartLoaded(&b, id, text, plain, 0x1000, 0);
            u64 skipped = 0;
            for (u32 wait = 0; wait < 6; wait++) {
                // r7 set: the loop ends, the store is made and the loop waits again
                if (wait > 0) ra.bank0[7] = rb.bank0[7] = 1;
                for (u32 length : {1001u, 37u, 1003u}) {
                    ra.Run(length);
                    while (static_cast<s32>(rb.cycle - ra.cycle) < 0) rb.Run(1);
                    ASSERT_EQ(SavedBlock(ra), SavedBlock(rb)) << "wait " << wait << " after a run of " << length;
                }
                EXPECT_GT(ra.loopWatch.passesSkipped, skipped) << "wait " << wait;
                skipped = ra.loopWatch.passesSkipped;
            }
            EXPECT_EQ(std::memcmp(a->image, b->image, 0x10000), 0);
            EXPECT_EQ(rb.loopWatch.passesSkipped, 0u);
        }
    }
}

// Interrupts raised between runs break into a waiting loop wherever the run before ended, at the same cycle
// on both machines; the handler counts (leaving the flags as it found them), clears its latch and returns
// into the loop, which waits on. Every
// run must end as running every pass does, in both dispatch modes, whether the loop reads only registers,
// reads memory, rewrites the registers it compares or waits on a divide.
TEST(RiscLoops, AWaitingLoopThatTakesInterruptsEndsAsRunningEveryPass) {
    struct SCase {
        const char* name;
        const char* text;  // r7 = r8 = 0: the register polls wait; r0 = the polled word (non-zero)
        bool jumpsOver;
    };
    const SCase cases[] = {
        {"a register poll", "loop:; cmp r8,r7; jr z,loop; nop", true},
        {"a register poll with an idle counter", "loop:; cmp r8,r7; movefa r21,r7; jr z,loop; addqt #1,r3", true},
        {"a poll of a word", "loop:; load (r0),r1; cmpq #0,r1; jr !z,loop; nop", true},
        // r20 is the handler's count: the compared register is made from it anew each pass
        {"a poll that rewrites the register it compares", "loop:; move r20,r7; sub r20,r7; cmp r8,r7; jr z,loop; nop",
         true},
        {"a divide's late result each pass", "loop:; moveq #30,r5; div r4,r5; cmp r8,r7; jr z,loop; nop", true},
    };
    for (const SCase& c : cases) {
        for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
            for (bool plain : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << " " << ProcName(id) << (plain ? " plain" : " timed"));
                const bool gpu = id == kRisc_Gpu;
                const std::string handler = std::string("addqt #1,r20; movei #$") + (gpu ? "F02100" : "F1A100") +
                                            ",r28; load (r28),r29; bclr #3,r29; bset #10,r29; load (r31),r30; "
                                            "addq #2,r30; addq #4,r31; jump (r30); store r29,(r28)";
                FakeMachinePtr a, b;
                CJaguarRisc& ra = StartLoaded(&a, id, c.text, plain, 0x1000, 0);
                CJaguarRisc& rb = StartLoaded(&b, id, c.text, plain, 0x1000, 0);
                AddSourceOneHandler(a.get(), ra, gpu, handler);
                AddSourceOneHandler(b.get(), rb, gpu, handler);
                u32 raised = 0;
                const u32 lengths[] = {1001u, 37u, 1003u, 200u, 5u, 1002u, 61u, 1004u, 3u, 1005u, 1006u};
                for (size_t k = 0; k < std::size(lengths); k++) {
                    if (k % 2 == 1) {
                        ra.RaiseInterrupt(1);
                        rb.RaiseInterrupt(1);
                        raised++;
                    }
                    ra.Run(lengths[k]);
                    while (static_cast<s32>(rb.cycle - ra.cycle) < 0) rb.Run(1);
                    ASSERT_EQ(SavedBlock(ra), SavedBlock(rb)) << "after run " << k;
                }
                EXPECT_EQ(ra.bank0[20], raised) << "every interrupt taken and returned from";
                EXPECT_EQ(std::memcmp(a->image, b->image, 0x10000), 0);
                EXPECT_EQ(rb.loopWatch.passesSkipped, 0u);
                if (c.jumpsOver) {
                    EXPECT_GT(ra.loopWatch.passesSkipped, 0u);
                }
            }
        }
    }
}

// A wait that each interrupt ends and that the code after it enters again (it stores the idle count and
// clears the polled register): coming back to the loop, the record is compared with the snapshot the last
// jump left, moved on in time, and the passes are jumped over at once. Every run must still end as running
// every pass does, whatever the handler or the way back left: registers the loop never names, a register it
// reads, a late result in a register it reads or in one it never names, a late result or the divider busy
// where the way back enters the loop past the instruction that waits on it, or the loop's own code rewritten.
TEST(RiscLoops, AWaitEnteredAgainAfterEachInterruptEndsAsRunningEveryPass) {
    // r7 = r8 = 0: the loop waits; r2 = the word the idle count goes to; the way back runs `before` and
    // jumps to `enter` (the head, or a place inside the loop)
    struct SCase {
        const char* name;
        const char* before;
        const char* loop;  // from the head to the delay slot of the closing branch
        const char* work;  // the handler's own work, before it returns
        bool shifted;      // the wait entered again is found to be the one jumped over before, moved on
    };
    const char* simple = "enter:; cmp r8,r7; jr z,loop; addqt #1,r3";
    const SCase cases[] = {
        {"registers the loop never names", "nop", simple, "addqt #1,r20; moveq #9,r13", false},
        {"the register the loop reads", "nop", simple, "addqt #1,r20; moveq #1,r7", true},
        // (the loop names r7: the other bank's, made new each time, is compared too)
        {"the other bank's r7 and a register the loop never names", "nop", simple,
         "addqt #1,r20; moveta r20,r7; moveq #1,r7; moveq #5,r13", false},
        {"a late result in a register the loop reads", "nop", simple, "addqt #1,r20; moveq #1,r7; moveq #1,r11; div r11,r8",
         true},
        {"a late result in a register the loop never names", "nop", simple,
         "addqt #1,r20; moveq #1,r7; moveq #30,r9; div r4,r9", true},
        // the first pass after the way back starts past `cmp r9,r9`, which waits on the divide's result
        {"a late result read only ahead of where the loop is entered", "div r11,r9",
         "cmp r9,r9; enter:; cmp r8,r7; jr z,loop; addqt #1,r3", "addqt #1,r20; moveq #1,r7; moveq #1,r11", false},
        // a divide each pass: its result time moves on, and the first pass after the way back waits on the
        // divider the way back left busy, which moves that pass's times against each other
        {"the divider busy where the loop is entered past its divide", "div r11,r9",
         "moveq #30,r5; div r4,r5; enter:; cmp r8,r7; jr z,loop; addqt #1,r3", "addqt #1,r20; moveq #1,r7; moveq #1,r11",
         false},
        {"a divide each pass", "nop", "moveq #30,r5; div r4,r5; enter:; cmp r8,r7; jr z,loop; addqt #1,r3",
         "addqt #1,r20; moveq #1,r7", false},
        // the counting instruction toggled between addqt #1,r3 and addqt #2,r3 (kCodeBase + 10)
        {"the loop's code rewritten", "nop", simple,
         "addqt #1,r20; moveq #1,r7; movei #$400A,r10; loadw (r10),r11; movei #$60,r12; xor r12,r11; storew r11,(r10)",
         false},
    };
    for (const SCase& c : cases) {
        const std::string text = std::string("back:; moveq #0,r7; ") + c.before + "; jr enter; moveq #0,r3; loop:; " +
                                 c.loop + "; jr back; store r3,(r2)";
        for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
            for (bool plain : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << " " << ProcName(id) << (plain ? " plain" : " timed"));
                const bool gpu = id == kRisc_Gpu;
                const std::string handler = std::string(c.work) + "; movei #$" + (gpu ? "F02100" : "F1A100") +
                                            ",r28; load (r28),r29; bclr #3,r29; bset #10,r29; load (r31),r30; "
                                            "addq #2,r30; addq #4,r31; jump (r30); store r29,(r28)";
                FakeMachinePtr a, b;
                CJaguarRisc& ra = StartLoaded(&a, id, text.c_str(), plain, 0x1000, 0);
                CJaguarRisc& rb = StartLoaded(&b, id, text.c_str(), plain, 0x1000, 0);
                AddSourceOneHandler(a.get(), ra, gpu, handler);
                AddSourceOneHandler(b.get(), rb, gpu, handler);
                ra.bank0[11] = rb.bank0[11] = 1;
                u32 raised = 0;
                // interrupts at every point of the wait and of the code around it
                for (u32 k = 0; k < 60; k++) {
                    if (k % 2 == 1) {
                        ra.RaiseInterrupt(1);
                        rb.RaiseInterrupt(1);
                        raised++;
                    }
                    ra.Run(k == 0 ? 1001 : k % 2 == 1 ? 150 + 7 * k : 1 + k % 13);
                    while (static_cast<s32>(rb.cycle - ra.cycle) < 0) rb.Run(1);
                    ASSERT_EQ(SavedBlock(ra), SavedBlock(rb)) << "after run " << k;
                }
                EXPECT_EQ(ra.bank0[20], raised) << "every interrupt taken and returned from";
                EXPECT_EQ(std::memcmp(a->image, b->image, 0x10000), 0);
                EXPECT_EQ(rb.loopWatch.passesSkipped, 0u);
                EXPECT_GT(ra.loopWatch.passesSkipped, 0u);
                if (c.shifted) {
                    EXPECT_GT(ra.loopWatch.shiftedJumps, 0u);
                }
            }
        }
    }
}

// A handler that lies just after the wait and returns into it by a short jump back (a wait and its sound
// interrupt in one block of code). Returned to the loop's branch, the branch is taken once more before the
// loop sees what the handler changed: that arrival at the head finds the record unlike the one the last
// jump left, and the loop ends. The record that jump left must still prove the wait entered again on the
// way back, after every interrupt, wherever the interrupt came, and the record after that jump must prove
// the passes of the next run; every run must end as running every pass does.
TEST(RiscLoops, AWaitEnteredAgainAfterAReturnIntoItsBranchIsJumpedOverAtOnce) {
    const u32 branch = kCodeBase + 6, handler = kCodeBase + 14;
    for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
        for (bool plain : {false, true}) {
            SCOPED_TRACE(testing::Message() << ProcName(id) << (plain ? " plain" : " timed"));
            const bool gpu = id == kRisc_Gpu;
            const u32 local = gpu ? kRiscGpuRamBase : kRiscDspRamBase;
            // r7 = r8 = 0: the loop waits; the handler sets r7, which ends it
            const std::string text = std::string(
                                         "back:; moveq #0,r7; moveq #0,r3; loop:; cmp r8,r7; jr z,loop; addqt #1,r3; "
                                         "jr back; store r3,(r2); addqt #1,r20; moveq #1,r7; movei #$") +
                                     (gpu ? "F02100" : "F1A100") +
                                     ",r28; load (r28),r29; bclr #3,r29; bset #10,r29; load (r31),r30; addq #2,r30; "
                                     "addq #4,r31; jump (r30); store r29,(r28)";
            FakeMachinePtr a, b;
            CJaguarRisc& ra = StartLoaded(&a, id, text.c_str(), plain, 0x1000, 0);
            CJaguarRisc& rb = StartLoaded(&b, id, text.c_str(), plain, 0x1000, 0);
            char vector[64];
            std::snprintf(vector, sizeof(vector), "movei #$%X,r28; jump (r28); nop", handler);
            for (CJaguarSystem* m : {a.get(), b.get()}) Load(m, gpu, vector, local + 16);  // source 1's vector
            for (CJaguarRisc* r : {&ra, &rb}) {
                r->bank0[31] = 0x3000;
                r->WriteFlags(1u << (4 + 1));  // source 1 enabled
            }
            ra.Run(1001);
            while (static_cast<s32>(rb.cycle - ra.cycle) < 0) rb.Run(1);
            u32 raised = 0, intoBranch = 0;
            u64 shiftedBefore = 0;
            // runs that end at each point of the wait's pass, then an interrupt and a run long enough for the
            // way back and many passes of the wait entered again
            for (u32 k = 0; k < 24; k++) {
                // the wait goes on from the record the jump left: of this run's passes (r3 counts them) only
                // those at its two ends are run
                const u32 count = ra.bank0[3];
                const u64 skipped = ra.loopWatch.passesSkipped;
                ra.Run(40 + k);
                while (static_cast<s32>(rb.cycle - ra.cycle) < 0) rb.Run(1);
                if (k > 0) {
                    EXPECT_LE((ra.bank0[3] - count) - (ra.loopWatch.passesSkipped - skipped), 2u) << "run " << k;
                }
                if (ra.pc == branch) intoBranch++;
                ra.RaiseInterrupt(1);
                rb.RaiseInterrupt(1);
                raised++;
                ra.Run(300);
                while (static_cast<s32>(rb.cycle - ra.cycle) < 0) rb.Run(1);
                ASSERT_EQ(SavedBlock(ra), SavedBlock(rb)) << "after interrupt " << k;
                // (the first wait began before any load: the handler's loads leave another last load address)
                if (k == 0) shiftedBefore = ra.loopWatch.shiftedJumps;
            }
            EXPECT_EQ(ra.bank0[20], raised) << "every interrupt taken and returned from";
            EXPECT_GT(intoBranch, 0u) << "an interrupt returned into the loop's branch";
            EXPECT_EQ(std::memcmp(a->image, b->image, 0x10000), 0);
            EXPECT_EQ(rb.loopWatch.passesSkipped, 0u);
            EXPECT_EQ(ra.loopWatch.shiftedJumps - shiftedBefore, raised - 1) << "each later wait jumped over at once";
        }
    }
}

// The proof that a wait's code is as it was and carries no execution breakpoint covers every byte of the
// code kept with the loop (from its head to the two words after the delay slot), in a loop long enough to be
// read in several pieces, its branch and delay slot in the last: a breakpoint set on, or an
// instruction rewritten at, any place of it, is met or run from then on, as when every pass is run. Made
// between two runs of the wait, the run before ending just past that place (the pass that spans the two
// runs does not come there again before the loop's head), or while an interrupt's handler runs, the way
// back entering the wait past that place. The instruction written counts in a register that no comparison
// of the record looks at (the old code never names it), and so does the handler.
TEST(RiscLoops, AChangeAnywhereOnALongWaitsCodeIsSeenOnEitherWayBackIntoIt) {
    // r7 = r8 = 0: the loop waits; the handler sets r7 and clears Z, which ends it wherever it returns to,
    // and the code after it enters it again at `enter`
    const char* loop = "or r9,r9; and r10,r10; or r11,r11; or r12,r12; and r13,r13; addqt #1,r3; "
                       "enter:; cmp r8,r7; movefa r21,r14; jr z,loop; nop";
    const u32 head = kCodeBase + 6, enter = 12, branch = 16, kept = 18 + 6;  // from the head
    struct SChange {
        const char* name;
        bool breakpoint;  // else the instruction there becomes `addq #1,r25`
        bool inHandler;   // made while the handler runs, else between two runs of the wait
    };
    const SChange changes[] = {
        {"a breakpoint set between runs of the wait", true, false},
        {"a breakpoint set while the handler runs", true, true},
        {"an instruction rewritten between runs of the wait", false, false},
        {"an instruction rewritten while the handler runs", false, true},
    };
    for (const SChange& c : changes) {
        // (the way back runs the code from `enter` on before it comes to the head: a change there is met
        // anyway; the bytes after the delay slot are kept too, a breakpoint there stops the jumps)
        const u32 places = c.inHandler ? enter : c.breakpoint ? kept : branch + 4;
        for (u32 at = 0; at < places; at += 2) {
            for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
                // both modes over the places; while the handler runs, the plain one only: the way back
                // that enters past the loop's first instructions leaves their ready times behind the
                // ones the wait moves on, and the timed one compares the passes instead
                const bool plain = c.inHandler || (at / 2) % 2 == 1;
                SCOPED_TRACE(testing::Message() << c.name << " at +" << at << " " << ProcName(id)
                                                << (plain ? " plain" : " timed"));
                const bool gpu = id == kRisc_Gpu;
                const std::string text = std::string("back:; moveq #0,r7; jr enter; moveq #0,r3; loop:; ") + loop +
                                         "; jr back; store r3,(r2)";
                const std::string handler = std::string("addqt #1,r26; moveq #1,r7; movei #$") +
                                            (gpu ? "F02100" : "F1A100") +
                                            ",r28; load (r28),r29; bclr #3,r29; bset #10,r29; bclr #0,r29; "
                                            "load (r31),r30; addq #2,r30; addq #4,r31; jump (r30); store r29,(r28)";
                FakeMachinePtr a, b;
                CJaguarRisc& ra = StartLoaded(&a, id, text.c_str(), plain, 0x1000, 0);
                CJaguarRisc& rb = StartLoaded(&b, id, text.c_str(), plain, 0x1000, 0);
                AddSourceOneHandler(a.get(), ra, gpu, handler);
                AddSourceOneHandler(b.get(), rb, gpu, handler);
                auto change = [&]() {
                    for (CJaguarSystem* m : {a.get(), b.get()}) {
                        if (c.breakpoint)
                            m->shadow[head + at] |= 1;
                        else
                            Load(m, gpu, "addq #1,r25", head + at);
                    }
                };
                auto run = [&](u32 length, const char* what) {
                    ra.Run(length);
                    while (static_cast<s32>(rb.cycle - ra.cycle) < 0) rb.Run(1);
                    ASSERT_EQ(SavedBlock(ra), SavedBlock(rb)) << what;
                };
                u64 shifted = 0;
                // waits ended by an interrupt and entered again; the change in the fifth
                for (u32 k = 0; k < 7; k++) {
                    run(1001 + k, "a run of the wait");
                    if (k == 4 && !c.inHandler) {
                        // runs of one instruction up to the place (the wait goes on from one to the next)
                        const u32 past = at + 2 < branch ? head + at + 2 : head;
                        for (u32 n = 0; n < 40 && ra.pc != past; n++) run(1, "a run of one instruction");
                        ASSERT_EQ(ra.pc, past);
                        change();
                    }
                    run(1003, "the next run of the wait");
                    ra.RaiseInterrupt(1);
                    rb.RaiseInterrupt(1);
                    run(6, "the handler's start");
                    if (k == 4 && c.inHandler) {
                        shifted = ra.loopWatch.shiftedJumps;
                        change();
                    }
                    run(300, "the way back");
                }
                EXPECT_GT(ra.loopWatch.passesSkipped, 0u);
                if (c.inHandler) {
                    EXPECT_GT(shifted, 0u) << "the wait was entered again at once before the change";
                }
                EXPECT_EQ(std::memcmp(a->image, b->image, 0x10000), 0);
                EXPECT_EQ(a->execBreaks.size(), b->execBreaks.size());
                if (c.breakpoint) {
                    EXPECT_GT(a->execBreaks.size(), 0u);
                } else {
                    EXPECT_GT(ra.bank0[25], 100u);  // every pass since the change counted
                }
                EXPECT_EQ(rb.loopWatch.passesSkipped, 0u);
            }
        }
    }
}

// A loop reaches the other bank only through movefa and moveta, and the comparison of its passes looks at
// no other register of that bank: a change there between two runs of the wait, made where the pass that
// spans the two runs has already read or written the register, must show from the next pass on as when
// every pass is run (its value, or its ready time ahead of the cycle in the timed mode); a change of a
// register the loop does not reach (of either bank) leaves the wait jumped over.
TEST(RiscLoops, AWaitReachingTheOtherBankSeesWhatChangesThereAndNothingElse) {
    // r7 = r8 = 0: the loop waits; it copies the other bank's r21 into r14, and r14 into the other bank's r26
    const char* text = "loop:; cmp r8,r7; movefa r21,r14; moveta r14,r26; jr z,loop; addqt #1,r3";
    const u32 head = kCodeBase;
    struct SCase {
        const char* name;
        u32 past;  // the run before the change ends just past the instruction at head + past
        void (*change)(CJaguarRisc& r);
        bool jumpsOn;  // the wait is still jumped over after the change
    };
    const SCase cases[] = {
        {"the other bank's register it reads", 2, [](CJaguarRisc& r) { r.otherBank[21] += 5; }, false},
        {"that register's ready time", 2, [](CJaguarRisc& r) { r.otherReady[21] = r.cycle + 40; }, false},
        {"the other bank's register it writes", 4, [](CJaguarRisc& r) { r.otherBank[26] += 5; }, false},
        {"that register's ready time", 4, [](CJaguarRisc& r) { r.otherReady[26] = r.cycle + 40; }, false},
        {"the current bank's registers of those numbers", 4,
         [](CJaguarRisc& r) {
             r.currentBank[21] += 5;
             r.currentBank[26] += 5;
             r.currentReady[21] = r.currentReady[26] = r.cycle + 40;
         },
         true},
        {"the other bank's register of the number it copies through", 4,
         [](CJaguarRisc& r) {
             r.otherBank[14] += 5;
             r.otherReady[14] = r.cycle + 40;
         },
         true},
    };
    for (const SCase& c : cases) {
        for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
            for (bool plain : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << " " << ProcName(id) << (plain ? " plain" : " timed"));
                FakeMachinePtr a, b;
                CJaguarRisc& ra = StartLoaded(&a, id, text, plain, 0x1000, 0);
                CJaguarRisc& rb = StartLoaded(&b, id, text, plain, 0x1000, 0);
                for (CJaguarRisc* r : {&ra, &rb}) r->otherBank[21] = 3;
                auto run = [&](u32 length, const char* what) {
                    ra.Run(length);
                    while (static_cast<s32>(rb.cycle - ra.cycle) < 0) rb.Run(1);
                    ASSERT_EQ(SavedBlock(ra), SavedBlock(rb)) << what;
                };
                run(1001, "a run of the wait");
                run(1003, "the next run");
                // runs of one instruction up to the place (the wait goes on from one to the next)
                for (u32 n = 0; n < 20 && ra.pc != head + c.past + 2; n++) run(1, "a run of one instruction");
                ASSERT_EQ(ra.pc, head + c.past + 2);
                c.change(ra);
                c.change(rb);
                const u64 skipped = ra.loopWatch.passesSkipped;
                for (u32 length : {1003u, 37u, 1004u, 1005u}) run(length, "a run after the change");
                EXPECT_EQ(ra.bank0[14], rb.bank0[14]);
                if (c.jumpsOn) {
                    EXPECT_GT(ra.loopWatch.passesSkipped - skipped, 300u) << "the wait was jumped over on";
                }
                EXPECT_EQ(rb.loopWatch.passesSkipped, 0u);
            }
        }
    }
}

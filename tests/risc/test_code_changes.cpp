// Code is run as it stands in memory at the moment it runs: a word rewritten from outside between two
// runs, by the processor itself right ahead of its PC, or put back by a state load is the word that runs
// next, also when the old word has run many times before and when a breakpoint lies on it.
#include <cstring>
#include <vector>

#include "core/state_stream.h"
#include "tests/risc/risc_test_util.h"

using namespace risctest;

namespace {

u32 LocalBase(s32 id) { return id == kRisc_Gpu ? kRiscGpuRamBase : kRiscDspRamBase; }

// The words of one instruction (or a few) on their own.
u16 Word(s32 id, const char* text) {
    SRiscAsmResult a = RiscAsm_Assemble(text, id == kRisc_Gpu, 0);
    EXPECT_EQ(a.error, "") << text;
    EXPECT_FALSE(a.words.empty()) << text;
    return a.words.empty() ? 0 : a.words[0];
}

struct SWhere {
    const char* name;
    bool local;  // the processor's own RAM, else DRAM
};
constexpr SWhere kWheres[] = {{"local RAM", true}, {"DRAM", false}};

u32 Origin(s32 id, bool local) { return local ? LocalBase(id) + 0x100 : kCodeBase; }

// Both processors, both dispatch modes, code in local RAM and in DRAM.
template <class F>
void ForEachSetting(F f) {
    for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
        for (bool plain : {true, false}) {
            for (const SWhere& where : kWheres) {
                SCOPED_TRACE(testing::Message() << ProcName(id) << (plain ? " plain " : " timed ") << where.name);
                f(id, plain, where.local);
            }
        }
    }
}

// A loop that counts in r1 at its head: "head: addq #1,r1; jr head; nop".
constexpr const char* kCounting = "head:; addq #1,r1; jr head; nop";

// Runs one instruction at a time until the PC is at `at` (at most maxSteps instructions).
void StepTo(CJaguarRisc& r, u32 at, u32 maxSteps = 1000) {
    for (u32 i = 0; i < maxSteps && r.pc != at; i++) r.Run(1);
    ASSERT_EQ(r.pc, at);
}

}  // namespace

// The 68000 (or any other unit) rewrites a word between two runs: the next time the PC gets there the new
// word runs, in a short run and in a long one.
TEST(RiscCodeChanges, AWordRewrittenFromOutsideRunsAtOnce) {
    ForEachSetting([](s32 id, bool plain, bool local) {
        for (u32 runAfter : {1u, 500u}) {
            SCOPED_TRACE(testing::Message() << "a run of " << runAfter << " after the change");
            auto m = MakeFakeMachine();
            const u32 origin = Origin(id, local);
            Load(m.get(), id == kRisc_Gpu, kCounting, origin);
            CJaguarRisc& r = Start(m.get(), id, origin, plain);
            r.Run(400);  // the loop has run its words many times over
            StepTo(r, origin);
            const u32 counted = r.bank0[1];
            ASSERT_GT(counted, 20u);
            m->Poke16(origin, Word(id, "addq #1,r2"));
            r.Run(runAfter);
            EXPECT_EQ(r.bank0[1], counted) << "the old word ran after it was rewritten";
            EXPECT_GE(r.bank0[2], 1u);
            EXPECT_EQ(r.bank0[2] > 1, runAfter > 6);
        }
    });
}

// The processor stores over the longword right behind its store: the words there run as stored, on the
// pass that stored them, although the old ones ran on the pass before.
TEST(RiscCodeChanges, AStoreRightAheadOfThePcIsRunAsStored) {
    ForEachSetting([](s32 id, bool plain, bool local) {
        auto m = MakeFakeMachine();
        // the store sits at 2 mod 4, so the longword it writes holds the two words right behind it
        const u32 origin = Origin(id, local) + 2;
        const char* text =
            "loop:; store r11,(r10); addq #1,r3; nop; move r12,r11; subq #1,r5; jr !z,loop; nop; end:; nop";
        const u32 end = Load(m.get(), id == kRisc_Gpu, text, origin) - 2;
        const u32 old = static_cast<u32>(Word(id, "addq #1,r3")) << 16 | Word(id, "nop");
        const u32 stored = static_cast<u32>(Word(id, "addq #1,r4")) << 16 | Word(id, "nop");
        CJaguarRisc& r = Start(m.get(), id, origin, plain);
        r.bank0[10] = origin + 2;
        r.bank0[11] = old;     // the first pass stores the words that are there
        r.bank0[12] = stored;  // the later passes the new ones
        r.bank0[5] = 3;
        RunTo(r, end);
        EXPECT_EQ(r.bank0[3], 1u) << "the old words run on the first pass only";
        EXPECT_EQ(r.bank0[4], 2u) << "the stored words run on the pass that stored them";
        EXPECT_EQ(m->Peek32(origin + 2), stored);
    });
}

// A state load puts back the code (the machine's memory) and the record of the moment it was saved: what
// runs after the load is what ran after that moment, whatever code ran in between.
TEST(RiscCodeChanges, AStateLoadRunsTheCodeOfTheSavedMoment) {
    ForEachSetting([](s32 id, bool plain, bool local) {
        const u32 origin = Origin(id, local);
        auto a = MakeFakeMachine();
        auto b = MakeFakeMachine();
        for (CJaguarSystem* m : {a.get(), b.get()}) {
            Load(m, id == kRisc_Gpu, kCounting, origin);
            CJaguarRisc& r = Start(m, id, origin, plain);
            r.Run(300);
        }
        CJaguarRisc& ra = a->Risc(id);
        CJaguarRisc& rb = b->Risc(id);
        // save: the record and the memory the code lies in
        std::vector<u8> record(kRiscStateSize);
        SJaguarStateStream out{record.data(), kRiscStateSize, 0, 20};
        ra.SaveState(&out);
        std::vector<u8> memory(a->image + origin, a->image + origin + 0x40);
        // other code runs in between
        a->Poke16(origin, Word(id, "addq #3,r2"));
        ra.Run(300);
        ASSERT_GT(ra.bank0[2], 0u);
        // load, and run on beside the machine that never left the saved moment
        std::memcpy(a->image + origin, memory.data(), memory.size());
        SJaguarStateStream in{record.data(), kRiscStateSize, 0, 20};
        ra.LoadState(&in);
        EXPECT_EQ(in.cursor, kRiscStateSize);
        for (u32 run : {1u, 7u, 300u}) {
            ra.Run(run);
            rb.Run(run);
            EXPECT_EQ(ra.pc, rb.pc);
            EXPECT_EQ(ra.cycle, rb.cycle);
            EXPECT_EQ(ra.bank0[1], rb.bank0[1]);
            EXPECT_EQ(ra.bank0[2], 0u) << "the word of the time in between ran after the load";
        }
        EXPECT_EQ(0, std::memcmp(ra.ready0, rb.ready0, sizeof(ra.ready0)));
        EXPECT_EQ(ra.flags, rb.flags);
    });
}

// A breakpoint on a word that is then rewritten (from outside, or by the processor itself) is met there,
// and the new word is the one that runs after it.
TEST(RiscCodeChanges, ABreakpointOnARewrittenWordIsMetAndTheNewWordRuns) {
    ForEachSetting([](s32 id, bool plain, bool local) {
        for (bool bySelf : {false, true}) {
            SCOPED_TRACE(bySelf ? "rewritten by the processor" : "rewritten from outside");
            auto m = MakeFakeMachine();
            const u32 origin = Origin(id, local);
            // the patched longword (addq #1,r1; nop) lies at 0 mod 4, behind the store and a nop
            const char* text = "head:; store r11,(r10); nop; addq #1,r1; nop; jr head; nop";
            Load(m.get(), id == kRisc_Gpu, text, origin);
            const u32 patched = origin + 4;
            const u32 old = m->Peek32(patched);
            const u32 fresh = static_cast<u32>(Word(id, "addq #1,r2")) << 16 | Word(id, "nop");
            CJaguarRisc& r = Start(m.get(), id, origin, plain);
            // the store puts the words back that are there (or, from outside, writes elsewhere)
            r.bank0[10] = bySelf ? patched : 0x2000;
            r.bank0[11] = old;
            r.Run(300);
            StepTo(r, origin);
            const u32 counted = r.bank0[1];
            ASSERT_GT(counted, 10u);
            m->shadow[patched] |= 1;
            if (bySelf)
                r.bank0[11] = fresh;
            else
                m->Poke32(patched, fresh);
            StepTo(r, patched + 2, 20);
            ASSERT_EQ(m->execBreaks.size(), 1u);
            EXPECT_EQ(m->execBreaks[0], patched);
            EXPECT_EQ(r.bank0[1], counted);
            EXPECT_EQ(r.bank0[2], 1u);
            r.Run(100);
            EXPECT_EQ(r.bank0[1], counted);
            EXPECT_GT(m->execBreaks.size(), 3u) << "met on every pass";
        }
    });
}

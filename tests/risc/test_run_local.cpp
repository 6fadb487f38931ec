// The run loop's own path for the 32-bit loads and stores that reach a plain longword of the processor's
// own RAM, against the table's handlers: every such form on both processors, over targets in and around
// local RAM, in DRAM and its mirror and elsewhere, at every alignment, with breakpoints, hooked pages and a
// 68000 left behind, the zero-load rule's case, in both dispatch modes. Each case runs one instruction
// through Run on two machines set up alike: one untraced (the run loop), one traced (a step through the
// dispatch table per instruction). The saved records, the side-effect counts (the traced run counts each of
// its trace lines besides), the memory and every call to the host must agree.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/state_stream.h"
#include "tests/risc/memory_targets.h"
#include "tests/risc/risc_test_util.h"

using namespace risctest;

// (a namespace of its own: the test sources are compiled as one)
namespace runlocal {
namespace {

const char* const kForms[] = {
    "load (r1),r2",      "load (r14+8),r2",   "load (r15+8),r2",    "load (r14+r1),r2",   "load (r15+r1),r2",
    "store r2,(r1)",     "store r2,(r14+8)",  "store r2,(r15+8)",   "store r2,(r14+r1)",  "store r2,(r15+r1)",
};

u32 LocalBase(s32 id) { return id == kRisc_Gpu ? kRiscGpuRamBase : kRiscDspRamBase; }
u32 LocalSize(s32 id) { return id == kRisc_Gpu ? 0x1000u : 0x2000u; }
u32 View(s32 id) { return id == kRisc_Gpu ? 1u : 2u; }

// Longword addresses (the case adds 0-3 to them).
std::vector<u32> Addresses(s32 id) {
    const u32 base = LocalBase(id), size = LocalSize(id);
    return {
        base,                                           // the first longword of local RAM
        base + 0x100,                                   // one inside it
        base + size - 4,                                // its last longword
        base - 4,                                       // the longword below it
        base + size,                                    // and the one above it
        LocalBase(id == kRisc_Gpu ? kRisc_Dsp : kRisc_Gpu) + 0x100,  // the other processor's RAM
        0x1000,                                         // DRAM
        0x1FFFFC,                                       // the end of DRAM
        0x601000,                                       // DRAM's mirror
        id == kRisc_Gpu ? 0xF02100u : 0xF1A100u,        // the processor's flags
    };
}

// Counts the trace lines of a traced run (each counts as a side effect).
void CountLine(const char*, void* user) { ++*static_cast<u32*>(user); }

// The machine set up for one case: the instruction at the code's start with a move into r2 after it (which
// a timed outside load drops), the longword's bytes, the target's watch, the registers and the scoreboard
// with waits pending.
CJaguarRisc& Prepare(CJaguarSystem* m, SHookedPage& hooked, s32 id, const std::string& text, u32 address,
                     ETarget target, bool timed, bool zeroLow, u32* traceLines) {
    PutBackPage(m, hooked, View(id));
    m->memBreaks.clear();
    m->m68kCatchUps.clear();
    m->m68kLag = SRiscM68KLag{};
    Load(m, id == kRisc_Gpu, text + "; move r3,r2");
    const u32 at = address & ~3u;
    const u32 bytes = at < 0x800000 ? at & 0x1FFFFF : at;  // where the image holds them (DRAM's mirrors fold)
    std::memset(m->shadow + at - 4, 0, 12);
    m->Poke32(bytes - 4, 0x99AABBCC);
    m->Poke32(bytes, zeroLow ? 0xBEEF0000 : 0x11223344);
    m->Poke32(bytes + 4, 0x55667788);
    WatchLongword(m, hooked, View(id), at, target);
    CJaguarRisc& r = m->Risc(id);
    r.Reset();
    Start(m, id, kCodeBase, !timed);
    r.FetchLinks();
    r.traceCallback = traceLines ? CountLine : nullptr;
    r.traceUser = traceLines;
    PresetRegisters(r, text, address);
    return r;
}

// What the case left, with the bytes around the target.
SOutcome Outcome(CJaguarSystem* m, s32 id, u32 before, u32 address) {
    SOutcome o = RecordOutcome(m, m->Risc(id), before);
    const u32 at = address & ~3u;
    for (u32 from : {at, at < 0x800000 ? at & 0x1FFFFF : at})
        o.memory.insert(o.memory.end(), m->image + from - 4, m->image + from + 8);
    return o;
}

// Runs the two processors in pieces of `piece` cycles until the first is past `end` or stopped, their saved
// records compared after every piece.
void RunInPiecesAlike(CJaguarRisc* const both[2], u32 end, u32 piece) {
    while (both[0]->pc < end && both[0]->IsRunning()) {
        both[0]->Run(piece);
        both[1]->Run(piece);
        std::vector<u8> records[2];
        for (u32 k = 0; k < 2; k++) {
            records[k].resize(kRiscStateSize);
            SJaguarStateStream out{records[k].data(), kRiscStateSize, 0, 20};
            both[k]->SaveState(&out);
        }
        ASSERT_EQ(records[0], records[1]) << "at PC " << std::hex << both[0]->pc;
    }
}

}  // namespace

TEST(RiscRunLocal, LoopsOwnLocalAccessDoesWhatTheHandlersDo) {
    auto loop = MakeFakeMachine();
    auto table = MakeFakeMachine();
    SHookedPage loopHook, tableHook;
    u32 cases = 0;
    for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
        for (const char* form : kForms) {
            const std::string text = form;
            for (u32 base : Addresses(id)) {
                for (u32 offset = 0; offset < 4; offset++) {
                    for (ETarget target : {kPlain, kReadMark, kWriteMark, kHookedPage, kBehind}) {
                        for (bool timed : {false, true}) {
                            for (bool zeroLow : {false, true}) {
                                const u32 address = base + offset;
                                SCOPED_TRACE(testing::Message()
                                             << ProcName(id) << " " << text << " at " << std::hex << address
                                             << " target " << target << (timed ? " timed" : " plain")
                                             << (zeroLow ? " zero low half" : ""));
                                u32 traceLines = 0;
                                CJaguarRisc& a =
                                    Prepare(loop.get(), loopHook, id, text, address, target, timed, zeroLow, nullptr);
                                CJaguarRisc& b = Prepare(table.get(), tableHook, id, text, address, target, timed,
                                                         zeroLow, &traceLines);
                                const u32 aBefore = a.sideEffects, bBefore = b.sideEffects;
                                const u32 ranA = a.Run(1);
                                const u32 ranB = b.Run(1);
                                ASSERT_EQ(ranA, ranB);
                                ASSERT_GE(traceLines, 1u);
                                const SOutcome oa = Outcome(loop.get(), id, aBefore, address);
                                const SOutcome ob = Outcome(table.get(), id, bBefore, address);
                                ASSERT_EQ(oa.record, ob.record);
                                ASSERT_EQ(oa.sideEffects + traceLines, ob.sideEffects);
                                ASSERT_EQ(oa.memory, ob.memory);
                                ASSERT_TRUE(SameHostRecords(oa, ob));
                                cases++;
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 2u * 10 * 10 * 4 * 5 * 2 * 2);
    PutBackPage(loop.get(), loopHook, View(kRisc_Dsp));
    PutBackPage(table.get(), tableHook, View(kRisc_Dsp));
}

// The loop's path by the timing rules themselves: a local load is ready 3 cycles after its port turn (5 for
// the indexed forms), a store books the port for 3 cycles, an indexed store takes one cycle more.
TEST(RiscRunLocal, TimingOfLocalAccessInTheLoop) {
    struct SCase {
        const char* text;
        u32 cycle, ready2, localPort;  // after the instruction
        bool loads;
    };
    // the fetch brings the cycle to 1001; r1 is ready at 1002, r2 at 1004, r14 at 1001, r15 at 1003, the
    // local port at 1003
    const SCase kCases[] = {
        {"load (r1),r2", 1003, 1005, 1005, true},
        {"load (r14+8),r2", 1003, 1007, 1007, true},
        {"load (r15+r1),r2", 1003, 1007, 1007, true},
        {"store r2,(r1)", 1004, 1004, 1006, false},
        {"store r2,(r14+8)", 1004, 1004, 1005, false},  // does not wait for r2; the extra cycle
        {"store r2,(r15+r1)", 1004, 1004, 1005, false},
    };
    for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
        for (const SCase& c : kCases) {
            SCOPED_TRACE(testing::Message() << ProcName(id) << " " << c.text);
            auto m = MakeFakeMachine();
            SHookedPage hooked;
            const u32 address = LocalBase(id) + 0x100;
            CJaguarRisc& r = Prepare(m.get(), hooked, id, c.text, address, kPlain, true, false, nullptr);
            r.Run(1);
            EXPECT_EQ(r.cycle, c.cycle);
            EXPECT_EQ(r.currentReady[2], c.ready2);
            EXPECT_EQ(r.localPortReady, c.localPort);
            if (c.loads) {
                EXPECT_EQ(r.currentBank[2], 0x11223344u);
                EXPECT_EQ(r.lastLoadAddress, address);
            } else {
                EXPECT_EQ(m->Peek32(address), 0xCAFEBABEu);
                EXPECT_EQ(r.lastLoadAddress, 0x12345678u);
            }
        }
    }
}

// Random runs of register-to-register instructions mixed with loads and stores of local RAM, in either
// register bank, through the run loop and through the table: after each run the saved records and the
// local RAM must agree. The ALU instructions write r0-r13 only, so that r14, r15 and r20-r23 keep pointing
// into local RAM for the loads and stores.
TEST(RiscRunLocal, RandomRunsAgreeWithTheTableInBothBanks) {
    u32 seed = 0x2545F491;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    const u32 kAlu[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23,
                        24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37};
    const u32 kMemory[] = {41, 43, 44, 58, 59, 47, 49, 50, 60, 61};
    auto loop = MakeFakeMachine();
    auto table = MakeFakeMachine();
    u32 runs = 0;
    for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
        for (bool bank1 : {false, true}) {
            for (bool timed : {false, true}) {
                for (u32 program = 0; program < 8; program++) {
                    std::vector<u16> words;
                    for (u32 i = 0; i < 64; i++) {
                        const u32 pick = next();
                        u32 op, f1 = (pick >> 8) & 31, f2 = (pick >> 16) % 14;
                        if (pick % 4 == 0) {
                            op = kMemory[(pick >> 2) % 10];
                            if (op == 41 || op == 47) f1 = 20 + (pick >> 24) % 4;  // the address register
                            if (op >= 58) f1 = 16 + (pick >> 24) % 4;              // a small offset (r16-r19)
                            if (op == 43 || op == 49 || op == 44 || op == 50) f1 = 1 + (pick >> 24) % 8;
                        } else {
                            op = kAlu[(pick >> 2) % (sizeof(kAlu) / sizeof(kAlu[0]))];
                        }
                        words.push_back(static_cast<u16>(op << 10 | f1 << 5 | f2));
                    }
                    SCOPED_TRACE(testing::Message() << ProcName(id) << (bank1 ? " bank 1" : " bank 0")
                                                    << (timed ? " timed" : " plain") << " program " << program);
                    u32 traceLines = 0;
                    CJaguarRisc* both[2] = {&loop->Risc(id), &table->Risc(id)};
                    const u32 values = next();
                    for (CJaguarSystem* m : {loop.get(), table.get()}) {
                        CJaguarRisc& r = m->Risc(id);
                        r.Reset();
                        m->PokeWords(kCodeBase, words);
                        const u32 ram = LocalBase(id);
                        for (u32 a = 0; a < 0x200; a += 4) m->Poke32(ram + a, a * 0x01010101u ^ values);
                        Start(m, id, kCodeBase, !timed);
                        r.FetchLinks();
                        if (bank1) {
                            r.flags |= kRiscFlag_RegPage;
                            r.SelectBank();
                        }
                        r.traceCallback = m == table.get() ? CountLine : nullptr;
                        r.traceUser = &traceLines;
                        u32 v = values;
                        for (u32 i = 0; i < 32; i++) {
                            v = v * 1664525u + 1013904223u;
                            r.bank0[i] = v;
                            r.bank1[i] = v ^ 0x5A5A5A5A;
                            r.ready0[i] = r.cycle + (v >> 28);
                            r.ready1[i] = r.cycle + ((v >> 24) & 15);
                        }
                        for (u32 i : {14u, 15u, 20u, 21u, 22u, 23u}) r.currentBank[i] = ram + ((values >> i) & 0x7C) + (i & 3);
                        for (u32 i = 16; i < 20; i++) r.currentBank[i] = (values >> (i - 10)) & 0x3C;
                        r.flagsReady = r.cycle + 3;
                        r.localPortReady = r.cycle + 2;
                    }
                    // in pieces, so that runs end and start again in the middle of the program
                    ASSERT_NO_FATAL_FAILURE(RunInPiecesAlike(both, kCodeBase + 2 * words.size(), 7));
                    const u32 ram = LocalBase(id);
                    ASSERT_EQ(0, std::memcmp(loop->image + ram, table->image + ram, 0x200));
                    EXPECT_GT(traceLines, 0u);
                    runs++;
                }
            }
        }
    }
    EXPECT_EQ(runs, 2u * 2 * 2 * 8);
}

// Random programs of the instructions that set and read the flags, with conditional jr forward (their
// slots run in the loop's places) and the flags register read and written through its page (a handler
// between the loop's own places, whose write may also switch the bank): the run loop, which keeps the GPU's
// flags as the instructions leave them and puts the word together where it is read, against the table, in
// both dispatch modes and banks, with the saved records compared after every piece of a run.
TEST(RiscRunLocal, RandomFlagsAndBranchesAgreeWithTheTable) {
    u32 seed = 0x9E3779B9;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    // add addc addq sub subc subq neg and or xor not btst bset bclr mult imult imultn abs sh shlq shrq sha
    // sharq ror rorq cmp cmpq sat8/subqmod sat16/sat16s move moveq mtoi normi nop
    const u32 kAlu[] = {0,  1,  2,  4,  5,  6,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 22,
                        23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 55, 56, 57};
    constexpr u32 kFlagsAt = 24, kFlagsValue = 25;  // the registers of the flags register's address and value
    auto loop = MakeFakeMachine();
    auto table = MakeFakeMachine();
    u32 runs = 0;
    for (s32 id : {kRisc_Gpu, kRisc_Dsp}) {
        for (bool bank1 : {false, true}) {
            for (bool timed : {false, true}) {
                for (u32 program = 0; program < 12; program++) {
                    std::vector<u16> words;
                    for (u32 i = 0; i < 96; i++) {
                        const u32 pick = next();
                        u32 op, f1 = (pick >> 8) & 31, f2 = (pick >> 16) % 14;
                        if (pick % 5 == 0) {
                            op = 53;                  // jr on any condition, one to three words on
                            f1 = 1 + (pick >> 24) % 3;
                            f2 = (pick >> 16) & 31;
                        } else if (pick % 29 == 1) {
                            op = 47;                  // store the value into the flags
                            f1 = kFlagsAt;
                            f2 = kFlagsValue;
                        } else if (pick % 29 == 2) {
                            op = 41;                  // load the flags
                            f1 = kFlagsAt;
                        } else {
                            op = kAlu[(pick >> 2) % (sizeof(kAlu) / sizeof(kAlu[0]))];
                        }
                        words.push_back(static_cast<u16>(op << 10 | f1 << 5 | f2));
                    }
                    SCOPED_TRACE(testing::Message() << ProcName(id) << (bank1 ? " bank 1" : " bank 0")
                                                    << (timed ? " timed" : " plain") << " program " << program);
                    u32 traceLines = 0;
                    CJaguarRisc* both[2] = {&loop->Risc(id), &table->Risc(id)};
                    const u32 values = next();
                    for (CJaguarSystem* m : {loop.get(), table.get()}) {
                        CJaguarRisc& r = m->Risc(id);
                        r.Reset();
                        m->PokeWords(kCodeBase, words);
                        Start(m, id, kCodeBase, !timed);
                        r.FetchLinks();
                        if (bank1) {
                            r.flags |= kRiscFlag_RegPage;
                            r.SelectBank();
                        }
                        r.flags |= values & (kRiscFlag_Z | kRiscFlag_N | kRiscFlag_C);  // Z and N may both be set
                        r.traceCallback = m == table.get() ? CountLine : nullptr;
                        r.traceUser = &traceLines;
                        u32 v = values;
                        for (u32 i = 0; i < 32; i++) {
                            v = v * 1664525u + 1013904223u;
                            // values near 0 and the sign as well, for Z, N and C
                            const u32 value = (v >> 30) == 0 ? (v >> 28) - 1 : v;
                            r.bank0[i] = value;
                            r.bank1[i] = value ^ 0x80000001u;
                            r.ready0[i] = r.cycle + (v >> 29);
                            r.ready1[i] = r.cycle + ((v >> 25) & 7);
                        }
                        for (u32* bank : {r.bank0, r.bank1}) {
                            bank[kFlagsAt] = id == kRisc_Gpu ? 0xF02100u : 0xF1A100u;
                            // Z, C and N as written, and now and then the other bank; no interrupt enabled
                            bank[kFlagsValue] = (values & 7) | ((values >> 8) & 1) << 14;
                        }
                        r.flagsReady = r.cycle + 2;
                    }
                    ASSERT_NO_FATAL_FAILURE(RunInPiecesAlike(both, kCodeBase + 2 * words.size(), 5));
                    EXPECT_GT(traceLines, 0u);
                    runs++;
                }
            }
        }
    }
    EXPECT_EQ(runs, 2u * 2 * 2 * 12);
}

}  // namespace runlocal

// The run loop's own path for the 32-bit loads and stores that reach a plain longword of the processor's
// own RAM, against the table's handlers: every such form on both processors, over targets in and around
// local RAM and outside it, at every alignment, with breakpoints and hooked pages, the zero-load rule's
// case, in both dispatch modes. Each case runs one instruction through Run on two machines set up alike:
// one untraced (the run loop), one traced (a step through the dispatch table per instruction). The saved
// records, the side-effect counts (the traced run counts each of its trace lines besides), the memory and
// every call to the host must agree.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/state_stream.h"
#include "tests/risc/risc_test_util.h"

using namespace risctest;

// (a namespace of its own: the test sources are compiled as one)
namespace runlocal {
namespace {

const char* const kForms[] = {
    "load (r1),r2",      "load (r14+8),r2",   "load (r15+8),r2",    "load (r14+r1),r2",   "load (r15+r1),r2",
    "store r2,(r1)",     "store r2,(r14+8)",  "store r2,(r15+8)",   "store r2,(r14+r1)",  "store r2,(r15+r1)",
};

enum ETarget : u32 {
    kPlain,       // nothing watches the longword
    kReadMark,    // a read breakpoint on its third byte
    kWriteMark,   // a write breakpoint on its second byte
    kHookedPage,  // its page of the processor's view no longer reads and writes the image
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
        id == kRisc_Gpu ? 0xF02100u : 0xF1A100u,        // the processor's flags
    };
}

struct SOutcome {
    std::vector<u8> record;
    u32 sideEffects;
    std::vector<u8> memory;
    std::vector<SFakeMemBreak> memBreaks;
    std::vector<u32> catchUps;
};

// The page entries a case replaced, put back after it.
struct SHookedPage {
    u32 page = 0;
    SJaguarBusReadPage read{};
    SJaguarBusWritePage write{};
    bool saved = false;
};

void PutBack(CJaguarSystem* m, SHookedPage& hooked, s32 id) {
    if (!hooked.saved) return;
    m->readViews[View(id) * kBusPageCount + hooked.page] = hooked.read;
    m->writeViews[View(id) * kBusPageCount + hooked.page] = hooked.write;
    hooked.saved = false;
}

// Counts the trace lines of a traced run (each counts as a side effect).
void CountLine(const char*, void* user) { ++*static_cast<u32*>(user); }

// The machine set up for one case: the instruction at the code's start with a move into r2 after it (which
// a timed outside load drops), the longword's bytes, the target's watch, the registers and the scoreboard
// with waits pending.
CJaguarRisc& Prepare(CJaguarSystem* m, SHookedPage& hooked, s32 id, const std::string& text, u32 address,
                     ETarget target, bool timed, bool zeroLow, u32* traceLines) {
    PutBack(m, hooked, id);
    m->memBreaks.clear();
    m->m68kCatchUps.clear();
    Load(m, id == kRisc_Gpu, text + "; move r3,r2");
    const u32 at = address & ~3u;
    std::memset(m->shadow + at - 4, 0, 12);
    m->Poke32(at - 4, 0x99AABBCC);
    m->Poke32(at, zeroLow ? 0xBEEF0000 : 0x11223344);
    m->Poke32(at + 4, 0x55667788);
    switch (target) {
        case kPlain: break;
        case kReadMark: m->shadow[at + 2] |= 2; break;
        case kWriteMark: m->shadow[at + 1] |= 4; break;
        case kHookedPage:
            // the page answers with a longword of its own, and takes writes in halves (DRAM has no page)
            if (at < 0xDFFF00) break;
            hooked.page = Bus_PageOf(at);
            hooked.read = m->readViews[View(id) * kBusPageCount + hooked.page];
            hooked.write = m->writeViews[View(id) * kBusPageCount + hooked.page];
            hooked.saved = true;
            m->readViews[View(id) * kBusPageCount + hooked.page].read32 = [](CJaguarSystem*, u32 a) -> u32 {
                return a ^ 0xA5A5A5A5;
            };
            m->writeViews[View(id) * kBusPageCount + hooked.page].write32 = nullptr;
            break;
    }
    CJaguarRisc& r = m->Risc(id);
    r.Reset();
    Start(m, id, kCodeBase, !timed);
    r.FetchLinks();
    r.traceCallback = traceLines ? CountLine : nullptr;
    r.traceUser = traceLines;
    r.bank0[1] = address;
    r.bank0[14] = address - 8;
    r.bank0[15] = address - 8;
    if (text.find("+r1)") != std::string::npos) {
        r.bank0[1] = 6;
        r.bank0[14] = r.bank0[15] = address - 6;
    }
    r.bank0[2] = 0xCAFEBABE;
    r.bank0[3] = 0x0BADF00D;
    r.cycle = 1000;
    r.ready0[1] = 1002;
    r.ready0[2] = 1004;
    r.ready0[14] = 1001;
    r.ready0[15] = 1003;
    r.localPortReady = 1003;
    r.busSlotReady[0] = 1006;
    r.busSlotReady[1] = 1005;
    r.lastLoadAddress = 0x12345678;
    r.highData = 0x76543210;
    return r;
}

// The record, the side effects counted since `before`, the bytes around the target and the host's records.
SOutcome Outcome(CJaguarSystem* m, s32 id, u32 before, u32 address) {
    SOutcome o;
    CJaguarRisc& r = m->Risc(id);
    o.record.resize(kRiscStateSize);
    SJaguarStateStream out{o.record.data(), kRiscStateSize, 0, 20};
    r.SaveState(&out);
    o.sideEffects = r.sideEffects - before;
    const u32 at = address & ~3u;
    o.memory.assign(m->image + at - 4, m->image + at + 8);
    o.memBreaks = m->memBreaks;
    o.catchUps = m->m68kCatchUps;
    return o;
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
                    for (ETarget target : {kPlain, kReadMark, kWriteMark, kHookedPage}) {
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
                                ASSERT_EQ(oa.memBreaks.size(), ob.memBreaks.size());
                                for (size_t i = 0; i < oa.memBreaks.size(); i++) {
                                    EXPECT_EQ(oa.memBreaks[i].address, ob.memBreaks[i].address);
                                    EXPECT_EQ(oa.memBreaks[i].size, ob.memBreaks[i].size);
                                    EXPECT_EQ(oa.memBreaks[i].write, ob.memBreaks[i].write);
                                }
                                ASSERT_EQ(oa.catchUps, ob.catchUps);
                                cases++;
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 2u * 10 * 8 * 4 * 4 * 2 * 2);
    PutBack(loop.get(), loopHook, kRisc_Dsp);
    PutBack(table.get(), tableHook, kRisc_Dsp);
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

}  // namespace runlocal

#pragma once
// The cases of the load and store tests, shared by the tests of the direct paths and of the run loop's own
// local accesses: the watches put on the longword an instruction reaches, the registers it starts from and
// what it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state_stream.h"
#include "tests/risc/fake_host.h"

namespace risctest {

enum ETarget : u32 {
    kPlain,       // nothing watches the longword
    kReadMark,    // a read breakpoint on its third byte
    kWriteMark,   // a write breakpoint on its second byte
    kHookedPage,  // its page of the processor's view no longer reads and writes the image
    kBehind,      // the 68000 is behind, its loop reading the longword's DRAM
};

// The page entries a case replaced, put back by the next case.
struct SHookedPage {
    u32 page = 0;
    SJaguarBusReadPage read{};
    SJaguarBusWritePage write{};
    bool saved = false;
};

inline void PutBackPage(CJaguarSystem* m, SHookedPage& hooked, u32 view) {
    if (!hooked.saved) return;
    m->readViews[view * kBusPageCount + hooked.page] = hooked.read;
    m->writeViews[view * kBusPageCount + hooked.page] = hooked.write;
    hooked.saved = false;
}

// Puts the target's watch on the longword at `at` (aligned, below 24 bits) in the processor's `view`. A
// hooked page answers with a longword of its own and takes writes in halves; only the page area has pages,
// so a longword below it stays unwatched.
inline void WatchLongword(CJaguarSystem* m, SHookedPage& hooked, u32 view, u32 at, ETarget target) {
    switch (target) {
        case kPlain: break;
        case kReadMark: m->shadow[at + 2] |= 2; break;
        case kWriteMark: m->shadow[at + 1] |= 4; break;
        case kHookedPage:
            if (at < 0xDFFF00) break;
            hooked.page = Bus_PageOf(at);
            hooked.read = m->readViews[view * kBusPageCount + hooked.page];
            hooked.write = m->writeViews[view * kBusPageCount + hooked.page];
            hooked.saved = true;
            m->readViews[view * kBusPageCount + hooked.page].read32 = [](CJaguarSystem*, u32 a) -> u32 {
                return a ^ 0xA5A5A5A5;
            };
            m->writeViews[view * kBusPageCount + hooked.page].write32 = nullptr;
            break;
        case kBehind:
            m->m68kLag.behind = 1;
            m->m68kLag.dramFrom[1] = (at & 0x1FFFFF) - 3;
            m->m68kLag.dramSpan[1] = 8;
            break;
    }
}

// The registers and the scoreboard a case's instruction (`text`, one load or store) starts from: its
// address in r1, or in r14 and r15 less the offset (8, or 6 in r1), the value to store in r2 and a
// move's source in r3, with waits pending on r1, r2, r14 and r15, the local port and both bus slots.
inline void PresetRegisters(CJaguarRisc& r, const std::string& text, u32 address) {
    r.bank0[1] = address;
    r.bank0[14] = r.bank0[15] = address - 8;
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
}

// What a case leaves: the processor's saved record, the side effects counted since the case began, the
// bytes around its target (each test reads those of its own targets) and the host's records.
struct SOutcome {
    std::vector<u8> record;
    u32 sideEffects;
    std::vector<u8> memory;
    std::vector<SFakeMemBreak> memBreaks;
    std::vector<u32> catchUps;
    std::vector<std::string> debugLines;
};

inline SOutcome RecordOutcome(CJaguarSystem* m, CJaguarRisc& r, u32 sideEffectsBefore) {
    SOutcome o;
    o.record.resize(kRiscStateSize);
    SJaguarStateStream out{o.record.data(), kRiscStateSize, 0, 20};
    r.SaveState(&out);
    o.sideEffects = r.sideEffects - sideEffectsBefore;
    o.memBreaks = m->memBreaks;
    o.catchUps = m->m68kCatchUps;
    o.debugLines = m->debugLines;
    return o;
}

// The memory breakpoints two outcomes reported and the 68000 catch-ups they asked for agree.
inline testing::AssertionResult SameHostRecords(const SOutcome& a, const SOutcome& b) {
    if (a.memBreaks.size() != b.memBreaks.size())
        return testing::AssertionFailure() << a.memBreaks.size() << " memory breakpoints against "
                                           << b.memBreaks.size();
    for (size_t i = 0; i < a.memBreaks.size(); i++) {
        const SFakeMemBreak &x = a.memBreaks[i], &y = b.memBreaks[i];
        if (x.address != y.address || x.size != y.size || x.write != y.write)
            return testing::AssertionFailure() << "memory breakpoint " << i << " differs";
    }
    if (a.catchUps != b.catchUps) return testing::AssertionFailure() << "the 68000's catch-ups differ";
    return testing::AssertionSuccess();
}

}  // namespace risctest

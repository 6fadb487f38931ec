#pragma once
// The watches the load and store tests put on the longword an instruction reaches, shared by the tests of
// the direct paths and of the run loop's own local accesses.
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

}  // namespace risctest

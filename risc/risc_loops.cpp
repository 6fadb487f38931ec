// Fast-forward of loops that wait: a loop whose pass changes nothing but the time (no store, no read of
// anything but plain memory, no hook, breakpoint, interrupt or host call) repeats itself exactly until
// something outside changes, and nothing outside runs while this processor runs its slice. Once two
// passes in a row are seen to leave the record as it was, apart from the cycle and the times booked
// from it, the processor jumps over as many further passes as fit before its run ends: the record is
// then exactly what running them would have left.
#include <cstddef>

#include "risc/risc_internal.h"

namespace risc {

namespace {

constexpr u32 WordOf(size_t offset) { return static_cast<u32>((offset - offsetof(CJaguarRisc, flags)) / 4); }

static_assert(WordOf(offsetof(CJaguarRisc, reserved2)) + 1 == kRiscLoopWords, "the watched block ends at reserved2");

// The words that hold a time: booked from the cycle, they move on with it.
constexpr bool IsTimeWord(u32 i) {
    return i == WordOf(offsetof(CJaguarRisc, noInterruptBefore)) ||
           (i >= WordOf(offsetof(CJaguarRisc, ready0)) && i < WordOf(offsetof(CJaguarRisc, ready1)) + 32) ||
           i == WordOf(offsetof(CJaguarRisc, flagsReady)) || i == WordOf(offsetof(CJaguarRisc, divideReady)) ||
           i == WordOf(offsetof(CJaguarRisc, localPortReady)) || i == WordOf(offsetof(CJaguarRisc, busSlotReady)) ||
           i == WordOf(offsetof(CJaguarRisc, busSlotReady)) + 1;
}
constexpr u32 kCycleWord = WordOf(offsetof(CJaguarRisc, cycle));
constexpr u32 kSlotWord = WordOf(offsetof(CJaguarRisc, busSlotReady));

struct STimeWords {
    bool is[kRiscLoopWords] = {};
    constexpr STimeWords() {
        for (u32 i = 0; i < kRiscLoopWords; i++) is[i] = IsTimeWord(i);
    }
};
constexpr STimeWords kTimeWords;

u32* Block(CJaguarRisc* r) { return reinterpret_cast<u32*>(&r->flags); }

}  // namespace

void ArriveAtLoopHead(CJaguarRisc* r) {
    CJaguarRisc::SLoopWatch& w = r->loopWatch;
    if (r->pc != w.head || r->sideEffects != w.sideEffects) {
        w.head = r->pc;
        w.sideEffects = r->sideEffects;
        w.passesSinceSnapshot = 0;
        return;
    }
    const u32* now = Block(r);
    if (w.passesSinceSnapshot > 0) {
        // pure passes since the snapshot: did they leave everything as it was, the times moved on by their length?
        // (one pass, or two where the outside bus slots take turns)
        const u32 length = r->cycle - w.cycle;
        bool same = length != 0;
        u32 moved[kRiscLoopWords];
        u32 movedCount = 0;
        for (u32 i = 0; same && i < kRiscLoopWords; i++) {
            if (i == kCycleWord || now[i] == w.snapshot[i]) {
                // a time that stays must lie behind the cycle, or a later pass could wait on it
                if (i != kCycleWord && kTimeWords.is[i] && static_cast<s32>(now[i] - r->cycle) > 0) same = false;
                continue;
            }
            if (kTimeWords.is[i] && now[i] - w.snapshot[i] == length)
                moved[movedCount++] = i;
            else
                same = false;
        }
        // the outside bus slot a load takes is the earlier free of the two, however long ago: the choice stays
        // the same only if both move on or neither does
        const bool slot0Moved = now[kSlotWord] != w.snapshot[kSlotWord];
        const bool slot1Moved = now[kSlotWord + 1] != w.snapshot[kSlotWord + 1];
        if (slot0Moved != slot1Moved) same = false;
        if (same && r->cycle < r->runTarget) {
            const u32 repeats = (r->runTarget - r->cycle) / length;
            if (repeats > 0) {
                const u32 step = repeats * length;
                u32* block = Block(r);
                for (u32 k = 0; k < movedCount; k++) block[moved[k]] += step;
                r->cycle += step;
                w.passesSkipped += static_cast<u64>(repeats) * w.passesSinceSnapshot;
                w.passesSinceSnapshot = 0;
                return;
            }
        }
        if (!same && w.passesSinceSnapshot == 1) {
            w.passesSinceSnapshot = 2;
            return;
        }
    }
    std::memcpy(w.snapshot, now, sizeof(w.snapshot));
    w.cycle = r->cycle;
    w.passesSinceSnapshot = 1;
}

}  // namespace risc

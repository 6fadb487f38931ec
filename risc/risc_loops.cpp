// Fast-forward of loops that wait: a loop whose pass changes nothing but the time (no store, no read of
// anything but plain memory, no hook, breakpoint, interrupt or host call) repeats itself exactly until
// something outside changes, and nothing outside runs while this processor runs its slice. Once two
// passes in a row are seen to leave the record as it was, apart from the cycle and the times booked
// from it, the processor jumps over as many further passes as fit before its run ends: the record is
// then exactly what running them would have left.
#include <cstddef>
#include <utility>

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

// Per word: all ones for a time, zero otherwise; the cycle itself is left out of the comparison.
struct SWordMasks {
    u32 time[kRiscLoopWords] = {};
    u32 compared[kRiscLoopWords] = {};
    constexpr SWordMasks() {
        for (u32 i = 0; i < kRiscLoopWords; i++) {
            time[i] = IsTimeWord(i) ? ~0u : 0u;
            compared[i] = i == kCycleWord ? 0u : ~0u;
        }
    }
};
constexpr SWordMasks kMasks;

u32* Block(CJaguarRisc* r) { return reinterpret_cast<u32*>(&r->flags); }

// The record is compared four words at a time (the compiler's vector types), the last few one by one. Each
// group of four is specialised at compile time: most hold no time at all and only need to be equal.
typedef u32 U32x4 __attribute__((vector_size(16)));
typedef s32 S32x4 __attribute__((vector_size(16)));
constexpr u32 kGroups = kRiscLoopWords / 4;

U32x4 Load4(const u32* p) {
    U32x4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// How many of group g's words are times, and whether all of them are compared.
constexpr u32 TimesIn(u32 g) {
    u32 n = 0;
    for (u32 i = 4 * g; i < 4 * g + 4; i++) n += kMasks.time[i] ? 1u : 0u;
    return n;
}
constexpr bool AllCompared(u32 g) {
    for (u32 i = 4 * g; i < 4 * g + 4; i++)
        if (!kMasks.compared[i]) return false;
    return true;
}

// The words of one group that break "the same, or a time moved on by `length`; a time that stays lies
// behind the cycle" (all ones where broken).
template <u32 G>
inline U32x4 BadInGroup(const u32* now, const u32* snapshot, const U32x4& lengths, const U32x4& cycles) {
    const U32x4 n = Load4(now + 4 * G), o = Load4(snapshot + 4 * G);
    if constexpr (TimesIn(G) == 0) {
        if constexpr (AllCompared(G)) return n ^ o;
        return (n ^ o) & Load4(kMasks.compared + 4 * G);
    } else {
        const U32x4 same = reinterpret_cast<U32x4>(n == o);
        const U32x4 moved = reinterpret_cast<U32x4>(n - o == lengths);
        const U32x4 ahead = reinterpret_cast<U32x4>(reinterpret_cast<S32x4>(n - cycles) > 0);
        if constexpr (TimesIn(G) == 4 && AllCompared(G)) return (~same & ~moved) | (same & ahead);
        const U32x4 time = Load4(kMasks.time + 4 * G);
        return Load4(kMasks.compared + 4 * G) & ((~same & ~(time & moved)) | (same & time & ahead));
    }
}

template <u32... G>
inline U32x4 BadInGroups(std::integer_sequence<u32, G...>, const u32* now, const u32* snapshot, u32 length, u32 cycle) {
    const U32x4 lengths = {length, length, length, length};
    const U32x4 cycles = {cycle, cycle, cycle, cycle};
    U32x4 bad = {0, 0, 0, 0};
    ((bad |= BadInGroup<G>(now, snapshot, lengths, cycles)), ...);
    return bad;
}

// Whether the record now is the snapshot moved on by `length` cycles: every word the same, or a time moved
// on by exactly `length`; a time that stays must lie behind the cycle, or a later pass could wait on it.
bool SameButLater(const u32* now, const u32* snapshot, u32 length, u32 cycle) {
    const U32x4 bad = BadInGroups(std::make_integer_sequence<u32, kGroups>(), now, snapshot, length, cycle);
    u32 rest = bad[0] | bad[1] | bad[2] | bad[3];
    for (u32 i = 4 * kGroups; i < kRiscLoopWords; i++) {
        const u32 same = now[i] == snapshot[i] ? ~0u : 0u;
        const u32 moved = now[i] - snapshot[i] == length ? ~0u : 0u;
        const u32 ahead = static_cast<s32>(now[i] - cycle) > 0 ? ~0u : 0u;
        rest |= kMasks.compared[i] & ((~same & ~(kMasks.time[i] & moved)) | (same & kMasks.time[i] & ahead));
    }
    return rest == 0;
}

// Moves every time that differs from the snapshot on by `step` cycles; groups without a time are left alone.
template <u32 G>
inline void MoveGroupOn(u32* now, const u32* snapshot, const U32x4& steps) {
    if constexpr (TimesIn(G) > 0) {
        const U32x4 n = Load4(now + 4 * G);
        const U32x4 differs = ~reinterpret_cast<U32x4>(n == Load4(snapshot + 4 * G));
        U32x4 moved;
        if constexpr (TimesIn(G) == 4) {
            moved = n + (steps & differs);
        } else {
            moved = n + (steps & differs & Load4(kMasks.time + 4 * G));
        }
        std::memcpy(now + 4 * G, &moved, sizeof(moved));
    }
}

template <u32... G>
inline void MoveGroupsOn(std::integer_sequence<u32, G...>, u32* now, const u32* snapshot, u32 step) {
    const U32x4 steps = {step, step, step, step};
    (MoveGroupOn<G>(now, snapshot, steps), ...);
}

void MoveTimesOn(u32* now, const u32* snapshot, u32 step) {
    MoveGroupsOn(std::make_integer_sequence<u32, kGroups>(), now, snapshot, step);
    for (u32 i = 4 * kGroups; i < kRiscLoopWords; i++)
        if (kMasks.time[i] && now[i] != snapshot[i]) now[i] += step;
}

}  // namespace

void CheckLoopPass(CJaguarRisc* r) {
    CJaguarRisc::SLoopWatch& w = r->loopWatch;
    const u32* now = Block(r);
    if (w.passesSinceSnapshot > 0) {
        // pure passes since the snapshot: did they leave everything as it was, the times moved on by their length?
        // (one pass, or two where the outside bus slots take turns)
        const u32 length = r->cycle - w.cycle;
        bool same = length != 0 && SameButLater(now, w.snapshot, length, r->cycle);
        // the outside bus slot a load takes is the earlier free of the two, however long ago: the choice stays
        // the same only if both move on or neither does
        const bool slot0Moved = now[kSlotWord] != w.snapshot[kSlotWord];
        const bool slot1Moved = now[kSlotWord + 1] != w.snapshot[kSlotWord + 1];
        if (slot0Moved != slot1Moved) same = false;
        if (same && r->cycle < r->runTarget) {
            const u32 repeats = (r->runTarget - r->cycle) / length;
            if (repeats > 0) {
                const u32 step = repeats * length;
                MoveTimesOn(Block(r), w.snapshot, step);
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

// Fast-forward of loops that wait: a loop whose pass changes nothing but the time (no store, no read of
// anything but plain memory, no hook, breakpoint, interrupt or host call) repeats itself exactly until
// something outside changes, and nothing outside runs while this processor runs its slice. Once two
// passes in a row are seen to leave the record as it was, apart from the cycle and the times booked
// from it, the processor jumps over as many further passes as fit before its run ends: the record is
// then exactly what running them would have left.
//
// A loop that waits often counts its passes as well (an idle counter: `addqt #1,r0` beside the poll), so no
// two passes leave the same record. When the loop's code is one straight run from its head to the closing
// branch and names such a register nowhere but in addqt/subqt, which set no flags, the count cannot change
// what a pass does: the rest of the record must repeat as above, and the jump over the passes adds the
// count's step for each of them.
//
// Each run starts a watch afresh, since other units ran in between and may have changed the memory a loop
// reads. A loop that reads no memory at all (its code aside) is the exception: once a jump over its passes
// has been proven, the record right after the jump is the snapshot, and when the next run starts where
// this one ended, with the same code, the pass that spans the two runs is compared like any other: it
// must repeat the proven pass exactly, in length too. Within one run, once a jump has been proven, the
// passes that follow are those the jump stands for: they are not compared again.
//
// Coming back from other code to the loop jumped over last (a wait the processor returns to after each
// interrupt), the watch takes its snapshot at the first arrival at the head, so that the next pass already
// proves the jump. When that loop reads nothing but registers and the snapshot is still the record the last
// jump left, the record at the arrival is first compared with it moved on in time: found the same (the
// times the passes move on moved by the time since, every other time behind the cycle), the passes are
// jumped over at once, without a pass of their own to prove it. An arrival found different (the way back
// may pass the head once on its way out of the loop) keeps that record for the next arrival: the watch
// goes on with a second snapshot, and only a comparison of passes gives the record up. And at the end of a run in a loop that reads nothing but registers, proven in that run, the
// machine may let the processor go on into its next slices in the same call when nothing else runs until
// then (StaysInLoop, the host's nextSlice): the loop repeats for as long as nothing else changes.
//
// A straight loop without side effects runs nothing but its own code, and that code writes no register
// (nor its ready time) that it does not name, and reaches the other bank only through moveta and movefa:
// the comparison and the moving on of the times leave the words of every other register alone, of the
// current bank and of the other one. Such a register is as the passes found it, and no
// pass waits on it. (A new snapshot is taken whole: the copy costs less than choosing the groups; only the
// jump on coming back, which reads the groups anyway, takes those it compares.) The
// comparison that proves a jump notes the times that moved; a pass that repeats the proven one moves those
// and no other word, so the jump, and the snapshot brought up to the record after it, touch only them and
// the counters.
#include <bit>
#include <algorithm>
#include <cstddef>
#include <utility>

#include "risc/risc_internal.h"

namespace risc {

namespace {

constexpr u32 kMissesBeforePause = 4;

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
// The run's bounds: the same for every pass of one run, read by nothing a pass does.
constexpr u32 kRunTargetWord = WordOf(offsetof(CJaguarRisc, runTarget));
constexpr u32 kRunStartWord = WordOf(offsetof(CJaguarRisc, runStart));
constexpr u32 kSlotWord = WordOf(offsetof(CJaguarRisc, busSlotReady));
constexpr u32 kBank0Word = WordOf(offsetof(CJaguarRisc, bank0));
constexpr u32 kBank1Word = WordOf(offsetof(CJaguarRisc, bank1));
constexpr u32 kReady0Word = WordOf(offsetof(CJaguarRisc, ready0));
constexpr u32 kReady1Word = WordOf(offsetof(CJaguarRisc, ready1));

// The register a word of the record belongs to (a register of either bank or its ready time), or 32; and
// its bank (0 or 1).
constexpr u32 RegisterOfWord(u32 i) {
    for (u32 base : {kBank0Word, kBank1Word, kReady0Word, kReady1Word})
        if (i >= base && i < base + 32) return i - base;
    return 32;
}
constexpr u32 BankOfWord(u32 i) {
    return (i >= kBank1Word && i < kBank1Word + 32) || (i >= kReady1Word && i < kReady1Word + 32) ? 1u : 0u;
}

// Per word: all ones for a time, zero otherwise; the cycle and the run's bounds are left out of the comparison.
struct SWordMasks {
    u32 time[kRiscLoopWords] = {};
    u32 compared[kRiscLoopWords] = {};
    constexpr SWordMasks() {
        for (u32 i = 0; i < kRiscLoopWords; i++) {
            time[i] = IsTimeWord(i) ? ~0u : 0u;
            compared[i] = i == kCycleWord || i == kRunTargetWord || i == kRunStartWord ? 0u : ~0u;
        }
    }
};
constexpr SWordMasks kMasks;

u32* Block(CJaguarRisc* r) { return reinterpret_cast<u32*>(&r->flags); }
u32* Snapshot(CJaguarRisc::SLoopWatch& w) { return w.snapshots[w.current]; }

// The record is compared four words at a time (the compiler's vector types), the last few one by one. Each
// group of four is specialised at compile time: most hold no time at all and only need to be equal.
typedef u32 U32x4 __attribute__((vector_size(16)));
typedef s32 S32x4 __attribute__((vector_size(16)));
constexpr u32 kGroups = kRiscLoopWords / 4;

// Unaligned access to four words of the record in one host load or store (a copy through memcpy makes
// the compiler pass the stored vector through the stack).
typedef u32 U32x4Unaligned __attribute__((vector_size(16), aligned(4), may_alias));

U32x4 Load4(const u32* p) { return *reinterpret_cast<const U32x4Unaligned*>(p); }
void Store4(u32* p, const U32x4& v) { *reinterpret_cast<U32x4Unaligned*>(p) = v; }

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

// The registers whose words group g holds (bit per register), and whether it holds any other word.
constexpr u32 RegistersIn(u32 g) {
    u32 m = 0;
    for (u32 i = 4 * g; i < 4 * g + 4; i++)
        if (RegisterOfWord(i) < 32) m |= 1u << RegisterOfWord(i);
    return m;
}
constexpr bool OnlyRegistersIn(u32 g) {
    for (u32 i = 4 * g; i < 4 * g + 4; i++)
        if (RegisterOfWord(i) == 32) return false;
    return true;
}
// The registers of one bank whose words group g holds.
constexpr u32 RegistersOfBankIn(u32 g, u32 bank) {
    u32 m = 0;
    for (u32 i = 4 * g; i < 4 * g + 4; i++)
        if (RegisterOfWord(i) < 32 && BankOfWord(i) == bank) m |= 1u << RegisterOfWord(i);
    return m;
}

// The words of one group that break "the same, or a time moved on by `length`; a time that stays lies
// behind the cycle `cycles`" (all ones where broken).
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

// The registers of each bank a pass may change or wait on (bit per register): for bank 0 and bank 1, from
// the loop's registers of the current bank and of the other one (risc_loops.cpp, ReadLoopCode).
struct STouched {
    u32 bank[2];
};
inline STouched TouchedBanks(const CJaguarRisc* r, const CJaguarRisc::SLoopWatch& w) {
    if (r->currentBank == r->bank0) return {{w.touched, w.touchedOther}};
    return {{w.touchedOther, w.touched}};
}

// Whether group g may hold a word a pass changed: not when it holds only registers outside `touched`.
template <u32 G>
inline bool MayBeTouched(const STouched& touched) {
    if constexpr (OnlyRegistersIn(G))
        return ((touched.bank[0] & RegistersOfBankIn(G, 0)) | (touched.bank[1] & RegistersOfBankIn(G, 1))) != 0;
    return true;
}

// The first register whose words group g holds.
constexpr u32 FirstRegisterIn(u32 g) { return static_cast<u32>(std::countr_zero(RegistersIn(g) | 1u << 31)); }

// A group that holds a time holds either no register's word or the ready times of four registers in a row
// (so that the times a pass moved are found from the group's lanes alone).
constexpr bool TimesLieApart() {
    for (u32 g = 0; g < kGroups; g++)
        if (TimesIn(g) > 0 && RegistersIn(g) != 0 &&
            (!OnlyRegistersIn(g) || TimesIn(g) != 4 || RegistersIn(g) != 0xFu << FirstRegisterIn(g)))
            return false;
    for (u32 i = 4 * kGroups; i < kRiscLoopWords; i++)
        if (IsTimeWord(i)) return false;
    return true;
}
static_assert(TimesLieApart(), "a group with a time holds no register but in four ready times; the rest no time");
// (and the four ready times are of one bank)
constexpr bool TimesOfOneBank() {
    for (u32 g = 0; g < kGroups; g++)
        if (TimesIn(g) > 0 && RegistersOfBankIn(g, 0) != 0 && RegistersOfBankIn(g, 1) != 0) return false;
    return true;
}
static_assert(TimesOfOneBank(), "a group of ready times holds those of one bank");

// A group of registers' words holds either four of a bank or four ready times, all compared; the groups
// of either kind that the loop may touch are listed with `touched` (ListTouchedGroups), and only the groups that
// hold other words are chosen at compile time.
constexpr bool IsBankGroup(u32 g) { return OnlyRegistersIn(g) && TimesIn(g) == 0; }
constexpr bool IsReadyGroup(u32 g) { return OnlyRegistersIn(g) && TimesIn(g) == 4; }
constexpr bool RegisterGroupsApart() {
    u32 banks = 0, readies = 0;
    for (u32 g = 0; g < kGroups; g++) {
        if (OnlyRegistersIn(g) && (!AllCompared(g) || !(IsBankGroup(g) || IsReadyGroup(g)))) return false;
        banks += IsBankGroup(g) ? 1u : 0u;
        readies += IsReadyGroup(g) ? 1u : 0u;
    }
    return banks <= sizeof(CJaguarRisc::SLoopWatch::bankGroups[0]) &&
           readies <= sizeof(CJaguarRisc::SLoopWatch::readyGroups[0]);
}
static_assert(RegisterGroupsApart(), "a group of registers' words holds four of a bank or four ready times");

constexpr u64 GroupsWhere(bool (*is)(u32)) {
    u64 m = 0;
    for (u32 g = 0; g < kGroups; g++) m |= is(g) ? 1ull << g : 0;
    return m;
}
constexpr u64 kBankGroups = GroupsWhere(IsBankGroup), kReadyGroups = GroupsWhere(IsReadyGroup);
static_assert(kGroups <= 64, "a group mask holds every group");

// Lists the groups of registers' words that hold a register the loop touches, for either bank being the
// current one: read only for a loop that reads nothing but registers, when its code has been read
// (ReadLoopCode).
void ListTouchedGroups(CJaguarRisc::SLoopWatch& w) {
    for (u32 current = 0; current < 2; current++) {
        const u32 touched[2] = {current == 0 ? w.touched : w.touchedOther, current == 0 ? w.touchedOther : w.touched};
        u64 groups = 0;
        for (u32 bank = 0; bank < 2; bank++) {
            for (u32 m = touched[bank]; m; m &= m - 1) {
                const u32 i = static_cast<u32>(std::countr_zero(m));
                groups |= 1ull << (((bank ? kBank1Word : kBank0Word) + i) / 4);
                groups |= 1ull << (((bank ? kReady1Word : kReady0Word) + i) / 4);
            }
        }
        w.bankGroupCount[current] = w.readyGroupCount[current] = 0;
        for (u64 m = groups & kBankGroups; m; m &= m - 1)
            w.bankGroups[current][w.bankGroupCount[current]++] = static_cast<u8>(std::countr_zero(m));
        for (u64 m = groups & kReadyGroups; m; m &= m - 1)
            w.readyGroups[current][w.readyGroupCount[current]++] = static_cast<u8>(std::countr_zero(m));
    }
}

// A bit per lane of four words: set where the lane is all ones.
inline u32 LaneBits(const U32x4& v) {
#if defined(__SSE__)
    typedef float F32x4 __attribute__((vector_size(16)));
    return static_cast<u32>(__builtin_ia32_movmskps(reinterpret_cast<F32x4>(v)));
#else
    return (v[0] & 1) | (v[1] & 2) | (v[2] & 4) | (v[3] & 8);
#endif
}

// Notes the times of group g that differ from the snapshot (those the passes moved, when nothing is found
// broken); a register's ready time only when the register is in `touched`: no other is the passes' doing.
template <u32 G>
inline void NoteMovedInGroup(const u32* now, const u32* snapshot, const STouched& touched, u8* moved, u32& count) {
    U32x4 changed = ~reinterpret_cast<U32x4>(Load4(now + 4 * G) == Load4(snapshot + 4 * G));
    if constexpr (TimesIn(G) < 4) changed &= Load4(kMasks.time + 4 * G);
    u32 lanes = LaneBits(changed);
    if constexpr (RegistersIn(G) != 0)
        lanes &= touched.bank[RegistersOfBankIn(G, 0) != 0 ? 0 : 1] >> FirstRegisterIn(G);
    for (; lanes; lanes &= lanes - 1) moved[count++] = static_cast<u8>(4 * G + std::countr_zero(lanes));
}

// A group that holds only words of registers the pass cannot touch is left out.
template <u32 G>
inline void AddBadInGroup(U32x4& bad, const STouched& touched, const u32* now, const u32* snapshot, const U32x4& lengths,
                          const U32x4& cycles, u8* moved, u32& count) {
    if (MayBeTouched<G>(touched)) {
        bad |= BadInGroup<G>(now, snapshot, lengths, cycles);
        if constexpr (TimesIn(G) > 0) NoteMovedInGroup<G>(now, snapshot, touched, moved, count);
    }
}

template <u32... G>
inline U32x4 BadInGroups(std::integer_sequence<u32, G...>, const STouched& touched, const u32* now, const u32* snapshot,
                         u32 length, u32 cycle, u8* moved, u32& count) {
    const U32x4 lengths = {length, length, length, length};
    const U32x4 cycles = {cycle, cycle, cycle, cycle};
    U32x4 bad = {0, 0, 0, 0};
    (AddBadInGroup<G>(bad, touched, now, snapshot, lengths, cycles, moved, count), ...);
    return bad;
}

// Whether the record now is the snapshot moved on by `length` cycles: every word the same, or a time moved
// on by exactly `length`; a time that stays must have lain behind the cycle already at the snapshot: a
// later pass could wait on it otherwise, or the passes compared waited on it and are longer than the next.
// Words of registers outside `touched` are not looked at: the passes neither change them nor wait on them.
// When it is, the times that moved are noted in the watch: each further pass that repeats the proven one
// moves the same times on and no other word (its code reads the same words and finds them the same, but
// for times that lie behind the cycle), so the jump over passes and the snapshot that follows it need look
// at no other word. (When it is not, the list is left unusable: nothing reads it before the next proof.)
bool SameButLater(const u32* now, const u32* snapshot, CJaguarRisc::SLoopWatch& w, const STouched& touched,
                  u32 length) {
    u32 count = 0;
    const U32x4 bad = BadInGroups(std::make_integer_sequence<u32, kGroups>(), touched, now, snapshot, length,
                                  w.cycle, w.moved, count);
    u32 rest = bad[0] | bad[1] | bad[2] | bad[3];
    for (u32 i = 4 * kGroups; i < kRiscLoopWords; i++) rest |= kMasks.compared[i] & (now[i] ^ snapshot[i]);
    w.movedCount = count;
    return rest == 0;
}

// The snapshot is taken four words at a time as well: for a block this size a call of the library's copy
// costs more than the copy itself.
template <u32... G>
inline void CopyGroups(std::integer_sequence<u32, G...>, u32* to, const u32* from) {
    (Store4(to + 4 * G, Load4(from + 4 * G)), ...);
}

void TakeSnapshot(u32* snapshot, const u32* now) {
    CopyGroups(std::make_integer_sequence<u32, kGroups>(), snapshot, now);
    for (u32 i = 4 * kGroups; i < kRiscLoopWords; i++) snapshot[i] = now[i];
}

// Moves the noted times on by `step` cycles; with kTake they are taken into the snapshot too, and the
// counters' words: the snapshot is then the record (but for the cycle and the run's bounds, never compared).
template <bool kTake>
[[gnu::always_inline]] inline void MoveTimesOn(u32* now, u32* snapshot, const CJaguarRisc::SLoopWatch& w, u32 step,
                                               u32 counters = 0, u32 bankWord = 0) {
    for (u32 k = 0; k < w.movedCount; k++) {
        const u32 i = w.moved[k];
        now[i] += step;
        if constexpr (kTake) snapshot[i] = now[i];
    }
    if constexpr (kTake) {
        for (u32 m = counters; m; m &= m - 1) {
            const u32 k = bankWord + static_cast<u32>(std::countr_zero(m));
            snapshot[k] = now[k];
        }
    }
}

// One instruction of a loop's code: adds the registers of the current bank it names in any way to `named`
// (immediates taken as register numbers too), those of the other bank (moveta's destination, movefa's
// source: no other instruction reaches that bank) to `other`, or, for addqt/subqt, its register to `counted`
// with the step. False for what a straight loop cannot hold: a branch, an escape, mmult (it reads a run of
// registers).
bool ReadLoopInstruction(u16 word, u32* named, u32* other, u32* counted, u32 step[32], bool* readsMemory) {
    const u32 op = Opcode(word), f1 = Field1(word), f2 = Field2(word);
    if ((op >= 39 && op <= 44) || op == 58 || op == 59) *readsMemory = true;  // the loads (and DSP sat32s)
    switch (op) {
    case 3:  // addqt
    case 7:  // subqt
        *counted |= 1u << f2;
        step[f2] += op == 3 ? Q32(word) : 0u - Q32(word);
        return true;
    case 36:  // moveta
        *named |= 1u << f1;
        *other |= 1u << f2;
        return true;
    case 37:  // movefa
        *other |= 1u << f1;
        *named |= 1u << f2;
        return true;
    case 19:
        if (word == kRiscEscape_Marker) return false;
        break;
    case 52:
    case 53:
    case 54:
        return false;
    case 43:
    case 44:
    case 49:
    case 50:
    case 58:
    case 59:
    case 60:
    case 61:
        *named |= 1u << 14 | 1u << 15;
        break;
    default:
        break;
    }
    *named |= 1u << f1 | 1u << f2;
    return true;
}

// Eight bytes at p, as the host stores them.
inline u64 Load8(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

// Whether n bytes of kept code are those in memory, eight at a time (a loop's code is a few words: the
// library's compare costs more in the call than in the comparing). A loop's code is never shorter than
// eight bytes (the closing branch, its delay slot and the six bytes after it): the last eight are read
// over the eight before them rather than one by one.
bool SameCode(const u8* kept, const u8* image, u32 n) {
    if (n < 8) [[unlikely]] {
        u32 differ = 0;
        for (u32 i = 0; i < n; i++) differ |= static_cast<u32>(kept[i] ^ image[i]);
        return differ == 0;
    }
    u64 differ = Load8(kept + n - 8) ^ Load8(image + n - 8);
    for (u32 i = 0; i + 8 < n; i += 8) differ |= Load8(kept + i) ^ Load8(image + i);
    return differ == 0;
}

// Reads the loop's code, from its head to the closing branch and its delay slot, for registers that only
// count. Nothing when the code is not one straight run (another branch inside, a movei that overruns the
// branch). The idle hook a closing jr calls reads no register that this code leaves unnamed (see
// FnRiscBranchHook), so its answer does not follow the counts either. Also notes whether the code reads
// any memory. The code (with the words a look-ahead or a movei in the delay slot reads) is kept: the same
// loop with the same code is not read again.
void ReadLoopCode(const CJaguarRisc* r, CJaguarRisc::SLoopWatch& w) {
    w.countersRead = 1;
    const u8* image = r->links.image;
    const u32 length = w.delaySlot + 6 - w.head;
    if (w.head + length > 0x1000000) {  // the code wraps at the end of the address space: never kept
        w.codeHead = 0xFFFFFFFF;
        w.counters = 0;
        w.registerOnly = 0;
        w.touched = w.touchedOther = ~0u;
        return;
    }
    if (w.codeHead == w.head && w.codeDelaySlot == w.delaySlot && SameCode(w.code, image + w.head, length)) return;
    w.codeHead = w.head;
    w.codeDelaySlot = w.delaySlot;
    w.codeLength = length;
    std::memcpy(w.code, image + w.head, length);
    w.counters = 0;
    w.registerOnly = 0;
    w.touched = w.touchedOther = ~0u;
    auto word = [&w](u32 a) { return static_cast<u16>(w.code[a - w.head] << 8 | w.code[a - w.head + 1]); };
    const u32 branch = w.delaySlot - 2;
    u32 named = 0, other = 0, counted = 0;
    u32 step[32] = {};
    bool readsMemory = false;
    for (u32 a = w.head; a != branch; a += Opcode(word(a)) == 38 ? 6 : 2) {
        if (a - w.head >= kLoopReach) return;  // ran past the branch
        if (!ReadLoopInstruction(word(a), &named, &other, &counted, step, &readsMemory)) return;
    }
    const u16 closing = word(branch);
    if (Opcode(closing) == 52)
        named |= 1u << Field1(closing);
    else if (Opcode(closing) != 53)
        return;
    if (!ReadLoopInstruction(word(w.delaySlot), &named, &other, &counted, step, &readsMemory)) return;
    w.counters = counted & ~named;
    for (u32 i = 0; i < 32; i++) w.counterStep[i] = (w.counters >> i) & 1 ? step[i] : 0;
    w.registerOnly = readsMemory ? 0 : 1;
    w.touched = named | counted;
    w.touchedOther = other;
    if (w.registerOnly) ListTouchedGroups(w);
}

// A pass after a jump proven in this run (the loop reads nothing but the record and its code, and nothing
// else has run since): it repeats the proven pass, and the jump over the passes that fit into the run
// needs no comparison. False, with nothing changed, where the passes since the snapshot are not as many or
// as long as the proven ones, or a counter or a bus slot did not move as it did then: the general path
// below finds such a pass different.
bool RepeatProvenPass(CJaguarRisc* r, CJaguarRisc::SLoopWatch& w) {
    u32* now = Block(r);
    u32* snapshot = Snapshot(w);
    const u32 length = r->cycle - w.cycle;
    if (length != w.provenLength || w.passesSinceSnapshot != w.provenPasses) return false;
    const u32 bankWord = r->currentBank == r->bank0 ? kBank0Word : kBank1Word;
    for (u32 m = w.counters; m; m &= m - 1) {
        const u32 i = static_cast<u32>(std::countr_zero(m)), k = bankWord + i;
        if (now[k] - snapshot[k] != w.counterStep[i] * w.passesSinceSnapshot) return false;
    }
    if ((now[kSlotWord] != snapshot[kSlotWord]) != (now[kSlotWord + 1] != snapshot[kSlotWord + 1])) return false;
    const u32 repeats = r->cycle < r->runTarget ? (r->runTarget - r->cycle) / length : 0;
    const u32 step = repeats * length;
    for (u32 m = w.counters; m; m &= m - 1) {
        const u32 k = bankWord + static_cast<u32>(std::countr_zero(m));
        now[k] += repeats * (now[k] - snapshot[k]);
        snapshot[k] = now[k];
    }
    MoveTimesOn<true>(now, snapshot, w, step);
    r->cycle += step;
    w.passesSkipped += static_cast<u64>(repeats) * w.passesSinceSnapshot;
    // The jump that set provenInRun left the misses at 0, the wait at this loop, shiftable for a proof on
    // single passes and shiftLength at the proven length; whatever changes any of them since clears
    // provenInRun (a new head, a pass with a side effect, a pass found different): they hold as they are.
    w.cycle = r->cycle;
    w.passesSinceSnapshot = 1;
    return true;
}

// Whether an execution breakpoint lies on the loop's code (the execute flag of eight shadow bytes at a
// time, the last eight read over the ones before as in SameCode; the code lies inside the image).
bool BreakpointOnCode(const CJaguarRisc* r, const CJaguarRisc::SLoopWatch& w) {
    const u8* shadow = r->links.shadow + w.head;
    const u32 n = w.codeLength;
    u64 marks = 0;
    if (n < 8) [[unlikely]] {
        for (u32 i = 0; i < n; i++) marks |= shadow[i];
    } else {
        marks = Load8(shadow + n - 8);
        for (u32 i = 0; i + 8 < n; i += 8) marks |= Load8(shadow + i);
    }
    return (marks & 0x0101010101010101ull) != 0;
}

// Whether the code in memory is still the code kept with the loop and no execution breakpoint lies on it:
// the kept code, the image and the breakpoint marks read side by side, eight bytes of each at a time.
[[gnu::always_inline]] inline bool CodeStandsAsKept(const CJaguarRisc* r, const CJaguarRisc::SLoopWatch& w) {
    const u8* image = r->links.image + w.head;
    const u8* shadow = r->links.shadow + w.head;
    const u32 n = w.codeLength;
    if (n < 8) [[unlikely]] return SameCode(w.code, image, n) && !BreakpointOnCode(r, w);
    u64 differ = Load8(w.code + n - 8) ^ Load8(image + n - 8);
    u64 marks = Load8(shadow + n - 8);
    for (u32 i = 0; i + 8 < n; i += 8) {
        differ |= Load8(w.code + i) ^ Load8(image + i);
        marks |= Load8(shadow + i);
    }
    return differ == 0 && (marks & 0x0101010101010101ull) == 0;
}

// The words of one group that break "the same as the snapshot; a time moved on by `shift`, or lying
// behind the cycle" (all ones where broken).
template <u32 G>
inline U32x4 BadShiftedInGroup(const u32* now, const u32* snapshot, const U32x4& shifts, const U32x4& cycles) {
    const U32x4 n = Load4(now + 4 * G), o = Load4(snapshot + 4 * G);
    if constexpr (TimesIn(G) == 0) {
        if constexpr (AllCompared(G)) return n ^ o;
        return (n ^ o) & Load4(kMasks.compared + 4 * G);
    } else {
        const U32x4 shifted = reinterpret_cast<U32x4>(n == o + shifts);
        const U32x4 ahead = reinterpret_cast<U32x4>(reinterpret_cast<S32x4>(n - cycles) > 0);
        if constexpr (TimesIn(G) == 4 && AllCompared(G)) return ~shifted & ahead;
        const U32x4 time = Load4(kMasks.time + 4 * G);
        return Load4(kMasks.compared + 4 * G) & ((time & ~shifted & ahead) | (~time & (n ^ o)));
    }
}

// The groups compared are copied into `taken` as they are looked at.
template <u32 G>
inline void AddBadShiftedInOtherGroup(U32x4& bad, const u32* now, const u32* snapshot, u32* taken,
                                      const U32x4& shifts, const U32x4& cycles) {
    if constexpr (!OnlyRegistersIn(G)) {
        bad |= BadShiftedInGroup<G>(now, snapshot, shifts, cycles);
        Store4(taken + 4 * G, Load4(now + 4 * G));
    }
}

template <u32... G>
inline bool SameButShifted(std::integer_sequence<u32, G...>, const CJaguarRisc::SLoopWatch& w, u32 current,
                           const u32* now, const u32* snapshot, u32* taken, u32 shift, u32 cycle) {
    const U32x4 shifts = {shift, shift, shift, shift};
    const U32x4 cycles = {cycle, cycle, cycle, cycle};
    // The registers the loop names first: a way back that changed one of them (the most common reason
    // for the record to differ) is found before the rest is looked at.
    U32x4 bad = {0, 0, 0, 0};
    for (u32 k = 0; k < w.bankGroupCount[current]; k++) {
        const u32 i = 4u * w.bankGroups[current][k];
        const U32x4 n = Load4(now + i);
        bad |= n ^ Load4(snapshot + i);
        Store4(taken + i, n);
    }
    if ((bad[0] | bad[1] | bad[2] | bad[3]) != 0) return false;
    (AddBadShiftedInOtherGroup<G>(bad, now, snapshot, taken, shifts, cycles), ...);
    for (u32 k = 0; k < w.readyGroupCount[current]; k++) {
        const u32 i = 4u * w.readyGroups[current][k];
        const U32x4 n = Load4(now + i);
        const U32x4 shifted = reinterpret_cast<U32x4>(n == Load4(snapshot + i) + shifts);
        const U32x4 ahead = reinterpret_cast<U32x4>(reinterpret_cast<S32x4>(n - cycles) > 0);
        bad |= ~shifted & ahead;
        Store4(taken + i, n);
    }
    u32 rest = bad[0] | bad[1] | bad[2] | bad[3];
    for (u32 i = 4 * kGroups; i < kRiscLoopWords; i++) {
        rest |= kMasks.compared[i] & (now[i] ^ snapshot[i]);
        taken[i] = now[i];
    }
    return rest == 0;
}

// Coming back to a loop that reads nothing but registers, right after a jump over its passes left the
// snapshot as the record: a pass from the record now is the pass from the snapshot moved on in time, when
// every word the passes look at is the snapshot's, every time they move on is the snapshot's moved on by
// the time since, and every other time lies behind the cycle (a time behind the cycle holds no instruction
// up, whatever its value, and the passes leave it alone). The counters only count. Then the passes that
// fit into the run are jumped over at once, as a proof after the first pass would. False, with the
// snapshot and the record left as they were but for the counters' words of the snapshot (which no
// comparison reads), where anything differs or the code may not be what was proven (changed, a breakpoint
// on it, a trace): each of these is looked at again at the next try.
//
// The record after the jump goes to the other snapshot, as the comparison reads it: the groups it compares
// and, once the times and counters have moved on, their words. The groups of registers the loop never names
// are left as they were there: while the code stays the same (any comparison of passes after a change reads
// it again and takes a snapshot whole) nothing reads them.
bool JumpFromShifted(CJaguarRisc* r, CJaguarRisc::SLoopWatch& w) {
    const u32 length = w.shiftLength;
    if (!w.registerOnly || length == 0 || !(r->cycle < r->runTarget)) return false;
    const u32 repeats = (r->runTarget - r->cycle) / length;
    if (repeats == 0) return false;
    if (r->traceCallback || *r->links.breakRequest || r->interruptCheckDeferred) return false;
    if (w.codeHead != w.head || w.codeDelaySlot != w.delaySlot || !CodeStandsAsKept(r, w)) return false;
    u32* now = Block(r);
    u32* snapshot = w.snapshots[w.shiftSnapshot];
    u32* taken = w.snapshots[w.shiftSnapshot ^ 1];
    const u32 shift = r->cycle - (w.current == w.shiftSnapshot ? w.cycle : w.shiftCycle);
    const u32 bankWord = r->currentBank == r->bank0 ? kBank0Word : kBank1Word;
    for (u32 m = w.counters; m; m &= m - 1) {
        const u32 k = bankWord + static_cast<u32>(std::countr_zero(m));
        snapshot[k] = now[k];
    }
    if (!SameButShifted(std::make_integer_sequence<u32, kGroups>(), w, bankWord == kBank0Word ? 0u : 1u, now,
                        snapshot, taken, shift, r->cycle))
        return false;
    for (u32 k = 0; k < w.movedCount; k++)
        if (now[w.moved[k]] != snapshot[w.moved[k]] + shift) return false;
    const u32 step = repeats * length;
    for (u32 m = w.counters; m; m &= m - 1) {
        const u32 i = static_cast<u32>(std::countr_zero(m));
        r->currentBank[i] += repeats * w.counterStep[i];
    }
    w.current = w.shiftSnapshot ^ 1;
    MoveTimesOn<true>(now, taken, w, step, w.counters, bankWord);
    r->cycle += step;
    w.passesSkipped += repeats;
    w.shiftedJumps++;
    w.misses = 0;
    w.shiftSnapshot = w.current;
    w.cycle = r->cycle;
    w.passesSinceSnapshot = 1;
    w.countersRead = 1;
    w.provenLength = length;
    w.provenPasses = 1;
    w.provenInRun = 1;
    return true;
}

}  // namespace

// A pass compared with the snapshot (or the snapshot taken): everything but the repeat of a proven pass,
// kept out of line so that the repeat, which most arrivals in a wait are, pays for nothing it does not use.
[[gnu::noinline]] static void ComparePass(CJaguarRisc* r, CJaguarRisc::SLoopWatch& w) {
    w.shiftable = 0;
    const u32* now = Block(r);
    u32* snapshot = Snapshot(w);
    if (w.passesSinceSnapshot > 0) {
        // pure passes since the snapshot: did they leave everything as it was, the times moved on by their length?
        // (one pass, or two where the outside bus slots take turns)
        const u32 length = r->cycle - w.cycle;
        bool same = false;
        // Counters must have moved on by their step for every pass since the snapshot; for the comparison of
        // the rest they are made equal in the snapshot, and given back to it afterwards.
        u32 counters = 0, before[32];
        const u32 bankWord = r->currentBank == r->bank0 ? kBank0Word : kBank1Word;
        if (length != 0) {
            if (!w.countersRead) ReadLoopCode(r, w);
            counters = w.counters;
            bool counted = true;
            for (u32 m = counters; m; m &= m - 1) {
                const u32 i = static_cast<u32>(std::countr_zero(m)), k = bankWord + i;
                before[i] = snapshot[k];
                if (now[k] - before[i] != w.counterStep[i] * w.passesSinceSnapshot) counted = false;
                snapshot[k] = now[k];
            }
            if (counted && !w.provenInRun) {
                same = SameButLater(now, snapshot, w, TouchedBanks(r, w), length);
            } else {
                same = counted;  // (after a jump in this run the noted times are those of the proven pass)
            }
            for (u32 m = counters; m; m &= m - 1) {
                const u32 i = static_cast<u32>(std::countr_zero(m));
                snapshot[bankWord + i] = before[i];
            }
        }
        // the outside bus slot a load takes is the earlier free of the two, however long ago: the choice stays
        // the same only if both move on or neither does
        const bool slot0Moved = now[kSlotWord] != snapshot[kSlotWord];
        const bool slot1Moved = now[kSlotWord + 1] != snapshot[kSlotWord + 1];
        if (slot0Moved != slot1Moved) same = false;
        // as many passes as the proof before took as long as it did (a pass begun in the last run included)
        if (w.provenLength && (w.passesSinceSnapshot != w.provenPasses || length != w.provenLength)) same = false;
        if (!same) w.provenInRun = 0;
        const u32 repeats = same && r->cycle < r->runTarget ? (r->runTarget - r->cycle) / length : 0;
        if (repeats > 0 || (same && w.registerOnly)) {
            {
                const u32 step = repeats * length;
                // (neither the counters nor the cycle are times: moving the times on does not look at them)
                for (u32 m = counters; m; m &= m - 1) {
                    const u32 i = static_cast<u32>(std::countr_zero(m));
                    r->currentBank[i] += repeats * (now[bankWord + i] - before[i]);
                }
                r->cycle += step;
                w.passesSkipped += static_cast<u64>(repeats) * w.passesSinceSnapshot;
                w.misses = 0;
                w.waitHead = w.head;
                w.waitDelaySlot = w.delaySlot;
                if (w.registerOnly) {
                    // the record now is where the next pass starts from: the snapshot to compare it with
                    // (also when no pass fits into this run any more)
                    MoveTimesOn<true>(Block(r), snapshot, w, step, counters, bankWord);
                    w.provenLength = length;
                    w.provenPasses = w.passesSinceSnapshot;
                    w.provenInRun = 1;
                    w.cycle = r->cycle;
                    w.passesSinceSnapshot = 1;
                    w.shiftable = w.provenPasses == 1;
                    w.shiftLength = length;
                    w.shiftSnapshot = w.current;
                } else {
                    MoveTimesOn<false>(Block(r), nullptr, w, step);
                    w.passesSinceSnapshot = 0;
                }
                return;
            }
        }
        if (!same && w.passesSinceSnapshot == 1) {
            w.passesSinceSnapshot = 2;
            return;
        }
        if (!same && ++w.misses > kMissesBeforePause) {
            // 1, 2, 4 ... up to 64 passes without a look, then a new snapshot
            w.pause = 1u << std::min<u32>(w.misses - kMissesBeforePause - 1, 6);
            w.passesSinceSnapshot = 0;
            return;
        }
    }
    TakeSnapshot(snapshot, now);
    w.cycle = r->cycle;
    w.passesSinceSnapshot = 1;
    w.provenLength = 0;
    w.provenInRun = 0;
}

void CheckLoopPass(CJaguarRisc* r) {
    CJaguarRisc::SLoopWatch& w = r->loopWatch;
    if (w.provenInRun && RepeatProvenPass(r, w)) return;
    ComparePass(r, w);
}

void TakeFirstSnapshot(CJaguarRisc* r) {
    CJaguarRisc::SLoopWatch& w = r->loopWatch;
    if (w.shiftable) {
        if (JumpFromShifted(r, w)) return;
        // Not this time (the way back may come through the loop's head once on its way out, after the
        // interrupt that ended the wait): the record the jump left is kept for the next time back, while
        // this watch goes on with the other snapshot. Only a comparison of passes ends it.
        if (w.current == w.shiftSnapshot) w.shiftCycle = w.cycle;
        w.current = w.shiftSnapshot ^ 1;
    }
    TakeSnapshot(Snapshot(w), Block(r));
    w.cycle = r->cycle;
    w.passesSinceSnapshot = 1;
}

bool StaysInLoop(const CJaguarRisc* r) {
    const CJaguarRisc::SLoopWatch& w = r->loopWatch;
    if (!w.registerOnly || !w.provenInRun || w.sideEffects != r->sideEffects) return false;
    if (r->traceCallback || *r->links.breakRequest || r->interruptCheckDeferred) return false;
    if (r->flags & kRiscFlag_IMask) return true;
    const u32 pending = ((r->control >> kRiscCtrl_LatchShift) & (r->flags >> kRiscFlag_EnableShift) & 0x1F) |
                        (((r->control >> 16) & (r->flags >> 29) & 1) << 5);
    return pending == 0;
}

bool LoopGoesOn(const CJaguarRisc* r) {
    const CJaguarRisc::SLoopWatch& w = r->loopWatch;
    // the code was kept when the loop was read (its head is the watch's head)
    // (An execution breakpoint set since on the part of the pass run before the gap would not be met.)
    return r->pc == w.endPc && r->cycle == w.endCycle && w.codeHead == w.head && !*r->links.breakRequest &&
           CodeStandsAsKept(r, w);
}

}  // namespace risc

#pragma once
// Helpers shared by the RISC core's own files: instruction fields, flag updates, the scoreboard waits,
// direct reads of the address-space image and the inline memory paths of each processor.
#include <bit>
#include <cstdio>
#include <cstring>

#include "risc/risc.h"

namespace risc {

inline u32 Field1(u16 w) { return (w >> 5) & 31; }
inline u32 Field2(u16 w) { return w & 31; }
inline u32 Opcode(u16 w) { return w >> 10; }
// field 1 as 1..32 (0 stands for 32)
inline u32 Q32(u16 w) {
    const u32 f = Field1(w);
    return f ? f : 32;
}
// field 1 sign-extended from 5 bits
inline s32 S5(u32 f) { return static_cast<s32>(f ^ 16) - 16; }

// Instructions rewrite the low byte (Z, N) and, with a carry, the second byte; nothing above.
inline void SetZN(CJaguarRisc* r, u32 v) {
    r->flags = (r->flags & ~0xFFu) | (v == 0 ? kRiscFlag_Z : 0u) | ((v >> 31) << 4);
}
inline void SetZNC(CJaguarRisc* r, u32 v, bool c) {
    r->flags = (r->flags & ~0xFFFFu) | (v == 0 ? kRiscFlag_Z : 0u) | ((v >> 31) << 4) | (c ? kRiscFlag_C : 0u);
}
inline u32 CarryIn(const CJaguarRisc* r) { return (r->flags >> 8) & 1; }

// On the GPU, the lower half of the flags as a register-to-register instruction leaves it, in a form that
// costs it little to write: zn, whose lower 32 bits are zero exactly when Z is set and whose sign is N (a
// result sign-extended), and rest, the half's other bits (C among them). The flags word is put together
// only where it is read: by a condition, and by the record before any other handler and at the run's end.
// The DSP's run loop goes through the record far more often (its loads and stores are handlers on the
// record, and its loops meet the loop watch and the titles' hooks): it keeps the word itself.
template <s32 P>
constexpr bool kLazyFlags = P == kRisc_Gpu;
inline s64 ZnOf(u32 flags) {
    return ((flags & kRiscFlag_Z) ? 0 : 1) | ((flags & kRiscFlag_N) ? static_cast<s64>(1ull << 63) : 0);
}
inline u32 RestOf(u32 flags) { return flags & 0xFFFFu & ~(kRiscFlag_Z | kRiscFlag_N); }
inline u32 JoinFlags(u32 flags, s64 zn, u32 rest) {
    return (flags & ~0xFFFFu) | (static_cast<u32>(zn) == 0 ? kRiscFlag_Z : 0u) |
           static_cast<u32>(static_cast<u64>(zn) >> 63) << 4 | rest;
}

// What a register-to-register instruction reads and writes besides the bank: the PC, the cycle and the
// flags (on the GPU their lower half as zn and rest: the upper half no such instruction touches) of the
// record (a handler called through the table; the GPU's on copies of the flags taken from the record and
// put back) or the run loop's own copies of them, which the compiler keeps in host registers, since a store
// into the bank cannot reach them. The bank and its ready times are the current ones; nothing such an
// instruction does selects the other.
struct SAluRegs {
    CJaguarRisc* r;
    u32& pc;
    u32& cycle;
    u32& flags;  // the DSP's
    s64& zn;     // the GPU's
    u32& rest;
    u32* bank;
    u32* ready;
};
// The record's registers for one handler of the table; the GPU's flags go back to the record at the end.
template <s32 P>
class CRecordRegs {
public:
    [[gnu::always_inline]] explicit CRecordRegs(CJaguarRisc* r)
        : r_(r), zn_(kLazyFlags<P> ? ZnOf(r->flags) : 0), rest_(kLazyFlags<P> ? RestOf(r->flags) : 0) {}
    [[gnu::always_inline]] ~CRecordRegs() {
        if constexpr (kLazyFlags<P>) r_->flags = JoinFlags(r_->flags, zn_, rest_);
    }
    CRecordRegs(const CRecordRegs&) = delete;
    CRecordRegs& operator=(const CRecordRegs&) = delete;
    [[gnu::always_inline]] SAluRegs Regs() {
        return {r_, r_->pc, r_->cycle, r_->flags, zn_, rest_, r_->currentBank, r_->currentReady};
    }

private:
    CJaguarRisc* r_;
    s64 zn_;
    u32 rest_;
};
// Z and N of v; the carry byte stays.
template <s32 P>
inline void SetZN(const SAluRegs& c, u32 v) {
    if constexpr (kLazyFlags<P>) {
        c.zn = static_cast<s32>(v);
        c.rest &= 0xFF00u;
    } else {
        c.flags = (c.flags & ~0xFFu) | (v == 0 ? kRiscFlag_Z : 0u) | ((v >> 27) & 0x10u);
    }
}
// Z and N of v, C = c; nothing else of the lower half.
template <s32 P>
inline void SetZNC(const SAluRegs& c, u32 v, bool carry) {
    if constexpr (kLazyFlags<P>) {
        c.zn = static_cast<s32>(v);
        c.rest = static_cast<u32>(carry) << 8;
    } else {
        c.flags = (c.flags & ~0xFFFFu) | (v == 0 ? kRiscFlag_Z : 0u) | ((v >> 27) & 0x10u) |
                  (static_cast<u32>(carry) << 8);
    }
}
// The machine takes its processors' cycles and ready times back to zero at each field's start (a saved
// record holds none above 2^26), so that they all lie far below 2^31: a later time is a larger number, and
// the wait is a plain maximum (one compare and a conditional move, where the difference's sign took two
// more instructions in every wait).
inline void WaitUntil(u32& cycle, u32 t) { cycle = t > cycle ? t : cycle; }
template <bool T>
inline void WaitReg(const SAluRegs& c, u32 reg) {
    if constexpr (T) WaitUntil(c.cycle, c.ready[reg]);
}
template <bool T>
inline void WaitFlags(const SAluRegs& c) {
    if constexpr (T) WaitUntil(c.cycle, c.r->flagsReady);
}
template <bool T>
inline void ReadyReg(const SAluRegs& c, u32 reg, u32 latency) {
    if constexpr (T) c.ready[reg] = c.cycle + latency;
}
template <bool T>
inline void ReadyFlags(const SAluRegs& c, u32 latency) {
    if constexpr (T) c.r->flagsReady = c.cycle + latency;
}
inline void HoldInterrupts(const SAluRegs& c, u32 k) {
    const s32 t = static_cast<s32>(c.cycle + k);
    if (t > c.r->noInterruptBefore) c.r->noInterruptBefore = t;
}

inline s64 SignExtend40(s64 v) { return static_cast<s64>(static_cast<u64>(v) << 24) >> 24; }

// ---- Scoreboard (timed mode only; every helper is a no-op for T = false) ----
inline void WaitUntil(CJaguarRisc* r, u32 t) {
    if (t > r->cycle) r->cycle = t;
}
template <bool T>
inline void WaitReg(CJaguarRisc* r, u32 reg) {
    if constexpr (T) WaitUntil(r, r->currentReady[reg]);
}
template <bool T>
inline void WaitFlags(CJaguarRisc* r) {
    if constexpr (T) WaitUntil(r, r->flagsReady);
}
template <bool T>
inline void ReadyReg(CJaguarRisc* r, u32 reg, u32 latency) {
    if constexpr (T) r->currentReady[reg] = r->cycle + latency;
}
template <bool T>
inline void ReadyFlags(CJaguarRisc* r, u32 latency) {
    if constexpr (T) r->flagsReady = r->cycle + latency;
}
inline void HoldInterrupts(CJaguarRisc* r, u32 k) {
    const s32 t = static_cast<s32>(r->cycle + k);
    if (t > r->noInterruptBefore) r->noInterruptBefore = t;
}

// ---- Direct image reads (instruction words, movei, escapes, mmult) ----
// The 24-bit address wraps, so a read at 0xFFFFFF never leaves the image.
inline u16 ImageRead16(const u8* image, u32 a) {
    a &= 0xFFFFFF;
    if (a < 0xFFFFFF) [[likely]] {
        u16 v;
        std::memcpy(&v, image + a, 2);  // one host load; the image is big-endian
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap16(v);
        return v;
    }
    return static_cast<u16>(image[a] << 8 | image[0]);
}
inline u32 ImageRead32(const u8* image, u32 a) {
    return static_cast<u32>(ImageRead16(image, a)) << 16 | ImageRead16(image, a + 2);
}

// ---- Local RAM windows ----
template <s32 P>
constexpr u32 kLocalBase = P == kRisc_Gpu ? kRiscGpuRamBase : kRiscDspRamBase;
template <s32 P>
constexpr u32 kLocalSize = P == kRisc_Gpu ? 0x1000u : 0x2000u;
template <s32 P>
inline bool InLocal(u32 a) {
    return a - kLocalBase<P> < kLocalSize<P>;
}

// ---- Memory paths ----
void ReportStraddle(CJaguarRisc* r, bool write, u32 a, u64 e);
u32 ContinueRead(CJaguarRisc* r, u32 width, u32 a);
void ContinueWrite(CJaguarRisc* r, u32 width, u32 a, u32 v);

template <u32 W>
inline bool ShadowHit(const u8* shadow, u32 a, u8 bit) {
    u32 b = a & 0xFFFFFF;
    if (b > 0x1000000 - W) b = 0x1000000 - W;
    u32 any;
    if constexpr (W == 1) {
        any = shadow[b];
    } else if constexpr (W == 2) {
        u16 two;
        std::memcpy(&two, shadow + b, 2);  // the flag bit tested in each byte, all bytes at once
        any = two;
    } else {
        std::memcpy(&any, shadow + b, 4);
    }
    constexpr u32 kEachByte = W == 1 ? 0x01u : W == 2 ? 0x0101u : 0x01010101u;
    return (any & (bit * kEachByte)) != 0;
}

template <u32 W>
inline u32 LoadBe(const u8* p) {
    if constexpr (W == 1) return p[0];
    if constexpr (W == 2) return static_cast<u32>(p[0] << 8 | p[1]);
    if constexpr (W == 4)
        return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}
template <u32 W>
inline void StoreBe(u8* p, u32 v) {
    if constexpr (W == 4) {
        p[0] = static_cast<u8>(v >> 24);
        p[1] = static_cast<u8>(v >> 16);
    }
    if constexpr (W >= 2) p[W - 2] = static_cast<u8>(v >> 8);
    p[W - 1] = static_cast<u8>(v);
}

// Registers and other pages may answer by the time or change on a read: only a read of plain memory
// leaves the side-effect count alone.
template <u32 W>
inline u32 PageRead(CJaguarRisc* r, u32 a) {
    const SJaguarBusReadPage& page = r->links.readView[(a - 0xDFFF00) >> 8];
    if constexpr (W == 4) {
        // a page of plain memory (local RAM) answers with the image's bytes: read them here
        if (page.read32 == r->links.imageRead32 && page.read32) return LoadBe<4>(r->links.image + a);
    }
    r->sideEffects++;
    if (r->links.m68kLag->behind) [[unlikely]] r->host.catch68K(r->machine, r->processor, a, true);
    if constexpr (W == 1) return page.read8(r->machine, a);
    if constexpr (W == 2) return page.read16(r->machine, a);
    if constexpr (W == 4) {
        if (page.read32) return page.read32(r->machine, a);
        // no 32-bit handler: the low half at A + 2 first, then the high half at A
        const SJaguarBusReadPage& next = r->links.readView[(a + 2 - 0xDFFF00) >> 8];
        const u32 lo = next.read16(r->machine, a + 2);
        const u32 hi = page.read16(r->machine, a);
        return hi << 16 | lo;
    }
}
template <u32 W>
inline void PageWrite(CJaguarRisc* r, u32 a, u32 v) {
    const SJaguarBusWritePage& page = r->links.writeView[(a - 0xDFFF00) >> 8];
    if constexpr (W == 4) {
        if (page.write32 == r->links.imageWrite32 && page.write32) {
            StoreBe<4>(r->links.image + a, v);
            return;
        }
    }
    if (r->links.m68kLag->behind) [[unlikely]] r->host.catch68K(r->machine, r->processor, a, false);
    if constexpr (W == 1) page.write8(r->machine, a, static_cast<u8>(v));
    if constexpr (W == 2) page.write16(r->machine, a, static_cast<u16>(v));
    if constexpr (W == 4) {
        if (page.write32) {
            page.write32(r->machine, a, v);
            return;
        }
        // no 32-bit handler: high half first
        page.write16(r->machine, a, static_cast<u16>(v >> 16));
        const SJaguarBusWritePage& next = r->links.writeView[(a + 2 - 0xDFFF00) >> 8];
        next.write16(r->machine, a + 2, static_cast<u16>(v));
    }
}

// DRAM (2 MB mirrored below 0x800000). An access that would run off the end of the 2 MB wraps bytewise.
template <u32 W>
inline u32 DramRead(const u8* image, u32 a) {
    const u32 off = a & 0x1FFFFF;
    if (off + W <= 0x200000) return LoadBe<W>(image + off);
    u32 v = 0;
    for (u32 i = 0; i < W; i++) v = v << 8 | image[(a + i) & 0x1FFFFF];
    return v;
}
template <u32 W>
inline void DramWrite(u8* image, u32 a, u32 v) {
    const u32 off = a & 0x1FFFFF;
    if (off + W <= 0x200000) {
        StoreBe<W>(image + off, v);
        return;
    }
    for (u32 i = 0; i < W; i++) image[(a + i) & 0x1FFFFF] = static_cast<u8>(v >> (8 * (W - 1 - i)));
}

// One read of W bytes at a through this processor's path.
template <u32 W>
inline u32 Read(CJaguarRisc* r, u32 a) {
    if (ShadowHit<W>(r->links.shadow, a, 2)) {
        r->sideEffects++;
        r->host.checkMemBreakpoint(r->machine, a, W, false);
    }
    const u64 e = static_cast<u64>(a) + W;
    if (e <= 0x800000) return DramRead<W>(r->links.image, a);
    if (e <= 0xDFFF00) return LoadBe<W>(r->links.image + a);
    if (e <= 0x1000000) {
        if (a >= 0xDFFF00) return PageRead<W>(r, a);
        r->sideEffects++;
        ReportStraddle(r, false, a, e);
        return 0;
    }
    r->sideEffects++;
    return ContinueRead(r, W, a);
}

template <u32 W>
inline void Write(CJaguarRisc* r, u32 a, u32 v) {
    r->sideEffects++;
    if (ShadowHit<W>(r->links.shadow, a, 4)) r->host.checkMemBreakpoint(r->machine, a, W, true);
    const u64 e = static_cast<u64>(a) + W;
    if (e <= 0x800000) {
        const SRiscM68KLag& lag = *r->links.m68kLag;
        const u32 o = a & 0x1FFFFF;
        if ((o - lag.dramFrom[0] < lag.dramSpan[0]) | (o - lag.dramFrom[1] < lag.dramSpan[1])) [[unlikely]]
            r->host.catch68K(r->machine, r->processor, a, false);
        DramWrite<W>(r->links.image, a, v);
        return;
    }
    if (e <= 0xDFFF00) return;  // cartridge space and other plain memory ignore writes
    if (e <= 0x1000000) {
        if (a >= 0xDFFF00) {
            PageWrite<W>(r, a, v);
            return;
        }
        ReportStraddle(r, true, a, e);
        return;
    }
    ContinueWrite(r, W, a, v);
}

// Longword access at a multiple of 4: inside the processor's own RAM, when no breakpoint watches the
// longword and its page holds plain memory, straight on the image; anything else through Read and Write
// (which do the same for such a longword, after more tests).
template <s32 P>
inline u32 Read32(CJaguarRisc* r, u32 a) {
    if (InLocal<P>(a)) [[likely]] {
        u32 marks;
        std::memcpy(&marks, r->links.shadow + a, 4);
        const FnBusRead32 read32 = r->links.readView[(a - 0xDFFF00) >> 8].read32;
        if (!(marks & 0x02020202u) && read32 == r->links.imageRead32 && read32) [[likely]] {
            u32 v;
            std::memcpy(&v, r->links.image + a, 4);
            if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
            return v;
        }
    }
    return Read<4>(r, a);
}
template <s32 P>
inline void Write32(CJaguarRisc* r, u32 a, u32 v) {
    if (InLocal<P>(a)) [[likely]] {
        u32 marks;
        std::memcpy(&marks, r->links.shadow + a, 4);
        const FnBusWrite32 write32 = r->links.writeView[(a - 0xDFFF00) >> 8].write32;
        if (!(marks & 0x04040404u) && write32 == r->links.imageWrite32 && write32) [[likely]] {
            r->sideEffects++;
            if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
            std::memcpy(r->links.image + a, &v, 4);
            return;
        }
    }
    Write<4>(r, a, v);
}

// A 16- or 32-bit store outside local RAM at an address that is not a multiple of its width:
// DRAM takes it as single bytes, high byte first; the I/O area gets the unaligned address as given;
// beyond 0xFFFFFF it is dropped.
template <u32 W>
inline void StoreOutside(CJaguarRisc* r, u32 b, u32 v) {
    if ((b & (W - 1)) == 0) {
        Write<W>(r, b, v);
    } else if (b < 0x800000) {
        for (u32 i = 0; i < W; i++) Write<1>(r, b + i, (v >> (8 * (W - 1 - i))) & 0xFF);
    } else if (b <= 0xFFFFFF) {
        Write<W>(r, b, v);
    }
}

// ---- Loops that wait ----
// The largest distance back, in bytes from the branch's delay slot to the loop head, that is watched.
constexpr u32 kLoopReach = kRiscLoopCodeReach;
void CheckLoopPass(CJaguarRisc* r);
void TakeFirstSnapshot(CJaguarRisc* r);
// A new head or closing branch, or a pass with a side effect, starts the watch again; a pure pass is
// checked. delaySlot is the address of the closing branch's delay-slot instruction. A loop that keeps
// changing (a calculation that stores nothing) is looked at less and less often; not looking only means
// running every pass. Coming back from other code to the loop jumped over last, the watch takes its
// snapshot at once rather than at the next arrival: such a loop is most often waiting again.
inline void ArriveAtLoopHead(CJaguarRisc* r, u32 delaySlot) {
    CJaguarRisc::SLoopWatch& w = r->loopWatch;
    if (r->pc != w.head || delaySlot != w.delaySlot || r->sideEffects != w.sideEffects) [[likely]] {
        bool snapshotNow = false;
        if (r->pc != w.head || delaySlot != w.delaySlot) [[unlikely]] {
            const u32 misses = w.misses, pause = w.pause;
            if (r->pc == w.otherHead && delaySlot == w.otherDelaySlot) {
                w.misses = w.otherMisses;
                w.pause = w.otherPause;
            } else {
                w.misses = w.pause = 0;
            }
            w.otherHead = w.head;
            w.otherDelaySlot = w.delaySlot;
            w.otherMisses = misses;
            w.otherPause = pause;
            snapshotNow = r->pc == w.waitHead && delaySlot == w.waitDelaySlot && !w.pause;
        } else if (r->pc == w.waitHead) {
            w.waitHead = 0xFFFFFFFF;  // a pass of it had a side effect
        }
        w.head = r->pc;
        w.delaySlot = delaySlot;
        w.sideEffects = r->sideEffects;
        w.passesSinceSnapshot = 0;
        w.countersRead = 0;
        w.provenLength = 0;
        w.provenInRun = 0;
        if (snapshotNow) TakeFirstSnapshot(r);
        return;
    }
    if (w.pause) [[unlikely]] {
        w.pause--;
        return;
    }
    CheckLoopPass(r);
}

// Whether the run that starts now goes on with the loop the last run ended in: that loop reads nothing but
// the record and its own code, neither the code, the PC nor the cycle has changed since, no execution
// breakpoint lies on the code and none is asked for, and a pass of it was jumped over. The passes on either side of the gap between the runs are then one pass like any other
// (anything else that changed the record shows in the comparison of the next pass).
bool LoopGoesOn(const CJaguarRisc* r);

// Whether the processor, at the end of a run, stands in a loop that repeats for as long as nothing else
// changes: a jump over passes of a loop that reads nothing but the record and its own code was proven in this
// run and only the loop has run since; no trace, no debugger request, and no interrupt that the start of a
// later run would take (IMASK set, or no latched source enabled).
bool StaysInLoop(const CJaguarRisc* r);

// ---- The run loop's step ----
void EmitTrace(CJaguarRisc* r, u16 word);
void ReportDangerousPc(CJaguarRisc* r);

// The fetch at a PC that is out of range, carries an execution breakpoint or meets a break request:
// the PC is masked or moved as the log and the debugger decide; answers the word at the PC then.
u16 FetchWatched(CJaguarRisc* r);

// PC check, execution breakpoint, fetch, trace line, PC += 2: the instruction word, ready for dispatch.
// The links are passed in so that a loop of steps keeps them in registers across the handler calls. The
// trace callback is only set or cleared between runs: a run without one fetches with MayTrace = false.
template <bool MayTrace = true>
[[gnu::always_inline]] inline u16 Fetch(CJaguarRisc* r, const SRiscHostLinks& links) {
    u32 pc = r->pc;
    u16 word;
    if (pc > 0xFFFFFA || ((links.shadow[pc] & 1) | *links.breakRequest)) [[unlikely]] {
        word = FetchWatched(r);
        pc = r->pc;
    } else {
        // at most 0xFFFFFA: the word lies inside the image
        std::memcpy(&word, links.image + pc, 2);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap16(word);
    }
    if (MayTrace && r->traceCallback) [[unlikely]] {
        r->sideEffects++;
        EmitTrace(r, word);
    }
    r->pc = pc + 2;
    return word;
}

// One step of the run loop: the fetch, (cycle += 1), dispatch through the table.
template <bool CountCycle, bool MayTrace = true>
inline void Step(CJaguarRisc* r, const FnRiscOp* table, const SRiscHostLinks& links) {
    const u16 word = Fetch<MayTrace>(r, links);
    if constexpr (CountCycle) r->cycle += 1;
    table[word >> 10](r, word);
}
template <bool CountCycle>
inline void Step(CJaguarRisc* r, const FnRiscOp* table) {
    Step<CountCycle>(r, table, r->links);
}

}  // namespace risc

// Handler templates: P = processor (0 GPU, 1 DSP), T = timed dispatch.
#define RISC_OP(name) template <s32 P, bool T> void name(CJaguarRisc* r, u16 w)
#define RISC_INSTANTIATE(name)                                 \
    template void name<kRisc_Gpu, false>(CJaguarRisc*, u16);   \
    template void name<kRisc_Gpu, true>(CJaguarRisc*, u16);    \
    template void name<kRisc_Dsp, false>(CJaguarRisc*, u16);   \
    template void name<kRisc_Dsp, true>(CJaguarRisc*, u16)

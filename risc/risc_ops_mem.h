#pragma once
// Loads, stores and movei. Local RAM is a 32-bit memory: byte and word accesses inside the processor's
// own window become longword accesses at the address rounded down to a multiple of 4. The timed
// variants add the local port and the two outside bus slots to the scoreboard.
// The definitions live here so that the run loop can build them into its dispatch; risc_ops_mem.cpp
// instantiates them for the tables. Only the RISC core's own files include this (and the test that compares
// the GPU's direct paths with the general ones).
#include "risc/risc_ops.h"

namespace risc {

enum : u32 {
    kShortLatencyLocal = 3,
    kShortLatencyOutside = 8,
    kLongLatencyLocal = 5,
    kLongLatencyOutside = 10,
};

// Waits for the local port or the earlier-free outside bus slot and books it; answers the latency.
template <s32 P, bool T, bool Long>
inline u32 MemoryTiming(CJaguarRisc* r, u32 address) {
    if constexpr (!T) {
        return 0;
    } else if (InLocal<P>(address)) {
        const u32 latency = Long ? kLongLatencyLocal : kShortLatencyLocal;
        WaitUntil(r, r->localPortReady);
        r->localPortReady = r->cycle + latency - 1;
        return latency;
    } else {
        const u32 latency = Long ? kLongLatencyOutside : kShortLatencyOutside;
        const u32 slot = r->busSlotReady[0] < r->busSlotReady[1] ? 0 : 1;
        WaitUntil(r, r->busSlotReady[slot]);
        r->busSlotReady[slot] = r->cycle + latency - 1;
        return latency;
    }
}

template <bool T>
inline void FinishLoad(CJaguarRisc* r, u32 d, u32 value, u32 address, u32 latency) {
    r->currentBank[d] = value;
    if constexpr (T) r->currentReady[d] = r->cycle + latency - 1;
    r->lastLoadAddress = address;
}

inline u32 IndexBase(u16 w, u32 opR14) { return (w >> 10) == opR14 ? 14 : 15; }

// The end of a load by `load`: in timed mode the pipeline drops a move into the same register that directly
// follows an outside load.
template <s32 P, bool T>
inline void FinishLongLoad(CJaguarRisc* r, u32 d, u32 v, u32 a, u32 latency) {
    if constexpr (T) {
        if (!InLocal<P>(a)) {
            const u16 next = ImageRead16(r->links.image, r->pc);
            const u32 op = next >> 10;
            if ((op == 34 || op == 35) && Field2(next) == d) {
                FinishLoad<T>(r, d, v, a, latency);  // ready time from the load's own cycle
                r->pc += 2;
                r->cycle += 1;
                return;
            }
        }
    }
    FinishLoad<T>(r, d, v, a, latency);
}

// ---- The GPU's direct paths ----
// The GPU's loads and stores are calls apart from its run loop. Their common targets, a longword of the
// GPU's own RAM and an aligned longword of DRAM, are taken by a short path that saves no register and
// calls nothing; every other access goes to the handler's general path, which reaches the same bytes
// for these targets after more tests. A direct path touches nothing before it knows it applies, and then
// does what the general path does: the scoreboard waits, the port or bus slot, the side-effect count.

// The image bytes of the longword at a (a multiple of 4) when a read of it through Read32 would take them
// straight from the image: in local RAM on a page that reads the image, or in DRAM, and no read
// breakpoint on any of its bytes. Null for any other target.
template <s32 P>
inline const u8* DirectRead(const CJaguarRisc* r, u32 a) {
    const SRiscHostLinks& links = r->links;
    u32 marks;
    if (InLocal<P>(a)) {
        std::memcpy(&marks, links.shadow + a, 4);
        const FnBusRead32 read32 = links.readView[(a - 0xDFFF00) >> 8].read32;
        if ((marks & 0x02020202u) || read32 != links.imageRead32 || !read32) return nullptr;
        return links.image + a;
    }
    if (a >= 0x800000) return nullptr;
    std::memcpy(&marks, links.shadow + a, 4);
    if (marks & 0x02020202u) return nullptr;
    return links.image + (a & 0x1FFFFF);
}

// The same for a 32-bit store at b as given (local RAM rounds it down to a multiple of 4; DRAM takes only
// an aligned one here): no write breakpoint, a local page that writes the image, and in DRAM no part of
// the memory a 68000 left behind reads.
template <s32 P>
inline u8* DirectWrite(const CJaguarRisc* r, u32 b) {
    const SRiscHostLinks& links = r->links;
    u32 marks;
    if (InLocal<P>(b)) {
        const u32 a = b & ~3u;
        std::memcpy(&marks, links.shadow + a, 4);
        const FnBusWrite32 write32 = links.writeView[(a - 0xDFFF00) >> 8].write32;
        if ((marks & 0x04040404u) || write32 != links.imageWrite32 || !write32) return nullptr;
        return links.image + a;
    }
    if ((b & 3) || b >= 0x800000) return nullptr;
    std::memcpy(&marks, links.shadow + b, 4);
    const SRiscM68KLag& lag = *links.m68kLag;
    const u32 o = b & 0x1FFFFF;
    if ((marks & 0x04040404u) | (o - lag.dramFrom[0] < lag.dramSpan[0]) | (o - lag.dramFrom[1] < lag.dramSpan[1]))
        return nullptr;
    return links.image + o;
}

inline u32 LoadImage32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
}
inline void StoreImage32(u8* p, u32 v) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// A handler's general path, called apart from its direct path so that the direct path needs no saved
// register (the call is the direct path's last act).
template <FnRiscOp F>
[[gnu::noinline]] void GeneralPath(CJaguarRisc* r, u16 w) {
    F(r, w);
}

}  // namespace risc

using namespace risc;

// The general path of a handler with a direct path for the GPU.
#define RISC_GENERAL(name) template <s32 P, bool T> inline void name(CJaguarRisc* r, u16 w)

RISC_OP(Op_Loadb) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(r, s);
    const u32 a = r->currentBank[s];
    const bool local = InLocal<P>(a);
    const u32 latency = MemoryTiming<P, T, false>(r, a);
    const u32 v = local ? Read32<P>(r, a & ~3u) & 0xFF : Read<1>(r, a);
    FinishLoad<T>(r, d, v, a, latency);
}

RISC_OP(Op_Loadw) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(r, s);
    const u32 rs = r->currentBank[s];
    const u32 a = rs & ~1u;
    const bool local = InLocal<P>(rs);
    const u32 latency = MemoryTiming<P, T, false>(r, a);
    const u32 v = local ? Read32<P>(r, rs & ~3u) & 0xFFFF : Read<2>(r, a);
    FinishLoad<T>(r, d, v, a, latency);
}

RISC_GENERAL(LoadGeneral) {
    static u32 s_zeroLoadCountdown = 0;  // one countdown per handler: one message per 513 such loads
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(r, s);
    const u32 rs = r->currentBank[s];
    const u32 a = rs & ~3u;
    const u32 latency = MemoryTiming<P, T, false>(r, a);
    u32 v = Read32<P>(r, a);
    if (InLocal<P>(rs) && (rs & 3) == 2 && (v & 0xFFFF) == 0) {
        // a load from the odd half of a local longword whose low half is 0 reads as 0
        v = 0;
        r->sideEffects++;  // the message count below
        if (s_zeroLoadCountdown == 0) {
            char text[160];
            std::snprintf(text, sizeof(text),
                          "Clearing high word for unaligned 0 load at PC %08X. This will not work in non-developer "
                          "builds!\n",
                          r->pc - 2);
            r->host.log(r->machine, text);
            s_zeroLoadCountdown = 512;
        } else {
            s_zeroLoadCountdown--;
        }
    }
    FinishLongLoad<P, T>(r, d, v, a, latency);
}

RISC_OP(Op_Loadp) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(r, s);
    const u32 rs = r->currentBank[s];
    const u32 a = rs & ~3u;
    if (InLocal<P>(a)) {
        const u32 latency = MemoryTiming<P, T, false>(r, a);
        FinishLoad<T>(r, d, Read32<P>(r, a), a, latency);
        return;
    }
    // one bus slot carries both longwords of the phrase
    const u32 phrase = rs & ~7u;
    const u32 latency = MemoryTiming<P, T, false>(r, phrase);
    const u32 low = Read32<P>(r, phrase + 4);
    r->highData = Read32<P>(r, phrase);
    FinishLoad<T>(r, d, low, a, latency);
}

RISC_GENERAL(LoadIndexedImmGeneral) {
    const u32 base = IndexBase(w, 43), d = Field2(w);
    WaitReg<T>(r, base);
    const u32 a = (r->currentBank[base] + 4 * Q32(w)) & ~3u;
    const u32 latency = MemoryTiming<P, T, true>(r, a);
    FinishLoad<T>(r, d, Read32<P>(r, a), a, latency);
}

RISC_GENERAL(LoadIndexedRegGeneral) {
    const u32 base = IndexBase(w, 58), s = Field1(w), d = Field2(w);
    WaitReg<T>(r, base);
    WaitReg<T>(r, s);
    const u32 a = (r->currentBank[base] + r->currentBank[s]) & ~3u;
    const u32 latency = MemoryTiming<P, T, true>(r, a);
    FinishLoad<T>(r, d, Read32<P>(r, a), a, latency);
}

RISC_OP(Op_Storeb) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(r, s);
    WaitReg<T>(r, d);
    const u32 b = r->currentBank[s], v = r->currentBank[d];
    MemoryTiming<P, T, false>(r, b);
    if (InLocal<P>(b))
        Write32<P>(r, b & ~3u, v & 0xFF);  // the other bytes of the longword become 0
    else
        Write<1>(r, b, v & 0xFF);
}

RISC_OP(Op_Storew) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(r, s);
    WaitReg<T>(r, d);
    const u32 b = r->currentBank[s], v = r->currentBank[d];
    MemoryTiming<P, T, false>(r, b);
    if (InLocal<P>(b))
        Write32<P>(r, b & ~3u, v & 0xFFFF);
    else
        StoreOutside<2>(r, b, v & 0xFFFF);
}

RISC_GENERAL(StoreGeneral) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(r, s);
    WaitReg<T>(r, d);
    const u32 b = r->currentBank[s], v = r->currentBank[d];
    MemoryTiming<P, T, false>(r, b);
    if (InLocal<P>(b))
        Write32<P>(r, b & ~3u, v);
    else
        StoreOutside<4>(r, b, v);
}

RISC_OP(Op_Storep) {
    const u32 s = Field1(w), d = Field2(w);
    WaitReg<T>(r, s);
    WaitReg<T>(r, d);
    const u32 b = r->currentBank[s], v = r->currentBank[d];
    if (InLocal<P>(b)) {
        MemoryTiming<P, T, false>(r, b & ~3u);
        Write32<P>(r, b & ~3u, v);  // local RAM is 32 bits wide: the high data is not written
        return;
    }
    const u32 phrase = b & ~7u;
    MemoryTiming<P, T, false>(r, phrase);
    Write32<P>(r, phrase, r->highData);
    Write32<P>(r, phrase + 4, v);
}

// The indexed stores take one cycle more; they do not wait for the stored register.
RISC_GENERAL(StoreIndexedImmGeneral) {
    const u32 base = IndexBase(w, 49), d = Field2(w);
    WaitReg<T>(r, base);
    const u32 b = r->currentBank[base] + 4 * Q32(w), v = r->currentBank[d];
    MemoryTiming<P, T, false>(r, b);
    if (InLocal<P>(b))
        Write32<P>(r, b & ~3u, v);
    else
        StoreOutside<4>(r, b, v);
    r->cycle += 1;
}

RISC_GENERAL(StoreIndexedRegGeneral) {
    const u32 base = IndexBase(w, 60), s = Field1(w), d = Field2(w);
    WaitReg<T>(r, base);
    WaitReg<T>(r, s);
    const u32 b = r->currentBank[base] + r->currentBank[s], v = r->currentBank[d];
    MemoryTiming<P, T, false>(r, b);
    if (InLocal<P>(b))
        Write32<P>(r, b & ~3u, v);
    else
        StoreOutside<4>(r, b, v);
    r->cycle += 1;
}

// ---- The handlers with a direct path for the GPU (the DSP's, built into its run loop, are the general paths) ----

RISC_OP(Op_Load) {
    if constexpr (P == kRisc_Gpu) {
        const u32 s = Field1(w), d = Field2(w);
        const u32 rs = r->currentBank[s];
        const u32 a = rs & ~3u;
        if (const u8* p = DirectRead<P>(r, a)) {
            const u32 v = LoadImage32(p);
            // the zero-load rule's case goes the general way
            if (!InLocal<P>(a) || (rs & 3) != 2 || (v & 0xFFFF) != 0) [[likely]] {
                WaitReg<T>(r, s);
                const u32 latency = MemoryTiming<P, T, false>(r, a);
                FinishLongLoad<P, T>(r, d, v, a, latency);
                return;
            }
        }
        return GeneralPath<LoadGeneral<P, T>>(r, w);
    }
    LoadGeneral<P, T>(r, w);
}

RISC_OP(Op_LoadIndexedImm) {
    if constexpr (P == kRisc_Gpu) {
        const u32 base = IndexBase(w, 43), d = Field2(w);
        const u32 a = (r->currentBank[base] + 4 * Q32(w)) & ~3u;
        if (const u8* p = DirectRead<P>(r, a)) [[likely]] {
            WaitReg<T>(r, base);
            const u32 latency = MemoryTiming<P, T, true>(r, a);
            FinishLoad<T>(r, d, LoadImage32(p), a, latency);
            return;
        }
        return GeneralPath<LoadIndexedImmGeneral<P, T>>(r, w);
    }
    LoadIndexedImmGeneral<P, T>(r, w);
}

RISC_OP(Op_LoadIndexedReg) {
    if constexpr (P == kRisc_Gpu) {
        const u32 base = IndexBase(w, 58), s = Field1(w), d = Field2(w);
        const u32 a = (r->currentBank[base] + r->currentBank[s]) & ~3u;
        if (const u8* p = DirectRead<P>(r, a)) [[likely]] {
            WaitReg<T>(r, base);
            WaitReg<T>(r, s);
            const u32 latency = MemoryTiming<P, T, true>(r, a);
            FinishLoad<T>(r, d, LoadImage32(p), a, latency);
            return;
        }
        return GeneralPath<LoadIndexedRegGeneral<P, T>>(r, w);
    }
    LoadIndexedRegGeneral<P, T>(r, w);
}

RISC_OP(Op_Store) {
    if constexpr (P == kRisc_Gpu) {
        const u32 s = Field1(w), d = Field2(w);
        const u32 b = r->currentBank[s];
        if (u8* p = DirectWrite<P>(r, b)) [[likely]] {
            WaitReg<T>(r, s);
            WaitReg<T>(r, d);
            MemoryTiming<P, T, false>(r, b);
            r->sideEffects++;
            StoreImage32(p, r->currentBank[d]);
            return;
        }
        return GeneralPath<StoreGeneral<P, T>>(r, w);
    }
    StoreGeneral<P, T>(r, w);
}

RISC_OP(Op_StoreIndexedImm) {
    if constexpr (P == kRisc_Gpu) {
        const u32 base = IndexBase(w, 49), d = Field2(w);
        const u32 b = r->currentBank[base] + 4 * Q32(w);
        if (u8* p = DirectWrite<P>(r, b)) [[likely]] {
            WaitReg<T>(r, base);
            MemoryTiming<P, T, false>(r, b);
            r->sideEffects++;
            StoreImage32(p, r->currentBank[d]);
            r->cycle += 1;
            return;
        }
        return GeneralPath<StoreIndexedImmGeneral<P, T>>(r, w);
    }
    StoreIndexedImmGeneral<P, T>(r, w);
}

RISC_OP(Op_StoreIndexedReg) {
    if constexpr (P == kRisc_Gpu) {
        const u32 base = IndexBase(w, 60), s = Field1(w), d = Field2(w);
        const u32 b = r->currentBank[base] + r->currentBank[s];
        if (u8* p = DirectWrite<P>(r, b)) [[likely]] {
            WaitReg<T>(r, base);
            WaitReg<T>(r, s);
            MemoryTiming<P, T, false>(r, b);
            r->sideEffects++;
            StoreImage32(p, r->currentBank[d]);
            r->cycle += 1;
            return;
        }
        return GeneralPath<StoreIndexedRegGeneral<P, T>>(r, w);
    }
    StoreIndexedRegGeneral<P, T>(r, w);
}

#undef RISC_GENERAL

RISC_OP(Op_Movei) {
    // low half first, then the high half, read straight from the image; the words cost no cycles
    const u32 d = Field2(w);
    const u8* image = r->links.image;
    r->currentBank[d] = static_cast<u32>(ImageRead16(image, r->pc + 2)) << 16 | ImageRead16(image, r->pc);
    r->pc += 4;
    HoldInterrupts(r, 3);
    ReadyReg<T>(r, d, 2);
}


#pragma once
// Loads, stores and movei. Local RAM is a 32-bit memory: byte and word accesses inside the processor's
// own window become longword accesses at the address rounded down to a multiple of 4. The timed
// variants add the local port and the two outside bus slots to the scoreboard.
// The definitions live here so that the run loop can build them into its dispatch; risc_ops_mem.cpp
// instantiates them for the tables. Only the RISC core's own files include this.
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

}  // namespace risc

using namespace risc;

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

RISC_OP(Op_Load) {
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
    if constexpr (T) {
        // the pipeline drops a move into the same register that directly follows an outside load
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

RISC_OP(Op_LoadIndexedImm) {
    const u32 base = IndexBase(w, 43), d = Field2(w);
    WaitReg<T>(r, base);
    const u32 a = (r->currentBank[base] + 4 * Q32(w)) & ~3u;
    const u32 latency = MemoryTiming<P, T, true>(r, a);
    FinishLoad<T>(r, d, Read32<P>(r, a), a, latency);
}

RISC_OP(Op_LoadIndexedReg) {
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

RISC_OP(Op_Store) {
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
RISC_OP(Op_StoreIndexedImm) {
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

RISC_OP(Op_StoreIndexedReg) {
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

RISC_OP(Op_Movei) {
    // low half first, then the high half, read straight from the image; the words cost no cycles
    const u32 d = Field2(w);
    const u8* image = r->links.image;
    r->currentBank[d] = static_cast<u32>(ImageRead16(image, r->pc + 2)) << 16 | ImageRead16(image, r->pc);
    r->pc += 4;
    HoldInterrupts(r, 3);
    ReadyReg<T>(r, d, 2);
}


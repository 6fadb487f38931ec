#pragma once
// Memory access of the blitter's pixel engine: console byte order, 24-bit wrap inside the image, and
// the debugger's breakpoint test before each access.
#include <cstring>

#include "blitter/blitter_host.h"
#include "core/types.h"

namespace blit {

constexpr u32 kAddrMask = kJagImageBytes - 1;

struct Mem {
    const SBlitHost* host;
    u8* img;
    const u8* shadow;
};

[[gnu::noinline]] inline void ReportBreak(const Mem& m, u32 address, u32 size, bool write) {
    m.host->checkMemBreakpoint(m.host->machine, address & kAddrMask, size, write);
}

// The shadow bytes covering an access start at min(address & 0xFFFFFF, 0x1000000 - size). The 1, 2 and
// 4 bytes of a pixel or Z value are tested with one load, the flag bit in every byte at once; the test is
// made in place, every pixel, so only a hit calls out.
[[gnu::always_inline]] inline void CheckBreak(const Mem& m, u32 address, u32 size, bool write) {
    if (!m.shadow) return;
    u32 at = address & kAddrMask;
    if (at > kJagImageBytes - size) at = kJagImageBytes - size;
    const u8 bit = write ? 4 : 2;
    bool hit = false;
    if (size == 1) {
        hit = (m.shadow[at] & bit) != 0;
    } else if (size == 2) {
        u16 two;
        std::memcpy(&two, m.shadow + at, 2);
        hit = (two & (bit * 0x0101u)) != 0;
    } else if (size == 4) {
        u32 four;
        std::memcpy(&four, m.shadow + at, 4);
        hit = (four & (bit * 0x01010101u)) != 0;
    } else {
        for (u32 i = 0; i < size && !hit; ++i) hit = (m.shadow[at + i] & bit) != 0;
    }
    if (hit) [[unlikely]] ReportBreak(m, address, size, write);
}

// Accesses past 0xFFFFFF wrap to the bottom of the 24-bit space, byte by byte.
inline u32 Read8(const Mem& m, u32 a) { return m.img[a & kAddrMask]; }
inline u32 Read16(const Mem& m, u32 a) { return (u32)m.img[a & kAddrMask] << 8 | m.img[(a + 1) & kAddrMask]; }
inline u32 Read32(const Mem& m, u32 a) {
    return (u32)m.img[a & kAddrMask] << 24 | (u32)m.img[(a + 1) & kAddrMask] << 16 |
           (u32)m.img[(a + 2) & kAddrMask] << 8 | m.img[(a + 3) & kAddrMask];
}
// Writes outside DRAM and the chips' space are dropped byte by byte (see Jag_BlitterWritable).
inline void Write8(const Mem& m, u32 a, u32 v) {
    a &= kAddrMask;
    if (Jag_BlitterWritable(a)) m.img[a] = (u8)v;
}
inline void Write16(const Mem& m, u32 a, u32 v) {
    Write8(m, a, v >> 8);
    Write8(m, a + 1, v);
}
inline void Write32(const Mem& m, u32 a, u32 v) {
    Write8(m, a, v >> 24);
    Write8(m, a + 1, v >> 16);
    Write8(m, a + 2, v >> 8);
    Write8(m, a + 3, v);
}

// A pixel of 2^DEPTH bits at byte address a; sub-byte pixels sit from the most significant end,
// shift being their distance from bit 0.
template <u32 DEPTH>
inline u32 ReadPixel(const Mem& m, u32 a, u32 shift) {
    CheckBreak(m, a, DEPTH <= 3 ? 1 : (DEPTH == 4 ? 2 : 4), false);
    if constexpr (DEPTH <= 2) return (Read8(m, a) >> shift) & ((1u << (1u << DEPTH)) - 1);
    else if constexpr (DEPTH == 3) return Read8(m, a);
    else if constexpr (DEPTH == 4) return Read16(m, a);
    else return Read32(m, a);
}

template <u32 DEPTH>
inline void WritePixel(const Mem& m, u32 a, u32 shift, u32 v) {
    CheckBreak(m, a, DEPTH <= 3 ? 1 : (DEPTH == 4 ? 2 : 4), true);
    if constexpr (DEPTH <= 2) {
        const u32 mask = ((1u << (1u << DEPTH)) - 1) << shift;
        Write8(m, a, (Read8(m, a) & ~mask) | ((v << shift) & mask));
    } else if constexpr (DEPTH == 3) {
        Write8(m, a, v);
    } else if constexpr (DEPTH == 4) {
        Write16(m, a, v);
    } else {
        Write32(m, a, v);
    }
}

}  // namespace blit

#pragma once
// Builders for object-processor phrases and a line-buffer view, shared by the OP tests.
#include "fake_host.h"

namespace optest {

constexpr u32 kLineBuffer = 0xF00800;
constexpr u32 kClut = 0xF00400;

enum : u32 { kReflect = 1, kRmw = 2, kTrans = 4 };

// First phrase of a bitmap (type 0) or scaled bitmap (type 1).
constexpr u64 Phrase0(u32 type, u32 ypos, u32 height, u32 link, u32 data) {
    return (u64)type | (u64)(ypos & 0x7FF) << 3 | (u64)(height & 0x3FF) << 14 | (u64)((link >> 3) & 0x7FFFF) << 24 |
           (u64)((data >> 3) & 0x1FFFFF) << 43;
}

// Second phrase: XPOS, DEPTH, PITCH, DWIDTH, IWIDTH, INDEX, flags, FIRSTPIX.
constexpr u64 Phrase1(s32 x, u32 depth, u32 pitch, u32 dwidth, u32 iwidth, u32 flags = 0, u32 index = 0,
                      u32 firstpix = 0) {
    return (u64)((u32)x & 0xFFF) | (u64)depth << 12 | (u64)pitch << 15 | (u64)dwidth << 18 | (u64)iwidth << 28 |
           (u64)index << 38 | (u64)(flags & 7) << 45 | (u64)firstpix << 49;
}

constexpr u64 Phrase2(u32 hscale, u32 vscale, u32 remainder) {
    return (u64)hscale | (u64)vscale << 8 | (u64)remainder << 16;
}

// Branch (type 3) with condition code and compared YPOS; stop (type 4), bit 3 = interrupt.
constexpr u64 Branch(u32 cond, u32 ypos, u32 link) {
    return 3 | (u64)(ypos & 0x7FF) << 3 | (u64)(cond & 7) << 14 | (u64)((link >> 3) & 0x7FFFF) << 24;
}
constexpr u64 Stop(bool interrupt) { return 4 | (interrupt ? 8 : 0); }

inline u16* LineBuffer(CJaguarSystem* m) { return reinterpret_cast<u16*>(m->image.data() + kLineBuffer); }
inline u16 Unit(CJaguarSystem* m, u32 pos) { return m->Get16(kLineBuffer + 2 * pos); }
inline void ClearLine(CJaguarSystem* m, u16 fill = 0) {
    for (u32 i = 0; i < 2048; ++i) m->Put16(kLineBuffer + 2 * i, fill);
}
inline void FillClut(CJaguarSystem* m) {
    for (u32 i = 0; i < 256; ++i) m->Put16(kClut + 2 * i, (u16)(0x1000 + i));
}
inline void Line(CJaguarSystem* m, u32 line, s32 limit = 320, s32 start = 0) {
    Op_ProcessLine(&m->op, LineBuffer(m), 2, start, line, 0, limit, 0);
}

}  // namespace optest

// The per-pixel data path of the blitter's general engine: logic functions, sums, comparators,
// shading, the Z stage and the background write.
#include <gtest/gtest.h>

#include "blit_test_util.h"

using namespace blittest;

namespace {

constexpr u32 kDst = 0x10000, kSrc = 0x20000;

// Window 1 (A1) is the destination at kDst, window 2 (A2) the source at kSrc, both 64 pixels wide.
std::unique_ptr<CJaguarSystem> Machine(u32 dstPsize, u32 srcPsize, u32 dstXadd = 1, u32 srcXadd = 1) {
    auto m = MakeMachine();
    SJaguarBlitter& b = m->blitter;
    b.A1_BASE = kDst;
    b.A2_BASE = kSrc;
    b.A1_FLAGS = Flags(dstPsize, dstXadd);
    b.A2_FLAGS = Flags(srcPsize, srcXadd);
    b.B_COUNT = Count(1, 1);
    return m;
}

void RunEngine(CJaguarSystem* m) { Blit_RunPixelEngine(&m->blitter); }

}  // namespace

TEST(BlitDataPath, LogicFunctionCopiesOrClears) {
    // SRCEN with LFU_A | LFU_AN: S AND D OR S AND NOT D = S, over two lines with line steps.
    auto m = Machine(4, 4);
    for (u32 i = 0; i < 2 * 64; ++i) m->Put16(kSrc + 2 * i, (u16)(0x1000 + i));
    for (u32 i = 0; i < 2 * 64; ++i) m->Put16(kDst + 2 * i, 0xFFFF);
    SJaguarBlitter& b = m->blitter;
    b.B_COUNT = Count(2, 4);
    b.A1_STEP = 0x0001FFFC;  // Y + 1, X - 4
    b.A2_STEP = 0x0001FFFC;
    b.B_CMD = kBlitCmd_SRCEN | kBlitCmd_LFU_A | kBlitCmd_LFU_AN | kBlitCmd_UPDA1 | kBlitCmd_UPDA2;
    RunEngine(m.get());
    for (u32 y = 0; y < 2; ++y)
        for (u32 x = 0; x < 4; ++x) EXPECT_EQ(m->Get16(kDst + 2 * (64 * y + x)), 0x1000 + 64 * y + x) << x << "," << y;
    EXPECT_EQ(m->Get16(kDst + 8), 0xFFFF);
    EXPECT_EQ(b.A1_PIXEL, 0x00020000u);
    EXPECT_EQ(b.A2_PIXEL, 0x00020000u);

    // No logic-function bit and no PATDSEL/ADDDSEL: the pixel is written as 0.
    auto z = Machine(4, 4);
    z->Put16(kDst, 0xFFFF);
    z->blitter.B_CMD = kBlitCmd_SRCEN;
    RunEngine(z.get());
    EXPECT_EQ(z->Get16(kDst), 0);
}

TEST(BlitDataPath, AddWithSaturationAndNibbles) {
    struct Case {
        u32 psize;
        u64 d, s;
        u32 bits;
        u32 expect;
    } cases[] = {
        {4, 0x12F0, 0x21FF, 0, 0x33EF},                        // intensity - 1, nibbles add
        {4, 0x1205, 0x00F0, 0, 0x1200},                        // intensity - 16 limited at 0
        {4, 0x12F0, 0x0020, kBlitCmd_TOPBEN, 0x12FF},          // saturates at 255
        {4, 0xFFF0, 0x0120, kBlitCmd_TOPNEN, 0x0110},          // plain 16-bit sum
        {4, 0x1F00, 0x0100, 0, 0x1000},                        // nibble carry is dropped
        {5, 0x0000FFFF, 1, kBlitCmd_TOPNEN, 0},                 // no carry between halves
        {5, 0x12F012F0, 0x00200010, kBlitCmd_TOPBEN, 0x12FF12FF},
        {3, 0xF0, 0x20, kBlitCmd_TOPNEN, 0x10},
        {3, 0xF0, 0x20, kBlitCmd_TOPBEN, 0xFF},
        {3, 0x05, 0xF0, 0, 0x00},                               // 5 + (-16) limited at 0
    };
    for (const Case& c : cases) {
        auto m = Machine(c.psize, c.psize);
        m->blitter.B_DSTD = c.d;
        m->blitter.B_SRCD = c.s;
        m->blitter.B_CMD = kBlitCmd_ADDDSEL | c.bits;
        RunEngine(m.get());
        const u32 got = c.psize == 5 ? m->Get32(kDst) : c.psize == 4 ? m->Get16(kDst) : m->image[kDst];
        EXPECT_EQ(got, c.expect) << std::hex << c.d << " + " << c.s;
    }
}

TEST(BlitDataPath, DataComparatorUsesTheWholeSource) {
    // 16-bit source, 8-bit destination: a source with a high byte never equals the 8-bit pattern.
    for (u64 s : {0x0142ull, 0x0042ull}) {
        auto m = Machine(3, 4);
        m->image[kDst] = 0x99;
        m->blitter.B_SRCD = s;
        m->blitter.B_PATD = 0x42;
        m->blitter.B_CMD = kBlitCmd_DCOMPEN | kBlitCmd_LFU_A | kBlitCmd_LFU_AN;
        RunEngine(m.get());
        EXPECT_EQ(m->image[kDst], s == 0x0142 ? 0x42 : 0x99) << std::hex << s;
    }
    // CMPDST compares the destination instead.
    auto d = Machine(4, 4);
    d->Put16(kDst, 0x7777);
    d->blitter.B_SRCD = 0x1234;
    d->blitter.B_PATD = 0x7777;
    d->blitter.B_CMD = kBlitCmd_DSTEN | kBlitCmd_DCOMPEN | kBlitCmd_CMPDST | kBlitCmd_LFU_A | kBlitCmd_LFU_AN;
    RunEngine(d.get());
    EXPECT_EQ(d->Get16(kDst), 0x7777);
}

TEST(BlitDataPath, SourceShadingBeforeOrAfterTheComparator) {
    // i = +0x10 in B_IINC bits 16-23; S = 0x1230 shades to 0x1240.
    struct Case {
        bool dsten;
        u64 pattern;
        u32 expect;
    } cases[] = {
        {true, 0x1240, 0x5555},   // early shading: the shaded source matches, inhibited
        {true, 0x1230, 0x1240},   // shaded source differs from the pattern: written shaded
        {false, 0x1240, 0x1240},  // late shading: unshaded compare, shaded write
        {false, 0x1230, 0x5555},  // late shading: the unshaded source matches
    };
    for (const Case& c : cases) {
        auto m = Machine(4, 4);
        m->Put16(kDst, 0x5555);
        m->blitter.B_SRCD = 0x1230;
        m->blitter.B_PATD = c.pattern;
        m->blitter.B_IINC = 0x00100000;
        m->blitter.B_CMD = kBlitCmd_SRCSHADE | kBlitCmd_DCOMPEN | kBlitCmd_LFU_A | kBlitCmd_LFU_AN |
                           (c.dsten ? (u32)kBlitCmd_DSTEN : 0u);
        RunEngine(m.get());
        EXPECT_EQ(m->Get16(kDst), c.expect) << c.dsten << " " << std::hex << c.pattern;
    }
    // CRY shading wraps the colour nibbles by k (bits 24-27) and m (bits 28-31) and limits the intensity.
    auto n = Machine(4, 4);
    n->blitter.B_SRCD = 0xF1F8;
    n->blitter.B_IINC = 0x1F100000;  // m = +1, k = -1, i = +16
    n->blitter.B_CMD = kBlitCmd_SRCSHADE | kBlitCmd_LFU_A | kBlitCmd_LFU_AN;
    RunEngine(n.get());
    EXPECT_EQ(n->Get16(kDst), 0x00FF);
    // Byte shading at 8 bpp drops the other bits.
    auto b8 = Machine(3, 4);
    b8->blitter.B_SRCD = 0xF1F0;
    b8->blitter.B_IINC = 0x00F00000;  // i = -16
    b8->blitter.B_CMD = kBlitCmd_SRCSHADE | kBlitCmd_LFU_A | kBlitCmd_LFU_AN;
    RunEngine(b8.get());
    EXPECT_EQ(b8->image[kDst], 0xE0);
}

TEST(BlitDataPath, OneBitSourceExpandsThePattern) {
    for (bool bkg : {false, true}) {
        auto m = Machine(4, 0);
        m->image[kSrc] = 0xB1;  // 1011 0001
        for (u32 i = 0; i < 8; ++i) m->Put16(kDst + 2 * i, 0xAAAA);
        SJaguarBlitter& b = m->blitter;
        b.B_COUNT = Count(1, 8);
        b.B_PATD = 0x5555;
        b.B_DSTD = 0x1111;
        b.B_CMD = kBlitCmd_SRCEN | kBlitCmd_BCOMPEN | kBlitCmd_PATDSEL | (bkg ? (u32)kBlitCmd_BKGWREN : 0u);
        RunEngine(m.get());
        const u16 off = bkg ? 0x1111 : 0xAAAA;
        const u16 expect[8] = {0x5555, off, 0x5555, 0x5555, off, off, off, 0x5555};
        for (u32 i = 0; i < 8; ++i) EXPECT_EQ(m->Get16(kDst + 2 * i), expect[i]) << i << " bkg " << bkg;
    }
}

// With BCOMPEN an 8-bit source gives one bit per destination pixel, most significant first; the
// source pointer moves on after the eighth bit, and a short line uses the low bits of its byte.
TEST(BlitDataPath, ByteSourceExpandsBitByBit) {
    struct Case {
        u32 ppl;
        u16 expect[12];  // 1 = pattern, 0 = left alone
        u32 srcAdvance;
    } cases[] = {
        {12, {1, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 0}, 1},  // 0xB1, then 0x4F's top nibble
        {5, {1, 0, 0, 0, 1}, 1},                        // bits 4-0 of 0xB1
        {3, {0, 0, 1}, 1},                              // bits 2-0 of 0xB1
    };
    for (const Case& c : cases) {
        auto m = Machine(4, 3);
        m->image[kSrc] = 0xB1;
        m->image[kSrc + 1] = 0x4F;
        for (u32 i = 0; i < 13; ++i) m->Put16(kDst + 2 * i, 0xAAAA);
        SJaguarBlitter& b = m->blitter;
        const u32 x2 = b.A2_PIXEL & 0xFFFF;
        b.B_COUNT = Count(1, c.ppl);
        b.B_PATD = 0x5555;
        b.B_CMD = kBlitCmd_SRCEN | kBlitCmd_BCOMPEN | kBlitCmd_PATDSEL;
        RunEngine(m.get());
        for (u32 i = 0; i < c.ppl; ++i)
            EXPECT_EQ(m->Get16(kDst + 2 * i), c.expect[i] ? 0x5555 : 0xAAAA) << c.ppl << " pixel " << i;
        EXPECT_EQ(m->Get16(kDst + 2 * c.ppl), 0xAAAA) << c.ppl;
        EXPECT_EQ((b.A2_PIXEL & 0xFFFF) - x2, c.srcAdvance) << c.ppl;
    }
}

TEST(BlitDataPath, ZStageComparesOnlyAt16Bits) {
    struct Case {
        u32 psize;
        u32 mode;
        bool written;
    } cases[] = {
        {4, kBlitCmd_ZMODELT, false}, {4, kBlitCmd_ZMODEGT, true}, {4, kBlitCmd_ZMODEEQ, true},
        {3, kBlitCmd_ZMODELT, true},  {5, kBlitCmd_ZMODELT, true},
    };
    for (const Case& c : cases) {
        auto m = Machine(c.psize, c.psize);
        // Pitch 16 bytes, Z offset 8: each phrase of data is followed by its phrase of Z.
        m->blitter.A1_FLAGS |= 1 | 1 << 6;
        m->blitter.B_SRCZ1 = 5;
        m->blitter.B_DSTZ = c.mode == kBlitCmd_ZMODEEQ ? 6 : 10;
        m->blitter.B_SRCD = 0x12345678;
        m->blitter.B_CMD = c.mode | kBlitCmd_DSTWRZ | kBlitCmd_LFU_A | kBlitCmd_LFU_AN;
        RunEngine(m.get());
        const u32 data = c.psize == 5 ? m->Get32(kDst) : c.psize == 4 ? m->Get16(kDst) : m->image[kDst];
        const u32 z = c.psize == 5 ? m->Get32(kDst + 8) : m->Get16(kDst + 8);
        const u32 expectData = c.psize == 5 ? 0x12345678u : c.psize == 4 ? 0x5678u : 0x78u;
        EXPECT_EQ(data, c.written ? expectData : 0u) << c.psize << " " << c.mode;
        EXPECT_EQ(z, c.written ? 5u : 0u) << c.psize << " " << c.mode;
    }
}

TEST(BlitDataPath, PhraseModeComparatorWritesBackgroundLanes) {
    // Both windows in phrase mode at 16 bpp, DCOMPEN, DSTEN clear: inhibited pixels get B_DSTD's lane.
    auto m = Machine(4, 4, 0, 0);
    SJaguarBlitter& b = m->blitter;
    b.B_COUNT = Count(1, 4);
    b.B_SRCD = 0x2222777711117777ull;  // lanes 0..3 = 7777 1111 7777 2222
    b.B_PATD = 0x7777777777777777ull;
    b.B_DSTD = 0xD3D3D2D2D1D1D0D0ull;
    b.B_CMD = kBlitCmd_DCOMPEN | kBlitCmd_LFU_A | kBlitCmd_LFU_AN;
    RunEngine(m.get());
    const u16 expect[4] = {0xD0D0, 0x1111, 0xD2D2, 0x2222};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(m->Get16(kDst + 2 * i), expect[i]) << i;
}

TEST(BlitDataPath, BreakpointsSeeEveryAccess) {
    auto m = Machine(4, 4);
    m->useShadow = true;
    m->shadow[kSrc + 2] = 2;  // read flag on the second source pixel
    m->shadow[kDst + 3] = 4;  // write flag inside the second destination pixel
    m->blitter.B_COUNT = Count(1, 3);
    m->blitter.B_CMD = kBlitCmd_SRCEN | kBlitCmd_LFU_A | kBlitCmd_LFU_AN;
    RunEngine(m.get());
    ASSERT_EQ(m->breaks.size(), 2u);
    EXPECT_EQ(m->breaks[0].address, kSrc + 2);
    EXPECT_FALSE(m->breaks[0].write);
    EXPECT_EQ(m->breaks[0].size, 2u);
    EXPECT_EQ(m->breaks[1].address, kDst + 2);
    EXPECT_TRUE(m->breaks[1].write);
}

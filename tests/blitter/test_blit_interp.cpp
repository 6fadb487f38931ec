// Gouraud and Z interpolator lanes of the GOURD and ZBUFF engine modes.
#include <gtest/gtest.h>

#include "blit_test_util.h"

using namespace blittest;

namespace {

constexpr u32 kInterpDst = 0x10000;

// A 16-bpp destination (window 1) drawing pattern data.
std::unique_ptr<CJaguarSystem> Gouraud(bool phrase, u32 count, u32 extraCmd = 0) {
    auto m = MakeMachine();
    m->blitter.A1_BASE = kInterpDst;
    m->blitter.A1_FLAGS = Flags(4, phrase ? 0 : 1);
    m->blitter.A2_FLAGS = Flags(4, 1);
    m->blitter.B_COUNT = count;
    m->blitter.B_CMD = kBlitCmd_PATDSEL | kBlitCmd_GOURD | extraCmd;
    return m;
}

void RunInterpEngine(CJaguarSystem* m) { Blit_RunPixelEngine(&m->blitter); }

}  // namespace

TEST(BlitInterp, PixelModeStepsTheSingleLaneEveryPixel) {
    auto m = Gouraud(false, Count(2, 3));
    // Through the split register B_I3, which starts the single lane in pixel mode.
    BlitWrite32(m.get(), kB_I3, 0x00108000);  // intensity 0x10.8
    m->blitter.B_PATD |= 0x4400;              // colour byte
    m->blitter.B_IINC = 0x00008000;           // + 0.5
    m->blitter.A1_STEP = 0x0001FFFD;
    m->blitter.B_CMD |= kBlitCmd_UPDA1;
    RunInterpEngine(m.get());
    // Lanes continue across lines: 6 pixels, intensity 0x10.8 + 0.5 per pixel.
    const u16 expect[6] = {0x4410, 0x4411, 0x4411, 0x4412, 0x4412, 0x4413};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(m->Get16(kInterpDst + 2 * ((i / 3) * 64 + i % 3)), expect[i]) << i;
}

TEST(BlitInterp, PhraseModeUsesFourLanesRotatedByX) {
    for (u32 x0 : {0u, 2u}) {
        auto m = Gouraud(true, Count(1, 8));
        // B_I0 .. B_I3 start lanes 0 .. 3: intensities 0x10, 0x20, 0x30, 0x40.
        for (u32 n = 0; n < 4; ++n) BlitWrite32(m.get(), kB_I3 + 4 * n, (0x40 - 0x10 * n) << 16);
        m->blitter.B_IINC = 0x00010000;
        m->blitter.A1_PIXEL = x0;
        RunInterpEngine(m.get());
        u16 lanes[4] = {0x10, 0x20, 0x30, 0x40};
        u16 expect[8];
        if (x0 == 0) {
            for (u32 j = 0; j < 8; ++j) expect[j] = (u16)(lanes[j % 4] + j / 4);
        } else {
            // Old lanes 2, 3, then 0 and 1 already advanced once, then old lane 2 advanced once...
            const u16 seq[8] = {0x30, 0x40, 0x11, 0x21, 0x31, 0x41, 0x12, 0x22};
            for (u32 j = 0; j < 8; ++j) expect[j] = seq[j];
        }
        for (u32 j = 0; j < 8; ++j) EXPECT_EQ(m->Get16(kInterpDst + 2 * (x0 + j)), expect[j]) << x0 << " " << j;
    }
}

TEST(BlitInterp, IntensityLimitsAndCarries) {
    struct Case {
        u32 lane;  // colour, intensity, fraction
        u32 inc;
        u32 bits;
        u16 second;  // the second pixel's colour and intensity
    } cases[] = {
        {0x12FFFFFF, 0x00010000, 0, 0x12FF},                // saturates at the top
        {0x12000000, 0x00FF0000, 0, 0x1200},                // - 1.0 stays at 0
        {0x12FFFFFF, 0x00000001, kBlitCmd_TOPBEN, 0x1300},  // carries into the colour byte
        {0x1FFFFFFF, 0x00000001, kBlitCmd_TOPNEN, 0x2F00},  // only into the upper nibble
    };
    for (const Case& c : cases) {
        auto m = Gouraud(false, Count(1, 2), c.bits);
        m->blitter.B_PATD = c.lane >> 16;
        m->blitter.B_SRCD = c.lane & 0xFFFF;
        m->blitter.B_IINC = c.inc;
        RunInterpEngine(m.get());
        EXPECT_EQ(m->Get16(kInterpDst), (u16)(c.lane >> 16));
        EXPECT_EQ(m->Get16(kInterpDst + 2), c.second) << std::hex << c.lane << " " << c.inc;
    }
    // At 8 bpp the intensity byte is written; at 32 bpp the 16-bit value with 0 above.
    for (u32 psize : {3u, 5u}) {
        auto m = Gouraud(false, Count(1, 1));
        m->blitter.A1_FLAGS = Flags(psize, 1);
        m->blitter.B_PATD = 0x56A0;
        RunInterpEngine(m.get());
        if (psize == 3) EXPECT_EQ(m->image[kInterpDst], 0xA0);
        else EXPECT_EQ(m->Get32(kInterpDst), 0x000056A0u);
    }
}

TEST(BlitInterp, ZLanesFeedTheZWriteAndWrap) {
    auto m = MakeMachine();
    m->blitter.A1_BASE = kInterpDst;
    m->blitter.A1_FLAGS = Flags(4, 1, 1 | 1 << 6);  // pitch 16, Z offset 8
    m->blitter.A2_FLAGS = Flags(4, 1);
    m->blitter.B_COUNT = Count(1, 3);
    BlitWrite32(m.get(), kB_Z3, 0xFFFF8000);  // Z 0xFFFF.8
    m->blitter.B_ZINC = 0x00008000;
    m->blitter.B_CMD = kBlitCmd_ZBUFF | kBlitCmd_DSTWRZ | kBlitCmd_PATDSEL;
    RunInterpEngine(m.get());
    // Pixel mode, pitch 16: Z of pixel i at phrase (i / 4), offset 8, then (i % 4) x 2.
    EXPECT_EQ(m->Get16(kInterpDst + 8), 0xFFFF);
    EXPECT_EQ(m->Get16(kInterpDst + 10), 0x0000);
    EXPECT_EQ(m->Get16(kInterpDst + 12), 0x0000);

    // The Z lane's integer is the source Z of the comparison: GT inhibits once it passes the destination's.
    auto c = MakeMachine();
    c->blitter.A1_BASE = kInterpDst;
    c->blitter.A1_FLAGS = Flags(4, 1, 1 | 1 << 6);
    c->blitter.A2_FLAGS = Flags(4, 1);
    c->blitter.B_COUNT = Count(1, 4);
    c->blitter.B_SRCZ1 = 0x0102;
    c->blitter.B_ZINC = 0x00010000;
    c->blitter.B_DSTZ = 0x0103;
    c->blitter.B_PATD = 0x7777;
    c->blitter.B_CMD = kBlitCmd_ZBUFF | kBlitCmd_ZMODEGT | kBlitCmd_PATDSEL;
    RunInterpEngine(c.get());
    const u16 expect[4] = {0x7777, 0x7777, 0, 0};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(c->Get16(kInterpDst + 2 * i), expect[i]) << i;
}

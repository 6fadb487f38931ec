// Windows, pointers, stepping, phrase alignment, clipping and address mapping of the pixel engine.
#include <gtest/gtest.h>

#include <set>

#include "blit_test_util.h"

using namespace blittest;

namespace {

constexpr u32 kGeomDst = 0x10000, kGeomSrc = 0x20000;
// LFU_A keeps the source where the destination bit is 1 and LFU_AN where it is 0, so together they
// give the plain source and the destination data does not matter.
constexpr u32 kCopy = kBlitCmd_SRCEN | kBlitCmd_LFU_A | kBlitCmd_LFU_AN;

// Window 1 is the destination and window 2 the source, which holds only while DSTA2 is clear; the
// DSTA2 test sets its registers by hand. B_CMD is left to the caller, since storing to the field
// starts nothing.
std::unique_ptr<CJaguarSystem> GeomMachine(u32 dstFlags, u32 srcFlags, u32 count) {
    auto m = MakeMachine();
    SJaguarBlitter& b = m->blitter;
    b.A1_BASE = kGeomDst;
    b.A2_BASE = kGeomSrc;
    b.A1_FLAGS = dstFlags;
    b.A2_FLAGS = srcFlags;
    b.B_COUNT = count;
    return m;
}

// Calls the pixel engine itself, not Blit_Start or a register write to B_CMD, so a test reaches
// this engine whatever command it has set.
void RunGeomEngine(CJaguarSystem* m) { Blit_RunPixelEngine(&m->blitter); }

// Pointer registers pack Y in the high half and X in the low half: 0x00050007 is X 7, Y 5.
u16 X(u32 pixelReg) { return (u16)pixelReg; }
u16 Y(u32 pixelReg) { return (u16)(pixelReg >> 16); }

}  // namespace

TEST(BlitTable, KeysAndInstances) {
    SJaguarBlitter r{};
    r.B_CMD = kBlitCmd_DSTA2;
    r.A1_FLAGS = Flags(5, 1);
    r.A2_FLAGS = Flags(5, 1);
    // DSTA2 is bit 0, window 1's depth code sits at bits 1-3 and window 2's at bits 4-6: 1 + (5 <<
    // 1) + (5 << 4) = 0x5B.
    EXPECT_EQ(Blit_LoopKey(&r), 0x5Bu);
    r.A1_FLAGS = Flags(7, 0);
    r.A2_FLAGS = Flags(6, 0);
    r.B_CMD = kBlitCmd_GOURD | kBlitCmd_ZBUFF | kBlitCmd_BCOMPEN;
    // Depth codes 7 and 6 are both folded to 5, giving 0x5A; the two phrase-mode bits and the
    // three command bits fill bits 7-11 and add 0xF80.
    EXPECT_EQ(Blit_LoopKey(&r), 0xFDAu);

    std::set<FnBlitPixelEngine> valid;
    // Index 0xE is depth code 7 << 1. Blit_LoopKey folds such codes to 5, so table slots with a
    // code above 5 share this one entry.
    FnBlitPixelEngine empty = kBlitPixelLoops[0xE];  // A1 depth code 7
    for (u32 k = 0; k < 4096; ++k) {
        const bool ok = ((k >> 1) & 7) <= 5 && ((k >> 4) & 7) <= 5;
        if (ok) valid.insert(kBlitPixelLoops[k]);
        else EXPECT_EQ(kBlitPixelLoops[k], empty) << k;
    }
    // Two window roles x 6 x 6 depths x 32 settings of the upper five bits = 2304. The set drops
    // duplicates, so this size also proves that no two valid keys share a function.
    EXPECT_EQ(valid.size(), 2304u);
    EXPECT_EQ(valid.count(empty), 0u);
}

TEST(BlitGeometry, ZeroLinesStillWritesPointersBack) {
    // A 1-bit pixel-mode source with fewer than 8 pixels per line is pre-advanced even without lines.
    auto m = GeomMachine(Flags(4, 1), Flags(0, 1), Count(0, 3));
    m->blitter.A1_PIXEL = 0x00050007;
    m->blitter.A1_FPIXEL = 0x12345678;
    m->blitter.A2_PIXEL = 0x00020010;
    m->blitter.B_CMD = kCopy;
    RunGeomEngine(m.get());
    EXPECT_EQ(m->blitter.A1_PIXEL, 0x00050007u);
    EXPECT_EQ(m->blitter.A1_FPIXEL, 0x12345678u);
    // The source skips 8 - 3 = 5 pixels, so X goes from 0x10 to 0x15 while Y stays 2.
    EXPECT_EQ(m->blitter.A2_PIXEL, 0x00020015u);
    EXPECT_EQ(m->Get16(kGeomDst), 0);
}

// A pixel count of 0 behaves as 1: the first pixel is drawn, its neighbour stays 0 and X moves
// from 0 to 1.
TEST(BlitGeometry, ZeroPixelsPerLineDrawsOne) {
    auto m = GeomMachine(Flags(4, 1), Flags(4, 1), Count(1, 0));
    m->blitter.B_PATD = 0x4242;
    m->blitter.B_CMD = kBlitCmd_PATDSEL;
    RunGeomEngine(m.get());
    EXPECT_EQ(m->Get16(kGeomDst), 0x4242);
    EXPECT_EQ(m->Get16(kGeomDst + 2), 0);
    EXPECT_EQ(m->blitter.A1_PIXEL, 1u);
}

TEST(BlitGeometry, InvalidDepthCodesDrawAs32Bits) {
    // Machine a uses the codes above 5 and b is the reference with code 5 in both windows; after
    // the same blit their memory and pointers must agree.
    auto a = GeomMachine(Flags(7, 1), Flags(6, 1), Count(2, 5));
    auto b = GeomMachine(Flags(5, 1), Flags(5, 1), Count(2, 5));
    for (auto* m : {a.get(), b.get()}) {
        for (u32 i = 0; i < 256; ++i) m->image[kGeomSrc + i] = (u8)(i * 7 + 1);
        // X - 5, Y + 1: this takes back the five pixels drawn, so the second line starts at X 0 of
        // the next row, 64 x 4 = 256 bytes further on.
        m->blitter.A1_STEP = 0x0001FFFB;
        m->blitter.B_CMD = kCopy | kBlitCmd_UPDA1;
        Blit_Start(&m->blitter);
    }
    EXPECT_TRUE(std::equal(a->image.begin() + kGeomDst, a->image.begin() + kGeomDst + 0x400, b->image.begin() + kGeomDst));
    EXPECT_EQ(a->blitter.A1_PIXEL, b->blitter.A1_PIXEL);
    EXPECT_EQ(a->Get32(kGeomDst + 256 + 4), b->Get32(kGeomDst + 256 + 4));
    // Guards against a hollow pass: two machines that drew nothing would also compare equal.
    EXPECT_NE(a->Get32(kGeomDst), 0u);
}

TEST(BlitGeometry, BaseMapping) {
    // The first three bases agree with their results in the low 21 bits, the 2 MB of DRAM:
    // 0x723458 & 0x1FFFFF = 0x123458. The next two move by 0x8000, down for 0xF0B010 and up for
    // 0xF23008, and 0xF1B000 stays as it is.
    struct Case {
        u32 base;
        u32 expect;
    } cases[] = {
        {0x00123458, 0x00123458}, {0x00723458, 0x00123458}, {0xFFE10000, 0x00010000},
        {0xF0B010, 0xF03010},     {0xF23008, 0xF2B008},     {0xF1B000, 0xF1B000},
    };
    for (const Case& c : cases) EXPECT_EQ(Blit_MapBaseAddress(c.base), c.expect) << std::hex << c.base;

    // Writes land at the mapped base.
    for (const Case& c : {Case{0xF0B000, 0xF03000}, Case{0xF23000, 0xF2B000}, Case{0xFFE10000, 0x10000}}) {
        auto m = GeomMachine(Flags(4, 1), Flags(4, 1), Count(1, 1));
        m->blitter.A1_BASE = c.base;
        m->blitter.B_PATD = 0xBEEF;
        m->blitter.B_CMD = kBlitCmd_PATDSEL;
        RunGeomEngine(m.get());
        EXPECT_EQ(m->Get16(c.expect), 0xBEEF) << std::hex << c.base;
    }
}

TEST(BlitGeometry, DestinationOutsideTheMappedSpacesClipsEverything) {
    for (u32 base : {0x01000000u, 0xFF100000u, 0x7F000000u}) {
        auto m = GeomMachine(Flags(4, 1), Flags(4, 1), Count(2, 4));
        m->blitter.A1_BASE = base;
        m->blitter.B_PATD = 0xBEEF;
        m->blitter.B_CMD = kBlitCmd_PATDSEL;
        RunGeomEngine(m.get());
        // Probes where a truncated base would land: 0x01000000 and 0x7F000000 cut to 24 bits give
        // 0, and 0xFF100000 gives 0x100000.
        for (u32 a : {0x0u, 0x100000u, 0x300000u, 0x1000u})
            for (u32 i = 0; i < 0x100; ++i) ASSERT_EQ(m->image[a + i], 0) << std::hex << base << " " << a + i;
        // Clipped pixels still move the pointer: 2 lines x 4 pixels = 8, with no step between the
        // lines because UPDA1 is clear.
        EXPECT_EQ(X(m->blitter.A1_PIXEL), 8u);
    }
}

TEST(BlitGeometry, WindowTwoMasksWrapPerPixelButNotTheStep) {
    auto m = GeomMachine(Flags(3, 1), Flags(3, 1, kBlitFlag_MASK), Count(1, 8));
    for (u32 i = 0; i < 8; ++i) m->image[kGeomSrc + i] = (u8)(0x10 + i);
    // The X mask is 3 and the Y mask leaves Y whole, so the source X runs 0, 1, 2, 3, 0, 1, 2, 3.
    m->blitter.A2_MASK = 0xFFFF0003;
    m->blitter.A2_STEP = 0x00000005;
    m->blitter.B_CMD = kCopy | kBlitCmd_UPDA2;
    RunGeomEngine(m.get());
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(m->image[kGeomDst + i], 0x10 + (i & 3)) << i;
    // Eight pixels bring the masked X back to 0, then the line step adds 5. Masking the step as
    // well would leave 5 & 3 = 1.
    EXPECT_EQ(X(m->blitter.A2_PIXEL), 5u);
}

// A phrase holds four 16-bit pixels. After one pixel X is rounded up to the next multiple of 4: 4
// + 1 = 5 gives 8, 7 + 1 = 8 stays 8, and 8 + 1 = 9 gives 12. The X fraction must survive the
// rounding.
TEST(BlitGeometry, PhraseDestinationAlignsAtEveryLineEnd) {
    struct Case {
        u16 x;
        u16 expect;
    } cases[] = {{4, 8}, {7, 8}, {8, 12}};
    for (const Case& c : cases) {
        auto m = GeomMachine(Flags(4, 0), Flags(4, 1), Count(1, 1));
        m->blitter.A1_PIXEL = c.x;
        m->blitter.A1_FPIXEL = 0x0000ABCD;
        m->blitter.B_CMD = kBlitCmd_PATDSEL;
        RunGeomEngine(m.get());
        EXPECT_EQ(X(m->blitter.A1_PIXEL), c.expect) << c.x;
        EXPECT_EQ(m->blitter.A1_FPIXEL & 0xFFFF, 0xABCDu);
    }
}

TEST(BlitGeometry, IncrementModeFollowsIncrementRegisters) {
    // XADD 3: X + 2, Y + 1 per pixel from A1_INC; window 1 ignores its YADD, which still moves
    // window 2's Y by one per pixel.
    auto m = GeomMachine(Flags(3, 3, kBlitFlag_YADD), Flags(3, 3), Count(1, 3));
    // With 64 pixels per row, 65 x i is row i, column i: the diagonal that window 2 walks when
    // both X and Y grow by one.
    for (u32 i = 0; i < 3; ++i) m->image[kGeomSrc + 65 * i] = (u8)(0xA0 + i);
    m->blitter.A1_INC = 0x00010002;
    m->blitter.B_CMD = kCopy;
    RunGeomEngine(m.get());
    EXPECT_EQ(m->image[kGeomDst + 0], 0xA0);
    EXPECT_EQ(m->image[kGeomDst + 64 + 2], 0xA1);
    EXPECT_EQ(m->image[kGeomDst + 128 + 4], 0xA2);
    EXPECT_EQ(m->blitter.A1_PIXEL, 0x00030006u);
    EXPECT_EQ(m->blitter.A2_PIXEL, 0x00030003u);  // window 2 with XADD 3 steps X by +1

    // Fractional increments accumulate: X + 0.5 per pixel.
    auto f = GeomMachine(Flags(3, 3), Flags(3, 1), Count(1, 4));
    // Half a pixel in the X fraction: X runs 0, 0.5, 1, 1.5, so pixels 0 and 1 are each drawn
    // twice, and the pointer ends at exactly 2 with no fraction left.
    f->blitter.A1_FINC = 0x00008000;
    f->blitter.B_PATD = 0x77;
    f->blitter.B_CMD = kBlitCmd_PATDSEL;
    RunGeomEngine(f.get());
    EXPECT_EQ(f->image[kGeomDst], 0x77);
    EXPECT_EQ(f->image[kGeomDst + 1], 0x77);
    EXPECT_EQ(f->image[kGeomDst + 2], 0);
    EXPECT_EQ(f->blitter.A1_PIXEL, 2u);
    EXPECT_EQ(f->blitter.A1_FPIXEL, 0u);
}

TEST(BlitGeometry, WindowTwoYFollowsWindowOneYadd) {
    for (bool inA1 : {false, true}) {
        // The YADD bit goes into just one window's flags per pass. In window 1 it moves Y of both
        // windows, once for each of the three pixels; in window 2 it moves neither.
        auto m = GeomMachine(Flags(3, 1, inA1 ? (u32)kBlitFlag_YADD : 0u), Flags(3, 1, inA1 ? 0u : (u32)kBlitFlag_YADD), Count(1, 3));
        m->blitter.B_CMD = kCopy;
        RunGeomEngine(m.get());
        EXPECT_EQ(Y(m->blitter.A2_PIXEL), inA1 ? 3u : 0u) << inA1;
        EXPECT_EQ(Y(m->blitter.A1_PIXEL), inA1 ? 3u : 0u) << inA1;
    }
}

TEST(BlitGeometry, ClipTestsWindowOneAlsoWhenItIsTheSource) {
    // DSTA2: window 2 is written, window 1 read; the clip window applies to window 1's pointer.
    auto m = MakeMachine();
    SJaguarBlitter& b = m->blitter;
    b.A1_BASE = kGeomSrc;
    b.A2_BASE = kGeomDst;
    b.A1_FLAGS = Flags(3, 1);
    b.A2_FLAGS = Flags(3, 1);
    // The source starts at X 2, so X 2 and 3 lie inside the width of 4 while X 4 and 5 are
    // clipped; the matching destination pixels 2 and 3 stay 0.
    b.A1_PIXEL = 2;
    b.A1_CLIP = 0x00100004;  // width 4, height 16
    b.B_COUNT = Count(1, 4);
    for (u32 i = 0; i < 8; ++i) m->image[kGeomSrc + i] = (u8)(0xC0 + i);
    b.B_CMD = kCopy | kBlitCmd_DSTA2 | kBlitCmd_CLIP_A1;
    RunGeomEngine(m.get());
    EXPECT_EQ(m->image[kGeomDst + 0], 0xC2);
    EXPECT_EQ(m->image[kGeomDst + 1], 0xC3);
    EXPECT_EQ(m->image[kGeomDst + 2], 0);
    EXPECT_EQ(m->image[kGeomDst + 3], 0);
    // Negative Y clips too.
    auto n = GeomMachine(Flags(3, 1), Flags(3, 1), Count(1, 2));
    n->blitter.A1_PIXEL = 0xFFFF0000;
    n->blitter.A1_CLIP = 0x00100010;
    n->blitter.B_PATD = 0x55;
    n->blitter.B_CMD = kBlitCmd_PATDSEL | kBlitCmd_CLIP_A1;
    RunGeomEngine(n.get());
    // Y is cut to 12 bits for addressing, so 0xFFFF would reach row 4095. The unclipped run below
    // draws to this same address, which shows that the zero here is due to clipping.
    EXPECT_EQ(n->image[kGeomDst + 64 * 4095], 0);
    EXPECT_EQ(n->image[kGeomDst + 64 * 4095 + 1], 0);
    // The engine writes the pointer back after a run, so Y -1 has to be loaded again.
    n->blitter.A1_PIXEL = 0xFFFF0000;
    n->blitter.B_CMD = kBlitCmd_PATDSEL;  // unclipped, Y -1 addresses row 4095
    RunGeomEngine(n.get());
    EXPECT_EQ(n->image[kGeomDst + 64 * 4095], 0x55);
}

TEST(BlitGeometry, OneBitPixelSourceStartsLaterOnShortLines) {
    for (u32 ppl : {3u, 8u}) {
        auto m = GeomMachine(Flags(3, 1), Flags(0, 1), Count(1, ppl));
        // Pixel 0 is the top bit. Three pixels start at 8 - 3 = 5 and read bits 1, 0, 1; eight
        // pixels start at 0 and read the whole byte.
        m->image[kGeomSrc] = 0x05;  // pixels 5 and 7 set
        m->blitter.B_CMD = kCopy;
        RunGeomEngine(m.get());
        if (ppl == 3) {
            EXPECT_EQ(m->image[kGeomDst + 0], 1);
            EXPECT_EQ(m->image[kGeomDst + 1], 0);
            EXPECT_EQ(m->image[kGeomDst + 2], 1);
        } else {
            for (u32 i = 0; i < 8; ++i) EXPECT_EQ(m->image[kGeomDst + i], (i == 5 || i == 7) ? 1 : 0) << i;
        }
    }
}

TEST(BlitGeometry, PhraseSourceAlignsWithTheDestinationStart) {
    // Both windows in phrase mode at 16 bpp, destination X 1, source X 0, 4 pixels: both end at 8.
    auto m = GeomMachine(Flags(4, 0), Flags(4, 0), Count(1, 4));
    m->blitter.A1_PIXEL = 1;
    m->blitter.B_CMD = kCopy;
    RunGeomEngine(m.get());
    EXPECT_EQ(X(m->blitter.A1_PIXEL), 8u);
    // The source adds the start difference before rounding: 0 + 4 + 1 = 5 gives 8. Without it, 4
    // would already be a multiple of the four-pixel phrase.
    EXPECT_EQ(X(m->blitter.A2_PIXEL), 8u);
    // A 4-bit source adds no start difference: 4 aligns up to 16.
    auto f = GeomMachine(Flags(4, 0), Flags(2, 0), Count(1, 4));
    f->blitter.A1_PIXEL = 1;
    f->blitter.B_CMD = kCopy;
    RunGeomEngine(f.get());
    EXPECT_EQ(X(f->blitter.A2_PIXEL), 16u);
    // SRCENX advances an aligned phrase-mode source by one phrase at the line start.
    auto x = GeomMachine(Flags(4, 0), Flags(4, 0), Count(1, 1));
    for (u32 i = 0; i < 8; ++i) x->Put16(kGeomSrc + 2 * i, (u16)(0x100 + i));
    x->blitter.B_CMD = kBlitCmd_SRCENX | kBlitCmd_LFU_A | kBlitCmd_LFU_AN;
    RunGeomEngine(x.get());
    // Source pixel i holds 0x100 + i, so 0x104 shows that reading began at pixel 4, one phrase on.
    EXPECT_EQ(x->Get16(kGeomDst), 0x104);
}

TEST(BlitGeometry, SubBytePixelsKeepTheirNeighbours) {
    auto m = GeomMachine(Flags(1, 1), Flags(1, 1), Count(1, 2));
    // Set bits all round make damage to pixels 0 and 3 visible: they share the byte with the two
    // drawn pixels and must keep their 11.
    m->image[kGeomDst] = 0xFF;
    m->blitter.A1_PIXEL = 1;
    m->blitter.B_PATD = 0x1;
    m->blitter.B_CMD = kBlitCmd_PATDSEL;
    RunGeomEngine(m.get());
    EXPECT_EQ(m->image[kGeomDst], 0xD7);  // 11 01 01 11
}

TEST(BlitGeometry, LargeCoordinatesStayInsideTheImage) {
    // A 57344-pixel-wide 32-bpp window at Y 4095 reaches far beyond 16 MB; accesses wrap to 24 bits.
    auto m = GeomMachine(Flags(5, 1, 3 << 9, 15), Flags(5, 1, 3 << 9, 15), Count(3, 40));
    m->blitter.A1_BASE = 0xF00000;
    // Y 4095 and X 0xFFF0: forty pixels carry X past 0xFFFF, and the line step then takes Y to
    // 4096, beyond 12 bits. The row offset alone is 4095 x 57344 x 4, about 939 million bytes.
    m->blitter.A1_PIXEL = 0x0FFFFFF0;
    m->blitter.A2_PIXEL = 0x0FFF7FF0;
    m->blitter.A1_STEP = 0x0001FFD8;
    m->blitter.B_PATD = 0x11223344;
    m->blitter.B_CMD = kBlitCmd_SRCEN | kBlitCmd_DSTEN | kBlitCmd_ADDDSEL | kBlitCmd_UPDA1 | kBlitCmd_DSTWRZ;
    RunGeomEngine(m.get());
    EXPECT_TRUE(m->image.GuardsIntact()) << "the blit wrote outside the image";
}

// The blitter writes only DRAM and the chips' space: a destination in the window above DRAM (without the
// DRAM wrap) or in the cartridge ROM changes nothing, in the engine and in the fast paths alike, so every
// byte a blit can change lies in what a saved state holds.
TEST(BlitGeometry, WritesOutsideDramAndChipSpaceAreDropped) {
    // In order: above DRAM, the last 8 bytes of DRAM, the cartridge, and 8 bytes below the chips'
    // space. The second and fourth make a line of 16 bytes cross a border halfway.
    for (u32 base : {0x300000u, 0x1FFFF8u, 0x900000u, 0xDFFEF8u}) {
        for (u32 cmd : {(u32)kBlitCmd_PATDSEL, 0x00010200u /* fast fill */}) {
            auto m = GeomMachine(Flags(4, 1), Flags(4, 1), Count(2, 8));
            m->blitter.A1_BASE = base;
            m->blitter.B_PATD = 0xBEBEBEBEBEBEBEBEull;
            // A nonzero byte in the cartridge, so that a write of zero there would show as well as
            // one of the pattern.
            m->image[0x900000] = 0x5A;
            // Writing the command through the register starts the blit the way a program does, so
            // the fast paths can take it, unlike RunGeomEngine.
            BlitWrite32(m.get(), kB_CMD, cmd);
            for (u32 i = 0; i < 0x40; ++i) {
                const u32 a = base + i;
                // Addresses where the blitter may write are left out of the zero check; the rest
                // of the 64 bytes must be as they were before the blit.
                const bool kept = a < 0x200000 || a >= 0xDFFF00;
                if (!kept) {
                    ASSERT_EQ(m->image[a], a == 0x900000 ? 0x5A : 0) << std::hex << base << " " << a;
                }
            }
            // Shows that a line crossing the end of DRAM is cut at the border and not dropped as a
            // whole.
            if (base == 0x1FFFF8u) {
                EXPECT_EQ(m->image[0x1FFFF8], 0xBE);  // the DRAM part of the line is written
            }
        }
    }
}

// The line engine against the pixel engine of the same mode key: random register sets around the modes it
// takes (depths, phrase modes, both window roles, data selections, shading, steps, bases near the edges
// of DRAM and of the address space, overlapping windows, debugger marks) must leave the same memory,
// pointers and breakpoint calls. Modes it refuses must leave everything untouched.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>

#include "blit_test_util.h"
#include "blitter/blit_lines.h"

using namespace blittest;

namespace {

// Compared ranges: DRAM and the chips' space from 0xDFFF00, where the blitter writes.
bool SameMemory(const CJaguarSystem& a, const CJaguarSystem& b) {
    return std::memcmp(a.image.data(), b.image.data(), kJagDramEnd) == 0 &&
           std::memcmp(a.image.data() + kJagIoStart, b.image.data() + kJagIoStart, kJagImageBytes - kJagIoStart) == 0;
}

struct LinePair {
    std::unique_ptr<CJaguarSystem> lines = MakeMachine(), pixels = MakeMachine();

    LinePair() {
        std::mt19937 rng(5);
        for (u32 i = 0; i < kJagDramEnd; ++i) lines->image[i] = (u8)rng();
        for (u32 i = kJagIoStart; i < kJagImageBytes; ++i) lines->image[i] = (u8)rng();
        for (u32 i = 0x800000; i < 0x810000; ++i) lines->image[i] = (u8)rng();
        pixels->image = lines->image;
    }

    void Load(const SJaguarBlitter& regs) {
        for (CJaguarSystem* m : {lines.get(), pixels.get()}) {
            const SBlitHost* owner = m->blitter.host;
            m->blitter = regs;
            m->blitter.host = owner;
            m->breaks.clear();
        }
    }
};

u32 RandomBase(std::mt19937& rng) {
    switch (rng() % 10) {
        case 0: return 0xF03000 + (rng() % 0x800) * 2;    // GPU RAM
        case 1: return 0xF0B000 + (rng() % 0x800) * 2;    // its alias
        case 2: return 0x1FF000 + (rng() % 0x1000);       // runs over the end of DRAM
        case 3: return 0xFFF000 + (rng() % 0x1000);       // runs over the end of the space
        case 4: return 0x800000 + (rng() % 0x1000) * 8;  // cartridge: read, never written
        case 5: return 0xDFFE00 + (rng() % 0x40) * 8;     // across the start of the chips' space
        default: return rng() % 0x200000;
    }
}

u32 RandomFlags(std::mt19937& rng) {
    const u32 psize = 3 + rng() % 5;  // 8, 16, 32 bpp and the codes drawn as 32
    const u32 xadd = rng() % 8 == 0 ? 3 : rng() % 2;
    return (rng() % 4) | psize << 3 | (u32)(rng() % 4) << 9 | (u32)(2 + rng() % 8) << 11 | xadd << 16 |
           (rng() % 6 == 0 ? (u32)kBlitFlag_YS : 0u) | (rng() % 12 == 0 ? (u32)kBlitFlag_XS : 0u) |
           (rng() % 16 == 0 ? (u32)kBlitFlag_YADD : 0u) | (rng() % 16 == 0 ? (u32)kBlitFlag_MASK : 0u) |
           (u32)(rng() % 8) << 6;
}

u32 RandomCommand(std::mt19937& rng) {
    static const u32 kData[] = {
        kBlitCmd_PATDSEL,                                    // fill
        kBlitCmd_LFU_AN | kBlitCmd_LFU_A,                    // copy
        kBlitCmd_LFU_AN | kBlitCmd_LFU_A | kBlitCmd_SRCSHADE,
        kBlitCmd_ADDDSEL,
        kBlitCmd_ADDDSEL | kBlitCmd_TOPBEN,
        kBlitCmd_ADDDSEL | kBlitCmd_TOPNEN,
        kBlitCmd_LFU_NAN | kBlitCmd_LFU_NA,
        kBlitCmd_PATDSEL | kBlitCmd_SRCSHADE,
        0,
    };
    u32 cmd = kData[rng() % 9];
    if (rng() % 3 == 0) cmd = (u32)rng() & (0x01E00000u | kBlitCmd_SRCSHADE | kBlitCmd_TOPBEN | kBlitCmd_TOPNEN);
    const u32 reads[] = {kBlitCmd_SRCEN, kBlitCmd_SRCEN | kBlitCmd_DSTEN, kBlitCmd_SRCENX, kBlitCmd_DSTEN, 0,
                         kBlitCmd_SRCEN | kBlitCmd_SRCENX};
    cmd |= reads[rng() % 6];
    const u32 steps[] = {kBlitCmd_UPDA1, kBlitCmd_UPDA1F, kBlitCmd_UPDA2, kBlitCmd_UPDA1 | kBlitCmd_UPDA2, 0};
    cmd |= steps[rng() % 5];
    if (rng() % 2) cmd |= kBlitCmd_DSTA2;
    if (rng() % 6 == 0) cmd |= kBlitCmd_ZBUFF;
    if (rng() % 6 == 0) cmd |= kBlitCmd_BKGWREN | kBlitCmd_CMPDST | kBlitCmd_BUSHI | kBlitCmd_SRCENZ | kBlitCmd_DSTENZ;
    // Now and then a mode the line engine refuses.
    if (rng() % 10 == 0) {
        const u32 refused[] = {kBlitCmd_GOURD, kBlitCmd_BCOMPEN, kBlitCmd_CLIP_A1, kBlitCmd_DCOMPEN, kBlitCmd_DSTWRZ,
                               kBlitCmd_ZMODELT};
        cmd |= refused[rng() % 6];
    }
    return cmd;
}

SJaguarBlitter RandomBlit(std::mt19937& rng) {
    SJaguarBlitter r{};
    r.A1_BASE = RandomBase(rng);
    r.A2_BASE = rng() % 4 == 0 ? r.A1_BASE + (rng() % 64) * 2 : RandomBase(rng);  // overlapping windows
    if (rng() % 40 == 0) r.A1_BASE |= 0xFF000000u;
    if (rng() % 40 == 0) r.A2_BASE |= 0x01000000u;
    r.A1_FLAGS = RandomFlags(rng);
    r.A2_FLAGS = RandomFlags(rng);
    const u32 x1 = rng() % 8 == 0 ? 0xFFF0 + rng() % 16 : rng() % 300;
    const u32 x2 = rng() % 8 == 0 ? 0xFFF0 + rng() % 16 : rng() % 300;
    const u32 y1 = rng() % 10 == 0 ? 0x8000 | (u32)rng() : rng() % 80;
    const u32 y2 = rng() % 10 == 0 ? 0x8000 | (u32)rng() : rng() % 80;
    r.A1_PIXEL = (y1 & 0xFFFF) << 16 | x1;
    r.A2_PIXEL = (y2 & 0xFFFF) << 16 | x2;
    r.A1_FPIXEL = (u32)rng();
    r.A1_STEP = (u32)(1 + rng() % 3) << 16 | (u16)(-(s32)(rng() % 90));
    r.A1_FSTEP = (u32)rng();
    r.A2_STEP = (u32)(1 + rng() % 3) << 16 | (u16)(-(s32)(rng() % 90));
    r.A1_INC = rng() % 2 ? 1u : (u32)rng();
    r.A1_FINC = rng() % 2 ? 0u : (u32)rng();
    r.A2_MASK = (u32)rng();
    r.A1_CLIP = (u32)rng() & 0x7FFF7FFF;
    r.B_CMD = RandomCommand(rng);
    r.B_COUNT = Count(rng() % 6, rng() % 10 == 0 ? 0 : rng() % 90);
    r.B_SRCD = (u64)rng() << 32 | rng();
    r.B_DSTD = (u64)rng() << 32 | rng();
    r.B_PATD = (u64)rng() << 32 | rng();
    r.B_SRCZ1 = (u64)rng() << 32 | rng();
    r.B_SRCZ2 = (u64)rng() << 32 | rng();
    r.B_IINC = (u32)rng();
    r.B_ZINC = (u32)rng();
    return r;
}

// Runs the same blit on the pixel engine and compares what both engines leave: the window positions and
// every byte of memory.
void RunPixelEngineAndCompare(LinePair& p, const SJaguarBlitter& r, int i) {
    Blit_RunPixelEngine(&p.pixels->blitter);
    EXPECT_EQ(p.lines->blitter.A1_PIXEL, p.pixels->blitter.A1_PIXEL) << "blit " << i;
    EXPECT_EQ(p.lines->blitter.A1_FPIXEL, p.pixels->blitter.A1_FPIXEL) << "blit " << i;
    EXPECT_EQ(p.lines->blitter.A2_PIXEL, p.pixels->blitter.A2_PIXEL) << "blit " << i;
    ASSERT_TRUE(SameMemory(*p.lines, *p.pixels)) << "blit " << i << " cmd " << std::hex << r.B_CMD << " flags "
                                                 << r.A1_FLAGS << "/" << r.A2_FLAGS << " bases " << r.A1_BASE << "/"
                                                 << r.A2_BASE << " count " << r.B_COUNT;
}

// The debugger calls both engines made, in order.
void ExpectSameBreaks(const LinePair& p, int i) {
    ASSERT_EQ(p.lines->breaks.size(), p.pixels->breaks.size()) << "blit " << i;
    for (size_t k = 0; k < p.lines->breaks.size(); ++k) {
        const SBreakHit &a = p.lines->breaks[k], &b = p.pixels->breaks[k];
        ASSERT_TRUE(a.address == b.address && a.size == b.size && a.write == b.write) << "blit " << i << " hit " << k;
    }
}

}  // namespace

TEST(BlitLineEngine, MatchesThePixelEngine) {
    LinePair p;
    std::mt19937 rng(31);
    int taken = 0;
    for (int i = 0; i < 2500; ++i) {
        const SJaguarBlitter r = RandomBlit(rng);
        p.Load(r);
        if (!Blit_RunLineEngine(&p.lines->blitter)) {
            const size_t from = offsetof(SJaguarBlitter, A1_BASE);
            EXPECT_EQ(std::memcmp(reinterpret_cast<const u8*>(&p.lines->blitter) + from,
                                  reinterpret_cast<const u8*>(&r) + from, sizeof r - from),
                      0)
                << "refused blit " << i << " changed a register";
            if (i % 50 == 0) {
                ASSERT_TRUE(SameMemory(*p.lines, *p.pixels)) << "refused blit " << i << " drew";
            }
            continue;
        }
        ++taken;
        RunPixelEngineAndCompare(p, r, i);
        if (HasFailure()) break;
    }
    EXPECT_GT(taken, 700);
    EXPECT_TRUE(p.lines->image.GuardsIntact());
}

// Blits of many pixels, where the line engine moves or translates whole stretches of a line at once:
// long lines of every depth, pitch and data selection, windows that overlap either way round.
TEST(BlitLineEngine, LargeBlitsMatchThePixelEngine) {
    LinePair p;
    std::mt19937 rng(33);
    int taken = 0;
    for (int i = 0; i < 400; ++i) {
        SJaguarBlitter r = RandomBlit(rng);
        r.B_COUNT = Count(1 + rng() % 24, 40 + rng() % 400);
        if (rng() % 3 == 0) r.A2_BASE = r.A1_BASE + (rng() % 16) * 2 - 16;  // a few bytes either way
        p.Load(r);
        if (!Blit_RunLineEngine(&p.lines->blitter)) continue;
        ++taken;
        RunPixelEngineAndCompare(p, r, i);
        if (HasFailure()) break;
    }
    EXPECT_GT(taken, 100);
    EXPECT_TRUE(p.lines->image.GuardsIntact());
}

// With debugger marks the lines that touch a marked byte call the debugger exactly as the pixel engine
// does (same addresses, sizes, directions, order); the other lines run straight.
TEST(BlitLineEngine, DebuggerMarksSeeTheSameAccesses) {
    LinePair p;
    for (CJaguarSystem* m : {p.lines.get(), p.pixels.get()}) {
        m->useShadow = true;
        for (u32 a = 0x10000; a < 0x40000; a += 0x1F3) m->shadow[a] = (u8)(2 << (a % 2));
        for (u32 a = 0xF03000; a < 0xF04000; a += 0x101) m->shadow[a] = 6;
    }
    std::mt19937 rng(32);
    int taken = 0, hits = 0;
    for (int i = 0; i < 800; ++i) {
        SJaguarBlitter r = RandomBlit(rng);
        if (rng() % 2) r.A1_BASE = 0x10000 + (rng() % 0x30000);
        if (rng() % 2) r.A2_BASE = 0x10000 + (rng() % 0x30000);
        p.Load(r);
        if (!Blit_RunLineEngine(&p.lines->blitter)) continue;
        ++taken;
        Blit_RunPixelEngine(&p.pixels->blitter);
        ExpectSameBreaks(p, i);
        if (HasFatalFailure()) return;
        hits += (int)p.lines->breaks.size();
        ASSERT_TRUE(SameMemory(*p.lines, *p.pixels)) << "blit " << i;
    }
    EXPECT_GT(taken, 200);
    EXPECT_GT(hits, 100);
}

// Z writes from the source Z register, with Z offsets of 0 (under each pixel's own data), between the
// data phrases and of whole pitches (under the data of a later phrase), reads from under the Z buffer
// and debugger marks: what the line engine takes leaves the same memory, pointers and debugger calls as
// the pixel engine. Z from memory or from the Z lanes and Z comparisons are refused.
TEST(BlitLineEngine, ZWritesMatchThePixelEngine) {
    for (const bool marks : {false, true}) {
        LinePair p;
        if (marks) {
            for (CJaguarSystem* m : {p.lines.get(), p.pixels.get()}) {
                m->useShadow = true;
                for (u32 a = 0x10000; a < 0x40000; a += 0x1F3) m->shadow[a] = (u8)(2 << (a % 2));
            }
        }
        std::mt19937 rng(marks ? 35 : 34);
        int taken = 0, hits = 0;
        for (int i = 0; i < 1200; ++i) {
            SJaguarBlitter r = RandomBlit(rng);
            r.B_CMD = (r.B_CMD & ~(u32)(kBlitCmd_ZBUFF | kBlitCmd_SRCENZ | kBlitCmd_DSTENZ)) | kBlitCmd_DSTWRZ;
            const u32 refused[] = {kBlitCmd_ZBUFF, kBlitCmd_SRCEN | kBlitCmd_SRCENZ, kBlitCmd_DSTENZ, kBlitCmd_ZMODEGT};
            const bool refuse = rng() % 8 == 0;
            if (refuse) r.B_CMD |= refused[rng() % 4];
            if (rng() % 4 == 0) r.B_CMD |= kBlitCmd_SRCENZ;  // without SRCEN: Z still from the register
            r.A1_FLAGS = (r.A1_FLAGS & ~0x1C0u) | (u32)(rng() % 8) << 6;
            r.A2_FLAGS = (r.A2_FLAGS & ~0x1C0u) | (u32)(rng() % 8) << 6;
            if (rng() % 2) r.B_COUNT = Count(1 + rng() % 12, 40 + rng() % 300);
            if (rng() % 4 == 0) r.A2_BASE = r.A1_BASE + (rng() % 32) * 8;  // source under the Z buffer
            if (marks && rng() % 2) r.A1_BASE = 0x10000 + (rng() % 0x30000);
            p.Load(r);
            if (!Blit_RunLineEngine(&p.lines->blitter)) continue;
            EXPECT_FALSE(refuse) << "blit " << i << " cmd " << std::hex << r.B_CMD;
            ++taken;
            RunPixelEngineAndCompare(p, r, i);
            ExpectSameBreaks(p, i);
            if (HasFatalFailure()) return;
            hits += (int)p.lines->breaks.size();
            if (HasFailure()) break;
        }
        EXPECT_GT(taken, 400);
        if (marks) {
            EXPECT_GT(hits, 100);
        }
        EXPECT_TRUE(p.lines->image.GuardsIntact());
    }
}

// The fills and copies the sample programs draw: a 16 bpp phrase-mode pattern fill with a pitch of
// three phrases (also with the Z buffer's phrase between the screen's, cleared by the same blit, and
// with Z under the data), a shaded copy into window 2 and a copy whose window 1 steps by an increment of exactly
// one pixel are taken, and draw what the pixel engine draws; so do copies onto the same window a pixel
// further on (each pixel copies the one just written) or a pixel back, and long shaded copies of every
// depth.
TEST(BlitLineEngine, TakesTheCommonFillsAndCopies) {
    struct Case {
        u32 cmd, a1Flags, a2Flags, count;
        u32 a1Inc = 0, a2Base = 0x148000, a2Pixel = 0x00070002, iinc = 0x00F30000;
    };
    const Case cases[] = {
        {0x00010200, 0x00004223, 0x00011820, Count(20, 320)},
        {0x00010220, 0x00004263, 0x00011818, Count(20, 320)},
        {0x00010220, 0x00004223, 0x00011818, Count(20, 320)},
        {0x00010200, 0x00004420, 0x00004020, Count(16, 384)},
        {0x41802E01, 0x00004420, 0x00004420, Count(12, 327)},
        {0x01800001 | kBlitCmd_DSTEN | kBlitCmd_UPDA1 | kBlitCmd_UPDA2, Flags(5, 0), Flags(5, 0), Count(8, 40)},
        {0x01800201, 0x000342A3, 0x00013020, Count(64, 64), 1, 0x804300},
        {0x01800601, Flags(4, 1), Flags(4, 1), Count(6, 200), 0, 0x100000, 0x00030004},
        {0x01800601, Flags(4, 0), Flags(4, 0), Count(6, 200), 0, 0x100000, 0x00030006},
        {0x41800601, Flags(3, 1), Flags(3, 1), Count(12, 200), 0, 0x100000, 0x00030004},
        // Shaded copies of each depth long enough for the byte maps, shading up and down.
        {0x41800601, Flags(3, 1), Flags(3, 1), Count(12, 200), 0, 0x148000, 0x00070002, 0x9A730000},
        {0x41800601, Flags(4, 0), Flags(4, 1), Count(12, 200), 0, 0x148000, 0x00070002, 0x9A730000},
        {0x41800601, Flags(5, 1), Flags(5, 0), Count(12, 200), 0, 0x148000, 0x00070002, 0x9A730000},
        {0x41800601, Flags(5, 0), Flags(5, 0), Count(12, 200), 0, 0x148000, 0x00070002, 0x6B8D0000},
    };
    for (const Case& c : cases) {
        LinePair p;
        SJaguarBlitter r{};
        r.B_CMD = c.cmd;
        r.A1_FLAGS = c.a1Flags;
        r.A2_FLAGS = c.a2Flags;
        r.A1_INC = c.a1Inc;
        r.A1_BASE = 0x100000;
        r.A2_BASE = c.a2Base;
        r.A1_PIXEL = 0x00030005;
        r.A2_PIXEL = c.a2Pixel;
        r.A1_STEP = 0x0001FEC0;
        r.A2_STEP = 0x0001FEB9;
        r.B_COUNT = c.count;
        r.B_PATD = 0x1234567890ABCDEFull;
        r.B_SRCZ1 = 0x0F1E2D3C4B5A6978ull;
        r.B_IINC = c.iinc;
        p.Load(r);
        ASSERT_TRUE(Blit_RunLineEngine(&p.lines->blitter)) << std::hex << c.cmd;
        Blit_RunPixelEngine(&p.pixels->blitter);
        EXPECT_TRUE(SameMemory(*p.lines, *p.pixels)) << std::hex << c.cmd;
        EXPECT_EQ(p.lines->blitter.A1_PIXEL, p.pixels->blitter.A1_PIXEL);
        EXPECT_EQ(p.lines->blitter.A2_PIXEL, p.pixels->blitter.A2_PIXEL);
    }
}

// Lines that read nothing, whose pixels come from the data registers by the lanes their X chooses: every
// logic function, with and without shading, every pair of depths and phrase modes, both window roles,
// lines starting in every lane and line steps that move the lanes of both windows from line to line
// (the line engine fills such a line with one phrase, built again when the lanes move).
TEST(BlitLineEngine, LinesThatReadNothingMatchThePixelEngine) {
    LinePair p;
    int n = 0;
    for (u32 lfu = 0; lfu < 16; ++lfu) {
        for (u32 depths = 0; depths < 9; ++depths) {
            for (u32 phrases = 0; phrases < 4; ++phrases, ++n) {
                SJaguarBlitter r{};
                r.B_CMD = lfu << 21 | kBlitCmd_UPDA1 | kBlitCmd_UPDA2 | (n % 3 == 0 ? (u32)kBlitCmd_SRCSHADE : 0u) |
                          (n % 2 ? (u32)kBlitCmd_DSTA2 : 0u);
                r.A1_FLAGS = Flags(3 + depths % 3, phrases & 1, (u32)(n % 4));
                r.A2_FLAGS = Flags(3 + depths / 3, (phrases >> 1) & 1, (u32)((n / 4) % 4));
                r.A1_BASE = 0x100000 + 8 * (u32)(n % 5);
                r.A2_BASE = 0x140000;
                r.A1_PIXEL = 0x00030000 | (u32)(n % 8);
                r.A2_PIXEL = 0x00020000 | (u32)((n / 8) % 8);
                r.A1_STEP = 0x00010000 | (u16)(-(s32)(29 + n % 5));
                r.A2_STEP = 0x00010000 | (u16)(-(s32)(30 + n % 3));
                r.B_COUNT = Count(5, 27 + (u32)(n % 13));
                r.B_SRCD = 0x0123456789ABCDEFull;
                r.B_DSTD = 0xF0E1D2C3B4A59687ull;
                r.B_PATD = 0x1234567890ABCDEFull;
                r.B_IINC = 0x00F37000;
                p.Load(r);
                ASSERT_TRUE(Blit_RunLineEngine(&p.lines->blitter)) << "case " << n;
                RunPixelEngineAndCompare(p, r, n);
                if (HasFailure()) return;
            }
        }
    }
}

// Long shaded copies of every depth, whose bytes the line engine translates sixteen at a time: intensity
// steps up and down to the ends of their range and colour steps of every size, lengths that leave a few
// bytes over, and a source a few bytes above or below the destination in the same memory.
TEST(BlitLineEngine, LongShadedCopiesMatchThePixelEngine) {
    const u32 steps[] = {0x00000000, 0x00010000, 0x00FF0000, 0x007F0000, 0x00800000, 0x12340000,
                         0x87A50000, 0xF0810000, 0x0F7F0000, 0x79C60000, 0x9A730000, 0x6B8D0000};
    const s32 offsets[] = {0x48000, 2, -2, 8, -8, 16, -24};
    LinePair p;
    int n = 0;
    for (u32 depth = 3; depth <= 5; ++depth) {
        for (const u32 iinc : steps) {
            for (const s32 offset : offsets) {
                SJaguarBlitter r{};
                r.B_CMD = 0x41800601 | (n % 2 ? (u32)kBlitCmd_DSTA2 : 0u);
                r.A1_FLAGS = Flags(depth, n % 3 == 0 ? 0 : 1);
                r.A2_FLAGS = Flags(depth, n % 5 == 0 ? 0 : 1);
                r.A1_BASE = 0x100000;
                r.A2_BASE = (u32)(0x100000 + offset);
                r.A1_PIXEL = 0x00030000 | (u32)(n % 7);
                r.A2_PIXEL = 0x00030000 | (u32)(n % 5);
                r.A1_STEP = 0x00010000 | (u16)(-(s32)(171 + n % 9));
                r.A2_STEP = r.A1_STEP;
                r.B_COUNT = Count(12, 171 + (u32)(n % 9));
                r.B_IINC = iinc;
                p.Load(r);
                ASSERT_TRUE(Blit_RunLineEngine(&p.lines->blitter)) << "case " << n;
                RunPixelEngineAndCompare(p, r, n);
                if (HasFailure()) return;
                ++n;
            }
        }
    }
}

// The pixel engines built for one command (the one-colour lines and points, the text blits) against the
// engine of the same mode key that reads the command at run time: random register sets around the modes
// those commands come with (every window role, depth and phrase mode, pixel steps by flags and by
// fractional increments, masks, line steps, bases near the edges of DRAM and of the address space, DRAM
// wrap, clipped destinations, debugger marks) must leave the same memory, pointers and debugger calls.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "blit_test_util.h"
#include "blitter/blit_cmd.h"
#include "blitter/blit_lines.h"

using namespace blittest;

namespace {

struct EnginePair {
    std::unique_ptr<CJaguarSystem> built = MakeMachine(), general = MakeMachine();

    explicit EnginePair(bool marks) {
        std::mt19937 rng(7);
        for (u32 i = 0; i < kJagDramEnd; ++i) built->image[i] = (u8)rng();
        for (u32 i = kJagIoStart; i < kJagImageBytes; ++i) built->image[i] = (u8)rng();
        for (u32 i = 0x800000; i < 0x810000; ++i) built->image[i] = (u8)rng();
        // Text is mostly zero bits: a font area of sparse bytes.
        for (u32 i = 0x40000; i < 0x48000; ++i) built->image[i] = rng() % 3 ? 0 : (u8)rng();
        general->image = built->image;
        if (marks) {
            for (CJaguarSystem* m : {built.get(), general.get()}) {
                m->useShadow = true;
                for (u32 a = 0x10000; a < 0x48000; a += 0x1F3) m->shadow[a] = (u8)(2 << (a % 2));
                for (u32 a = 0xF03000; a < 0xF04000; a += 0x101) m->shadow[a] = 6;
            }
        }
    }

    void Load(const SJaguarBlitter& regs) {
        for (CJaguarSystem* m : {built.get(), general.get()}) {
            const SBlitHost* owner = m->blitter.host;
            m->blitter = regs;
            m->blitter.host = owner;
            m->breaks.clear();
        }
    }
};

bool SameImage(const CJaguarSystem& a, const CJaguarSystem& b) {
    return std::memcmp(a.image.data(), b.image.data(), kJagDramEnd) == 0 &&
           std::memcmp(a.image.data() + kJagIoStart, b.image.data() + kJagIoStart, kJagImageBytes - kJagIoStart) == 0;
}

u32 AnyBase(std::mt19937& rng) {
    switch (rng() % 12) {
        case 0: return 0xF03000 + (rng() % 0x800) * 2;  // GPU RAM
        case 1: return 0x1FF000 + (rng() % 0x1000);     // runs over the end of DRAM
        case 2: return 0xFFF000 + (rng() % 0x1000);     // runs over the end of the space
        case 3: return 0x800000 + (rng() % 0x1000) * 8;  // cartridge: read, never written
        case 4: return 0xFFFF0000u + (rng() % 0x1000) * 8;  // folds onto DRAM
        case 5: return 0x01000000u | (rng() % 0x1000) * 8;  // clips every pixel as a destination
        case 6:
        case 7: return 0x40000 + (rng() % 0x1000) * 8;  // the font area
        default: return rng() % 0x200000;
    }
}

u32 AnyFlags(std::mt19937& rng, bool destination) {
    const u32 psize = destination ? 3 + rng() % 5 : rng() % 8;
    return (rng() % 4) | psize << 3 | (u32)(rng() % 4) << 9 | (u32)(2 + rng() % 8) << 11 | (u32)(rng() % 4) << 16 |
           (rng() % 6 == 0 ? (u32)kBlitFlag_YS : 0u) | (rng() % 6 == 0 ? (u32)kBlitFlag_XS : 0u) |
           (rng() % 8 == 0 ? (u32)kBlitFlag_YADD : 0u) | (rng() % 8 == 0 ? (u32)kBlitFlag_MASK : 0u) |
           (u32)(rng() % 8) << 6;
}

// text: mostly the form Blit_RunGlyphLines takes (window 1 the destination, both windows one pixel to the
// right, a source of 2 to 8 bits), now and then one bit off it.
SJaguarBlitter AnyBlit(std::mt19937& rng, u32 cmd, bool text = false) {
    SJaguarBlitter r{};
    const bool dstA2 = !text && rng() % 4 == 0;
    r.B_CMD = cmd | (dstA2 ? (u32)kBlitCmd_DSTA2 : 0u);
    r.A1_BASE = AnyBase(rng);
    r.A2_BASE = rng() % 4 == 0 ? r.A1_BASE + (rng() % 64) * 2 : AnyBase(rng);
    r.A1_FLAGS = AnyFlags(rng, !dstA2);
    r.A2_FLAGS = AnyFlags(rng, dstA2);
    const u32 x1 = rng() % 8 == 0 ? 0xFFF0 + rng() % 16 : rng() % 300;
    const u32 x2 = rng() % 8 == 0 ? 0xFFF0 + rng() % 16 : rng() % 300;
    const u32 y1 = rng() % 10 == 0 ? 0x8000 | (u32)rng() : rng() % 80;
    const u32 y2 = rng() % 10 == 0 ? 0x8000 | (u32)rng() : rng() % 80;
    r.A1_PIXEL = (y1 & 0xFFFF) << 16 | x1;
    r.A2_PIXEL = (y2 & 0xFFFF) << 16 | x2;
    r.A1_FPIXEL = (u32)rng();
    r.A1_STEP = (u32)(1 + rng() % 3) << 16 | (u16)(-(s32)(rng() % 20));
    r.A1_FSTEP = (u32)rng();
    r.A2_STEP = (u32)(1 + rng() % 3) << 16 | (u16)(-(s32)(rng() % 20));
    // Increments of a line drawing: under one pixel in X or Y, either way.
    const u32 fx = rng() % 0x10000, fy = rng() % 0x10000;
    r.A1_INC = (rng() % 2 ? 0xFFFF0000u : 0u) | (rng() % 2 ? 0xFFFFu : 0u);
    r.A1_FINC = fy << 16 | fx;
    if (rng() % 4 == 0) {
        r.A1_INC = (u32)rng();
        r.A1_FINC = (u32)rng();
    }
    r.A2_MASK = (u32)rng();
    r.A1_CLIP = (u32)rng() & 0x7FFF7FFF;
    r.B_COUNT = Count(rng() % 14, rng() % 10 == 0 ? 0 : rng() % 40);
    if (text) {
        r.A1_FLAGS = (r.A1_FLAGS & ~(0x30000u | kBlitFlag_XS | kBlitFlag_YADD)) | 0x10000u;
        r.A2_FLAGS = (r.A2_FLAGS & ~(0x30038u | kBlitFlag_XS | kBlitFlag_MASK)) | 0x10000u | (1 + rng() % 3) << 3;
        const u32 off[] = {0x20000u, kBlitFlag_XS, kBlitFlag_YADD};
        if (rng() % 12 == 0) r.A1_FLAGS ^= off[rng() % 3];
        if (rng() % 12 == 0) r.A2_FLAGS ^= rng() % 2 ? (u32)kBlitFlag_MASK : 0x38u;
        if (rng() % 6 == 0) r.B_COUNT = Count(1 + rng() % 4, 100 + rng() % 500);  // lines of many sources
        if (rng() % 3 == 0) r.A1_BASE = 0x40000 + (rng() % 0x1000) * 8;         // over the font
    }
    r.B_SRCD = (u64)rng() << 32 | rng();
    r.B_DSTD = (u64)rng() << 32 | rng();
    r.B_PATD = (u64)rng() << 32 | rng();
    r.B_SRCZ1 = (u64)rng() << 32 | rng();
    r.B_SRCZ2 = (u64)rng() << 32 | rng();
    r.B_IINC = (u32)rng();
    r.B_ZINC = (u32)rng();
    return r;
}

}  // namespace

TEST(BlitCommandEngines, DrawWhatTheGeneralEngineDraws) {
    struct Kind {
        u32 cmd;
        bool text;
    };
    for (const bool marks : {false, true}) {
        for (const Kind kind : {Kind{blit::kCmdPatternPoints, false}, Kind{blit::kCmdGlyphs, false},
                                Kind{blit::kCmdGlyphs, true}}) {
            const u32 cmd = kind.cmd;
            EnginePair p(marks);
            std::mt19937 rng(cmd ^ (marks ? 77u : 11u) ^ (kind.text ? 5u : 0u));
            int built = 0, hits = 0, lines = 0;
            for (int i = 0; i < 3000; ++i) {
                const SJaguarBlitter r = AnyBlit(rng, cmd, kind.text);
                p.Load(r);
                const u32 key = Blit_LoopKey(&r);
                const FnBlitPixelEngine engine = Blit_CommandEngine(r.B_CMD, key);
                const u32 dstDepth = Blit_FlagPsize((r.B_CMD & kBlitCmd_DSTA2) ? r.A2_FLAGS : r.A1_FLAGS);
                ASSERT_EQ(engine != nullptr, dstDepth >= 3) << "cmd " << std::hex << r.B_CMD << " key " << key;
                ASSERT_NE(engine, kBlitPixelLoops[key]);
                // As a blit's start runs them: the text lines where they take the blit.
                if (Blit_RunGlyphLines(&p.built->blitter)) ++lines;
                else Blit_RunPixelEngine(&p.built->blitter);
                kBlitPixelLoops[key](&p.general->blitter);
                ++built;
                const SJaguarBlitter &a = p.built->blitter, &b = p.general->blitter;
                ASSERT_TRUE(a.A1_PIXEL == b.A1_PIXEL && a.A1_FPIXEL == b.A1_FPIXEL && a.A2_PIXEL == b.A2_PIXEL)
                    << "blit " << i << " cmd " << std::hex << r.B_CMD << " flags " << r.A1_FLAGS << "/" << r.A2_FLAGS;
                ASSERT_TRUE(SameImage(*p.built, *p.general))
                    << "blit " << i << " cmd " << std::hex << r.B_CMD << " flags " << r.A1_FLAGS << "/" << r.A2_FLAGS
                    << " bases " << r.A1_BASE << "/" << r.A2_BASE << " count " << r.B_COUNT;
                ASSERT_EQ(p.built->breaks.size(), p.general->breaks.size()) << "blit " << i;
                for (size_t k = 0; k < p.built->breaks.size(); ++k) {
                    const SBreakHit &x = p.built->breaks[k], &y = p.general->breaks[k];
                    ASSERT_TRUE(x.address == y.address && x.size == y.size && x.write == y.write)
                        << "blit " << i << " hit " << k;
                }
                hits += (int)p.built->breaks.size();
            }
            EXPECT_GT(built, 2000);
            if (kind.text) {
                EXPECT_GT(lines, 1500);
            }
            if (marks) {
                EXPECT_GT(hits, 50);
            }
            EXPECT_TRUE(p.built->image.GuardsIntact());
        }
    }
}

// The same commands with any other bit more keep the engine that reads the command; DSTA2 only swaps the
// windows' roles.
TEST(BlitCommandEngines, OnlyTheirOwnCommands) {
    const u32 key = 0x38;  // window 1 at 16 bpp, window 2 at 8 bpp, pixel mode
    EXPECT_NE(Blit_CommandEngine(blit::kCmdPatternPoints, key), nullptr);
    EXPECT_NE(Blit_CommandEngine(blit::kCmdGlyphs, key | 1u << 11), nullptr);
    EXPECT_NE(Blit_CommandEngine(blit::kCmdPatternPoints | kBlitCmd_DSTA2, key | 1), nullptr);
    EXPECT_NE(Blit_CommandEngine(blit::kCmdGlyphs | kBlitCmd_DSTA2, key | 1 | 1u << 11), nullptr);
    for (u32 bit = 0; bit < 32; ++bit) {
        if (bit == 11) continue;  // DSTA2
        for (const u32 cmd : {blit::kCmdPatternPoints, blit::kCmdGlyphs}) {
            if (cmd & (1u << bit)) continue;
            EXPECT_EQ(Blit_CommandEngine(cmd | 1u << bit, key | (cmd & kBlitCmd_BCOMPEN ? 1u << 11 : 0u)), nullptr)
                << std::hex << (cmd | 1u << bit);
        }
    }
}

// The fast copy and fast fill against the general engine, the bounds of both, the address span for
// the blit capture, and random register sets under the sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "blit_test_util.h"

using namespace blittest;

namespace {

// ExpectSame compares this many bytes from address 0, and the constructor fills the same range
// with random data.
constexpr u32 kCompareBytes = 0x200000;

// Two machines with the same memory: one runs Blit_Start (fast paths), the other the general engine.
struct Pair {
    std::unique_ptr<CJaguarSystem> fast = MakeMachine(), general = MakeMachine();
    // Counts the blits that reach blitHook; Run compares it before and after to tell which path
    // was taken.
    u32 generalCalls = 0;

    // The seed is fixed, so each run of a test sees the same memory. Memory is set up once and
    // carries over from blit to blit.
    Pair() {
        std::mt19937 rng(7);
        for (u32 i = 0; i < kCompareBytes; ++i) fast->image[i] = (u8)rng();
        for (u32 i = 0xF03000; i < 0xF04000; ++i) fast->image[i] = (u8)rng();
        general->image = fast->image;
        fast->machineFlags = kBlitHostFlag_NoBlitTiming;
        // The hook captures this, so a Pair must stay at the address where it was built. Returning
        // false lets the general engine go on with the blit.
        fast->blitHook = [this](SJaguarBlitter*) {
            ++generalCalls;
            return false;
        };
    }

    // Answers whether the fast machine took a fast path.
    bool Run(const SJaguarBlitter& regs) {
        const u32 before = generalCalls;
        for (CJaguarSystem* m : {fast.get(), general.get()}) {
            // Assigning the whole register set also overwrites the host pointer, so each machine's
            // own pointer is kept and put back; otherwise both would hold the one in regs.
            const SBlitHost* owner = m->blitter.host;
            m->blitter = regs;
            m->blitter.host = owner;
        }
        Blit_Start(&fast->blitter);
        Blit_RunPixelEngine(&general->blitter);
        return generalCalls == before;
    }

    // Compares the first 2 MB and the 4 KB at 0xF03000. A stray write anywhere else goes unnoticed
    // here.
    void ExpectSame(const char* what, int i, bool pointers = true) {
        if (pointers) {
            EXPECT_EQ(fast->blitter.A1_PIXEL, general->blitter.A1_PIXEL) << what << i;
            EXPECT_EQ(fast->blitter.A1_FPIXEL, general->blitter.A1_FPIXEL) << what << i;
            EXPECT_EQ(fast->blitter.A2_PIXEL, general->blitter.A2_PIXEL) << what << i;
        }
        EXPECT_EQ(std::memcmp(fast->image.data(), general->image.data(), kCompareBytes), 0) << what << i;
        EXPECT_EQ(std::memcmp(fast->image.data() + 0xF03000, general->image.data() + 0xF03000, 0x1000), 0)
            << what << i;
    }
};

// Bits 9-10 hold a fraction m and bits 11-14 an exponent e, for a width of (4 + m) / 4 * 2^e
// pixels: here from 16 (m 0, e 4) to 1792 (m 3, e 10).
u32 RandomWidthFlags(std::mt19937& rng) { return (u32)(rng() % 4) << 9 | (u32)(4 + rng() % 7) << 11; }

}  // namespace

TEST(BlitFastPaths, FastCopyMatchesTheGeneralEngine) {
    Pair p;
    std::mt19937 rng(11);
    int taken = 0;
    for (int i = 0; i < 300; ++i) {
        SJaguarBlitter r{};
        const u32 psize = 3 + rng() % 3;
        const bool phrase = rng() % 2;
        const u32 w = RandomWidthFlags(rng);
        // A base under 0x100000 plus 63 lines of 1792 four-byte pixels (451584 bytes) and the line
        // itself ends below kCompareBytes, so every destination byte is compared.
        r.A1_BASE = (rng() % 0x100000) & ~7u;
        r.A2_BASE = i % 10 == 0 ? 0xF03000 : (rng() % 0x100000) & ~7u;
        u32 xadd1 = phrase ? 0 : (rng() % 2 ? 1 : 3), xadd2 = phrase ? 0 : (rng() % 2 ? 1 : 3);
        r.A1_FLAGS = psize << 3 | w | xadd1 << 16;
        r.A2_FLAGS = psize << 3 | RandomWidthFlags(rng) | xadd2 << 16;
        r.A1_INC = 1;  // X + 1 for XADD 3
        r.A1_PIXEL = (u32)(rng() % 64) << 16 | (u32)(rng() % 200);
        r.A1_FPIXEL = (u32)rng();
        r.A2_PIXEL = (u32)(rng() % 64) << 16 | (u32)(rng() % 200);
        r.B_COUNT = Count(1, 2 + rng() % 300);
        r.B_CMD = 0x01800001 | (rng() % 4 == 0 ? (u32)kBlitCmd_SRCENX : 0u);
        if (i % 25 == 0) r.A2_PIXEL |= 0xFFFF;  // X passing 0xFFFF is left to the engine
        const bool took = p.Run(r);
        taken += took;
        // The block move leaves both pointers at X plus the count, Y and fractions unchanged; the engine
        // aligns them to the next phrase at the line end, so in phrase mode only the memory is compared.
        if (took) {
            // Only the low half of the pointer moves, and the mask keeps a carry out of Y:
            // 0x00050010 with n = 0x20 gives 0x00050030.
            const u32 n = r.B_COUNT & 0xFFFF;
            EXPECT_EQ(p.fast->blitter.A1_PIXEL, (r.A1_PIXEL & 0xFFFF0000) | ((r.A1_PIXEL + n) & 0xFFFF)) << i;
            EXPECT_EQ(p.fast->blitter.A1_FPIXEL, r.A1_FPIXEL) << i;
            EXPECT_EQ(p.fast->blitter.A2_PIXEL, (r.A2_PIXEL & 0xFFFF0000) | ((r.A2_PIXEL + n) & 0xFFFF)) << i;
        }
        p.ExpectSame("copy ", i, !(took && phrase));
        // Both images carry over to the next blit, so one difference would be reported again by
        // the later comparisons.
        if (HasFailure()) break;
    }
    // Without this bound the test would also pass if every blit fell back to the general engine.
    EXPECT_GT(taken, 150);
}

TEST(BlitFastPaths, FastFillMatchesTheGeneralEngine) {
    Pair p;
    std::mt19937 rng(12);
    int taken = 0;
    for (int i = 0; i < 300; ++i) {
        SJaguarBlitter r{};
        const u32 psize = 3 + rng() % 3;
        const bool phrase = rng() % 2;
        r.A1_BASE = i % 10 == 0 ? 0xF03000 + ((rng() % 0x100) & ~7u) : (rng() % 0x100000) & ~7u;
        r.A1_FLAGS = psize << 3 | RandomWidthFlags(rng) | (phrase ? 0u : 1u << 16);
        r.A2_FLAGS = (u32)rng() & ~(0xFFu << 24);
        r.A1_PIXEL = (u32)(rng() % 32) << 16 | (u32)(rng() % 100);
        r.A1_FPIXEL = (u32)rng();
        // Y + 1 and X back by 0 to 63: a step of 5 gives 0x0001FFFB. The cast to u16 keeps the
        // sign bits out of the Y half.
        r.A1_STEP = 0x00010000 | (u16)(-(s32)(rng() % 64));
        // Zero lines and zero pixels both occur, and the two machines must agree on them too.
        r.B_COUNT = Count(rng() % 24, rng() % 8 == 0 ? 0 : 1 + rng() % 120);
        const u8 byte = (u8)rng();
        // The product repeats the byte in all eight lanes: 0x5A becomes 0x5A5A5A5A5A5A5A5A.
        r.B_PATD = 0x0101010101010101ull * byte;
        if (i % 7 == 0) r.B_PATD ^= 0x100;  // not one repeated byte
        // Comes after the base chosen above and replaces it, so at i = 0, 110 and 220 cartridge
        // space wins over 0xF03000.
        if (i % 11 == 0) r.A1_BASE = 0x00C00000 + ((rng() % 0x1000) & ~7u);  // cartridge space: only the pointers move
        r.B_CMD = 0x00010200;
        taken += p.Run(r);
        p.ExpectSame("fill ", i);
        if (HasFailure()) break;
    }
    EXPECT_GT(taken, 150);
}

TEST(BlitFastPaths, CopyIntoCartridgeSpaceOnlyAdvancesPointers) {
    auto m = MakeMachine();
    m->image[0x900000] = 0x5A;
    SJaguarBlitter& b = m->blitter;
    b.A1_BASE = 0x900000;
    b.A2_BASE = 0x1000;
    b.A1_FLAGS = Flags(4, 1);
    b.A2_FLAGS = Flags(4, 1);
    b.A1_PIXEL = 3;
    b.A2_PIXEL = 5;
    // Source pixel 5 at two bytes each lies at offset 10; if it were written, it would land at
    // destination pixel 3, offset 6, which is checked below.
    m->image[0x1000 + 10] = 0x77;
    b.B_COUNT = Count(1, 10);
    // Writing the command register starts the blit, so the other registers must be set before it.
    BlitWrite32(m.get(), kB_CMD, 0x01800001);
    EXPECT_EQ(m->image[0x900000 + 6], 0);
    EXPECT_EQ(m->image[0x900000], 0x5A);
    EXPECT_EQ(b.A1_PIXEL, 13u);
    EXPECT_EQ(b.A2_PIXEL, 15u);
}

TEST(BlitFastPaths, FillNearTheTopOfMemoryStaysInTheImage) {
    // A fill whose lines pass 0xFFFFFF: the fast fill refuses it and the engine wraps to 24 bits.
    auto m = MakeMachine();
    u32 engineRuns = 0;
    m->blitHook = [&](SJaguarBlitter*) {
        ++engineRuns;
        return false;
    };
    SJaguarBlitter& b = m->blitter;
    b.A1_BASE = 0xF03000;
    b.A1_FLAGS = Flags(5, 1, 3 << 9, 15);  // 57344 pixels wide
    b.A1_PIXEL = 0x0FFF0100;
    b.A1_STEP = 0x0001FE00;
    b.B_PATD = 0x4141414141414141ull;
    b.B_COUNT = Count(4, 0x200);
    BlitWrite32(m.get(), kB_CMD, 0x00010200);
    EXPECT_EQ(engineRuns, 1u);

    // The same for the fast copy of a long line ending past the image.
    b.A1_BASE = 0xF03000;
    b.A2_BASE = 0xF03000;
    b.A1_FLAGS = Flags(5, 1, 3 << 9, 15);
    b.A2_FLAGS = Flags(5, 1, 3 << 9, 15);
    b.A1_PIXEL = 0x0FFF0000;
    b.A2_PIXEL = 0x0FFF0000;
    b.B_COUNT = Count(1, 0x800);
    BlitWrite32(m.get(), kB_CMD, 0x01800001);
    // The count runs on from the fill, so 2 means that the copy went to the engine as well.
    EXPECT_EQ(engineRuns, 2u);
}

TEST(BlitAddressRange, ReportsBaseAndFinalAddress) {
    SJaguarBlitter r{};
    r.A1_BASE = 0x10000;
    r.A2_BASE = 0x20000;
    r.A1_FLAGS = Flags(4, 1);
    r.A2_FLAGS = Flags(4, 1);
    r.B_COUNT = Count(2, 4);
    r.A1_STEP = 0x0001FFFC;
    r.B_CMD = kBlitCmd_PATDSEL | kBlitCmd_UPDA1;
    u32 sf, sl, df, dl;
    Blit_GetAddressRange(&sf, &sl, &df, &dl, &r);
    // The command does not read a source yet, which is reported as all ones in both source
    // addresses.
    EXPECT_EQ(sf, 0xFFFFFFFFu);
    EXPECT_EQ(sl, 0xFFFFFFFFu);
    EXPECT_EQ(df, 0x10000u);
    // Each line adds 4 to X and the step takes 4 off, while Y goes up by one per line.
    EXPECT_EQ(dl, 0x10000u + 2 * 64 * 2);  // X 0, Y 2
    r.B_CMD |= kBlitCmd_SRCEN;
    Blit_GetAddressRange(&sf, &sl, &df, &dl, &r);
    EXPECT_EQ(sf, 0x20000u);
    EXPECT_EQ(sl, 0x20000u + 8 * 2);  // X 8 after two lines without a step

    // It agrees with the pointers the engine writes back.
    auto m = MakeMachine();
    m->blitter = r;
    // r carries no host, so the machine's own is set again before the engine runs.
    m->blitter.host = &m->host;
    m->blitter.A2_FLAGS = Flags(4, 0);
    m->blitter.A1_FLAGS = Flags(4, 0);
    m->blitter.A1_PIXEL = 1;
    // Must come before the engine, which writes the final pointers back into the registers this
    // call reads.
    Blit_GetAddressRange(&sf, &sl, &df, &dl, &m->blitter);
    Blit_RunPixelEngine(&m->blitter);
    const u32 x1 = m->blitter.A1_PIXEL & 0xFFFF, y1 = m->blitter.A1_PIXEL >> 16;
    const u32 x2 = m->blitter.A2_PIXEL & 0xFFFF;
    EXPECT_EQ(dl, 0x10000u + (y1 * 64 + x1) * 2);
    EXPECT_EQ(sl, 0x20000u + x2 * 2);
}

TEST(BlitFuzz, RandomRegisterSetsStayInsideTheImage) {
    auto m = MakeMachine();
    m->useShadow = true;
    std::mt19937 rng(99);
    const u32 bases[] = {0x0, 0x1FFFF8, 0x7FFFF8, 0x800000, 0xDFFEF8, 0xF03000, 0xF0B000, 0xF23000, 0xFFFFF8,
                         0xFFE00000, 0xFF000000, 0x01000000};
    // 6 is the read flag 2 plus the write flag 4, set on the first byte of each phrase in the
    // first 4 KB.
    for (u32 i = 0; i < 0x1000; i += 8) m->shadow[i] = 6;
    for (int i = 0; i < 3000; ++i) {
        SJaguarBlitter& b = m->blitter;
        // Listing the members leaves the host pointer out of the random values.
        u32 SJaguarBlitter::*const regs[16] = {
            &SJaguarBlitter::A1_BASE,  &SJaguarBlitter::A1_FLAGS, &SJaguarBlitter::A1_CLIP, &SJaguarBlitter::A1_PIXEL,
            &SJaguarBlitter::A1_STEP,  &SJaguarBlitter::A1_FSTEP, &SJaguarBlitter::A1_FPIXEL, &SJaguarBlitter::A1_INC,
            &SJaguarBlitter::A1_FINC,  &SJaguarBlitter::A2_BASE,  &SJaguarBlitter::A2_FLAGS, &SJaguarBlitter::A2_MASK,
            &SJaguarBlitter::A2_PIXEL, &SJaguarBlitter::A2_STEP,  &SJaguarBlitter::B_CMD,    &SJaguarBlitter::B_COUNT};
        for (auto reg : regs) b.*reg = (u32)rng();
        b.B_SRCD = (u64)rng() << 32 | rng();
        b.B_DSTD = (u64)rng() << 32 | rng();
        b.B_DSTZ = (u64)rng() << 32 | rng();
        b.B_SRCZ1 = (u64)rng() << 32 | rng();
        b.B_SRCZ2 = (u64)rng() << 32 | rng();
        b.B_PATD = (u64)rng() << 32 | rng();
        b.B_IINC = (u32)rng();
        b.B_ZINC = (u32)rng();
        if (rng() % 2) b.A1_BASE = bases[rng() % 12] + (rng() % 64) * 8;
        if (rng() % 2) b.A2_BASE = bases[rng() % 12] + (rng() % 64) * 8;
        // A random 32-bit command would hardly ever equal one of these two, so the fast paths
        // would go almost untried.
        if (rng() % 4 == 0) b.B_CMD = rng() % 2 ? 0x01800001 : 0x00010200;
        // Replaces the random count, keeping a blit to at most 7 lines of 47 pixels.
        b.B_COUNT = Count(rng() % 8, rng() % 48);
        b.readCost = (s32)(rng() % 8);
        b.endTimeMode = (s32)(rng() % 4);
        m->blitter.opBusFactor = (s32)(rng() % 3);
        m->linePixels = (s32)(rng() % 400);
        u32 sf, sl, df, dl;
        // The results are not compared; the call is there to run on random registers under the
        // sanitizers.
        Blit_GetAddressRange(&sf, &sl, &df, &dl, &b);
        Blit_Start(&m->blitter);
        ASSERT_EQ(b.host, &m->host);
        ASSERT_TRUE(m->image.GuardsIntact()) << "blit " << i << " wrote outside the image";
    }
    // Hits gather over all the blits, so an empty list would mean that the marks were never
    // reached.
    EXPECT_FALSE(m->breaks.empty());
}

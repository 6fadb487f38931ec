// The object processor's line renderers: depths, clipping, reflection, scaling, CLUT, TRANS, RMW and
// the contiguous 16-bpp copies against the general template.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "op_test_util.h"

using namespace optest;

namespace {

// Sits well clear of image offset 0, so a renderer that ignored the data address would read other
// bytes than the ones a test stores here.
constexpr u32 kRenderData = 0x4000;

struct Fixture {
    std::unique_ptr<CJaguarSystem> m = MakeMachine();
    // Both bytes of the 0xEEEE filler are equal, so an untouched unit compares the same whether it
    // is read natively or through At().
    std::vector<u16> lb = std::vector<u16>(4096, 0xEEEE);

    Fixture() { FillClut(m.get()); }

    // Renders with the table's renderer for the phrases; unit values are read back big-endian.
    void Draw(u64 p1, s32 start, s32 limit, u64 p2 = 0, u32 data = kRenderData) {
        // A nonzero p2 turns the object into a scaled one, both in the type field of the first
        // phrase and in the renderer slot. Zero therefore cannot be passed as a scaled object's
        // third phrase.
        const u64 p0 = Phrase0(p2 ? 1 : 0, 0, 1, 0, data);
        kOpLineRenderers[Op_RendererSlot(p1, p2 != 0)](lb.data(), start, limit, m->image.data(), p0, p1, p2);
    }
    // Going through bytes gives the same value on hosts of either byte order, since the renderers
    // store units big-endian.
    u16 At(u32 pos) const {
        const u8* b = reinterpret_cast<const u8*>(lb.data() + pos);
        return (u16)(b[0] << 8 | b[1]);
    }
    void Set(u32 pos, u16 v) {
        u8* b = reinterpret_cast<u8*>(lb.data() + pos);
        b[0] = (u8)(v >> 8);
        b[1] = (u8)v;
    }
};

}  // namespace

TEST(OpRender, NothingForZeroWidthOrInvalidDepth) {
    // The first phrase has a valid depth but a width of zero; the other two have four phrases of
    // data but depth codes 6 and 7.
    for (u64 p1 : {Phrase1(0, 4, 1, 1, 0), Phrase1(0, 6, 1, 1, 4), Phrase1(0, 7, 1, 1, 4)}) {
        Fixture f;
        f.m->Put64(kRenderData, 0x1111222233334444ull);
        f.Draw(p1, 0, 100);
        for (u32 i = 0; i < 200; ++i) ASSERT_EQ(f.lb[i], 0xEEEE) << i;
    }
    // Both invalid depths share one renderer, even with a further slot bit (64) set. Slot bit 0x80
    // selects RMW, which changes the renderer at depth 4 but not at depth 5.
    EXPECT_EQ(kOpLineRenderers[6], kOpLineRenderers[7 + 64]);
    EXPECT_EQ(kOpLineRenderers[5 | 0x80], kOpLineRenderers[5]);  // RMW ignored at 24 bpp
    EXPECT_NE(kOpLineRenderers[4 | 0x80], kOpLineRenderers[4]);
}

TEST(OpRender, EightBitClippedAtTheLeftStartsWithItsFourthPixel) {
    Fixture f;
    for (u32 i = 0; i < 8; ++i) f.m->image[kRenderData + i] = (u8)(10 + i);
    f.Draw(Phrase1(-3, 3, 1, 1, 1), 10, 100);
    // With start 10 and X -3 the object begins at position 7. Pixels 0 to 2 would land on 7, 8 and
    // 9 and are clipped, so position 10 shows pixel 3, value 13, through CLUT entry 0x1000 + 13.
    // Pixel 7 ends the object at position 14.
    EXPECT_EQ(f.At(10), 0x1000 + 13);
    EXPECT_EQ(f.At(14), 0x1000 + 17);
    EXPECT_EQ(f.At(15), 0xEEEE);
    EXPECT_EQ(f.At(9), 0xEEEE);
}

TEST(OpRender, RightClipAndReflection) {
    Fixture f;
    for (u32 i = 0; i < 16; ++i) f.m->Put16(kRenderData + 2 * i, (u16)(0x100 + i));
    // 16 pixels at X 10 with the limit at 20: positions 10..19 only.
    f.Draw(Phrase1(10, 4, 1, 1, 4), 0, 20);
    EXPECT_EQ(f.At(10), 0x100);
    EXPECT_EQ(f.At(19), 0x109);
    EXPECT_EQ(f.At(20), 0xEEEE);

    // Reflected: the first pixel lands at start + XPOS and the object extends to the left.
    Fixture r;
    for (u32 i = 0; i < 4; ++i) r.m->Put16(kRenderData + 2 * i, (u16)(0x200 + i));
    // Four pixels run down from position 10 to 7, so 6 and 11 on either side must stay untouched.
    r.Draw(Phrase1(10, 4, 1, 1, 1, kReflect), 0, 100);
    EXPECT_EQ(r.At(10), 0x200);
    EXPECT_EQ(r.At(7), 0x203);
    EXPECT_EQ(r.At(6), 0xEEEE);
    EXPECT_EQ(r.At(11), 0xEEEE);

    // Reflected and cut at the right: the limit position itself is written first.
    Fixture c;
    for (u32 i = 0; i < 4; ++i) c.m->Put16(kRenderData + 2 * i, (u16)(0x300 + i));
    c.Draw(Phrase1(12, 4, 1, 1, 1, kReflect), 0, 10);
    // Pixels 0 and 1 would land on 12 and 11, beyond the limit, which leaves pixel 2 for position
    // 10 and pixel 3 for 9. The limit is inclusive here, unlike in the unreflected case above,
    // where position 20 stays untouched.
    EXPECT_EQ(c.At(10), 0x302);
    EXPECT_EQ(c.At(9), 0x303);
    EXPECT_EQ(c.At(8), 0xEEEE);

    // Reflected with XPOS 0 draws nothing.
    Fixture z;
    z.Draw(Phrase1(0, 4, 1, 1, 1, kReflect), 0, 100);
    for (u32 i = 0; i < 200; ++i) ASSERT_EQ(z.lb[i], 0xEEEE);
}

TEST(OpRender, ClutIndexAndTransparency) {
    Fixture f;
    f.m->image[kRenderData] = 0x01;
    f.m->image[kRenderData + 1] = 0x23;  // 4-bpp pixels 0, 1, 2, 3
    // INDEX supplies the bits above the pixel: 0x25 shifted left once is 0x4A, its low four bits
    // give way to the 4-bpp pixel, and pixel 3 reads entry 0x43.
    f.Draw(Phrase1(0, 2, 1, 1, 1, 0, 0x25), 0, 100);
    EXPECT_EQ(f.At(3), 0x1000 + 0x43);
    EXPECT_EQ(f.At(0), 0x1000 + 0x40);

    Fixture t;
    t.m->image[kRenderData] = 0x00;
    t.m->image[kRenderData + 1] = 0x05;
    t.Draw(Phrase1(0, 3, 1, 1, 1, kTrans), 0, 100);
    EXPECT_EQ(t.At(0), 0xEEEE);  // CLUT entry 0 is 0x1000, but pixel 0 is transparent
    EXPECT_EQ(t.At(1), 0x1005);

    // 1 and 2 bpp take the INDEX bits above the pixel.
    Fixture b;
    b.m->image[kRenderData] = 0x80;
    // The byte 0x80 holds a set pixel followed by clear ones. INDEX 0x7F shifted left is 0xFE, so
    // the first two pixels select entries 0xFF and 0xFE.
    b.Draw(Phrase1(0, 0, 1, 1, 1, 0, 0x7F), 0, 100);
    EXPECT_EQ(b.At(0), 0x1000 + 0xFF);
    EXPECT_EQ(b.At(1), 0x1000 + 0xFE);
}

TEST(OpRender, ReadModifyWriteAddsFieldsWithClamping) {
    // The value is split into two signed nibbles and a signed low byte, each added to its own
    // field and clamped without carrying over. 0xF0F0 + 0x2211: F + 2 stays F, 0 + 2 is 2, F0 + 11
    // stops at FF. 0x0505 + 0x8F80: 0 - 8 stops at 0, 5 - 1 is 4, 05 - 80 stops at 00.
    struct Case {
        u16 unit, value, expect;
    } cases[] = {{0xF0F0, 0x2211, 0xF2FF}, {0xF0F0, 0xE0F0, 0xD0E0}, {0x0505, 0x8F80, 0x0400}};
    for (const Case& c : cases) {
        Fixture f;
        f.m->Put16(kRenderData, c.value);
        f.Set(0, c.unit);
        // The limit of 1 clips the phrase's other three pixels, so one sum is tested per case.
        f.Draw(Phrase1(0, 4, 1, 1, 1, kRmw), 0, 1);
        EXPECT_EQ(f.At(0), c.expect) << std::hex << c.unit << " + " << c.value;
    }
}

TEST(OpRender, HorizontalScaling) {
    // 8 bpp, 8 pixels 1..8.
    struct Case {
        // A scale of 32 is one to one: 64 doubles each pixel, 16 keeps every second one, and 48
        // yields three units for two pixels.
        u32 h;
        std::vector<u16> expect;
    } cases[] = {
        {64, {1, 1, 2, 2, 3, 3, 4, 4}},
        {16, {1, 3, 5, 7, 0xEEEE}},
        {48, {1, 2, 2, 3, 4, 4}},
    };
    for (const Case& c : cases) {
        Fixture f;
        for (u32 i = 0; i < 8; ++i) f.m->image[kRenderData + i] = (u8)(1 + i);
        // An identity CLUT makes the units read back equal to the pixel values.
        for (u32 i = 0; i < 256; ++i) f.m->Put16(kClut + 2 * i, (u16)i);
        f.Draw(Phrase1(0, 3, 1, 1, 1), 0, 100, Phrase2(c.h, 32, 32));
        for (size_t i = 0; i < c.expect.size(); ++i) EXPECT_EQ(f.At((u32)i), c.expect[i]) << "h " << c.h << " at " << i;
    }
    // Reflected and doubled.
    Fixture r;
    for (u32 i = 0; i < 8; ++i) r.m->image[kRenderData + i] = (u8)(1 + i);
    for (u32 i = 0; i < 256; ++i) r.m->Put16(kClut + 2 * i, (u16)i);
    // Eight doubled pixels take 16 units, from position 20 down to 5.
    r.Draw(Phrase1(20, 3, 1, 1, 1, kReflect), 0, 100, Phrase2(64, 32, 32));
    EXPECT_EQ(r.At(20), 1);
    EXPECT_EQ(r.At(19), 1);
    EXPECT_EQ(r.At(18), 2);
    EXPECT_EQ(r.At(5), 8);
    EXPECT_EQ(r.At(4), 0xEEEE);
}

TEST(OpRender, PitchZeroRepeatsAndTwentyFourBitUsesTwoUnits) {
    Fixture f;
    f.m->Put64(kRenderData, 0x0001000200030004ull);
    // A marker in the following phrase: a renderer that advanced its source despite pitch 0 would
    // show nines from position 4 on.
    f.m->Put64(kRenderData + 8, 0x0009000900090009ull);
    f.Draw(Phrase1(0, 4, 0, 1, 3), 0, 100);
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(f.At(i), 1 + i % 4) << i;

    Fixture t;
    t.m->Put64(kRenderData, 0x00AABBCC00112233ull);
    // X counts pixels of two units at this depth, so the object begins at 4 + 2 * 1 = 6.
    t.Draw(Phrase1(1, 5, 1, 1, 1), 4, 100);
    // Start 4, X 1: the first pixel takes units 6 and 7.
    EXPECT_EQ(t.At(6), 0x00AA);
    EXPECT_EQ(t.At(7), 0xBBCC);
    EXPECT_EQ(t.At(8), 0x0011);
    EXPECT_EQ(t.At(9), 0x2233);
    EXPECT_EQ(t.At(5), 0xEEEE);
    EXPECT_EQ(t.At(10), 0xEEEE);
}

TEST(OpRender, ContiguousCopiesMatchTheGeneralTemplate) {
    // The fixed seed makes a failing case number reproducible.
    std::mt19937 rng(5);
    auto m = MakeMachine();
    // Roughly a third of the bytes are zero, so about one 16-bit pixel in nine is zero and gives
    // TRANS something to skip.
    for (u32 i = 0; i < 0x10000; ++i) m->image[kRenderData + i] = (rng() % 3 == 0) ? 0 : (u8)rng();
    for (u32 i = kJagImageBytes - 0x100; i < kJagImageBytes; ++i) m->image[i] = (u8)rng();
    for (int n = 0; n < 400; ++n) {
        const u32 flags = rng() % 2 ? (u32)kTrans : 0u;
        const bool scaled = n % 3 == 0;
        const s32 x = 4 * ((s32)(rng() % 200) - 50);
        const u64 p1 = Phrase1(x, 4, 1, 1, 1 + rng() % 100, flags, 0, rng() % 16);
        const u64 p2 = scaled ? Phrase2(32, 32, 32) : 0;
        // Every 17th case starts within the last 16 phrases of the image, where a wide object
        // would read past the end.
        const u32 data = n % 17 == 0 ? kJagImageBytes - 8 * (1 + rng() % 16) : kRenderData + 8 * (rng() % 0x1000);
        const u64 p0 = Phrase0(scaled, 0, 1, 0, data);
        // The limit is at most 63 + 1499 = 1562, far inside the 4096 units, so the full comparison
        // below also shows writes beyond it.
        const s32 start = (s32)(rng() % 64), limit = start + (s32)(rng() % 1500);
        std::vector<u16> a(4096, 0x5A5A), b(4096, 0x5A5A);
        const u32 slot = Op_RendererSlot(p1, scaled);
        // Depth 4 plus pitch 1 shifted left by 3 gives 12. The check pins each case to the
        // contiguous copies, with bits 0x40 and 0x80 clear.
        ASSERT_EQ(slot & 0xFF, 12u);
        kOpLineRenderers[slot](a.data(), start, limit, m->image.data(), p0, p1, p2);
        Op_GeneralRenderer(slot)(b.data(), start, limit, m->image.data(), p0, p1, p2);
        ASSERT_EQ(a, b) << "case " << n << " x " << x << " slot " << slot;
    }
}

// Unscaled 16-bpp objects of every pitch but 1 (the contiguous copies above), with and without TRANS,
// start at any pixel of a phrase and end anywhere: the phrase copies must leave the line buffer as the
// general template does.
TEST(OpRender, PhraseCopiesOfEveryPitchMatchTheGeneralTemplate) {
    std::mt19937 rng(11);
    auto m = MakeMachine();
    for (u32 i = 0; i < 0x20000; ++i) m->image[kRenderData + i] = (rng() % 3 == 0) ? 0 : (u8)rng();
    for (u32 i = kJagImageBytes - 0x400; i < kJagImageBytes; ++i) m->image[i] = (rng() % 3 == 0) ? 0 : (u8)rng();
    for (u32 pitch = 0; pitch < 8; ++pitch) {
        if (pitch == 1) continue;
        for (int n = 0; n < 300; ++n) {
            const u32 flags = n % 2 ? (u32)kTrans : 0u;
            // X takes any value from -100 to 299, not just multiples of four, so copies begin at
            // every alignment within a phrase.
            const s32 x = (s32)(rng() % 400) - 100;
            const u64 p1 = Phrase1(x, 4, pitch, 1, 1 + rng() % 100, flags, 0, rng() % 64);
            const u32 data = n % 13 == 0 ? kJagImageBytes - 8 * (1 + rng() % 64) : kRenderData + 8 * (rng() % 0x1000);
            const u64 p0 = Phrase0(0, 0, 1, 0, data);
            const s32 start = (s32)(rng() % 64), limit = start + (s32)(rng() % 1500);
            std::vector<u16> a(4096), b;
            // A random background, identical in both buffers, reveals a unit that one renderer
            // skips and the other overwrites.
            for (u16& u : a) u = (u16)rng();
            b = a;
            const u32 slot = Op_RendererSlot(p1, false);
            // The mask leaves out the pitch bits and bit 0x100, which may vary here, and checks
            // that the depth is 4 and the other selectors are clear.
            ASSERT_EQ(slot & 0x2C7, 4u);
            // If the table held the general template itself, the comparison below would test a
            // function against itself and always pass.
            ASSERT_NE(Op_GeneralRenderer(slot), kOpLineRenderers[slot]);
            kOpLineRenderers[slot](a.data(), start, limit, m->image.data(), p0, p1, 0);
            Op_GeneralRenderer(slot)(b.data(), start, limit, m->image.data(), p0, p1, 0);
            ASSERT_EQ(a, b) << "pitch " << pitch << " case " << n << " x " << x << " slot " << slot;
        }
    }
}

#include <gtest/gtest.h>

#include "core/bitreader.h"

namespace {

struct BitBufDeleter {
    void operator()(SKorvBitBuffer* b) const { BitBuf_Destroy(b); }
};
using BitBufPtr = std::unique_ptr<SKorvBitBuffer, BitBufDeleter>;

BitBufPtr Make(const u8* data, s32 bytes, bool msb) {
    BitBufPtr b(BitBuf_Create(data, bytes));
    if (b && msb) b->flags |= kBitBuf_MsbFirst;
    return b;
}

TEST(BitReader, MsbFirstRunsOfMixedLengths) {
    const u8 data[] = {0xAB, 0xCD};
    BitBufPtr b = Make(data, 2, true);
    u64 v = 0;
    EXPECT_EQ(BitBuf_ReadBitsMsb(b.get(), 4, &v), 1);
    EXPECT_EQ(v, 0xAu);
    EXPECT_EQ(BitBuf_ReadBitsMsb(b.get(), 8, &v), 1);
    EXPECT_EQ(v, 0xBCu);
    EXPECT_EQ(BitBuf_ReadBitsMsb(b.get(), 4, &v), 1);
    EXPECT_EQ(v, 0xDu);
    EXPECT_EQ(BitBuf_ReadBitsMsb(b.get(), 1, &v), 0);  // one bit past the end

    // As 16 bits: one little-endian number 0xABCD.
    b = Make(data, 2, true);
    u8 out[2] = {};
    ASSERT_TRUE(BitBuf_ReadBits(b.get(), out, 16));
    EXPECT_EQ(out[0], 0xCD);
    EXPECT_EQ(out[1], 0xAB);
}

TEST(BitReader, MsbFirstLongReadsSpanNineBytes) {
    const u8 data[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x5A};
    BitBufPtr b = Make(data, 9, true);
    u64 v = 0;
    ASSERT_EQ(BitBuf_ReadBitsMsb(b.get(), 4, &v), 1);
    // 64 bits starting 4 bits into the first byte: 0x23456789ABCDEF05.
    ASSERT_EQ(BitBuf_ReadBitsMsb(b.get(), 64, &v), 8);
    EXPECT_EQ(v, 0x23456789ABCDEF05ull);
    EXPECT_EQ(b->bytePos, 8);
    EXPECT_EQ(b->bitPos, 4);
    EXPECT_EQ(BitBuf_ReadBitsMsb(b.get(), 65, &v), 0);

    // 40 bits through ReadBits: the first 8 bits land in the top byte, then a 32-bit group below.
    b = Make(data, 9, true);
    u8 out[5] = {};
    ASSERT_TRUE(BitBuf_ReadBits(b.get(), out, 40));
    const u8 want[5] = {0x9A, 0x78, 0x56, 0x34, 0x12};
    for (int i = 0; i < 5; i++) EXPECT_EQ(out[i], want[i]) << i;
}

TEST(BitReader, LsbFirstNibblesAndCrossByteRuns) {
    const u8 data[] = {0xAB, 0xCD, 0xEF};
    BitBufPtr b = Make(data, 3, false);
    u8 v = 0;
    ASSERT_TRUE(BitBuf_ReadBits(b.get(), &v, 4));
    EXPECT_EQ(v, 0xB);
    ASSERT_TRUE(BitBuf_ReadBits(b.get(), &v, 4));
    EXPECT_EQ(v, 0xA);
    // 6 bits starting at bit 6 of 0xCD take 0b11 from 0xCD's top and 0b1111 from 0xEF's bottom.
    ASSERT_TRUE(BitBuf_ReadBits(b.get(), &v, 6));
    ASSERT_TRUE(BitBuf_ReadBits(b.get(), &v, 6));
    EXPECT_EQ(v, ((0xEF & 0xF) << 2) | (0xCD >> 6));
    // An unaligned byte read joins the current byte's top with the next byte's bottom.
    b = Make(data, 3, false);
    ASSERT_TRUE(BitBuf_ReadBits(b.get(), &v, 4));
    ASSERT_TRUE(BitBuf_ReadByte(b.get(), &v));
    EXPECT_EQ(v, 0xDA);
}

// Every read that would touch a byte at or past `size` fails, whatever the position.
TEST(BitReader, BoundsCoverEveryByteRead) {
    const u8 data[] = {0xFF, 0xFF, 0xFF, 0xFF};
    struct Case {
        bool msb;
        s32 size, bytePos, bitPos, bits;
        bool ok;
    } cases[] = {
        {true, 2, 1, 4, 4, true},    // the last four bits of the last byte
        {true, 2, 2, 0, 4, false},   // starting at the end
        {true, 2, 2, 4, 4, false},   // ending exactly on a byte boundary past the end
        {true, 2, 1, 4, 12, false},  // 12 bits from the middle of the last byte
        {true, 2, 1, 4, 5, false},   // one bit past the end
        {true, 2, 1, 0, 8, true},
        {true, 2, 1, 1, 8, false},   // a byte that starts mid-byte needs the next one
        {true, 0, 0, 0, 1, false},
        {false, 2, 1, 4, 4, true},
        {false, 2, 2, 0, 1, false},
        {false, 2, 1, 4, 5, false},
        {false, 2, 1, 1, 8, false},
        {false, 2, 0, 7, 9, true},
        {false, 2, 0, 7, 10, false},
        {true, 4, -1, 0, 8, false},  // a negative position is outside too
    };
    for (const Case& c : cases) {
        BitBufPtr b = Make(data, 4, c.msb);
        b->size = c.size;
        b->bytePos = c.bytePos;
        b->bitPos = c.bitPos;
        u8 out[8] = {};
        EXPECT_EQ(BitBuf_ReadBits(b.get(), out, c.bits), c.ok)
            << (c.msb ? "msb" : "lsb") << " size " << c.size << " at " << c.bytePos << ":" << c.bitPos << " bits "
            << c.bits;
        if (c.bits == 8) {
            b->bytePos = c.bytePos;
            b->bitPos = c.bitPos;
            EXPECT_EQ(BitBuf_ReadByte(b.get(), out), c.ok);
        }
    }
}

TEST(BitReader, CreateWithoutDataOwnsAnEmptyBuffer) {
    BitBufPtr b(BitBuf_Create(nullptr, 16));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->size, 0);
    EXPECT_EQ(b->capacity, 16);
    EXPECT_EQ(b->ownsData, 1);
    u8 v;
    EXPECT_FALSE(BitBuf_ReadByte(b.get(), &v));
    b->data[0] = 0x5A;
    b->size = 1;
    ASSERT_TRUE(BitBuf_ReadByte(b.get(), &v));
    EXPECT_EQ(v, 0x5A);
}

}  // namespace

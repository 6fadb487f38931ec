// Movie record encoding and decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/state/movie_records.h"

namespace {

// Checks the byte layout of movie records, their way back out of a block, time text and block
// packing. Pad makes the inputs: the seed alters only buttons and x. Encoded records are joined in
// a byte vector and decoded in order through one shared read position. The pads handed to a decode
// matter too, since fields a record does not carry keep their old values.
SJaguarPadInput Pad(u32 seed) {
    SJaguarPadInput p{};
    p.buttons = 0x00ABCDEF ^ seed;
    p.type = 1;
    p.x = -5 - s32(seed);
    p.y = 77;
    p.unused0 = 0x11223344;
    p.unused1 = 9;
    p.extraButtons = 0x5A;
    p.flags = 1;
    p.speed = 1.0f;
    return p;
}

TEST(MovieRecords, SizesAndFlags) {
    SJaguarPadInput pads[8];
    for (u32 i = 0; i < 8; i++) pads[i] = Pad(i);
    u8 buf[kMovieMaxRecordBytes];
    EXPECT_EQ(Movie_EncodeRecord(pads, 1, buf), 23u);
    EXPECT_EQ(buf[0], 0xFE);
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(buf[2], 0xEF);
    EXPECT_EQ(buf[3], 0xCD);
    EXPECT_EQ(buf[4], 0xAB);
    // The first pad ends at byte 23, a 4-byte mask follows, then 21 bytes for the second pad: 23 +
    // 4 + 21 = 48.
    EXPECT_EQ(Movie_EncodeRecord(pads, 2, buf), 48u);
    EXPECT_EQ(buf[0], 0xFF);
    u32 mask;
    std::memcpy(&mask, buf + 23, 4);
    EXPECT_EQ(mask, 0xFu);
    EXPECT_EQ(Movie_EncodeRecord(pads, 8, buf), kMovieMaxRecordBytes);
    std::memcpy(&mask, buf + 23, 4);
    // Four mask bits for each pad after the first: 7 * 4 = 28 bits set.
    EXPECT_EQ(mask, 0x0FFFFFFFu);
}

TEST(MovieRecords, RoundTripKeepsUnrecordedFields) {
    SJaguarPadInput pads[3] = {Pad(1), Pad(2), Pad(3)};
    pads[0].buttons |= 0x7F000000;  // bits 24-31 are not recorded
    std::vector<u8> block;
    u8 buf[kMovieMaxRecordBytes];
    for (u32 n = 1; n <= 3; n++) {
        const u32 len = Movie_EncodeRecord(pads, n, buf);
        block.insert(block.end(), buf, buf + len);
    }
    SJaguarPadInput out[8] = {};
    out[0].buttons = 0x12000000;
    out[1].speed = 2.5f;
    u64 pos = 0;
    EXPECT_EQ(Movie_DecodeRecord(block.data(), block.size(), &pos, out), 1u);
    EXPECT_EQ(pos, 23u);
    // Pad 0 went in as 0x7FABCDEE; its low 24 bits join the top byte already in out, giving
    // 0x12ABCDEE.
    EXPECT_EQ(out[0].buttons, 0x12000000u | (pads[0].buttons & 0xFFFFFF));
    EXPECT_EQ(out[0].x, pads[0].x);
    EXPECT_EQ(out[0].unused0, pads[0].unused0);
    EXPECT_EQ(out[0].extraButtons, 0x5Au);
    EXPECT_EQ(Movie_DecodeRecord(block.data(), block.size(), &pos, out), 2u);
    EXPECT_EQ(Movie_DecodeRecord(block.data(), block.size(), &pos, out), 3u);
    EXPECT_EQ(pos, block.size());
    EXPECT_EQ(out[2].buttons, pads[2].buttons & 0xFFFFFF);
    EXPECT_EQ(out[2].y, 77);
    EXPECT_EQ(out[1].speed, 2.5f);
}

// Damaged records: a pad count above 8 stays inside the 8 playback pads; fields past the end read as 0 or
// nothing, never past the block.
TEST(MovieRecords, DamagedRecordsStayInBounds) {
    const u8 big[] = {0xFF, 200, 1, 2, 3};
    SJaguarPadInput out[8] = {};
    u64 pos = 0;
    EXPECT_EQ(Movie_DecodeRecord(big, sizeof(big), &pos, out), 8u);
    EXPECT_EQ(out[0].buttons, 0x030201u);
    EXPECT_GE(pos, sizeof(big));
    const u8 cut[] = {0xFE, 1, 9};
    pos = 0;
    Movie_DecodeRecord(cut, sizeof(cut), &pos, out);
    // out[0].buttons still held 0x030201, so a result of 9 shows that the two missing bytes were
    // read as 0 and not skipped.
    EXPECT_EQ(out[0].buttons, 9u);
    EXPECT_EQ(out[0].extraButtons, 0u);
}

TEST(MovieRecords, FormatTime) {
    EXPECT_EQ(Movie_FormatTime(3723000.0), L"01:02:03");
    EXPECT_EQ(Movie_FormatTime(0.0), L"00:00:00");
    // Part seconds are cut off: rounding would give 00:01:00.
    EXPECT_EQ(Movie_FormatTime(59999.0), L"00:00:59");
}

TEST(MovieRecords, PackBlockKeepsIncompressibleRaw) {
    std::vector<u8> stored;
    const std::vector<u8> zeros(5000, 0);
    EXPECT_LT(Movie_PackBlock(zeros.data(), u32(zeros.size()), &stored), 5000u);
    const u8 tiny[3] = {1, 2, 3};
    // A result equal to the input size means the bytes were stored unpacked.
    EXPECT_EQ(Movie_PackBlock(tiny, 3, &stored), 3u);
    EXPECT_EQ(std::memcmp(stored.data(), tiny, 3), 0);
    EXPECT_EQ(Movie_PackBlock(nullptr, 0, &stored), 0u);
}

}  // namespace

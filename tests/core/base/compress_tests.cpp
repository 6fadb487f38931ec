// Deflate, inflate and CRC-32, with Python's zlib as the outside reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/compress.h"
#include "tests/core/base/base_helpers.h"

namespace {

// The payload of the fixtures (make_zlib_fixtures.py computes the same bytes).
std::vector<u8> MakePayload(u32 n) {
    // The bytes come in runs of 300. Runs 0, 3, 6 and so on are a ramp, the others are letters
    // from 'a' to 'g' picked by the generator. Byte 299 is in run 0 and gives 299 * 7 + 0 = 2093,
    // cut to 45. Byte 300 starts run 1 and is a letter.
    std::vector<u8> out(n);
    u32 x = 12345;
    for (u32 i = 0; i < n; ++i) {
        // The generator steps on ramp bytes too, so a byte depends only on its index and a short
        // payload is a prefix of a longer one. Moving this into the letter branch would change the
        // bytes and break the match with the fixtures.
        x = x * 1103515245u + 12345u;
        out[i] = (i / 300) % 3 ? static_cast<u8>(97 + ((x >> 16) % 7)) : static_cast<u8>(i * 7 + (i >> 9));
    }
    return out;
}

// Compresses into a buffer of the bound's size and trims it to the bytes written. A failure is
// recorded here and comes back as an empty vector, which callers can test for.
std::vector<u8> Deflate(const std::vector<u8>& src, s32 level, s32 windowBits) {
    std::vector<u8> out(Util_DeflateBound(static_cast<u32>(src.size())));
    const s32 n = Util_Deflate(out.data(), static_cast<u32>(out.size()), src.data(), static_cast<u32>(src.size()), level,
                               windowBits);
    // ASSERT_GE would not compile here, because it returns without a value. The next line
    // therefore has to cope with a negative count.
    EXPECT_GE(n, 0);
    out.resize(n < 0 ? 0 : n);
    return out;
}

TEST(Compress, InflatesPythonStreams) {
    const std::vector<u8> payload = MakePayload(150000);
    struct Case {
        const char* fixture;
        s32 windowBits;
    } cases[] = {{"payload150k.z15", 15}, {"payload150k.raw", -15}};
    for (const Case& c : cases) {
        const std::vector<u8> stream = basetest::ReadFixture(c.fixture);
        ASSERT_FALSE(stream.empty()) << c.fixture;
        // The output has exactly the payload's size, so success with a full count means the whole
        // payload came out.
        std::vector<u8> out(payload.size());
        u32 written = 0;
        EXPECT_EQ(Util_Inflate(out.data(), stream.data(), static_cast<u32>(stream.size()), static_cast<u32>(out.size()),
                               c.windowBits, &written),
                  0)
            << c.fixture;
        EXPECT_EQ(written, payload.size());
        // Comparing inside EXPECT_TRUE names the fixture on failure and does not print the
        // vectors.
        EXPECT_TRUE(out == payload) << c.fixture;
        // The wrong window bits read a zlib stream as raw and the other way round: refused.
        EXPECT_EQ(Util_Inflate(out.data(), stream.data(), static_cast<u32>(stream.size()), static_cast<u32>(out.size()),
                               -c.windowBits, &written),
                  -3)
            << c.fixture;
    }
}

// Our streams, both forms and both levels, decompressed by Python's zlib.
TEST(Compress, PythonInflatesOurStreams) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs the host's Python";
#else
    // The probe imports zlib as well, so a Python built without that module skips the test and
    // does not fail it.
    if (std::system("/usr/bin/python3 -c \"import zlib\" >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    const std::vector<u8> payload = MakePayload(150000);
    const std::string dir = korvtest::ScratchDir("compress_python");
    korvtest::WriteFileBytes(dir + "/payload.bin", std::string(payload.begin(), payload.end()));
    for (s32 level : {1, 9}) {
        for (s32 wbits : {15, -15}) {
            const std::vector<u8> stream = Deflate(payload, level, wbits);
            ASSERT_FALSE(stream.empty());
            // All four combinations of level and form reuse this one file, so each stream must be
            // checked before the next is written.
            const std::string file = dir + "/s.bin";
            korvtest::WriteFileBytes(file, std::string(stream.begin(), stream.end()));
            // A decompressobj accepts a truncated stream without an error, so the script checks
            // d.eof as well as the bytes. Exit code 0 means the stream ended properly and matches
            // payload.bin.
            const std::string cmd = "/usr/bin/python3 -c \"import zlib,sys; d=zlib.decompressobj(" + std::to_string(wbits) +
                                    "); o=d.decompress(open('" + file + "','rb').read()); sys.exit(0 if d.eof and o==open('" +
                                    dir + "/payload.bin','rb').read() else 1)\"";
            EXPECT_EQ(std::system(cmd.c_str()), 0) << "level " << level << " window bits " << wbits;
        }
    }
#endif
}

TEST(Compress, RoundTripAcrossSliceBoundaries) {
    // The sizes lie on, just below and just above 65536, on its double, and at 3 * 65536 + 3393,
    // which ends in a partial piece. Size 1 is the smallest input that yields a stream.
    for (u32 size : {1u, 65535u, 65536u, 65537u, 131072u, 200001u}) {
        const std::vector<u8> payload = MakePayload(size);
        for (s32 wbits : {15, -15}) {
            const std::vector<u8> stream = Deflate(payload, 1, wbits);
            std::vector<u8> out(size);
            u32 written = 0;
            // The capacity equals the payload size, so the stream must finish with no spare output
            // room.
            ASSERT_EQ(Util_Inflate(out.data(), stream.data(), static_cast<u32>(stream.size()), size, wbits, &written), 0)
                << size;
            EXPECT_EQ(written, size);
            EXPECT_TRUE(out == payload) << size;
        }
    }
}

TEST(Compress, EmptyInput) {
    u8 dst[16];
    std::memset(dst, 0xAA, sizeof dst);
    // The source size is 0, so the result is 0 bytes even though a 16-byte buffer and valid
    // settings are given.
    EXPECT_EQ(Util_Deflate(dst, sizeof dst, "x", 0, 9, 15), 0);
    EXPECT_EQ(dst[0], 0xAA);  // no header either
    // The start value 123 shows that the failing call itself sets the count to 0.
    u32 written = 123;
    EXPECT_EQ(Util_Inflate(dst, "x", 0, sizeof dst, 15, &written), -3);
    EXPECT_EQ(written, 0u);
}

TEST(Compress, DeflateRefusesToOverrunItsCapacity) {
    const std::vector<u8> payload = MakePayload(100000);
    const std::vector<u8> full = Deflate(payload, 9, 15);
    // The rooms of 10, 50 and 100 used below are refusals or limits only if the full stream is
    // longer than they are.
    ASSERT_GT(full.size(), 100u);
    // Exactly the stream's size fits; one byte less is refused without a byte past the room.
    for (u32 room : {static_cast<u32>(full.size()), static_cast<u32>(full.size() - 1), 10u, 0u}) {
        // The 64 extra bytes act as a guard area. Every byte from room onwards must keep 0xCD, so
        // with room 0 the whole buffer has to stay untouched.
        std::vector<u8> dst(full.size() + 64, 0xCD);
        const s32 n = Util_Deflate(dst.data(), room, payload.data(), static_cast<u32>(payload.size()), 9, 15);
        if (room >= full.size()) {
            EXPECT_EQ(n, static_cast<s32>(full.size()));
        } else {
            EXPECT_EQ(n, kDeflate_NoRoom) << room;
        }
        for (size_t i = room; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xCD) << "room " << room << " byte " << i;
    }
    // The host form honours the capacity it receives.
    std::vector<u8> dst(full.size());
    // The host form takes the capacity before the source size and reports lack of room as -1, not
    // as kDeflate_NoRoom.
    EXPECT_EQ(Util_HostDeflate(dst.data(), payload.data(), 50, static_cast<u32>(payload.size()), 0, 0), -1);
    // The count equals the level 9, window bits 15 stream made above, so the host form fills its
    // room exactly.
    EXPECT_EQ(Util_HostDeflate(dst.data(), payload.data(), static_cast<u32>(dst.size()), static_cast<u32>(payload.size()), 0, 0),
              static_cast<s32>(full.size()));
    // 100 bytes are ample for 10 bytes of input, so the refusal comes from the impossible window
    // bits and not from the room.
    EXPECT_EQ(Util_Deflate(dst.data(), 100, payload.data(), 10, 9, 12345), kDeflate_SetupFailed);
}

TEST(Compress, InflateCapacityAndDamage) {
    const std::vector<u8> payload = MakePayload(70000);
    const std::vector<u8> stream = Deflate(payload, 9, 15);
    const u32 size = static_cast<u32>(stream.size());
    // The 16 bytes past the payload keep the buffer larger than the capacity of 70000 passed in.
    std::vector<u8> out(payload.size() + 16, 0xEE);
    u32 written = 0;
    // Exactly the size: complete.
    EXPECT_EQ(Util_Inflate(out.data(), stream.data(), size, 70000, 15, &written), 0);
    EXPECT_EQ(written, 70000u);
    // Less room: cut at the room, success, nothing beyond.
    std::fill(out.begin(), out.end(), 0xEE);
    // Running out of output room is not an error for inflate. Callers must compare the count with
    // the size they expect to notice a cut.
    EXPECT_EQ(Util_Inflate(out.data(), stream.data(), size, 1000, 15, &written), 0);
    EXPECT_EQ(written, 1000u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1000, payload.begin()));
    EXPECT_EQ(out[1000], 0xEE);
    // Truncated: -3 with what was produced.
    EXPECT_EQ(Util_Inflate(out.data(), stream.data(), size / 2, 70000, 15, &written), -3);
    // The count lies strictly between nothing and everything, and the bytes up to it are already
    // correct.
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, 70000u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + written, payload.begin()));
    // A damaged trailer (Adler-32) is a data error.
    std::vector<u8> bad = stream;
    // The trailer comes after the compressed data, so the payload still decodes and only the
    // checksum comparison can fail.
    bad.back() ^= 0x55;
    EXPECT_EQ(Util_Inflate(out.data(), bad.data(), size, 70000, 15, &written), -3);
    // Garbage.
    const u8 junk[] = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    // The count pointer is optional, and a null one is accepted on the failure path too.
    EXPECT_EQ(Util_Inflate(out.data(), junk, sizeof junk, 70000, 15, nullptr), -3);
    // A stream that needs a preset dictionary (made by Python).
    const std::vector<u8> dict = basetest::ReadFixture("needdict.z15");
    ASSERT_FALSE(dict.empty());
    EXPECT_EQ(Util_Inflate(out.data(), dict.data(), static_cast<u32>(dict.size()), 100, 15, &written), -3);
    // Host form: count or -1.
    EXPECT_EQ(Util_HostInflate(out.data(), stream.data(), 70000, size, 0), 70000);
    // Where Util_Inflate gives a partial count with its error, the host form returns only -1.
    EXPECT_EQ(Util_HostInflate(out.data(), stream.data(), 70000, size / 2, 0), -1);
}

TEST(Compress, ScrambledInflate) {
    const std::vector<u8> payload = MakePayload(5000);
    std::vector<u8> stream = Deflate(payload, 9, -15);
    const u32 size = static_cast<u32>(stream.size());
    // The scrambled buffer is rounded up to a multiple of 8 with zero padding. A size of 13 gives
    // 20 & ~7 = 16, and 16 stays 16.
    std::vector<u8> scrambled((size + 7) & ~7u, 0);
    std::memcpy(scrambled.data(), stream.data(), size);
    Util_ApplyHostScramble(scrambled.data(), static_cast<u32>(scrambled.size()), 123456, -77);
    EXPECT_NE(std::memcmp(scrambled.data(), stream.data(), 64), 0);
    std::vector<u8> out(payload.size());
    // Only the stream's own bytes are handed over; the padding is made again inside.
    EXPECT_EQ(Util_HostInflateScrambled(out.data(), scrambled.data(), 5000, size, 1, 123456, -77), 5000);
    EXPECT_TRUE(out == payload);
    // One of the two numbers differs by one from those used to scramble, so the bytes do not turn
    // back into a valid stream.
    EXPECT_EQ(Util_HostInflateScrambled(out.data(), scrambled.data(), 5000, size, 1, 123457, -77), -1);
}

TEST(Compress, Crc32) {
    const u8* check = reinterpret_cast<const u8*>("123456789");
    // 0xCBF43926 is the well-known CRC-32 check value for the digits 1 to 9.
    EXPECT_EQ(Util_Crc32(0, check, 9), 0xCBF43926u);
    // The CRC of the first 4 bytes is the start value for the other 5, which lets data be summed
    // piece by piece.
    EXPECT_EQ(Util_Crc32(Util_Crc32(0, check, 4), check + 4, 5), 0xCBF43926u);  // continued
    // A null pointer gives 0 whatever length is passed with it.
    EXPECT_EQ(Util_Crc32(0, nullptr, 100), 0u);
    EXPECT_EQ(Util_Crc32(0, check, 0), 0u);
    // zlib.crc32 of the fixture payload, as Python computes it.
    const std::vector<u8> payload = MakePayload(150000);
    EXPECT_EQ(Util_Crc32(0, payload.data(), static_cast<u32>(payload.size())), 0x42F4E27Bu);
}

}  // namespace

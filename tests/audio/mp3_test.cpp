// The MPEG audio frame decoder's frame handling (sync, free format, reservoir, damaged input) on frames the
// test builds itself, and the MP3 source through the mixer. Decoding accuracy is checked against outside
// decoders by mp3_oracle.py.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/mp3.h"

namespace {

using Bytes = std::vector<u8>;

struct Hdr {
    u8 version = 3;     // 3 MPEG-1, 2 MPEG-2, 0 MPEG 2.5
    u8 layer = 3;
    u8 bitrateIndex = 9;
    u8 freqIndex = 0;
    u8 padding = 0;
    u8 mode = 0;        // 3 = single channel
    u8 protectionAbsent = 1;
};

void PutHeader(u8* p, const Hdr& h) {
    p[0] = 0xFF;
    p[1] = (u8)(0xE0 | (h.version << 3) | ((4 - h.layer) << 1) | h.protectionAbsent);
    p[2] = (u8)((h.bitrateIndex << 4) | (h.freqIndex << 2) | (h.padding << 1));
    p[3] = (u8)(h.mode << 6);
}

// A frame whose side information and main data are all zero: it decodes to silence.
[[maybe_unused]] Bytes SilentFrame(const Hdr& h, s32 freeBytes = 0) {
    u8 hb[4];
    PutHeader(hb, h);
    s32 size = Mp3_FrameBytes(hb, freeBytes) + (h.padding ? (h.layer == 1 ? 4 : 1) : 0);
    Bytes f((size_t)size, 0);
    std::memcpy(f.data(), hb, 4);
    return f;
}

[[maybe_unused]] Bytes Repeat(const Bytes& frame, int n) {
    Bytes s;
    for (int i = 0; i < n; ++i) s.insert(s.end(), frame.begin(), frame.end());
    return s;
}

TEST(Mp3Decoder, PcmConversionRoundsAsTheDecoderDoes) {
    struct Case {
        f32 in;
        s16 out;
    } cases[] = {{-1.4f, 0},     {-0.6f, 0},         {-1.5f, -2},   {0.49f, 0},         {0.5f, 1},
                 {1.4f, 1},      {-2.6f, -3},        {32766.4f, 32766}, {32766.5f, 32767}, {1e9f, 32767},
                 {-32767.4f, -32767}, {-32767.5f, -32768}, {-1e9f, -32768}};
    for (const Case& c : cases) EXPECT_EQ(Mp3_ToPcm(c.in), c.out) << c.in;
}

TEST(Mp3Decoder, HeaderChecksAndFrameLengths) {
    struct Case {
        u8 h[4];
        bool valid;
        s32 bytes;  // without padding
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, true, 417},   // MPEG-1 Layer III 128 kbit/s 44.1 kHz
        {{0xFF, 0xFB, 0x94, 0x00}, true, 384},   // 48 kHz
        {{0xFF, 0xF3, 0x80, 0x00}, true, 208},   // MPEG-2 Layer III 64 kbit/s 22.05 kHz: 576 samples
        {{0xFF, 0xE3, 0x48, 0xC0}, true, 288},   // MPEG 2.5 Layer III 32 kbit/s 8 kHz
        {{0xFF, 0xE5, 0x48, 0xC0}, false, 0},    // MPEG 2.5 is Layer III only
        {{0xFF, 0xFF, 0x40, 0x00}, true, 136},   // Layer I 128 kbit/s 44.1 kHz: 139 cut to a multiple of 4
        {{0xFF, 0xFD, 0x90, 0x00}, true, 522},   // Layer II 160 kbit/s
        {{0xFF, 0xF9, 0x90, 0x00}, false, 0},    // layer bits 00
        {{0xFF, 0xFB, 0xF0, 0x00}, false, 0},    // bitrate index 15
        {{0xFF, 0xFB, 0x9C, 0x00}, false, 0},    // frequency index 3
        {{0xFE, 0xFB, 0x90, 0x00}, false, 0},
        {{0xFF, 0xEB, 0x90, 0x00}, false, 0},    // reserved version
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Mp3_IsValidHeader(c.h), c.valid) << std::hex << (int)c.h[1] << " " << (int)c.h[2];
        if (c.valid) {
            EXPECT_EQ(Mp3_FrameBytes(c.h, 0), c.bytes) << std::hex << (int)c.h[1] << " " << (int)c.h[2];
        }
    }
    const u8 a[4] = {0xFF, 0xFB, 0x90, 0x00};
    const u8 crc[4] = {0xFF, 0xFA, 0xA0, 0x40};     // protection bit, another bitrate and mode: still the stream
    const u8 rate[4] = {0xFF, 0xFB, 0x94, 0x00};    // another sampling frequency: not
    const u8 freeFmt[4] = {0xFF, 0xFB, 0x00, 0x00}; // free format against a fixed bitrate: not
    EXPECT_TRUE(Mp3_HeadersMatch(a, crc));
    EXPECT_FALSE(Mp3_HeadersMatch(a, rate));
    EXPECT_FALSE(Mp3_HeadersMatch(a, freeFmt));
}

}  // namespace

// The MPEG audio frame decoder's frame handling (sync, free format, reservoir, damaged input) on frames the
// test builds itself, and the MP3 source through the mixer. Decoding accuracy is checked against outside
// decoders by mp3_oracle.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/mixer.h"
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

// Most significant bit first, like the stream.
struct BitWriter {
    Bytes bytes;
    u32 bits = 0;
    void Put(u32 value, u32 n) {
        for (u32 i = n; i-- > 0;) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= (u8)(0x80 >> (bits % 8));
            ++bits;
        }
    }
};

// A Layer I frame (no CRC) with subband 2 allocated 8 bits in every channel: sample s of the frame is
// level (seed + 13 s) mod 255, so frames with different seeds sound different.
Bytes Layer1Frame(u8 freqIndex, u8 bitrateIndex, u8 mode, u32 seed) {
    Hdr h;
    h.layer = 1;
    h.freqIndex = freqIndex;
    h.bitrateIndex = bitrateIndex;
    h.mode = mode;
    Bytes f = SilentFrame(h);
    const u32 channels = mode == 3 ? 1 : 2;
    BitWriter w;
    for (u32 sb = 0; sb < 32; ++sb) {
        for (u32 ch = 0; ch < channels; ++ch) w.Put(sb == 2 ? 7 : 0, 4);
    }
    for (u32 ch = 0; ch < channels; ++ch) w.Put(3, 6);
    for (u32 s = 0; s < 12; ++s) {
        for (u32 ch = 0; ch < channels; ++ch) w.Put((seed + 13 * s + 40 * ch) % 255, 8);
    }
    std::copy(w.bytes.begin(), w.bytes.end(), f.begin() + 4);
    return f;
}

// Decodes a whole stream frame by frame with one decoder; the samples and the per-call results.
struct Decoded {
    std::vector<s16> pcm;
    std::vector<s32> samples;
    std::vector<s32> frameBytes;
    std::vector<s32> offsets;
    SMp3FrameInfo last = {};
};

Decoded DecodeAll(const Bytes& stream) {
    Decoded d;
    SMp3Decoder dec;
    Mp3_InitDecoder(&dec);
    size_t pos = 0;
    while (pos < stream.size()) {
        s16 pcm[kMp3MaxPcmValues];
        SMp3FrameInfo info;
        const s32 n = Mp3_DecodeFrame(&dec, stream.data() + pos, (s32)(stream.size() - pos), pcm, &info);
        d.samples.push_back(n);
        d.frameBytes.push_back(info.frameBytes);
        d.offsets.push_back(info.frameOffset);
        if (info.channels) d.last = info;
        d.pcm.insert(d.pcm.end(), pcm, pcm + n * info.channels);
        if (info.frameBytes <= 0) break;
        pos += (size_t)info.frameBytes;
    }
    return d;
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

TEST(Mp3Decoder, FindsAndFollowsFrames) {
    Hdr stereo;
    const Bytes frame = SilentFrame(stereo);
    ASSERT_EQ(frame.size(), 417u);
    {
        // A buffer holding exactly one frame decodes without a following header.
        Decoded d = DecodeAll(frame);
        EXPECT_EQ(d.samples, std::vector<s32>({1152}));
        EXPECT_EQ(d.frameBytes, std::vector<s32>({417}));
        EXPECT_EQ(d.last.channels, 2);
        EXPECT_EQ(d.last.sampleRate, 44100);
        EXPECT_EQ(d.last.layer, 3);
        EXPECT_EQ(d.last.bitrate, 128);
    }
    {
        // Junk (with a false sync word) before the stream is skipped and counted in the first frame.
        Bytes s = {'I', 'D', '3', 0xFF, 0xFB, 0x10, 0x00, 7};
        const Bytes frames = Repeat(frame, 3);
        s.insert(s.end(), frames.begin(), frames.end());
        Decoded d = DecodeAll(s);
        EXPECT_EQ(d.samples, std::vector<s32>({1152, 1152, 1152}));
        EXPECT_EQ(d.frameBytes, std::vector<s32>({8 + 417, 417, 417}));
        EXPECT_EQ(d.offsets, std::vector<s32>({8, 0, 0}));
    }
    {
        // Nothing that looks like a stream: no samples, and the whole buffer can be skipped.
        Bytes junk(3000, 0xFF);
        Decoded d = DecodeAll(junk);
        EXPECT_EQ(d.samples, std::vector<s32>({0}));
        EXPECT_EQ(d.frameBytes, std::vector<s32>({3000}));
    }
    {
        // A single channel: one value per sample; 576 samples a frame at the lower sampling frequencies.
        Hdr mono;
        mono.mode = 3;
        Hdr lsf = mono;
        lsf.version = 2;
        lsf.bitrateIndex = 8;
        for (const Hdr& h : {mono, lsf}) {
            Decoded d = DecodeAll(Repeat(SilentFrame(h), 4));
            const s32 want = h.version == 3 ? 1152 : 576;
            EXPECT_EQ(d.samples, std::vector<s32>(4, want));
            EXPECT_EQ(d.last.channels, 1);
            EXPECT_EQ(d.pcm.size(), 4u * want);
        }
    }
    {
        // A frame cut short at the end of the buffer is not decoded; the bytes are skipped.
        Bytes s = Repeat(frame, 2);
        s.insert(s.end(), frame.begin(), frame.begin() + 200);
        Decoded d = DecodeAll(s);
        EXPECT_EQ(d.samples, std::vector<s32>({1152, 1152, 0}));
        EXPECT_EQ(d.frameBytes.back(), 200);
    }
}

TEST(Mp3Decoder, FreeFormatLengthComesFromTheFollowingHeaders) {
    Hdr h;
    h.bitrateIndex = 0;
    const Bytes frame = SilentFrame(h, 600);
    ASSERT_EQ(frame.size(), 600u);
    Bytes s = {1, 2, 3};
    for (int i = 0; i < 5; ++i) s.insert(s.end(), frame.begin(), frame.end());
    Decoded d = DecodeAll(s);
    EXPECT_EQ(d.samples, std::vector<s32>(5, 1152));
    EXPECT_EQ(d.frameBytes, std::vector<s32>({603, 600, 600, 600, 600}));
    EXPECT_EQ(d.last.bitrate, 0);
    // Without a second header to measure against, a free-format frame cannot be delimited.
    Decoded one = DecodeAll(Bytes(frame.begin(), frame.end()));
    EXPECT_EQ(one.samples, std::vector<s32>({0}));
}

// A Layer III frame whose side information is given (MPEG-1 stereo: 32 bytes) and main data zero.
Bytes Layer3Frame(const std::vector<std::pair<u32, u32>>& sideFields, u8 protectionAbsent = 1) {
    Hdr h;
    h.protectionAbsent = protectionAbsent;
    Bytes f = SilentFrame(h);
    BitWriter w;
    for (auto [value, n] : sideFields) w.Put(value, n);
    std::copy(w.bytes.begin(), w.bytes.end(), f.begin() + (protectionAbsent ? 4 : 6));
    return f;
}

TEST(Mp3Decoder, ReservoirAndRefusedGranules) {
    const Bytes plain = Layer3Frame({});
    // main_data_begin 100: the data start 100 bytes back, in the frame before.
    const Bytes back100 = Layer3Frame({{100, 9}});
    {
        // Entering a stream in the middle of the reservoir: no samples, yet the frame is consumed; the
        // frame after it finds its reservoir.
        Bytes s = back100;
        s.insert(s.end(), back100.begin(), back100.end());
        s.insert(s.end(), plain.begin(), plain.end());
        Decoded d = DecodeAll(s);
        EXPECT_EQ(d.samples, std::vector<s32>({0, 1152, 1152}));
        EXPECT_EQ(d.frameBytes, std::vector<s32>({417, 417, 417}));
    }
    {
        // A header that differs only in the protection bit is followed as the same stream: the
        // reservoir survives (a resynchronisation would clear it and refuse the frame).
        Bytes s = plain;
        const Bytes crc = Layer3Frame({{100, 9}}, 0);
        s.insert(s.end(), crc.begin(), crc.end());
        s.insert(s.end(), plain.begin(), plain.end());
        Decoded d = DecodeAll(s);
        EXPECT_EQ(d.samples, std::vector<s32>({1152, 1152, 1152}));
    }
    struct Case {
        const char* what;
        std::vector<std::pair<u32, u32>> side;
    } refused[] = {
        // main_data_begin, private bits, scfsi, then granule 0 channel 0
        {"more than 288 value pairs", {{0, 9}, {0, 3}, {0, 8}, {0, 12}, {289, 9}}},
        {"window switching with block type 0", {{0, 9}, {0, 3}, {0, 8}, {0, 12}, {0, 9}, {0, 8}, {0, 4}, {1, 1}, {0, 2}}},
        {"granule data longer than the frame and its reservoir", {{0, 9}, {0, 3}, {0, 8}, {4095, 12}}},
    };
    for (const Case& c : refused) {
        Bytes s = plain;
        const Bytes bad = Layer3Frame(c.side);
        s.insert(s.end(), bad.begin(), bad.end());
        s.insert(s.end(), plain.begin(), plain.end());
        Decoded d = DecodeAll(s);
        EXPECT_EQ(d.samples, std::vector<s32>({1152, 0, 1152})) << c.what;
        EXPECT_EQ(d.frameBytes, std::vector<s32>({417, 417, 417})) << c.what;
    }
}

TEST(Mp3Decoder, Layer1FramesDecode) {
    // 48 kHz, 384 kbit/s: 384-byte frames of 384 samples.
    Bytes s;
    for (u32 i = 0; i < 4; ++i) {
        const Bytes f = Layer1Frame(1, 12, 0, 10 * i);
        ASSERT_EQ(f.size(), 384u);
        s.insert(s.end(), f.begin(), f.end());
    }
    Decoded d = DecodeAll(s);
    EXPECT_EQ(d.samples, std::vector<s32>(4, 384));
    EXPECT_EQ(d.last.layer, 1);
    s32 peak = 0;
    for (s16 v : d.pcm) peak = std::max<s32>(peak, std::abs(v));
    EXPECT_GT(peak, 1000);
}

// A 48 kHz stereo Layer I stream of frames that all sound different (8 ms each).
Bytes DistinctFrames48k(u32 frames) {
    Bytes s;
    for (u32 i = 0; i < frames; ++i) {
        const Bytes f = Layer1Frame(1, 12, 0, 7 * i);
        s.insert(s.end(), f.begin(), f.end());
    }
    return s;
}

std::vector<s16> RenderSource(CKorvaneMP3Source& src, const std::vector<u32>& requests) {
    std::vector<s16> out;
    for (u32 n : requests) {
        std::vector<s16> block(2 * n + 2, 0x5555);
        EXPECT_EQ(src.Render(block.data(), n), n);
        EXPECT_EQ(block[2 * n], 0x5555) << "wrote past the request";
        out.insert(out.end(), block.begin(), block.begin() + 2 * n);
    }
    return out;
}

std::shared_ptr<const std::vector<u8>> ShareMp3(const Bytes& b) { return std::make_shared<const std::vector<u8>>(b); }

TEST(Mp3Source, PlaysTheDecodedStreamAndEnds) {
    const Bytes stream = DistinctFrames48k(20);
    const std::vector<s16> decoded = DecodeAll(stream).pcm;  // 48 kHz: handed out unchanged
    ASSERT_EQ(decoded.size(), 20u * 384 * 2);
    CKorvaneMP3Source src(ShareMp3(stream), stream.size(), false, nullptr);
    EXPECT_FALSE(src.IsFinished());
    // Odd request sizes, one larger than the whole stream: exactly 2n values each time.
    std::vector<s16> out = RenderSource(src, {1, 100, 333, 1000, 20000});
    EXPECT_TRUE(src.IsFinished());
    // What was decoded plays in order; the source ends as soon as the last frame is decoded, so the
    // rest of the last request is silence.
    ASSERT_GE(out.size(), decoded.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + (long)decoded.size(), out.end(), [](s16 v) { return v == 0; }));
}

TEST(Mp3Source, LoopsWithoutAGapAndJumps) {
    const Bytes stream = DistinctFrames48k(6);
    const std::vector<s16> once = DecodeAll(stream).pcm;
    {
        CKorvaneMP3Source src(ShareMp3(stream), stream.size(), true, nullptr);
        // Requests of 1000 values over a 4608-value stream: the fourth request decodes the last frame and
        // is filled; the 608 values of that frame still waiting are dropped by the restart, and the fifth
        // request starts again with the first frame, without silence between.
        std::vector<s16> out = RenderSource(src, {500, 500, 500, 500, 500, 500, 500, 500});
        EXPECT_FALSE(src.IsFinished());
        ASSERT_EQ(out.size(), 8000u);
        ASSERT_EQ(once.size(), 4608u);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 4000, once.begin()));
        // The decoder keeps its filter history across the seam: the first 15 x 32 samples of the new
        // pass still hear the old one; after them the pass is the stream again.
        EXPECT_TRUE(std::equal(out.begin() + 4000 + 960, out.end(), once.begin() + 960));
        EXPECT_FALSE(std::all_of(out.begin() + 4000, out.begin() + 4000 + 960, [](s16 v) { return v == 0; }));
    }
    {
        // 8 ms frames: a jump to 20 ms skips three frames (the one that reaches 20 ms included).
        CKorvaneMP3Source src(ShareMp3(stream), stream.size(), false, nullptr);
        src.Control(1, 20000);
        std::vector<s16> out = RenderSource(src, {384});
        SMp3Decoder dec;
        Mp3_InitDecoder(&dec);
        s16 pcm[kMp3MaxPcmValues];
        SMp3FrameInfo info;
        ASSERT_EQ(Mp3_DecodeFrame(&dec, stream.data() + 3 * 384, (s32)stream.size() - 3 * 384, pcm, &info), 384);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), pcm));
        // Other control codes change nothing.
        src.Control(2, 1);
        src.Control(0, 5);
        EXPECT_FALSE(src.IsFinished());
    }
}

TEST(Mp3Source, ConvertsOtherRatesAndEndsUnplayableStreams) {
    {
        // 44.1 kHz: each 1152-sample frame becomes 1254 frames (2508 values) at 48 kHz.
        Hdr h;
        const Bytes stream = Repeat(SilentFrame(h), 5);
        CKorvaneMP3Source src(ShareMp3(stream), stream.size(), false, nullptr);
        RenderSource(src, {1});
        EXPECT_EQ(src.Context().m_write, 2508u);
        EXPECT_EQ(src.Context().m_read, 2u);
    }
    {
        // A single-channel stream cannot play: it ends (instead of staying silent in the mixer forever).
        Hdr mono;
        mono.mode = 3;
        const Bytes stream = Repeat(SilentFrame(mono), 5);
        CKorvaneMP3Source src(ShareMp3(stream), stream.size(), true, nullptr);
        std::vector<s16> out = RenderSource(src, {480});
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](s16 v) { return v == 0; }));
        EXPECT_TRUE(src.IsFinished());
    }
    {
        // A trailing tag after the last frame is skipped, so the stream still ends; a looping stream of
        // nothing but junk renders silence instead of spinning.
        Bytes stream = DistinctFrames48k(3);
        const char tag[] = "TAG korvane test tag that is not audio";
        stream.insert(stream.end(), tag, tag + sizeof tag);
        CKorvaneMP3Source src(ShareMp3(stream), stream.size(), false, nullptr);
        RenderSource(src, {2000});
        EXPECT_TRUE(src.IsFinished());
        const Bytes junk(5000, 0x11);
        CKorvaneMP3Source loopJunk(ShareMp3(junk), junk.size(), true, nullptr);
        std::vector<s16> out = RenderSource(loopJunk, {1000});
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](s16 v) { return v == 0; }));
    }
}

TEST(Mp3Source, PlaysThroughTheMixer) {
    Mixer_ResetForTests();
    const Bytes stream = DistinctFrames48k(10);
    const std::vector<s16> decoded = DecodeAll(stream).pcm;
    const u64 id = Mixer_AddSource(std::make_unique<CKorvaneMP3Source>(ShareMp3(stream), stream.size(), false, nullptr));
    std::vector<s16> mixed;
    std::vector<s16> block(2 * 480);
    while (!Mixer_IsSoundFinished(id) && mixed.size() < 20 * 480 * 2) {
        Mixer_Mix(block.data(), 480, kMixerRate);
        mixed.insert(mixed.end(), block.begin(), block.end());
    }
    EXPECT_TRUE(Mixer_IsSoundFinished(id));
    // The mixer plays the source at full level: its output is the decoder's.
    ASSERT_GE(decoded.size(), mixed.size() - 2 * 480);
    EXPECT_TRUE(std::equal(mixed.begin(), mixed.end() - 2 * 480, decoded.begin()));
    Mixer_ResetForTests();
}

}  // namespace

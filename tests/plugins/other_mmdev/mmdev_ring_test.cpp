// The capture ring and its reader against a fake capture client: packets, formats and the drift rules.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "plugins/other_mmdev/mmdev_ring.h"

namespace {

// A capture client that hands out queued packets.
class CFakeCaptureClient : public IMMDevPacketSource {
public:
    struct Packet {
        std::vector<u8> bytes;
        u32 frames;
        bool silent;
    };
    std::deque<Packet> packets;
    u32 released = 0;
    bool NextPacket(const u8** data, u32* frames, bool* silent) override {
        if (packets.empty()) return false;
        *data = packets.front().bytes.data();
        *frames = packets.front().frames;
        *silent = packets.front().silent;
        return true;
    }
    void ReleasePacket(u32 frames) override {
        released += frames;
        packets.pop_front();
    }
};

SMMDevFormat Stereo16(u32 rate = 1000) {
    SMMDevFormat f;
    f.sampleRate = rate;
    f.channels = 2;
    f.bitsPerSample = 16;
    return f;
}

// A packet of 16-bit stereo frames whose left value is start + i and right value -(start + i).
CFakeCaptureClient::Packet Frames16(s32 start, u32 frames, bool silent = false) {
    CFakeCaptureClient::Packet p{std::vector<u8>(frames * 4), frames, silent};
    for (u32 i = 0; i < frames; ++i) {
        const s16 l = (s16)(start + (s32)i), r = (s16)-(start + (s32)i);
        memcpy(&p.bytes[i * 4], &l, 2);
        memcpy(&p.bytes[i * 4 + 2], &r, 2);
    }
    return p;
}

}  // namespace

TEST(MMDevRing, ConvertsEveryKnownFormat) {
    struct Case {
        u16 bits, channels;
        bool isFloat;
        std::vector<u8> frame;
        s16 left, right;
    };
    auto f32bytes = [](f32 a, f32 b) {
        std::vector<u8> v(8);
        memcpy(&v[0], &a, 4);
        memcpy(&v[4], &b, 4);
        return v;
    };
    const Case cases[] = {
        {32, 2, true, f32bytes(1.5f, -1.5f), 32767, -32768},
        {32, 2, true, f32bytes(0.5f, -0.5f), 16383, -16383},
        {32, 1, true, f32bytes(-0.25f, 0.9f), -8191, -8191},  // mono: right equals left
        {16, 2, false, {0x34, 0x12, 0xFF, 0xFF}, 0x1234, -1},
        {32, 2, false, {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x80}, 0x1234, -32768},
        {64, 1, false, {1, 2, 3, 4, 5, 6, 0xCD, 0x7B}, 0x7BCD, 0x7BCD},
        {8, 2, false, {0x80, 0xFF}, 0, 127 * 256},
        {8, 1, false, {0x00}, -32768, -32768},
    };
    for (const Case& c : cases) {
        SMMDevFormat f;
        f.bitsPerSample = c.bits;
        f.channels = c.channels;
        f.isFloat = c.isFloat;
        s16 l = 1, r = 1;
        ASSERT_TRUE(MMDev_ConvertFrame(c.frame.data(), f, &l, &r)) << c.bits;
        EXPECT_EQ(l, c.left) << c.bits << " " << c.channels;
        EXPECT_EQ(r, c.right) << c.bits << " " << c.channels;
    }
    SMMDevFormat f24;
    f24.bitsPerSample = 24;
    f24.channels = 2;
    const u8 frame[6] = {};
    s16 l, r;
    EXPECT_FALSE(MMDev_ConvertFrame(frame, f24, &l, &r));
}

TEST(MMDevRing, UnknownBitDepthReadsNothing) {
    CMMDevCaptureRing ring;
    SMMDevFormat f;
    f.sampleRate = 100;
    f.channels = 2;
    f.bitsPerSample = 24;
    ring.Open(f);
    ring.SetPositionsForTest(50, 0);
    std::vector<s16> out(40, 7);
    EXPECT_EQ(ring.ReadFrames(out.data(), 10, 18, false), 0u);
    for (s16 v : out) EXPECT_EQ(v, 7);
}

TEST(MMDevRing, PacketsFillTheRingInOrderAndWrap) {
    CMMDevCaptureRing ring;
    ring.Open(Stereo16(100));  // 100 frames of ring
    CFakeCaptureClient client;
    client.packets.push_back(Frames16(1, 60));
    client.packets.push_back(Frames16(500, 20, true));  // silent: zeros in place of its data
    client.packets.push_back(Frames16(61, 40));
    client.packets.push_back(Frames16(0, 0));  // an empty packet counts as none
    while (!client.packets.empty()) ring.CaptureTurn(&client);
    EXPECT_EQ(client.released, 120u);
    EXPECT_EQ(ring.WriteFrame(), 20u);  // 120 frames written into a ring of 100
    // The whole ring, oldest frame first: frames 20..59 of the first packet, the silent packet, the
    // third packet up to the ring's end and its rest wrapped to the start.
    ring.SetPositionsForTest(20, -80);
    std::vector<s16> out(200);
    EXPECT_EQ(ring.ReadFrames(out.data(), 10, 100, false), 100u);
    EXPECT_EQ(out[0], 21);
    EXPECT_EQ(out[2 * 39], 60);
    EXPECT_EQ(out[2 * 40], 0);
    EXPECT_EQ(out[2 * 59 + 1], 0);
    EXPECT_EQ(out[2 * 60], 61);
    EXPECT_EQ(out[2 * 60 + 1], -61);
    EXPECT_EQ(out[2 * 79], 80);
    EXPECT_EQ(out[2 * 80], 81);
    EXPECT_EQ(out[2 * 99], 100);
}

TEST(MMDevRing, FixedCountJumpsCloseBehindTheWriter) {
    CMMDevCaptureRing ring;
    ring.Open(Stereo16(48000));
    CFakeCaptureClient client;
    client.packets.push_back(Frames16(0, 6400));  // 10 x wanted frames waiting
    ring.CaptureTurn(&client);
    std::vector<s16> out(2 * 648);
    EXPECT_EQ(ring.ReadFrames(out.data(), 640, 648, true), 640u);
    EXPECT_EQ(out[0], 6400 - 640);  // read from wanted frames behind the writer
    EXPECT_EQ(ring.ReadPosition(), 6400);
    // Nothing new: nothing consumed, but out is still filled.
    std::fill(out.begin(), out.end(), (s16)7);
    EXPECT_EQ(ring.ReadFrames(out.data(), 640, 648, true), 0u);
    EXPECT_NE(out[2 * 647], 7);
}

TEST(MMDevRing, DriftRulesWithoutFixedCount) {
    struct Case {
        s32 wanted, maxFrames;
        u32 waiting;
        u32 result;
        s32 readAfter;  // relative to the writer
    } cases[] = {
        {100, 108, 150, 92, -150 + 92},   // short of 2 x wanted - 16: consume maxFrames - wanted fewer
        {100, 108, 250, 108, -250 + 108}, // plenty: up to maxFrames
        {100, 108, 200, 100, -100},       // between: wanted
        {100, 108, 2000, 108, -200 + 108},// far behind: jump to 2 x wanted behind the writer
        {100, 108, 50, 50, -200 + 50},    // starved: back to 2 x wanted behind
        {40, 100, 10, 0, -10},            // the count would be negative: nothing is consumed
    };
    for (const Case& c : cases) {
        CMMDevCaptureRing ring;
        ring.Open(Stereo16(48000));
        const u32 writer = 10000;
        ring.SetPositionsForTest(writer, (s32)(writer - c.waiting));
        std::vector<s16> out(2 * c.maxFrames);
        const u32 got = ring.ReadFrames(out.data(), c.wanted, c.maxFrames, false);
        EXPECT_EQ(got, c.result) << c.waiting;
        EXPECT_EQ(ring.ReadPosition(), (s32)writer + c.readAfter) << c.waiting;
    }
}

TEST(MMDevRing, ReaderAheadOfTheWriterComesBackAroundTheRing) {
    CMMDevCaptureRing ring;
    ring.Open(Stereo16(1000));
    ring.SetPositionsForTest(10, 990);  // the read position went past the writer's wrap
    std::vector<s16> out(2 * 18);
    EXPECT_EQ(ring.ReadFrames(out.data(), 10, 18, true), 10u);
    EXPECT_EQ(ring.ReadPosition(), 1000);  // read from frame 990; the next call brings it back into range
}

TEST(MMDevRing, NothingBeforeOpenOrAfterClose) {
    CMMDevCaptureRing ring;
    std::vector<s16> out(20, 5);
    EXPECT_EQ(ring.ReadFrames(out.data(), 5, 10, false), 0u);
    ring.Open(Stereo16(100));
    ring.SetPositionsForTest(50, 0);
    ring.Close();
    EXPECT_EQ(ring.ReadFrames(out.data(), 5, 10, false), 0u);
    for (s16 v : out) EXPECT_EQ(v, 5);
}

TEST(MMDevRing, DeviceNames) {
    std::wstring name;
    ASSERT_TRUE(MMDev_FormatDeviceName(name, L"Speakers", L"{0.0.0.00000000}.{abc}"));
    EXPECT_EQ(name, L"Speakers ({0.0.0.00000000}.{abc})");
    ASSERT_TRUE(MMDev_FormatDeviceName(name, nullptr, L"id"));
    EXPECT_EQ(name, L"Unknown (id)");
    // 127 characters fit, 128 do not.
    EXPECT_TRUE(MMDev_FormatDeviceName(name, std::wstring(120, L'a').c_str(), L"1234"));
    EXPECT_EQ(name.size(), 127u);
    EXPECT_FALSE(MMDev_FormatDeviceName(name, std::wstring(121, L'a').c_str(), L"1234"));
}

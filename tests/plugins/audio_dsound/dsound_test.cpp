// Korvane_Audio_DirectSound under Wine, playing into a PulseAudio null sink: its record, its queue and
// its lag and close rules.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <thread>
#include <vector>

#include "plugin_host.h"
#include "plugins/audio_dsound/ds_sizes.h"

namespace {

class DSoundTest : public ::testing::Test {
protected:
    static STestPluginHost host;
    static void SetUpTestSuite() {
        ASSERT_TRUE(host.Load(L"Korvane_Audio_DirectSound"));
        host.record.SetWindow(STestPluginHost::TestWindow(), 0, nullptr);
    }
    static void TearDownTestSuite() {
        if (host.record.AudioClose) host.record.AudioClose();
        host.Unload();
    }
    void TearDown() override { host.record.AudioClose(); }
    SPluginInterface& R() { return host.record; }
};
STestPluginHost DSoundTest::host;

// Runs fn on its own thread; false when it has not returned within ms (the thread is then left behind).
bool ReturnsWithin(std::function<void()> fn, int ms) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([fn, done] {
        fn();
        *done = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!*done && std::chrono::steady_clock::now() < end) Sleep(5);
    if (*done) {
        t.join();
        return true;
    }
    t.detach();
    return false;
}

}  // namespace

TEST_F(DSoundTest, RecordHoldsTheAudioSlotsOnly) {
    EXPECT_EQ(host.version, 5);
    EXPECT_TRUE(host.initOk);
    EXPECT_EQ(R().GetKind(), 2);
    EXPECT_STREQ(R().GetDescription(), "Stock DirectSound audio component.");
    EXPECT_NE(R().GetAuthor(), nullptr);
    const void* const* slots = reinterpret_cast<const void* const*>(&host.record);
    for (size_t offset = 0; offset < sizeof(SPluginInterface); offset += 8) {
        const bool served = offset <= 24 || (offset >= 328 && offset <= 376);
        EXPECT_EQ(slots[offset / 8] != nullptr, served) << "slot " << offset;
    }
}

TEST_F(DSoundTest, NothingHappensWithoutAStream) {
    std::vector<s16> block(1600, 1000);
    EXPECT_TRUE(ReturnsWithin([&] { R().AudioQueueSamples(block.data(), (u32)block.size()); }, 2000));
    EXPECT_EQ(R().AudioGetQueuedSamples(), 0u);
    EXPECT_EQ(R().AudioGetLagFrames(), 0u);
    R().AudioStopOutput();
    R().AudioSetVolume(-10);
}

TEST_F(DSoundTest, OpenQueueAndDrain) {
    ASSERT_TRUE(R().AudioOpen(16, 48000, 2, 50, 20, 0));
    const SDsSizes sizes = DSound_ComputeSizes(16, 48000, 2, 50, 20);
    std::vector<s16> block(1600, 0);
    u32 lagMax = 0;
    for (int i = 0; i < 60; ++i) {
        R().AudioQueueSamples(block.data(), (u32)block.size());
        EXPECT_LE(R().AudioGetQueuedSamples(), kDsQueueBytes / 2);
        lagMax = std::max(lagMax, R().AudioGetLagFrames());
    }
    EXPECT_LE(lagMax, (sizes.periodBytes + 3) / 4);
    // The thread empties the queue into the device buffer.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (R().AudioGetQueuedSamples() != 0 && std::chrono::steady_clock::now() < end) Sleep(2);
    EXPECT_EQ(R().AudioGetQueuedSamples(), 0u);
    for (const SLoggedLine& line : TestHost_TakeLog()) EXPECT_LT(line.level, 2) << line.text;
}

TEST_F(DSoundTest, BlockLargerThanTheQueueIsTakenInPieces) {
    ASSERT_TRUE(R().AudioOpen(16, 48000, 2, 50, 20, 0));
    // 2.5 seconds in one call: more than the 192000-byte queue can ever hold at once.
    std::vector<s16> block(240000, 0);
    EXPECT_TRUE(ReturnsWithin([&] { R().AudioQueueSamples(block.data(), (u32)block.size()); }, 15000));
    // Exactly the queue's size into an empty queue is taken at once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (R().AudioGetQueuedSamples() != 0 && std::chrono::steady_clock::now() < end) Sleep(2);
    std::vector<s16> exact(kDsQueueBytes / 2, 0);
    EXPECT_TRUE(ReturnsWithin([&] { R().AudioQueueSamples(exact.data(), (u32)exact.size()); }, 15000));
}

TEST_F(DSoundTest, StopOutputThenPlayAgain) {
    ASSERT_TRUE(R().AudioOpen(16, 48000, 2, 100, 30, 0));
    std::vector<s16> block(1600, 0);
    for (int i = 0; i < 20; ++i) R().AudioQueueSamples(block.data(), (u32)block.size());
    R().AudioStopOutput();
    R().AudioStopOutput();
    for (int i = 0; i < 20; ++i) R().AudioQueueSamples(block.data(), (u32)block.size());
    R().AudioSetVolume(-10);
    R().AudioSetVolume(-10);
    // A second open replaces the stream; after close the slots answer as without a stream.
    ASSERT_TRUE(R().AudioOpen(16, 48000, 2, 100, 30, 1));
    for (int i = 0; i < 10; ++i) R().AudioQueueSamples(block.data(), (u32)block.size());
    R().AudioClose();
    EXPECT_EQ(R().AudioGetQueuedSamples(), 0u);
    EXPECT_EQ(R().AudioGetLagFrames(), 0u);
    EXPECT_TRUE(ReturnsWithin([&] { R().AudioQueueSamples(block.data(), (u32)block.size()); }, 2000));
}

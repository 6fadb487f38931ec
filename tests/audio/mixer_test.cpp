// The host sound mixer: wave sources, looping, saturation, rate conversion, the mix-ahead thread and
// the plug-in pull.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "audio/mixer.h"
#include "audio/resamp.h"
#include "audio_test_util.h"
#include "app/config/settings.h"

namespace {

// Drives the mixer with made-up sources whose samples are known in advance, so one output value
// tells which frame of which sound was played. The wave cases call Render or Mixer_Mix and read
// the interleaved stereo block at once, while the streaming cases pull through
// Mixer_RenderForPlugin and wait for a background thread to fill a ring. The mixer and g_settings
// are global, so the fixture resets both before a test runs and the mixer again afterwards.
class MixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests change BufferSize and AudioSpatial without putting them back; restoring the
        // defaults here keeps those values out of the next test.
        Cfg_InitDefaults(&g_settings);
        Mixer_ResetForTests();
    }
    // The reset also ends the mix-ahead thread, so a streaming test does not leave it running.
    void TearDown() override { Mixer_ResetForTests(); }
};

// Mono samples whose value is their frame index (plus an offset).
std::shared_ptr<const std::vector<u8>> IndexWave(u32 frames, s32 offset = 0) {
    // Two bytes per frame: 16-bit mono, low byte first.
    auto bytes = std::make_shared<std::vector<u8>>(frames * 2);
    for (u32 i = 0; i < frames; ++i) {
        // The offset lets a test tell the first frame from silence: IndexWave(4, 5) holds 5, 6, 7,
        // 8.
        const u16 v = (u16)(s16)(i + offset);
        (*bytes)[2 * i] = (u8)v;
        (*bytes)[2 * i + 1] = (u8)(v >> 8);
    }
    return bytes;
}

std::shared_ptr<const std::vector<u8>> ConstWave(u32 frames, s16 value) {
    auto bytes = std::make_shared<std::vector<u8>>(frames * 2);
    for (u32 i = 0; i < frames; ++i) {
        (*bytes)[2 * i] = (u8)(u16)value;
        (*bytes)[2 * i + 1] = (u8)((u16)value >> 8);
    }
    return bytes;
}

// A source that records how many frames it was asked for and plays a constant.
class CountingSource : public CKorvaneAudioSource {
public:
    explicit CountingSource(u32* asked, s16 value = 100) : m_asked(asked), m_value(value) {}
    u32 Render(s16* out, u32 frames) override {
        *m_asked = frames;
        // The request counts frames and the buffer is interleaved stereo, hence two samples per
        // frame.
        for (u32 i = 0; i < frames * 2; ++i) out[i] = m_value;
        return frames;
    }
    // Never ends by itself, so the mixer has no reason to drop it while a test is still measuring.
    bool IsFinished() override { return false; }

private:
    // Points at the test's own variable; Render overwrites it, so it shows the latest request, not
    // a total.
    u32* m_asked;
    s16 m_value;
};

// Polls every 2 ms until the deadline. The condition is a plain function pointer, so only lambdas
// without captures can be passed.
bool WaitFor(bool (*cond)(), int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last check, for a condition that came true during the final sleep.
    return cond();
}

}  // namespace

TEST_F(MixerTest, PlayWaveCopyRefusesNothing) {
    const u8 bytes[4] = {1, 2, 3, 4};
    // A null pointer or a zero length gives id 0, which no real sound gets here, and adds no
    // source.
    EXPECT_EQ(Mixer_PlayWaveCopy(nullptr, 4), 0u);
    EXPECT_EQ(Mixer_PlayWaveCopy(bytes, 0), 0u);
    EXPECT_EQ(Mixer_SourceCount(), 0u);
    const u64 a = Mixer_PlayWaveCopy(bytes, 4);
    const u64 b = Mixer_PlayWaveCopy(bytes, 4);
    EXPECT_NE(a, 0u);
    EXPECT_GT(b, a);
    EXPECT_EQ(Mixer_SourceCount(), 2u);
    EXPECT_FALSE(Mixer_IsAsyncWanted());  // waves do not want the mix thread
}

TEST_F(MixerTest, LoopingWaveWrapsAcrossBlocks) {
    // The length is in bytes: 2000 bytes are 1000 mono frames.
    CKorvaneMonoWaveSource wave(IndexWave(1000), 2000, true);
    std::vector<s16> out(256 * 2);
    for (int block = 0; block < 3; ++block) EXPECT_EQ(wave.Render(out.data(), 256), 256u);
    wave.Render(out.data(), 256);  // fourth block: frames 768..999, then 0..23
    EXPECT_EQ(out[0], 768);
    EXPECT_EQ(out[2 * 231], 999);
    EXPECT_EQ(out[2 * 232], 0);
    EXPECT_EQ(out[2 * 232 + 1], 0);
    EXPECT_EQ(out[2 * 255], 23);
    EXPECT_EQ(out[2 * 255 + 1], 23);
    wave.Render(out.data(), 256);
    // The position carries over between calls: four blocks played 1024 frames, and 1024 - 1000 =
    // 24.
    EXPECT_EQ(out[0], 24);
    EXPECT_FALSE(wave.IsFinished());

    // A sample shorter than the request loops several times within one block.
    CKorvaneMonoWaveSource tiny(IndexWave(3, 1), 6, true);
    std::vector<s16> small(8 * 2);
    tiny.Render(small.data(), 8);
    const s16 expect[8] = {1, 2, 3, 1, 2, 3, 1, 2};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(small[2 * i], expect[i]);
}

TEST_F(MixerTest, EmptyLoopingWaveRendersSilenceInsteadOfLoopingForever) {
    // One byte is less than a 16-bit frame, so it counts as empty just like zero.
    for (u64 length : {0ull, 1ull}) {
        CKorvaneMonoWaveSource wave(IndexWave(4, 5), length, true);
        // Filled with 7 so that a Render which left the buffer untouched would fail the check for
        // zeros.
        std::vector<s16> out(64 * 2, 7);
        EXPECT_EQ(wave.Render(out.data(), 64), 64u);
        for (s16 v : out) EXPECT_EQ(v, 0);
        EXPECT_FALSE(wave.IsFinished());
    }
    // A length beyond the buffer is held to the buffer.
    CKorvaneMonoWaveSource longer(IndexWave(4, 5), 1000, false);
    std::vector<s16> out(8 * 2, 7);
    longer.Render(out.data(), 8);
    // Frame 3 holds 5 + 3 = 8, the last real sample; the rest of the block is silence.
    EXPECT_EQ(out[2 * 3], 8);
    EXPECT_EQ(out[2 * 4], 0);
    EXPECT_TRUE(longer.IsFinished());
}

TEST_F(MixerTest, FinishedWaveLeavesAtTheNextMix) {
    const u64 id = Mixer_PlayWave(IndexWave(100), 200, false, nullptr);
    std::vector<s16> out(128 * 2);
    EXPECT_FALSE(Mixer_IsSoundFinished(id));
    Mixer_Mix(out.data(), 128, 48000);
    EXPECT_EQ(out[2 * 99], 99);
    EXPECT_EQ(out[2 * 100], 0);
    EXPECT_TRUE(Mixer_IsSoundFinished(id));
    // The sound already reports finished, but its source stays in the list until the next mix
    // removes it.
    EXPECT_EQ(Mixer_SourceCount(), 1u);
    Mixer_Mix(out.data(), 128, 48000);
    EXPECT_EQ(Mixer_SourceCount(), 0u);
    EXPECT_TRUE(Mixer_IsSoundFinished(id));
    Mixer_StopSound(id);  // unknown ids do nothing
    Mixer_StopSound(12345678);
}

TEST_F(MixerTest, StopSoundRemovesOnlyThatSound) {
    const u64 a = Mixer_PlayWave(ConstWave(1000, 100), 2000, true, nullptr);
    const u64 b = Mixer_PlayWave(ConstWave(1000, 10), 2000, true, nullptr);
    Mixer_StopSound(a);
    std::vector<s16> out(16 * 2);
    Mixer_Mix(out.data(), 16, 48000);
    // 10 rather than 110: only the second wave is still in the sum.
    EXPECT_EQ(out[0], 10);
    EXPECT_TRUE(Mixer_IsSoundFinished(a));
    EXPECT_FALSE(Mixer_IsSoundFinished(b));
}

TEST_F(MixerTest, MixSaturates) {
    struct Case {
        s16 a, b, expect;
    } cases[] = {{32767, 32767, 32767}, {-32768, -32768, -32768}, {30000, -30000, 0}, {20000, 20000, 32767}};
    for (const Case& c : cases) {
        // Drops the previous pair, which loops and would otherwise be added to this case's sum.
        Mixer_ResetForTests();
        Mixer_PlayWave(ConstWave(64, c.a), 128, true, nullptr);
        Mixer_PlayWave(ConstWave(64, c.b), 128, true, nullptr);
        std::vector<s16> out(32 * 2);
        Mixer_Mix(out.data(), 32, 48000);
        for (s16 v : out) ASSERT_EQ(v, c.expect) << c.a << " " << c.b;
    }
    s16 dst[4] = {32000, -32000, 5, 0};
    const s16 src[4] = {1000, -1000, -10, -32768};
    // The count is in samples, not frames, so all four values are processed.
    Mixer_AddSaturate16(dst, src, 4);
    EXPECT_EQ(dst[0], 32767);
    EXPECT_EQ(dst[1], -32768);
    EXPECT_EQ(dst[2], -5);
    EXPECT_EQ(dst[3], -32768);
}

TEST_F(MixerTest, MixAtAnotherRateRendersAt48000AndConverts) {
    u32 asked = 0;
    Mixer_AddSource(std::make_unique<CountingSource>(&asked, 1234));
    std::vector<s16> out(441 * 2, 0);
    Mixer_Mix(out.data(), 441, 44100);
    // 441 frames at 44100 Hz last 10 ms, which is 480 frames at the 48000 Hz the sources render
    // at.
    EXPECT_EQ(asked, 480u);
    for (s16 v : out) EXPECT_EQ(v, 1234);
    Mixer_Mix(out.data(), 441, 48000);
    EXPECT_EQ(asked, 441u);
    Mixer_Mix(out.data(), 100, 0);  // a zero rate gives silence instead of a division by zero
    EXPECT_EQ(out[0], 0);
}

TEST_F(MixerTest, MeteredSourceReportsItsLevel) {
    auto source = std::make_unique<CKorvaneMonoWaveSource>(ConstWave(64, -16384), 128, true);
    source->SetMetered(true);
    // Ownership moves to the mixer on the next line; the pointer stays usable because a looping
    // source is not removed as finished.
    CKorvaneMonoWaveSource* raw = source.get();
    Mixer_AddSource(std::move(source));
    std::vector<s16> out(32 * 2);
    Mixer_Mix(out.data(), 32, 48000);
    // Full scale is 32768, so a constant -16384 reads as 0.5, without its sign.
    EXPECT_NEAR(raw->Level(), 0.5, 0.001);
}

TEST_F(MixerTest, KickResumesOnlyWhileSoundsPlay) {
    // Static so that the lambda needs no capture and converts to a function pointer; the
    // assignment below clears it if the test is run again in one process.
    static int resumes = 0;
    resumes = 0;
    void (*resume)() = [] { ++resumes; };
    Mixer_KickAudioOutput(resume);
    EXPECT_EQ(resumes, 0);
    Mixer_PlayWave(ConstWave(8, 1), 16, true, nullptr);
    Mixer_KickAudioOutput(resume);
    // A null callback is accepted even while a sound plays, and the count stays at 1.
    Mixer_KickAudioOutput(nullptr);
    EXPECT_EQ(resumes, 1);
}

TEST_F(MixerTest, StreamingSourceIsMixedAheadForThePull) {
    EXPECT_FALSE(Mixer_IsActive());
    u32 asked = 0;
    Mixer_PlayStreamingSource(std::make_unique<CountingSource>(&asked, 321));
    EXPECT_TRUE(Mixer_IsAsyncWanted());
    EXPECT_TRUE(Mixer_IsThreadRunning());
    EXPECT_TRUE(Mixer_IsActive());

    // The first pull returns silence and sets the ring's rate; the thread then fills the ring.
    std::vector<s16> out(480 * 2, 5);
    Mixer_RenderForPlugin(out.data(), 480, 48000);
    for (s16 v : out) ASSERT_EQ(v, 0);
    EXPECT_EQ(Mixer_RingRate(), 48000);
    ASSERT_TRUE(WaitFor([] { return Mixer_RingFill() >= Mixer_RingTarget(); }));
    // 2400 frames are 50 ms at 48000 Hz.
    EXPECT_EQ(Mixer_RingTarget(), 2400u);  // "BufferSize" 2
    Mixer_RenderForPlugin(out.data(), 480, 48000);
    for (s16 v : out) ASSERT_EQ(v, 321);

    // A pull at another rate gets silence and moves the ring to that rate.
    Mixer_RenderForPlugin(out.data(), 480, 44100);
    for (s16 v : out) ASSERT_EQ(v, 0);
    EXPECT_EQ(Mixer_RingRate(), 44100);

    // With the list empty the mixer stays active (the plug-in keeps pulling silence).
    Mixer_ResetForTests();
    EXPECT_FALSE(Mixer_IsThreadRunning());
    EXPECT_FALSE(Mixer_IsActive());
    Mixer_RefreshSpatialState();
    EXPECT_TRUE(Mixer_IsActive());
    EXPECT_EQ(Mixer_SourceCount(), 0u);
}

TEST_F(MixerTest, MixAheadFollowsBufferSize) {
    for (s32 size : {0, 4}) {
        Mixer_ResetForTests();
        // Set after the reset and before the streaming source starts, so the thread works with
        // this size from the beginning.
        g_settings.Audio.BufferSize = size;
        u32 asked = 0;
        Mixer_PlayStreamingSource(std::make_unique<CountingSource>(&asked));
        std::vector<s16> out(64 * 2);
        Mixer_RenderForPlugin(out.data(), 64, 48000);
        // At 48000 Hz these are 20 ms for size 0 and 200 ms for size 4.
        const u32 target = size == 0 ? 960u : 9600u;
        EXPECT_EQ(Mixer_RingTarget(), target);
        ASSERT_TRUE(WaitFor([] { return Mixer_RingFill() >= Mixer_RingTarget(); })) << size;
        // Gives the thread time to overshoot; without the pause the exact check below could pass
        // too early.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(Mixer_RingFill(), target) << size;  // kept at the target, not beyond
    }
}

TEST_F(MixerTest, SpatialRefreshLoadsTheDefaultSetOnce) {
    static int loads = 0;
    loads = 0;
    // The hook table is global and the fixture does not save it, so the test keeps a copy. The
    // checks use EXPECT, which does not return early, so the restore at the end is reached.
    const auto saved = g_mixerSpatialHooks;
    g_mixerSpatialHooks.loadDefaultIRSet = [] { ++loads; };
    g_settings.Audio.AudioSpatial = 1;
    Mixer_RefreshSpatialState();
    Mixer_RefreshSpatialState();
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(Mixer_IsSpatialEnabled());
    g_mixerSpatialHooks = saved;
}

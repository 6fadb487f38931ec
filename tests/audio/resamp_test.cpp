// The stretchers: interpolator geometry, the mode table's choices and the sinc converter per stream.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "audio/resamp.h"
#include "audio_test_util.h"
#include "app/config/settings.h"

using namespace audiotest;

namespace {

bool g_stepping = false;
bool SteppingQuery() { return g_stepping; }

class ResampTest : public ::testing::Test {
protected:
    void SetUp() override {
        Cfg_InitDefaults(&g_settings);
        g_stepping = false;
        Resamp_SetMainThreadSteppingQuery(SteppingQuery);
    }
    void TearDown() override { Resamp_SetMainThreadSteppingQuery(nullptr); }
};

std::vector<s16> Ramp(u32 frames) {
    std::vector<s16> v(frames * 2);
    for (u32 i = 0; i < frames; ++i) {
        v[2 * i] = (s16)(i * 7 - 3000);
        v[2 * i + 1] = (s16)(-(s32)i * 5 + 1000);
    }
    return v;
}

// Runs a stream of blocks of srcFrames at srcRate through one stream and collects the output.
std::vector<s16> StreamThrough(CResampStream* stream, const std::vector<s16>& input, u32 srcFrames, u32 dstFrames) {
    std::vector<s16> out;
    std::vector<s16> block(dstFrames * 2);
    for (size_t at = 0; at + srcFrames * 2 <= input.size(); at += srcFrames * 2) {
        Resamp_ResampleStream(stream, block.data(), (s32)block.size(), input.data() + at, (s32)srcFrames * 2);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

}  // namespace

TEST_F(ResampTest, InterpolatorsKeepFirstAndLastFrame) {
    const auto src = Ramp(800);
    for (auto fn : {Resamp_Nearest, Resamp_Linear, Resamp_Cubic}) {
        for (s32 dstValues : {1608, 1600, 1200, 3000, 4}) {
            std::vector<s16> dst(dstValues);
            fn(dst.data(), dstValues, src.data(), (s32)src.size());
            EXPECT_EQ(dst[0], src[0]);
            EXPECT_EQ(dst[1], src[1]);
            EXPECT_EQ(dst[dstValues - 2], src[src.size() - 2]) << dstValues;
            EXPECT_EQ(dst[dstValues - 1], src[src.size() - 1]) << dstValues;
        }
    }
}

TEST_F(ResampTest, InterpolatorGeometry) {
    // Two frames stretched to five: positions 0, 0.25, 0.5, 0.75, 1.
    const s16 src[4] = {0, 1000, 100, -1000};
    s16 dst[10];
    Resamp_Linear(dst, 10, src, 4);
    const s16 linear[10] = {0, 1000, 25, 500, 50, 0, 75, -500, 100, -1000};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(dst[i], linear[i]) << i;
    Resamp_Nearest(dst, 10, src, 4);
    const s16 nearest[10] = {0, 1000, 0, 1000, 100, -1000, 100, -1000, 100, -1000};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(dst[i], nearest[i]) << i;

    // One output frame takes the first source frame; no source gives silence; an odd length ends in 0.
    s16 one[2] = {1, 1};
    Resamp_Cubic(one, 2, src, 4);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(one[1], 1000);
    s16 silent[6] = {9, 9, 9, 9, 9, 9};
    Resamp_Linear(silent, 6, nullptr, 0);
    for (s16 v : silent) EXPECT_EQ(v, 0);
    s16 odd[5] = {9, 9, 9, 9, 9};
    Resamp_Linear(odd, 5, src, 4);
    EXPECT_EQ(odd[0], 0);
    EXPECT_EQ(odd[2], 100);
    EXPECT_EQ(odd[4], 0);

    // The span form maps the output onto the first span values only.
    const auto ramp = Ramp(100);
    std::vector<s16> span(40);
    Resamp_CubicSpan(span.data(), 40, ramp.data(), (s32)ramp.size(), 40);
    EXPECT_EQ(span[38], ramp[38]);
    EXPECT_EQ(span[39], ramp[39]);
}

TEST_F(ResampTest, CubicOvershootClampsInsteadOfWrapping) {
    const s16 src[8] = {-32768, -32768, 32767, 32767, 32767, 32767, -32768, -32768};
    std::vector<s16> dst(80);
    Resamp_Cubic(dst.data(), 80, src, 8);
    // Between the two full-scale frames the curve overshoots; it must stay at the top, never wrap.
    for (int i = 28; i < 52; ++i) EXPECT_GT(dst[i], 30000) << i;
}

TEST_F(ResampTest, ModeTableChoosesCubicForShrinkingAndMainThreadStepping) {
    const auto src = Ramp(800);
    std::vector<s16> cubic(1600), got(1600);
    Resamp_Cubic(cubic.data(), 1600, src.data(), 1600);
    for (s32 mode : {3, 4, 5}) {
        g_settings.Audio.AudioInterpolation = mode;
        CResampStream stream;
        Resamp_ResampleStream(&stream, got.data(), 1600, src.data(), 1600);  // equal length
        EXPECT_EQ(got, cubic) << mode;
        std::vector<s16> shrunk(1000), expect(1000);
        Resamp_ResampleStream(&stream, shrunk.data(), 1000, src.data(), 1600);
        Resamp_Cubic(expect.data(), 1000, src.data(), 1600);
        EXPECT_EQ(shrunk, expect) << mode;
        EXPECT_FALSE(stream.HasConverter()) << mode;
    }
    // Growing: mode 5 skips the converter while the main loop steps the runner; 3 and 4 do not.
    g_stepping = true;
    std::vector<s16> grown(1800), expect(1800);
    Resamp_Cubic(expect.data(), 1800, src.data(), 1600);
    for (s32 mode : {3, 4, 5}) {
        g_settings.Audio.AudioInterpolation = mode;
        CResampStream stream;
        Resamp_ResampleStream(&stream, grown.data(), 1800, src.data(), 1600);
        EXPECT_EQ(stream.HasConverter(), mode != 5) << mode;
        if (mode == 5) {
            EXPECT_EQ(grown, expect);
        }
    }
    // Out-of-range settings fall back to cubic.
    g_settings.Audio.AudioInterpolation = 17;
    CResampStream stream;
    Resamp_ResampleStream(&stream, grown.data(), 1800, src.data(), 1600);
    EXPECT_EQ(grown, expect);
}

TEST_F(ResampTest, ConverterRebuildsWhenQualityChanges) {
    const auto src = StereoSine(440, 44100, 735, 8000);
    std::vector<s16> dst(1600);
    CResampStream stream;
    g_settings.Audio.AudioInterpolation = 4;
    Resamp_ResampleStream(&stream, dst.data(), 1600, src.data(), (s32)src.size());
    ASSERT_TRUE(stream.HasConverter());
    EXPECT_TRUE(stream.ConverterIsBest());
    g_settings.Audio.AudioInterpolation = 3;
    Resamp_ResampleStream(&stream, dst.data(), 1600, src.data(), (s32)src.size());
    EXPECT_FALSE(stream.ConverterIsBest());
    Resamp_FreeSrcState(&stream);
    EXPECT_FALSE(stream.HasConverter());
}

TEST_F(ResampTest, ConverterInputIsLimitedToUnitRange) {
    // A constant -32768 enters as -1.0 and comes out as -32767 once the filter has settled.
    g_settings.Audio.AudioInterpolation = 4;
    std::vector<s16> src(1470, -32768);
    CResampStream stream;
    const auto out = StreamThrough(&stream, std::vector<s16>(src.begin(), src.end()), 735, 800);
    std::vector<s16> more;
    for (int i = 0; i < 4; ++i) {
        const auto b = StreamThrough(&stream, src, 735, 800);
        more.insert(more.end(), b.begin(), b.end());
    }
    for (size_t i = more.size() / 2; i < more.size(); ++i) {
        EXPECT_GE(more[i], -32767) << i;
        EXPECT_LE(more[i], -32700) << i;
    }
}

TEST_F(ResampTest, StreamsKeepTheirOwnFilterHistory) {
    g_settings.Audio.AudioInterpolation = 4;
    CResampStream loud, quiet;
    const auto tone = StereoSine(3000, 44100, 735 * 4, 20000);
    StreamThrough(&loud, tone, 735, 800);
    // A silent stream converted right after the loud one must stay silent: no history bleeds across.
    const std::vector<s16> silence(1470, 0);
    const auto out = StreamThrough(&quiet, silence, 735, 800);
    for (s16 v : out) ASSERT_EQ(v, 0);
    // The host's entry keeps one stream per calling thread.
    std::vector<s16> threadOut(1600, 1);
    std::thread other([&] {
        std::vector<s16> junk(1600);
        for (int i = 0; i < 3; ++i) Resamp_Resample(junk.data(), 1600, tone.data(), 1470);
    });
    other.join();
    Resamp_Resample(threadOut.data(), 1600, silence.data(), 1470);
    for (s16 v : threadOut) ASSERT_EQ(v, 0);
}

// A steady tone through the converter in frame-sized blocks: the output must be one clean tone. A
// converter whose short first blocks were padded with stale buffer contents, or whose history were
// reset between blocks, puts clicks in every block and raises the spurs.
TEST_F(ResampTest, SincModesKeepASteadyToneClean) {
    const auto tone = StereoSine(1000, 44100, 735 * 40, 16000);
    for (s32 mode : {3, 4}) {
        g_settings.Audio.AudioInterpolation = mode;
        CResampStream stream;
        const auto out = StreamThrough(&stream, tone, 735, 800);
        const auto power = PowerSpectrum(LeftChannel(out, 4 * 800, 16384));
        const f64 peakHz = PeakBin(power) * 48000.0 / 16384;
        EXPECT_NEAR(peakHz, 1000.0, 3.0) << mode;
        EXPECT_LT(WorstSpurDb(power, 12), -80.0) << mode;
    }
}

// Aliasing: a sweep across the source band at 44100 Hz stretched in 60 Hz frames to 48000 Hz. Every
// output component above the source's Nyquist frequency (22050..24000 Hz) is an image the converter
// failed to remove. Stated levels: sinc best and medium keep it below -90 dB of the signal; the cubic
// interpolator (the check's control) does not reach that.
TEST_F(ResampTest, SincModesKeepAliasingOfASweepBelowTheStatedLevel) {
    const u32 blocks = 48;
    const auto sweep = StereoSweep(200, 20000, 44100, 735 * blocks, 16000);
    f64 imageDb[3] = {};
    const s32 modes[3] = {2, 3, 4};
    for (int m = 0; m < 3; ++m) {
        g_settings.Audio.AudioInterpolation = modes[m];
        CResampStream stream;
        const auto out = StreamThrough(&stream, sweep, 735, 800);
        const auto power = PowerSpectrum(LeftChannel(out, 2 * 800, 32768));
        imageDb[m] = BandEnergyDb(power, 48000, 22300, 23800);
    }
    EXPECT_LT(imageDb[1], -90.0);
    EXPECT_LT(imageDb[2], -90.0);
    EXPECT_GT(imageDb[0], imageDb[2] + 20.0);
    RecordProperty("cubic_image_db", std::to_string(imageDb[0]));
    RecordProperty("sinc_medium_image_db", std::to_string(imageDb[1]));
    RecordProperty("sinc_best_image_db", std::to_string(imageDb[2]));
}

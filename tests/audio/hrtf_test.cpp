// Spatial audio: blob checks, per-rate copies, direction and distance, and binaural rendering against a
// direct time-domain convolution of the same responses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/hrtf.h"
#include "audio/mixer.h"
#include "app/config/settings.h"
#include "core/util.h"
#include "hrir_header.h"

namespace {

using hrirtest::Header;

// Responses with a distinct random pair per direction.
std::vector<f32> Responses(const SHrirHeader& h, u32 seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<f32> d(-0.1f, 0.1f);
    std::vector<f32> r((size_t)h.azimuthCount * h.elevationCount * 2 * h.taps);
    for (f32& v : r) v = d(rng);
    return r;
}

void Put64(std::vector<u8>& b, size_t at, u64 v) {
    for (int i = 0; i < 8; ++i) b[at + i] = (u8)(v >> (8 * i));
}

class HrtfTest : public ::testing::Test {
protected:
    void SetUp() override {
        Mixer_ResetForTests();
        Hrtf_ResetForTests();
        g_settings.Audio.AudioSpatial = 0;
    }
    void TearDown() override {
        Mixer_ResetForTests();
        Hrtf_ResetForTests();
        g_settings.Audio.AudioSpatial = 0;
    }
};

TEST_F(HrtfTest, BlobsAreCheckedWhole) {
    const SHrirHeader h = Header(16, 4, 2);
    const std::vector<f32> r = Responses(h, 1);
    const std::vector<u8> good = Hrtf_MakeBlob(h, r, false);
    const std::vector<u8> packed = Hrtf_MakeBlob(h, r, true);
    ASSERT_LT(packed.size(), good.size());

    struct Case {
        const char* what;
        std::vector<u8> blob;
    };
    std::vector<Case> bad;
    bad.push_back({"shorter than the header", std::vector<u8>(good.begin(), good.begin() + 75)});
    auto edit = [&](const char* what, const std::vector<u8>& base, size_t at, u32 v) {
        std::vector<u8> b = base;
        for (int i = 0; i < 4; ++i) b[at + i] = (u8)(v >> (8 * i));
        bad.push_back({what, b});
    };
    edit("another magic", good, 0, 0x12345678);
    edit("version 2", good, 4, 2);
    edit("4097 taps", good, 8, 4097);
    edit("no taps", good, 8, 0);
    edit("no azimuths", good, 12, 0);
    edit("no elevations", good, 16, 0);
    edit("no sample rate", good, 20, 0);
    edit("grid larger than the data", good, 12, 5);
    {
        std::vector<u8> b = good;
        Put64(b, 44, good.size());  // more packed bytes than the blob holds
        bad.push_back({"packed size past the blob", b});
        b = good;
        b.pop_back();
        bad.push_back({"data cut short", b});
        b = packed;
        Put64(b, 52, (u64)r.size() * 4 + 8);
        bad.push_back({"raw size against the grid", b});
        b = packed;
        b[kHrirHeaderBytes + 10] ^= 0xFF;
        b[kHrirHeaderBytes + 20] ^= 0xFF;
        bad.push_back({"zlib stream that fails", b});
        b = packed;
        b.resize(b.size() - 40);
        Put64(b, 44, b.size() - kHrirHeaderBytes);
        bad.push_back({"zlib stream that ends early", b});
    }
    for (const Case& c : bad) EXPECT_EQ(Hrtf_LoadIRSet(c.blob.data(), (u32)c.blob.size(), 0), -1) << c.what;
    EXPECT_EQ(Hrtf_SetCount(), 0u);

    const s32 a = Hrtf_LoadIRSet(good.data(), (u32)good.size(), 0);
    const s32 b = Hrtf_LoadIRSet(packed.data(), (u32)packed.size(), 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);  // cached by content: two blobs, two sets
    EXPECT_EQ(Hrtf_LoadIRSet(good.data(), (u32)good.size(), 0), a);
    EXPECT_EQ(Hrtf_LoadIRSet(good.data(), (u32)good.size(), 48000), a);
    EXPECT_EQ(Hrtf_Set((u32)a)->responses, r);
    EXPECT_EQ(Hrtf_Set((u32)b)->responses, r);
}

TEST_F(HrtfTest, DefaultSetFromTheCommandLineBlob) {
    const SHrirHeader h = Header(8, 2, 1);
    const std::vector<u8> own = Hrtf_MakeBlob(h, Responses(h, 5), false);
    std::vector<u8> broken = own;
    broken[4] = 2;
    // A broken "-hrir" blob: no default set, and the built-in set does not stand in.
    Hrtf_SetDefaultBlob(std::make_shared<const std::vector<u8>>(broken));
    EXPECT_EQ(Hrtf_LoadIRSet(nullptr, 0, 0), -1);
    EXPECT_EQ(Hrtf_LoadIRSet(nullptr, 0, 0), -1);
    EXPECT_EQ(Hrtf_SetCount(), 0u);
    Hrtf_SetDefaultBlob(std::make_shared<const std::vector<u8>>(own));
    EXPECT_EQ(Hrtf_LoadIRSet(nullptr, 0, 0), 0);
    EXPECT_EQ(Hrtf_Set(0)->header.taps, 8u);
    EXPECT_EQ(Hrtf_LoadIRSet(own.data(), (u32)own.size(), 0), 0);
}

TEST_F(HrtfTest, FftSizeHoldsTheWholeConvolution) {
    const std::pair<u32, u32> cases[] = {{1, 2}, {2, 4}, {100, 256}, {118, 256}, {128, 256}, {129, 512}, {4096, 8192}};
    for (const auto& [taps, f] : cases) EXPECT_EQ(Hrtf_FftSizeFor(taps), f) << taps;
}

TEST_F(HrtfTest, PerRateCopies) {
    const std::vector<u8>& builtin = Hrtf_BuiltinBlob();
    SHrirHeader h;
    ASSERT_TRUE(Hrtf_ReadHeader(builtin.data(), builtin.size(), &h));
    EXPECT_EQ(h.taps, 128u);
    EXPECT_EQ(h.azimuthCount, 180u);
    EXPECT_EQ(h.elevationCount, 3u);
    EXPECT_EQ(h.rawSize, 552960u);
    const s32 base = Hrtf_LoadIRSet(builtin.data(), (u32)builtin.size(), 0);
    const s32 copy = Hrtf_LoadIRSet(builtin.data(), (u32)builtin.size(), 44100);
    ASSERT_GE(copy, 0);
    EXPECT_NE(copy, base);
    const auto set = Hrtf_Set((u32)copy);
    EXPECT_EQ(set->header.taps, 118u);
    EXPECT_EQ(set->header.sampleRate, 44100u);
    EXPECT_EQ(set->fftSize, 256u);
    EXPECT_EQ(Hrtf_LoadIRSet(builtin.data(), (u32)builtin.size(), 44100), copy);
    EXPECT_EQ(Hrtf_LoadIRSet(nullptr, 0, 44100), copy);  // the default set is set 0
    // Linear resampling of a ramp stays on the ramp.
    f32 in[8] = {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 2.0f}, out[4];
    Hrtf_ResampleIR(out, 4, in, 8);
    EXPECT_FLOAT_EQ(out[1], 0.2f);
    EXPECT_FLOAT_EQ(out[3], 0.6f);
    Hrtf_ResampleIR(out, 4, in + 4, 4);
    EXPECT_FLOAT_EQ(out[3], 1.0f);  // clamped
}

TEST_F(HrtfTest, DirectionAnglesAndDistance) {
    struct Case {
        f32 x, y, z, az, el;
    };
    // Forward is +x, right +y, up +z; the direction is from the source to the listener.
    const Case cases[] = {{5, 0, 0, 0, 0}, {0, 3, 0, 270, 0}, {0, -3, 0, 90, 0}, {-2, 0, 0, 180, 0}, {0, 0, 4, 0, 90}};
    for (const Case& c : cases) {
        f32 v[3] = {-c.x, -c.y, -c.z};
        const f32 d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (f32& e : v) e /= d;
        f32 az, el;
        Hrtf_DirectionAngles(v, &az, &el);
        if (c.el != 90) {
            EXPECT_NEAR(az, c.az, 1e-3) << c.x << "," << c.y << "," << c.z;
        }
        EXPECT_NEAR(el, c.el, 1e-3);
    }

    // Panning with distance: falloff 10, squared: 0.25 at 5, 0 at 10 and beyond; the right ear only for
    // a source on the right.
    struct Pan {
        f32 x, y;
        s16 left, right;
    };
    const Pan pans[] = {{5, 0, 1250, 1250}, {10, 0, 0, 0}, {0, 5, 0, 2500}, {0, -5, 2500, 0}};
    for (const Pan& p : pans) {
        Mixer_ResetForTests();
        auto pcm = std::make_shared<std::vector<u8>>();
        for (int i = 0; i < 64; ++i) pcm->insert(pcm->end(), {0x10, 0x27});  // 10000
        SAudioSpatialParam sp;
        sp.x = p.x;
        sp.y = p.y;
        sp.falloffDistance = 10.0f;
        sp.setIndex = 7;  // no such set: panned
        Mixer_PlayWave(pcm, pcm->size(), true, &sp);
        s16 out[2 * 16];
        Mixer_Mix(out, 16, kMixerRate);
        EXPECT_EQ(out[30], p.left) << p.x << "," << p.y;
        EXPECT_EQ(out[31], p.right) << p.x << "," << p.y;
    }
}

// The left and right outputs of mono x convolved with the pair at (e, a), in sample units.
std::vector<f64> DirectConvolution(const std::vector<s16>& x, const f32* pair, u32 taps, u32 channel) {
    std::vector<f64> y(x.size() + taps, 0.0);
    for (size_t n = 0; n < y.size(); ++n) {
        f64 s = 0.0;
        for (u32 k = 0; k < taps && k <= n; ++k) {
            if (n - k < x.size()) s += (f64)x[n - k] * pair[channel * taps + k];
        }
        y[n] = s;
    }
    return y;
}

// A mono wave source with a record, mixed block by block, against the direct convolution; 100 taps
// take an FFT of 256 points, and the tail of every block carries into the next.
TEST_F(HrtfTest, BinauralMixMatchesDirectConvolution) {
    const SHrirHeader h = Header(100, 4, 1);
    const std::vector<f32> r = Responses(h, 7);
    const std::vector<u8> blob = Hrtf_MakeBlob(h, r, true);
    const s32 set = Hrtf_LoadIRSet(blob.data(), (u32)blob.size(), 0);
    ASSERT_GE(set, 0);

    std::mt19937 rng(3);
    std::uniform_int_distribution<int> d(-3000, 3000);  // the sums stay far from clipping
    std::vector<s16> x(2000);
    for (s16& v : x) v = (s16)d(rng);
    auto pcm = std::make_shared<std::vector<u8>>();
    for (s16 v : x) pcm->insert(pcm->end(), {(u8)v, (u8)((u16)v >> 8)});

    // A source on the left: azimuth 90, the grid's cell 1 exactly.
    SAudioSpatialParam sp;
    sp.y = -1.0f;
    sp.setIndex = set;
    Mixer_PlayWave(pcm, pcm->size(), false, &sp);
    std::vector<s16> out;
    for (int b = 0; b < 6; ++b) {  // 6 x 480 frames: the sound, its tail, then silence
        s16 block[2 * 480];
        Mixer_Mix(block, 480, kMixerRate);
        out.insert(out.end(), block, block + 2 * 480);
    }
    const f32* pair = r.data() + (size_t)1 * 2 * h.taps;
    const std::vector<f64> left = DirectConvolution(x, pair, h.taps, 0);
    const std::vector<f64> right = DirectConvolution(x, pair, h.taps, 1);
    f64 worst = 0.0;
    for (size_t n = 0; n < out.size() / 2; ++n) {
        const f64 wl = n < left.size() ? left[n] : 0.0;
        const f64 wr = n < right.size() ? right[n] : 0.0;
        worst = std::max({worst, std::fabs(out[2 * n] - wl), std::fabs(out[2 * n + 1] - wr)});
    }
    // Each block's convolution truncates once per overlapping run: a few units at most.
    EXPECT_LE(worst, 3.0);
}

TEST_F(HrtfTest, DirectionChangeCrossFades) {
    const SHrirHeader h = Header(32, 4, 1);
    std::vector<f32> r((size_t)4 * 2 * 32, 0.0f);
    r[(size_t)0 * 64 + 0] = 0.5f;   // ahead: left ear 0.5
    r[(size_t)1 * 64 + 0] = 0.25f;  // left: left ear 0.25
    const std::vector<u8> blob = Hrtf_MakeBlob(h, r, false);
    const s32 set = Hrtf_LoadIRSet(blob.data(), (u32)blob.size(), 0);
    auto pcm = std::make_shared<std::vector<u8>>();
    for (int i = 0; i < 4800; ++i) pcm->insert(pcm->end(), {0x40, 0x1F});  // 8000
    SAudioSpatialParam sp;
    sp.x = 1.0f;
    sp.setIndex = set;
    const u64 id = Mixer_PlayWave(pcm, pcm->size(), true, &sp);
    s16 block[2 * 480];
    Mixer_Mix(block, 480, kMixerRate);
    EXPECT_NEAR(block[2 * 200], 4000, 1);
    Mixer_WithSource(id, [](CKorvaneAudioSource* s, void*) {
        SAudioSpatialParam p = *s->SpatialParam();
        p.x = 0.0f;
        p.y = -1.0f;
        s->SetSpatialParam(&p);
    }, nullptr);
    Mixer_Mix(block, 480, kMixerRate);
    // Over the block (480 frames + 32 of tail) the level falls from 4000 to 2000 in a straight line.
    for (u32 k : {1u, 120u, 240u, 479u}) EXPECT_NEAR(block[2 * k], 4000 - 2000.0 * k / 512.0, 2) << k;
    Mixer_Mix(block, 480, kMixerRate);
    EXPECT_NEAR(block[2 * 100], 2000, 1);
}

// A set from a file whose responses hold NaNs renders silence where they reach, never an undefined
// float-to-integer conversion (found by the fuzz target).
TEST_F(HrtfTest, NanResponsesRenderSilence) {
    const SHrirHeader h = Header(16, 4, 1);
    std::vector<f32> r = Responses(h, 5);
    for (size_t i = 0; i < r.size(); i += 3) r[i] = std::nanf("");
    const std::vector<u8> blob = Hrtf_MakeBlob(h, r, false);
    SAudioSpatialParam sp;
    sp.setIndex = Hrtf_LoadIRSet(blob.data(), (u32)blob.size(), 0);
    ASSERT_GE(sp.setIndex, 0);
    sp.x = 1.0f;
    std::vector<s16> mono(64, 1000);
    std::vector<s16> out(2 * (64 + 16), 0x5555);
    s32 tail = 0;
    Hrtf_SpatializeBlock(out.data(), &tail, &sp, mono.data(), 64);
    EXPECT_EQ(out[0], 0);
}

TEST_F(HrtfTest, SpatializeBlockForPlugins) {
    const SHrirHeader h = Header(64, 4, 1);
    const std::vector<f32> r = Responses(h, 11);
    const std::vector<u8> blob = Hrtf_MakeBlob(h, r, false);
    const s32 set = Hrtf_LoadIRSet(blob.data(), (u32)blob.size(), 0);
    std::vector<s16> mono(300);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = (s16)(8000 * std::sin(i * 0.1));
    std::vector<s16> out(2 * (300 + 64), 0x5555);
    SAudioSpatialParam sp;
    sp.setIndex = -1;
    s32 tail = 99;
    Hrtf_SpatializeBlock(out.data(), &tail, &sp, mono.data(), 300);
    EXPECT_EQ(tail, 0);
    EXPECT_EQ(out[0], 0x5555);

    sp.setIndex = set;
    sp.x = 1.0f;  // straight ahead: cell 0
    Hrtf_SpatializeBlock(out.data(), &tail, &sp, mono.data(), 300);
    EXPECT_EQ(tail, 2 * (128 - 64));
    const std::vector<f64> left = DirectConvolution(mono, r.data(), 64, 0);
    const std::vector<f64> right = DirectConvolution(mono, r.data(), 64, 1);
    for (size_t n = 0; n < 300 + 64; ++n) {
        ASSERT_NEAR(out[2 * n], n < left.size() ? left[n] : 0.0, 3.0) << n;
        ASSERT_NEAR(out[2 * n + 1], n < right.size() ? right[n] : 0.0, 3.0) << n;
    }
}

TEST_F(HrtfTest, SpatialSettingLoadsTheBuiltinSetForSourcesWithoutOne) {
    g_settings.Audio.AudioSpatial = 1;
    auto pcm = std::make_shared<std::vector<u8>>();
    for (int i = 0; i < 480; ++i) pcm->insert(pcm->end(), {0x10, 0x27});
    SAudioSpatialParam sp;
    sp.y = 2.0f;  // on the right
    Mixer_PlayWave(pcm, pcm->size(), false, &sp);
    EXPECT_EQ(Hrtf_SetCount(), 1u);
    EXPECT_EQ(Hrtf_Set(0)->key, Util_Fnv1a64(Hrtf_BuiltinBlob().data(), Hrtf_BuiltinBlob().size()));
    s16 block[2 * 480];
    Mixer_Mix(block, 480, kMixerRate);
    // Rendered with the built-in head: the right ear hears it first and louder, the left later.
    s32 peakL = 0, peakR = 0;
    int firstL = -1, firstR = -1;
    for (int i = 0; i < 480; ++i) {
        peakL = std::max(peakL, std::abs((s32)block[2 * i]));
        peakR = std::max(peakR, std::abs((s32)block[2 * i + 1]));
        if (firstL < 0 && std::abs(block[2 * i]) > 1000) firstL = i;
        if (firstR < 0 && std::abs(block[2 * i + 1]) > 1000) firstR = i;
    }
    EXPECT_GT(peakR, peakL);
    EXPECT_GT(firstL, firstR + 10);  // about 0.65 ms apart
    // The sound has ended; its tail still plays in the next mix.
    Mixer_Mix(block, 480, kMixerRate);
    EXPECT_EQ(Mixer_SourceCount(), 0u);
    EXPECT_GT(std::abs(block[2 * 10]), 1000);  // the far ear, 40 frames late
    EXPECT_EQ(block[2 * 300 + 1], 0);
}

}  // namespace

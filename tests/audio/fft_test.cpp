// The shared real FFT against a direct DFT in long double, and the display-bin folding.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/fft.h"

namespace {

std::vector<VeskComplex> DirectDft(const std::vector<f32>& x) {
    const size_t n = x.size();
    std::vector<VeskComplex> out(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        long double re = 0, im = 0;
        for (size_t j = 0; j < n; ++j) {
            // Reducing k * j modulo n keeps the angle within one turn without changing its sine or
            // cosine, so large products cost no precision: for n = 8, k = 3, j = 5 the factor is
            // 7, not 15.
            const long double a = -2.0L * 3.14159265358979323846264338327950288L * (long double)((k * j) % n) / (long double)n;
            re += x[j] * cosl(a);
            im += x[j] * sinl(a);
        }
        out[k].re = (f64)re;
        out[k].im = (f64)im;
    }
    return out;
}

TEST(Fft, RaisedSizes) {
    EXPECT_EQ(Fft_RaisedSize(0), 0u);
    EXPECT_EQ(Fft_RaisedSize(1), 1u);
    EXPECT_EQ(Fft_RaisedSize(2), 2u);
    EXPECT_EQ(Fft_RaisedSize(3), 4u);
    EXPECT_EQ(Fft_RaisedSize(1000), 1024u);
    EXPECT_EQ(Fft_RaisedSize(1024), 1024u);
}

// Every size from 2 to 2048 against the direct transform (random input), and the round trip.
TEST(Fft, MatchesDirectTransformAndRoundTrips) {
    // The fixed seed gives the same input on each run, so a failure can be repeated.
    std::mt19937 rng(23);
    std::uniform_real_distribution<f32> dist(-1.0f, 1.0f);
    for (u32 n = 2; n <= 2048; n <<= 1) {
        std::vector<f32> x(n);
        for (f32& v : x) {
            v = dist(rng);
        }
        std::vector<VeskComplex> got(n / 2 + 1);
        Fft_Forward(got.data(), x.data(), n);
        const std::vector<VeskComplex> want = DirectDft(x);
        f64 worst = 0;
        for (u32 k = 0; k <= n / 2; ++k) {
            worst = std::max(worst, std::fabs(got[k].re - want[k].re));
            worst = std::max(worst, std::fabs(got[k].im - want[k].im));
        }
        // The allowed error grows with the number of terms summed: 2e-9 for size 2, about 2e-6 for
        // size 2048.
        EXPECT_LT(worst, 1e-9 * n) << "size " << n;
        // For real input the first and last bins have no imaginary part; the test demands exact
        // zeros here, not just small values.
        EXPECT_EQ(got[0].im, 0.0);
        EXPECT_EQ(got[n / 2].im, 0.0);
        std::vector<f32> back(n);
        Fft_Inverse(back.data(), got.data(), n);
        for (u32 i = 0; i < n; ++i) {
            // No factor is applied here, so the inverse has to do the division by n itself. ASSERT
            // ends the test at the first bad sample instead of reporting thousands.
            ASSERT_NEAR(back[i], x[i], 1e-5) << "size " << n << " sample " << i;
        }
        EXPECT_EQ(Fft_CurrentSize(), n);
    }
}

// Eight ones add up to 8 in bin 0 and cancel in the others, so both the unscaled forward transform
// and the scaled inverse show in plain numbers.
TEST(Fft, ConstantOfEight) {
    std::vector<f32> x(8, 1.0f);
    std::vector<VeskComplex> s(5);
    Fft_Forward(s.data(), x.data(), 8);
    EXPECT_NEAR(s[0].re, 8.0, 1e-12);
    EXPECT_EQ(s[0].im, 0.0);
    for (int k = 1; k < 5; ++k) {
        EXPECT_NEAR(s[k].re, 0.0, 1e-12);
        EXPECT_NEAR(s[k].im, 0.0, 1e-12);
    }
    std::vector<f32> back(8, 0.0f);
    Fft_Inverse(back.data(), s.data(), 8);
    for (f32 v : back) {
        EXPECT_FLOAT_EQ(v, 1.0f);
    }
}

// 1000 samples are raised to 1024: 1024 read, 513 bins written and nothing past them.
TEST(Fft, RaisedSizeReadsAndWritesTheRaisedLength) {
    std::vector<f32> x(1024, 0.0f);
    x[1020] = 1.0f;  // past the 1000 the caller named, still read
    std::vector<VeskComplex> s(600);
    // Bins 0 to 512 are the expected output; this marker sits in the first one after them.
    s[513].re = 42.0;
    Fft_Forward(s.data(), x.data(), 1000);
    // A lone 1 gives every bin magnitude 1. Had only 1000 samples been read, the impulse at 1020
    // would be missed and this bin would be 0.
    EXPECT_NEAR(s[0].re, 1.0, 1e-12);
    EXPECT_NEAR(s[512].re, 1.0, 1e-12);  // (-1)^1020
    EXPECT_EQ(s[513].re, 42.0);
}

// The values set beforehand act as markers: a transform of size 0 or 1 must leave its output
// untouched.
TEST(Fft, SizesZeroAndOneDoNothing) {
    f32 x[2] = {3.0f, 4.0f};
    VeskComplex s[2];
    s[0].re = 7.0;
    Fft_Forward(s, x, 0);
    Fft_Forward(s, x, 1);
    EXPECT_EQ(s[0].re, 7.0);
    Fft_Inverse(x, s, 1);
    EXPECT_EQ(x[0], 3.0f);
    Fft_FreeBuffers();
}

TEST(FftBins, SumAverageScaleAndLimit) {
    std::vector<VeskComplex> s(512);
    for (u32 i = 0; i < 512; ++i) {
        s[i].re = (f64)(i % 8 + 1) * 3.0;  // magnitudes 3..24 in runs of eight
        s[i].im = (f64)(i % 8 + 1) * 4.0;  // |.| = 5 * (i%8 + 1): 5..40, sum 180 per run, mean 22.5
    }
    // 512 bins fold into 64 outputs, so each output covers one run of eight and all of them must
    // agree.
    std::vector<f32> out(64);
    Fft_BinMagnitudes(out.data(), s.data(), 64, 512, kFftBinsAverage | kFftBinsNoLimit | kFftBinsRaw);
    for (f32 v : out) {
        EXPECT_FLOAT_EQ(v, 22.5f);
    }
    // Without the average flag a run is summed: 5 * (1 + 2 + ... + 8) = 180.
    Fft_BinMagnitudes(out.data(), s.data(), 64, 512, kFftBinsRaw | kFftBinsNoLimit);
    for (f32 v : out) {
        EXPECT_FLOAT_EQ(v, 180.0f);
    }
    Fft_BinMagnitudes(out.data(), s.data(), 64, 512, 0);  // 180 / 512 per bin, below 1
    for (f32 v : out) {
        EXPECT_NEAR(v, 180.0 / 512.0, 1e-6);
    }
    Fft_BinMagnitudes(out.data(), s.data(), 64, 512, kFftBinsSqrtScale);  // 180 / sqrt(512) = 7.95 -> 1
    for (f32 v : out) {
        EXPECT_FLOAT_EQ(v, 1.0f);
    }
    // Normalising: one loud bin sets the peak to 1, the others keep their proportion.
    s[0].re = 512.0 * 100.0;
    s[0].im = 0.0;
    Fft_BinMagnitudes(out.data(), s.data(), 64, 512, kFftBinsNormalise);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    // The loud bin has magnitude 51200 in place of 5, so its run sums to 51200 + 175, or about
    // 100.34 after dividing by 512. The other runs stay at about 0.35, which leaves a ratio near
    // 0.0035.
    EXPECT_NEAR(out[1] / out[0], (180.0 / 512.0) / (100.0 + 175.0 / 512.0), 1e-5);
}

}  // namespace

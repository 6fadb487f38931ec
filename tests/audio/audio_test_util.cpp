/*
 * Generates test signals and measures them in the frequency domain. The generators return
 * interleaved stereo; LeftChannel turns one stretch of it into doubles, PowerSpectrum windows and
 * transforms that, and the remaining functions reduce the bins to a peak index or a level in dB.
 * The functions share no state, but the stretch passed to PowerSpectrum must be a power of two
 * long.
 */
#include "audio_test_util.h"

#include <cmath>
#include <complex>

namespace audiotest {

// phaseFrames moves the start by a possibly fractional number of frames: at a quarter of the rate
// the values run 0, A, 0, -A, and with phaseFrames 1 they start at A. Amplitude must fit s16, as
// nothing clamps.
std::vector<s16> StereoSine(f64 freq, f64 rate, u32 frames, f64 amplitude, f64 phaseFrames) {
    std::vector<s16> out((size_t)frames * 2);
    for (u32 i = 0; i < frames; ++i) {
        const f64 v = amplitude * std::sin(2.0 * M_PI * freq * ((f64)i + phaseFrames) / rate);
        out[2 * i] = out[2 * i + 1] = (s16)std::lround(v);
    }
    return out;
}

std::vector<s16> StereoSweep(f64 f0, f64 f1, f64 rate, u32 frames, f64 amplitude) {
    std::vector<s16> out((size_t)frames * 2);
    const f64 duration = frames / rate;
    for (u32 i = 0; i < frames; ++i) {
        const f64 t = i / rate;
        // The phase is the integral of the rising frequency; multiplying the momentary frequency
        // by t would sweep twice as fast.
        const f64 phase = 2.0 * M_PI * (f0 * t + (f1 - f0) * t * t / (2.0 * duration));
        out[2 * i] = out[2 * i + 1] = (s16)std::lround(amplitude * std::sin(phase));
    }
    return out;
}

std::vector<f64> LeftChannel(const std::vector<s16>& interleaved, size_t firstFrame, size_t frames) {
    std::vector<f64> out(frames);
    for (size_t i = 0; i < frames; ++i) out[i] = interleaved[(firstFrame + i) * 2];
    return out;
}

static void Fft(std::vector<std::complex<f64>>& a) {
    const size_t n = a.size();
    // j counts in bit-reversed order, 4, 2, 6, 1, 5, 3, 7 for n = 8; i < j swaps each pair once.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const f64 ang = -2.0 * M_PI / (f64)len;
        const std::complex<f64> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<f64> w(1.0);
            for (size_t j = 0; j < len / 2; ++j) {
                const auto u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

std::vector<f64> PowerSpectrum(const std::vector<f64>& samples) {
    const size_t n = samples.size();
    std::vector<std::complex<f64>> a(n);
    for (size_t i = 0; i < n; ++i) {
        // Dividing by n - 1 puts the window's lowest value, 0.00006, on both end samples.
        const f64 x = 2.0 * M_PI * (f64)i / (f64)(n - 1);
        const f64 w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        a[i] = samples[i] * w;
    }
    Fft(a);
    std::vector<f64> power(n / 2 + 1);
    for (size_t i = 0; i <= n / 2; ++i) power[i] = std::norm(a[i]);
    return power;
}

size_t PeakBin(const std::vector<f64>& power) {
    size_t best = 1;
    for (size_t i = 1; i < power.size(); ++i)
        if (power[i] > power[best]) best = i;
    return best;
}

f64 WorstSpurDb(const std::vector<f64>& power, size_t guard) {
    const size_t peak = PeakBin(power);
    f64 worst = 1e-300;
    for (size_t i = 1; i < power.size(); ++i) {
        // Written as sums because peak - guard would wrap for a peak near bin 0.
        if (i + guard >= peak && i <= peak + guard) continue;
        worst = std::max(worst, power[i]);
    }
    return 10.0 * std::log10(worst / power[peak]);
}

f64 BandEnergyDb(const std::vector<f64>& power, f64 rate, f64 hz0, f64 hz1) {
    // Recovers the transform length: 513 bins mean 1024 samples, so 46.875 Hz per bin at 48000 Hz.
    const f64 binHz = rate / (f64)((power.size() - 1) * 2);
    f64 band = 1e-300, total = 1e-300;
    for (size_t i = 1; i < power.size(); ++i) {
        total += power[i];
        const f64 hz = i * binHz;
        if (hz >= hz0 && hz <= hz1) band += power[i];
    }
    return 10.0 * std::log10(band / total);
}

}  // namespace audiotest

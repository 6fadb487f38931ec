#pragma once
// Signal helpers of the audio tests: tones, sweeps and a spectrum to measure them with.
#include <vector>

#include "core/types.h"

namespace audiotest {

// Interleaved stereo sine (both channels alike), frames long, amplitude in sample units.
std::vector<s16> StereoSine(f64 freq, f64 rate, u32 frames, f64 amplitude, f64 phaseFrames = 0.0);
// Linear sweep from f0 to f1 Hz over frames frames (both channels alike).
std::vector<s16> StereoSweep(f64 f0, f64 f1, f64 rate, u32 frames, f64 amplitude);
// Left channel of an interleaved block.
std::vector<f64> LeftChannel(const std::vector<s16>& interleaved, size_t firstFrame, size_t frames);
// Power spectrum (|X|^2) of n = power of two samples after a 4-term Blackman-Harris window; n/2+1 bins.
std::vector<f64> PowerSpectrum(const std::vector<f64>& samples);
// Index of the largest bin (bin 0 excluded).
size_t PeakBin(const std::vector<f64>& power);
// Largest bin outside [peak - guard, peak + guard] relative to the peak, in dB (bin 0 excluded).
f64 WorstSpurDb(const std::vector<f64>& power, size_t guard);
// Energy of the bins from hz0 to hz1 relative to the whole spectrum, in dB.
f64 BandEnergyDb(const std::vector<f64>& power, f64 rate, f64 hz0, f64 hz1);

}  // namespace audiotest

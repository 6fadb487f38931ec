#pragma once
// The real-input FFT of the host: one shared transform behind a lock (binaural convolution, the script
// host's spectrum functions) and the folding of spectrum magnitudes into display bins.
//
// Spectrum layout for a transform of N points (a power of two): N/2 + 1 bins, bin k = sum over n of
// x[n] e^(-2 pi i k n / N); bins 0 and N/2 are real. The inverse takes the same layout and applies 1/N,
// so forward then inverse gives the input back.
#include <vector>

#include "core/types.h"

struct VeskComplex {
    f64 re = 0.0;
    f64 im = 0.0;
};

namespace audiofft {
namespace detail {

class AudioFFTImpl {
public:
    virtual ~AudioFFTImpl() = default;
    // Prepares for size N (a power of two, at least 2); nothing happens when N is the current size.
    virtual void init(u64 size) = 0;
    virtual void fft(const f32* data, VeskComplex* out) = 0;
    virtual void ifft(f32* data, const VeskComplex* in) = 0;
};

}  // namespace detail

// Packed real-sequence transform: the N real samples go through a complex transform of N/2 points and
// a split step; the packed result (re0, re(N/2), re1, s1, re2, s2, ...) carries s_k = -im_k.
class OouraFFT : public detail::AudioFFTImpl {
public:
    void init(u64 size) override;
    void fft(const f32* data, VeskComplex* out) override;
    void ifft(f32* data, const VeskComplex* in) override;

    // In-place packed transforms of the work buffer; the inverse is not normalised (it returns N/2 times
    // the samples).
    void ForwardPacked(f64* a) const;
    void InversePacked(f64* a) const;

private:
    void ComplexTransform(f64* z, bool inverse) const;

    u64 m_size = 0;
    std::vector<f64> m_trig;    // cos and sin of 2 pi k / N for k < N/2, interleaved
    std::vector<f64> m_buffer;  // N values
};

}  // namespace audiofft

// Sizes below 2 are left as they are (nothing to transform: the call does nothing); larger ones are
// raised to the next power of two, and in/out must hold that many samples (N/2 + 1 bins).
u32 Fft_RaisedSize(u32 size);
void Fft_Forward(VeskComplex* out, const f32* in, u32 size);
void Fft_Inverse(f32* out, const VeskComplex* in, u32 size);

enum : u32 {
    kFftBinsRaw = 1,        // raw magnitudes, no scaling
    kFftBinsNoLimit = 2,    // no limiting or normalising
    kFftBinsAverage = 4,    // average the input bins of one output bin instead of summing them
    kFftBinsSqrtScale = 8,  // scale by 1/sqrt(inBins) instead of 1/inBins
    kFftBinsNormalise = 0x10,  // divide by the peak when it exceeds 1 instead of clipping at 1
};
void Fft_BinMagnitudes(f32* out, const VeskComplex* spectrum, u32 outBins, u32 inBins, u32 flags);
// Releases cached scratch memory of the front-end; the shared transform stays.
void Fft_FreeBuffers();
// Size the shared transform is prepared for (0 before the first transform).
u64 Fft_CurrentSize();

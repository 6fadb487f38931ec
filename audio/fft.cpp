// The shared real FFT and the spectrum-to-display-bins folding.
#include "audio/fft.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace audiofft {

void OouraFFT::init(u64 size) {
    if (size == m_size) {
        return;
    }
    m_size = size;
    m_buffer.assign(size, 0.0);
    const u64 half = size / 2;
    m_trig.assign(half * 2, 0.0);
    const f64 step = 2.0 * M_PI / (f64)size;
    for (u64 k = 0; k < half; ++k) {
        m_trig[2 * k] = std::cos(step * (f64)k);
        m_trig[2 * k + 1] = std::sin(step * (f64)k);
    }
}

// Radix-2 transform of N/2 complex points (interleaved re, im) in place; forward uses e^(-i...).
// The twiddle for size m at index j is the table entry (N/m) * j.
void OouraFFT::ComplexTransform(f64* z, bool inverse) const {
    const u64 m = m_size / 2;
    if (m < 2) {
        return;
    }
    for (u64 i = 1, j = 0; i < m; ++i) {
        u64 bit = m >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(z[2 * i], z[2 * j]);
            std::swap(z[2 * i + 1], z[2 * j + 1]);
        }
    }
    const f64 sign = inverse ? 1.0 : -1.0;
    for (u64 len = 2; len <= m; len <<= 1) {
        const u64 halfLen = len / 2;
        const u64 stride = m_size / len;  // table index step: angle 2 pi j / len = 2 pi (j * stride) / N
        for (u64 start = 0; start < m; start += len) {
            for (u64 j = 0; j < halfLen; ++j) {
                const f64 wr = m_trig[2 * j * stride];
                const f64 wi = sign * m_trig[2 * j * stride + 1];
                f64* a = z + 2 * (start + j);
                f64* b = z + 2 * (start + j + halfLen);
                const f64 tr = b[0] * wr - b[1] * wi;
                const f64 ti = b[0] * wi + b[1] * wr;
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
        }
    }
}

// Forward: the even and odd samples form N/2 complex points Z; X[k] = E[k] + e^(-2 pi i k/N) O[k] with
// E[k] = (Z[k] + conj Z[M-k]) / 2 and O[k] = (Z[k] - conj Z[M-k]) / 2i.
void OouraFFT::ForwardPacked(f64* a) const {
    const u64 n = m_size;
    const u64 m = n / 2;
    ComplexTransform(a, false);
    const f64 z0r = a[0], z0i = a[1];
    a[0] = z0r + z0i;  // X[0]
    a[1] = z0r - z0i;  // X[N/2]
    for (u64 k = 1; k <= m / 2; ++k) {
        const u64 l = m - k;
        const f64 zkr = a[2 * k], zki = a[2 * k + 1];
        const f64 zlr = a[2 * l], zli = a[2 * l + 1];
        const f64 er = 0.5 * (zkr + zlr), ei = 0.5 * (zki - zli);
        const f64 orr = 0.5 * (zki + zli), oi = -0.5 * (zkr - zlr);
        const f64 c = m_trig[2 * k], s = m_trig[2 * k + 1];
        // w = c - i s; X[k] = E + w O; X[l] = conj(E) - conj(w) conj(O) ... written out:
        const f64 tr = orr * c + oi * s;
        const f64 ti = oi * c - orr * s;
        const f64 xkr = er + tr, xki = ei + ti;
        const f64 xlr = er - tr, xli = -(ei - ti);
        a[2 * k] = xkr;
        a[2 * k + 1] = -xki;
        if (l != k) {
            a[2 * l] = xlr;
            a[2 * l + 1] = -xli;
        }
    }
}

// Inverse of the above without the 2/N: Z[k] = E[k] + i O[k], E = (X[k] + conj X[M-k]) / 2,
// O = (X[k] - conj X[M-k]) e^(2 pi i k/N) / 2; the complex inverse gives M z, which is N/2 times x.
void OouraFFT::InversePacked(f64* a) const {
    const u64 n = m_size;
    const u64 m = n / 2;
    const f64 x0 = a[0], xm = a[1];
    a[0] = 0.5 * (x0 + xm);
    a[1] = 0.5 * (x0 - xm);
    for (u64 k = 1; k <= m / 2; ++k) {
        const u64 l = m - k;
        const f64 xkr = a[2 * k], xki = -a[2 * k + 1];
        const f64 xlr = a[2 * l], xli = -a[2 * l + 1];
        const f64 er = 0.5 * (xkr + xlr), ei = 0.5 * (xki - xli);
        const f64 dr = 0.5 * (xkr - xlr), di = 0.5 * (xki + xli);
        const f64 c = m_trig[2 * k], s = m_trig[2 * k + 1];
        const f64 orr = dr * c - di * s, oi = dr * s + di * c;  // D * e^(+i theta)
        // Z[k] = E + i O; Z[l] = conj(E) + i conj(O * e^...) -> conj(E) + i * (-(conj O)) sign worked out:
        a[2 * k] = er - oi;
        a[2 * k + 1] = ei + orr;
        if (l != k) {
            a[2 * l] = er + oi;
            a[2 * l + 1] = -ei + orr;
        }
    }
    ComplexTransform(a, true);
}

void OouraFFT::fft(const f32* data, VeskComplex* out) {
    const u64 n = m_size;
    for (u64 i = 0; i < n; ++i) {
        m_buffer[i] = data[i];
    }
    ForwardPacked(m_buffer.data());
    for (u64 k = 0; k < n / 2; ++k) {
        out[k].re = m_buffer[2 * k];
        out[k].im = -m_buffer[2 * k + 1];
    }
    out[n / 2].re = -out[0].im;
    out[0].im = 0.0;
    out[n / 2].im = 0.0;
}

void OouraFFT::ifft(f32* data, const VeskComplex* in) {
    const u64 n = m_size;
    for (u64 k = 0; k < n / 2; ++k) {
        m_buffer[2 * k] = in[k].re;
        m_buffer[2 * k + 1] = -in[k].im;
    }
    m_buffer[1] = in[n / 2].re;
    InversePacked(m_buffer.data());
    const f64 scale = 2.0 / (f64)n;
    for (u64 i = 0; i < n; ++i) {
        data[i] = (f32)(m_buffer[i] * scale);
    }
}

}  // namespace audiofft

namespace {

std::mutex g_fftLock;
std::unique_ptr<audiofft::OouraFFT> g_fft;
u64 g_fftSize = 0;

// Under the lock: the shared transform, prepared for n.
audiofft::OouraFFT& SharedTransform(u64 n) {
    if (!g_fft) {
        g_fft = std::make_unique<audiofft::OouraFFT>();
    }
    if (n != g_fftSize) {
        g_fft->init(n);
        g_fftSize = n;
    }
    return *g_fft;
}

}  // namespace

u32 Fft_RaisedSize(u32 size) {
    if (size < 2) {
        return size;
    }
    u32 n = 2;
    while (n < size && n < 0x80000000u) {
        n <<= 1;
    }
    return n;
}

void Fft_Forward(VeskComplex* out, const f32* in, u32 size) {
    const u32 n = Fft_RaisedSize(size);
    if (n < 2) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_fftLock);
    SharedTransform(n).fft(in, out);
}

void Fft_Inverse(f32* out, const VeskComplex* in, u32 size) {
    const u32 n = Fft_RaisedSize(size);
    if (n < 2) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_fftLock);
    SharedTransform(n).ifft(out, in);
}

void Fft_BinMagnitudes(f32* out, const VeskComplex* spectrum, u32 outBins, u32 inBins, u32 flags) {
    if (outBins == 0) {
        return;
    }
    std::fill(out, out + outBins, 0.0f);
    std::vector<u32> count;
    if (flags & kFftBinsAverage) {
        count.assign(outBins, 0);
    }
    f64 s = 1.0;
    if (!(flags & kFftBinsRaw) && inBins != 0) {
        s = (flags & kFftBinsSqrtScale) ? 1.0 / std::sqrt((f64)inBins) : 1.0 / (f64)inBins;
    }
    for (u32 i = 0; i < inBins; ++i) {
        const f64 re = spectrum[i].re, im = spectrum[i].im;
        const f64 m = (flags & kFftBinsRaw) ? std::sqrt(re * re + im * im)
                                            : std::sqrt((re * s) * (re * s) + (im * s) * (im * s));
        const f64 pos = std::min((f64)i / (f64)inBins * (f64)outBins, (f64)(outBins - 1));
        const u32 b = (u32)pos;
        out[b] += (f32)m;
        if (flags & kFftBinsAverage) {
            ++count[b];
        }
    }
    if (flags & kFftBinsAverage) {
        for (u32 b = 0; b < outBins; ++b) {
            if (count[b] != 0) {
                out[b] /= (f32)count[b];
            }
        }
    }
    if (flags & kFftBinsNoLimit) {
        return;
    }
    if (flags & kFftBinsNormalise) {
        const f32 peak = *std::max_element(out, out + outBins);
        if (peak > 1.0f) {
            for (u32 b = 0; b < outBins; ++b) {
                out[b] /= peak;
            }
        }
    } else {
        for (u32 b = 0; b < outBins; ++b) {
            out[b] = std::min(out[b], 1.0f);
        }
    }
}

void Fft_FreeBuffers() {
    // The front-end keeps no scratch beyond the shared transform, which stays for the process.
    std::lock_guard<std::mutex> lock(g_fftLock);
}

u64 Fft_CurrentSize() {
    std::lock_guard<std::mutex> lock(g_fftLock);
    return g_fftSize;
}

// Spatial audio: impulse-response sets, direction and distance, panning and binaural convolution.
#include "audio/hrtf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/mixer.h"
#include "core/compress.h"
#include "core/platform.h"
#include "core/util.h"

namespace {

// Turns a source and its place relative to the listener into stereo. Hrtf_LoadIRSet checks and
// decodes a blob into a set, adds a resampled copy when the output rate differs, and answers the
// index that a placement record carries. For a block, Place gives direction and gain; the source
// is then panned, or RenderBinaural looks up a response pair, transforms it and convolves by
// overlap-add, leaving a tail for the next block. Listener, sets and accumulators are one shared
// state under the mixer's source-list lock. Each set's work arrays are shared too, so renders must
// not overlap.
struct SHrtfState {
    std::vector<std::shared_ptr<SAudioIRData>> sets;
    f32 position[3] = {0.0f, 0.0f, 0.0f};
    f32 forward[3] = {1.0f, 0.0f, 0.0f};
    f32 right[3] = {0.0f, 1.0f, 0.0f};
    f32 up[3] = {0.0f, 0.0f, 1.0f};
    std::vector<s16> accA, accB;  // stereo accumulators of one block and its tail
    std::shared_ptr<const std::vector<u8>> defaultBlob;
};

SHrtfState& H() {
    static SHrtfState* state = new SHrtfState();  // used by the mix thread up to the process's end
    return *state;
}

// Holds the source-list lock for a scope, so early returns release it. Hrtf_LoadIRSet calls itself
// while holding a guard, so the lock must let the same thread enter again.
struct SListGuard {
    SListGuard() { Plat_EnterCriticalSection(Mixer_SourceListLock()); }
    ~SListGuard() { Plat_LeaveCriticalSection(Mixer_SourceListLock()); }
};

// Assembled byte by byte, so neither the host's byte order nor alignment matters: packedSize sits
// at offset 44, which is not a multiple of 8.
u32 Le32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
u64 Le64(const u8* p) { return (u64)Le32(p) | (u64)Le32(p + 4) << 32; }
f32 LeF32(const u8* p) {
    const u32 v = Le32(p);
    f32 f;
    std::memcpy(&f, &v, 4);
    return f;
}
void Put32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = (u8)(v >> (8 * i));
}
void PutF32(u8* p, f32 f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    Put32(p, v);
}
void Put64(u8* p, u64 v) {
    Put32(p, (u32)v);
    Put32(p + 4, (u32)(v >> 32));
}

inline f32 Dot(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A response set from a file may hold NaNs (and so may a source placed at a NaN position): they give
// silence rather than an undefined conversion.
inline s16 Clamp16(f64 v) { return std::isnan(v) ? 0 : (s16)std::clamp(std::trunc(v), -32768.0, 32767.0); }

// Whether the header describes responses this program can use. A blob is taken whole or not at all:
// the data must be inside the blob, the raw size must match the grid, the grid must not be empty.
bool HeaderUsable(const SHrirHeader& h, u64 bytes) {
    if (h.magic != kHrirMagic || h.version != kHrirVersion || h.taps > kHrirMaxTaps) return false;
    // The zero checks also protect divisions: by taps in the size limit below, by the counts in
    // AxisCell and by the sample rate when a copy is resampled.
    if (h.taps == 0 || h.azimuthCount == 0 || h.elevationCount == 0 || h.sampleRate == 0) return false;
    // The subtraction needs bytes >= kHrirHeaderBytes, or it would wrap to a huge value.
    // Hrtf_ReadHeader has to succeed first, which guarantees it.
    if (h.packedSize == 0 || h.packedSize > bytes - kHrirHeaderBytes) return false;
    // A cell holds two channels of taps 4-byte floats, hence taps * 8. The built-in grid has 180 *
    // 3 = 540 cells, so 540 * 128 * 8 = 552960 raw bytes. Testing by division keeps the product
    // from overflowing and rawSize within 32 bits, which the u32 casts in Hrtf_LoadIRSet rely on.
    const u64 cells = (u64)h.azimuthCount * h.elevationCount;
    if (cells > 0xFFFFFFFFull / ((u64)h.taps * 8)) return false;
    if (h.rawSize != cells * h.taps * 8) return false;
    // zlib expands at most about 1032 to 1; a larger claim cannot come from this stream.
    if (h.packedSize != h.rawSize && h.rawSize / 1032 > h.packedSize) return false;
    // A NaN or infinite bound would spoil the cell arithmetic. The order of the bounds is not
    // tested here, because AxisCell answers the first cell when the width is not positive.
    const f32 ranges[4] = {h.azimuthMin, h.azimuthMax, h.elevationMin, h.elevationMax};
    for (f32 r : ranges) {
        if (!std::isfinite(r)) return false;
    }
    return true;
}

// Cell index and fraction of an angle on an axis of count cells over [lo, hi].
void AxisCell(f32 angle, f32 lo, f32 hi, u32 count, u32* index, f32* frac) {
    // With 180 cells over 0 to 360 the width is 2 degrees: angle 91 gives f = 45.5, so index 45
    // and fraction 0.5. A cell's response belongs to its lower edge, as in BuildBuiltinBlob.
    const f32 width = (hi - lo) / (f32)count;
    if (!(width > 0.0f) || !std::isfinite(angle)) {  // a single direction or a broken range: the first cell
        *index = 0;
        *frac = 0.0f;
        return;
    }
    const f32 a = std::clamp(angle, std::min(lo, hi), std::max(lo, hi));
    const f32 f = (a - lo) / width;
    // At the upper bound f equals count, one past the last cell (360 / 2 = 180). The clamp brings
    // the index back to count - 1, and the fraction is 0 there.
    const f32 t = std::trunc(f);
    *index = (u32)std::clamp(t, 0.0f, (f32)(count - 1));
    *frac = f - std::floor(f);
}

void PrepareIRSpectra(SAudioIRData& set, const f32* pair) {
    const u32 taps = set.header.taps;
    const u32 f = set.fftSize;
    // The padding past taps is written once and serves both channels, so Fft_Forward must leave
    // its input's tail as it was. Without the zeros, left-over block samples would leak into the
    // response.
    std::fill(set.fftIn.begin() + taps, set.fftIn.begin() + f, 0.0f);
    std::memcpy(set.fftIn.data(), pair, (size_t)taps * 4);
    Fft_Forward(set.specLeft.data(), set.fftIn.data(), f);
    std::memcpy(set.fftIn.data(), pair + taps, (size_t)taps * 4);
    Fft_Forward(set.specRight.data(), set.fftIn.data(), f);
}

void MultiplySpectra(VeskComplex* a, const VeskComplex* b, u32 bins) {
    for (u32 k = 0; k < bins; ++k) {
        // Both parts are computed before either is stored, since a is input and output at once.
        const f64 re = a[k].re * b[k].re - a[k].im * b[k].im;
        const f64 im = a[k].re * b[k].im + a[k].im * b[k].re;
        a[k].re = re;
        a[k].im = im;
    }
}

// Grows both buffers together and never shrinks them. Growing may move the storage, so take
// pointers to the accumulators after this call.
void EnsureAccumulators(u32 frames) {
    SHrtfState& h = H();
    if (h.accA.size() < (size_t)frames * 2) {
        h.accA.assign((size_t)frames * 2, 0);
        h.accB.assign((size_t)frames * 2, 0);
    }
}

// Overlap-add convolution of the left channel of a stereo block of m frames with the response spectra
// into acc (m + F frames; the first m + F - taps hold the result).
void Convolve(SAudioIRData& set, const s16* in, u32 m, f32 g, f32 p, const VeskComplex* specL,
              const VeskComplex* specR, s16* acc) {
    const u32 taps = set.header.taps;
    const u32 f = set.fftSize;
    const u32 bins = f / 2 + 1;
    // A stereo frame is 4 bytes. The clear is needed because the loop below adds to what acc
    // holds. The last piece starts before frame m and writes F frames, which is why acc needs m +
    // F.
    std::memset(acc, 0, ((size_t)m + f) * 4);
    // A gain change of 0.01 or more is spread over the block: frame 0 gets p and the last frame
    // stops one step short of g, where the next block carries on. Smaller changes apply at once.
    const bool ramp = std::fabs(g - p) >= 0.01f;
    // Pieces of at most taps frames keep run + taps - 1 within F, so the circular convolution does
    // not wrap. With taps 128, F 256 and m 300 the pieces start at 0, 128 and 256 with 128, 128
    // and 44 frames, and the last writes frames 256 to 511.
    for (u32 k0 = 0; k0 < m; k0 += taps) {
        const u32 run = std::min(taps, m - k0);
        for (u32 k = 0; k < run; ++k) {
            const f32 gain = ramp ? p + (g - p) * (f32)(k0 + k) / (f32)m : g;
            set.fftIn[k] = (f32)in[2 * (size_t)(k0 + k)] * (1.0f / 32768.0f) * gain;
        }
        std::fill(set.fftIn.begin() + run, set.fftIn.begin() + f, 0.0f);
        Fft_Forward(set.block1.data(), set.fftIn.data(), f);
        // The block's spectrum is needed for both ears and MultiplySpectra overwrites its first
        // argument, so the right ear works on a copy. The forward transform is thus done once per
        // piece.
        std::copy(set.block1.begin(), set.block1.begin() + bins, set.block2.begin());
        MultiplySpectra(set.block1.data(), specL, bins);
        MultiplySpectra(set.block2.data(), specR, bins);
        Fft_Inverse(set.outLeft.data(), set.block1.data(), f);
        Fft_Inverse(set.outRight.data(), set.block2.data(), f);
        s16* a = acc + 2 * (size_t)k0;
        for (u32 j = 0; j < f; ++j) {
            // Adds to what earlier pieces left in the overlap. The sum is saturated to 16 bits at
            // each addition, not once at the end.
            a[2 * j] = Clamp16(((f64)a[2 * j] / 32768.0 + set.outLeft[j]) * 32768.0);
            a[2 * j + 1] = Clamp16(((f64)a[2 * j + 1] / 32768.0 + set.outRight[j]) * 32768.0);
        }
    }
}

struct SPlacement {
    f32 v[3];
    f32 distance;
    f32 gain;
    f32 previous;
};

// Call it once per block and record: it stores the new gain as previousGain, so a second call
// would hand the render a ramp that starts at its own end.
SPlacement Place(SAudioSpatialParam& p) {
    SHrtfState& h = H();
    SPlacement r{};
    // The vector points from the source to the listener, so the code that uses it negates it or
    // swaps sides. When both are at the same point it stays zero, as normalising would divide by
    // 0.
    r.v[0] = h.position[0] - p.x;
    r.v[1] = h.position[1] - p.y;
    r.v[2] = h.position[2] - p.z;
    r.distance = std::sqrt(Dot(r.v, r.v));
    if (r.distance != 0.0f) {
        for (f32& c : r.v) c /= r.distance;
    }
    // The gain falls to 0 at falloffDistance and beyond. At distance 5 with a falloff of 10 the
    // ratio is 0.5, which gives 0.25 * gain when squared and 0.5 * gain when linear.
    const f32 ratio = p.falloffDistance == 0.0f ? 0.0f : std::clamp(r.distance / p.falloffDistance, 0.0f, 1.0f);
    r.gain = p.squaredFalloff ? (1.0f - ratio) * (1.0f - ratio) * p.gain : (1.0f - ratio) * p.gain;
    r.previous = p.previousGain;
    p.previousGain = r.gain;
    return r;
}

// Binaural rendering of m frames of the stereo block in (left channel used); answers the accumulator
// that holds the m + F - taps output frames.
const s16* RenderBinaural(SAudioIRData& set, SAudioSpatialParam& p, const SPlacement& pl, const s16* in, u32 m) {
    SHrtfState& h = H();
    const u32 taps = set.header.taps;
    const u32 f = set.fftSize;
    f32 az, el;
    // Without a direction the angles are those Hrtf_DirectionAngles would give for a zero vector:
    // acos(0) is 90 degrees and asin(0) is 0.
    if (pl.distance == 0.0f) {
        az = 90.0f;
        el = 0.0f;
    } else {
        Hrtf_DirectionAngles(pl.v, &az, &el);
    }
    const f32* pair = set.GetIR(az, el);
    const s32 second = p.secondSetIndex;
    // The second set joins in only if its index is valid and its response length matches, because
    // the blend runs tap by tap. Otherwise the first set is used alone.
    if (second >= 0 && (u32)second < h.sets.size() && p.secondSetLevel > 0.0f &&
        h.sets[(u32)second]->header.taps == taps) {
        // GetIR may answer a pointer into the set's interpolated array. The blend below writes
        // that array, and a lookup in the same set would refill it, so the first pair is copied
        // out beforehand.
        std::vector<f32> first(pair, pair + 2 * (size_t)taps);
        const f32* other = h.sets[(u32)second]->GetIR(az, el);
        for (u32 i = 0; i < 2 * taps; ++i) set.interpolated[i] = first[i] + (other[i] - first[i]) * p.secondSetLevel;
        pair = set.interpolated.data();
    }
    PrepareIRSpectra(set, pair);
    // A new record, or one that moves to a set with another FFT size, has no comparable old
    // spectra. Its history starts as the current spectra, so the comparison below finds no change
    // and no fade is made.
    if (!p.historyLeft || !p.historyRight || p.historySize != f) {
        p.historyLeft = std::make_shared<std::vector<VeskComplex>>(set.specLeft.begin(), set.specLeft.begin() + f);
        p.historyRight = std::make_shared<std::vector<VeskComplex>>(set.specRight.begin(), set.specRight.begin() + f);
        p.historySize = f;
    }
    EnsureAccumulators(m + f);
    Convolve(set, in, m, pl.gain, pl.previous, set.specLeft.data(), set.specRight.data(), h.accA.data());
    const size_t specBytes = (size_t)f * sizeof(VeskComplex);
    if (std::memcmp(p.historyLeft->data(), set.specLeft.data(), specBytes) != 0 ||
        std::memcmp(p.historyRight->data(), set.specRight.data(), specBytes) != 0) {
        // The responses changed: fade from the old ones to the new over the block.
        Convolve(set, in, m, pl.gain, pl.previous, p.historyLeft->data(), p.historyRight->data(), h.accB.data());
        // The fade covers the tail as well as the block. With m 512, F 256 and taps 128, n is 640:
        // frame 0 is all old response, frame 320 is half of each, and the last is nearly all new.
        // Both renders use the same gain ramp, so they differ only in the responses.
        const u32 n = m + f - taps;
        for (u32 k = 0; k < n; ++k) {
            for (u32 c = 0; c < 2; ++c) {
                const f64 a = h.accA[2 * k + c];
                const f64 b = h.accB[2 * k + c];
                h.accA[2 * k + c] = Clamp16(b + (a - b) * (f64)k / (f64)n);
            }
        }
        std::copy(set.specLeft.begin(), set.specLeft.begin() + f, p.historyLeft->begin());
        std::copy(set.specRight.begin(), set.specRight.begin() + f, p.historyRight->begin());
    }
    // The buffer is shared by all sources, so the caller must copy the result out before the next
    // render overwrites it.
    return h.accA.data();
}

// The set a record renders with, or -1 for panning.
s32 ChooseSet(const SAudioSpatialParam& p) {
    // An index outside the loaded sets counts as none. A record without a set falls back to set 0
    // when spatial sound is enabled and a set is loaded. A valid index is kept whatever that
    // setting says.
    const u32 count = (u32)H().sets.size();
    s32 index = p.setIndex;
    if (index >= 0 && (u32)index >= count) index = -1;
    if (index < 0 && Mixer_IsSpatialEnabled() && count > 0) index = 0;
    return index;
}

std::vector<u8> BuildBuiltinBlob() {
    // A synthetic head: each ear hears a band-limited impulse delayed by the path around a sphere
    // (Woodworth's formula, head radius 8.75 cm), the far ear quieter and duller.
    SHrirHeader h{};
    h.magic = kHrirMagic;
    h.version = kHrirVersion;
    h.taps = 128;
    h.azimuthCount = 180;
    h.elevationCount = 3;
    h.sampleRate = 48000;
    h.azimuthMin = 0.0f;
    h.azimuthMax = 360.0f;
    h.elevationMin = -56.29304f;
    h.elevationMax = 76.397705f;
    const u32 taps = h.taps;
    std::vector<f32> r((size_t)h.azimuthCount * h.elevationCount * 2 * taps, 0.0f);
    const f64 kPi = 3.14159265358979323846;
    const f64 secondsPerRadius = 0.0875 / 343.0;
    for (u32 e = 0; e < h.elevationCount; ++e) {
        // Each elevation is the lower edge of its cell, as AxisCell expects: about -56.3, -12.1
        // and 32.2 degrees, so elevationMax itself has no response of its own.
        const f64 elev = (h.elevationMin + (h.elevationMax - h.elevationMin) / 3.0 * e) * kPi / 180.0;
        for (u32 a = 0; a < h.azimuthCount; ++a) {
            const f64 az = (360.0 / 180.0 * a) * kPi / 180.0;
            const f64 lateral = std::sin(az) * std::cos(elev);  // +1 fully left
            const f64 angle = std::asin(std::fabs(lateral));
            // The extra path to the far ear stays below about 31.5 samples: 0.0875 / 343 * 48000
            // is 12.24 samples per radius, times at most pi / 2 + 1.
            const f64 itd = secondsPerRadius * (angle + std::sin(angle)) * h.sampleRate;
            for (u32 ch = 0; ch < 2; ++ch) {
                const f64 side = ch == 0 ? lateral : -lateral;  // > 0: this ear faces the source
                // The base delay of 8 samples leaves room for the left half of the pulse, which is
                // 8 samples wide on each side. At the longest delay, about 39.5, the pulse ends
                // near tap 47, well inside the 128 taps.
                const f64 delay = 8.0 + (side < 0.0 ? itd : 0.0);
                // The near ear reaches a level of 1.25 and the far ear drops to 0.4 at the sides.
                // The factor 0.5 applied at the output keeps the scale at or below 0.625.
                const f64 level = side < 0.0 ? 1.0 - 0.6 * -side : 1.0 + 0.25 * side;
                const f64 dull = side < 0.0 ? 0.7 * -side : 0.0;
                f32* out = r.data() + (((size_t)e * h.azimuthCount + a) * 2 + ch) * taps;
                f64 state = 0.0;
                for (u32 t = 0; t < taps; ++t) {
                    const f64 x = t - delay;
                    f64 v = 0.0;
                    if (std::fabs(x) < 8.0) {
                        const f64 sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
                        v = sinc * (0.5 + 0.5 * std::cos(kPi * x / 8.0));
                    }
                    // A one-pole low-pass: its weights sum to 1, so a larger dull takes away high
                    // frequencies without changing the level at 0 Hz. With dull 0 the pulse passes
                    // unchanged.
                    state = (1.0 - dull) * v + dull * state;
                    out[t] = (f32)(0.5 * level * state);
                }
            }
        }
    }
    return Hrtf_MakeBlob(h, r, false);
}

}  // namespace

bool Hrtf_ReadHeader(const u8* b, u64 bytes, SHrirHeader* h) {
    if (!b || bytes < kHrirHeaderBytes) return false;
    h->magic = Le32(b);
    h->version = Le32(b + 4);
    h->taps = Le32(b + 8);
    h->azimuthCount = Le32(b + 12);
    h->elevationCount = Le32(b + 16);
    h->sampleRate = Le32(b + 20);
    h->reserved = Le32(b + 24);
    h->azimuthMin = LeF32(b + 28);
    h->azimuthMax = LeF32(b + 32);
    h->elevationMin = LeF32(b + 36);
    h->elevationMax = LeF32(b + 40);
    h->packedSize = Le64(b + 44);
    h->rawSize = Le64(b + 52);
    return true;
}

// The sizes come from the data, and the packedSize, rawSize and reserved fields of h are ignored.
// Header bytes that are not written stay 0. If compression fails the data is empty and packedSize
// is 0, which HeaderUsable refuses.
std::vector<u8> Hrtf_MakeBlob(const SHrirHeader& h, const std::vector<f32>& responses, bool compress) {
    std::vector<u8> raw(responses.size() * 4);
    for (size_t i = 0; i < responses.size(); ++i) PutF32(raw.data() + 4 * i, responses[i]);
    std::vector<u8> data = raw;
    if (compress) {
        data.resize((size_t)Util_DeflateBound((u32)raw.size()));
        const s32 n = Util_Deflate(data.data(), (u32)data.size(), raw.data(), (u32)raw.size(), 9, 15);
        data.resize(n > 0 ? (size_t)n : 0);
    }
    std::vector<u8> b(kHrirHeaderBytes + data.size(), 0);
    Put32(&b[0], h.magic);
    Put32(&b[4], h.version);
    Put32(&b[8], h.taps);
    Put32(&b[12], h.azimuthCount);
    Put32(&b[16], h.elevationCount);
    Put32(&b[20], h.sampleRate);
    PutF32(&b[28], h.azimuthMin);
    PutF32(&b[32], h.azimuthMax);
    PutF32(&b[36], h.elevationMin);
    PutF32(&b[40], h.elevationMax);
    Put64(&b[44], data.size());
    Put64(&b[52], raw.size());
    if (!data.empty()) std::memcpy(b.data() + kHrirHeaderBytes, data.data(), data.size());
    return b;
}

// For example, 100 and 128 taps both give 256, while 129 taps give 512.
u32 Hrtf_FftSizeFor(u32 taps) {
    u32 f = 2;
    while (f < 2 * taps) f <<= 1;
    return f;
}

// Needs header.taps to be final, so it is called after the header is filled in, for a resampled
// copy as well as for a loaded set.
void SAudioIRData::Prepare() {
    const u32 taps = header.taps;
    fftSize = Hrtf_FftSizeFor(taps);
    outLeft.assign(fftSize, 0.0f);
    outRight.assign(fftSize, 0.0f);
    fftIn.assign(fftSize, 0.0f);
    interpolated.assign(2 * (size_t)std::max(taps, fftSize), 0.0f);
    specLeft.assign(fftSize, VeskComplex{});
    specRight.assign(fftSize, VeskComplex{});
    block1.assign(fftSize, VeskComplex{});
    block2.assign(fftSize, VeskComplex{});
}

// Answers either the stored responses or the interpolated array, so the pointer holds good only
// until the next GetIR on this set or another write to that array.
const f32* SAudioIRData::GetIR(f32 azimuth, f32 elevation) {
    const u32 taps = header.taps;
    const u32 na = header.azimuthCount;
    const u32 ne = header.elevationCount;
    u32 ia, ie;
    f32 ua, ue;
    AxisCell(azimuth, header.azimuthMin, header.azimuthMax, na, &ia, &ua);
    AxisCell(elevation, header.elevationMin, header.elevationMax, ne, &ie, &ue);
    auto at = [&](u32 a, u32 e) { return responses.data() + ((size_t)e * na + a) * 2 * taps; };
    if (ua == 0.0f && ue == 0.0f) return at(ia, ie);
    const f32* r0 = at(ia, ie);
    // Neighbours past the end of an axis are replaced by the edge cell, so reads stay inside the
    // grid.
    const f32* ra = at(std::min(ia + 1, na - 1), ie);
    const f32* re = at(ia, std::min(ie + 1, ne - 1));
    // Three cells on a plane: the weights sum to 1. With ua 0.5 and ue 0.25 the cell itself counts
    // 0.25, its azimuth neighbour 0.5 and its elevation neighbour 0.25.
    const f32 w0 = 1.0f - ua - ue;
    for (u32 i = 0; i < 2 * taps; ++i) interpolated[i] = w0 * r0[i] + ua * ra[i] + ue * re[i];
    return interpolated.data();
}

void Hrtf_ResampleIR(f32* out, u32 outCount, const f32* in, u32 inCount) {
    if (outCount == 0 || inCount == 0) return;
    out[0] = std::clamp(in[0], -1.0f, 1.0f);
    for (u32 i = 1; i < outCount; ++i) {
        // Going from 128 to 256 taps, output 3 reads position 1.5, halfway between inputs 1 and 2.
        // Past the last input the final value is repeated.
        const f32 p = (f32)i / (f32)outCount * (f32)inCount;
        const u32 j = std::min((u32)p, inCount - 1);
        const f32 f = std::min(p - (f32)j, 1.0f);
        const f32 v = f > 0.0f ? in[j] + (in[std::min(j + 1, inCount - 1)] - in[j]) * f : in[j];
        out[i] = std::clamp(v, -1.0f, 1.0f);
    }
}

const std::vector<u8>& Hrtf_BuiltinBlob() {
    static const std::vector<u8> blob = BuildBuiltinBlob();
    return blob;
}

void Hrtf_SetDefaultBlob(std::shared_ptr<const std::vector<u8>> blob) {
    SListGuard guard;
    H().defaultBlob = std::move(blob);
}

u32 Hrtf_SetCount() {
    SListGuard guard;
    return (u32)H().sets.size();
}

// The shared pointer keeps the set alive for its holder even after Hrtf_ResetForTests clears the
// list. An index out of range gives null.
std::shared_ptr<SAudioIRData> Hrtf_Set(u32 index) {
    SListGuard guard;
    return index < H().sets.size() ? H().sets[index] : nullptr;
}

s32 Hrtf_LoadIRSet(const void* blob, u32 bytes, u32 rate) {
    SListGuard guard;
    SHrtfState& h = H();
    Mixer_RefreshSpatialState();
    s32 index = -1;
    // A null blob means set 0 once any set is loaded, whichever blob that came from. The default
    // or built-in blob is read only while the list is empty.
    if (!blob) {
        if (h.sets.empty()) {
            if (h.defaultBlob) {
                const auto keep = h.defaultBlob;
                // An empty blob (a "-hrir" file that did not load) gives no default set; its null data
                // must not ask for the default set again.
                if (keep->empty()) return -1;
                return Hrtf_LoadIRSet(keep->data(), (u32)keep->size(), rate);
            }
            const std::vector<u8>& builtin = Hrtf_BuiltinBlob();
            return Hrtf_LoadIRSet(builtin.data(), (u32)builtin.size(), rate);
        }
        index = 0;
    } else {
        const u8* b = (const u8*)blob;
        SHrirHeader hd;
        if (!Hrtf_ReadHeader(b, bytes, &hd) || !HeaderUsable(hd, bytes)) return -1;
        const u64 key = Util_Fnv1a64(b, bytes);
        // Resampled copies carry the key of their source but are added after it, so the search
        // from the front meets the source first. That order matters, because rateMap is kept in
        // the source.
        for (size_t i = 0; i < h.sets.size(); ++i) {
            if (h.sets[i]->key == key) {
                index = (s32)i;
                break;
            }
        }
        if (index < 0) {
            auto set = std::make_shared<SAudioIRData>();
            std::memcpy(set->headerBytes, b, kHrirHeaderBytes);
            set->header = hd;
            set->rawSize = (u32)hd.rawSize;
            set->key = key;
            set->responses.assign(hd.rawSize / 4, 0.0f);
            const u8* data = b + kHrirHeaderBytes;
            std::vector<u8> raw;
            // Equal sizes mark responses stored raw; otherwise the data is a zlib stream that must
            // expand to exactly rawSize bytes.
            if (hd.packedSize == hd.rawSize) {
                raw.assign(data, data + hd.rawSize);
            } else {
                raw.resize(hd.rawSize);
                u32 got = 0;
                if (Util_Inflate(raw.data(), data, (u32)hd.packedSize, (u32)hd.rawSize, 15, &got) != 0 ||
                    got != hd.rawSize) {
                    return -1;  // a stream that fails or comes up short gives no set
                }
            }
            for (size_t i = 0; i < set->responses.size(); ++i) set->responses[i] = LeF32(raw.data() + 4 * i);
            set->Prepare();
            // The set joins the list only once it is fully decoded, so a failed load leaves the
            // list and its indices as they were.
            h.sets.push_back(std::move(set));
            index = (s32)h.sets.size() - 1;
        }
    }
    // Refers to the set object and not to the vector's slot, so it stays valid when push_back
    // below moves the pointers.
    SAudioIRData& set = *h.sets[(u32)index];
    if (rate == 0 || rate == set.header.sampleRate) return index;
    const auto found = set.rateMap.find(rate);
    if (found != set.rateMap.end()) return found->second;
    const u32 taps = set.header.taps;
    // Rounds to the nearest tap: 128 taps from 48000 to 44100 Hz give 117.6, so 118. A rate that
    // leads to 0 taps or more than kHrirMaxTaps answers -1, though the set at its own rate stays
    // loaded.
    const u32 newTaps = (u32)std::trunc((f64)taps * ((f64)rate / (f64)set.header.sampleRate) + 0.5);
    if (newTaps == 0 || newTaps > kHrirMaxTaps) return -1;
    auto copy = std::make_shared<SAudioIRData>();
    std::memcpy(copy->headerBytes, set.headerBytes, kHrirHeaderBytes);
    copy->header = set.header;
    copy->header.taps = newTaps;
    copy->header.sampleRate = rate;
    const u32 responses = 2 * set.header.azimuthCount * set.header.elevationCount;
    copy->header.rawSize = (u64)responses * newTaps * 4;
    copy->header.packedSize = copy->header.rawSize;
    copy->rawSize = (u32)copy->header.rawSize;
    copy->key = set.key;
    copy->responses.assign((size_t)responses * newTaps, 0.0f);
    for (u32 i = 0; i < responses; ++i) {
        Hrtf_ResampleIR(copy->responses.data() + (size_t)i * newTaps, newTaps,
                        set.responses.data() + (size_t)i * taps, taps);
    }
    copy->Prepare();
    h.sets.push_back(std::move(copy));
    const s32 copyIndex = (s32)h.sets.size() - 1;
    // The index can be remembered because sets are only ever appended; Hrtf_ResetForTests drops
    // the maps along with the sets.
    set.rateMap[rate] = copyIndex;
    return copyIndex;
}

// The axes must be unit vectors, since Hrtf_DirectionAngles takes their dot products as cosines
// and sines.
void Mixer_SetListener(const f32 position[3], const f32 forward[3], const f32 right[3], const f32 up[3]) {
    SListGuard guard;
    SHrtfState& h = H();
    for (int i = 0; i < 3; ++i) {
        h.position[i] = position[i];
        h.forward[i] = forward[i];
        h.right[i] = right[i];
        h.up[i] = up[i];
    }
}

void Hrtf_DirectionAngles(const f32 v[3], f32* azimuth, f32* elevation) {
    const SHrtfState& h = H();
    const f64 kTwoPi = 6.28318530717958647692;
    // Negated because v points away from the source. The clamp absorbs rounding that would push
    // the value just outside the domain of acos.
    f64 az = std::acos(std::clamp(-(f64)Dot(v, h.forward), -1.0, 1.0));
    // acos cannot tell left from right. A source on the right has a negative dot product with the
    // right axis, so 90 becomes -90 and then 270.
    if (Dot(v, h.right) < 0.0f) az = -az;
    if (az < 0.0) az += kTwoPi;
    const f64 el = std::asin(std::clamp(-(f64)Dot(v, h.up), -1.0, 1.0));
    *azimuth = (f32)(az * 57.29578);
    *elevation = (f32)(el * 57.29578);
}

void Hrtf_SpatializeBlock(s16* out, s32* tailValues, SAudioSpatialParam* param, const s16* mono, u32 count) {
    SListGuard guard;
    SHrtfState& h = H();
    // Cleared before the checks, so a refused call reports no tail and leaves out untouched.
    // Unlike Hrtf_PlaceSource, this neither falls back to set 0 nor pans.
    if (tailValues) *tailValues = 0;
    if (!out || !param || !mono) return;
    const s32 index = param->setIndex;
    if (index < 0 || (u32)index >= h.sets.size()) return;
    SAudioIRData& set = *h.sets[(u32)index];
    const u32 tail = set.fftSize - set.header.taps;
    // out serves as the stereo input before it receives the result. mono must not share its
    // memory, or samples would be overwritten before they are read.
    for (u32 i = 0; i < count; ++i) out[2 * i] = out[2 * i + 1] = mono[i];
    const SPlacement pl = Place(*param);
    const s16* acc = RenderBinaural(set, *param, pl, out, count);
    std::memcpy(out, acc, ((size_t)count + tail) * 4);
    if (tailValues) *tailValues = (s32)(2 * tail);
}

void Hrtf_LoadDefaultIRSet() { Hrtf_LoadIRSet(nullptr, 0, 0); }

void Hrtf_AssignParam(std::shared_ptr<SAudioSpatialParam>& own, const SAudioSpatialParam* p) {
    if (!p) {
        own.reset();
        return;
    }
    if (!own) own = std::make_shared<SAudioSpatialParam>();
    // Only the caller's fields are copied. The spectra history and previousGain stay with the
    // owned record, so a moved source fades and ramps on from its last block; assigning the whole
    // struct would lose them.
    own->x = p->x;
    own->y = p->y;
    own->z = p->z;
    own->falloffDistance = p->falloffDistance;
    own->gain = p->gain;
    own->squaredFalloff = p->squaredFalloff;
    own->setIndex = p->setIndex;
    own->secondSetIndex = p->secondSetIndex;
    own->secondSetLevel = p->secondSetLevel;
}

void Hrtf_PlaceSource(CKorvaneAudioSource* source, s16* render, u32 frames, std::vector<s16>& tail,
                      u32* pendingValues) {
    SListGuard guard;
    SHrtfState& h = H();
    const std::shared_ptr<SAudioSpatialParam>& sp = source->SpatialParam();
    if (!sp) return;
    SAudioSpatialParam& p = *sp;
    // Done before the choice of method, so previousGain stays current while panning and a later
    // switch to binaural ramps from the right value.
    const SPlacement pl = Place(p);
    const s32 index = ChooseSet(p);
    if (index < 0) {
        // c is 1 for a source fully left, which gives gains of 1 and 0, and -1 for one fully
        // right. A source ahead, or at the listener, gets half on each side. Panning scales both
        // channels and leaves no tail.
        const f32 c = Dot(pl.v, h.right);
        const f32 gl = (1.0f + c) * pl.gain / 2.0f;
        const f32 gr = (1.0f - c) * pl.gain / 2.0f;
        for (u32 i = 0; i < frames; ++i) {
            render[2 * i] = Clamp16((f32)render[2 * i] * gl);
            render[2 * i + 1] = Clamp16((f32)render[2 * i + 1] * gr);
        }
        return;
    }
    SAudioIRData& set = *h.sets[(u32)index];
    const u32 extra = set.fftSize - set.header.taps;
    const s16* acc = RenderBinaural(set, p, pl, render, frames);
    std::memcpy(render, acc, (size_t)frames * 4);
    // The fixed size is enough for any allowed response: the longest tail comes from 2049 taps
    // with F 8192, which is 6143 frames or 12286 values.
    if (tail.size() < kHrirTailValues) tail.resize(kHrirTailValues, 0);
    const s16* t = acc + 2 * (size_t)frames;
    // Added, not stored, so what the buffer already holds is kept. pendingValues takes the larger
    // length so that a short tail does not cut off a longer one.
    for (u32 i = 0; i < 2 * extra; ++i) tail[i] = (s16)std::clamp((s32)tail[i] + t[i], -32768, 32767);
    *pendingValues = std::max(*pendingValues, 2 * extra);
}

void Hrtf_ResetForTests() {
    SListGuard guard;
    SHrtfState& h = H();
    h.sets.clear();
    h.defaultBlob.reset();
    const f32 zero[3] = {0, 0, 0}, fwd[3] = {1, 0, 0}, rt[3] = {0, 1, 0}, upv[3] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        h.position[i] = zero[i];
        h.forward[i] = fwd[i];
        h.right[i] = rt[i];
        h.up[i] = upv[i];
    }
}

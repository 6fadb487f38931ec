// The stretchers of interleaved stereo 16-bit audio: nearest, linear and cubic interpolation, and the
// libsamplerate sinc converter with one state per stream.
#include "audio/resamp.h"

#include <samplerate.h>

#include <algorithm>
#include <memory>

#include "core/settings.h"

namespace {

// Frames of silence put in front of a fresh converter's first block besides its filter delay, so that
// the one-frame wobble of the converter's per-block output never leaves a block short.
constexpr u32 kSincReserveFrames = 8;
// Converted frames kept at most beyond one block; a longer backlog (the block lengths drifted against
// the converter's output) is dropped from the front.
constexpr u32 kSincMaxBacklogFrames = 4096;
// Slack of the float buffers when they grow.
constexpr s32 kSincBufferSlack = 512;

struct SResampModeRow {
    void (*interpolate)(s16*, s32, const s16*, s32);
    bool sinc;
    bool best;
};

const SResampModeRow kModeTable[kResampModeCount] = {
    {Resamp_Nearest, false, false}, {Resamp_Linear, false, false}, {Resamp_Cubic, false, false},
    {Resamp_Nearest, true, false},  {Resamp_Nearest, true, true},  {Resamp_Cubic, true, true},
};

FnResampMainThreadStepping g_mainThreadStepping = nullptr;

inline s16 ClampTruncate(f32 y) {
    if (y >= 32767.0f) return 32767;
    if (y <= -32768.0f) return -32768;
    return (s16)(s32)y;
}

// Source position of output value index i (even), in frames. The first and the last output frame meet
// the first and the last source frame; a one-frame output takes the first source frame.
inline f32 SourcePosition(s32 i, s32 dstValues, u32 spanFrames) {
    if (dstValues <= 2) return 0.0f;
    return (f32)i / (f32)(dstValues - 2) * (f32)(spanFrames - 1);
}

// Lengths are whole frames: an odd trailing value is written as 0 and otherwise ignored.
// Answers false when there is nothing to interpolate from (dst then holds silence).
bool PrepareLengths(s16* dst, s32& dstValues, s32& srcValues, const s16* src) {
    if (dstValues <= 0) return false;
    if (dstValues & 1) dst[dstValues - 1] = 0;
    dstValues &= ~1;
    srcValues = srcValues > 0 ? (srcValues & ~1) : 0;
    if (srcValues < 2 || !src) {
        std::fill(dst, dst + dstValues, (s16)0);
        return false;
    }
    return true;
}

}  // namespace

void Resamp_Nearest(s16* dst, s32 dstValues, const s16* src, s32 srcValues) {
    if (!PrepareLengths(dst, dstValues, srcValues, src)) return;
    const s32 lastFrame = srcValues / 2 - 1;
    for (s32 i = 0; i < dstValues; i += 2) {
        const f32 p = SourcePosition(i, dstValues, (u32)srcValues / 2);
        s32 frame = (s32)(p + 0.5f);
        if (frame > lastFrame) frame = lastFrame;
        dst[i] = src[frame * 2];
        dst[i + 1] = src[frame * 2 + 1];
    }
}

void Resamp_Linear(s16* dst, s32 dstValues, const s16* src, s32 srcValues) {
    if (!PrepareLengths(dst, dstValues, srcValues, src)) return;
    const s32 lastFrame = srcValues / 2 - 1;
    for (s32 i = 0; i < dstValues; i += 2) {
        const f32 p = SourcePosition(i, dstValues, (u32)srcValues / 2);
        s32 d = (s32)p;
        if (d > lastFrame) d = lastFrame;
        const f32 f = std::min(p - (f32)d, 1.0f);
        const s32 i0 = 2 * d;
        if (f > 0.0f) {
            const s32 i1 = std::min(2 * d + 2, srcValues - 2);
            for (s32 c = 0; c < 2; ++c) {
                const f32 y0 = src[i0 + c], y1 = src[i1 + c];
                dst[i + c] = ClampTruncate(y0 + (y1 - y0) * f);
            }
        } else {
            dst[i] = src[i0];
            dst[i + 1] = src[i0 + 1];
        }
    }
}

void Resamp_CubicSpan(s16* dst, s32 dstValues, const s16* src, s32 srcValues, u32 spanValues) {
    if (!PrepareLengths(dst, dstValues, srcValues, src)) return;
    u32 spanFrames = std::min(spanValues, (u32)srcValues) / 2;
    if (spanFrames < 1) spanFrames = 1;
    const s32 lastFrame = srcValues / 2 - 1;
    for (s32 i = 0; i < dstValues; i += 2) {
        const f32 p = SourcePosition(i, dstValues, spanFrames);
        s32 d = (s32)p;
        if (d > lastFrame) d = lastFrame;
        const f32 f = std::min(p - (f32)d, 1.0f);
        const s32 i0 = 2 * d;
        if (f > 0.0f) {
            const s32 im1 = std::max(2 * d - 2, 0);
            const s32 i1 = std::min(2 * d + 2, srcValues - 2);
            const s32 i2 = std::min(2 * d + 4, srcValues - 2);
            for (s32 c = 0; c < 2; ++c) {
                const f32 p0 = src[i0 + c], pm1 = src[im1 + c], p1 = src[i1 + c], p2 = src[i2 + c];
                const f32 a0 = p2 - p1 - pm1 + p0;
                const f32 a1 = pm1 - p0 - a0;
                const f32 a2 = p1 - pm1;
                dst[i + c] = ClampTruncate(a0 * f * f * f + a1 * f * f + a2 * f + p0);
            }
        } else {
            dst[i] = src[i0];
            dst[i + 1] = src[i0 + 1];
        }
    }
}

void Resamp_Cubic(s16* dst, s32 dstValues, const s16* src, s32 srcValues) {
    Resamp_CubicSpan(dst, dstValues, src, srcValues, srcValues > 0 ? (u32)srcValues : 0u);
}

// --- The sinc converter of one stream ---

CResampStream::CResampStream() { Plat_InitCriticalSection(&m_lock); }

CResampStream::~CResampStream() {
    FreeState();
    Plat_DestroyCriticalSection(&m_lock);
}

void CResampStream::FreeState() {
    if (m_converter) m_converter = src_delete(m_converter);
    m_converter = nullptr;
    std::vector<float>().swap(m_in);
    std::vector<float>().swap(m_out);
    std::vector<float>().swap(m_pending);
    m_primed = false;
    m_lastFrame[0] = m_lastFrame[1] = 0.0f;
}

s32 CResampStream::Convert(s16* dst, s32 dstValues, const s16* src, s32 srcValues, bool best) {
    if (dstValues <= 0) return 0;
    if (dstValues & 1) dst[dstValues - 1] = 0;
    dstValues &= ~1;
    srcValues = srcValues > 0 ? (srcValues & ~1) : 0;
    if (srcValues < 2 || !src) return -1;
    const f64 ratio = (f64)dstValues / (f64)srcValues;
    if (!src_is_valid_ratio(ratio)) return -1;

    if (!m_converter || m_best != best) {
        FreeState();
        int error = 0;
        m_converter = src_new(best ? SRC_SINC_BEST_QUALITY : SRC_SINC_MEDIUM_QUALITY, 2, &error);
        if (!m_converter) return -1;
        src_reset(m_converter);
        m_best = best;
    }
    if ((s32)m_in.size() < srcValues) m_in.assign((size_t)srcValues + kSincBufferSlack, 0.0f);
    if ((s32)m_out.size() < dstValues) m_out.assign((size_t)dstValues + kSincBufferSlack, 0.0f);

    const f32 scale = 1.0f / 32767.0f;
    for (s32 i = 0; i < srcValues; ++i) m_in[i] = std::max(-1.0f, (f32)src[i] * scale);

    // The converter may stop early when its output is full; feed it until the whole block is taken.
    long inFrames = srcValues / 2;
    long usedFrames = 0;
    for (int guard = 0; guard < 64 && usedFrames < inFrames; ++guard) {
        SRC_DATA data = {};
        data.data_in = m_in.data() + usedFrames * 2;
        data.input_frames = inFrames - usedFrames;
        data.data_out = m_out.data();
        data.output_frames = (long)(m_out.size() / 2);
        data.src_ratio = ratio;
        data.end_of_input = 0;
        if (src_process(m_converter, &data) != 0) return -1;
        m_pending.insert(m_pending.end(), m_out.begin(), m_out.begin() + data.output_frames_gen * 2);
        usedFrames += data.input_frames_used;
        if (data.input_frames_used == 0 && data.output_frames_gen == 0) break;
    }

    const size_t want = (size_t)dstValues;
    if (!m_primed) {
        // The filter delay of a fresh converter becomes latency: silence in front, then its output.
        const size_t target = want + kSincReserveFrames * 2;
        if (m_pending.size() < target) m_pending.insert(m_pending.begin(), target - m_pending.size(), 0.0f);
        m_primed = true;
    }
    const size_t backlogLimit = want + (size_t)kSincMaxBacklogFrames * 2;
    if (m_pending.size() > backlogLimit) m_pending.erase(m_pending.begin(), m_pending.end() - backlogLimit);

    const size_t have = std::min(m_pending.size(), want);
    for (size_t i = 0; i < have; ++i) {
        const f32 v = std::clamp(m_pending[i], -1.0f, 1.0f);
        dst[i] = (s16)(s32)(v * 32767.0f);
    }
    if (have >= 2) {
        m_lastFrame[0] = m_pending[have - 2];
        m_lastFrame[1] = m_pending[have - 1];
    }
    // Still short (the block grew faster than the converter delivers): hold the last frame.
    for (size_t i = have; i < want; i += 2) {
        dst[i] = (s16)(s32)(std::clamp(m_lastFrame[0], -1.0f, 1.0f) * 32767.0f);
        dst[i + 1] = (s16)(s32)(std::clamp(m_lastFrame[1], -1.0f, 1.0f) * 32767.0f);
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + have);
    return 0;
}

s32 Resamp_ConvertSrc(CResampStream* stream, s16* dst, s32 dstValues, const s16* src, s32 srcValues, bool best) {
    return stream->Convert(dst, dstValues, src, srcValues, best);
}

void Resamp_ResampleStream(CResampStream* stream, s16* dst, s32 dstValues, const s16* src, s32 srcValues) {
    s32 mode = g_settings.Audio.AudioInterpolation;
    if (mode < 0 || mode >= kResampModeCount) mode = kResampMode_Cubic;
    const SResampModeRow& row = kModeTable[mode];
    if (!row.sinc) {
        row.interpolate(dst, dstValues, src, srcValues);
        return;
    }
    const bool mainThreadStepping = g_mainThreadStepping && g_mainThreadStepping();
    if (dstValues <= srcValues || (mode == kResampMode_CubicSincBest && mainThreadStepping) || !stream) {
        Resamp_Cubic(dst, dstValues, src, srcValues);
        return;
    }
    s32 result;
    {
        SKorvLockGuard guard(stream->Lock());
        result = Resamp_ConvertSrc(stream, dst, dstValues, src, srcValues, row.best);
    }
    if (result != 0) row.interpolate(dst, dstValues, src, srcValues);
}

void Resamp_Resample(s16* dst, s32 dstValues, const s16* src, s32 srcValues) {
    thread_local std::unique_ptr<CResampStream> threadStream;
    if (!threadStream) threadStream = std::make_unique<CResampStream>();
    Resamp_ResampleStream(threadStream.get(), dst, dstValues, src, srcValues);
}

CResampStream* Resamp_EmuStream() {
    static CResampStream stream;
    return &stream;
}

CResampStream* Resamp_MixerStream() {
    static CResampStream stream;
    return &stream;
}

void Resamp_FreeSrcState(CResampStream* stream) {
    if (!stream) return;
    SKorvLockGuard guard(stream->Lock());
    stream->FreeState();
}

void Resamp_FreeAllSrcStates() {
    Resamp_FreeSrcState(Resamp_EmuStream());
    Resamp_FreeSrcState(Resamp_MixerStream());
}

void Resamp_SetMainThreadSteppingQuery(FnResampMainThreadStepping query) { g_mainThreadStepping = query; }

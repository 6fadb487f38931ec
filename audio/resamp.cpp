// The stretchers of interleaved stereo 16-bit audio: nearest, linear and cubic interpolation, and the
// libsamplerate sinc converter with one state per stream.
#include "audio/resamp.h"

#include <samplerate.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "app/config/settings.h"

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

}  // namespace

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

// The host entry's streams, one per calling thread. The thread keeps a plain pointer and the list owns
// the streams until the process ends: a thread-local object with a destructor would be torn down by the
// runtime's thread-exit hooks, which under mingw have crashed when they ran against the exiting thread.
static CResampStream* ThreadStream() {
    static std::mutex lock;
    static std::vector<std::unique_ptr<CResampStream>> streams;
    thread_local CResampStream* mine = nullptr;
    if (!mine) {
        std::lock_guard<std::mutex> guard(lock);
        streams.push_back(std::make_unique<CResampStream>());
        mine = streams.back().get();
    }
    return mine;
}

void Resamp_Resample(s16* dst, s32 dstValues, const s16* src, s32 srcValues) {
    Resamp_ResampleStream(ThreadStream(), dst, dstValues, src, srcValues);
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

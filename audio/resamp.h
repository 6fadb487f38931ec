#pragma once
// Stretching of interleaved stereo 16-bit audio to a requested length. Lengths count values (two per
// stereo frame). The "AudioInterpolation" setting picks the method: three interpolators of our own
// (nearest, linear, cubic) and three modes that add libsamplerate's band-limited sinc converter for
// blocks that grow.
//
// The sinc converter keeps filter history between blocks, so it belongs to one stream of audio: every
// stream (the emulated sound, the mixer, each plug-in thread that calls the host's stretch entry) owns
// its own CResampStream. Sharing one would let the history of one stream bleed into another.
#include <vector>

#include "audio/interpolate.h"
#include "core/platform.h"
#include "core/types.h"

typedef struct SRC_STATE_tag SRC_STATE;

enum : s32 {
    kResampMode_Nearest = 0,
    kResampMode_Linear = 1,
    kResampMode_Cubic = 2,
    kResampMode_SincMedium = 3,
    kResampMode_SincBest = 4,
    kResampMode_CubicSincBest = 5,
    kResampModeCount = 6,
};

// One stream's sample-rate converter, its float buffers and the output it produced but has not
// handed out yet. Guarded by its own lock (the resampler lock of that stream).
class CResampStream {
public:
    CResampStream();
    ~CResampStream();
    CResampStream(const CResampStream&) = delete;
    CResampStream& operator=(const CResampStream&) = delete;

    SKorvCriticalSection* Lock() { return &m_lock; }

    // Deletes the converter, its buffers and any pending output; the next block starts clean.
    // The caller holds Lock().
    void FreeState();
    // Sinc conversion of one block; 0 on success, -1 when the converter cannot be made or fails.
    // The caller holds Lock().
    s32 Convert(s16* dst, s32 dstValues, const s16* src, s32 srcValues, bool best);

    bool HasConverter() const { return m_converter != nullptr; }
    bool ConverterIsBest() const { return m_best; }
    // Frames the converter owes in front of the next block (tests and diagnostics).
    u32 PendingFrames() const { return (u32)(m_pending.size() / 2); }

private:
    SKorvCriticalSection m_lock;
    SRC_STATE* m_converter = nullptr;
    bool m_best = false;
    bool m_primed = false;
    std::vector<float> m_in;
    std::vector<float> m_out;
    // Converted frames not yet delivered, interleaved. The converter delivers fewer frames than asked
    // while its filter fills; those frames are owed, never replaced by stale buffer contents.
    std::vector<float> m_pending;
    float m_lastFrame[2] = {0.0f, 0.0f};
};

// The stretch of one stream by the method the "AudioInterpolation" setting names.
void Resamp_ResampleStream(CResampStream* stream, s16* dst, s32 dstValues, const s16* src, s32 srcValues);
// Host services entry 43: the calling thread's own stream (each plug-in thread keeps its history apart).
void Resamp_Resample(s16* dst, s32 dstValues, const s16* src, s32 srcValues);
// Sinc conversion under the stream's lock held by the caller.
s32 Resamp_ConvertSrc(CResampStream* stream, s16* dst, s32 dstValues, const s16* src, s32 srcValues, bool best);

// The emulated sound's stream and the mixer's stream.
CResampStream* Resamp_EmuStream();
CResampStream* Resamp_MixerStream();
// Drops a stream's converter state under its lock.
void Resamp_FreeSrcState(CResampStream* stream);
// Shutdown: drops the converter state of the emulated and the mixer stream.
void Resamp_FreeAllSrcStates();

// True while the main loop steps the runner itself ("RunAhead" 0): mode 5 then skips the converter.
// Installed by the shell; the default answers false.
typedef bool (*FnResampMainThreadStepping)();
void Resamp_SetMainThreadSteppingQuery(FnResampMainThreadStepping query);

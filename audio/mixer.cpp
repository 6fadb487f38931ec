// The host sound mixer: the source list, the mix, the mix-ahead ring and its thread.
#include "audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/hrtf.h"
#include "audio/resamp.h"
#include "core/app_thread.h"
#include "core/platform.h"
#include "app/config/settings.h"

namespace {

// Ids start at 1, which leaves 0 to mean that nothing was started.
std::atomic<u64> g_nextSoundId{1};


const u32 kMixAheadMs[5] = {20, 30, 50, 100, 200};

// State shared by the callers, the plug-in's audio callback and the mix thread, under three locks.
// The mix thread takes the list lock and the ring lock but not the thread lock, which is why
// Mixer_StopThread can wait for it while holding the latter.
struct SMixerState {
    // Source-list lock (recursive): the list, every source, the scratch buffers and the spatial tail.
    SKorvCriticalSection listLock;
    // The list owns its sources; erasing an entry destroys the source.
    std::vector<std::unique_ptr<CKorvaneAudioSource>> sources;
    std::vector<s16> mixScratch;  // the mix at 48000 Hz when the caller's rate differs
    std::vector<s16> render;      // each source renders here
    std::vector<s16> tail;        // spatial tail carried into the next mixes
    u32 tailPending = 0;          // values of tail still to be played
    std::atomic<bool> spatialEnabled{false};
    // Chooses the path of Mixer_RenderForPlugin: false mixes directly in the call, true reads the
    // ring. Mixer_RefreshSpatialState sets it and Mixer_StopThread clears it.
    std::atomic<bool> asyncWanted{false};

    // Mix-thread lock: the thread record.
    SKorvCriticalSection threadLock;
    SAppThread* thread = nullptr;
    std::vector<s16> threadScratch;  // the thread's own mix buffer

    // Ring lock: the ring, its second buffer and the fill.
    SKorvCriticalSection ringLock;
    std::vector<s16> ring;
    std::vector<s16> ringSpare;
    u32 ringCapacity = 0;  // frames
    std::atomic<u32> ringFill{0};
    // The rate the plug-in last asked for; while it is 0 the thread mixes nothing.
    std::atomic<s32> ringRate{0};
    HKorvEvent wake = nullptr;

    SMixerState() {
        Plat_InitCriticalSection(&listLock);
        Plat_InitCriticalSection(&threadLock);
        Plat_InitCriticalSection(&ringLock);
        wake = Plat_CreateEvent(false, false);
    }
};

SMixerState& M() {
    static SMixerState* state = new SMixerState();  // lives to the process's end; threads may outlive statics
    return *state;
}

inline s16 Saturate(s32 v) { return (s16)std::clamp(v, -32768, 32767); }

// Frames to keep ready, counted at 48000 Hz whatever the plug-in's rate. Setting 2 gives 50 *
// 48000 / 1000 = 2400 frames, which last about 54 ms when the ring runs at 44100 Hz.
u32 MixAheadTarget() {
    const s32 size = std::clamp(g_settings.Audio.BufferSize, 0, 4);
    return kMixAheadMs[size] * kMixerRate / 1000;
}

// Keeps the ring filled up to the target. The ring is a queue whose oldest frame lies at index 0:
// this thread appends at the fill and Mixer_RenderForPlugin takes from the front.
void MixerThreadProc(SAppThread* record, void*) {
    SMixerState& m = M();
    while (!record->stop.load()) {
        const s32 rate = m.ringRate.load();
        if (m.asyncWanted.load() && rate != 0) {
            const u32 target = MixAheadTarget();
            u32 need = 0;
            {
                SKorvLockGuard guard(&m.ringLock);
                // Both buffers grow together because the reader swaps them. Rebuilding drops
                // whatever was queued; a smaller target keeps the larger ring.
                if (m.ringCapacity < target) {
                    m.ringCapacity = 2 * target;
                    m.ring.assign((size_t)m.ringCapacity * 2, 0);
                    m.ringSpare.assign((size_t)m.ringCapacity * 2, 0);
                    m.ringFill = 0;
                }
                const u32 fill = m.ringFill.load();
                need = fill < target ? target - fill : 0;
            }
            if (need > 0) {
                if (m.threadScratch.size() < (size_t)need * 2) m.threadScratch.resize((size_t)need * 2);
                // Mixed without the ring lock, so the plug-in can go on reading in the meantime.
                // That is why the fill is read again before appending.
                Mixer_Mix(m.threadScratch.data(), need, (u32)rate);
                SKorvLockGuard guard(&m.ringLock);
                const u32 fill = m.ringFill.load();
                // The ring may have been rebuilt or the rate changed meanwhile; never write past it.
                const u32 room = m.ringCapacity > fill ? m.ringCapacity - fill : 0;
                const u32 n = std::min(need, room);
                memcpy(m.ring.data() + (size_t)fill * 2, m.threadScratch.data(), (size_t)n * 4);
                m.ringFill = fill + n;
            }
        }
        // The event is signalled after each ring read and when the thread is to stop; the limit
        // makes the loop look again even without a signal.
        Plat_WaitEvent(m.wake, 4);
    }
}

}  // namespace

// The mixer reaches the spatial code only through this table, so replacing an entry redirects its
// later calls.
SMixerSpatialHooks g_mixerSpatialHooks = {Hrtf_LoadDefaultIRSet, Hrtf_AssignParam, Hrtf_PlaceSource};

// While a caller holds this lock no source can be added, removed or mixed. Do not call
// Mixer_StopThread or Mixer_Release with it held: the mix thread could be waiting for it and would
// never finish.
SKorvCriticalSection* Mixer_SourceListLock() { return &M().listLock; }

// --- Sources ---

CKorvaneAudioSource::CKorvaneAudioSource() : m_soundId(g_nextSoundId.fetch_add(1)) {}

CKorvaneAudioSource::~CKorvaneAudioSource() = default;

void CKorvaneAudioSource::SetSpatialParam(const SAudioSpatialParam* p) {
    if (!p) {
        m_spatial.reset();
        return;
    }
    g_mixerSpatialHooks.assignParam(m_spatial, p);
}

CKorvaneMonoWaveSource::CKorvaneMonoWaveSource(std::shared_ptr<const std::vector<u8>> pcm, u64 byteLength, bool loop)
    : m_pcm(std::move(pcm)), m_byteLength(byteLength), m_loop(loop) {
    // Never read past the buffer, whatever length the caller names.
    const u64 have = m_pcm ? m_pcm->size() : 0;
    if (m_byteLength > have) m_byteLength = have;
}

// Spreads mono little-endian samples to both channels. A looping sample of 6 bytes asked for 8
// frames is copied as 3, 3 and 2 frames, leaving m_position at 4 for the next call.
u32 CKorvaneMonoWaveSource::Render(s16* out, u32 frames) {
    const u8* bytes = m_pcm ? m_pcm->data() : nullptr;
    u32 done = 0;
    while (done < frames) {
        const u64 left = m_position < m_byteLength ? (m_byteLength - m_position) / 2 : 0;
        const u32 n = (u32)std::min<u64>(left, frames - done);
        for (u32 i = 0; i < n; ++i) {
            const s16 v = (s16)(bytes[m_position] | bytes[m_position + 1] << 8);
            out[2 * (done + i)] = v;
            out[2 * (done + i) + 1] = v;
            m_position += 2;
        }
        done += n;
        if (done == frames) break;
        // A sample with no whole frame cannot loop: the rest is silence rather than an endless loop.
        if (!m_loop || m_byteLength < 2) break;
        // Wraps only when more frames are wanted.
        m_position = 0;
    }
    if (done < frames) memset(out + 2 * done, 0, (size_t)(frames - done) * 4);
    return frames;
}

bool CKorvaneMonoWaveSource::IsFinished() { return !m_loop && m_position >= m_byteLength; }

// --- Starting and stopping ---

u64 Mixer_AddSource(std::unique_ptr<CKorvaneAudioSource> source) {
    if (!source) return 0;
    // Read before the move, after which the pointer is empty.
    const u64 id = source->SoundId();
    SMixerState& m = M();
    SKorvLockGuard guard(&m.listLock);
    m.sources.push_back(std::move(source));
    return id;
}

u64 Mixer_PlayWave(std::shared_ptr<const std::vector<u8>> pcm, u64 byteLength, bool loop,
                   const SAudioSpatialParam* spatial) {
    // Refreshed before the parameters are assigned, so that the default IR set has been requested
    // by then. A wave without spatial parameters leaves the direct or ring choice as it is.
    if (spatial) Mixer_RefreshSpatialState();
    auto source = std::make_unique<CKorvaneMonoWaveSource>(std::move(pcm), byteLength, loop);
    source->SetSpatialParam(spatial);
    return Mixer_AddSource(std::move(source));
}

u64 Mixer_PlayWaveCopy(const void* pcm, u64 byteLength) {
    if (!pcm || byteLength == 0) return 0;
    const u8* bytes = (const u8*)pcm;
    // The caller may free its buffer as soon as this returns.
    auto copy = std::make_shared<const std::vector<u8>>(bytes, bytes + byteLength);
    return Mixer_PlayWave(std::move(copy), byteLength, false, nullptr);
}

u64 Mixer_PlayStreamingSource(std::unique_ptr<CKorvaneAudioSource> source) {
    if (!source) return 0;
    // The order matters: the refresh sets asyncWanted, without which Mixer_EnsureThread would not
    // start the thread.
    Mixer_RefreshSpatialState();
    Mixer_EnsureThread();
    return Mixer_AddSource(std::move(source));
}

// The source is destroyed under the list lock, so no mix is using it. Audio already mixed into the
// ring still plays, and an unknown id is ignored.
void Mixer_StopSound(u64 id) {
    SMixerState& m = M();
    SKorvLockGuard guard(&m.listLock);
    for (auto it = m.sources.begin(); it != m.sources.end(); ++it) {
        if ((*it)->SoundId() == id) {
            m.sources.erase(it);
            return;
        }
    }
}

bool Mixer_IsSoundFinished(u64 id) {
    SMixerState& m = M();
    SKorvLockGuard guard(&m.listLock);
    for (auto& source : m.sources)
        if (source->SoundId() == id) return source->IsFinished();
    // Mixer_Mix removes finished sources, so an id no longer in the list counts as finished.
    return true;
}

bool Mixer_WithSource(u64 id, void (*fn)(CKorvaneAudioSource*, void*), void* user) {
    SMixerState& m = M();
    SKorvLockGuard guard(&m.listLock);
    for (auto& source : m.sources) {
        if (source->SoundId() == id) {
            // Runs with the list lock held, and the pointer must not be kept after fn returns. The
            // loop is left at once, so a change that fn makes to the list cannot upset it.
            fn(source.get(), user);
            return true;
        }
    }
    return false;
}

void Mixer_RefreshSpatialState() {
    SMixerState& m = M();
    // The exchange yields the previous state, so the IR set is loaded only on the change from off
    // to on. Asynchronous mixing is requested even when the spatial setting is off.
    const bool was = m.spatialEnabled.exchange(g_settings.Audio.AudioSpatial == 1);
    m.asyncWanted = true;
    if (!was && m.spatialEnabled.load()) g_mixerSpatialHooks.loadDefaultIRSet();
}

bool Mixer_IsSpatialEnabled() { return M().spatialEnabled.load(); }

void Mixer_EnsureThread() {
    SMixerState& m = M();
    bool stop = false;
    {
        SKorvLockGuard guard(&m.threadLock);
        if (m.asyncWanted.load() && !m.thread) {
            SAppThread* record = new SAppThread();
            record->procedure = MixerThreadProc;
            // A failed start leaves m.thread null, so the next call tries again; in ring mode
            // Mixer_RenderForPlugin calls this for each block.
            if (AppThread_Start(record))
                m.thread = record;
            else
                delete record;
        } else if (!m.asyncWanted.load() && m.thread) {
            stop = true;
        }
    }
    // Called after the guard has gone out of scope, because Mixer_StopThread takes the thread lock
    // itself.
    if (stop) Mixer_StopThread();
}

void Mixer_StopThread() {
    SMixerState& m = M();
    SKorvLockGuard guard(&m.threadLock);
    // Cleared first, so the plug-in goes back to mixing in its own call while the thread winds
    // down.
    m.asyncWanted = false;
    if (m.thread) {
        Plat_SetEvent(m.wake);
        AppThread_StopAndJoin(m.thread);
        delete m.thread;
        m.thread = nullptr;
    }
}

// --- Mixing ---

void Mixer_Mix(s16* out, u32 frames, u32 sampleRate) {
    if (!out || frames == 0) return;
    if (sampleRate == 0) {
        // Without a rate the answer is silence and the sources do not advance.
        memset(out, 0, (size_t)frames * 4);
        return;
    }
    SMixerState& m = M();
    SKorvLockGuard guard(&m.listLock);

    // 1. At the plug-in's rate straight into out, else at 48000 Hz into the scratch.
    u32 mixFrames = frames;
    s16* mix = out;
    if (sampleRate != kMixerRate) {
        // Rounded to the nearest frame: 441 frames at 44100 Hz need 480 at 48000 Hz. At least one
        // frame is mixed, even for a tiny request at a very high rate.
        mixFrames = (u32)((f64)frames * (48000.0 / (f64)sampleRate) + 0.5);
        if (mixFrames == 0) mixFrames = 1;
        if (m.mixScratch.size() < (size_t)mixFrames * 2) m.mixScratch.resize((size_t)mixFrames * 4);
        mix = m.mixScratch.data();
    }
    const size_t values = (size_t)mixFrames * 2;
    // 2.
    memset(mix, 0, values * 2);
    // 3.
    if (m.render.size() < values + (size_t)kMixerRenderSlackFrames * 2)
        m.render.assign(values * 2 + (size_t)kMixerRenderSlackFrames * 4, 0);
    // 4. Spatial tail from earlier mixes.
    if (m.tailPending > 0) {
        // The mix is still silent here, so the tail is copied rather than added. With 960 values
        // to fill and 1500 pending, 960 are played and 540 move to the front; the freed end is
        // zeroed.
        const u32 n = (u32)std::min<size_t>(values, m.tailPending);
        memcpy(mix, m.tail.data(), (size_t)n * 2);
        memmove(m.tail.data(), m.tail.data() + n, (size_t)(m.tailPending - n) * 2);
        memset(m.tail.data() + (m.tailPending - n), 0, (size_t)n * 2);
        m.tailPending -= n;
    }
    // 5. Every source in list order.
    s16* render = m.render.data();
    for (size_t i = 0; i < m.sources.size();) {
        CKorvaneAudioSource* source = m.sources[i].get();
        // Tested before rendering, so a source that ends during this mix is heard in full and
        // removed by the next one. The index stays put after an erase, as the following source has
        // moved into its place.
        if (source->IsFinished()) {
            m.sources.erase(m.sources.begin() + (ptrdiff_t)i);
            continue;
        }
        // Accepts a source that renders fewer frames than asked, or answers more; the buffer is
        // shared, so the gap must be cleared of the previous source's samples.
        const u32 got = std::min(source->Render(render, mixFrames), mixFrames);
        if (got < mixFrames) memset(render + (size_t)got * 2, 0, (size_t)(mixFrames - got) * 4);
        if (source->Metered()) {
            // A level meter shows loudness: the mean magnitude (a signed mean stays near 0 for any sound).
            f64 sum = 0.0;
            // Measured before the spatial step, so the meter shows the source itself. A steady
            // magnitude of 16384 gives about 0.5.
            for (size_t v = 0; v < values; ++v) sum += std::fabs((f64)render[v]);
            source->SetLevel((f32)std::clamp(sum / (f64)values / 32767.0, -1.0, 1.0));
        }
        if (source->SpatialParam()) g_mixerSpatialHooks.place(source, render, mixFrames, m.tail, &m.tailPending);
        // Clipped after each source, so the order can be heard in loud mixes: 30000 + 10000 stops
        // at 32767, and a following -10000 leaves 22767, not 30000.
        for (size_t v = 0; v < values; ++v) mix[v] = Saturate((s32)mix[v] + render[v]);
        ++i;
    }
    // 6. To the caller's rate.
    if (mix != out)
        Resamp_ResampleStream(Resamp_MixerStream(), out, (s32)frames * 2, mix, (s32)values);
}

bool Mixer_IsActive() {
    SMixerState& m = M();
    SKorvLockGuard guard(&m.listLock);
    // Stays true in ring mode even with no sources, since the ring must still be read.
    return !m.sources.empty() || m.asyncWanted.load();
}

// Fills the plug-in's block either by mixing here or from the ring. In ring mode it waits only for
// locks, not for a mix to be made.
void Mixer_RenderForPlugin(s16* out, u32 frames, s32 sampleRate) {
    if (!out || frames == 0) return;
    SMixerState& m = M();
    if (!m.asyncWanted.load()) {
        Mixer_Mix(out, frames, sampleRate > 0 ? (u32)sampleRate : 0u);
        return;
    }
    Mixer_EnsureThread();
    {
        SKorvLockGuard guard(&m.ringLock);
        const u32 fill = m.ringFill.load();
        // A block is served whole or not at all: with too few frames or another rate the plug-in
        // gets silence and the ring is left untouched.
        if (sampleRate == m.ringRate.load() && fill >= frames) {
            memcpy(out, m.ring.data(), (size_t)frames * 4);
            const u32 rest = fill - frames;
            // The rest is copied to the front of the spare buffer and the two are swapped, keeping
            // the oldest frame at index 0. Reading 512 of 2400 frames leaves 1888.
            memcpy(m.ringSpare.data(), m.ring.data() + (size_t)frames * 2, (size_t)rest * 4);
            m.ring.swap(m.ringSpare);
            m.ringFill = rest;
        } else {
            memset(out, 0, (size_t)frames * 4);
        }
        // Recorded after the comparison, so the first block at a new rate is silent while the
        // thread learns the rate.
        m.ringRate = sampleRate;
    }
    Plat_SetEvent(m.wake);
}

void Mixer_AddSaturate16(s16* dst, const s16* src, u32 count) {
    for (u32 i = 0; i < count; ++i) dst[i] = Saturate((s32)dst[i] + src[i]);
}

void Mixer_KickAudioOutput(void (*audioResume)()) {
    if (!audioResume) return;
    bool any;
    {
        SMixerState& m = M();
        SKorvLockGuard guard(&m.listLock);
        // Copied out so that the callback runs without the list lock.
        any = !m.sources.empty();
    }
    if (any) audioResume();
}

// --- Diagnostics ---

u32 Mixer_SourceCount() {
    SMixerState& m = M();
    SKorvLockGuard guard(&m.listLock);
    return (u32)m.sources.size();
}

bool Mixer_IsAsyncWanted() { return M().asyncWanted.load(); }

bool Mixer_IsThreadRunning() {
    SMixerState& m = M();
    SKorvLockGuard guard(&m.threadLock);
    return m.thread != nullptr;
}

u32 Mixer_RingFill() { return M().ringFill.load(); }
s32 Mixer_RingRate() { return M().ringRate.load(); }
u32 Mixer_RingTarget() { return MixAheadTarget(); }

void Mixer_ResetForTests() { Mixer_Release(); }

void Mixer_Release() {
    // The thread goes first, with neither the list lock nor the ring lock held; otherwise it could
    // refill the ring after the reset below.
    Mixer_StopThread();
    SMixerState& m = M();
    {
        SKorvLockGuard guard(&m.listLock);
        m.sources.clear();
        m.tailPending = 0;
        std::fill(m.tail.begin(), m.tail.end(), (s16)0);
        // Makes the next refresh load the IR set again if the setting is on.
        m.spatialEnabled = false;
    }
    {
        SKorvLockGuard guard(&m.ringLock);
        m.ringFill = 0;
        m.ringRate = 0;
    }
    Resamp_FreeSrcState(Resamp_MixerStream());
}

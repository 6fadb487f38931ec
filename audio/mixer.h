#pragma once
// The mixer of the host's own sounds: user-interface sounds and music, and the sounds scripts play.
// Every sound is a source object in one process-wide list; the mixer renders each at 48000 Hz, adds them
// with saturation and converts the mix to the rate the audio plug-in asks for. Plug-ins pull the mix on
// their own threads (Mixer_IsActive, Mixer_RenderForPlugin); while long-running sources (music, spatial
// sound) are wanted, a mix thread keeps 20 to 200 ms mixed ahead in a ring so that a pull only copies.
//
// Adding a kind of sound: derive from CKorvaneAudioSource (Render, IsFinished, optionally Control) and
// hand an instance to Mixer_AddSource, or to Mixer_PlayStreamingSource when it is expensive to render
// (synthesis, decoding) and should be mixed ahead on the mix thread.
#include <atomic>
#include <memory>
#include <vector>

#include "core/types.h"

struct SAudioSpatialParam;  // placement of a source around the listener (spatial audio)
class CKorvaneAudioSource;

enum : u32 {
    kMixerRate = 48000,
    // Frames the render buffer holds beyond one mix (the spatial path writes its tail there).
    kMixerRenderSlackFrames = 16384,
};

class CKorvaneAudioSource {
public:
    // Takes the next sound id of the process (ids start at 1; 0 means no sound).
    CKorvaneAudioSource();
    virtual ~CKorvaneAudioSource();
    CKorvaneAudioSource(const CKorvaneAudioSource&) = delete;
    CKorvaneAudioSource& operator=(const CKorvaneAudioSource&) = delete;

    // Writes up to frames interleaved stereo frames at 48000 Hz; answers how many it wrote (the mixer
    // zeroes the rest).
    virtual u32 Render(s16* out, u32 frames) = 0;
    // True when the source has nothing more to play; the mixer then deletes it.
    virtual bool IsFinished() = 0;
    // Source-specific control; the base ignores it.
    virtual void Control(s32 code, u64 value) {}

    // With p, the source's own record takes p's placement (made first when there is none); null drops it.
    void SetSpatialParam(const SAudioSpatialParam* p);
    const std::shared_ptr<SAudioSpatialParam>& SpatialParam() const { return m_spatial; }

    u64 SoundId() const { return m_soundId; }
    f32 Level() const { return m_level; }
    void SetLevel(f32 level) { m_level = level; }
    bool Metered() const { return m_meter != 0; }
    void SetMetered(bool on) { m_meter = on ? 1 : 0; }

private:
    std::shared_ptr<SAudioSpatialParam> m_spatial;
    u64 m_soundId;
    f32 m_level = 0.0f;
    u8 m_meter = 0;
};

// A mono 16-bit sample at 48000 Hz (little-endian), played once or looping.
class CKorvaneMonoWaveSource : public CKorvaneAudioSource {
public:
    CKorvaneMonoWaveSource(std::shared_ptr<const std::vector<u8>> pcm, u64 byteLength, bool loop);
    u32 Render(s16* out, u32 frames) override;
    bool IsFinished() override;
    u64 Position() const { return m_position; }

private:
    std::shared_ptr<const std::vector<u8>> m_pcm;
    u64 m_byteLength;
    u64 m_position = 0;
    bool m_loop;
};

// What the mixer needs of spatial audio (the spatial part's functions; tests may swap them).
struct SMixerSpatialHooks {
    // Loads the default impulse-response set (the spatial state was switched on).
    void (*loadDefaultIRSet)();
    // Copies p's placement into the source's record, making the record when there is none.
    void (*assignParam)(std::shared_ptr<SAudioSpatialParam>& own, const SAudioSpatialParam* p);
    // Places a rendered block (frames stereo frames in render, which holds kMixerRenderSlackFrames more):
    // panning or convolution rewrites render and may add to the pending tail (tail, *pendingValues).
    void (*place)(CKorvaneAudioSource* source, s16* render, u32 frames, std::vector<s16>& tail, u32* pendingValues);
};
extern SMixerSpatialHooks g_mixerSpatialHooks;

struct SKorvCriticalSection;
// The source-list lock (recursive): the spatial part guards the listener and its sets with it.
SKorvCriticalSection* Mixer_SourceListLock();

// --- Starting and stopping sounds (each answers the new sound id) ---
u64 Mixer_PlayWave(std::shared_ptr<const std::vector<u8>> pcm, u64 byteLength, bool loop,
                   const SAudioSpatialParam* spatial);
// Copies the bytes; 0 (nothing plays) for a null pointer or a length of 0.
u64 Mixer_PlayWaveCopy(const void* pcm, u64 byteLength);
// Appends a source to the list (the mixer owns it from here on); answers its id.
u64 Mixer_AddSource(std::unique_ptr<CKorvaneAudioSource> source);
// What music and other expensive sources do when they start: refresh the spatial state (asynchronous
// mixing becomes wanted), make sure the mix thread runs, append the source.
u64 Mixer_PlayStreamingSource(std::unique_ptr<CKorvaneAudioSource> source);
void Mixer_StopSound(u64 id);
bool Mixer_IsSoundFinished(u64 id);
// Runs fn on the source with that id under the source-list lock (moving or changing a playing sound);
// false when no source has the id.
bool Mixer_WithSource(u64 id, void (*fn)(CKorvaneAudioSource* source, void* user), void* user);
// Copies ("AudioSpatial" == 1) into the spatial-enabled flag and makes asynchronous mixing wanted; loads
// the default impulse-response set when the flag was switched on.
void Mixer_RefreshSpatialState();
bool Mixer_IsSpatialEnabled();
// Starts the mix thread when asynchronous mixing is wanted and none runs (stops it when not wanted).
void Mixer_EnsureThread();
// Shutdown: asynchronous mixing no longer wanted; the mix thread stops.
void Mixer_StopThread();
// Release at the end: the mix thread stops, every source is deleted, the tail, the ring and the
// converter state are dropped.
void Mixer_Release();

// --- Mixing and the plug-in pull ---
void Mixer_Mix(s16* out, u32 frames, u32 sampleRate);
// Host services entry 52.
bool Mixer_IsActive();
// Host services entry 53: exactly frames stereo frames at sampleRate.
void Mixer_RenderForPlugin(s16* out, u32 frames, s32 sampleRate);
// Host services entry 54.
void Mixer_AddSaturate16(s16* dst, const s16* src, u32 count);
// Once a main-loop turn: a plug-in that paused its device for lack of emulated audio resumes while host
// sounds play. audioResume is the plug-in's resume slot (may be null).
void Mixer_KickAudioOutput(void (*audioResume)());

// --- Diagnostics and tests ---
u32 Mixer_SourceCount();
bool Mixer_IsAsyncWanted();
bool Mixer_IsThreadRunning();
u32 Mixer_RingFill();
s32 Mixer_RingRate();
// The mix-ahead target in frames for the current "BufferSize".
u32 Mixer_RingTarget();
// Stops the thread, deletes every source and clears the flags and the ring (tests).
void Mixer_ResetForTests();

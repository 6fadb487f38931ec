#pragma once
// The emulated sound path: each field's samples, at the machine's DAC rate, are stretched to the host's
// 48000 Hz at the length one emulated frame lasts, shown to scripts, lengthened a little when the
// plug-in's output lags, low-pass filtered, reversed while rewinding, optionally dumped to a wave file,
// and queued to the audio plug-in.
#include "audio/audio_neighbours.h"
#include "core/types.h"

enum : u32 {
    kAudioHostRate = 48000,
    // 1920 values (the longest block: 50 Hz, one frame a step) plus 512 values of catch-up.
    kAudioOutBlockValues = 2432,
    kAudioCatchUpFastForward = 512,
};

// The runner's emulated-audio sink.
class CKorvaneAudioInterface {
public:
    virtual ~CKorvaneAudioInterface() = default;
    // One field's samples: count values (two per stereo frame) at sampleRate; samples may be null.
    virtual void SubmitSamples(const s16* samples, u32 count, u32 sampleRate) = 0;
    // The emulated stream stops: the plug-in's output stops and the converter history is dropped.
    virtual void StopOutput() = 0;
};

class CAsyncAudioContext : public CKorvaneAudioInterface {
public:
    explicit CAsyncAudioContext(CKorvaneEmuRunner* runner) : m_runner(runner) {}
    void SubmitSamples(const s16* samples, u32 count, u32 sampleRate) override;
    void StopOutput() override;

private:
    CKorvaneEmuRunner* m_runner;
};

// One field's samples through the whole path.
void Audio_SubmitFrame(CKorvaneEmuRunner* runner, const s16* samples, u32 count, u32 sampleRate);

// The "dacdump" console command: starts the dump when it is off (raw: the machine's samples at its DAC
// rate, else the queued 48000 Hz stream), asks for it to be finished when it is on.
void Audio_DacDumpCommand(bool rawWithNonZeroArg, u32 currentDacRate);
// Finishes the wave header and closes the dump file; shutdown calls it after the runner has stopped.
void Audio_CloseDacDump();
bool Audio_IsDacDumpOn();

// Test and diagnostic views of the path's state.
const s16* Audio_GetOutputBlock();
void Audio_GetLowPassState(s32* left, s32* right);
bool Audio_IsResamplerResetRequested();
// Back to the start-up state (low-pass, reset request; the dump is closed).
void Audio_ResetPathState();
// The dump's file name may be redirected (tests); empty restores "debug_dac_out.wav" in the program folder.
void Audio_SetDacDumpPath(const wchar_t* path);

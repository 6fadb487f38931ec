#pragma once
#include "core/host_only.h"
// Recording and playing input movies: the slot's movie file is a state container of the moment the
// recording began, followed by one input record per emulated step.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "app/state/movie_records.h"
#include "app/state/state_service.h"
#include "core/platform.h"

enum EKorvPlaybackStatus : s32 {
    kPlayback_None = 0,
    kPlayback_Aborted = 1,
    kPlayback_ShowProgress = 2,
    kPlayback_Finished = 3,
};

struct SKorvMovie {
    SKorvMovie();
    ~SKorvMovie();
    SKorvMovie(const SKorvMovie&) = delete;
    SKorvMovie& operator=(const SKorvMovie&) = delete;

    // Recording (records appended on the runner thread under 'lock').
    bool recording = false;
    bool writeFailed = false;  // a flush did not reach the file; the finish then reports failure
    std::wstring path;
    FILE* file = nullptr;
    u8 pending[kMoviePendingBytes];
    std::atomic<u32> pendingCount{0};
    SKorvCriticalSection lock;

    // Playback (advanced by the runner thread's input poll under the machine lock).
    std::atomic<bool> playing{false};
    std::vector<u8> block;
    u64 readPos = 0;
    u32 padCount = 0;
    SJaguarPadInput pads[kMovieMaxPads];
    std::atomic<s32> status{kPlayback_None};
};

// Starts a recording into the slot's movie file; false when one runs or the state could not be written.
bool Movie_StartRecording(SKorvMovie* m, SKorvStateHost* host);
// One step's pad records (runner thread).
void Movie_AppendRecord(SKorvMovie* m, const SJaguarPadInput* pads, u32 count);
// Writes pending records to the file (main thread).
void Movie_FlushRecording(SKorvMovie* m);
// Ends a recording: the record block is compressed when that is smaller and the file rewritten safely.
// True when nothing was recording or the finished file is complete on disk.
bool Movie_FinishRecording(SKorvMovie* m);

// Loads the slot's movie and starts playing it. False when there is no movie file or its state was
// refused; true when the state loaded (a movie without records then plays nothing). 'version' receives
// the build text of the movie.
bool Movie_StartPlayback(SKorvMovie* m, SKorvStateHost* host, char version[16]);
// Decodes the next record into the playback pads.
void Movie_ReadNextInput(SKorvMovie* m);
// The runner poll's step while playing: live button C (bit 1) of pad 0 aborts, any other live button asks
// for the progress notice; otherwise the next record is read. False when playback is (now) off; else
// 'pads'/'count' hold the step's input.
bool Movie_PlaybackStep(SKorvMovie* m, u32 livePad0Buttons, SJaguarPadInput* pads, u32* count);
// Clears playback (every state load and boot); the record block stays until the next start.
void Movie_StopPlayback(SKorvMovie* m);
// Progress of the playback, 0..1 (1 when not playing).
f64 Movie_PlaybackProgress(const SKorvMovie* m);

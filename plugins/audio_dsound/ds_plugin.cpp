// Korvane_Audio_DirectSound: the emulated machine's sound and the host's mixed sounds through two looping
// DirectSound buffers, fed by one streaming thread.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "plugins/audio_dsound/ds_sizes.h"
#include "plugins/audio_dsound/ds_windows.h"
#include "plugins/common/plugin_api.h"

namespace {

// Plays 16-bit samples that a producer pushes through a byte queue. DSound_QueueSamples appends to
// the queue and wakes StreamThread, which on its turns applies a changed volume, tops up the host
// mix, waits until the main buffer has drained far enough and moves what fits out of the queue.
// KorvanePlugin_Init has to run first, as it stores the host services and hands out the functions.
// g_stream is the one open stream; queueLock guards its queue, outputLock the main buffer's
// playing state and write cursor. Where both are held, outputLock is taken first.
const char kAuthor[] = "Korvane developers";
const char kDescription[] = "Stock DirectSound audio component.";

struct SDsThread {
    HANDLE handle = nullptr;
    DWORD (*procedure)(void*) = nullptr;
    void* user = nullptr;
    // Set by DestroyStream. It ends the thread's main loop, the wait for room in the main buffer
    // and a producer's wait for room in the queue.
    std::atomic<u8> stop{0};
};

// Rendered host sound is gathered in staging and then copied into the looping buffer at
// mixWriteCursor, a byte offset below kDsMixBufferBytes.
struct SDsMixChannel {
    IDirectSoundBuffer* buffer = nullptr;
    s32 mixWriteCursor = 0;
    u8 mixPlaying = 0;
    u8 staging[kDsMixBufferBytes];
    u32 stagedBytes = 0;
};

// Made by CreateStream and freed by DestroyStream, which also takes a half-built one: a null
// pointer, or a mixChannels of 0, marks what could not be made.
struct SDSoundStream {
    u8 playing = 0;
    IDirectSound8* ds = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    IDirectSoundBuffer* main = nullptr;
    WAVEFORMATEX format = {};
    DSBUFFERDESC primaryDesc = {};
    CRITICAL_SECTION outputLock;
    SDsMixChannel mix[1];
    u32 mixChannels = 0;
    u32 sampleRate = 0;
    u32 flags = 0;
    // Byte offset of the next write into the main buffer. Before playback starts it is also the
    // number of bytes filled in from position 0.
    s32 writeCursor = 0;
    // Three sizes in bytes: ringBytes is the whole main buffer, bufferBytes the distance ahead of
    // the hardware down to which the thread waits, periodBytes the amount that must be there
    // before playback starts.
    u32 ringBytes = 0;
    u32 bufferBytes = 0;
    u32 periodBytes = 0;
    SDsThread thread;
    HANDLE wake = nullptr;
    CRITICAL_SECTION queueLock;
    u8 queue[kDsQueueBytes];
    u32 queuedBytes = 0;
    // The main stream's distance ahead of the hardware (the host's catch-up reads it) and the host-mix
    // stream's, kept apart so that the host-mix buffer never makes the main stream look late or early.
    std::atomic<s32> lagBytes{0};
    std::atomic<s32> mixLagBytes{0};
    std::atomic<s32> volumeTarget{0};
    // Belongs to the streaming thread, which compares it with volumeTarget to call SetVolume just
    // on a change.
    s32 volumeApplied = 0;
    // Stall detection of the main buffer.
    bool havePlayCursor = false;
    DWORD lastPlayCursor = 0;
    f64 stallStartMs = -1.0;
};

const SPluginHostServices* g_host = nullptr;
HWND g_window = nullptr;
SDSoundStream* g_stream = nullptr;
s32 g_lastVolumeDb = 0;

template <typename... Args>
void Log(s32 level, const char* fmt, Args... args) {
    if (g_host && g_host->Log_Print) g_host->Log_Print(level, fmt, args...);
}

f64 NowMs() {
    static LARGE_INTEGER frequency = {};
    static LARGE_INTEGER first = {};
    LARGE_INTEGER now;
    // The first call fetches the frequency and the origin, so later answers are milliseconds since
    // then: 25,000 ticks at 10 MHz give 2.5. If a query fails, the frequency returns to 0 and the
    // next call tries again.
    if (frequency.QuadPart == 0) {
        if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&first)) {
            frequency.QuadPart = 0;
            return 0.0;
        }
    }
    if (!QueryPerformanceCounter(&now)) return 0.0;
    return (f64)(now.QuadPart - first.QuadPart) * 1000.0 / (f64)frequency.QuadPart;
}

// Copies bytes into a looping buffer at cursor (two regions when the span wraps). True on success.
bool CopyIntoBuffer(IDirectSoundBuffer* buffer, u32 cursor, const u8* data, u32 bytes) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // In a buffer of 176400 bytes, 1000 bytes at cursor 176000 come back as n1 = 400 at the end
    // and n2 = 600 at the start.
    if (FAILED(buffer->Lock(cursor, bytes, &p1, &n1, &p2, &n2, 0))) return false;
    memcpy(p1, data, n1);
    if (p2 && n2) memcpy(p2, data + n1, n2);
    buffer->Unlock(p1, n1, p2, n2);
    return true;
}

// False means stopped only if readOk is true as well; the callers restart a buffer just in that
// case.
bool IsBufferPlaying(IDirectSoundBuffer* buffer, bool* readOk) {
    DWORD status = 0;
    *readOk = SUCCEEDED(buffer->GetStatus(&status));
    return *readOk && (status & DSBSTATUS_PLAYING);
}

// Empties staging in either case. After a failed lock the staged sound is lost and the cursor
// stays, so the next period goes to the same place.
void CopyStaged(SDSoundStream* s, SDsMixChannel& ch) {
    if (CopyIntoBuffer(ch.buffer, (u32)ch.mixWriteCursor, ch.staging, ch.stagedBytes))
        ch.mixWriteCursor = (s32)(((u32)ch.mixWriteCursor + ch.stagedBytes) % kDsMixBufferBytes);
    ch.stagedBytes = 0;
}

// Appends one period of host sound to staging, counting four bytes, two 16-bit samples, to a
// frame: a period of 3528 bytes asks for 882 frames. A period that does not fit into the rest of
// staging is not rendered at all.
void PullHostMix(SDSoundStream* s, SDsMixChannel& ch) {
    const u32 frames = s->periodBytes / 4;
    if (ch.stagedBytes + frames * 4 > sizeof(ch.staging)) return;
    g_host->Mixer_RenderForPlugin((s16*)(ch.staging + ch.stagedBytes), frames, (s32)s->sampleRate);
    ch.stagedBytes += frames * 4;
}

// One turn of the host mix, without waiting: it stops the buffer when the host's mixer is idle,
// starts it when the mixer becomes active, and otherwise tops it up. It runs on the streaming
// thread alone, so the channel's fields need no lock.
void ServeHostMix(SDSoundStream* s) {
    if (!g_host || !g_host->Mixer_IsActive || !g_host->Mixer_RenderForPlugin) return;
    for (u32 c = 0; c < s->mixChannels; ++c) {
        SDsMixChannel& ch = s->mix[c];
        if (!g_host->Mixer_IsActive()) {
            if (ch.mixPlaying) ch.buffer->Stop();
            ch.mixPlaying = 0;
            continue;
        }
        if (!ch.mixPlaying) {
            void* p1 = nullptr;
            DWORD n1 = 0;
            // The span starts at 0 and covers the whole buffer, so it cannot wrap and no second
            // region is asked for. Without the clearing, sound from the last run would be heard
            // after the first new period.
            if (FAILED(ch.buffer->Lock(0, kDsMixBufferBytes, &p1, &n1, nullptr, nullptr, 0))) continue;
            memset(p1, 0, n1);
            ch.buffer->Unlock(p1, n1, nullptr, 0);
            ch.mixPlaying = 1;
            ch.buffer->SetCurrentPosition(0);
            ch.mixWriteCursor = 0;
            ch.stagedBytes = 0;
            // The first period is in place before Play, so the hardware does not start on silence.
            PullHostMix(s, ch);
            CopyStaged(s, ch);
            ch.buffer->Play(0, 0, DSBPLAY_LOOPING);
            continue;
        }
        DWORD play = 0, write = 0;
        if (FAILED(ch.buffer->GetCurrentPosition(&play, &write))) continue;
        s32 ahead = DSound_Ahead(ch.mixWriteCursor, (s32)write, kDsMixBufferBytes);
        s->mixLagBytes.exchange(ahead);
        if (ahead < 0) {
            // The hardware has overtaken the writer. Bit 0 of flags picks the answer: stop, and
            // start again from a cleared buffer on a later turn, or play on and continue one
            // period past the hardware's write cursor.
            if (s->flags & 1) {
                ch.buffer->Stop();
                ch.mixPlaying = 0;
                ch.mixWriteCursor = 0;
                continue;
            }
            ch.mixWriteCursor = (s32)((write + s->periodBytes) % kDsMixBufferBytes);
        }
        bool statusOk = false;
        // With this much sound ahead the buffer ought to be playing; if it is known to have
        // stopped, it is started again.
        if (ahead > (s32)s->bufferBytes && !IsBufferPlaying(ch.buffer, &statusOk) && statusOk)
            ch.buffer->Play(0, 0, DSBPLAY_LOOPING);
        // Measured again because the jump above may have moved the write cursor, which makes the
        // earlier distance out of date.
        if (FAILED(ch.buffer->GetCurrentPosition(&play, &write))) continue;
        ahead = DSound_Ahead(ch.mixWriteCursor, (s32)write, kDsMixBufferBytes);
        // A new period is added only while less than one is ahead, which keeps the distance below
        // two periods.
        if (ahead < (s32)s->periodBytes && ch.stagedBytes < s->periodBytes) PullHostMix(s, ch);
        if (ch.stagedBytes != 0) CopyStaged(s, ch);
    }
}

// Waits, under the output lock, until the main buffer has room (or stops waiting for a reason). The
// wait lasts as long as the main buffer holds more than bufferBytes, often longer than the host-mix
// buffer's single period ahead, so the host-mix stream is served on every turn of the wait too; fed
// only between waits it ran dry and replayed stale parts of its looping buffer.
void WaitForMainRoom(SDSoundStream* s) {
    // The stall clock runs within one call only, so time spent between calls does not count as a
    // stall.
    s->havePlayCursor = false;
    s->stallStartMs = -1.0;
    // A stopped buffer is not waited for: WriteMain has to fill it before it can play.
    while (s->playing && !s->thread.stop.load()) {
        DWORD play = 0, write = 0;
        if (FAILED(s->main->GetCurrentPosition(&play, &write))) return;
        const s32 ahead = DSound_Ahead(s->writeCursor, (s32)write, s->ringBytes);
        s->lagBytes.exchange(ahead);
        if (ahead < 0) {
            // With bit 0 set, playback stops and the buffer is filled from position 0 again before
            // WriteMain restarts it. Otherwise writing jumps ahead: with ringBytes 176400, write
            // 175000 and a period of 3528, the cursor becomes 178528 - 176400 = 2128.
            if (s->flags & 1) {
                s->main->Stop();
                s->playing = 0;
                s->writeCursor = 0;
            } else {
                s->writeCursor = (s32)((write + s->periodBytes) % s->ringBytes);
            }
            return;
        }
        if (ahead <= (s32)s->bufferBytes) return;
        // A play cursor that moved since the last look shows that the device still consumes, so
        // the clock is reset. The first look of a call only sets the reference.
        if (!s->havePlayCursor || play != s->lastPlayCursor) {
            s->havePlayCursor = true;
            s->lastPlayCursor = play;
            s->stallStartMs = -1.0;
            continue;
        }
        const f64 now = NowMs();
        if (s->stallStartMs < 0.0) {
            s->stallStartMs = now;
        } else if (now - s->stallStartMs >= 1000.0) {
            bool statusOk = false;
            // After a second without movement, Play can help only a buffer that has really
            // stopped. Otherwise the wait is given up, which also lets the thread release
            // outputLock; MainRoom still limits what is written.
            if (IsBufferPlaying(s->main, &statusOk) || !statusOk) {
                Log(kPluginLog_Warning, "Audio stall detected, hardware buffer is no longer being consumed.\n");
                return;
            }
            Log(kPluginLog_Warning, "Audio stall detected, kicking buffer.\n");
            if (FAILED(s->main->Play(0, 0, DSBPLAY_LOOPING))) return;
            s->stallStartMs = -1.0;
        }
        ServeHostMix(s);
        Sleep(0);
    }
}

// Bytes the main buffer can take at writeCursor: from the play cursor (or from position 0 before
// playback starts there) up to the write cursor is in use, and the data ahead of the hardware stays
// below half the buffer. More would overwrite sound not yet played, and a distance of half the buffer
// or more reads as the hardware having overtaken the plug-in (the wrap rule of the distance).
u32 MainRoom(SDSoundStream* s) {
    u32 used = (u32)s->writeCursor;
    if (s->playing) {
        DWORD play = 0, write = 0;
        // Answering 0 leaves the data in the queue for a later turn.
        if (FAILED(s->main->GetCurrentPosition(&play, &write))) return 0;
        used = ((u32)s->writeCursor + s->ringBytes - play) % s->ringBytes;
    }
    const u32 keep = s->format.nBlockAlign ? s->format.nBlockAlign : 4;
    const u32 limit = s->ringBytes / 2;
    // The sum is compared before the subtraction, as the unsigned difference would wrap to a huge
    // room when the buffer is already over the limit.
    return used + keep < limit ? limit - used - keep : 0;
}

// Moves data from the head of the queue to the main buffer and starts playback. The caller holds
// outputLock; queueLock is held throughout, so producers cannot append while the rest of the queue
// is shifted down.
void WriteMain(SDSoundStream* s) {
    EnterCriticalSection(&s->queueLock);
    if (s->queuedBytes != 0) {
        // A producer faster than the device must not write over unplayed data: what does not fit
        // waits in the queue for the next turn.
        u32 bytes = std::min(s->queuedBytes, MainRoom(s));
        // Whole frames only, or later samples would land in the wrong channel: with 4-byte frames,
        // 1003 bytes become 1000 and 3 wait.
        if (s->format.nBlockAlign) bytes -= bytes % s->format.nBlockAlign;
        // Playback starts on the cursor as it was before this copy. With a period of 3528, a first
        // copy of 4000 bytes leaves the buffer stopped; the next one finds 4000 and starts it.
        const s32 before = s->writeCursor;
        if (bytes == 0) {
            // Nothing fits this turn; the queue keeps its data. A buffer filled before playback
            // started must start now, or room would never open.
            if (!s->playing && s->writeCursor >= (s32)s->periodBytes) {
                s->main->SetCurrentPosition(0);
                s->main->Play(0, 0, DSBPLAY_LOOPING);
                s->playing = 1;
            }
        } else if (CopyIntoBuffer(s->main, (u32)s->writeCursor, s->queue, bytes)) {
            if (!s->playing && before >= (s32)s->periodBytes) {
                s->main->SetCurrentPosition(0);
                s->main->Play(0, 0, DSBPLAY_LOOPING);
                s->playing = 1;
            }
            s->writeCursor = (s32)(((u32)s->writeCursor + bytes) % s->ringBytes);
            // The two ranges may overlap, which memcpy does not allow.
            memmove(s->queue, s->queue + bytes, s->queuedBytes - bytes);
            s->queuedBytes -= bytes;
        } else {
            s->queuedBytes = 0;  // a failed lock drops the waiting data
        }
    }
    LeaveCriticalSection(&s->queueLock);
}

DWORD WINAPI StreamThread(void* user) {
    SDSoundStream* s = (SDSoundStream*)user;
    WaitForSingleObject(s->wake, 4);
    while (!s->thread.stop.load()) {
        const s32 target = s->volumeTarget.load();
        if (target != s->volumeApplied) {
            s->volumeApplied = target;
            for (u32 c = 0; c < s->mixChannels; ++c) s->mix[c].buffer->SetVolume(target);
            s->main->SetVolume(target);
        }
        ServeHostMix(s);
        // Held over both the wait and the write, so DSound_StopOutput cannot reset the cursor
        // between them; it may have to wait for the whole turn.
        EnterCriticalSection(&s->outputLock);
        WaitForMainRoom(s);
        WriteMain(s);
        LeaveCriticalSection(&s->outputLock);
        // A queued block ends the wait early. The timeout of 4 ms keeps the host mix and the
        // volume going when no samples arrive.
        WaitForSingleObject(s->wake, 4);
    }
    return 0;
}

// The thread is ended first, because it uses the buffers, the locks and the event released below.
// Null is accepted.
void DestroyStream(SDSoundStream* s) {
    if (!s) return;
    if (s->thread.handle) {
        s->thread.stop = 1;
        // Cuts the thread's timed wait short, so that it sees the stop flag at once.
        SetEvent(s->wake);
        WaitForSingleObject(s->thread.handle, INFINITE);
    }
    if (s->main) {
        if (s->playing) s->main->Stop();
        s->main->Release();
    }
    for (u32 c = 0; c < s->mixChannels; ++c) {
        if (s->mix[c].mixPlaying) s->mix[c].buffer->Stop();
        s->mix[c].buffer->Release();
    }
    if (s->primary) {
        s->primary->Stop();
        s->primary->Release();
    }
    if (s->ds) s->ds->Release();
    DeleteCriticalSection(&s->queueLock);
    if (s->wake) CloseHandle(s->wake);
    if (s->thread.handle) CloseHandle(s->thread.handle);
    DeleteCriticalSection(&s->outputLock);
    delete s;
}

// Does not answer null: a failed step returns the stream with main still null, which DSound_Open
// tests. A failed host-mix buffer is only logged, and the main sound plays without it.
SDSoundStream* CreateStream(s32 bits, s32 rate, s32 channels, s32 bufferMs, s32 periodMs, s32 flags) {
    SDSoundStream* s = new SDSoundStream();
    InitializeCriticalSection(&s->outputLock);
    // An auto-reset event: one wait that it ends also clears it.
    s->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    InitializeCriticalSection(&s->queueLock);
    s->sampleRate = (u32)rate;

    HRESULT hr = DirectSoundCreate8(nullptr, &s->ds, nullptr);
    if (FAILED(hr)) {
        Log(kPluginLog_Error, "DS create failed: %08X\n", (unsigned)hr);
        s->ds = nullptr;
        return s;
    }

    s->format.wFormatTag = WAVE_FORMAT_PCM;
    s->format.nChannels = (WORD)channels;
    s->format.nSamplesPerSec = (DWORD)rate;
    s->format.nBlockAlign = (WORD)(channels * (bits / 8));
    s->format.nAvgBytesPerSec = s->format.nBlockAlign * (DWORD)rate;
    s->format.wBitsPerSample = (WORD)bits;
    s->format.cbSize = 0;
    // One second of sound, rounded up to whole bytes: 16 bits * 44100 Hz * 2 channels = 1411200
    // bits, or 176400 bytes.
    s->ringBytes = ((u32)bits * (u32)rate * (u32)channels + 7) / 8;
    // DirectSound wants a primary buffer described without size or format, so both stay 0 here and
    // the format is set afterwards.
    s->primaryDesc.dwSize = sizeof(DSBUFFERDESC);
    s->primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;

    // Setting the primary buffer's format needs at least the priority level.
    hr = s->ds->SetCooperativeLevel(g_window, DSSCL_PRIORITY);
    if (FAILED(hr)) {
        Log(kPluginLog_Error, "SetCooperativeLevel failed: %08X\n", (unsigned)hr);
        return s;
    }
    hr = s->ds->CreateSoundBuffer(&s->primaryDesc, &s->primary, nullptr);
    if (FAILED(hr)) {
        Log(kPluginLog_Error, "CreateSoundBuffer failed: %08X\n", (unsigned)hr);
        s->primary = nullptr;
        return s;
    }
    if (FAILED(s->primary->SetFormat(&s->format))) {
        Log(kPluginLog_Error, "SetFormat failed.\n");
        s->primary->Release();
        s->primary = nullptr;
        return s;
    }
    DSBUFFERDESC desc = s->primaryDesc;
    // Replaces the primary flag in the copied description. Global focus keeps the sound audible
    // when another window is active, and volume control is needed for SetVolume.
    desc.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME;
    desc.dwBufferBytes = s->ringBytes;
    desc.lpwfxFormat = &s->format;
    if (FAILED(s->ds->CreateSoundBuffer(&desc, &s->main, nullptr))) {
        Log(kPluginLog_Error, "CreateSoundBuffer aux failed.\n");
        s->main = nullptr;
        return s;
    }
    const SDsSizes sizes = DSound_ComputeSizes((u32)bits, (u32)rate, (u32)channels, (u32)bufferMs, (u32)periodMs);
    s->bufferBytes = sizes.bufferBytes;
    s->periodBytes = sizes.periodBytes;
    s->flags = (u32)flags;

    WAVEFORMATEX mixFormat = s->format;
    desc.dwBufferBytes = kDsMixBufferBytes;
    desc.lpwfxFormat = &mixFormat;
    if (SUCCEEDED(s->ds->CreateSoundBuffer(&desc, &s->mix[0].buffer, nullptr)))
        s->mixChannels = 1;
    else
        Log(kPluginLog_Error, "CreateSoundBuffer aux failed.\n");

    s->primary->SetCurrentPosition(0);
    // A looping primary buffer keeps DirectSound's mixer running while neither secondary buffer
    // plays.
    s->primary->Play(0, 0, DSBPLAY_LOOPING);

    s->thread.procedure = StreamThread;
    s->thread.user = s;
    // Started last, since the thread reads the buffers and sizes set above from its first turn on.
    s->thread.handle = CreateThread(nullptr, 0, StreamThread, s, 0, nullptr);
    if (s->thread.handle) SetThreadPriority(s->thread.handle, THREAD_PRIORITY_HIGHEST);
    return s;
}

// --- Slots ---

s32 DSound_GetKind() { return (s32)kPluginKind_Audio; }
const char* DSound_GetAuthor() { return kAuthor; }
const char* DSound_GetDescription() { return kDescription; }
void DSound_SetWindow(HWND window, uintptr_t, HINSTANCE) { g_window = window; }

// A refused format leaves the open stream alone. Past that check the old stream is ended even if
// the new one fails, so no stream is open then.
bool DSound_Open(s32 bits, s32 rate, s32 channels, s32 bufferMs, s32 periodMs, s32 flags) {
    if (bits != 16 || rate <= 0 || channels <= 0 || channels > 8) {
        Log(kPluginLog_Error, "Unsupported audio format: %i bits, %i Hz, %i channels\n", bits, rate, channels);
        return false;
    }
    SDSoundStream* fresh = CreateStream(bits, rate, channels, bufferMs, periodMs, flags);
    DestroyStream(g_stream);
    g_stream = nullptr;
    if (!fresh->main) {
        DestroyStream(fresh);
        return false;
    }
    g_stream = fresh;
    return true;
}

void DSound_Close() {
    SDSoundStream* s = g_stream;
    // Cleared before the thread is joined, so that calls arriving meanwhile find no stream.
    g_stream = nullptr;
    DestroyStream(s);
}

void DSound_SetVolume(s32 db) {
    if (db == g_lastVolumeDb || !g_stream) return;
    g_lastVolumeDb = db;
    // DirectSound counts in hundredths of a decibel from -10000 to 0: -6 becomes -600, 5 becomes 0
    // and -150 becomes -10000.
    const s32 clamped = db < -100 ? -100 : (db > 0 ? 0 : db);
    g_stream->volumeTarget.exchange(clamped * 100);
}

// Blocks until the whole block is queued or the thread is stopping. Without a thread nothing would
// drain the queue, so the samples are dropped.
void DSound_QueueSamples(const s16* samples, u32 sampleCount) {
    SDSoundStream* s = g_stream;
    if (!s || !s->thread.handle || !samples) return;
    const u8* bytes = (const u8*)samples;
    // Widened before doubling, as a large 32-bit sample count would overflow as bytes.
    u64 left = (u64)sampleCount * 2;
    // A block larger than the queue goes in queue-sized pieces; waiting for room for all of it at once
    // would never end.
    while (left > 0) {
        const u32 chunk = (u32)std::min<u64>(left, kDsQueueBytes);
        for (;;) {
            // The lock is let go between looks; WriteMain needs it to make room.
            EnterCriticalSection(&s->queueLock);
            const u32 queued = s->queuedBytes;
            LeaveCriticalSection(&s->queueLock);
            if (queued + chunk <= kDsQueueBytes || s->thread.stop.load()) break;
            Sleep(0);
        }
        EnterCriticalSection(&s->queueLock);
        // Measured again, because a stop ends the wait above without enough room; the copy is then
        // cut to what is left.
        const u32 room = kDsQueueBytes - s->queuedBytes;
        const u32 n = chunk < room ? chunk : room;
        memcpy(s->queue + s->queuedBytes, bytes, n);
        s->queuedBytes += n;
        LeaveCriticalSection(&s->queueLock);
        SetEvent(s->wake);
        if (n == 0) return;  // the thread is stopping
        bytes += n;
        left -= n;
    }
}

// Silences the main sound only; the host mix and the queued samples stay. With the cursor at 0,
// later data fills the buffer from the start and WriteMain starts it again.
void DSound_StopOutput() {
    SDSoundStream* s = g_stream;
    if (!s) return;
    EnterCriticalSection(&s->outputLock);
    if (s->playing) {
        s->main->Stop();
        s->playing = 0;
        s->writeCursor = 0;
    }
    LeaveCriticalSection(&s->outputLock);
}

u32 DSound_GetLagFrames() {
    SDSoundStream* s = g_stream;
    if (!s) return 0;
    // Uses the distance WaitForMainRoom measured last, without a lock or a DirectSound call. While
    // playback is stopped the value does not change.
    return DSound_LagFrames(s->periodBytes, s->lagBytes.load());
}

u32 DSound_GetQueuedSamples() {
    SDSoundStream* s = g_stream;
    if (!s || !s->thread.handle) return 0;
    EnterCriticalSection(&s->queueLock);
    // Counts single 16-bit values still in the queue, not those already in the main buffer: 4000
    // bytes are 2000 samples, or 1000 stereo frames.
    const u32 queued = s->queuedBytes / 2;
    LeaveCriticalSection(&s->queueLock);
    return queued;
}

}  // namespace

KORV_PLUGIN_EXPORT s32 KorvanePlugin_GetAPIVersion() { return kPluginApiVersion; }

KORV_PLUGIN_EXPORT bool KorvanePlugin_Init(SPluginInterface* record, const SPluginHostServices* services) {
    // Only the pointer is kept, so the host's table has to outlive the use of the plug-in.
    g_host = services;
    // The ranges are cleared before the functions are assigned; the other way round, a range
    // covering one of them would erase it.
    Plugin_ZeroSlots(record, kPluginSlotOffset_Video, offsetof(SPluginInterface, ReleaseTexture));
    Plugin_ZeroSlots(record, offsetof(SPluginInterface, AudioResume), sizeof(SPluginInterface) - 8);
    record->GetKind = DSound_GetKind;
    record->GetAuthor = DSound_GetAuthor;
    record->GetDescription = DSound_GetDescription;
    record->SetWindow = DSound_SetWindow;
    record->AudioOpen = DSound_Open;
    record->AudioClose = DSound_Close;
    record->AudioSetVolume = DSound_SetVolume;
    record->AudioQueueSamples = DSound_QueueSamples;
    record->AudioStopOutput = DSound_StopOutput;
    record->AudioGetLagFrames = DSound_GetLagFrames;
    record->AudioGetQueuedSamples = DSound_GetQueuedSamples;
    return true;
}

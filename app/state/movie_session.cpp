/*
 * Records pad input behind a saved machine state and plays it back by loading that state and
 * decoding one record per step. While recording, encoded records gather in a pending buffer under
 * the movie lock and are flushed to the movie file. The finish reads that file back, packs the
 * records and rewrites it with their sizes in the header. Playback runs from memory until the
 * block's last byte or the abort button.
 */
#include "app/state/movie_session.h"

#include <cstdio>
#include <cstring>

#include "app/state/safe_write.h"
#include "app/state/state_container.h"
#include "core/log.h"

SKorvMovie::SKorvMovie() {
    Plat_InitCriticalSection(&lock);
    // The decoder leaves a field alone when its bit is clear, so a speed the records never carry
    // stays at the 1.0 set here.
    for (SJaguarPadInput& p : pads) {
        std::memset(&p, 0, sizeof(p));
        p.speed = 1.0f;
    }
}

SKorvMovie::~SKorvMovie() {
    if (file) Plat_FileClose(file);
    Plat_DestroyCriticalSection(&lock);
}

bool Movie_StartRecording(SKorvMovie* m, SKorvStateHost* host) {
    if (m->recording) return false;
    if (!State_SaveSlot(host, true)) return false;
    const std::wstring path = Movie_GetSlotPath(host);
    // Opened without truncation and moved to the end, so the records land directly behind the
    // saved state; "wb" would erase it.
    FILE* f = Plat_FileOpen(path.c_str(), "r+b");
    if (!f) return false;
    if (!Plat_FileSeek(f, 0, SEEK_END)) {
        Plat_FileClose(f);
        return false;
    }
    SKorvLockGuard g(&m->lock);
    m->file = f;
    m->path = path;
    m->pendingCount = 0;
    m->writeFailed = false;
    m->recording = true;
    return true;
}

namespace {

// Writes the pending bytes; the caller holds the movie lock.
void FlushLocked(SKorvMovie* m) {
    const u32 n = m->pendingCount.load();
    if (n == 0) return;
    // Flushed to the file at once, so the records of a program that is killed are kept.
    if (!m->file || Plat_FileWrite(m->file, m->pending, n) != n || std::fflush(m->file) != 0) m->writeFailed = true;
    // The count drops even after a failed write, which keeps room for the next record; writeFailed
    // stays set until a new recording starts.
    m->pendingCount = 0;
}

}  // namespace

void Movie_AppendRecord(SKorvMovie* m, const SJaguarPadInput* pads, u32 count) {
    SKorvLockGuard g(&m->lock);
    if (!m->recording) return;
    if (count < 1) count = 1;
    if (count > kMovieMaxPads) count = kMovieMaxPads;
    // A record never overruns the pending buffer: flush first when it might not fit.
    if (m->pendingCount.load() + kMovieMaxRecordBytes > kMoviePendingBytes) FlushLocked(m);
    // At most 174 bytes go in here, so the flush above comes once more than 65,362 are pending.
    const u32 n = Movie_EncodeRecord(pads, count, m->pending + m->pendingCount.load());
    m->pendingCount += n;
    for (u32 i = 0; i < count; i++) m->pads[i] = pads[i];
}

void Movie_FlushRecording(SKorvMovie* m) {
    if (m->pendingCount.load() == 0) return;
    SKorvLockGuard g(&m->lock);
    FlushLocked(m);
}

bool Movie_FinishRecording(SKorvMovie* m) {
    if (!m->recording) return true;
    bool ok;
    {
        SKorvLockGuard g(&m->lock);
        FlushLocked(m);
        ok = !m->writeFailed;
        if (m->file && !Plat_FileClose(m->file)) ok = false;
        m->file = nullptr;
        m->recording = false;
    }
    std::vector<u8> bytes;
    SKorvStateView view;
    if (!File_ReadWhole(m->path.c_str(), &bytes, kKorvAutoStateMaxBytes) ||
        State_OpenContainer(bytes.data(), bytes.size(), nullptr, &view) != kStateErr_None ||
        bytes.size() - view.extraOffset > 0xFFFFFFFFull) {
        Log_Print(kLogLevel_Error, "Movie not finished: the movie file cannot be read back\n");
        return false;
    }
    // In an unfinished movie the records run raw to the end of the file; 100 one-pad records give
    // a block of 2,300 bytes.
    const u32 blockSize = u32(bytes.size() - view.extraOffset);
    std::vector<u8> stored;
    const u32 storedSize = Movie_PackBlock(bytes.data() + view.extraOffset, blockSize, &stored);
    SKorvStateHeader h = view.header;
    h.extraRawSize = blockSize;
    h.extraStoredSize = storedSize;
    std::memcpy(bytes.data(), &h, sizeof(h));
    // The first chunk ends at extraOffset, so the raw records behind it are left out and the
    // packed block takes their place.
    const SKorvWriteChunk chunks[2] = {{bytes.data(), view.extraOffset}, {stored.data(), stored.size()}};
    if (!File_WriteWholeSafely(m->path.c_str(), chunks, 2)) ok = false;
    if (!ok) Log_Print(kLogLevel_Error, "Movie not finished: the movie file could not be written\n");
    return ok;
}

void Movie_StopPlayback(SKorvMovie* m) { m->playing = false; }

bool Movie_StartPlayback(SKorvMovie* m, SKorvStateHost* host, char version[16]) {
    const std::wstring path = Movie_GetSlotPath(host);
    // Opened only to see that the file exists, so a missing movie fails before a running playback
    // is stopped.
    FILE* f = Plat_FileOpen(path.c_str(), "rb");
    if (!f) return false;
    Plat_FileClose(f);
    // The load and the start of the playback are one step for the runner: a field run between them would
    // take live input, and every record after it would reach the machine one field late.
    SKorvLockGuard lock(host->machineLock);
    // Stop first so the runner never reads the block released below.
    m->playing = false;
    m->block.clear();
    std::vector<u8> block;
    char v[16] = {};
    if (!State_LoadSlot(host, &block, v)) return false;
    if (version) std::memcpy(version, v, sizeof(v));
    if (!block.empty()) {
        m->block = std::move(block);
        m->readPos = 0;
        m->padCount = 0;
        m->status = kPlayback_None;
        m->playing = true;
    }
    return true;
}

void Movie_ReadNextInput(SKorvMovie* m) {
    if (!m->playing) return;
    m->padCount = Movie_DecodeRecord(m->block.data(), m->block.size(), &m->readPos, m->pads);
    // The record that reaches the end is still delivered: in a 46-byte block, a read from 23 to 46
    // clears playing, yet Movie_PlaybackStep goes on to copy its pads.
    if (m->readPos >= m->block.size()) {
        m->playing = false;
        m->status = kPlayback_Finished;
    }
}

bool Movie_PlaybackStep(SKorvMovie* m, u32 livePad0Buttons, SJaguarPadInput* pads, u32* count) {
    if (!m->playing) return false;
    if (livePad0Buttons & 0x2) {
        m->playing = false;
        m->status = kPlayback_Aborted;
        return false;
    }
    // Set before the read, so that the finished status overrides the notice on the last record.
    if (livePad0Buttons) m->status = kPlayback_ShowProgress;
    Movie_ReadNextInput(m);
    *count = m->padCount;
    for (u32 i = 0; i < m->padCount; i++) pads[i] = m->pads[i];
    return true;
}

f64 Movie_PlaybackProgress(const SKorvMovie* m) {
    if (!m->playing || m->block.empty()) return 1.0;
    return f64(m->readPos) / f64(m->block.size());
}

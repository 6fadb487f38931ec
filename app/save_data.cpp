// Pending save-data copies and their writer.
#include "app/save_data.h"

#include <vector>

#include "core/file.h"
#include "core/log.h"
#include "core/platform.h"

namespace {

// Keeps at most one waiting copy per kind of save data, a newer post replacing the older one.
// SaveData_Post fills a slot under its kind's lock; SaveData_WritePending swaps the slots out
// under the same locks and writes the files with none held, so a post does not wait for the disk.
// The destinations must be set first, since a post without one is refused.
struct SPendingCopy {
    std::wstring path;
    std::vector<u8> bytes;
    bool pending = false;
};

struct SSaveDataState {
    SSaveDataState() {
        Plat_InitCriticalSection(&eepromLock);
        Plat_InitCriticalSection(&memTrackLock);
    }
    // The EEPROM copy lock guards both EEPROM kinds, the memory-track lock the memory track.
    SKorvCriticalSection eepromLock;
    SKorvCriticalSection memTrackLock;
    std::wstring destinations[kSaveData_KindCount];
    SPendingCopy copies[kSaveData_KindCount];
    // Far enough back that the first write is due whatever the clock shows.
    f64 lastWriteMs = -1.0e300;
};

SSaveDataState& State() {
    static SSaveDataState s;
    return s;
}

SKorvCriticalSection* LockOf(u32 kind) {
    return kind == kSaveData_MemTrack ? &State().memTrackLock : &State().eepromLock;
}

}  // namespace

void SaveData_SetDestinations(const std::wstring& cartEeprom, const std::wstring& cdEeprom,
                              const std::wstring& memTrack) {
    SSaveDataState& s = State();
    {
        // This lock is let go at the end of the block, before the memory-track lock is taken, so
        // the two are not nested.
        SKorvLockGuard lock(&s.eepromLock);
        s.destinations[kSaveData_CartEeprom] = cartEeprom;
        s.destinations[kSaveData_CdEeprom] = cdEeprom;
    }
    SKorvLockGuard lock(&s.memTrackLock);
    s.destinations[kSaveData_MemTrack] = memTrack;
}

bool SaveData_Post(u32 kind, const u8* data, u32 bytes) {
    if (kind >= kSaveData_KindCount || !data) return false;
    const u32 limit = kind == kSaveData_MemTrack ? kSaveDataMemTrackMaxBytes : kSaveDataEepromMaxBytes;
    if (bytes == 0 || bytes > limit) {
        Log_Print(kLog_Error, "Save data copy of %u bytes refused (kind %u)\n", bytes, kind);
        return false;
    }
    SSaveDataState& s = State();
    SKorvLockGuard lock(LockOf(kind));
    if (s.destinations[kind].empty()) return false;  // no title to save for
    SPendingCopy& c = s.copies[kind];
    c.path = s.destinations[kind];
    c.bytes.assign(data, data + bytes);
    c.pending = true;
    return true;
}

u32 SaveData_WritePending(f64 nowMs) {
    SSaveDataState& s = State();
    if (nowMs - s.lastWriteMs < kSaveDataWriteIntervalMs) return 0;
    SPendingCopy out[kSaveData_KindCount];
    for (u32 k = 0; k < kSaveData_KindCount; ++k) {
        SKorvLockGuard lock(LockOf(k));
        if (!s.copies[k].pending) continue;
        // Swapping moves the buffers without copying them under the lock, and leaves the slot free
        // for a new post while this one is written.
        out[k].path.swap(s.copies[k].path);
        out[k].bytes.swap(s.copies[k].bytes);
        out[k].pending = true;
        s.copies[k].pending = false;
    }
    u32 written = 0;
    for (const SPendingCopy& c : out) {
        if (!c.pending) continue;
        // Written beside the file and then put in its place: a crash or a full disk never leaves a cut save.
        if (File_WriteAll(c.bytes.data(), c.bytes.size(), c.path.c_str()) != c.bytes.size()) {
            Log_PrintW(kLog_Error, L"Failed to write save data file: %ls\n", c.path.c_str());
            continue;
        }
        // Only a written file restarts the interval: after a write at 1000 ms the next call that
        // can write is at 1500 ms.
        s.lastWriteMs = nowMs;
        ++written;
    }
    return written;
}

void SaveData_Reset() {
    SSaveDataState& s = State();
    for (u32 k = 0; k < kSaveData_KindCount; ++k) {
        SKorvLockGuard lock(LockOf(k));
        s.copies[k] = SPendingCopy();
        s.destinations[k].clear();
    }
    s.lastWriteMs = -1.0e300;
}

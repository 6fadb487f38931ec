#pragma once
// A parsed cue sheet or ".cdi" file served as a disc image. Sector data is read from the
// files only on a read-ahead thread that fills two windows of 16 sectors, one ahead of the
// other, so the consumer waits only when the window it needs is still being filled.
#include <atomic>
#include <memory>

#include "cd/disc_description.h"
#include "cd/disc_image.h"
#include "core/app_thread.h"
#include "core/platform.h"

class CKorvaneCDImageGeneric final : public CKorvaneCDImageBase {
public:
    static constexpr u32 kWindowSectors = 16;

    // The description is copied; its files and subchannel arrays are shared. The caller
    // passes a description that Disc_ValidateDescription accepted.
    explicit CKorvaneCDImageGeneric(const SDiscDescription& desc);
    ~CKorvaneCDImageGeneric() override;

    u32 GetTrackSectorSize(u32 track) override;
    u32 GetSessionTrackCount(u32 session) override;
    u32 GetSessionFirstTrack(u32 session) override;
    u32 GetTrackCount() override { return u32(m_desc.tracks.size()); }
    u32 GetSessionCount() override { return u32(m_desc.sessions.size()); }
    bool IsReady() override { return true; }
    void GetSessionTracks(s32* first, s32* last, u32 session) override;
    void GetSessionLeadOutMsf(s32* minutes, s32* seconds, s32* frames, u32 session) override;
    void GetTrackStartMsf(s32* minutes, s32* seconds, s32* frames, u32 track) override;
    u32 GetTrackSession(u32 track) override;
    bool SeekSector(u32 address) override;
    u32 GetCurrentSector() override { return m_currentSector; }
    const u8* GetSectorData() override;
    const u8* GetSubchannelData() override;

    u32 GetTotalSectors() const { return m_totalSectors; }
    const SDiscDescription& GetDescription() const { return m_desc; }

private:
    struct SWindow {
        // Read by the consumer while the thread fills this window, hence atomic.
        std::atomic<s32> first{-1};
        std::atomic<s32> last{-1};
        std::unique_ptr<u8[]> bytes;  // 16 slots of m_slotBytes, then 16 blocks of 96
    };

    static void ThreadProc(SAppThread* record, void* user);
    void ReorderCdgSubchannel(SDiscTrack& track, size_t trackIndex);
    void EnsureCovered(u32 address);
    void WaitWhileBusy();
    void RequestFill(s32 first, u32 window);
    void FillWindow(u32 window, s32 first);
    void ReadTrackSectors(const SDiscTrack& t, s64 r, u32 count, u8* slots);
    void FillTrackSubchannel(const SDiscTrack& t, s64 rel, u32 count, u8* blocks);
    const u8* CurrentSlot(u32* indexInWindow);

    SDiscDescription m_desc;
    u32 m_totalSectors = 0;
    u32 m_currentSector = 0;
    u32 m_slotBytes = 0;  // buffer size, at least 2352 so every slot holds a whole sector
    SWindow m_windows[2];
    u32 m_currentWindow = 0;
    std::unique_ptr<u8[]> m_trackMap;  // track index per address; 0xFF none

    // The fill request is written before busy is set and read after busy is seen set.
    s32 m_requestFirst = 0;
    u32 m_requestWindow = 0;
    std::atomic<bool> m_busy{false};
    HKorvEvent m_requestEvent = nullptr;
    HKorvEvent m_doneEvent = nullptr;
    SAppThread m_thread;
};

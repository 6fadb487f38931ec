#pragma once
// Copies another image whole into memory on a thread of its own, serving sectors from
// memory once they are cached and pulling a sector the consumer waits for to the front.
#include <atomic>
#include <memory>

#include "cd/disc_image.h"
#include "core/app_thread.h"
#include "core/platform.h"

class CKorvaneCDImageCache final : public CKorvaneCDImageBase {
public:
    // The cache over inner, or inner itself (with a logged warning) when the memory for
    // the whole image cannot be had. requestOnSeek also pulls uncached sectors forward on
    // a seek (physical drives). maxBytes caps the memory the cache may take.
    static std::shared_ptr<CKorvaneCDImageBase> Create(std::shared_ptr<CKorvaneCDImageBase> inner,
                                                       bool requestOnSeek = false, u64 maxBytes = ~0ull);
    ~CKorvaneCDImageCache() override;

    u32 GetTrackSectorSize(u32 track) override { return m_inner->GetTrackSectorSize(track); }
    u32 GetSessionTrackCount(u32 session) override { return m_inner->GetSessionTrackCount(session); }
    u32 GetSessionFirstTrack(u32 session) override { return m_inner->GetSessionFirstTrack(session); }
    u32 GetTrackCount() override { return m_inner->GetTrackCount(); }
    u32 GetSessionCount() override { return m_inner->GetSessionCount(); }
    bool IsReady() override { return true; }
    void GetSessionTracks(s32* first, s32* last, u32 session) override {
        m_inner->GetSessionTracks(first, last, session);
    }
    void GetSessionLeadOutMsf(s32* minutes, s32* seconds, s32* frames, u32 session) override {
        m_inner->GetSessionLeadOutMsf(minutes, seconds, frames, session);
    }
    void GetTrackStartMsf(s32* minutes, s32* seconds, s32* frames, u32 track) override {
        m_inner->GetTrackStartMsf(minutes, seconds, frames, track);
    }
    u32 GetTrackSession(u32 track) override { return m_inner->GetTrackSession(track); }
    bool SeekSector(u32 address) override;
    u32 GetCurrentSector() override { return m_currentSector; }
    const u8* GetSectorData() override;
    const u8* GetSubchannelData() override;
    std::shared_ptr<CKorvaneCDImageBase> GetInnerImage() override { return m_inner; }

    u32 GetSectorCount() const { return m_sectorCount; }
    bool IsCached(u32 address) const;

private:
    explicit CKorvaneCDImageCache(std::shared_ptr<CKorvaneCDImageBase> inner);
    bool Allocate(u64 maxBytes);
    void WaitCached(u32 address);
    static void ThreadProc(SAppThread* record, void* user);

    std::shared_ptr<CKorvaneCDImageBase> m_inner;
    u32 m_sectorSize = 0;
    u32 m_sectorCount = 1;
    std::atomic<s32> m_priorityRequest{0};
    u32 m_cursor = 0;
    u32 m_cachedCount = 0;
    u32 m_currentSector = 0;
    bool m_requestOnSeek = false;
    HKorvEvent m_cachedEvent = nullptr;
    // A sector's bytes are written before its flag is set (release) and read after the
    // consumer saw it set (acquire).
    std::unique_ptr<std::atomic<u8>[]> m_cachedFlags;
    std::unique_ptr<u8[]> m_sectorData;
    std::unique_ptr<u8[]> m_subchannelData;
    SAppThread m_thread;
};

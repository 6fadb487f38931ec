#pragma once
// A CD in one of the computer's CD-ROM drives. The full table of contents is read once, when the image is
// made; raw sectors with their 96 subchannel bytes are then read one at a time through the device
// controls. Every track is served as an audio track of 2,352-byte sectors. The mount always puts the
// whole-image cache in front of it, so the drive is read on the cache's thread.
#include <memory>
#include <vector>

#include "cd/disc_description.h"
#include "cd/disc_image.h"

class CJaguarButchImagePhysical final : public CKorvaneCDImageBase {
public:
    explicit CJaguarButchImagePhysical(const wchar_t* devicePath);
    ~CJaguarButchImagePhysical() override;

    bool TableRead() const { return m_tableRead; }

    u32 GetTrackSectorSize(u32) override { return kDiscSectorBytes; }
    u32 GetSessionTrackCount(u32 session) override;
    u32 GetSessionFirstTrack(u32 session) override;
    u32 GetTrackCount() override { return static_cast<u32>(m_desc.tracks.size()); }
    u32 GetSessionCount() override { return static_cast<u32>(m_desc.sessions.size()); }
    bool IsReady() override { return !m_readError; }
    void GetSessionTracks(s32* first, s32* last, u32 session) override;
    void GetSessionLeadOutMsf(s32* minutes, s32* seconds, s32* frames, u32 session) override;
    void GetTrackStartMsf(s32* minutes, s32* seconds, s32* frames, u32 track) override;
    u32 GetTrackSession(u32 track) override;
    bool SeekSector(u32 address) override;
    u32 GetCurrentSector() override { return m_current; }
    const u8* GetSectorData() override;
    const u8* GetSubchannelData() override;

    // Makes the sector buffer hold the current address.
    void ReadRawSector();
    // The reader the disc hash uses for a drive (user = the image).
    static s64 ReadHashBytes(u8* dst, const SDiscTrack* track, s64 back, s64 bytes, s64 max, void* user);

    const SDiscDescription& Description() const { return m_desc; }
    u64 DiscEnd() const { return m_discEnd; }

private:
    bool ReadTable();

    void* m_device = nullptr;
    bool m_tableRead = false;
    bool m_readError = false;
    u8 m_sector[kDiscSectorWithSubBytes] = {};
    u32 m_current = 0;
    s32 m_bufferedFirst = -1;
    s32 m_bufferedLast = -1;
    u64 m_discEnd = 0;
    SDiscDescription m_desc;  // sessions and tracks only: a drive has no data files
};

// The computer's CD-ROM drives, in letter order, listed on the first call and kept.
struct SDiscPhysicalDriveRecord {
    std::wstring devicePath;  // "\\.\X:"
    std::wstring label;       // "X:"
};
const std::vector<SDiscPhysicalDriveRecord>& Disc_ListPhysicalDrives();
// Forgets the list so the next call lists the drives again (tests that change the device controls).
void Disc_ForgetPhysicalDrives();

#pragma once
// The disc image interface: every disc the emulated CD unit can hold (cue sheets and ".cdi"
// files, ".korvimg" files, the whole-image cache, a physical drive, the system-audio disc,
// the empty tray) stands behind CKorvaneCDImageBase. Butch and the disc image writer read
// the table of contents, seek and pull sector data and subchannel through it only.
//
// Disc positions are absolute frame addresses: minutes x 4500 + seconds x 75 + frames, so
// 00:02:00 is address 150. Track arguments are 0-based indexes in disc order; session
// arguments are 0-based session indexes.
#include <memory>

#include "core/types.h"

constexpr u32 kDiscFramesPerSecond = 75;
constexpr u32 kDiscFramesPerMinute = 4500;
constexpr u32 kDiscSectorBytes = 2352;      // main-channel bytes of a raw sector
constexpr u32 kDiscSubchannelBytes = 96;    // raw P-W subchannel bytes of a sector
constexpr u32 kDiscSectorWithSubBytes = 2448;

// Minutes, seconds and frames of an address, and back.
void Disc_AddressToMsf(u32 address, s32* minutes, s32* seconds, s32* frames);
inline s64 Disc_MsfToAddress(s32 minutes, s32 seconds, s32 frames) {
    return s64(minutes) * kDiscFramesPerMinute + s64(seconds) * kDiscFramesPerSecond + frames;
}

// The CRC-16 of the Q subchannel: polynomial 0x1021, initial value 0, no reflection.
// The Q record stores its ones' complement.
u16 Disc_Crc16(const u8* data, u32 bytes);

class CKorvaneCDImageBase {
public:
    CKorvaneCDImageBase() = default;
    virtual ~CKorvaneCDImageBase();
    CKorvaneCDImageBase(const CKorvaneCDImageBase&) = delete;
    CKorvaneCDImageBase& operator=(const CKorvaneCDImageBase&) = delete;

    // Bytes stored per sector of a track: 2352, 2448 with 96 subchannel bytes after each
    // sector, other sizes as the source stores them.
    virtual u32 GetTrackSectorSize(u32 track) { return 0; }
    virtual u32 GetSessionTrackCount(u32 session) { return 0; }
    virtual u32 GetSessionFirstTrack(u32 session) { return 0; }
    virtual u32 GetTrackCount() { return 0; }
    virtual u32 GetSessionCount() { return 0; }
    virtual bool IsReady() { return false; }

    // Sizes and allocates the working sector once (largest stored sector size over all
    // tracks, zero-filled), then runs OnBufferPrepared. Later calls change nothing.
    void PrepareSectorBuffer();

    // First and last track numbers (1-based, as the source numbers them) of a session.
    virtual void GetSessionTracks(s32* first, s32* last, u32 session) = 0;
    virtual void GetSessionLeadOutMsf(s32* minutes, s32* seconds, s32* frames, u32 session) = 0;
    virtual void GetTrackStartMsf(s32* minutes, s32* seconds, s32* frames, u32 track) = 0;
    virtual u32 GetTrackSession(u32 track) = 0;
    // File-backed images clamp the current sector to their last one and answer whether
    // the address lies on the image.
    virtual bool SeekSector(u32 address) = 0;
    virtual u32 GetCurrentSector() = 0;
    // The current sector's 2352 main-channel bytes (more may follow). Valid until the next
    // seek or read on this image.
    virtual const u8* GetSectorData() = 0;
    // 96 raw P-W bytes of the current sector (bit 7 P, bit 6 Q, bits 5-0 R-W), or null.
    virtual const u8* GetSubchannelData() = 0;
    virtual void OnBufferPrepared() {}
    virtual std::shared_ptr<CKorvaneCDImageBase> GetInnerImage() { return {}; }

    // The fallback block: the last session's lead-out position in its last track, with the
    // session count in the INDEX field. Built on first use and kept.
    const u8* BuildSubchannel();

    // One complete P-W block: every P bit set when pause is, the Q record spread over bit 6
    // of the 96 bytes, R-W clear.
    static void EncodeSubchannel(u8 out[96], u32 track, u32 index, u32 relative, u32 absolute, bool pause);
    // The 12-byte Q record that EncodeSubchannel spreads.
    static void BuildQRecord(u8 q[12], u32 track, u32 index, u32 relative, u32 absolute);

    u32 GetBufferSize() const { return m_bufferSize; }

protected:
    std::shared_ptr<u8[]> m_sectorBuffer;
    std::shared_ptr<u8[]> m_fallbackSubchannel;
    u32 m_bufferSize = 0;
};

// The empty tray: no session, no track, never ready; reads give the zeroed sector buffer.
class CKorvaneCDImageNull : public CKorvaneCDImageBase {
public:
    u32 GetTrackSectorSize(u32) override { return kDiscSectorBytes; }
    void GetSessionTracks(s32* first, s32* last, u32) override;
    void GetSessionLeadOutMsf(s32* minutes, s32* seconds, s32* frames, u32) override;
    void GetTrackStartMsf(s32* minutes, s32* seconds, s32* frames, u32) override;
    u32 GetTrackSession(u32) override { return 1; }
    bool SeekSector(u32) override { return true; }
    u32 GetCurrentSector() override { return 0; }
    const u8* GetSectorData() override { return m_sectorBuffer.get(); }
    const u8* GetSubchannelData() override { return nullptr; }
};

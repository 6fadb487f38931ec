#pragma once
// Reads a ".korvimg" file back as a disc image. One sector is decoded at a time; the reader
// tracks the file position itself so that sequential reading never seeks.
#include <memory>
#include <vector>

#include "cd/disc_image.h"
#include "cd/kvi_format.h"
#include "core/file.h"

class CKorvaneCDImageKVI final : public CKorvaneCDImageBase {
public:
    // Reads and checks the tables: every bound a damaged file could break is tested here,
    // and a file that fails one is refused with a logged reason (IsValid false, IsReady
    // false, no sector served).
    explicit CKorvaneCDImageKVI(std::shared_ptr<CKorvaneFile> file);
    // The reader over an opened file, or null with a logged reason.
    static std::shared_ptr<CKorvaneCDImageKVI> Open(const wchar_t* path);

    bool IsValid() const { return m_valid; }

    u32 GetTrackSectorSize(u32 track) override;
    u32 GetSessionTrackCount(u32 session) override;
    u32 GetSessionFirstTrack(u32 session) override;
    u32 GetTrackCount() override { return u32(m_tracks.size()); }
    u32 GetSessionCount() override { return u32(m_sessions.size()); }
    bool IsReady() override { return m_valid; }
    void GetSessionTracks(s32* first, s32* last, u32 session) override;
    void GetSessionLeadOutMsf(s32* minutes, s32* seconds, s32* frames, u32 session) override;
    void GetTrackStartMsf(s32* minutes, s32* seconds, s32* frames, u32 track) override;
    u32 GetTrackSession(u32 track) override;
    bool SeekSector(u32 address) override;
    u32 GetCurrentSector() override { return m_currentSector; }
    const u8* GetSectorData() override;
    const u8* GetSubchannelData() override;

    const SKviFileHeader& GetHeader() const { return m_header; }
    const SKviTrack& GetTrack(u32 index) const { return m_tracks[index]; }
    // Bytes read from the file so far (a repeated request of one sector reads nothing).
    u64 GetBytesRead() const { return m_bytesRead; }

private:
    bool Load();
    bool ReadAt(u64 offset, void* dst, u64 bytes);
    bool ReadSequential(u64 offset, void* dst, u64 bytes);
    void Fetch();
    void FetchFailed(const char* what);
    void SynthesizeSubchannel();

    std::shared_ptr<CKorvaneFile> m_file;
    SKviFileHeader m_header;
    u64 m_filePosition = 0;
    u64 m_fileSize = 0;
    std::vector<SKviSession> m_sessions;
    std::vector<SKviTrack> m_tracks;
    std::vector<u16> m_map;
    std::vector<u64> m_offsets;
    u32 m_currentSector = 0;
    s64 m_lastFetched = -1;
    u8 m_sector[kDiscSectorWithSubBytes] = {};
    u8 m_packed[kDiscSectorWithSubBytes] = {};
    std::vector<u8> m_synthSubchannel;
    std::vector<u8> m_dictionary;
    bool m_valid = false;
    bool m_subchannelStored = false;
    bool m_loggedDamage = false;
    u64 m_bytesRead = 0;
};

// Recognises a ".korvimg" file by its path and header and returns its stored disc hash and
// size without reading any sector.
bool DiscImg_ProbeKvi(u64* outDiscHash, u64* outFileSize, const wchar_t* path);

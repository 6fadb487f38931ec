/*
 * Serves a compressed disc image in which a 16-bit map code per sector tells how that sector is
 * stored. Load checks the header, reads tables, map and dictionary in file order, and turns the
 * codes into file offsets. SeekSector only notes the address; GetSectorData and GetSubchannelData
 * call Fetch, which decodes that sector into m_sector and keeps it until another is wanted. Reads
 * during Load and Fetch share m_filePosition, which has to match the file's real position. Sector,
 * position and file are used without a lock, so an image belongs to one thread at a time.
 */
#include "cd/image_kvi.h"

#include <algorithm>
#include <cstring>

#include "cd/disc_description.h"
#include "core/compress.h"
#include "core/log.h"

// A failed load leaves the object usable but empty: with the tables cleared the getters report
// zeros, SeekSector returns false and Fetch does nothing.
CKorvaneCDImageKVI::CKorvaneCDImageKVI(std::shared_ptr<CKorvaneFile> file) : m_file(std::move(file)) {
    m_valid = m_file && m_file->IsOpen() && Load();
    if (!m_valid) {
        m_sessions.clear();
        m_tracks.clear();
        m_map.clear();
        m_offsets.clear();
    }
}

// Returns null, after logging the path, both when the file cannot be opened and when Load refuses
// it.
std::shared_ptr<CKorvaneCDImageKVI> CKorvaneCDImageKVI::Open(const wchar_t* path) {
    auto file = std::make_shared<CKorvaneFile>();
    file->Open(path, kFileMode_Read);
    if (!file->IsOpen()) {
        Log_PrintW(kLog_Error, L"Cannot open disc image: '%ls'\n", path);
        return nullptr;
    }
    auto image = std::make_shared<CKorvaneCDImageKVI>(file);
    if (!image->IsValid()) {
        Log_PrintW(kLog_Error, L"Refused damaged disc image: '%ls'\n", path);
        return nullptr;
    }
    return image;
}

// Seeks whatever m_filePosition says, which gives the tracked position its first known value.
bool CKorvaneCDImageKVI::ReadAt(u64 offset, void* dst, u64 bytes) {
    if (!m_file->Seek(offset)) return false;
    m_filePosition = offset;
    return ReadSequential(offset, dst, bytes);
}

// Skips the seek when the file already stands at offset, as it does when neighbouring sectors are
// read in turn.
bool CKorvaneCDImageKVI::ReadSequential(u64 offset, void* dst, u64 bytes) {
    if (m_filePosition != offset) {
        if (!m_file->Seek(offset)) return false;
        m_filePosition = offset;
    }
    const u64 got = m_file->Read(dst, bytes);
    // Counts what arrived, not what was asked for: a read of 2000 bytes at 5000 that yields 1500
    // leaves 6500, so a later read elsewhere seeks again.
    m_filePosition += got;
    m_bytesRead += got;
    return got == bytes;
}

// Each part starts where the one before it ended, so the order of the reads is the file's layout.
// Returns false at the first fault, and the constructor then drops the tables.
bool CKorvaneCDImageKVI::Load() {
    m_fileSize = m_file->GetSize();
    u8 raw[kKviHeaderBytes];
    if (m_fileSize <= kKviHeaderBytes || !ReadAt(0, raw, kKviHeaderBytes)) {
        Log_Print(kLog_Error, "Disc image is shorter than its header.\n");
        return false;
    }
    SKviFileHeader& h = m_header;
    Kvi_ReadHeader(raw, h);
    const bool sub = (h.flags & kKviFlag_Subchannel) != 0;
    // Widened to 64 bits because the counts have not been checked yet.
    const u64 tablesEnd = u64(kKviHeaderBytes) + u64(kKviSessionBytes) * h.sessionCount + u64(kKviTrackBytes) * h.trackCount;
    const char* problem = nullptr;
    // The order counts: the sector count is bounded before it is doubled and added, so a huge
    // value cannot wrap round and pass the file size test.
    if (h.signature != kKviSignature || h.version != kKviVersion || h.mapRevision != kKviMapRevision)
        problem = "an unknown signature, version or map revision";
    else if (h.sessionCount == 0 || h.sessionCount > 99 || h.trackCount == 0 || h.trackCount > kDiscMaxTracks)
        problem = "a session or track count out of range";
    else if (h.sessionTableOffset != kKviHeaderBytes || h.sectorMapOffset != tablesEnd)
        problem = "misplaced tables";
    else if (h.sectorSize != (sub ? kDiscSectorWithSubBytes : kDiscSectorBytes))
        problem = "a sector size that does not match its flags";
    else if (h.sectorCount == 0 || h.sectorCount > u64(kDiscMaxSectors) + 6750)
        problem = "a sector count out of range";
    else if (tablesEnd + h.sectorCount * 2 > m_fileSize)
        problem = "a sector map beyond the end of the file";
    else if (h.dictionaryCount > kKviMaxDictionary)
        problem = "a dictionary of more than 250 entries";
    if (problem) {
        Log_Print(kLog_Error, "Disc image has %s.\n", problem);
        return false;
    }
    m_subchannelStored = sub;

    std::vector<u8> tables(size_t(tablesEnd - kKviHeaderBytes));
    if (!ReadSequential(kKviHeaderBytes, tables.data(), tables.size())) return false;
    m_sessions.resize(h.sessionCount);
    m_tracks.resize(h.trackCount);
    for (u32 i = 0; i < h.sessionCount; ++i) Kvi_ReadSession(&tables[size_t(i) * kKviSessionBytes], m_sessions[i]);
    const u8* trackBytes = &tables[size_t(h.sessionCount) * kKviSessionBytes];
    for (u32 i = 0; i < h.trackCount; ++i) {
        Kvi_ReadTrack(trackBytes + size_t(i) * kKviTrackBytes, m_tracks[i]);
        // The session number later indexes m_sessions without another check, in
        // SynthesizeSubchannel for one.
        if (m_tracks[i].session >= h.sessionCount) {
            Log_Print(kLog_Error, "Disc image track %u names session %u of %u.\n", i + 1, m_tracks[i].session,
                      h.sessionCount);
            return false;
        }
    }

    const size_t count = size_t(h.sectorCount);
    std::vector<u8> mapBytes(count * 2);
    if (!ReadSequential(h.sectorMapOffset, mapBytes.data(), mapBytes.size())) return false;
    m_map.resize(count);
    // Codes are stored low byte first: bytes 34 12 give 0x1234.
    for (size_t i = 0; i < count; ++i) m_map[i] = u16(mapBytes[2 * i] | mapBytes[2 * i + 1] << 8);

    const u64 storedBytes = sub ? kDiscSectorWithSubBytes : kDiscSectorBytes;
    if (h.dictionaryCount) {
        const u64 dictBytes = u64(h.dictionaryCount) * kDiscSectorBytes;
        m_dictionary.resize(size_t(dictBytes));
        if (h.dictionaryPackedSize) {
            // Tested before the buffer is allocated, so a damaged size cannot ask for more memory
            // than the file could fill.
            if (m_filePosition + h.dictionaryPackedSize > m_fileSize) {
                Log_Print(kLog_Error, "Disc image dictionary runs past the end of the file.\n");
                return false;
            }
            std::vector<u8> packed(h.dictionaryPackedSize);
            u32 out = 0;
            if (!ReadSequential(m_filePosition, packed.data(), packed.size()) ||
                Util_Inflate(m_dictionary.data(), packed.data(), u32(packed.size()), u32(dictBytes), -15, &out) != 0 ||
                out != dictBytes) {
                Log_Print(kLog_Error, "Disc image dictionary is damaged.\n");
                return false;
            }
        } else if (!ReadSequential(m_filePosition, m_dictionary.data(), dictBytes)) {
            Log_Print(kLog_Error, "Disc image dictionary runs past the end of the file.\n");
            return false;
        }
    }

    // The file holds no offsets, so each is the sum of the stored sizes before it. From 5000,
    // deflated sectors of 1200 and 900 bytes put the next one at 7100. One wrong code would shift
    // every sector after it, hence the check of each code here.
    m_offsets.resize(count);
    u64 p = m_filePosition;
    for (size_t i = 0; i < count; ++i) {
        const u16 c = m_map[i];
        if (c != kKviCode_Zero && c >= kKviCode_Dictionary) {
            // Bits 7 to 14 name the dictionary entry and the low 7 bits give the length of the
            // deflated subchannel. Low bits 0x0294 mean entry 5 and 20 bytes. A length of 0 stands
            // for a plain block, so 96 or more is refused.
            const u32 entry = (c >> 7) & 0xFF, k = c & 0x7F;
            if (entry >= h.dictionaryCount || (sub && k >= kDiscSubchannelBytes)) {
                Log_Print(kLog_Error, "Disc image map code %04X at address %u is out of range.\n", c, u32(i));
                return false;
            }
        } else if (c != kKviCode_Zero && c >= storedBytes) {
            // A deflated sector is stored only when it is smaller than the sector itself.
            Log_Print(kLog_Error, "Disc image map code %04X at address %u is out of range.\n", c, u32(i));
            return false;
        }
        m_offsets[i] = p;
        p += Kvi_CodeBytes(c, sub);
    }
    // Offsets only grow, so this one test covers all sectors.
    if (p > m_fileSize) {
        Log_Print(kLog_Error, "Disc image sector data runs past the end of the file.\n");
        return false;
    }

    m_file->Seek(0);
    m_filePosition = 0;
    // Needs the tracks and sessions read above, and fills the array that Fetch copies from when
    // the image stores no subchannel.
    if (!sub) SynthesizeSubchannel();
    return true;
}

// Builds a block for each sector from a track's start to the next track's start, or to the
// session's lead-out after the last track. Addresses outside the tracks keep zeros.
void CKorvaneCDImageKVI::SynthesizeSubchannel() {
    const u64 count = m_header.sectorCount;
    m_synthSubchannel.assign(size_t(count) * kDiscSubchannelBytes, 0);
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        const SKviTrack& t = m_tracks[i];
        const u64 c = t.startAddress;
        u64 end, d;
        if (i + 1 < m_tracks.size()) {
            end = d = m_tracks[i + 1].startAddress;
            const u64 e = m_tracks[i + 1].pregap;
            // With a track at 0, the next at 1000 and a pregap of 150, d is 850 and sectors 850 to
            // 999 get the P bit. A pregap as long as the track or longer is ignored; testing end >
            // c first keeps the unsigned subtraction from wrapping.
            if (e != 0 && end > c && e < end - c) d = end - e;
        } else {
            end = d = m_sessions[t.session].leadOut;
        }
        // The P bit marks the pregap of the following track at the end of this one.
        for (u64 j = c; j < end && j < count; ++j)
            EncodeSubchannel(&m_synthSubchannel[size_t(j) * kDiscSubchannelBytes], u32(i + 1), t.session + 1,
                             u32(j - c), u32(j), j >= d);
    }
}

u32 CKorvaneCDImageKVI::GetTrackSectorSize(u32 track) {
    return track < m_tracks.size() ? m_tracks[track].sectorSize : 0;
}

u32 CKorvaneCDImageKVI::GetSessionTrackCount(u32 session) {
    // Both ends are inclusive, hence the added 1.
    return session < m_sessions.size() ? m_sessions[session].lastTrack - m_sessions[session].firstTrack + 1 : 0;
}

u32 CKorvaneCDImageKVI::GetSessionFirstTrack(u32 session) {
    return session < m_sessions.size() ? m_sessions[session].firstTrack : 0;
}

void CKorvaneCDImageKVI::GetSessionTracks(s32* first, s32* last, u32 session) {
    *first = *last = 0;
    if (session >= m_sessions.size()) return;
    *first = s32(m_sessions[session].firstTrack);
    *last = s32(m_sessions[session].lastTrack);
}

void CKorvaneCDImageKVI::GetSessionLeadOutMsf(s32* minutes, s32* seconds, s32* frames, u32 session) {
    Disc_AddressToMsf(session < m_sessions.size() ? m_sessions[session].leadOut : 0, minutes, seconds, frames);
}

void CKorvaneCDImageKVI::GetTrackStartMsf(s32* minutes, s32* seconds, s32* frames, u32 track) {
    Disc_AddressToMsf(track < m_tracks.size() ? m_tracks[track].startAddress : 0, minutes, seconds, frames);
}

u32 CKorvaneCDImageKVI::GetTrackSession(u32 track) {
    return track < m_tracks.size() ? m_tracks[track].session : 0;
}

// Reads nothing. An address past the end selects the last sector and returns false.
bool CKorvaneCDImageKVI::SeekSector(u32 address) {
    const u64 count = m_map.size();
    m_currentSector = count ? u32(std::min<u64>(address, count - 1)) : 0;
    return address < count;
}

void CKorvaneCDImageKVI::FetchFailed(const char* what) {
    // A damaged sector reads as zeros rather than as the bytes of the sector before it.
    std::memset(m_sector, 0, sizeof m_sector);
    // Logged once per image, so a badly damaged file does not flood the log; later failures are
    // zeroed silently.
    if (!m_loggedDamage) {
        m_loggedDamage = true;
        Log_Print(kLog_Error, "Disc image sector %u is damaged (%s); it reads as zeros.\n", m_currentSector, what);
    }
}

// Decodes the current sector into m_sector, with its subchannel right behind the sector bytes. The
// codes need no checks here because Load refused any that were out of range.
void CKorvaneCDImageKVI::Fetch() {
    if (!m_valid || s64(m_currentSector) == m_lastFetched) return;
    const u32 cur = m_currentSector;
    const u16 c = m_map[cur];
    const bool s = m_subchannelStored;
    const u32 n = s ? kDiscSectorWithSubBytes : kDiscSectorBytes;
    const u64 offset = m_offsets[cur];
    if (c == kKviCode_Zero) {
        std::memset(m_sector, 0, n);
    } else if (c < kKviCode_Dictionary) {
        // Below the dictionary codes, a code other than plain is itself the deflated length. The
        // result must fill exactly n bytes, subchannel included when the image stores it.
        if (c != kKviCode_Plain) {
            u32 out = 0;
            if (!ReadSequential(offset, m_packed, c))
                FetchFailed("short read");
            else if (Util_Inflate(m_sector, m_packed, c, n, -15, &out) != 0 || out != n)
                FetchFailed("bad deflate stream");
        } else if (!ReadSequential(offset, m_sector, n)) {
            FetchFailed("short read");
        }
    } else {
        // The dictionary holds sector bytes only. A stored subchannel still comes from the file,
        // and if that fails FetchFailed clears the copied sector as well.
        std::memcpy(m_sector, &m_dictionary[size_t((c >> 7) & 0xFF) * kDiscSectorBytes], kDiscSectorBytes);
        if (s) {
            const u32 k = c & 0x7F;
            u32 out = 0;
            if (k != 0) {
                if (!ReadSequential(offset, m_packed, k))
                    FetchFailed("short read");
                else if (Util_Inflate(m_sector + kDiscSectorBytes, m_packed, k, kDiscSubchannelBytes, -15, &out) != 0 ||
                         out != kDiscSubchannelBytes)
                    FetchFailed("bad deflate stream");
            } else if (!ReadSequential(offset, m_sector + kDiscSectorBytes, kDiscSubchannelBytes)) {
                FetchFailed("short read");
            }
        }
    }
    // Comes after the decoding because FetchFailed clears the whole buffer; a damaged sector thus
    // still gets its built subchannel.
    if (!s) std::memcpy(m_sector + kDiscSectorBytes, &m_synthSubchannel[size_t(cur) * kDiscSubchannelBytes], 96);
    // Set after a failure too, so asking for the same damaged sector again returns the zeros
    // without another read.
    m_lastFetched = cur;
}

// The pointer stays the same for every sector; its contents change when another sector is fetched.
const u8* CKorvaneCDImageKVI::GetSectorData() {
    Fetch();
    return m_sector;
}

const u8* CKorvaneCDImageKVI::GetSubchannelData() {
    Fetch();
    return m_sector + kDiscSectorBytes;
}

// Judges by the suffix and the header alone, so Open may still refuse a file accepted here. The
// outputs are written only on success.
bool DiscImg_ProbeKvi(u64* outDiscHash, u64* outFileSize, const wchar_t* path) {
    if (!path || !Disc_SuffixIs(path, L".korvimg")) return false;
    CKorvaneFile file;
    file.Open(path, kFileMode_Read);
    if (!file.IsOpen()) return false;
    const u64 size = file.GetSize();
    u8 raw[kKviHeaderBytes];
    if (size <= kKviHeaderBytes || file.Read(raw, kKviHeaderBytes) != kKviHeaderBytes) return false;
    SKviFileHeader h;
    Kvi_ReadHeader(raw, h);
    if (h.signature != kKviSignature || h.version != kKviVersion || h.mapRevision != kKviMapRevision ||
        h.sessionCount == 0)
        return false;
    *outDiscHash = h.discHash;
    *outFileSize = size;
    return true;
}

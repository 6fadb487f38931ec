// ".cdi" images: the sectors of every track back to back from byte 0, then a table of
// sessions and tracks, then an 8-byte footer {version word, table locator}. Only a few
// fields of each record matter; the rest is stepped over by sizes that depend on the version.
#include <cstring>
#include <vector>

#include "cd/disc_description.h"
#include "cd/disc_image.h"
#include "core/log.h"

namespace {

// Assembles the bytes lowest first, so the result depends neither on the host's byte order nor on
// the alignment of p.
u32 GetU32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
s32 GetS32(const u8* p) { return s32(GetU32(p)); }
u16 GetU16(const u8* p) { return u16(p[0] | p[1] << 8); }

// Counts its own position, from which Skip works out an absolute seek. m_pos moves only after a
// success, so after a failed Read it may no longer match the file and the caller has to give up.
class CCdiReader {
public:
    explicit CCdiReader(CKorvaneFile& file) : m_file(file) {}
    bool Read(void* dst, u64 bytes) {
        if (m_file.Read(dst, bytes) != bytes) return false;
        m_pos += bytes;
        return true;
    }
    bool Skip(u64 bytes) { return SeekTo(m_pos + bytes); }
    bool SeekTo(u64 pos) {
        if (!m_file.Seek(pos)) return false;
        m_pos = pos;
        return true;
    }
    u64 Pos() const { return m_pos; }

private:
    CKorvaneFile& m_file;
    u64 m_pos = 0;
};

struct SCdiTrackHeader {
    s32 pregapLength = 0;  // first index length; 0 when none
    s32 start = 0;
    s32 count = 0;         // pregap included
    s32 type = 0;
};

// Reads and checks one track record: the file name, the type word, the index list (the first index is
// the pregap), then the start, length and mode; logs and answers false on a refused record.
bool ReadTrackHeader(CCdiReader& rd, u32 version, SCdiTrackHeader& h) {
    // Sized for the largest block read into it, the 174 bytes of version 6 and up.
    u8 buf[174];
    // The last of the 17 bytes is the length of the file name, which is stepped over unread.
    if (!rd.Read(buf, 17) || !rd.Skip(buf[16])) return false;
    if (version >= 6) {
        if (!rd.Read(buf, 31)) return false;
        const u16 typeWord = GetU16(buf + 29);
        if (typeWord != 0x0098) {
            Log_Print(kLog_Error, "Bad type in CDI track header: %04X\n", typeWord);
            return false;
        }
    } else if (!rd.Skip(23)) {
        return false;
    }
    if (!rd.Read(buf, 2)) return false;
    // Taken as signed, so a count of 0x8000 or more is refused instead of starting a long read
    // loop.
    const s16 indexCount = s16(GetU16(buf));
    if (indexCount < 0) {
        Log_Print(kLog_Error, "Bad index count in CDI track header.\n");
        return false;
    }
    for (s32 i = 0; i < indexCount; ++i) {
        if (!rd.Read(buf, 4)) return false;
        // Later indexes are still read to keep the position right, but their values are dropped.
        if (i == 0) h.pregapLength = GetS32(buf);
    }
    if (!rd.Read(buf, 4)) return false;
    if (GetS32(buf) > 0) {
        Log_Print(kLog_Error, "Unsupported data in CDI track header.\n");
        return false;
    }
    // The fields taken below end at byte 46, inside even the 87-byte block, so one set of offsets
    // serves every version.
    const u32 blockBytes = version >= 6 ? 174 : version == 5 ? 96 : 87;
    if (!rd.Read(buf, blockBytes)) return false;
    // In the 87-byte form a negative value at byte 76 means that nine more bytes follow; left
    // unread, they would shift every later record.
    if (blockBytes == 87 && GetS32(buf + 76) < 0 && !rd.Skip(9)) return false;
    h.start = GetS32(buf + 18);
    h.count = GetS32(buf + 22);
    h.type = GetS32(buf + 42);
    return true;
}

}  // namespace

// desc should arrive empty: the tracks name data file 0, and the file itself is appended only
// after the table is read. A false return can leave tracks and sessions already added.
bool Cdi_Parse(SDiscDescription& desc, const wchar_t* path) {
    if (!path) return false;
    auto file = std::make_shared<CKorvaneFile>();
    file->Open(path, kFileMode_Read);
    if (!file->IsOpen()) return false;
    const u64 fileSize = file->GetSize();
    if (fileSize <= 24) return false;

    CCdiReader rd(*file);
    u8 footer[8];
    if (!rd.SeekTo(fileSize - 8) || !rd.Read(footer, 8)) return false;
    const u32 version = GetU32(footer) & 0xFFFF;
    const s64 locator = GetS32(footer + 4);
    if (locator <= 0 || u64(locator) >= fileSize) return false;
    u64 tablePos;
    // The locator counts back from the end of the file above version 5 and from byte 0 otherwise.
    // In a file of 1,000,000 bytes a locator of 5,000 gives table position 995,000 or 5,000.
    if (version > 5) {
        tablePos = fileSize - u64(locator);
    } else {
        if (u64(locator) > fileSize - 1) return false;
        tablePos = u64(locator);
    }
    u8 sessionCount = 0;
    if (!rd.SeekTo(tablePos) || !rd.Read(&sessionCount, 1) || sessionCount == 0) return false;

    // Track numbers and dataPos both run on across sessions, because the sectors of all tracks are
    // contiguous.
    s32 number = 1;
    u64 dataPos = 0;
    for (u32 j = 0; j < sessionCount; ++j) {
        u8 block[15];
        if (!rd.Read(block, 15)) {
            Log_Print(kLog_Error, "CDI session table ends early.\n");
            return false;
        }
        const u32 trackCount = block[1];
        // A session without tracks ends the table, even when sessionCount promises more.
        if (trackCount == 0) break;
        SDiscSession session;
        session.firstTrack = number;
        for (u32 i = 0; i < trackCount; ++i) {
            SCdiTrackHeader h;
            if (!ReadTrackHeader(rd, version, h)) {
                Log_Print(kLog_Error, "CDI track header of track %i cannot be read.\n", number);
                return false;
            }
            s32 sectorSize = 0, audio = 0;
            switch (h.type) {
                case 1: sectorSize = 2336; break;
                case 2: sectorSize = 2352; audio = 1; break;
                case 4: sectorSize = 2448; audio = 1; break;
                default:
                    Log_Print(kLog_Error, "Unsupported track mode in CDI.\n");
                    return false;
            }
            // A negative count would run the data position backwards over other tracks.
            if (h.count < 0 || h.start < 0 || h.start > kDiscMaxSectors || dataPos + u64(sectorSize) * u64(h.count) > tablePos) {
                Log_Print(kLog_Error, "CDI track data would extend beyond footer.\n");
                return false;
            }
            SDiscTrack t;
            t.startAddress = h.start;
            t.sectorCount = h.count;
            t.number = number;
            t.sectorSize = sectorSize;
            t.audio = audio;
            t.session = s32(j);
            t.fileOffset = dataPos;
            t.dataFile = 0;
            t.subchannelFile = -1;
            t.fileSize = fileSize;
            // With start 0, count 1,000, pregap 150 and 2,352-byte sectors the track gets start
            // 150, count 850 and an offset 352,800 bytes further on.
            if (h.pregapLength > 0) {
                if (h.pregapLength > h.count) {
                    Log_Print(kLog_Error, "CDI track pregap is longer than the track.\n");
                    return false;
                }
                // The pregap sectors stay in the file but outside the track.
                t.startAddress += h.pregapLength;
                t.sectorCount -= h.pregapLength;
                t.fileOffset += u64(h.pregapLength) * u64(sectorSize);
            }
            desc.tracks.push_back(t);
            // Advances by the full count, pregap included, since t.sectorCount may have been
            // shortened above.
            dataPos += u64(sectorSize) * u64(h.count);
            session.lastTrack = number;
            ++number;
        }
        // Up to version 4 the next session block begins one byte earlier, so the last byte read is
        // read again as its first.
        if (version <= 4 && !rd.SeekTo(rd.Pos() - 1)) return false;
        desc.sessions.push_back(session);
    }

    desc.dataFiles.push_back(file);
    if (!Disc_ValidateDescription(desc, path)) return false;
    Disc_FillTrackSubchannels(desc);
    file->Seek(0);
    return true;
}

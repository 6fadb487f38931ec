// The writer thread: tables, the optional dictionary pre-pass, the writing pass, and the
// final rewrite of the map, header and track table.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cd/disc_description.h"
#include "cd/disc_writer.h"
#include "cd/disc_writer_internal.h"
#include "cd/kvi_format.h"
#include "core/compress.h"
#include "core/log.h"
#include "core/text.h"
#include "core/util.h"

namespace {

// One distinct sector content met in the pre-pass. Subchannel bytes are left out, so sectors that
// differ only there share a candidate.
struct SCandidate {
    u64 hash = 0;
    s64 firstUse = -1;
    u64 repeats = 0;  // identical copies after the first
    // Stays -1 until ChooseDictionary picks the content; then it is the entry's place in the
    // dictionary block.
    s32 index = -1;
    // Kept so that a hash match can be confirmed byte by byte before two sectors are treated as
    // equal.
    std::vector<u8> bytes;
};

// A run of index 0 sectors: start is its first sector, end the sector that closed it, and track a
// plain binary number counted from 1.
struct SPregapRecord {
    u64 start, end, track;
};

bool AllZero(const u8* p, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

class CDiscWriterJob {
public:
    CDiscWriterJob(SDiscWriterState& st, SAppThread* record) : m_st(st), m_record(record) {}

    // True when the file is complete; false when stopped or failed (failed is set then).
    bool Run();

private:
    // Polled once per sector in both passes. A stop makes Run return false without setting failed,
    // which is how an abort is told from an error.
    bool Stopped() const { return m_record->stop.load() != 0; }
    bool Fail(const char* what);
    bool Write(const void* data, u64 bytes, const char* what);
    bool SeekTo(u64 pos, const char* what);
    bool BuildTables();
    bool PrePass();
    bool ChooseDictionary();
    bool WritingPass();
    void DetectPregap(const u8* sub, u64 j);
    bool Finish();
    void WriteTrackTable(std::vector<u8>& out) const;

    SDiscWriterState& m_st;
    SAppThread* m_record;
    CKorvaneCDImageBase* m_src = nullptr;
    CKorvaneFile* m_out = nullptr;
    SKviFileHeader m_header;
    std::vector<SKviSession> m_sessions;
    std::vector<SKviTrack> m_tracks;
    // One 16-bit code per sector. It holds no file offsets, so sectors must be written in address
    // order with nothing between them.
    std::vector<u16> m_map;
    // Noted while the tables are first written, so that Finish can seek back and overwrite them in
    // place.
    u64 m_headerPos = 0, m_trackTablePos = 0, m_mapPos = 0;
    bool m_prePass = false;
    // Keyed by content hash. After PrePass it holds the first content seen for each hash, after
    // ChooseDictionary only the dictionary entries.
    std::map<u64, SCandidate> m_candidates;
    std::vector<SPregapRecord> m_pregaps;
    u32 m_lastTrackBcd = 0;
    // First sector of the index 0 run being followed, -1 outside a run.
    s64 m_runStart = -1;
};

// Returns false so that a caller can fail and return in one expression. Setting failed also makes
// the thread procedure delete the partial file.
bool CDiscWriterJob::Fail(const char* what) {
    std::string path;
    Str_WStringToUtf8(path, m_st.outputPath);
    Log_Print(kLog_Error, "Disc image writer: %s failed for '%s'\n", what, path.c_str());
    m_st.failed.store(true);
    return false;
}

bool CDiscWriterJob::Write(const void* data, u64 bytes, const char* what) {
    return m_out->Write(data, bytes) == bytes || Fail(what);
}

bool CDiscWriterJob::SeekTo(u64 pos, const char* what) { return m_out->Seek(pos) || Fail(what); }

void CDiscWriterJob::WriteTrackTable(std::vector<u8>& out) const {
    out.assign(m_tracks.size() * kKviTrackBytes, 0);
    for (size_t i = 0; i < m_tracks.size(); ++i) Kvi_WriteTrack(&out[i * kKviTrackBytes], m_tracks[i]);
}

// Fills the header, tables and an all-zero map in memory and writes nothing, so Run can take every
// table size from here.
bool CDiscWriterJob::BuildTables() {
    const u32 sessions = m_src->GetSessionCount();
    const u32 tracks = m_src->GetTrackCount();
    if (sessions == 0 || tracks == 0 || sessions > 99 || tracks > kDiscMaxTracks) return Fail("reading the source's table of contents");
    s64 leadOutMax = 0;
    for (u32 i = 0; i < sessions; ++i) {
        SKviSession s;
        s32 first = 0, last = 0, m = 0, sec = 0, f = 0;
        m_src->GetSessionTracks(&first, &last, i);
        m_src->GetSessionLeadOutMsf(&m, &sec, &f, i);
        s.firstTrack = u32(first);
        s.lastTrack = u32(last);
        const s64 a = Disc_MsfToAddress(m, sec, f);
        s.leadOut = u32(a);
        leadOutMax = std::max(leadOutMax, a);
        m_sessions.push_back(s);
    }
    for (u32 j = 0; j < tracks; ++j) {
        SKviTrack t;
        s32 m = 0, sec = 0, f = 0;
        t.session = m_src->GetTrackSession(j);
        t.sectorSize = u16(m_src->GetTrackSectorSize(j));
        t.subchannelBytes = m_st.keepSubchannel ? 96 : 0;
        m_src->GetTrackStartMsf(&m, &sec, &f, j);
        t.startAddress = u32(Disc_MsfToAddress(m, sec, f));
        m_tracks.push_back(t);
    }
    // The map reaches past the last lead-out address: a single session with its lead-out at 300000
    // gets 306750 entries, several sessions ending there get 302250.
    const u64 count = u64(leadOutMax) + (sessions > 1 ? 2250 : 6750);
    if (leadOutMax < 0 || leadOutMax > kDiscMaxSectors) return Fail("sizing the image from the source's lead-out");

    SKviFileHeader& h = m_header;
    h.sessionCount = sessions;
    h.trackCount = tracks;
    // Must match the order in which Run writes the parts: header, sessions, tracks, map. A table
    // added there has to be counted here too.
    h.sectorMapOffset = kKviHeaderBytes + kKviSessionBytes * sessions + kKviTrackBytes * tracks;
    h.sectorSize = m_st.keepSubchannel ? kDiscSectorWithSubBytes : kDiscSectorBytes;
    h.flags = m_st.keepSubchannel ? 3 : 2;
    h.sectorCount = count;
    h.discHash = m_st.discHash;
    m_map.assign(size_t(count), 0);
    return true;
}

// Reads the whole source once to count repeated sector contents; nothing is written, and progress
// counts up as in the writing pass.
bool CDiscWriterJob::PrePass() {
    const u64 count = m_header.sectorCount;
    for (u64 j = 0; j < count; ++j) {
        if (Stopped()) return false;
        m_src->SeekSector(u32(j));
        const u8* d = m_src->GetSectorData();
        // Missing and all-zero data never become candidates, as WritingPass has a code for zero
        // sectors that needs no bytes in the file.
        if (d && !AllZero(d, kDiscSectorBytes)) {
            const u64 h = Util_Fnv1a64(d, kDiscSectorBytes);
            auto it = m_candidates.find(h);
            if (it == m_candidates.end()) {
                SCandidate c;
                c.hash = h;
                c.firstUse = s64(j);
                c.bytes.assign(d, d + kDiscSectorBytes);
                m_candidates.emplace(h, std::move(c));
            } else if (std::memcmp(it->second.bytes.data(), d, kDiscSectorBytes) == 0) {
                // A different content under the same hash is not counted; the first one seen keeps
                // the slot.
                ++it->second.repeats;
            }
        }
        m_st.progress.store(j + 1);
    }
    return true;
}

// Ranks the candidates, keeps the most repeated ones and writes their data as one block at the
// current file position, directly behind the map.
bool CDiscWriterJob::ChooseDictionary() {
    std::vector<SCandidate> list;
    list.reserve(m_candidates.size());
    for (auto& kv : m_candidates) list.push_back(std::move(kv.second));
    m_candidates.clear();
    // Ties go to the content seen first, so the choice does not depend on the hash order of the
    // map.
    std::sort(list.begin(), list.end(), [](const SCandidate& a, const SCandidate& b) {
        if (a.repeats != b.repeats) return a.repeats > b.repeats;
        if (a.firstUse != b.firstUse) return a.firstUse < b.firstUse;
        return a.hash < b.hash;
    });
    // Only contents seen at least 11 times are worth an entry.
    u32 chosen = 0;
    for (SCandidate& c : list) {
        // The list is sorted, so the first content that is too rare ends the search. The first
        // copy is not in repeats: 10 repeats mean 11 copies and qualify, 9 do not.
        if (c.repeats <= 9 || chosen >= kKviMaxDictionary) break;
        c.index = s32(chosen++);
        m_candidates.emplace(c.hash, std::move(c));
    }
    m_header.dictionaryCount = chosen;
    if (chosen == 0) return true;

    std::vector<u8> block(size_t(chosen) * kDiscSectorBytes);
    // This walks in hash order, not in rank order, so the index decides where each sector lands in
    // the block.
    for (const auto& kv : m_candidates) {
        m_src->SeekSector(u32(kv.second.firstUse));
        const u8* d = m_src->GetSectorData();
        u8* dst = &block[size_t(kv.second.index) * kDiscSectorBytes];
        if (d)
            std::memcpy(dst, d, kDiscSectorBytes);
        else
            std::memset(dst, 0, kDiscSectorBytes);
    }
    std::vector<u8> packed(block.size() * 2);
    const s32 n = Util_Deflate(packed.data(), u32(packed.size()), block.data(), u32(block.size()), 9, -15);
    // The packed form is used only when it is smaller. A packed size of 0 in the header marks a
    // block stored as it is.
    if (n > 0 && u64(n) < block.size()) {
        m_header.dictionaryPackedSize = u32(n);
        return Write(packed.data(), u64(n), "writing the dictionary");
    }
    m_header.dictionaryPackedSize = 0;
    return Write(block.data(), block.size(), "writing the dictionary");
}

// Follows the Q subchannel from sector to sector to find where pregaps begin and end. It relies on
// being called in ascending address order.
void CDiscWriterJob::DetectPregap(const u8* sub, u64 j) {
    u8 q[10] = {};
    // Q is bit 0x40 of each subchannel byte, packed here with the highest bit first: sub[9]
    // supplies bit 0x40 of q[1].
    for (u32 k = 0; k < 80; ++k)
        if (sub[k] & 0x40) q[k >> 3] |= u8(0x80 >> (k & 7));
    // Only mode 1 Q data carries the track, index and time used below. Other sectors are skipped
    // and leave an open run open.
    if ((q[0] & 7) != 1) return;
    if (q[2] == 0) {
        if (m_runStart < 0) m_runStart = s64(j);
        return;
    }
    if (q[1] != 0) m_lastTrackBcd = q[1];
    if (m_runStart >= 0) {
        // A relative time of 00:00:00 marks the start of the track proper. A run that ends at any
        // other time is dropped without a record.
        if (q[3] == 0 && q[4] == 0 && q[5] == 0 && s64(j) > m_runStart) {
            const u64 m = m_lastTrackBcd;
            // Turns the BCD track number into binary: 0x12 is 18, and 18 - 1 * 6 gives 12.
            m_pregaps.push_back({u64(m_runStart), j, m - (m >> 4) * 6});
        }
        m_runStart = -1;
    }
}

bool CDiscWriterJob::WritingPass() {
    const u64 count = m_header.sectorCount;
    const bool keep = m_st.keepSubchannel;
    const u32 n = keep ? kDiscSectorWithSubBytes : kDiscSectorBytes;
    static const u8 kZeroSub[kDiscSubchannelBytes] = {};
    u8 sector[kDiscSectorWithSubBytes];
    u8 packed[2 * kDiscSectorWithSubBytes];
    for (u64 j = 0; j < count; ++j) {
        if (Stopped()) return false;
        m_src->SeekSector(u32(j));
        const u8* d = m_src->GetSectorData();
        const u8* s = m_src->GetSubchannelData();
        if (!s) s = kZeroSub;
        // Needed even when the subchannel is not kept, because the pregaps found go into the track
        // table.
        DetectPregap(s, j);
        if (d)
            std::memcpy(sector, d, kDiscSectorBytes);
        else
            std::memset(sector, 0, kDiscSectorBytes);
        if (keep) std::memcpy(sector + kDiscSectorBytes, s, kDiscSubchannelBytes);

        if (AllZero(sector, n)) {
            m_map[size_t(j)] = kKviCode_Zero;
        } else {
            u16 code = kKviCode_Plain;
            const u8* rest = sector;
            u32 remaining = n;
            if (m_prePass && !m_candidates.empty()) {
                auto it = m_candidates.find(Util_Fnv1a64(sector, kDiscSectorBytes));
                if (it != m_candidates.end() && std::memcmp(it->second.bytes.data(), sector, kDiscSectorBytes) == 0) {
                    // The index starts at bit 7, so entry 3 adds 0x180. The bits below are free
                    // for the packed size of the subchannel, which is under 96.
                    code = u16(kKviCode_Dictionary | u32(it->second.index) << 7);
                    rest = sector + kDiscSectorBytes;
                    remaining = n - kDiscSectorBytes;
                }
            }
            // Nothing remains for a dictionary sector without subchannel; its map code alone
            // describes it.
            if (remaining) {
                const s32 p = Util_Deflate(packed, sizeof packed, rest, remaining, 9, -15);
                // Data that does not shrink is written raw, and the code then carries no size.
                if (p > 0 && u32(p) < remaining) {
                    code = u16(code | u32(p));
                    if (!Write(packed, u32(p), "writing a sector")) return false;
                } else if (!Write(rest, remaining, "writing a sector")) {
                    return false;
                }
            }
            m_map[size_t(j)] = code;
        }
        m_st.progress.store(j + 1);
    }
    return true;
}

bool CDiscWriterJob::Finish() {
    std::vector<u8> mapBytes(m_map.size() * 2);
    for (size_t i = 0; i < m_map.size(); ++i) {
        mapBytes[2 * i] = u8(m_map[i]);
        mapBytes[2 * i + 1] = u8(m_map[i] >> 8);
    }
    if (!SeekTo(m_mapPos, "seeking to the sector map") || !Write(mapBytes.data(), mapBytes.size(), "writing the sector map"))
        return false;
    // The first header was written before the dictionary was chosen, so its count and packed size
    // are filled in now. Without a pre-pass it is already right.
    if (m_prePass) {
        u8 raw[kKviHeaderBytes];
        Kvi_WriteHeader(raw, m_header);
        if (!SeekTo(m_headerPos, "seeking to the header") || !Write(raw, kKviHeaderBytes, "writing the header"))
            return false;
    }
    bool changed = false;
    for (const SPregapRecord& r : m_pregaps) {
        // The track number was read from the disc's subchannel and may lie outside the table.
        if (r.track < 1 || r.track > m_tracks.size()) continue;
        SKviTrack& t = m_tracks[size_t(r.track - 1)];
        // The run must begin before the track's start address and reach it. A run from 9850 closed
        // at 10000, with the track at 10000, gives a pregap of 150.
        if (r.start < t.startAddress && t.startAddress <= r.end) {
            t.pregap = u32(t.startAddress - r.start);
            changed = true;
        }
    }
    if (changed) {
        std::vector<u8> table;
        WriteTrackTable(table);
        if (!SeekTo(m_trackTablePos, "seeking to the track table") || !Write(table.data(), table.size(), "writing the track table"))
            return false;
    }
    return true;
}

bool CDiscWriterJob::Run() {
    m_src = m_st.source.get();
    m_out = m_st.output.get();
    m_prePass = g_discWriterHost.CompressionPrePass();
    if (!BuildTables()) return false;

    u8 raw[kKviHeaderBytes];
    Kvi_WriteHeader(raw, m_header);
    std::vector<u8> sessions(m_sessions.size() * kKviSessionBytes), tracks;
    for (size_t i = 0; i < m_sessions.size(); ++i) Kvi_WriteSession(&sessions[i * kKviSessionBytes], m_sessions[i]);
    WriteTrackTable(tracks);
    // Reserves the map's space, since the codes are known only after the sectors behind it have
    // been written.
    const std::vector<u8> placeholder(m_map.size() * 2, 0);
    m_headerPos = m_out->Tell();
    if (!Write(raw, kKviHeaderBytes, "writing the header") ||
        !Write(sessions.data(), sessions.size(), "writing the session table"))
        return false;
    m_trackTablePos = m_out->Tell();
    if (!Write(tracks.data(), tracks.size(), "writing the track table")) return false;
    m_mapPos = m_out->Tell();
    if (!Write(placeholder.data(), placeholder.size(), "writing the sector map")) return false;
    m_st.total.store(m_header.sectorCount);

    if (m_prePass) {
        if (!PrePass() || !ChooseDictionary()) return false;
        // The writing pass counts from zero again, so with a pre-pass the prompt's percentage runs
        // through twice.
        m_st.progress.store(0);
    }
    return WritingPass() && Finish();
}

}  // namespace

void DiscImg_WriterThread(SAppThread* record, void* user) {
    SDiscWriterState& st = *static_cast<SDiscWriterState*>(user);
    {
        // The inner block frees the job's map and candidates before the thread starts its wait
        // below.
        CDiscWriterJob job(st, record);
        if (job.Run()) st.finished.store(true);
    }
    if (st.failed.load() && st.output) {
        // Nothing of a failed job is kept: the partial file goes at once, not only when the
        // prompt is dismissed.
        st.output->Close();
        if (File_Exists(st.outputPath.c_str())) Plat_DeleteFile(st.outputPath.c_str());
    }
    // The job's file stays open until the prompt ends the job.
    while (!record->stop.load()) Plat_SleepMs(5);
}

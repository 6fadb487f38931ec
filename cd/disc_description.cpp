/*
 * Turns an image path into a checked disc description and derives further data from it:
 * synthesized subchannel blocks, missing lead-outs and the disc's hash. Loading picks a parser by
 * suffix and validates what it produced; the fill step sizes its tables by those counts, so it
 * belongs after that check. The hash pulls raw track bytes through a reader callback, so its steps
 * do not depend on where the bytes come from. Suffix tests and a list built on first use tell
 * which paths count as disc images.
 */
#include "cd/disc_description.h"

#include <cstring>
#include <cwctype>
#include <mutex>
#include <new>
#include <string>

#include "cd/disc_image.h"
#include "core/log.h"
#include "core/util.h"

bool SDiscDescription::LoadFromFile(const wchar_t* path) {
    if (!path) return false;
    bool ok = false;
    if (Disc_SuffixIs(path, L".cdi"))
        ok = Cdi_Parse(*this, path);
    else if (Disc_SuffixIs(path, L".cue"))
        ok = Cue_Parse(*this, path);
    else
        return false;
    // The parsers validate before building per-sector tables; this repeats the check for
    // any future parser that forgets.
    return ok && Disc_ValidateDescription(*this, path);
}

bool Disc_ValidateDescription(const SDiscDescription& desc, const wchar_t* path) {
    if (desc.sessions.empty() || desc.tracks.empty()) {
        Log_PrintW(kLog_Error, L"Disc image holds no session or no track: '%ls'\n", path);
        return false;
    }
    if (desc.tracks.size() > kDiscMaxTracks) {
        Log_PrintW(kLog_Error, L"Disc image holds more than %u tracks: '%ls'\n", kDiscMaxTracks, path);
        return false;
    }
    for (const SDiscTrack& t : desc.tracks) {
        const wchar_t* problem = nullptr;
        // The chain names only the first problem of a track. File indexes may be -1 for no file,
        // but the session index may not. The end address is summed in 64 bits, so it cannot wrap
        // past the limit; a track ending exactly at kDiscMaxSectors passes.
        if (t.sectorSize <= 0 || t.sectorSize > s32(kDiscSectorWithSubBytes))
            problem = L"an unsupported sector size";
        else if (t.session < 0 || size_t(t.session) >= desc.sessions.size())
            problem = L"a session index past the session table";
        else if (t.dataFile < -1 || t.dataFile >= s32(desc.dataFiles.size()))
            problem = L"a data file index past the file list";
        else if (t.subchannelFile < -1 || t.subchannelFile >= s32(desc.subchannelFiles.size()))
            problem = L"a subchannel file index past the file list";
        else if (t.sectorCount < 0 || t.startAddress < 0 || t.pregap < 0 ||
                 s64(t.startAddress) + t.sectorCount > kDiscMaxSectors)
            problem = L"a position outside the disc";
        if (problem) {
            Log_PrintW(kLog_Error, L"Track %d of '%ls' has %ls.\n", t.number, path, problem);
            return false;
        }
    }
    for (const SDiscSession& s : desc.sessions) {
        // An unknown lead-out of -1 passes here; Disc_FillTrackSubchannels can derive it from the
        // last track.
        if (s64(s.leadOut) > kDiscMaxSectors) {
            Log_PrintW(kLog_Error, L"A session of '%ls' ends outside the disc.\n", path);
            return false;
        }
    }
    return true;
}

void Disc_FillTrackSubchannels(SDiscDescription& desc) {
    for (SDiscTrack& t : desc.tracks) {
        if (t.subchannelFile != -1) continue;
        const u32 count = t.sectorCount > 0 ? u32(t.sectorCount) : 0;
        // The extra byte keeps the allocation non-empty for a track of no sectors;
        // subchannelBlocks tells how many blocks are usable.
        t.subchannel.reset(new u8[size_t(count) * kDiscSubchannelBytes + 1]);
        t.subchannelBlocks = count;
        // The INDEX field carries the session number plus one, not the track's index.
        for (u32 i = 0; i < count; ++i)
            CKorvaneCDImageBase::EncodeSubchannel(&t.subchannel[size_t(i) * kDiscSubchannelBytes], u32(t.number),
                                                  u32(t.session + 1), i, u32(t.startAddress) + i,
                                                  s64(i) < s64(t.pregap));
    }
    for (SDiscSession& s : desc.sessions) {
        if (s.leadOut >= 0) continue;
        for (const SDiscTrack& t : desc.tracks) {
            // The match is by track number, not list position, and the first hit wins. A last
            // track starting at 15000 with 3000 sectors gives a lead-out of 18000; without a match
            // it stays -1.
            if (t.number == s.lastTrack) {
                s.leadOut = t.startAddress + t.sectorCount;
                break;
            }
        }
    }
}

// Separators count like dots, so a dot in a folder name is not taken for an extension: "a.b/disc"
// yields "/disc". The result points into the caller's string.
const wchar_t* Disc_PathSuffix(const wchar_t* path) {
    const wchar_t* suffix = nullptr;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'.' || *p == L'/' || *p == L'\\') suffix = p;
    return suffix ? suffix : path;
}

// Only the path side is folded, so lowerSuffix must already be lower case. Both strings must end
// together: ".cue2" and ".cu" both fail against ".cue".
bool Disc_SuffixIs(const wchar_t* path, const wchar_t* lowerSuffix) {
    const wchar_t* s = Disc_PathSuffix(path);
    for (; *s && *lowerSuffix; ++s, ++lowerSuffix)
        if (wchar_t(std::towlower(wint_t(*s))) != *lowerSuffix) return false;
    return *s == 0 && *lowerSuffix == 0;
}

bool Disc_IsImagePath(const wchar_t* path) {
    return path && (Disc_SuffixIs(path, L".cdi") || Disc_SuffixIs(path, L".cue") || Disc_SuffixIs(path, L".korvimg"));
}

namespace {
std::vector<std::wstring> g_discExtensions;
std::once_flag g_discExtensionsOnce;
}  // namespace

void Disc_BuildExtensionList() {
    // The list is filled once, even with several threads asking, and not altered afterwards, which
    // keeps the pointers from Disc_GetExtension valid.
    std::call_once(g_discExtensionsOnce, [] {
        const wchar_t* text = L".cue;.cdi;.korvimg";
        std::wstring current;
        for (const wchar_t* p = text;; ++p) {
            const wchar_t c = *p;
            // The terminating zero acts as a separator too, so the last entry is stored before the
            // loop ends.
            if (c == 0 || c == L';' || c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') {
                if (!current.empty()) g_discExtensions.push_back(current);
                current.clear();
                if (c == 0) break;
            } else {
                current += c;
            }
        }
    });
}

u32 Disc_GetExtensionCount() {
    Disc_BuildExtensionList();
    return u32(g_discExtensions.size());
}

const wchar_t* Disc_GetExtension(u32 index) {
    Disc_BuildExtensionList();
    return index < g_discExtensions.size() ? g_discExtensions[index].c_str() : nullptr;
}

s64 Disc_ReadTrackBytes(u8* dst, const SDiscTrack* track, s64 back, s64 bytes, s64 max, void* user) {
    const SDiscDescription* desc = static_cast<const SDiscDescription*>(user);
    if (!desc || !track || track->dataFile < 0 || size_t(track->dataFile) >= desc->dataFiles.size()) return 0;
    CKorvaneFile* file = desc->dataFiles[size_t(track->dataFile)].get();
    // Reading starts back bytes before the track's offset, but not before the file: offset 352800
    // with back 2352 gives 350448, offset 0 gives 0.
    s64 position = s64(track->fileOffset) - back;
    if (position <= 0) position = 0;
    // The count becomes the smallest of the bytes left in the file, the bytes wanted and the room
    // in dst.
    s64 n = s64(track->fileSize) - position;
    if (bytes < n) n = bytes;
    if (max < n) n = max;
    if (n <= 0) return 0;
    if (!file->Seek(u64(position))) return 0;
    const s64 got = s64(file->Read(dst, u64(n)));
    file->Seek(0);
    return got;
}

namespace {
// Writes the low byte first whatever the host's byte order, so the hashed tables have one fixed
// layout.
void PutS32(u8* p, s32 v) {
    const u32 u = u32(v);
    p[0] = u8(u);
    p[1] = u8(u >> 8);
    p[2] = u8(u >> 16);
    p[3] = u8(u >> 24);
}
}  // namespace

bool Disc_ComputeHash(u64* outHash, u64* outDataBytes, FnDiscReadTrackBytes reader, void* user,
                      const SDiscDescription& desc, const std::vector<SDiscTrack>& tracks, u64 maxBytes) {
    if (desc.sessions.empty() || !reader) return false;
    // Used as a 1-based list position: 3 picks tracks[2]. A session without a track still holds
    // 999, which the range test rejects for shorter lists.
    const s64 n = desc.sessions.back().firstTrack;
    if (n <= 0 || u64(n - 1) >= tracks.size()) return false;

    u64 dataBytes = 0;
    for (const SDiscTrack& t : tracks) dataBytes += u64(s64(t.sectorCount) * s64(t.sectorSize));

    // The hashed track is the one at list position n - 1, whatever its number.
    const SDiscTrack& hashed = tracks[size_t(n - 1)];
    // Runs to the next track's start address if there is one, so a gap before that track is
    // included.
    const s64 length = u64(n) < tracks.size() ? s64(tracks[size_t(n)].startAddress) - hashed.startAddress
                                              : s64(hashed.sectorCount);

    // Three s32 per session and five per track: 2 sessions and 10 tracks need 224 bytes on top of
    // the data.
    const size_t tableBytes = 12 * desc.sessions.size() + 20 * tracks.size();
    u8* buffer = new (std::nothrow) u8[maxBytes + tableBytes];
    if (!buffer) {
        Log_Print(kLog_Error, "Out of memory hashing the disc.\n");
        return false;
    }
    // Passing one sector size as back starts the read a sector before the track's start address.
    const s64 g = reader(buffer, &hashed, hashed.sectorSize, s64(hashed.sectorSize) * length, s64(maxBytes), user);
    if (g <= 0 || u64(g) > maxBytes) {
        delete[] buffer;
        return false;
    }
    // Both trims keep a remainder. For 5000 zero bytes, k stops at 3976 and e then falls to 3976,
    // leaving one byte.
    s64 k = 0;
    while (k < g - 1024 && buffer[k] == 0) ++k;
    s64 e = g - 1;
    while (e > 2048 && e > k && buffer[e] == 0) --e;

    // The tables follow the last kept byte, over any trimmed zeros; e is below maxBytes, so they
    // fit.
    u8* out = buffer + e + 1;
    for (const SDiscSession& s : desc.sessions) {
        PutS32(out + 0, s.firstTrack);
        PutS32(out + 4, s.lastTrack);
        PutS32(out + 8, s.leadOut);
        out += 12;
    }
    for (const SDiscTrack& t : tracks) {
        PutS32(out + 0, t.startAddress);
        PutS32(out + 4, t.number);
        PutS32(out + 8, t.sectorSize);
        PutS32(out + 12, t.session);
        PutS32(out + 16, t.audio);
        out += 20;
    }
    *outHash = Util_Fnv1a64(buffer + k, u64(out - (buffer + k)));
    *outDataBytes = dataBytes;
    delete[] buffer;
    return true;
}

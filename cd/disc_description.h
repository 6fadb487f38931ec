#pragma once
// A disc kept in image files: its sessions, its tracks with their places in the data files,
// and the open data and subchannel files. Written by the cue-sheet and ".cdi" parsers, read
// by the Generic image, the disc hash and the converter to ".korvimg".
#include <memory>
#include <vector>

#include "core/file.h"
#include "core/types.h"

struct SDiscSession {
    s32 firstTrack = 999;  // 999 while the session has no track
    s32 lastTrack = 0;     // 0 while the session has no track
    s32 leadOut = -1;      // lead-out address; -1 while unknown
};

enum : u32 {
    // The 96 bytes after each 2352-byte sector are raw CD+G subcode whose R-W symbols are
    // still interleaved.
    kDiscTrackFlag_RawCdg = 1u << 0,
};

struct SDiscTrack {
    // The first five fields are the track's part of the disc hash.
    s32 startAddress = 0;  // address of the first data sector (INDEX 01)
    s32 number = 0;        // track number as the source gives it
    s32 sectorSize = 0;    // bytes per stored sector in the data file
    s32 session = 0;       // 0-based index into sessions
    s32 audio = 0;         // 1 audio, 0 data
    s32 sectorCount = 0;   // sectors from the start address to the end of the track
    s32 pregap = 0;        // frames given by PREGAP or INDEX 00 (the later one wins)
    s32 index1 = 0;        // frames from the start of the data file to INDEX 01
    s32 dataFile = -1;     // index into dataFiles
    s32 subchannelFile = -1;  // index into subchannelFiles
    u64 fileSize = 0;      // size of the data file
    u64 fileOffset = 0;    // byte offset of the sector at the start address
    u32 flags = 0;         // kDiscTrackFlag_*
    // 96 bytes per sector from the start address on, subchannelBlocks blocks.
    std::shared_ptr<u8[]> subchannel;
    u32 subchannelBlocks = 0;
};

struct SDiscDescription {
    std::vector<SDiscSession> sessions;
    std::vector<SDiscTrack> tracks;
    std::vector<std::shared_ptr<CKorvaneFile>> dataFiles;
    std::vector<std::shared_ptr<CKorvaneFile>> subchannelFiles;

    // ".cue" or ".cdi" (any case) by the path's suffix; false for any other suffix, for a
    // file that does not parse, and for a disc without a session or a track.
    bool LoadFromFile(const wchar_t* path);
};

// Highest address a disc image may use: well past the longest overburnt disc, low enough
// that per-sector tables of a hostile file stay small.
constexpr s64 kDiscMaxSectors = 0x200000;
// Tracks an image served from files may hold (the Generic image maps sectors to track
// indexes in bytes, 0xFF meaning none).
constexpr u32 kDiscMaxTracks = 255;

bool Cue_Parse(SDiscDescription& desc, const wchar_t* path);
bool Cdi_Parse(SDiscDescription& desc, const wchar_t* path);

// Checks what the image classes rely on before any per-sector table is built: at least one
// session and one track, at most kDiscMaxTracks tracks, sessions and files in range, sector
// sizes from 1 to 2448 bytes, no negative count, every track inside kDiscMaxSectors.
// Logs the reason (with the path) and answers false.
bool Disc_ValidateDescription(const SDiscDescription& desc, const wchar_t* path);

// Gives every track without a subchannel file a synthesized block per sector, and every
// session without a lead-out the end of its last track.
void Disc_FillTrackSubchannels(SDiscDescription& desc);

// ".cdi", ".cue" or ".korvimg", any case.
bool Disc_IsImagePath(const wchar_t* path);
// The suffix: from the last '.', '/' or '\' to the end; the whole path when it has none.
const wchar_t* Disc_PathSuffix(const wchar_t* path);
bool Disc_SuffixIs(const wchar_t* path, const wchar_t* lowerSuffix);

// The list of disc image extensions, built on first use from ".cue;.cdi;.korvimg".
void Disc_BuildExtensionList();
u32 Disc_GetExtensionCount();
// Null past the end.
const wchar_t* Disc_GetExtension(u32 index);

typedef s64 (*FnDiscReadTrackBytes)(u8* dst, const SDiscTrack* track, s64 back, s64 bytes, s64 max, void* user);

// The raw-byte reader of image files (user = the SDiscDescription).
s64 Disc_ReadTrackBytes(u8* dst, const SDiscTrack* track, s64 back, s64 bytes, s64 max, void* user);

constexpr u64 kDiscHashMaxBytesFile = 0x800000;
constexpr u64 kDiscHashMaxBytesDrive = 0x200000;

// The disc's 64-bit identity: FNV-1a over the first track of the last session (leading and
// trailing zeros trimmed) followed by the session and track tables. Save files rely on it,
// so every step is fixed.
bool Disc_ComputeHash(u64* outHash, u64* outDataBytes, FnDiscReadTrackBytes reader, void* user,
                      const SDiscDescription& desc, const std::vector<SDiscTrack>& tracks, u64 maxBytes);

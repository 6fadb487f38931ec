#pragma once
#include "core/host_only.h"
// Read-only archive container: one file carrying many data files under their paths
// relative to the program directory. Mounted archives serve reads through CKorvaneFile.
//
// Format (little-endian): a 32-byte header {u64 magic, u32 version 1, u32 entry count,
// u64 name-table offset, u64 name-table size (low 32 bits used)}, then the entry table of
// 24-byte SKorvArcEntry records, and a table of NUL-terminated UTF-8 names ('/' separators).
// Entry data is stored uncompressed anywhere in the file.
#include <memory>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/platform.h"
#include "core/types.h"

constexpr u64 kArc_Magic = 0x4E2C5D17A3F06B92ull;
constexpr u32 kArc_Version = 1;
constexpr u32 kArc_HeaderBytes = 32;
constexpr u32 kArc_EntryBytes = 24;

struct SKorvArcEntry {
    u32 nameOffset;
    u32 reserved;
    u64 dataOffset;
    u64 dataSize;
};
static_assert(sizeof(SKorvArcEntry) == kArc_EntryBytes, "archive entries are 24 bytes on disk");

struct SKorvArchive {
    u64 magic = 0;
    u32 version = 0;
    u32 entryCount = 0;
    u64 nameTableOffset = 0;
    u64 nameTableSize = 0;
    std::shared_ptr<SKorvArcEntry[]> entries;
    std::shared_ptr<CKorvaneFile> file;
    std::shared_ptr<u8[]> names;
    // Serialises the seek and the read of an entry on the shared archive file.
    SKorvCriticalSection lock;
};

// One child of a directory listing.
struct SKorvDirEntry {
    std::wstring path;  // the listed directory, one '/', then the child's name
    u32 nameStart;      // index in path where the child's own name begins
    u8 isDirectory;
};

// Mounts an archive; the last mounted archive wins for a path that several hold. An archive
// whose header, tables, names or entry data do not fit the file is refused whole (false,
// with the reason logged) and nothing of it stays mounted.
bool Arc_Mount(const wchar_t* path);
// Appends the children of dir found in the archives; atRoot is true when dir is exactly
// the program directory.
void Arc_ListDirectory(std::vector<SKorvDirEntry>& out, bool& atRoot, const wchar_t* dir);
void Arc_ReleaseArchive(SKorvArchive& archive);
void Arc_UnmountAll();

// --- Used by the file layer ---

u32 Arc_GetMountedCount();
// Looks up a path relative to the program directory ('/' separators); false when no
// archive holds it.
bool Arc_Lookup(const std::wstring& relPath, u32& archiveIndex, u32& entryIndex);
// The entry's size; false when the indices name no entry.
bool Arc_GetEntrySize(u32 archiveIndex, u32 entryIndex, u64& size);
// Reads from an entry at a position under the archive's lock; answers the bytes read.
u64 Arc_ReadEntry(u32 archiveIndex, u32 entryIndex, u64 position, void* buffer, u64 bytes);

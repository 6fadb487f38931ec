// Mounted read-only archives and the name map that the file layer looks paths up in.
#include "core/archive.h"

#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "core/log.h"
#include "core/text.h"

namespace {

// Where a mapped file lives: the position in g_archives and the entry within that archive. The
// indices hold until Arc_UnmountAll.
struct SArcIndex {
    u32 archiveIndex;
    u32 entryIndex;
};

// Mounting and unmounting happen on the main thread before other threads read files, so
// the list and the map take no lock; each archive's own lock guards its file.
std::vector<std::unique_ptr<SKorvArchive>> g_archives;
// Keys are entry names exactly as the archive spells them, so a lookup must match in case and
// slashes.
std::map<std::wstring, SArcIndex> g_nameMap;

// The top byte is made unsigned before the shift; as an int, a value of 0x80 or more would reach
// the sign bit.
u32 ReadLe32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }
u64 ReadLe64(const u8* p) { return ReadLe32(p) | (static_cast<u64>(ReadLe32(p + 4)) << 32); }

// Returns false in every case, so a caller can log and fail in one statement. One UTF-16 unit
// needs at most three UTF-8 bytes, hence the buffer size.
bool Refuse(const wchar_t* path, const char* reason) {
    char name[kKorvPathMax * 3];
    Str_Utf16ToUtf8Lossy(name, sizeof name, path ? path : L"");
    Log_Print(kLog_Error, "Archive %s refused: %s\n", name, reason);
    return false;
}

// Reads exactly 'bytes' at 'offset'; false on a short read.
bool ReadAt(CKorvaneFile& file, u64 offset, void* buffer, u64 bytes) {
    if (!file.Seek(offset)) return false;
    return bytes == 0 || file.Read(buffer, bytes) == bytes;
}

}  // namespace

// All reading and checking is done on local objects; g_archives and g_nameMap change only after
// the last check, so a refused archive leaves no trace in them.
bool Arc_Mount(const wchar_t* path) {
    auto file = std::make_shared<CKorvaneFile>();
    file->Open(path, kFileMode_Read);
    if (!file->IsOpen()) return Refuse(path, "the file cannot be opened");
    const u64 fileSize = file->GetSize();
    if (fileSize < kArc_HeaderBytes) return Refuse(path, "shorter than its header");

    u8 header[kArc_HeaderBytes];
    if (!ReadAt(*file, 0, header, sizeof header)) return Refuse(path, "the header cannot be read");
    auto archive = std::make_unique<SKorvArchive>();
    archive->magic = ReadLe64(header + 0);
    archive->version = ReadLe32(header + 8);
    archive->entryCount = ReadLe32(header + 12);
    archive->nameTableOffset = ReadLe64(header + 16);
    archive->nameTableSize = ReadLe64(header + 24);
    if (archive->magic != kArc_Magic) return Refuse(path, "not an archive (wrong magic)");
    if (archive->version != kArc_Version) return Refuse(path, "unsupported version");

    // Every table must lie inside the file before anything is allocated for it.
    const u32 count = archive->entryCount;
    // The product is formed in 64 bits so that a large count cannot wrap and pass the test below.
    const u64 tableBytes = static_cast<u64>(count) * kArc_EntryBytes;
    if (tableBytes > fileSize - kArc_HeaderBytes) return Refuse(path, "the entry table runs past the end");
    const u64 namesOffset = archive->nameTableOffset;
    const u32 namesSize = static_cast<u32>(archive->nameTableSize);  // only the low 32 bits count
    // Comparing with the space left avoids a sum that could wrap: in a 1000-byte file, offset 900
    // leaves 100, so a size of 200 is refused.
    if (namesOffset > fileSize || namesSize > fileSize - namesOffset)
        return Refuse(path, "the name table runs past the end");

    // At least one element is allocated, so a null pointer here means lack of memory and not an
    // empty table.
    std::shared_ptr<SKorvArcEntry[]> entries(new (std::nothrow) SKorvArcEntry[count ? count : 1]);
    std::shared_ptr<u8[]> names(new (std::nothrow) u8[namesSize ? namesSize : 1]);
    std::vector<u8> raw;
    try {
        raw.resize(static_cast<size_t>(tableBytes));
    } catch (const std::bad_alloc&) {
        return Refuse(path, "out of memory for its tables");
    }
    if (!entries || !names) return Refuse(path, "out of memory for its tables");
    if (!ReadAt(*file, kArc_HeaderBytes, raw.data(), tableBytes)) return Refuse(path, "the entry table cannot be read");
    if (!ReadAt(*file, namesOffset, names.get(), namesSize)) return Refuse(path, "the name table cannot be read");

    // Check every entry and convert its name before anything is mounted.
    std::vector<std::pair<std::wstring, u32>> mapped;
    mapped.reserve(count);
    std::vector<wchar_t> wide(kKorvPathMax);
    for (u32 i = 0; i < count; ++i) {
        const u8* r = raw.data() + static_cast<size_t>(i) * kArc_EntryBytes;
        SKorvArcEntry& e = entries[i];
        e.nameOffset = ReadLe32(r + 0);
        e.reserved = ReadLe32(r + 4);
        e.dataOffset = ReadLe64(r + 8);
        e.dataSize = ReadLe64(r + 16);
        if (e.nameOffset >= namesSize) return Refuse(path, "a name offset lies outside the name table");
        const u8* name = names.get() + e.nameOffset;
        // Arc_ListDirectory later runs string functions on these bytes, so the terminator must lie
        // inside the table.
        if (!std::memchr(name, 0, namesSize - e.nameOffset)) return Refuse(path, "a name has no terminating NUL");
        if (!name[0]) return Refuse(path, "an entry has an empty name");
        if (!Str_Utf8ToUtf16N(wide.data(), wide.size(), reinterpret_cast<const char*>(name)))
            return Refuse(path, "a name is not valid UTF-8 or too long");
        // The offset is tested first so the subtraction cannot wrap. Arc_ReadEntry relies on this
        // range and does not compare with the file size again.
        if (e.dataOffset > fileSize || e.dataSize > fileSize - e.dataOffset)
            return Refuse(path, "entry data runs past the end");
        mapped.emplace_back(std::wstring(wide.data()), i);
    }

    // Taken before the push, this is the position the archive will have.
    const u32 index = static_cast<u32>(g_archives.size());
    archive->entries = std::move(entries);
    archive->names = std::move(names);
    archive->file = std::move(file);
    // The lock is made only once no refusal can follow; Arc_ReleaseArchive deletes it.
    Plat_InitCriticalSection(&archive->lock);
    g_archives.push_back(std::move(archive));
    // Later entries and later archives replace earlier mappings of the same path.
    for (auto& m : mapped) g_nameMap[std::move(m.first)] = SArcIndex{index, m.second};
    return true;
}

// Appends the direct children of dir to out without clearing it. With the program folder "C:/app/"
// and dir "C:/app/data", the entry "data/maps/a.bin" matches "data/" and yields "C:/app/data/maps"
// as a directory.
void Arc_ListDirectory(std::vector<SKorvDirEntry>& out, bool& atRoot, const wchar_t* dir) {
    atRoot = false;
    if (g_archives.empty() || !dir) return;
    const wchar_t* exeDir = File_GetExeDir();
    const size_t exeLen = std::wcslen(exeDir);
    if (exeLen == 0 || std::wcsncmp(dir, exeDir, exeLen) != 0) return;
    std::wstring stripped(dir);
    // Compared before trailing slashes are removed, so it is true only when dir equals the program
    // folder exactly as File_GetExeDir gives it.
    atRoot = stripped.size() == exeLen;
    while (!stripped.empty() && (stripped.back() == L'/' || stripped.back() == L'\\')) stripped.pop_back();
    // Stripping can make the root shorter than exeLen, which substr would reject by throwing; the
    // root gives an empty relative path, which matches every entry.
    std::wstring relWide = stripped.size() > exeLen ? stripped.substr(exeLen) : std::wstring();
    for (wchar_t& c : relWide)
        if (c == L'\\') c = L'/';
    std::string rel;
    if (!Str_WStringToUtf8(rel, relWide)) return;
    // The closing slash keeps "data" from matching "database/x".
    if (!rel.empty()) rel.push_back('/');
    const std::wstring prefix = stripped + L"/";
    const u32 nameStart = static_cast<u32>(prefix.size());

    std::set<std::string> seen;
    // Newest archive first: the first hit for a name wins, in line with later archives replacing
    // earlier ones in g_nameMap.
    for (size_t a = g_archives.size(); a-- > 0;) {
        const SKorvArchive& arc = *g_archives[a];
        for (u32 i = 0; i < arc.entryCount; ++i) {
            const char* name = reinterpret_cast<const char*>(arc.names.get() + arc.entries[i].nameOffset);
            if (std::strncmp(name, rel.c_str(), rel.size()) != 0) continue;
            const char* child = name + rel.size();
            while (*child == '/') ++child;
            // A further slash means the child is a directory, listed once however many files lie
            // below it.
            const char* end = std::strchr(child, '/');
            const size_t childLen = end ? static_cast<size_t>(end - child) : std::strlen(child);
            // An entry named like the directory itself, such as "data/", leaves no child name.
            if (childLen == 0) continue;
            std::string childName(child, childLen);
            if (!seen.insert(childName).second) continue;
            std::wstring childWide;
            Str_Utf8ToWString(childWide, childName);
            out.push_back(SKorvDirEntry{prefix + childWide, nameStart, static_cast<u8>(end ? 1 : 0)});
        }
    }
}

// No other thread may still be reading from the archive, since its lock is deleted first.
void Arc_ReleaseArchive(SKorvArchive& archive) {
    Util_DeleteCriticalSection(&archive.lock);
    archive.entries.reset();
    archive.names.reset();
    archive.file.reset();
    archive.entryCount = 0;
}

// Index pairs obtained from Arc_Lookup must not be used after this; a later mount reuses the same
// numbers.
void Arc_UnmountAll() {
    for (auto& a : g_archives) Arc_ReleaseArchive(*a);
    g_archives.clear();
    g_nameMap.clear();
}

u32 Arc_GetMountedCount() { return static_cast<u32>(g_archives.size()); }

// The two outputs are left untouched when the path is not mapped.
bool Arc_Lookup(const std::wstring& relPath, u32& archiveIndex, u32& entryIndex) {
    auto it = g_nameMap.find(relPath);
    if (it == g_nameMap.end()) return false;
    archiveIndex = it->second.archiveIndex;
    entryIndex = it->second.entryIndex;
    return true;
}

bool Arc_GetEntrySize(u32 archiveIndex, u32 entryIndex, u64& size) {
    if (archiveIndex >= g_archives.size()) return false;
    const SKorvArchive& arc = *g_archives[archiveIndex];
    if (entryIndex >= arc.entryCount) return false;
    size = arc.entries[entryIndex].dataSize;
    return true;
}

// Returns the bytes read; 0 also stands for a bad index, a failed seek or a position at or past
// the entry's end.
u64 Arc_ReadEntry(u32 archiveIndex, u32 entryIndex, u64 position, void* buffer, u64 bytes) {
    if (archiveIndex >= g_archives.size()) return 0;
    SKorvArchive& arc = *g_archives[archiveIndex];
    if (entryIndex >= arc.entryCount) return 0;
    const SKorvArcEntry& e = arc.entries[entryIndex];
    // Readers of one archive share a single file position, so the seek and the read must happen
    // under one hold of the lock.
    SKorvLockGuard guard(&arc.lock);
    if (position >= e.dataSize) return 0;
    // Clips the request to the entry without forming position + bytes, which could overflow: size
    // 1000, position 900 and 200 bytes asked give 100.
    const u64 n = bytes < e.dataSize - position ? bytes : e.dataSize - position;
    if (!arc.file->Seek(e.dataOffset + position)) return 0;
    return arc.file->Read(buffer, n);
}

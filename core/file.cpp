// The virtual file layer: disk files and entries of mounted archives behind one file object.
#include "core/file.h"

#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "core/archive.h"

// --- CKorvaneFile ---

CKorvaneFile::CKorvaneFile(CKorvaneFile&& other) noexcept
    : m_mode(other.m_mode), m_handle(other.m_handle), m_pos(other.m_pos), m_lastWrite(other.m_lastWrite) {
    // With both pointers cleared, a later Close on the source neither closes the stream nor
    // deletes the position record, which now belong to this object.
    other.m_handle = nullptr;
    other.m_pos = nullptr;
}

CKorvaneFile& CKorvaneFile::operator=(CKorvaneFile&& other) noexcept {
    if (this != &other) {
        // What this object held is released before its pointers are overwritten. The self check
        // above matters here: without it, assigning a file to itself would close it.
        Close();
        m_mode = other.m_mode;
        m_handle = std::exchange(other.m_handle, nullptr);
        m_pos = std::exchange(other.m_pos, nullptr);
        m_lastWrite = other.m_lastWrite;
    }
    return *this;
}

// The outcome is read through IsOpen: every early failure leaves both pointers null. For reads an
// archive entry takes precedence over a disk file of the same path, while the other modes go
// straight to disk.
void CKorvaneFile::Open(const wchar_t* path, u32 mode) {
    Close();
    m_mode = mode;
    m_lastWrite = false;
    if (!path || mode > kFileMode_Update) return;
    if (mode == kFileMode_Read && Arc_GetMountedCount() > 0) {
        // A path under the program directory may name an archive entry: the rest of the
        // path, with '/' separators, is looked up exactly as the archive spells it.
        const wchar_t* dir = File_GetExeDir();
        const size_t dirLen = std::wcslen(dir);
        // The match is case-sensitive and exact, so any other spelling of the directory goes to
        // disk. With the directory C:\app\, the path C:\app\data\a.bin is looked up as data/a.bin.
        if (dirLen > 0 && std::wcsncmp(path, dir, dirLen) == 0) {
            std::wstring rel(path + dirLen);
            for (wchar_t& c : rel)
                if (c == L'\\') c = L'/';
            u32 archiveIndex = 0, entryIndex = 0;
            if (Arc_Lookup(rel, archiveIndex, entryIndex)) {
                m_pos = new SKorvArcFilePos{archiveIndex, entryIndex, 0};
                return;
            }
        }
    }
    // Indexed directly by mode, so the order must follow the numeric values of the kFileMode
    // constants; the range check at the top guards the index.
    static const char* const kModes[] = {"rb", "wb", "r+b"};
    m_handle = Plat_FileOpen(path, kModes[mode]);
    // An update stream starts at the end of the file. If it can't be positioned there, the open
    // counts as failed.
    if (m_handle && mode == kFileMode_Update && !Plat_FileSeek(m_handle, 0, SEEK_END)) {
        Plat_FileClose(m_handle);
        m_handle = nullptr;
    }
}

bool CKorvaneFile::IsOpen() const {
    // Once the mounted count drops to this index or below, the file reports closed although its
    // position record still exists.
    if (m_pos) return m_pos->archiveIndex < Arc_GetMountedCount();
    return m_handle != nullptr;
}

u64 CKorvaneFile::Read(void* buffer, u64 bytes) {
    if (!buffer || bytes == 0) return 0;
    if (m_pos) {
        const u64 n = Arc_ReadEntry(m_pos->archiveIndex, m_pos->entryIndex, m_pos->position, buffer, bytes);
        // Advancing by the bytes delivered, not those requested, keeps the position right after a
        // short read.
        m_pos->position += n;
        return n;
    }
    if (!m_handle || m_mode == kFileMode_Write) return 0;
    // stdio needs a positioning call between a write and a read on an update stream.
    if (m_lastWrite) {
        Plat_FileSeek(m_handle, 0, SEEK_CUR);
        m_lastWrite = false;
    }
    return Plat_FileRead(m_handle, buffer, bytes);
}

u64 CKorvaneFile::Write(const void* data, u64 bytes) {
    if (m_pos || !m_handle || m_mode == kFileMode_Read || (!data && bytes)) return 0;
    // The opposite turn, from reading to writing, needs a positioning call too. Consecutive writes
    // skip it because m_lastWrite is already set.
    if (!m_lastWrite && m_mode == kFileMode_Update) Plat_FileSeek(m_handle, 0, SEEK_CUR);
    m_lastWrite = true;
    return Plat_FileWrite(m_handle, data, bytes);
}

// For an archive entry any offset is accepted without a check against the entry's size. For a disk
// file, offsets above INT64_MAX are refused because the cast would make them negative.
bool CKorvaneFile::Seek(u64 offset) {
    if (m_pos) {
        m_pos->position = offset;
        return true;
    }
    if (!m_handle || offset > static_cast<u64>(INT64_MAX)) return false;
    m_lastWrite = false;
    return Plat_FileSeek(m_handle, static_cast<s64>(offset), SEEK_SET);
}

u64 CKorvaneFile::Tell() const {
    if (m_pos) return m_pos->position;
    if (!m_handle) return 0;
    const s64 pos = Plat_FileTell(m_handle);
    return pos < 0 ? 0 : static_cast<u64>(pos);
}

u64 CKorvaneFile::GetSize() const {
    if (m_pos) {
        u64 size = 0;
        return Arc_GetEntrySize(m_pos->archiveIndex, m_pos->entryIndex, size) ? size : 0;
    }
    if (!m_handle) return 0;
    // The size is measured by moving the stream to its end and back, so another thread must not
    // use the same object meanwhile.
    const s64 pos = Plat_FileTell(m_handle);
    if (pos < 0 || !Plat_FileSeek(m_handle, 0, SEEK_END)) return 0;
    const s64 end = Plat_FileTell(m_handle);
    Plat_FileSeek(m_handle, pos, SEEK_SET);
    return end < 0 ? 0 : static_cast<u64>(end);
}

// Only closing a disk stream can answer false. With an archive entry or nothing open the answer is
// true, so repeated calls do no harm.
bool CKorvaneFile::Close() {
    bool ok = true;
    if (m_handle) ok = Plat_FileClose(m_handle);
    m_handle = nullptr;
    delete m_pos;
    m_pos = nullptr;
    m_lastWrite = false;
    return ok;
}

// --- Paths ---

const wchar_t* File_GetExeDir() {
    struct SExeDir {
        wchar_t path[kKorvPathMax];
        u32 length;
        SExeDir() {
            path[0] = 0;
            // Walks back from the end to just after the last separator: for C:\app\tool.exe, n
            // falls from 15 to 7, leaving C:\app\.
            u32 n = Plat_GetProgramPath(path, kKorvPathMax);
            while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') --n;
            path[n] = 0;  // keep the separator; without one the directory is empty
            length = n;
        }
    };
    static const SExeDir dir;  // computed once, on first use
    return dir.path;
}

// dst must have room for kKorvPathMax characters. On failure it is left unchanged, since the
// length is checked before anything is written.
bool File_AppendPath(wchar_t* dst, const wchar_t* tail) {
    if (!dst || !tail) return false;
    const size_t len = std::wcslen(dst);
    const bool needSep = len > 0 && dst[len - 1] != L'\\' && dst[len - 1] != L'/';
    const size_t tailLen = std::wcslen(tail);
    // Using >= reserves the place of the terminator.
    if (len + (needSep ? 1 : 0) + tailLen >= kKorvPathMax) return false;
    size_t at = len;
    if (needSep) dst[at++] = L'\\';
    std::wmemcpy(dst + at, tail, tailLen);
    dst[at + tailLen] = 0;
    return true;
}

s32 File_ToBackslashes(wchar_t* path) {
    for (; path && *path; ++path)
        if (*path == L'/') *path = L'\\';
    return 0;
}

bool File_MakeExePath(wchar_t* dst, const wchar_t* relPath) {
    if (!dst) return false;
    dst[0] = 0;
    const wchar_t* dir = File_GetExeDir();
    const size_t dirLen = std::wcslen(dir);
    std::wmemcpy(dst, dir, dirLen + 1);
    // A null relPath yields the program directory itself. On overflow dst is emptied, so the bare
    // directory is not left behind as if it were the result.
    if (!File_AppendPath(dst, relPath ? relPath : L"")) {
        dst[0] = 0;
        return false;
    }
    File_ToBackslashes(dst);
    return true;
}

// --- Whole files ---

u64 File_ReadAll(void* buffer, u64 maxBytes, const wchar_t* path) {
    // A missing file, an empty one and a failed read all answer 0.
    CKorvaneFile f;
    f.Open(path, kFileMode_Read);
    if (!f.IsOpen()) return 0;
    const u64 size = f.GetSize();
    const u64 want = size < maxBytes ? size : maxBytes;
    return want ? f.Read(buffer, want) : 0;
}

u64 File_WriteAll(const void* data, u64 bytes, const wchar_t* path) {
    if (!path || !path[0] || (!data && bytes)) return 0;
    // Write beside the target, then replace it in one step: a failed or interrupted write
    // never leaves a cut-off file where the old one was.
    static const wchar_t kTempSuffix[] = L".korvtmp";
    const size_t len = std::wcslen(path);
    // The array size counts the terminator, so the suffix takes 9 places: 8 characters and the
    // final null.
    if (len + (sizeof kTempSuffix / sizeof kTempSuffix[0]) > kKorvPathMax) return 0;
    std::wstring temp(path);
    temp += kTempSuffix;
    FILE* f = Plat_FileOpen(temp.c_str(), "wb");
    if (!f) return 0;
    bool ok = Plat_FileWrite(f, data, bytes) == bytes;
    // The call stands left of && so that flush and close run even after a failed write; the rename
    // below has ok first, so a failure skips it and keeps the old target.
    ok = Plat_FileFlushToDisk(f) && ok;
    ok = Plat_FileClose(f) && ok;
    ok = ok && Plat_RenameReplace(temp.c_str(), path);
    if (!ok) {
        Plat_DeleteFile(temp.c_str());
        return 0;
    }
    // A successful write of zero bytes also answers 0, the same as a failure.
    return bytes;
}

u64 File_GetSize(const wchar_t* path) {
    CKorvaneFile f;
    f.Open(path, kFileMode_Read);
    return f.IsOpen() ? f.GetSize() : 0;
}

// Tests by opening for reading, so archive entries count, and a disk file that can't be opened is
// reported as absent.
bool File_Exists(const wchar_t* path) {
    CKorvaneFile f;
    f.Open(path, kFileMode_Read);
    return f.IsOpen();
}

bool File_IsDirectory(const wchar_t* path) {
    if (!path) return false;
    if (Arc_GetMountedCount() > 0) {
        std::vector<SKorvDirEntry> entries;
        bool atRoot = false;
        Arc_ListDirectory(entries, atRoot, path);
        // The program directory counts even when the archives list no children for it; any other
        // directory needs at least one child there, or must exist on disk.
        if (atRoot || !entries.empty()) return true;
    }
    return Plat_IsDirectory(path);
}

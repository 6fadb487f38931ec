#pragma once
#include "core/host_only.h"
// The virtual file layer: every file the program reads goes through CKorvaneFile, which
// serves a path under the program directory from a mounted archive when one holds it and
// from the disk otherwise. Writing always goes to the disk.
#include <cstdio>

#include "core/platform.h"
#include "core/types.h"

enum : u32 {
    kFileMode_Read = 0,    // "rb"; archive entries included
    kFileMode_Write = 1,   // "wb": creates or truncates
    kFileMode_Update = 2,  // "r+b": must exist; positioned at the end
};

// Makes a CKorvaneFile an archive entry: which archive, which entry, where in the entry.
struct SKorvArcFilePos {
    u32 archiveIndex;
    u32 entryIndex;
    u64 position;
};

class CKorvaneFile {
public:
    CKorvaneFile() = default;
    ~CKorvaneFile() { Close(); }
    CKorvaneFile(const CKorvaneFile&) = delete;
    CKorvaneFile& operator=(const CKorvaneFile&) = delete;
    CKorvaneFile(CKorvaneFile&& other) noexcept;
    CKorvaneFile& operator=(CKorvaneFile&& other) noexcept;

    // Fills the object; test the result with IsOpen. Any file already open is closed first.
    void Open(const wchar_t* path, u32 mode);
    bool IsOpen() const;
    // Bytes read: 0 at the end, on error, unopened, or opened for writing only.
    u64 Read(void* buffer, u64 bytes);
    // Bytes written: only disk files opened for Write or Update write.
    u64 Write(const void* data, u64 bytes);
    // Absolute position from the start. False when the position cannot be set.
    bool Seek(u64 offset);
    u64 Tell() const;
    // Size in bytes; the position is left unchanged. 0 for an unopened file.
    u64 GetSize() const;
    // Closes the handle; false when closing a written disk file reported an error.
    bool Close();

    bool IsArchiveEntry() const { return m_pos != nullptr; }
    u32 GetMode() const { return m_mode; }

private:
    u32 m_mode = kFileMode_Read;
    FILE* m_handle = nullptr;
    SKorvArcFilePos* m_pos = nullptr;
    bool m_lastWrite = false;  // an update stream needs a seek between a write and a read
};

// The program directory with its trailing separator (empty when it cannot be found).
const wchar_t* File_GetExeDir();
// dst = program directory + relative path, every '/' turned into '\'. dst holds
// kKorvPathMax characters; false (dst empty) when the result would not fit.
bool File_MakeExePath(wchar_t* dst, const wchar_t* relPath);
// Appends tail with exactly one '\' between, unless dst is empty or already ends in a
// separator. dst holds kKorvPathMax characters; false (dst unchanged) when it would not fit.
bool File_AppendPath(wchar_t* dst, const wchar_t* tail);
// Turns every '/' into '\' in place; answers 0.
s32 File_ToBackslashes(wchar_t* path);

// Reads min(size, maxBytes) bytes of the file (archives included); 0 when it cannot be opened.
u64 File_ReadAll(void* buffer, u64 maxBytes, const wchar_t* path);
// Writes the whole file: the data goes to a temporary file beside the target, which
// replaces the target only when it was written and closed completely. Answers the bytes
// written, 0 on any failure (the old file is then left as it was). Never writes to an archive.
u64 File_WriteAll(const void* data, u64 bytes, const wchar_t* path);
// Size of a file that opens for reading (archives included); 0 otherwise.
u64 File_GetSize(const wchar_t* path);
// True when the path opens for reading, from the disk or from an archive.
bool File_Exists(const wchar_t* path);
bool File_IsDirectory(const wchar_t* path);

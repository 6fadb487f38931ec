#pragma once
#include "core/host_only.h"
// Whole-file writes that never destroy the old file: the bytes go to "<target>.tmp", every write, the
// flush and the close are checked, and only a complete temporary file replaces the target.
#include <vector>

#include "core/types.h"

struct SKorvWriteChunk {
    const void* data;
    u64 bytes;
};

// Writes the chunks in order as the new content of 'path'. True only when the whole file reached the
// disk and replaced the target; on failure the old file is untouched and the temporary file removed.
bool File_WriteWholeSafely(const wchar_t* path, const SKorvWriteChunk* chunks, u32 count);
inline bool File_WriteWholeSafely(const wchar_t* path, const std::vector<u8>& bytes) {
    SKorvWriteChunk c{bytes.data(), bytes.size()};
    return File_WriteWholeSafely(path, &c, 1);
}

// Reads a whole disk or archive file; false when it cannot be opened, read whole, or is above maxBytes.
bool File_ReadWhole(const wchar_t* path, std::vector<u8>* out, u64 maxBytes);

/*
 * Writes chunk lists through a temporary file and reads whole files under a size cap; in the
 * writer one failed step skips the rest up to the close, and the temporary file is deleted.
 */
#include "app/state/safe_write.h"

#include <string>

#include "core/file.h"
#include "core/platform.h"

bool File_WriteWholeSafely(const wchar_t* path, const SKorvWriteChunk* chunks, u32 count) {
    if (!path || !*path) return false;
    const std::wstring tmp = std::wstring(path) + L".tmp";
    FILE* f = Plat_FileOpen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (u32 i = 0; ok && i < count; i++) {
        if (chunks[i].bytes && Plat_FileWrite(f, chunks[i].data, chunks[i].bytes) != chunks[i].bytes) ok = false;
    }
    // The data must reach the disk before the rename, or a power loss could leave the target
    // incomplete.
    if (ok) ok = Plat_FileFlushToDisk(f);
    if (!Plat_FileClose(f)) ok = false;
    if (ok) ok = Plat_RenameReplace(tmp.c_str(), path);
    if (!ok) Plat_DeleteFile(tmp.c_str());
    return ok;
}

bool File_ReadWhole(const wchar_t* path, std::vector<u8>* out, u64 maxBytes) {
    out->clear();
    CKorvaneFile f;
    f.Open(path, kFileMode_Read);
    if (!f.IsOpen()) return false;
    const u64 size = f.GetSize();
    if (size > maxBytes) return false;
    out->resize(size);
    if (size && f.Read(out->data(), size) != size) {
        out->clear();
        return false;
    }
    return true;
}

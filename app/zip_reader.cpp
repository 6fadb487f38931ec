// ZIP archive reader for cartridge images.
#include "app/zip_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/compress.h"
#include "core/log.h"

namespace {

u16 Le16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
u32 Le32(const u8* p) { return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
                               (static_cast<u32>(p[3]) << 24); }

// Needs a length of at least 4, or the index wraps below the name; the caller tests nameLength > 3
// before calling. Only A to Z are folded, so "GAME.J64" matches ".j64".
bool HasCartExtension(const u8* name, u32 length) {
    static const char* const kExtensions[] = {".j64", ".cof", ".rom", ".jag", ".abs"};
    char tail[5] = {};
    for (u32 k = 0; k < 4; ++k) {
        const u8 c = name[length - 4 + k];
        tail[k] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    for (const char* e : kExtensions)
        if (std::memcmp(tail, e, 4) == 0) return true;
    return false;
}

// The end-of-central-directory record, searched backwards over the longest possible comment.
s64 FindEndRecord(const u8* file, u64 size) {
    // The caller has already rejected sizes of 22 or less, so this subtraction cannot wrap.
    const u64 limit = std::min<u64>(size - kZipEndRecordSize, kZipMaxCommentSearch);
    // i is the distance back from the end of the file. It starts at 22, where a record without a
    // comment sits, and stops at 65557, which is 22 plus the longest comment of 65535 bytes.
    for (u64 i = kZipEndRecordSize; i < limit; ++i) {
        const u8* rec = file + (size - i);
        // The signature bytes can also turn up by chance, so the entry count for this disk must
        // equal the total count too. This also turns down archives split over several disks whose
        // counts differ.
        if (Le32(rec) == kZipEndRecordMagic && Le16(rec + 8) == Le16(rec + 10)) return static_cast<s64>(size - i);
    }
    return -1;
}

// Reads one candidate entry; false moves on to the next one.
bool ReadEntry(const u8* file, u64 size, const u8* entry, const wchar_t* name, std::unique_ptr<u8[]>* image,
               u32* imageSize) {
    // Method and sizes come from the central directory entry, because a local header may hold zero
    // sizes when the archive was written as a stream. The outputs are set only on success, so a
    // failed entry leaves them untouched for the next candidate.
    const u16 method = Le16(entry + 10);
    const u32 packed = Le32(entry + 20);
    const u32 unpacked = Le32(entry + 24);
    const u64 local = Le32(entry + 42);
    if (local + kZipLocalHeaderSize > size) {
        Log_PrintW(kLog_Warning, L"ZIP archive %ls: local header past the end of the file\n", name);
        return false;
    }
    const u8* lh = file + local;
    if (Le32(lh) != kZipLocalHeaderMagic) {
        Log_PrintW(kLog_Warning, L"ZIP archive %ls: damaged local header at 0x%llX\n", name,
                   static_cast<unsigned long long>(local));
        return false;
    }
    // The local header's own name and extra lengths are used, since its extra field can differ in
    // length from the central one. With local at 0, an 8-byte name and no extra field, the data
    // starts at 38.
    const u64 dataStart = local + kZipLocalHeaderSize + Le16(lh + 26) + Le16(lh + 28);
    // Checking dataStart first keeps size - dataStart from wrapping.
    if (dataStart > size || packed > size - dataStart) {
        Log_PrintW(kLog_Warning, L"ZIP archive %ls: entry data past the end of the file\n", name);
        return false;
    }
    const u8* data = file + dataStart;
    // A stored entry is copied as it is, and its packed size becomes the image size.
    if (method == 0) {
        std::unique_ptr<u8[]> copy(new (std::nothrow) u8[packed]);
        if (!copy) return false;
        std::memcpy(copy.get(), data, packed);
        *image = std::move(copy);
        *imageSize = packed;
        return true;
    }
    // This bound comes before the allocation, so a false size in the directory cannot request a
    // huge buffer. It also keeps unpacked + 1 from overflowing.
    if (unpacked == 0 || unpacked > kZipMaxImageBytes) {
        Log_PrintW(kLog_Warning, L"ZIP archive %ls: entry size %u outside 1 to %u bytes\n", name, unpacked,
                   static_cast<u32>(kZipMaxImageBytes));
        return false;
    }
    // One byte of room beyond the stated size shows a stream that would produce more than it claims.
    std::unique_ptr<u8[]> out(new (std::nothrow) u8[static_cast<size_t>(unpacked) + 1]);
    if (!out) return false;
    u32 produced = 0;
    const s32 rc = Util_Inflate(out.get(), data, packed, unpacked + 1, -15, &produced);
    // The exact comparison refuses short streams as well as long ones: for a stated 1000 bytes,
    // both 999 and 1001 produced bytes fail.
    if (rc != 0 || produced != unpacked) {
        Log_PrintW(kLog_Warning, L"ZIP archive %ls: entry does not inflate to its stated %u bytes\n", name, unpacked);
        return false;
    }
    *image = std::move(out);
    *imageSize = unpacked;
    return true;
}

}  // namespace

EZipResult Zip_ExtractCartImage(const u8* file, u64 size, const wchar_t* name, std::unique_ptr<u8[]>* image,
                                u32* imageSize) {
    // The file has to begin with a local header, so an archive with other data in front of it is
    // reported as no archive.
    if (!file || size <= kZipEndRecordSize || Le32(file) != kZipLocalHeaderMagic) return kZip_NotArchive;
    const s64 end = FindEndRecord(file, size);
    if (end < 0) return kZip_NotArchive;
    const u8* rec = file + end;
    const u64 dirSize = Le32(rec + 12);
    const u64 dirOffset = Le32(rec + 16);
    if (dirSize == 0) {
        Log_PrintW(kLog_Warning, L"ZIP archive %ls: empty central directory\n", name);
        return kZip_NoImage;
    }
    if (dirOffset > size || dirSize > size - dirOffset) {
        Log_PrintW(kLog_Error, L"ZIP archive %ls: central directory past the end of the file\n", name);
        return kZip_NoImage;
    }
    const u64 dirEnd = dirOffset + dirSize;
    u64 pos = dirOffset;
    // Positions are 64-bit, so adding header and name lengths to 32-bit offsets cannot wrap. Fewer
    // than 46 bytes left in the directory end the walk.
    while (pos + kZipCentralHeaderSize <= dirEnd) {
        const u8* entry = file + pos;
        if (Le32(entry) != kZipCentralHeaderMagic) {
            Log_PrintW(kLog_Error, L"ZIP archive %ls: damaged central directory at 0x%llX\n", name,
                       static_cast<unsigned long long>(pos));
            return kZip_NoImage;
        }
        const u32 nameLength = Le16(entry + 28);
        const u64 next = pos + kZipCentralHeaderSize + nameLength + Le16(entry + 30) + Le16(entry + 32);
        // Checked before HasCartExtension reads the end of the name. The extra field and comment
        // are only skipped, so the loop condition covers them.
        if (pos + kZipCentralHeaderSize + nameLength > dirEnd) {
            Log_PrintW(kLog_Error, L"ZIP archive %ls: entry name past the central directory\n", name);
            return kZip_NoImage;
        }
        const u16 method = Le16(entry + 10);
        const u64 packed = Le32(entry + 20);
        const u64 local = Le32(entry + 42);
        // The order matters: the name length is tested before the extension is read. Methods 0 and
        // 8 are stored and deflated.
        const bool candidate = nameLength > 3 && packed > kZipMinEntryBytes && packed + local < size &&
                               (method == 0 || method == 8) &&
                               HasCartExtension(entry + kZipCentralHeaderSize, nameLength);
        // An entry that cannot be read does not end the search; a later candidate may still supply
        // the image.
        if (candidate && ReadEntry(file, size, entry, name, image, imageSize)) return kZip_Extracted;
        pos = next;
    }
    Log_PrintW(kLog_Warning, L"ZIP archive %ls holds no usable cartridge image\n", name);
    return kZip_NoImage;
}

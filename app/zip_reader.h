#pragma once
// The program's own reader of ZIP archives holding cartridge images: it finds the first central-directory
// entry whose name ends in ".j64", ".cof", ".rom", ".jag" or ".abs" (any case), stored or deflated and
// larger than 128 bytes, and answers its contents. Every offset and length is checked against the file.
#include <memory>

#include "core/types.h"

enum : u32 {
    kZipLocalHeaderMagic = 0x04034B50,
    kZipCentralHeaderMagic = 0x02014B50,
    kZipEndRecordMagic = 0x06054B50,
    kZipEndRecordSize = 22,
    kZipCentralHeaderSize = 46,
    kZipLocalHeaderSize = 30,
    kZipMaxCommentSearch = 65558,     // end record plus the longest comment, plus one
    kZipMinEntryBytes = 128,          // an entry must be larger than this to be a cartridge
    kZipMaxImageBytes = 0x8000000,    // the largest image a cartridge read accepts
};

enum EZipResult : s32 {
    kZip_NotArchive = 0,  // not a ZIP archive (or no end record): use the file as it is
    kZip_Extracted = 1,   // image and imageSize hold the entry's contents
    kZip_NoImage = 2,     // an archive without a usable entry; the reason is logged
};

// name is used only in log lines. image receives a new buffer on kZip_Extracted.
EZipResult Zip_ExtractCartImage(const u8* file, u64 size, const wchar_t* name, std::unique_ptr<u8[]>* image,
                                u32* imageSize);

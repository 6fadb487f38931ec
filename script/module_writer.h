#pragma once
// The compiler's output stage for module images: lays the compiled sections out behind the
// 376-byte header template, keeps the running 16-bit checksum and writes the export list
// (".def") beside the image. Also used by the tests to rewrite linked PE libraries.
#include <cstdio>
#include <string>
#include <vector>

#include "core/types.h"

struct SSccSection {
    std::string name;  // at most 8 bytes are stored
    u32 rva = 0;
    u32 virtualSize = 0;
    u32 characteristics = 0;
    std::vector<u8> data;  // empty for uninitialised data
};

struct SSccImageLayout {
    std::vector<SSccSection> sections;
    u32 entryRva = 0;
    u32 imageBase = 0x10000000;
    u32 directories[16][2] = {};  // {RVA, size}
    u64 machineTag = 0;
    u32 kindFlags = 0;
    u32 stackReserve = 0;       // 0: the template's 0x100000
    u16 extraCharacteristics = 0;  // ORed into the library's 0x230E
    s32 verbosity = 0;
};

// Section characteristics by class.
enum : u32 {
    kSccSec_Code = 0x60000020,
    kSccSec_Data = 0xC0000040,
    kSccSec_Bss = 0xC0000080,
    kSccSec_ReadOnly = 0x40000040,  // import, exception and resource data
    kSccSec_Other = 0xE0000060,
    kSccSec_Stab = 0x42000802,
    kSccSec_Reloc = 0x42000040,
};

// Reads the sections, entry, image base and data directories of a 32-bit PE library (the
// compiler's linked output) into a layout for the module image.
bool Scc_ModuleLayoutFromPe(const std::vector<u8>& pe, SSccImageLayout& out);
// The names in the library's export directory, in its (name) order.
std::vector<std::string> Scc_PeExportNames(const std::vector<u8>& pe, const SSccImageLayout& layout);
// The whole image as it goes to the file, the checksum at 0xD8 included.
std::vector<u8> Scc_BuildModuleImage(const SSccImageLayout& layout);
// Writes the image to the UTF-8 path; 0, or -1 when the file cannot be written (reported
// through the compiler's error output).
s32 Scc_WriteModuleImage(const SSccImageLayout& layout, const char* path);
// The export list: "LIBRARY <image file name>", a blank line, "EXPORTS" and one name a line.
std::string Scc_ExportListText(const std::string& imageFileName, const std::vector<std::string>& names);
// Writes the export list beside the image (same name, ".def"); a file that cannot be created
// is reported and skipped. Returns whether it was written.
bool Scc_WriteExportList(const char* imagePath, const std::vector<std::string>& names, s32 verbosity);
// 16-bit running checksum of the image, as stored at 0xD8 (before the file size is added).
u32 Scc_ImageWordSum(const u8* data, size_t bytes);

// The compiler's text and error output: "(KorvCC) %s" at log level 0 and 2.
s32 Scc_LogOutput(const char* fmt, ...);
s32 Scc_LogError(const char* fmt, ...);
// Opens a compiler output file for binary writing through the wide-character path.
FILE* Scc_OpenOutputFile(const char* utf8Path);
// Opens a file for binary reading through the wide-character path.
FILE* Scc_OpenReadFile(const char* utf8Path);

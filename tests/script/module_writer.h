#pragma once
// The tests' module image writer: lays out sections behind the 376-byte header template and
// keeps the running 16-bit checksum, as the compiler's output stage does. Its input comes
// from real 32-bit PE libraries that the mingw linker built from the test modules.
#include <string>
#include <vector>

#include "core/types.h"

namespace korvtest {

struct SModuleSection {
    std::string name;  // at most 8 bytes
    u32 rva = 0;
    u32 virtualSize = 0;
    u32 characteristics = 0;
    std::vector<u8> data;  // empty for uninitialised data
};

struct SModuleLayout {
    std::vector<SModuleSection> sections;
    u32 entryRva = 0;
    u32 imageBase = 0x10000000;
    u32 directories[16][2] = {};  // {RVA, size}
    u64 machineTag = 0;
    u32 kindFlags = 0;
};

// Reads the sections, entry, image base and data directories of a PE32 library.
bool ModuleLayoutFromPe(const std::vector<u8>& pe, SModuleLayout& out);
// Writes the module image; the checksum is stored at offset 0xD8.
std::vector<u8> WriteModuleImage(const SModuleLayout& layout);

// Reads a file whole.
std::vector<u8> ReadBytes(const std::string& path);
// The module image built from the named test module's linked library (empty when the
// fixture was not built).
std::vector<u8> TestModuleImage(const std::string& name);
// Folder of the linked test modules.
std::string TestModuleDir();

}  // namespace korvtest

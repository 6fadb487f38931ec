#pragma once
// Test fixtures for module images: real 32-bit PE libraries that the mingw linker built from
// the test modules, rewritten by the compiler's own module image writer.
#include <string>
#include <vector>

#include "core/types.h"
#include "script/module_writer.h"

namespace korvtest {

using SModuleSection = SSccSection;
using SModuleLayout = SSccImageLayout;

// Reads the sections, entry, image base and data directories of a PE32 library.
bool ModuleLayoutFromPe(const std::vector<u8>& pe, SModuleLayout& out);
// The module image of the layout (the compiler's writer).
std::vector<u8> WriteModuleImage(const SModuleLayout& layout);

// Reads a file whole.
std::vector<u8> ReadBytes(const std::string& path);
// The module image built from the named test module's linked library (empty when the
// fixture was not built).
std::vector<u8> TestModuleImage(const std::string& name);
// Folder of the linked test modules.
std::string TestModuleDir();

}  // namespace korvtest

/*
 * Reads a linked test library into memory, parses it into a layout and writes that layout back out
 * as a module image, with the last two steps forwarded to the Scc functions.
 */
#include "tests/script/module_writer.h"

#include <cstdio>

#include "script/module_image.h"

namespace korvtest {

bool ModuleLayoutFromPe(const std::vector<u8>& pe, SModuleLayout& out) { return Scc_ModuleLayoutFromPe(pe, out); }

std::vector<u8> WriteModuleImage(const SModuleLayout& layout) { return Scc_BuildModuleImage(layout); }

std::vector<u8> ReadBytes(const std::string& path)
{
    std::vector<u8> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives the same empty vector as a file of length zero.
    if (!f) return out;
    u8 buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + got);
    std::fclose(f);
    return out;
}

std::string TestModuleDir() { return KORV_SCRIPT_MODULE_DIR; }

std::vector<u8> TestModuleImage(const std::string& name)
{
    SModuleLayout layout;
    if (!ModuleLayoutFromPe(ReadBytes(TestModuleDir() + "/" + name + ".dll"), layout)) return {};
    return WriteModuleImage(layout);
}

}  // namespace korvtest

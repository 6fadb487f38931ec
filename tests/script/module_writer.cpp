#include "tests/script/module_writer.h"

#include <cstdio>
#include <cstring>

#include "script/module_image.h"

namespace korvtest {

namespace {

u16 Get16(const std::vector<u8>& b, size_t at) { return at + 2 <= b.size() ? u16(b[at] | (b[at + 1] << 8)) : 0; }
u32 Get32(const std::vector<u8>& b, size_t at) { return at + 4 <= b.size() ? u32(Get16(b, at) | (Get16(b, at + 2) << 16)) : 0; }

}  // namespace

bool ModuleLayoutFromPe(const std::vector<u8>& pe, SModuleLayout& out)
{
    out = SModuleLayout();
    if (pe.size() < 0x40 || pe[0] != 'M' || pe[1] != 'Z') return false;
    const u32 e = Get32(pe, 0x3C);
    if (Get32(pe, e) != 0x00004550 || Get16(pe, e + 4) != 0x14C) return false;
    const u32 count = Get16(pe, e + 6);
    const u32 opt = e + 24;
    out.entryRva = Get32(pe, opt + 16);
    out.imageBase = Get32(pe, opt + 28);
    for (u32 i = 0; i < 16; ++i) {
        out.directories[i][0] = Get32(pe, opt + 96 + 8 * i);
        out.directories[i][1] = Get32(pe, opt + 96 + 8 * i + 4);
    }
    const u32 table = opt + Get16(pe, e + 20);
    for (u32 i = 0; i < count; ++i) {
        const u32 s = table + 40 * i;
        if (s + 40 > pe.size()) return false;
        SModuleSection sec;
        sec.name.assign(reinterpret_cast<const char*>(&pe[s]), strnlen(reinterpret_cast<const char*>(&pe[s]), 8));
        sec.virtualSize = Get32(pe, s + 8);
        sec.rva = Get32(pe, s + 12);
        const u32 rawSize = Get32(pe, s + 16), rawPtr = Get32(pe, s + 20);
        sec.characteristics = Get32(pe, s + 36);
        if (rawSize) {
            if (u64(rawPtr) + rawSize > pe.size()) return false;
            // Only the section's own bytes; the writer pads them again.
            const u32 used = sec.virtualSize && sec.virtualSize < rawSize ? sec.virtualSize : rawSize;
            sec.data.assign(pe.begin() + rawPtr, pe.begin() + rawPtr + used);
        }
        out.sections.push_back(std::move(sec));
    }
    return true;
}

std::vector<u8> WriteModuleImage(const SModuleLayout& layout) { return Scc_BuildModuleImage(layout); }

std::vector<u8> ReadBytes(const std::string& path)
{
    std::vector<u8> out;
    FILE* f = std::fopen(path.c_str(), "rb");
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

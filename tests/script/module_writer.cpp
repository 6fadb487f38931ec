#include "tests/script/module_writer.h"

#include <cstdio>
#include <cstring>

#include "script/module_image.h"

namespace korvtest {

namespace {

u16 Get16(const std::vector<u8>& b, size_t at) { return at + 2 <= b.size() ? u16(b[at] | (b[at + 1] << 8)) : 0; }
u32 Get32(const std::vector<u8>& b, size_t at) { return at + 4 <= b.size() ? u32(Get16(b, at) | (Get16(b, at + 2) << 16)) : 0; }
void Put16(std::vector<u8>& b, size_t at, u16 v)
{
    b[at] = u8(v);
    b[at + 1] = u8(v >> 8);
}
void Put32(std::vector<u8>& b, size_t at, u32 v)
{
    Put16(b, at, u16(v));
    Put16(b, at + 2, u16(v >> 16));
}
u32 RoundUp(u32 v, u32 a) { return (v + a - 1) & ~(a - 1); }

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

std::vector<u8> WriteModuleImage(const SModuleLayout& layout)
{
    constexpr u32 kFileAlign = 0x200, kSectionAlign = 0x1000;
    const u32 n = u32(layout.sections.size());
    const u32 headers = RoundUp(kVmImageHeaderBytes + 40 * n, kFileAlign);
    std::vector<u8> out(headers, 0);
    // The template.
    Put32(out, 0x00, kVmImageMagic);
    Put16(out, 0x04, 3);
    Put16(out, 0x08, 4);
    Put16(out, 0x0A, 3);
    Put16(out, 0x10, 0xB8);
    Put16(out, 0x18, 0x40);
    Put32(out, kVmImg_MachineTag, u32(layout.machineTag));
    Put32(out, kVmImg_MachineTag + 4, u32(layout.machineTag >> 32));
    Put32(out, kVmImg_KindFlags, layout.kindFlags);
    Put32(out, kVmImg_SignatureOffset, 0x80);
    const u32 e = 0x80, opt = e + 24;
    Put32(out, e, kVmImageSignature);
    Put16(out, e + 4, kVmImageMachine);
    Put16(out, e + 6, u16(n));
    Put16(out, e + 20, 0xE0);
    Put16(out, e + 22, 0x230E);
    Put16(out, opt, kVmImageOptionalMagic);
    out[opt + 2] = 6;
    Put32(out, opt + 16, layout.entryRva);
    Put32(out, opt + 28, layout.imageBase);
    Put32(out, opt + 32, kSectionAlign);
    Put32(out, opt + 36, kFileAlign);
    Put16(out, opt + 40, 4);
    Put16(out, opt + 48, 4);
    Put32(out, opt + 60, headers);
    Put16(out, opt + 68, 2);
    Put32(out, opt + 72, 0x100000);
    Put32(out, opt + 76, 0x1000);
    Put32(out, opt + 80, 0x100000);
    Put32(out, opt + 84, 0x1000);
    Put32(out, opt + 92, 16);
    for (u32 i = 0; i < 16; ++i) {
        Put32(out, opt + 96 + 8 * i, layout.directories[i][0]);
        Put32(out, opt + 96 + 8 * i + 4, layout.directories[i][1]);
    }
    u32 sizeOfCode = 0, sizeOfData = 0, sizeOfImage = 0, fileOffset = headers;
    for (u32 i = 0; i < n; ++i) {
        const SModuleSection& s = layout.sections[i];
        const u32 t = kVmImageHeaderBytes + 40 * i;
        std::memcpy(&out[t], s.name.data(), s.name.size() < 8 ? s.name.size() : 8);
        Put32(out, t + 8, s.virtualSize);
        Put32(out, t + 12, s.rva);
        const u32 raw = RoundUp(u32(s.data.size()), kFileAlign);
        if (raw) {
            Put32(out, t + 16, raw);
            Put32(out, t + 20, fileOffset);
            fileOffset += raw;
            ((s.characteristics & 0x20) ? sizeOfCode : sizeOfData) += raw;
        }
        Put32(out, t + 36, s.characteristics);
        if (s.characteristics & 0x20) Put32(out, opt + 20, s.rva);
        else if (!Get32(out, opt + 24) && (s.characteristics & 0x40)) Put32(out, opt + 24, s.rva);
        const u32 end = RoundUp(s.rva + s.virtualSize, kSectionAlign);
        if (end > sizeOfImage) sizeOfImage = end;
    }
    Put32(out, opt + 4, sizeOfCode);
    Put32(out, opt + 8, sizeOfData);
    Put32(out, opt + 56, sizeOfImage);
    for (const SModuleSection& s : layout.sections) {
        std::vector<u8> padded = s.data;
        padded.resize(RoundUp(u32(padded.size()), kFileAlign), 0);
        out.insert(out.end(), padded.begin(), padded.end());
    }
    // The running checksum over 16-bit little-endian words, folded, plus the file size.
    u32 sum = 0;
    for (size_t i = 0; i < out.size(); i += 2) {
        const u32 word = out[i] | (i + 1 < out.size() ? out[i + 1] << 8 : 0);
        sum += word;
        sum = (sum + (sum >> 16)) & 0xFFFF;
    }
    Put32(out, opt + 64, sum + u32(out.size()));
    return out;
}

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

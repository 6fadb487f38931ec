/*
 * Converts a linked 32-bit PE library into a module image and writes it out with its export list.
 * Scc_ModuleLayoutFromPe copies the entry point, directories and section bytes into an
 * SSccImageLayout, and Scc_PeExportNames finds the names through those copied sections.
 * Scc_BuildModuleImage then composes a new file in memory from the layout alone, and
 * Scc_WriteModuleImage saves it. Because the layout owns its bytes, the output may replace the
 * very file it was read from. The machine tag and kind flags do not come from the PE, so the
 * caller sets them between reading and building.
 */
#include "script/module_writer.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "app/config/config.h"
#include "core/log.h"
#include "core/platform.h"
#include "script/module_image.h"

namespace {

// Both must stay powers of two, since RoundUp works by masking.
constexpr u32 kFileAlign = 0x200, kSectionAlign = 0x1000;

// Get and Put use little-endian order whatever the host's own order, and check no bounds: the
// caller must know that the bytes exist.
u16 Get16(const std::vector<u8>& b, size_t at) { return u16(b[at] | (b[at + 1] << 8)); }
u32 Get32(const std::vector<u8>& b, size_t at) { return u32(Get16(b, at) | (Get16(b, at + 2) << 16)); }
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
// For input files of unknown length: a field past the end reads as 0, so a truncated header fails
// the signature test instead of reading outside the buffer.
u16 SafeGet16(const std::vector<u8>& b, size_t at) { return at + 2 <= b.size() ? Get16(b, at) : 0; }
u32 SafeGet32(const std::vector<u8>& b, size_t at) { return at + 4 <= b.size() ? Get32(b, at) : 0; }
// Needs a power of two for a, and v + a - 1 must fit in 32 bits. With a = 0x200, 0x201 becomes
// 0x400, while 0 and 0x200 stay as they are.
u32 RoundUp(u32 v, u32 a) { return (v + a - 1) & ~(a - 1); }

// The file name part of a path (either separator).
std::string FileNamePart(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

s32 LogCompilerText(s32 level, const char* fmt, va_list args)
{
    // Longer messages are cut to 4095 characters. The finished text is passed on as an argument,
    // so a percent sign in it is not taken as a format again.
    char text[4096];
    vsnprintf(text, sizeof(text), fmt, args);
    text[sizeof(text) - 1] = 0;
    Log_Print(level, "(KorvCC) %s", text);
    return 0;
}

}  // namespace

s32 Scc_LogOutput(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    LogCompilerText(kLogLevel_Info, fmt, args);
    va_end(args);
    return 0;
}

s32 Scc_LogError(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    LogCompilerText(kLogLevel_Error, fmt, args);
    va_end(args);
    return 0;
}

// Null stands for a null path, a failed conversion and a failed open alike. An existing file is
// emptied as soon as it is opened.
FILE* Scc_OpenOutputFile(const char* utf8Path)
{
    if (!utf8Path) return nullptr;
    std::wstring wide;
    if (!Cfg_Utf8ToWide(utf8Path, std::strlen(utf8Path), wide)) return nullptr;
    return Plat_FileOpen(wide.c_str(), "wb");
}

// The layout is reset first, and a false return can leave it partly filled, so it is usable only
// after true.
bool Scc_ModuleLayoutFromPe(const std::vector<u8>& pe, SSccImageLayout& out)
{
    out = SSccImageLayout();
    // 0x40 bytes cover the whole DOS header, including the signature offset at 0x3C.
    if (pe.size() < 0x40 || pe[0] != 'M' || pe[1] != 'Z') return false;
    const u32 e = SafeGet32(pe, 0x3C);
    // The values are "PE\0\0" and the i386 machine type.
    if (SafeGet32(pe, e) != 0x00004550 || SafeGet16(pe, e + 4) != 0x14C) return false;
    const u32 count = SafeGet16(pe, e + 6);
    const u32 opt = e + 24;
    out.entryRva = SafeGet32(pe, opt + 16);
    out.imageBase = SafeGet32(pe, opt + 28);
    for (u32 i = 0; i < 16; ++i) {
        out.directories[i][0] = SafeGet32(pe, opt + 96 + 8 * i);
        out.directories[i][1] = SafeGet32(pe, opt + 96 + 8 * i + 4);
    }
    // The section table starts right behind the optional header, whose size is taken from the
    // file.
    const u32 table = opt + SafeGet16(pe, e + 20);
    for (u32 i = 0; i < count; ++i) {
        const u32 s = table + 40 * i;
        // The name is read straight from the buffer without the SafeGet helpers, so the whole
        // 40-byte entry must lie inside it.
        if (s + 40 > pe.size()) return false;
        SSccSection sec;
        // A name of exactly 8 bytes has no terminator in the file, hence the bounded length.
        sec.name.assign(reinterpret_cast<const char*>(&pe[s]), strnlen(reinterpret_cast<const char*>(&pe[s]), 8));
        sec.virtualSize = SafeGet32(pe, s + 8);
        sec.rva = SafeGet32(pe, s + 12);
        const u32 rawSize = SafeGet32(pe, s + 16), rawPtr = SafeGet32(pe, s + 20);
        sec.characteristics = SafeGet32(pe, s + 36);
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


std::vector<std::string> Scc_PeExportNames(const std::vector<u8>& pe, const SSccImageLayout& layout)
{
    std::vector<std::string> names;
    // Guest-relative address -> bytes of the section holding it.
    auto at = [&](u32 rva, u32 bytes) -> const u8* {
        // The range must lie wholly in one section's stored bytes; an address in its uninitialised
        // tail gives null.
        for (const SSccSection& s : layout.sections)
            if (rva >= s.rva && u64(rva) + bytes <= u64(s.rva) + s.data.size()) return s.data.data() + (rva - s.rva);
        return nullptr;
    };
    const u32 dir = layout.directories[kVmDir_Export][0];
    const u8* d = dir ? at(dir, 40) : nullptr;
    if (!d) return names;
    auto rd32 = [](const u8* p) { return u32(p[0] | (p[1] << 8) | (p[2] << 16) | (u32(p[3]) << 24)); };
    // In the 40-byte export directory, offset 24 holds the number of names and offset 32 the
    // address of the table of name addresses.
    const u32 count = rd32(d + 24), table = rd32(d + 32);
    // The cap bounds the loop when the count is damaged. A table entry outside the sections ends
    // the list, keeping the names found so far.
    for (u32 i = 0; i < count && i < 65536; ++i) {
        const u8* entry = at(table + 4 * i, 4);
        if (!entry) break;
        const u32 rva = rd32(entry);
        for (const SSccSection& s : layout.sections) {
            if (rva < s.rva || rva >= s.rva + s.data.size()) continue;
            const char* p = reinterpret_cast<const char*>(s.data.data()) + (rva - s.rva);
            // The name ends at its zero byte or at the end of the section's data, whichever comes
            // first.
            names.emplace_back(p, strnlen(p, s.rva + s.data.size() - rva));
        }
    }
    (void)pe;
    return names;
}

FILE* Scc_OpenReadFile(const char* utf8Path)
{
    if (!utf8Path) return nullptr;
    std::wstring wide;
    if (!Cfg_Utf8ToWide(utf8Path, std::strlen(utf8Path), wide)) return nullptr;
    return Plat_FileOpen(wide.c_str(), "rb");
}

u32 Scc_ImageWordSum(const u8* data, size_t bytes)
{
    u32 sum = 0;
    for (size_t i = 0; i < bytes; i += 2) {
        const u32 word = data[i] | (i + 1 < bytes ? data[i + 1] << 8 : 0);
        sum += word;
        // Folding the carry back in on each step keeps the sum within 16 bits: 0xFFFF plus the
        // word 2 is 0x10001, which folds to 2. An odd last byte counts as the low half of a word.
        sum = (sum + (sum >> 16)) & 0xFFFF;
    }
    return sum;
}

std::vector<u8> Scc_BuildModuleImage(const SSccImageLayout& layout)
{
    const u32 n = u32(layout.sections.size());
    // Three sections need 376 + 120 = 496 bytes and fit in 0x200; a fourth makes 536 and moves the
    // first section's data to 0x400.
    const u32 headers = RoundUp(kVmImageHeaderBytes + kVmSec_Bytes * n, kFileAlign);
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
    // The optional header's size, 0xE0, added to its start at 0x98 gives 0x178 = 376, just where
    // the section table begins.
    Put16(out, e + 20, 0xE0);
    Put16(out, e + 22, u16(0x230E | layout.extraCharacteristics));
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
    Put32(out, opt + 72, layout.stackReserve ? layout.stackReserve : 0x100000);
    Put32(out, opt + 76, 0x1000);
    Put32(out, opt + 80, 0x100000);
    Put32(out, opt + 84, 0x1000);
    Put32(out, opt + 92, 16);
    for (u32 i = 0; i < 16; ++i) {
        Put32(out, opt + 96 + 8 * i, layout.directories[i][0]);
        Put32(out, opt + 96 + 8 * i + 4, layout.directories[i][1]);
    }
    if (layout.verbosity >= 2) Scc_LogOutput("-------------------------------\n  virt   file   size  section\n");
    u32 sizeOfCode = 0, sizeOfData = 0, sizeOfImage = 0, fileOffset = headers;
    for (u32 i = 0; i < n; ++i) {
        const SSccSection& s = layout.sections[i];
        const u32 t = kVmImageHeaderBytes + kVmSec_Bytes * i;
        // A shorter name is padded by the zeros the buffer was created with.
        std::memcpy(&out[t], s.name.data(), s.name.size() < 8 ? s.name.size() : 8);
        Put32(out, t + kVmSec_VirtualSize, s.virtualSize);
        Put32(out, t + kVmSec_VirtualAddress, s.rva);
        // A section without data gets raw = 0: its file size and offset stay zero and it takes no
        // space in the file.
        const u32 raw = RoundUp(u32(s.data.size()), kFileAlign);
        if (layout.verbosity >= 2) Scc_LogOutput("%6x %6x %6x  %s\n", s.rva, raw ? fileOffset : 0, s.virtualSize, s.name.c_str());
        if (raw) {
            Put32(out, t + kVmSec_SizeOfRawData, raw);
            Put32(out, t + kVmSec_PointerToRawData, fileOffset);
            fileOffset += raw;
            ((s.characteristics & 0x20) ? sizeOfCode : sizeOfData) += raw;
        }
        Put32(out, t + kVmSec_Characteristics, s.characteristics);
        if (s.characteristics & 0x20) {
            // A zero field means not set yet, so the first code section supplies the code base.
            // The branch below does the same for data, using the first non-code section marked as
            // initialised data.
            if (!Get32(out, opt + 20)) Put32(out, opt + 20, s.rva);
        } else if (!Get32(out, opt + 24) && (s.characteristics & 0x40)) {
            Put32(out, opt + 24, s.rva);
        }
        // The highest end counts, not the last one, so sections may come in any address order. An
        // rva of 0x3000 with 0x1234 bytes ends at 0x5000.
        const u32 end = RoundUp(s.rva + s.virtualSize, kSectionAlign);
        if (end > sizeOfImage) sizeOfImage = end;
    }
    Put32(out, opt + 4, sizeOfCode);
    Put32(out, opt + 8, sizeOfData);
    Put32(out, opt + 56, sizeOfImage);
    // Order and padding must match the offsets given out above. The headers already fill a
    // multiple of kFileAlign, so rounding the total size pads each section as its raw size was
    // rounded.
    for (const SSccSection& s : layout.sections) {
        out.insert(out.end(), s.data.begin(), s.data.end());
        out.resize(RoundUp(u32(out.size()), kFileAlign), 0);
    }
    // Must come last: the sum covers every other field and is taken while the checksum field
    // itself is still zero.
    Put32(out, opt + 64, Scc_ImageWordSum(out.data(), out.size()) + u32(out.size()));
    return out;
}

s32 Scc_WriteModuleImage(const SSccImageLayout& layout, const char* path)
{
    FILE* f = Scc_OpenOutputFile(path);
    if (!f) {
        Scc_LogError("could not write '%s': %s", path ? path : "", std::strerror(errno));
        return -1;
    }
    const std::vector<u8> image = Scc_BuildModuleImage(layout);
    const bool wrote = Plat_FileWrite(f, image.data(), image.size()) == image.size();
    // The file is closed even after a short write, and a failed close counts as a failed write
    // because buffered bytes may reach the disk only then.
    const bool closed = Plat_FileClose(f);
    if (!wrote || !closed) {
        Scc_LogError("could not write '%s': %s", path, std::strerror(errno));
        return -1;
    }
    if (layout.verbosity >= 2) Scc_LogOutput("-------------------------------\n");
    if (layout.verbosity) Scc_LogOutput("<- %s (%u bytes)\n", path, unsigned(image.size()));
    return 0;
}

std::string Scc_ExportListText(const std::string& imageFileName, const std::vector<std::string>& names)
{
    std::string text = "LIBRARY " + imageFileName + "\n\nEXPORTS\n";
    for (const std::string& name : names) text += name + "\n";
    return text;
}

bool Scc_WriteExportList(const char* imagePath, const std::vector<std::string>& names, s32 verbosity)
{
    const std::string image = imagePath ? imagePath : "";
    const std::string file = FileNamePart(image);
    const size_t dot = file.rfind('.');
    // Only a dot in the file name counts, so "a.b/mod.dll" gives "a.b/mod.def" and "a.b/mod" gives
    // the same.
    const std::string defPath = image.substr(0, image.size() - file.size()) + (dot == std::string::npos ? file : file.substr(0, dot)) + ".def";
    FILE* f = Scc_OpenOutputFile(defPath.c_str());
    if (!f) {
        Scc_LogError("could not create '%s': %s", defPath.c_str(), std::strerror(errno));
        return false;
    }
    const std::string text = Scc_ExportListText(file, names);
    const bool ok = Plat_FileWrite(f, text.data(), text.size()) == text.size();
    Plat_FileClose(f);
    if (verbosity) Scc_LogOutput("<- %s (%d symbol%s)\n", defPath.c_str(), int(names.size()), names.size() == 1 ? "" : "s");
    return ok;
}

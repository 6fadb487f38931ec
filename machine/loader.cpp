// Placing software images in the address space: COFF and 0x601B executables, cartridges, raw programs.
#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "machine/debug_iface.h"
#include "machine/system.h"

namespace {

// Copies as much of [data, data + n) to the image at address as fits below 16 MB.
void Place(u8* image, u32 address, const u8* data, u64 n) {
    // An address at or past the end copies nothing, which also keeps the subtraction below from
    // wrapping. With address 0xFFFF00, for example, only 0x100 bytes of room are left.
    if (address >= kImageSize) return;
    const u64 room = kImageSize - address;
    if (n > room) {
        Log_Print(kLogLevel_Warning, "Image data at %08X clipped to the end of the address space\n", address);
        n = room;
    }
    std::memcpy(image + address, data, static_cast<size_t>(n));
}

// Accepts a size that is a multiple of 16 KB without looking at the content. Other sizes need the
// longword at 0x404 and eight 0xFF bytes at 0x410, and the size test before those reads keeps them
// inside the data.
bool IsCartridge(const u8* data, u32 size) {
    if (size % 0x4000 == 0) return true;
    if (size <= 0x2000) return false;
    if (Be32(data + 0x404) != 0x00802000) return false;
    for (u32 i = 0; i < 8; i++)
        if (data[0x410 + i] != 0xFF) return false;
    return true;
}

// A COFF executable whose headers are whole but whose text or data runs past the end of the file: a cut-off
// download or copy. Uninitialised (bss) sections carry no bytes in the file and are not counted. The name of
// the first section cut off goes to `section`.
bool CoffTruncated(const u8* data, u32 size, char section[9]) {
    // These header tests match LoadCoff's, so a file that fails them is not reported as cut off
    // here and is not taken as COFF there either.
    if (size <= 88 || data[0] != 0x01 || data[1] != 0x50) return false;
    const u32 sections = Be16(data + 2);
    const u32 optSize = Be16(data + 16);
    if (sections < 1 || sections > 127) return false;
    if (20ull + optSize >= size || 20ull + optSize + 40ull * sections > size) return false;
    constexpr u32 kSectionBss = 0x80;
    for (u32 i = 0; i < sections; i++) {
        const u8* sh = data + 20 + optSize + 40 * i;
        const u32 secSize = Be32(sh + 16);
        const u32 offset = Be32(sh + 20);
        if (secSize == 0 || (Be32(sh + 36) & kSectionBss)) continue;
        // The sum is formed in 64 bits, so an offset near 4 GB cannot wrap round and appear to
        // fit.
        if (static_cast<u64>(offset) + secSize > size) {
            // A name that fills all 8 bytes has no terminator of its own, hence the ninth byte.
            std::memcpy(section, sh, 8);
            section[8] = 0;
            return true;
        }
    }
    return false;
}

}  // namespace

// Swapping with an empty vector releases the old storage, which clear() would not promise. Null
// data with a nonzero size leaves a zero-filled buffer.
void CJaguarSystem::SetBankImage(const void* data, u32 size) {
    std::vector<u8>().swap(bankImage);
    if (size == 0) return;
    bankImage.assign(size, 0);
    if (data) std::memcpy(bankImage.data(), data, size);
}

// Fails only on the header tests, before the image, the symbols or the run address are touched.
// Once the headers pass it returns true, even if the file yields no symbols.
bool CJaguarSystem::LoadCoff(u32* runAddressOut, u8* img, const u8* data, u32 size) {
    if (size <= 88 || data[0] != 0x01 || data[1] != 0x50) return false;
    const u32 sections = Be16(data + 2);
    const u32 optSize = Be16(data + 16);
    if (sections < 1 || sections > 127) return false;
    const u64 headersEnd = 20ull + optSize + 40ull * sections;
    if (20ull + optSize >= size || headersEnd > size) return false;

    u32 start = 0x802000;
    for (u32 i = 0; i < sections; i++) {
        const u8* sh = data + 20 + optSize + 40 * i;
        const u32 paddr = Be32(sh + 8);
        const u32 secSize = Be32(sh + 16);
        const u32 offset = Be32(sh + 20);
        if (secSize != 0 && static_cast<u64>(offset) + secSize <= size) {
            // Sections are placed in the 24-bit space; anything past its end is clipped.
            Place(img, paddr & 0xFFFFFF, data + offset, secSize);
        }
        // Comparing 6 bytes includes the terminating zero, so ".text2" does not match. If several
        // sections match, the last one sets the start.
        if (std::memcmp(sh, ".text", 6) == 0) start = paddr;
    }

    symbols.clear();
    std::vector<u8>().swap(symbolStrings);
    const u32 symOffset = Be32(data + 8);
    const u32 symCount = Be32(data + 12);
    if (static_cast<s32>(symOffset) >= 0 && static_cast<s32>(symCount) >= 0) {
        // The string table directly follows the 12-byte symbol entries: an offset of 0x200 with 10
        // symbols puts it at 0x278.
        const u64 strTable = static_cast<u64>(symOffset) + 12ull * symCount;
        if (strTable + 4 <= size) {
            // The table's length counts its own 4 bytes, so 4 means no strings. That length word
            // is not stored, which is why name offsets are reduced by 4 below.
            const u32 u = Be32(data + strTable);
            if (u > 4 && strTable + u <= size) {
                symbolStrings.assign(data + strTable + 4, data + strTable + u);
                // Names must end inside the table: keep a terminator after the last string.
                if (symbolStrings.back() != 0) symbolStrings.push_back(0);
            }
            // Zero when no string table was taken, and then every symbol is skipped.
            const u32 strSize = static_cast<u32>(symbolStrings.size());
            for (u32 i = 0; i < symCount; i++) {
                const u8* se = data + symOffset + 12ull * i;
                const u32 nameOff = Be32(se);
                if (nameOff < 4 || nameOff - 4 >= strSize) continue;
                SJaguarSymbol sym = {};
                sym.address = Be32(se + 8);
                sym.nameOffset = nameOff - 4;
                symbols.push_back(sym);
            }
            std::sort(symbols.begin(), symbols.end(), [](const SJaguarSymbol& a, const SJaguarSymbol& b) {
                return a.address != b.address ? a.address < b.address : a.nameOffset < b.nameOffset;
            });
        }
    }
    if (symbols.empty())
        debugServer->SetSymbols(nullptr, 0, nullptr, 0);
    else
        debugServer->SetSymbols(symbols.data(), static_cast<u32>(symbols.size()), symbolStrings.data(),
                                static_cast<u32>(symbolStrings.size()));
    *runAddressOut = start;
    return true;
}

// Tries the formats in order: COFF, 0x601B, cartridge, then raw program as the fallback. A later
// test is reached only when the earlier ones decline.
bool CJaguarSystem::LoadSoftware(const u8* data, u32 size) {
    flags &= ~(kJagSysFlag_Executable | kJagSysFlag_ProgramImage);
    debugServer->SetSymbols(nullptr, 0, nullptr, 0);
    symbols.clear();
    std::vector<u8>().swap(symbolStrings);

    const u8* callerData = data;
    const u32 callerSize = size;
    // On a disc boot the CD BIOS is what gets placed; the caller's data is kept aside and can
    // become the bank image further down.
    const bool placingBios = (flags & kJagSysFlag_DiscBoot) && cdBios && cdBiosSize;
    if (placingBios) {
        data = cdBios;
        size = cdBiosSize;
    }
    std::vector<u8>().swap(bankImage);

    if (!data || size == 0) {
        if (bootRom && bootRomSize) {
            runAddress = 0xE00000;
            return true;
        }
        Log_Print(kLogLevel_Error, "No software to load and no boot ROM\n");
        return false;
    }

    // A cut-off executable would start with part of its program missing: refused, as a file that is no
    // software at all would be, instead of running what bytes there are.
    char section[9];
    if (!placingBios && CoffTruncated(data, size, section)) {
        Log_Print(kLogLevel_Error, "The executable is cut off: its section '%s' runs past the end of the file (%u bytes)\n",
                  section, size);
        return false;
    }

    runAddress = 0;
    bool executable = LoadCoff(&runAddress, image, data, size);
    if (!executable && size > 36 && data[0] == 0x60 && data[1] == 0x1B) {
        const u32 text = Be32(data + 2), dat = Be32(data + 6);
        // The sizes must account for the file exactly: text 0x1000 and data 0x200 need 4096 + 512
        // + 36 = 4644 bytes. Otherwise the file goes on to the cartridge test.
        if (static_cast<u64>(text) + dat + 36 == size) {
            const u32 load = Be32(data + 22) & 0xFFFFFF;
            Place(image, load, data + 36, static_cast<u64>(text) + dat);
            runAddress = load;
            executable = true;
        }
    }
    if (!executable && IsCartridge(data, size)) {
        const u32 dest = hasLoadAddress ? (loadAddress & 0xFFFFFF) : 0x800000;
        Place(image, dest, data, std::min<u32>(size, 0x600000));
        u32 start;
        if (hasRunAddress) {
            start = runAddressOverride;
        } else {
            // Read after Place, so the vector can come from the cartridge just copied. A value of
            // 16 MB or more counts as none, and a boot ROM takes precedence over the vector.
            start = Bus_Read32Masked(this, 0x800404);
            if (start >= 0x1000000) start = 0;
            if (bootRom && bootRomSize) start = 0xE00000;
            if (start == 0) {
                Log_Print(kLogLevel_Error, "Cartridge has no start address and there is no boot ROM\n");
                return false;
            }
        }
        runAddress = start;
        if (placingBios) {
            // Only the BIOS was placed, so the caller's image is handed over here, unless it is
            // the BIOS itself.
            if (callerData && callerSize && callerData != cdBios) SetBankImage(callerData, callerSize);
        } else if (size > 0x600000 || (flags & kJagSysFlag_BankBuffer)) {
            SetBankImage(data, size);
        }
        return true;
    }
    if (!executable) {
        Place(image, hasLoadAddress ? (loadAddress & 0xFFFFFF) : 0x802000, data, size);
        runAddress = hasRunAddress ? runAddressOverride : 0x802000;
    }

    // Reached by executables and raw programs only; cartridges returned above with both flags
    // still clear.
    flags |= kJagSysFlag_Executable | kJagSysFlag_ProgramImage;
    if (flags & kJagSysFlag_BankBuffer) {
        bankImage.assign(kImageSize, 0);
        // The extra 0x2000 covers the gap between 0x800000 and the default load address 0x802000.
        // A size of 0x12345 gives 0x14345, rounded up to 1 MB.
        u32 n = std::min<u32>(size + 0x2000, 0x600000);
        n = (n + 0xFFFFF) & ~0xFFFFFu;
        n = std::min<u32>(n, 0x800000);
        std::memcpy(bankImage.data(), image + 0x800000, n);
        // Each remaining megabyte is filled with its own index, so 0x300000 onwards holds 0x03.
        // Because n is a whole number of megabytes, the last fill ends exactly at the buffer's
        // end.
        for (u32 off = n; off < kImageSize; off += 0x100000)
            std::memset(bankImage.data() + off, static_cast<int>(off >> 20), 0x100000);
    }
    return true;
}

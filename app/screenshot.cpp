// Screenshot files.
#include "app/screenshot.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/file.h"

// Builds the whole picture in memory, an 18-byte header and three bytes per pixel, then writes it
// to a .tmp file beside the target and renames that once it is complete.
bool Screenshot_WriteTga(const wchar_t* path, const u32* pixels, u32 width, u32 height) {
    if (!path || !*path || !pixels || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return false;
    if (File_Exists(path)) return false;
    std::vector<u8> bytes(18 + static_cast<size_t>(width) * height * 3);
    u8* h = bytes.data();
    h[2] = 2;  // uncompressed true colour
    // Sizes are 16-bit with the low byte first (326 gives 0x46, 0x01), hence the 0xFFFF limit
    // above.
    h[12] = static_cast<u8>(width);
    h[13] = static_cast<u8>(width >> 8);
    h[14] = static_cast<u8>(height);
    h[15] = static_cast<u8>(height >> 8);
    h[16] = 24;
    h[17] = 0x20;  // top-left origin
    u8* out = h + 18;
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; i++) {
        const u32 p = pixels[i];
        *out++ = static_cast<u8>(p >> 16);  // TGA stores blue, green, red
        *out++ = static_cast<u8>(p >> 8);
        *out++ = static_cast<u8>(p);
    }
    const std::filesystem::path target(path);
    std::filesystem::path temp = target;
    temp += L".tmp";
    std::error_code ec;
    // The target is looked for again because it may have appeared during the write, and a rename
    // may replace an existing file.
    if (File_WriteAll(bytes.data(), bytes.size(), temp.wstring().c_str()) != bytes.size() || File_Exists(path)) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

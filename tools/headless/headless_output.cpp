/*
 * Writes a run's results to disk as raw bytes, a PNG picture or a WAV sound file. The WAV writer
 * builds the whole file in memory and passes it to the raw byte writer, while the PNG writer
 * streams rows through libpng to its own file. Each function returns false on failure, and an
 * existing file at the path is replaced.
 */
#include "tools/headless/headless_output.h"

#include <png.h>

#include <cstdio>
#include <cstring>

bool Headless_WriteBytes(const std::string& path, const u8* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "korvane-headless: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose comes first in the test so the file is closed even after a short write. Its result
    // counts too, since buffered data may fail only when flushed.
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "korvane-headless: write failed for %s\n", path.c_str());
        return false;
    }
    return true;
}

bool Headless_WritePng(const std::string& path, const std::vector<u32>& pixels, u32 width, u32 height) {
    // Catches a run that delivered no frame before the path is opened, so an earlier picture there
    // survives.
    if (width == 0 || height == 0 || pixels.size() < static_cast<size_t>(width) * height) {
        std::fprintf(stderr, "korvane-headless: no frame to write to %s\n", path.c_str());
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "korvane-headless: cannot write %s\n", path.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        if (png) png_destroy_write_struct(&png, nullptr);
        std::fclose(f);
        return false;
    }
    std::vector<u8> row(static_cast<size_t>(width) * 3);
    // libpng reports errors by jumping back here. The row buffer is declared above this point so
    // that it is still destroyed normally on return.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::fprintf(stderr, "korvane-headless: PNG encoding failed for %s\n", path.c_str());
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (u32 y = 0; y < height; y++) {
        const u32* src = pixels.data() + static_cast<size_t>(y) * width;
        for (u32 x = 0; x < width; x++) {
            // Red is the lowest byte of a pixel and the top byte is dropped: 0xFF332211 becomes 11
            // 22 33.
            row[3 * x] = static_cast<u8>(src[x]);
            row[3 * x + 1] = static_cast<u8>(src[x] >> 8);
            row[3 * x + 2] = static_cast<u8>(src[x] >> 16);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// Expects interleaved 16-bit stereo, with samples counting single values: 1000 of them give 2000
// data bytes and a 2044-byte file.
bool Headless_WriteWav(const std::string& path, const std::vector<s16>& samples, u32 rate) {
    const u32 dataBytes = static_cast<u32>(samples.size() * 2);
    u8 h[44];
    auto put32 = [&](u32 off, u32 v) { std::memcpy(h + off, &v, 4); };
    auto put16 = [&](u32 off, u16 v) { std::memcpy(h + off, &v, 2); };
    std::memcpy(h, "RIFF", 4);
    put32(4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, rate);
    put32(28, rate * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, dataBytes);
    std::vector<u8> file(h, h + 44);
    const u8* p = reinterpret_cast<const u8*>(samples.data());
    file.insert(file.end(), p, p + dataBytes);
    return Headless_WriteBytes(path, file.data(), file.size());
}

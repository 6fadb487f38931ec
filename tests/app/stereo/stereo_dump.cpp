// korv_stereo_dump OUTDIR: combines two fixed pictures in every stereo mode and writes the inputs and the
// results as raw little-endian 32-bit pixels, for stereo_check.py to compare against its own model.
//   OUTDIR/first.bin, OUTDIR/second.bin          the two pictures (kWidth x kHeight)
//   OUTDIR/mode<M>_<swapEyes><swapColours>.bin   the combined picture of mode M (0-10; 10 behaves as 2)
#include <cstdio>
#include <string>
#include <vector>

#include "app/stereo.h"

namespace {

constexpr u32 kWidth = 53, kHeight = 29;  // not a multiple of the 8-row jobs

bool Write(const std::string& path, const std::vector<u32>& pixels) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<unsigned char> bytes(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        for (u32 b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<unsigned char>(pixels[i] >> (8 * b));
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<u32> Picture(u32 seed) {
    std::vector<u32> p(kWidth * kHeight);
    u32 x = seed;
    for (u32& v : p) {
        x = x * 1664525u + 1013904223u;
        v = (x >> 8) | 0xFF000000u;
    }
    // Black, white and the pure primaries in the first row.
    const u32 edges[] = {0xFF000000u, 0xFFFFFFFFu, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF010101u};
    for (u32 i = 0; i < sizeof(edges) / sizeof(edges[0]); ++i) p[i] = edges[(i + seed) % 6];
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: korv_stereo_dump OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<u32> first = Picture(1), second = Picture(7);
    if (!Write(dir + "/first.bin", first) || !Write(dir + "/second.bin", second)) return 1;
    std::vector<u32> out;
    for (s32 mode = 0; mode <= 10; ++mode)
        for (int swap = 0; swap < 4; ++swap) {
            SStereoSettings s;
            s.mode = mode;
            s.swapEyes = (swap & 2) != 0;
            s.swapEyeColours = (swap & 1) != 0;
            // Tints that overflow and go negative, so the clamps are exercised.
            s.left = {1.3f, 0.25f, -0.2f};
            s.right = {0.1f, 0.9f, 1.05f};
            const u32 width = Stereo_Combine(&out, first.data(), second.data(), kWidth, kHeight, s);
            if (width * kHeight != out.size()) return 1;
            const std::string name = dir + "/mode" + std::to_string(mode) + "_" + std::to_string(swap >> 1) +
                                     std::to_string(swap & 1) + ".bin";
            if (!Write(name, out)) return 1;
        }
    return 0;
}

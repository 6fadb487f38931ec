#pragma once
// What the test tools that make DSP programs share: blocks of RISC assembly at fixed offsets of DSP RAM,
// assembled into one 256-byte image (nop elsewhere), written big-endian to a file.
#include <cstdio>
#include <vector>

#include "core/types.h"
#include "tests/risc/risc_asm.h"

constexpr u32 kDspRam = 0xF1B000;

struct SDspBlock {
    u32 offset, room;
    const char* source;
};

// The image's words; false (with the reason on stderr, after the tool's name) when a block does not
// assemble or does not fit its room.
inline bool DspBlocks_Assemble(const char* tool, const SDspBlock* blocks, size_t count, std::vector<u16>& dsp) {
    dsp.assign(0x100 / 2, 0xE400);  // nop
    for (size_t n = 0; n < count; n++) {
        const SDspBlock& b = blocks[n];
        const SRiscAsmResult r = RiscAsm_Assemble(b.source, false, kDspRam + b.offset);
        if (!r.error.empty() || r.words.size() * 2 > b.room) {
            std::fprintf(stderr, "%s: block at +%X: %s\n", tool, b.offset, r.error.empty() ? "too long" : r.error.c_str());
            return false;
        }
        for (size_t i = 0; i < r.words.size(); i++) dsp[b.offset / 2 + i] = r.words[i];
    }
    return true;
}

inline void DspBlocks_AppendBigEndian(std::vector<u8>& out, const std::vector<u16>& words) {
    for (u16 w : words) {
        out.push_back(static_cast<u8>(w >> 8));
        out.push_back(static_cast<u8>(w));
    }
}

// False (with the reason on stderr) when the file cannot be written whole.
inline bool DspBlocks_WriteFile(const char* tool, const char* path, const std::vector<u8>& bytes) {
    FILE* f = std::fopen(path, "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, path);
        return false;
    }
    return true;
}

// Writes the DSP program of the CD audio check (tests/tools/cd/cd_audio.s includes it): on each CD audio
// clock interrupt (source 1) the handler copies Jerry's left and right serial receive words to the left
// and right transmit registers.
//
//   cd_dsp_blob OUT.bin
#include <cstdio>
#include <vector>

#include "core/types.h"
#include "tests/risc/risc_asm.h"

namespace {

constexpr u32 kDspRam = 0xF1B000;

struct SBlock {
    u32 offset, room;
    const char* source;
};
const SBlock kBlocks[] = {
    {0x00, 0x10, "movei #$F1B020,r0; jump (r0); nop"},
    {0x10, 0x10, "movei #$F1B080,r28; jump (r28); nop"},
    {0x20, 0x60,
     "movei #$F1CFF0,r31; movei #$F1A148,r14; movei #$F1A100,r15;"
     "movei #$20,r0; store r0,(r15);"  // enable interrupt source 1
     "loop:; jr loop; nop"},
    {0x80, 0x80,
     "load (r14),r1; load (r14+4),r2; store r1,(r14); store r2,(r14+4);"
     // return: unmask, clear the source-1 latch, pop the return address
     "load (r15),r29; bclr #3,r29; bset #10,r29;"
     "load (r31),r28; addq #2,r28; addq #4,r31; jump (r28); store r29,(r15)"},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cd_dsp_blob OUT.bin\n");
        return 2;
    }
    std::vector<u16> dsp(0x100 / 2, 0xE400);  // nop
    for (const SBlock& b : kBlocks) {
        const SRiscAsmResult r = RiscAsm_Assemble(b.source, false, kDspRam + b.offset);
        if (!r.error.empty() || r.words.size() * 2 > b.room) {
            std::fprintf(stderr, "cd_dsp_blob: block at +%X: %s\n", b.offset, r.error.empty() ? "too long" : r.error.c_str());
            return 1;
        }
        for (size_t i = 0; i < r.words.size(); i++) dsp[b.offset / 2 + i] = r.words[i];
    }
    std::vector<u8> out;
    for (u16 w : dsp) {
        out.push_back(static_cast<u8>(w >> 8));
        out.push_back(static_cast<u8>(w));
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cd_dsp_blob: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

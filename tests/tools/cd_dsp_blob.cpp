// Writes the DSP program of the CD audio check (tests/tools/cd/cd_audio.s includes it): on each CD audio
// clock interrupt (source 1) the handler copies Jerry's left and right serial receive words to the left
// and right transmit registers.
//
//   cd_dsp_blob OUT.bin
#include <cstdio>
#include <vector>

#include "tests/tools/dsp_blocks.h"

namespace {

const SDspBlock kBlocks[] = {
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
    std::vector<u16> dsp;
    if (!DspBlocks_Assemble("cd_dsp_blob", kBlocks, sizeof(kBlocks) / sizeof(kBlocks[0]), dsp)) return 1;
    std::vector<u8> out;
    DspBlocks_AppendBigEndian(out, dsp);
    return DspBlocks_WriteFile("cd_dsp_blob", argv[1], out) ? 0 : 1;
}

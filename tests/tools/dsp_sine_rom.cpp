// Writes a raw 68000 program (for 0x802000) that copies a DSP program into DSP RAM, starts it and
// turns on Jerry's I2S clock. The DSP program answers each I2S interrupt with the next value of a
// fixed-point sine oscillator, y[n+1] = ((c * y[n]) >> 14) - y[n-1]: the full value goes to the word
// at F1A14C, half of it to F1A148. tools_tests.py knows the same constants and checks the sound.
//
//   dsp_sine_rom OUT.rom
#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/dsp_blocks.h"

namespace {

// The 68000 loader, from m68k-linux-gnu-as -m68000:
//   start:  lea     payload(%pc), %a0
//           move.l  (%a0)+, %d0          | payload: long count, then the DSP program
//           subq.l  #1, %d0
//           lea     0xF1B000, %a1
//   1:      move.l  (%a0)+, (%a1)+
//           dbra    %d0, 1b
//           move.l  #0xF1B000, 0xF1A110  | DSP PC
//           move.l  #1, 0xF1A114         | DSP GO
//           move.l  #19, 0xF1A150        | SCLK: base clock / 32 / (2 x 19 + 2)
//           move.l  #5, 0xF1A154         | SMODE: internal clock, word strobe on
//   2:      bra.s   2b
//   payload:
const u8 kLoader[] = {
    0x41, 0xfa, 0x00, 0x3c, 0x20, 0x18, 0x53, 0x80, 0x43, 0xf9, 0x00, 0xf1, 0xb0, 0x00, 0x22, 0xd8,
    0x51, 0xc8, 0xff, 0xfc, 0x23, 0xfc, 0x00, 0xf1, 0xb0, 0x00, 0x00, 0xf1, 0xa1, 0x10, 0x23, 0xfc,
    0x00, 0x00, 0x00, 0x01, 0x00, 0xf1, 0xa1, 0x14, 0x23, 0xfc, 0x00, 0x00, 0x00, 0x13, 0x00, 0xf1,
    0xa1, 0x50, 0x23, 0xfc, 0x00, 0x00, 0x00, 0x05, 0x00, 0xf1, 0xa1, 0x54, 0x60, 0xfe,
};

// Each block sits at a fixed offset of DSP RAM: the reset entry, the I2S vector (source 1, at +0x10),
// the start code and the interrupt handler.
const SDspBlock kBlocks[] = {
    {0x00, 0x10, "movei #$F1B020,r0; jump (r0); nop"},
    {0x10, 0x10, "movei #$F1B080,r28; jump (r28); nop"},
    {0x20, 0x60,
     "movei #$F1CFF0,r31; movei #$F1A148,r14; movei #$F1A100,r15;"
     "moveq #0,r10; movei #4768,r11; movei #31281,r12;"
     "movei #$20,r0; store r0,(r15);"  // enable the I2S interrupt
     "loop:; jr loop; nop"},
    {0x80, 0x80,
     "move r11,r1; imult r12,r1; sharq #14,r1; sub r10,r1;"
     "move r11,r10; move r1,r11;"
     "store r1,(r14+4); move r1,r2; sharq #1,r2; store r2,(r14);"
     // return: unmask, clear the I2S latch, pop the return address
     "load (r15),r29; bclr #3,r29; bset #10,r29;"
     "load (r31),r28; addq #2,r28; addq #4,r31; jump (r28); store r29,(r15)"},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dsp_sine_rom OUT.rom\n");
        return 2;
    }
    std::vector<u16> dsp;
    if (!DspBlocks_Assemble("dsp_sine_rom", kBlocks, sizeof(kBlocks) / sizeof(kBlocks[0]), dsp)) return 1;
    std::vector<u8> rom(kLoader, kLoader + sizeof(kLoader));
    const u32 longs = static_cast<u32>(dsp.size() / 2);
    for (int s = 24; s >= 0; s -= 8) rom.push_back(static_cast<u8>(longs >> s));
    DspBlocks_AppendBigEndian(rom, dsp);
    return DspBlocks_WriteFile("dsp_sine_rom", argv[1], rom) ? 0 : 1;
}

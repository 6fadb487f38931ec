| Plays the disc's second (audio) track through Butch's audio clock into Jerry's serial port: a DSP
| interrupt handler copies each received left and right word to the transmit registers, which the CD
| audio clock appends to the I2S output. Placed at 0x802000; dsp.bin is the DSP program for 0xF1B000.
| With OVERSAMPLE defined (0 to 4) the CD unit is first set to that oversampling (command 0x70).

        .equ    BUTCH, 0xDFFF00

        .text
start:  lea     dsp(%pc), %a0
        lea     0xF1B000, %a1
        move.w  #(dspend-dsp)/4-1, %d0
1:      move.l  (%a0)+, (%a1)+
        dbra    %d0, 1b
        move.l  #0xF1B000, 0xF1A110         | DSP PC
        move.l  #1, 0xF1A114                | DSP GO
        move.l  #8, 0xF1A150                | SCLK
        move.l  #4, 0xF1A154                | SMODE: word strobe, external clock (the CD unit's)

        lea     BUTCH, %a5
        move.l  #0x10000, 4(%a5)            | data control: sector stream enabled
        move.w  #0x1500, 0x0A(%a5)          | audio mode, single speed
        .ifdef  OVERSAMPLE
        move.w  #0x7000+OVERSAMPLE, 0x0A(%a5)
        .endif
        move.w  #0x0102, 0x0A(%a5)          | play track 2
        move.l  #6, 0x10(%a5)               | serial control: audio clock, keep streaming
2:      bra.s   2b

        .balign 4
dsp:    .incbin "dsp.bin"
dspend:

| Writes the cartridge EEPROM the way cartridges do: chip select at F15000, one bit clocked in at F14800
| per write (bit 0), the chip's output read at bit 0 of the word at F14000 after each clocking read of
| F14800. Word 0 is a run counter (read, plus one, written back); words 1 to 3 hold a fixed pattern.
| RAM 10000: the counter as read; 10002: 600D once every word is written.

        .equ    EE_DATA, 0xF14800
        .equ    EE_CS,   0xF15000
        .equ    JOY,     0xF14000
        .equ    RESULT,  0x10000

        .text
start:
        move.w  #0x2700, %sr
        lea     0x4000, %sp
        clr.l   RESULT
        bsr     select
        move.w  #0x180, %d0             | 1 10 000000: read word 0
        moveq   #9, %d1
        bsr     send
        moveq   #0, %d2
        moveq   #15, %d3
read:   tst.w   EE_DATA                 | next bit out
        move.w  JOY, %d4
        andi.w  #1, %d4
        add.w   %d2, %d2
        or.w    %d4, %d2
        dbra    %d3, read
        move.w  %d2, RESULT
        bsr     select
        move.w  #0x130, %d0             | 1 00 11xxxx: writes enabled
        moveq   #9, %d1
        bsr     send
        bsr     select
        addq.w  #1, %d2
        move.w  #0x140, %d0             | 1 01 000000: write word 0
        move.w  %d2, %d6
        bsr     write
        move.w  #0x141, %d0
        move.w  #0xC0DE, %d6
        bsr     write
        move.w  #0x142, %d0
        move.w  #0xBEEF, %d6
        bsr     write
        move.w  #0x143, %d0
        move.w  #0x1234, %d6
        bsr     write
        move.w  #0x600D, RESULT+2
idle:   bra.s   idle

| d0: 9-bit write command, d6: the word.
write:  moveq   #9, %d1
        bsr     send
        move.w  %d6, %d0
        moveq   #16, %d1
        bsr     send
        bra     select

| Sends the low d1 bits of d0, highest first.
send:   subq.w  #1, %d1
1:      moveq   #0, %d5
        btst    %d1, %d0
        beq.s   2f
        moveq   #1, %d5
2:      move.w  %d5, EE_DATA
        dbra    %d1, 1b
        rts

select: tst.w   EE_CS
        rts

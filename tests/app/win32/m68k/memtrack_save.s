| Saves into the memory track through its BIOS at 2404, as a CD title does. The CD unit puts the BIOS stub
| in place ("_NVM" at 2400) at its first seek, so a seek comes first. Then: init with the application's
| name, open the record "korvtest" (created with 16 zero bytes when missing), read its first word (a run
| counter), and write the counter plus one and a fixed pattern over the record's start.
| RAM 10000: the counter as read; 10002: 600D once the record is written (BAD0 when a call failed).

        .equ    BUTCH, 0xDFFF00
        .equ    MTBIOS, 0x2404
        .equ    RESULT, 0x10000
        .equ    BUF, 0x10100

        .text
start:
        move.w  #0x2700, %sr
        lea     0x4000, %sp
        clr.l   RESULT
        lea     BUTCH, %a5
        move.l  #0x10000, 4(%a5)
        move.l  #4, 0x10(%a5)
        move.l  #0x00120003, (%a5)          | response queue emptied, BIOS overlay kept
        move.w  #0x1000, 0x0A(%a5)          | seek to 0:00:00
        move.w  #0x1100, 0x0A(%a5)
        move.w  #0x1200, 0x0A(%a5)
1:      cmp.l   #0x5F4E564D, 0x2400         | "_NVM": the stub is in place
        bne.s   1b

        clr.l   -(%sp)                      | init (application name, 0)
        pea     app
        move.w  #0, -(%sp)
        jsr     MTBIOS
        lea     10(%sp), %sp

        pea     file                        | open
        move.w  #2, -(%sp)
        jsr     MTBIOS
        addq.l  #6, %sp
        tst.l   %d0
        bpl.s   2f
        pea     16                          | create: 16 zero bytes
        pea     file
        move.w  #1, -(%sp)
        jsr     MTBIOS
        lea     10(%sp), %sp
        tst.l   %d0
        bmi     fail
2:      move.w  %d0, %d7                    | the handle

        pea     2                           | read the counter
        pea     RESULT
        move.w  %d7, -(%sp)
        move.w  #5, -(%sp)
        jsr     MTBIOS
        lea     12(%sp), %sp

        move.w  #0, -(%sp)                  | back to the start
        clr.l   -(%sp)
        move.w  %d7, -(%sp)
        move.w  #9, -(%sp)
        jsr     MTBIOS
        lea     10(%sp), %sp

        lea     BUF, %a0
        move.w  RESULT, %d0
        addq.w  #1, %d0
        move.w  %d0, (%a0)+
        move.l  #0x4B4F5256, (%a0)+         | "KORV"
        move.l  #0xC0DEBEEF, (%a0)+
        pea     10                          | write 10 bytes
        pea     BUF
        move.w  %d7, -(%sp)
        move.w  #6, -(%sp)
        jsr     MTBIOS
        lea     12(%sp), %sp
        tst.l   %d0
        bne.s   fail
        move.w  #0x600D, RESULT+2
idle:   bra.s   idle
fail:   move.w  #0xBAD0, RESULT+2
        bra.s   idle

app:    .asciz  "KorvaneTests"
file:   .asciz  "korvtest"
        .even

| Reads the four rows of the first joypad over and over: the long read at F14000 after selecting row k goes
| to 10000 + 4k (a pressed input reads as a cleared bit).
        .text
start:
        move.w  #0x2700, %sr
1:      lea     0x10000, %a0
        move.w  #0x8000, %d1
        moveq   #3, %d2
2:      move.w  %d1, 0xF14000
        move.l  0xF14000, %d0
        move.l  %d0, (%a0)+
        addq.w  #1, %d1
        dbra    %d2, 2b
        bra.s   1b

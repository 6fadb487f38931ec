| Counts as fast as the 68000 runs: the long at 10000 grows with the machine's time, so a state loaded from
| the past shows a smaller count.
        .text
start:
        move.w  #0x2700, %sr
        clr.l   0x10000
1:      addq.l  #1, 0x10000
        bra.s   1b

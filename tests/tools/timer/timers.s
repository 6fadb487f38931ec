| Reads the running counts of Tom's timer and Jerry's two timers, then again after a delay loop of known
| length. Placed at 0x802000; the counts go to 0x10000: two samples of five longs (F00050, F10000, F10004,
| F10036, F1003A read as longs), then 0x600D600D.

        .equ    DELAY, 20000                | loop passes: 10 cycles each, 14 for the last

        .text
start:  move.w  #0x2700, %sr
        move.w  #0xFFFF, 0xF00052           | Tom: divider first, then the prescaler starts it
        move.w  #999, 0xF00050
        move.w  #0xFFFF, 0xF10002           | Jerry timer 1
        move.w  #499, 0xF10000
        move.w  #0xFFFF, 0xF10006           | Jerry timer 2
        move.w  #1999, 0xF10004
        lea     0x10000, %a0
        bsr.s   sample
        move.w  #DELAY-1, %d0
1:      dbra    %d0, 1b
        bsr.s   sample
        move.l  #0x600D600D, (%a0)+
2:      bra.s   2b

sample: move.l  0xF00050, (%a0)+
        move.l  0xF10000, (%a0)+
        move.l  0xF10004, (%a0)+
        move.l  0xF10036, (%a0)+
        move.l  0xF1003A, (%a0)+
        rts

| Reads the table of contents through Butch's command register, then streams the whole first (data)
| track of the disc through the data FIFO into RAM and leaves a checksum of the words it read.
|
| Assembled with --defsym MODE=0x08 (single speed) or MODE=0x0A (double speed); placed at 0x802000.
|
| RAM layout:
|   0x10000  the answers: drive mode (1), session 0 info (5), track info of session 0 (5 per track)
|   0x10100  long: sectors read, long: checksum (32-bit sum of the FIFO words), long: 0x600D600D when done
|   0x20000  the FIFO reads, 32 bits each: the first word is the FIFO read latch (0), then the track's
|            words in order (each word = first byte + 256 x second byte of the disc)

        .equ    BUTCH, 0xDFFF00
        .equ    CTRL, 0x00100003            | BIOS overlay kept, data clock on, half-full interrupt armed
        .equ    ANSWERS, 0x10000
        .equ    RESULT, 0x10100
        .equ    BUF, 0x20000

        .text
start:  lea     BUTCH, %a5
        move.l  #0x10000, 4(%a5)            | data control: sector stream enabled
        move.l  #4, 0x10(%a5)               | serial control: keep streaming, no audio clock
        lea     ANSWERS, %a4

        move.w  #0x1500+MODE, %d0           | drive mode: data, single or double speed
        moveq   #1, %d1
        bsr     send
        move.w  #0x0300, %d0                | session 0: first, last, lead-out
        moveq   #5, %d1
        bsr     send
        moveq   #0, %d1
        move.b  ANSWERS+5, %d1              | last track
        sub.b   ANSWERS+3, %d1              | - first track
        addq.w  #1, %d1
        mulu    #5, %d1
        move.w  #0x1400, %d0                | track info of session 0
        bsr     send

        | Track 1 starts at answers 8-10 (minutes, seconds, frames), track 2 at 13-15.
        lea     ANSWERS+16, %a0
        bsr     address
        move.l  %d0, %d6
        lea     ANSWERS+26, %a0
        bsr     address
        sub.l   %d6, %d0                    | sectors of track 1
        move.l  %d0, RESULT

        | Words to read: sectors x 1176; reads: words / 2 + 1 (the first read's high half is the latch).
        mulu    #588, %d0
        move.l  %d0, %d5                    | reads - 1
        move.w  #0x0101, 0x0A(%a5)          | play track 1: the stream starts at its first sector
        lea     BUF, %a3
1:      btst    #4, 0x13(%a5)               | wait for data in the FIFO
        beq.s   1b
        move.l  0x24(%a5), (%a3)+
        subq.l  #1, %d5
        bpl.s   1b

        | Checksum of the track's words: BUF+2 onwards, sectors x 1176 words.
        move.l  RESULT, %d0
        mulu    #1176, %d0
        subq.l  #1, %d0
        lea     BUF+2, %a3
        moveq   #0, %d7
        moveq   #0, %d2
2:      move.w  (%a3)+, %d2
        add.l   %d2, %d7
        subq.l  #1, %d0
        bpl.s   2b
        move.l  %d7, RESULT+4
        move.l  #0x600D600D, RESULT+8
3:      bra.s   3b

| d0 = command word, d1 = answers to collect into (a4)+.
send:   move.l  #CTRL+0x20000, (%a5)        | empty the response queue
        move.w  %d0, 0x0A(%a5)
        subq.w  #1, %d1
1:      move.l  (%a5), %d2
        btst    #13, %d2                    | an answer is delivered
        beq.s   1b
        move.w  0x0A(%a5), (%a4)+
        tst.w   4(%a5)                      | acknowledge: the next answer moves up
        dbra    %d1, 1b
        rts

| (a0) = minutes, seconds, frames in the low bytes of three answer words -> d0 = address.
address:
        moveq   #0, %d0
        move.b  1(%a0), %d0
        mulu    #60, %d0
        moveq   #0, %d1
        move.b  3(%a0), %d1
        add.l   %d1, %d0
        mulu    #75, %d0
        move.b  5(%a0), %d1
        add.l   %d1, %d0
        rts

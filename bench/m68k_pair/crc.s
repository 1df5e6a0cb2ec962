| CRC-32 (reflected, polynomial 0xEDB88320) of a 64 KB buffer, bit by bit, PASSES times;
| writes the 4-byte result (big-endian) to stdout. The loop is the one m68k_pair.cpp
| holds in translated form, instruction for instruction.
        .include "fill.inc"
        .text
        .globl  _start
_start:
        FILL    buf, 65536
        move.l  #PASSES,%d6
pass:   lea     buf,%a0
        move.l  #65536,%d1
        moveq   #-1,%d0
        move.l  #0xEDB88320,%d3
        bsr     crc
        subq.l  #1,%d6
        bne.s   pass
        not.l   %d0
        move.l  %d0,out
        moveq   #4,%d0                  | write(1, out, 4)
        moveq   #1,%d1
        move.l  #out,%d2
        moveq   #4,%d3
        trap    #0
        moveq   #1,%d0                  | exit(0)
        moveq   #0,%d1
        trap    #0

crc:    move.b  (%a0)+,%d2
        eor.b   %d2,%d0
        moveq   #7,%d4
bit:    lsr.l   #1,%d0
        bcc.s   nox
        eor.l   %d3,%d0
nox:    dbra    %d4,bit
        subq.l  #1,%d1
        bne.s   crc
        rts

        .bss
        .align  4
buf:    .skip   65536
out:    .skip   4

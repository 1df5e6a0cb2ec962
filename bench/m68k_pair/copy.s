| Block copy of 32 KB with MOVE.L (A0)+,(A1)+ and DBRA, PASSES times; writes the last
| longword copied (big-endian) to stdout. The loop is the one m68k_pair.cpp holds in
| translated form.
        .include "fill.inc"
        .text
        .globl  _start
_start:
        FILL    src, 32768
        move.l  #PASSES,%d6
pass:   lea     src,%a0
        lea     dst,%a1
        move.w  #8191,%d0
        bsr     copy
        subq.l  #1,%d6
        bne.s   pass
        moveq   #4,%d0                  | write(1, dst + 32764, 4)
        moveq   #1,%d1
        move.l  #dst+32764,%d2
        moveq   #4,%d3
        trap    #0
        moveq   #1,%d0                  | exit(0)
        moveq   #0,%d1
        trap    #0

copy:   move.l  (%a0)+,(%a1)+
        dbra    %d0,copy
        rts

        .bss
        .align  4
src:    .skip   32768
dst:    .skip   32768

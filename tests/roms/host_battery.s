; cfg: nrom32
; A battery cartridge whose program keeps counting in its cartridge RAM, so
; the RAM is never still while the unit runs.
.include "test.inc"
HEADER 2, 1, 0, $02

.segment "CODE"
reset:
    START
loop:
    inc $7FFF
    jmp loop
nmi:
irq:
    rti

VECTORS nmi, reset, irq

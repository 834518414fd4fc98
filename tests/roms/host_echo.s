; cfg: nrom32
; Keeps $6001 one above $0300, so the host can poke RAM and read the answer.
.include "test.inc"
HEADER 2, 1, 0, 0

.segment "CODE"
reset:
    START
loop:
    lda $0300
    clc
    adc #1
    sta RESULT+1
    jmp loop
nmi:
irq:
    rti

VECTORS nmi, reset, irq

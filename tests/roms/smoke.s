; cfg: nrom32
; Smallest test program: stores two results and finishes.
.include "test.inc"
HEADER 2, 1, 0, 0

.segment "CODE"
reset:
    lda #$42
    sta RESULT
    ldx #$07
    stx RESULT+1
    FINISH
nmi:
irq:
    rti

VECTORS nmi, reset, irq

; cfg: nrom32
; Runs forever with rendering and NMI off: a loop of instructions of
; different lengths, so that frame boundaries fall inside instructions.
.include "test.inc"
HEADER 2, 1, 0, 0

.segment "CODE"
reset:
    START
    tax
loop:
    inc $10             ; 5 cycles
    lda $10             ; 3
    nop                 ; 2
    ldy $0300,x         ; 4
    inx                 ; 2
    jmp loop            ; 3
nmi:
irq:
    rti

VECTORS nmi, reset, irq

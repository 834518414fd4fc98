; cfg: host_uxrom
; UxROM with every byte of PRG bank n equal to n. The program selects the
; bank number found in $0300 whenever it changes ($0301 holds the last one).
.include "test.inc"
HEADER 8, 0, 2, 0

.segment "BANK0"
    .res $4000, 0
.segment "BANK1"
    .res $4000, 1
.segment "BANK2"
    .res $4000, 2
.segment "BANK3"
    .res $4000, 3
.segment "BANK4"
    .res $4000, 4
.segment "BANK5"
    .res $4000, 5
.segment "BANK6"
    .res $4000, 6

.segment "CODE"
    .byte 7             ; $C000: the fixed bank's mark
reset:
    START
    sta $0300
    lda #$FF
    sta $0301
loop:
    lda $0300
    cmp $0301
    beq loop
    sta $0301
    sta $C000           ; bank select
    jmp loop
nmi:
irq:
    rti

VECTORS nmi, reset, irq

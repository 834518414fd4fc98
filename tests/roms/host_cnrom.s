; cfg: host_cnrom
; CNROM with every byte of CHR bank n equal to n. The program selects the
; CHR bank number found in $0300 whenever it changes.
.include "test.inc"
HEADER 2, 4, 3, 0

.segment "CHR0"
    .res $2000, 0
.segment "CHR1"
    .res $2000, 1
.segment "CHR2"
    .res $2000, 2
.segment "CHR3"
    .res $2000, 3

.segment "CODE"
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
    sta $8000           ; CHR bank select
    jmp loop
nmi:
irq:
    rti

VECTORS nmi, reset, irq

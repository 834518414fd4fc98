; cfg: nrom32
; Two players for the learning environment. Every NMI reads both
; controllers whole: PAD1 ($13) and PAD2 ($14) hold the eight buttons,
; A in bit 7 down to Right in bit 0 (the order of the reads); A held on
; controller 1 adds 1 to SCORE1 ($11), on controller 2 to SCORE2 ($12).
.include "test.inc"
HEADER 2, 1, 0, 1

SCORE1 = $11
SCORE2 = $12
PAD1   = $13
PAD2   = $14

.segment "CODE"
reset:
    START
    sta SCORE1
    sta SCORE2
    sta PAD1
    sta PAD2
    WAIT_VBLANK
    WAIT_VBLANK
    lda #$80                ; NMI on, picture off
    sta PPUCTRL
:   jmp :-

nmi:
    pha
    txa
    pha
    lda #1
    sta JOY1
    lda #0
    sta JOY1
    ldx #8
:   lda JOY1
    lsr a
    rol PAD1
    lda JOY2
    lsr a
    rol PAD2
    dex
    bne :-
    lda PAD1
    bpl :+
    inc SCORE1
:   lda PAD2
    bpl :+
    inc SCORE2
:   pla
    tax
    pla
irq:
    rti

VECTORS nmi, reset, irq

.segment "CHARS"
    .res 16, $00

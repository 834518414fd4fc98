; cfg: nrom32
; Sprite memory written while the PPU renders. With both layers shown, at
; the start of a vertical blank: OAM DMA of page $03 (all $EE), then, about
; 1,900 cycles into the vertical blank, OAM DMA of page $02 (byte i is
; $80 | i), which runs on into the pre-render line; then, about 100 lines
; into the picture, four $2004 writes of $55. Rendering goes off at the
; next vertical blank and the program finishes.
.include "test.inc"
.include "delay.inc"
HEADER 2, 1, 0, 0

.segment "CODE"
reset:
    START
    ldx #0
:   txa
    ora #$80
    sta $0200,x
    lda #$EE
    sta $0300,x
    inx
    bne :-
    WAIT_VBLANK
    WAIT_VBLANK
    lda #$18                ; background and sprites shown
    sta PPUMASK
    WAIT_VBLANK
    lda #3
    sta OAMDMA              ; 520 cycles in all: well inside the blank
    DELAY 1374
    lda #2
    sta OAMDMA              ; starts about 1,900 cycles into the blank
    DELAY 11000
    lda #$55
    sta OAMDATA
    sta OAMDATA
    sta OAMDATA
    sta OAMDATA
    WAIT_VBLANK
    lda #0
    sta PPUMASK
    FINISH

nmi:
irq:
    rti

VECTORS nmi, reset, irq

; cfg: nrom32
; 8x16 sprites: the tile number's bit 0 picks the pattern table, the even
; tile is the top half and the next one the bottom half; a vertical flip
; swaps the halves and the rows inside them.
;
;   0  Y 40  tile $21  attr $00  X  50   table $1000, tiles $20/$21
;   1  Y 40  tile $21  attr $81  X  70   the same, flipped vertically
;   2  Y 40  tile $20  attr $42  X  90   table $0000, tiles $20/$21, flipped horizontally
;   3  Y 40  tile $FF  attr $03  X 110   table $1000, tiles $FE/$FF
;
; Table $1000: tile $20 a diagonal of colour 1 (top left to bottom right),
; tile $21 a diagonal of colour 2 (top right to bottom left), tile $FE
; solid colour 3, tile $FF solid colour 1. Table $0000: tile $20 colour 3
; in its left half, tile $21 colour 1 in its left half.
.include "test.inc"
HEADER 2, 1, 0, 1

frames = $10

.segment "CODE"
reset:
    START
    sta frames
    WAIT_VBLANK

    PPU_AT $3F00
    ldx #0
:   lda palette, x
    sta PPUDATA
    inx
    cpx #32
    bne :-

    ldx #0
    lda #$FF
:   sta $0200, x
    inx
    bne :-
:   lda sprites, x
    sta $0200, x
    inx
    cpx #16
    bne :-

    WAIT_VBLANK
    lda #$A0                ; NMI on, 8x16 sprites
    sta PPUCTRL
    lda #$14                ; sprites on, left columns shown, background off
    sta PPUMASK

:   lda frames
    cmp #4
    bcc :-
    FINISH

nmi:
    pha
    lda #0
    sta OAMADDR
    lda #$02
    sta OAMDMA
    inc frames
    pla
irq:
    rti

palette:
    .byte $0F, $00, $00, $00, $0F, $00, $00, $00
    .byte $0F, $00, $00, $00, $0F, $00, $00, $00
    .byte $0F, $16, $27, $18, $0F, $1A, $2B, $1C
    .byte $0F, $05, $36, $37, $0F, $09, $3A, $3B

sprites:
    .byte 40, $21, $00, 50
    .byte 40, $21, $81, 70
    .byte 40, $20, $42, 90
    .byte 40, $FF, $03, 110

VECTORS nmi, reset, irq

.segment "CHARS"
    .res $200, $00
    .res 8, $F0             ; $0200: table $0000 tile $20, colour 3 left half
    .res 8, $F0
    .res 8, $F0             ; $0210: tile $21, colour 1 left half
    .res 8, $00
    .res $1000 - $220, $00
    .res $200, $00
    .byte $80, $40, $20, $10, $08, $04, $02, $01   ; $1200: tile $20
    .res 8, $00
    .res 8, $00                                    ; $1210: tile $21
    .byte $01, $02, $04, $08, $10, $20, $40, $80
    .res $FE0 - $220, $00
    .res 16, $FF                                   ; $1FE0: tile $FE
    .res 8, $FF                                    ; $1FF0: tile $FF
    .res 8, $00

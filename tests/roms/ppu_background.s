; cfg: nrom32
; Background with attributes and scroll: nametable $2000 holds tile
; (column + row) mod 5 with attribute bytes $E4 (palette 0, 1, 2, 3 in the
; four quadrants); nametable $2400 (vertical mirroring) holds tile 4 with
; palette 1. The NMI handler sets the scroll to X = 19 (fine X 3), Y = 10
; every frame. Finishes after a few frames.
.include "test.inc"
HEADER 2, 1, 0, 1

SCROLL_X = 19
SCROLL_Y = 10

row_start = $10
frames    = $11

.segment "CODE"
reset:
    START
    sta frames
    WAIT_VBLANK

    ; $2000: tile (column + row) mod 5, 30 rows of 32.
    PPU_AT $2000
    sta row_start
    ldy #30
@rows:
    lda row_start
    ldx #32
@cols:
    sta PPUDATA
    clc
    adc #1
    cmp #5
    bne :+
    lda #0
:   dex
    bne @cols
    lda row_start
    clc
    adc #1
    cmp #5
    bne :+
    lda #0
:   sta row_start
    dey
    bne @rows
    lda #$E4                ; quadrants: palette 0, 1 / 2, 3
    ldx #64
:   sta PPUDATA
    dex
    bne :-

    ; $2400: tile 4 everywhere, palette 1.
    PPU_AT $2400
    ldy #4
    lda #4
@fill:
    ldx #240                ; 4 x 240 = 960 tiles
:   sta PPUDATA
    dex
    bne :-
    dey
    bne @fill
    lda #$55
    ldx #64
:   sta PPUDATA
    dex
    bne :-

    ; Background palettes: colour b of palette p is $10 * p + b.
    PPU_AT $3F00
    ldx #0
:   lda palette, x
    sta PPUDATA
    inx
    cpx #16
    bne :-

    WAIT_VBLANK
    jsr set_scroll
    lda #$80                ; NMI on, nametable 0, background tiles at $0000
    sta PPUCTRL
    lda #$0A                ; background on, left column shown
    sta PPUMASK

:   lda frames
    cmp #4
    bcc :-
    FINISH

set_scroll:
    lda #$80
    sta PPUCTRL
    bit PPUSTATUS
    lda #SCROLL_X
    sta PPUSCROLL
    lda #SCROLL_Y
    sta PPUSCROLL
    rts

nmi:
    pha
    jsr set_scroll
    inc frames
    pla
irq:
    rti

palette:
    .byte $0F, $01, $02, $03, $0F, $11, $12, $13
    .byte $0F, $21, $22, $23, $0F, $31, $32, $33

VECTORS nmi, reset, irq

; Tile 0 empty, 1-3 solid colours 1-3, 4 colour 1 in its left half and
; colour 2 in its right half.
.segment "CHARS"
    .res 16, $00
    .res 8, $FF
    .res 8, $00
    .res 8, $00
    .res 8, $FF
    .res 16, $FF
    .res 8, $F0
    .res 8, $0F

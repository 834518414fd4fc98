; cfg: nrom32
; Sprites: flips, priority behind the background, overlap of a behind
; sprite over a front one, left-column clipping of sprites and background,
; the right edge. OAM is copied from $0200 by DMA every frame.
;
;   0  Y 31  tile 5  attr $00  X  40   plain, palette 0
;   1  Y 31  tile 5  attr $41  X  60   flipped horizontally, palette 1
;   2  Y 31  tile 5  attr $82  X  80   flipped vertically, palette 2
;   3  Y 31  tile 5  attr $C3  X 100   flipped both ways, palette 3
;   4  Y 67  tile 6  attr $20  X  36   behind the background
;   5  Y 67  tile 6  attr $01  X  40   in front, under sprite 4
;   6  Y 95  tile 6  attr $02  X   2   clipped in columns 0-7
;   7  Y 120 tile 1  attr $03  X 250   six columns at the right edge
;
; Background: tile 1 (solid colour 1) at rows 8-9, columns 5-6 (pixels
; 40-55 x 64-79) and at row 14, column 0 (clipped); tile 0 elsewhere.
.include "test.inc"
HEADER 2, 1, 0, 1

frames = $10

.segment "CODE"
reset:
    START
    sta frames
    WAIT_VBLANK

    ; Clear nametable $2000 and its attributes.
    PPU_AT $2000
    ldy #4
:   ldx #0
:   sta PPUDATA
    inx
    bne :-
    dey
    bne :--

    ; Background blocks.
    lda #1
    ldx #$21
    ldy #$05
    jsr put_tile            ; row 8, column 5 = $2105
    ldy #$06
    jsr put_tile
    ldy #$25                ; row 9
    jsr put_tile
    ldy #$26
    jsr put_tile
    ldx #$21
    ldy #$C0                ; row 14, column 0 = $21C0
    jsr put_tile

    ; Palettes.
    PPU_AT $3F00
    ldx #0
:   lda palette, x
    sta PPUDATA
    inx
    cpx #32
    bne :-

    ; Sprites into page 2; the rest hidden at Y $FF.
    ldx #0
    lda #$FF
:   sta $0200, x
    inx
    bne :-
:   lda sprites, x
    sta $0200, x
    inx
    cpx #32
    bne :-

    WAIT_VBLANK
    lda #$80                ; NMI on; 8x8 sprites and background at $0000
    sta PPUCTRL
    lda #$18                ; both layers on, left columns hidden
    sta PPUMASK

:   lda frames
    cmp #4
    bcc :-
    FINISH

; Writes tile A at nametable address X:Y.
put_tile:
    stx PPUADDR
    sty PPUADDR
    sta PPUDATA
    rts

nmi:
    pha
    lda #0
    sta OAMADDR
    lda #$02
    sta OAMDMA
    bit PPUSTATUS
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    inc frames
    pla
irq:
    rti

palette:
    .byte $0F, $21, $00, $00, $0F, $00, $00, $00
    .byte $0F, $00, $00, $00, $0F, $00, $00, $00
    .byte $0F, $16, $27, $18, $0F, $1A, $2B, $1C
    .byte $0F, $05, $36, $37, $0F, $09, $3A, $3B

sprites:
    .byte 31, 5, $00, 40
    .byte 31, 5, $41, 60
    .byte 31, 5, $82, 80
    .byte 31, 5, $C3, 100
    .byte 67, 6, $20, 36
    .byte 67, 6, $01, 40
    .byte 95, 6, $02, 2
    .byte 120, 1, $03, 250

VECTORS nmi, reset, irq

; Tile 0 empty, 1 solid colour 1, 5 a diagonal of colour 1 from the top
; left with colour 2 over the left half of its top row (colour 3 where they
; meet), 6 solid colour 3.
.segment "CHARS"
    .res 16, $00
    .res 8, $FF
    .res 8, $00
    .res 16 * 3, $00
    .byte $80, $40, $20, $10, $08, $04, $02, $01
    .byte $F0, $00, $00, $00, $00, $00, $00, $00
    .res 16, $FF

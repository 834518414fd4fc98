; cfg: mmc3_128
; A split screen made by the MMC3 scanline IRQ. The whole nametable shows
; tile 1. In pattern table 0 tile 1 is four columns of colour 1 then four of
; colour 2 on every row; in pattern table 1 it is colour 3 throughout. Each
; frame the NMI handler selects pattern table 0 and arms the counter with
; SPLIT; the IRQ, raised at the end of scanline SPLIT - 1, selects pattern
; table 1. Rows 0 to SPLIT - 1 thus show the stripes and rows SPLIT to 239
; the solid colour. Palette: backdrop $0F, colours $16, $2A, $12.
.include "test.inc"
HEADER 8, 8, 4, 0

SPLIT = 100

.segment "CHARS"
    .res 16, $00            ; table 0, tile 0
    .res 8, $F0             ; table 0, tile 1: low plane  (columns 0-3)
    .res 8, $0F             ;                  high plane (columns 4-7)
    .res $1000 - 32, $00
    .res 16, $00            ; table 1, tile 0
    .res 8, $FF             ; table 1, tile 1: both planes set: colour 3
    .res 8, $FF
    .res $1000 - 32, $00

.segment "CODE"
palette:
    .byte $0F, $16, $2A, $12

reset:
    START
    WAIT_VBLANK
    WAIT_VBLANK

    PPU_AT $3F00
    ldx #0
:   lda palette,x
    sta PPUDATA
    inx
    cpx #4
    bne :-

    ; Nametable $2000: 960 tiles of 1, then 64 attribute bytes of 0.
    PPU_AT $2000
    lda #1
    ldy #4
@rows:
    ldx #240
:   sta PPUDATA
    dex
    bne :-
    dey
    bne @rows
    lda #0
    ldx #64
:   sta PPUDATA
    dex
    bne :-

    lda #SPLIT
    sta $C000
    sta $C001
    sta $E001
    bit PPUSTATUS
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$80                ; NMI on, background from pattern table 0
    sta PPUCTRL
    lda #$0A                ; background on, also in the left eight columns
    sta PPUMASK
    cli
    FINISH

nmi:
    pha
    lda #$80
    sta PPUCTRL
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #SPLIT
    sta $C000
    sta $C001
    sta $E001
    pla
    rti

irq:
    pha
    lda #$90                ; background from pattern table 1
    sta PPUCTRL
    sta $E000               ; no second IRQ this frame
    pla
    rti

VECTORS nmi, reset, irq

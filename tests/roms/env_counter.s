; cfg: nrom32
; For the learning environment: counters that buttons move, and a picture
; that changes every frame. Every NMI:
;   FRAMES ($10) += 1;
;   A held on controller 1: COUNTER ($11) += 1; B held: LEVEL ($12) -= 1;
;   colours 1-3 of background palette 0 become those of frame parity
;   (even frames: $16 $2A $12, odd frames: all $0F black).
; The background: vertical stripes of tiles 0-3 (solid colours 0-3), four
; columns wide, with the four palettes in the quadrants of each 32 x 32
; pixel square; palettes 1-3 do not change.
.include "test.inc"
HEADER 2, 1, 0, 1

FRAMES  = $10
COUNTER = $11
LEVEL   = $12

.segment "CODE"
reset:
    START
    sta FRAMES
    sta COUNTER
    sta LEVEL
    WAIT_VBLANK
    WAIT_VBLANK
    STRIPE_NAMETABLE
    PPU_AT $23C0
    lda #$E4                ; quadrants: palette 0, 1 / 2, 3
    ldx #64
:   sta PPUDATA
    dex
    bne :-
    PPU_AT $3F00
    ldx #0
:   lda palette, x
    sta PPUDATA
    inx
    cpx #16
    bne :-
    jsr set_scroll
    lda #$0A                ; background on, left column shown
    sta PPUMASK
:   jmp :-

; Nametable 0 (PPUADDR writes changed the nametable bits), no scroll.
set_scroll:
    lda #$80                ; NMI on
    sta PPUCTRL
    bit PPUSTATUS
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    rts

nmi:
    pha
    txa
    pha
    inc FRAMES
    ; colours 1-3 of palette 0 by parity
    PPU_AT $3F01
    lda FRAMES
    and #1
    tax                     ; 0 even, 1 odd
    lda parity_1, x
    sta PPUDATA
    lda parity_2, x
    sta PPUDATA
    lda parity_3, x
    sta PPUDATA
    jsr set_scroll
    ; controller 1: strobe, then A and B are the first two reads
    lda #1
    sta JOY1
    lda #0
    sta JOY1
    lda JOY1
    and #1
    beq :+
    inc COUNTER
:   lda JOY1
    and #1
    beq :+
    dec LEVEL
:   pla
    tax
    pla
irq:
    rti

parity_1: .byte $16, $0F
parity_2: .byte $2A, $0F
parity_3: .byte $12, $0F
palette:
    .byte $0F, $16, $2A, $12, $0F, $11, $21, $31
    .byte $0F, $27, $17, $07, $0F, $30, $10, $00

VECTORS nmi, reset, irq

; Tile 0 empty, 1-3 solid colours 1-3.
.segment "CHARS"
    .res 16, $00
    .res 8, $FF
    .res 8, $00
    .res 8, $00
    .res 8, $FF
    .res 16, $FF

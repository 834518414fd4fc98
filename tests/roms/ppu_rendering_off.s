; cfg: nrom32
; Rendering switched off. Two frames are drawn with the background on
; (stripes of tiles 0-3, palette 0 = $0F, $16, $2A, $12), then both layers
; are switched off, the backdrop is changed to $21 through $3F00 and v is
; set to $2745. With rendering off every pixel shows $3F00, and v does not
; move: after two more frames, two $2007 reads return the byte at $2745.
;   RESULT = byte read ($45: bytes $2740-$274F of the second nametable,
;            which the picture does not show, hold their low byte)
.include "test.inc"
HEADER 2, 1, 0, 1

frames = $10

.segment "CODE"
reset:
    START
    sta frames
    WAIT_VBLANK

    ; Stripes in $2000-$23BF, attributes 0.
    STRIPE_NAMETABLE
    PPU_AT $2740
    ldx #$40
:   stx PPUDATA
    inx
    cpx #$50
    bne :-

    PPU_AT $3F00
    ldx #0
:   lda palette, x
    sta PPUDATA
    inx
    cpx #4
    bne :-

    WAIT_VBLANK
    lda #$80
    sta PPUCTRL
    lda #$0A
    sta PPUMASK
    bit PPUSTATUS
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
:   lda frames
    cmp #2
    bcc :-

    ; Rendering off, backdrop $21, v = $2745.
    lda #0
    sta PPUMASK
    PPU_AT $3F00
    lda #$21
    sta PPUDATA
    PPU_AT $2745
    lda frames
    clc
    adc #2
:   cmp frames
    bne :-
    lda PPUDATA             ; fills the buffer from $2745
    lda PPUDATA
    sta RESULT
    lda frames
:   cmp frames              ; one more frame, still off
    beq :-
    FINISH

nmi:
    inc frames
irq:
    rti

palette:
    .byte $0F, $16, $2A, $12

VECTORS nmi, reset, irq

.segment "CHARS"
    .res 16, $00
    .res 8, $FF
    .res 8, $00
    .res 8, $00
    .res 8, $FF
    .res 16, $FF

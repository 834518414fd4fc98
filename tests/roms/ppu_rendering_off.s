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
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta PPUCTRL
    sta PPUMASK
    sta frames
:   bit PPUSTATUS
    bpl :-

    ; Stripes in $2000-$23BF, attributes 0.
    lda #$20
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
    ldy #0
:   txa
    and #3
    sta PPUDATA
    inx
    bne :-
    iny
    cpy #4
    bne :-
    lda #$23
    sta PPUADDR
    lda #$C0
    sta PPUADDR
    lda #0
    ldx #64
:   sta PPUDATA
    dex
    bne :-
    lda #$27
    sta PPUADDR
    lda #$40
    sta PPUADDR
    ldx #$40
:   stx PPUDATA
    inx
    cpx #$50
    bne :-

    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
:   lda palette, x
    sta PPUDATA
    inx
    cpx #4
    bne :-

:   bit PPUSTATUS
    bpl :-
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
    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    lda #$21
    sta PPUDATA
    lda #$27
    sta PPUADDR
    lda #$45
    sta PPUADDR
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

; cfg: nrom32
; Greyscale and colour emphasis (PPUMASK bits 0 and 5-7). The background
; is 16 vertical stripes, 16 pixels wide: stripe s shows colour s mod 4 of
; background palette s / 4 (colour 0: the backdrop). Each vertical blank
; the NMI handler loads the background palettes with group `group` of the
; 64 colours (13 a group: backdrop 13 x group, then 13 x group + 1..12 in
; palettes 0-3, each modulo 64) and sets PPUMASK to `shown_mask`: the
; background on, emphasis bits `emphasis` x $20. About 140 lines into the
; frame that follows it sets greyscale as well. Then the next setting: the
; groups 0-4 under emphasis 0, then under emphasis 1, and so on (40
; frames for all).
;   $10 = the group and $11 = PPUMASK of the frame about to be drawn
;   (the top half; the bottom half adds greyscale, bit 0)
.include "test.inc"
HEADER 2, 1, 0, 1

shown_group = $10
shown_mask  = $11
group       = $12
emphasis    = $13

.segment "CODE"
reset:
    START
    sta group
    sta emphasis
    WAIT_VBLANK
    WAIT_VBLANK

    ; Tiles (column / 2) mod 4 on all 30 rows, then the attributes:
    ; palette (attribute column) / 2, for all four quadrants.
    PPU_AT $2000
    ldy #30
@row:
    ldx #0
@column:
    txa
    lsr a
    and #3
    sta PPUDATA
    inx
    cpx #32
    bne @column
    dey
    bne @row
    ldx #0
@attribute:
    txa
    and #7
    lsr a
    tay
    lda attribute_bytes, y
    sta PPUDATA
    inx
    cpx #64
    bne @attribute

    bit PPUSTATUS
    lda #$80                ; NMI on
    sta PPUCTRL
:   jmp :-

nmi:
    ; The palettes of the group.
    PPU_AT $3F00
    lda group
    sta shown_group
    asl a
    asl a
    asl a
    asl a
    tax
    ldy #16
:   lda palettes, x
    sta PPUDATA
    inx
    dey
    bne :-
    lda #$80
    sta PPUCTRL
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    ; Background on (the left columns too), with the emphasis.
    lda emphasis
    asl a
    asl a
    asl a
    asl a
    asl a
    ora #$0A
    sta PPUMASK
    sta shown_mask

    ; About 18,000 cycles on (the rest of the blank and about 140 lines),
    ; greyscale.
    ldx #14
@delay:
    ldy #0
:   dey
    bne :-
    dex
    bne @delay
    lda shown_mask
    ora #$01
    sta PPUMASK

    ; The next setting.
    inc group
    lda group
    cmp #5
    bne :+
    lda #0
    sta group
    lda emphasis
    clc
    adc #1
    and #7
    sta emphasis
:
irq:
    rti

attribute_bytes:
    .byte $00, $55, $AA, $FF

; Group g: entry 0 = 13g, entries 4p + c (c = 1..3) = 13g + 1 + 3p + c - 1,
; the unused entries 4, 8 and 12 = 13g; all modulo 64.
palettes:
.repeat 5, g
    .repeat 16, i
        .if i .mod 4 = 0
            .byte (13 * g) .mod 64
        .else
            .byte (13 * g + 1 + 3 * (i / 4) + (i .mod 4) - 1) .mod 64
        .endif
    .endrepeat
.endrepeat

VECTORS nmi, reset, irq

.segment "CHARS"
    .res 16, $00
    .res 8, $FF
    .res 8, $00
    .res 8, $00
    .res 8, $FF
    .res 16, $FF

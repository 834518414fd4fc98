; cfg: nrom32
; More than eight sprites on a line. Four sprite sets are shown one after
; the other, each for a frame; the overflow flag is read in the vertical
; blank that follows (it stays set until the pre-render line). Once the
; eighth sprite of a line is found at OAM entry n, the search for a ninth
; takes one entry per dot up to dot 256 (126 - 2n entries), wrapping from
; entry 63 to entry 0. Sprites are at X = 16 i, tile 1, palette i mod 4.
;
;   set 1: eight sprites at entries 48-55, Y 50: the search reads entries
;          56-63 and 0-7, all $FF -> RESULT   = 0
;   set 2: as set 1, entry 57 with Y $FF but tile number 50: entry 56
;          misses, so byte 1 of entry 57 is read as its Y -> RESULT+1 = 1
;   set 3: eight sprites at entries 0-7 only: entries 8-63 miss, and the
;          search comes back to entry 0 reading its Y -> RESULT+2 = 1
;   set 4: nine sprites at entries 48-56 (the ninth at X 128)
;          -> RESULT+3 = 1, and only the first eight are drawn
; The last frame shows set 4.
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

    ; Set 1: eight sprites at entries 48-55.
    jsr hide_all
    ldx #48 * 4
    jsr place_eight

    WAIT_VBLANK
    lda #$80
    sta PPUCTRL
    lda #$1E
    sta PPUMASK

    jsr show_frame
    sta RESULT

    ; Set 2: entry 57 has tile number 50 and Y $FF.
    lda #50
    sta $0200 + 57 * 4 + 1
    jsr show_frame
    sta RESULT+1

    ; Set 3: eight sprites at entries 0-7, nothing else.
    jsr hide_all
    ldx #0
    jsr place_eight
    jsr show_frame
    sta RESULT+2

    ; Set 4: eight at entries 48-55, the ninth at entry 56 (X 128).
    jsr hide_all
    ldx #48 * 4
    jsr place_eight
    lda #50
    sta $0200, x
    lda #1
    sta $0201, x
    lda #0
    sta $0202, x
    lda #128
    sta $0203, x
    jsr show_frame
    sta RESULT+3
    FINISH

; Eight sprites at Y 50 from page 2 offset X on: sprite i has tile 1,
; palette i mod 4 and X = 16 i. Returns with X just past them.
place_eight:
    ldy #0
:   lda #50
    sta $0200, x
    lda #1
    sta $0201, x
    tya                     ; Y = 4 i
    lsr
    lsr
    and #3
    sta $0202, x
    tya
    asl
    asl
    sta $0203, x            ; X = 4 * (4 * i) = 16 * i
    inx
    inx
    inx
    inx
    iny
    iny
    iny
    iny
    cpy #32
    bne :-
    rts

; Waits for the NMI that copies page 2 into OAM, lets that frame be drawn
; and returns the overflow flag (0 or 1) read in the vertical blank after it.
show_frame:
    lda frames
:   cmp frames
    beq :-
    lda frames
:   cmp frames
    beq :-
    lda PPUSTATUS
    and #$20
    beq :+
    lda #1
:   rts

hide_all:
    ldx #0
    lda #$FF
:   sta $0200, x
    inx
    bne :-
    rts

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
    .byte $0F, $16, $00, $00, $0F, $2A, $00, $00
    .byte $0F, $12, $00, $00, $0F, $28, $00, $00

VECTORS nmi, reset, irq

.segment "CHARS"
    .res 16, $00
    .res 8, $FF
    .res 8, $00

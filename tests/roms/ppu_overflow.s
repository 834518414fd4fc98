; cfg: nrom32
; More than eight sprites on a line. Three sprite sets are shown one after
; the other, each for a frame; the overflow flag is read in the vertical
; blank that follows (it stays set until the pre-render line).
;
;   set 1: sprites 0-7 at Y 50, nothing else on those lines
;          -> RESULT   = 0 (exactly eight do not overflow)
;   set 2: sprites 0-7 at Y 50; sprite 8 off the lines, sprite 9 with Y
;          $FF but tile number 50: after a miss the search reads byte 1
;          of the next entry as its Y -> RESULT+1 = 1
;   set 3: nine sprites at Y 50, X = 16 * i, tile 1 with palette i mod 4
;          -> RESULT+2 = 1, and only sprites 0-7 are drawn
; The last frame shows set 3.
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

    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
:   lda palette, x
    sta PPUDATA
    inx
    cpx #32
    bne :-

    ; Set 1: eight sprites, X = 16 * i.
    jsr hide_all
    ldx #0
:   lda #50
    sta $0200, x
    lda #1
    sta $0201, x
    txa
    lsr
    lsr
    and #3
    sta $0202, x
    txa
    asl
    asl
    sta $0203, x            ; X = 4 * (4 * i) = 16 * i
    inx
    inx
    inx
    inx
    cpx #32
    bne :-

:   bit PPUSTATUS
    bpl :-
    lda #$80
    sta PPUCTRL
    lda #$1E
    sta PPUMASK

    jsr show_frame
    sta RESULT

    ; Set 2: entry 9 has tile number 50 and Y $FF.
    lda #$FF
    sta $0224
    lda #50
    sta $0225
    jsr show_frame
    sta RESULT+1

    ; Set 3: entry 8 at Y 50 (X 128), entry 9 hidden again.
    lda #$FF
    sta $0225
    lda #50
    sta $0220
    lda #1
    sta $0221
    lda #0
    sta $0222
    lda #128
    sta $0223
    jsr show_frame
    sta RESULT+2
    FINISH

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

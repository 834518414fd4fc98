; cfg: nrom32
; Palette mirrors. The background is stripes of tiles 0-3 (colours 0-3 of
; palette 0, column mod 4). The palette is written only through mirrors:
;   $3F10 <- $05                      backdrop: $3F10 is stored at $3F00
;   $3F30 <- $2A                      stored at $3F10, a byte of its own
;                                     that no pixel uses: the backdrop
;                                     stays $05
;   $3F21-$3F23 <- $16, $E7, $38      palette 0 through its $3F20 mirror;
;                                     $E7 has bits 6-7 set: colour $27
; and read back through $2007 (palette reads are not buffered):
;   RESULT   = $3F00 ($05)   RESULT+1 = $3F10 ($05)
;   RESULT+2 = $3F02 ($E7, all eight bits kept)
;   RESULT+3 = $3F01 read through $3FE1 ($16)
;   RESULT+4 = $3F30 ($2A)
.include "test.inc"
HEADER 2, 1, 0, 1

frames = $10

.segment "CODE"
reset:
    START
    sta frames
    WAIT_VBLANK

    STRIPE_NAMETABLE

    ldx #$3F
    ldy #$10
    lda #$05
    jsr put
    ldy #$30
    lda #$2A
    jsr put
    stx PPUADDR
    lda #$21
    sta PPUADDR
    lda #$16
    sta PPUDATA
    lda #$E7
    sta PPUDATA
    lda #$38
    sta PPUDATA

    ldy #$00
    jsr get
    sta RESULT
    ldy #$10
    jsr get
    sta RESULT+1
    ldy #$02
    jsr get
    sta RESULT+2
    ldy #$E1
    jsr get
    sta RESULT+3
    ldy #$30
    jsr get
    sta RESULT+4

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
    cmp #3
    bcc :-
    FINISH

; PPU address X:Y <- A.
put:
    stx PPUADDR
    sty PPUADDR
    sta PPUDATA
    rts

; A <- PPU address X:Y (a palette address: no buffer).
get:
    stx PPUADDR
    sty PPUADDR
    lda PPUDATA
    rts

nmi:
    inc frames
irq:
    rti

VECTORS nmi, reset, irq

.segment "CHARS"
    .res 16, $00
    .res 8, $FF
    .res 8, $00
    .res 8, $00
    .res 8, $FF
    .res 16, $FF

; cfg: nrom32
; Long stretches with rendering off while sprites stay listed. Eight
; sprites share scanlines 41-48 (Y 40, X 16 + 31 x slot), so each line of
; that band is drawn with eight slots loaded. After four frames shown, the
; program waits for the sprite 0 hit inside that band and switches
; rendering off there, with the eight slots still listed; it stays off for
; 200 frames (over three seconds), and the cycle repeats. While rendering is
; off the slots' X countdowns keep running, far past any value a rendered
; line reaches.
;   RESULT = count of completed cycles (1 after the first dark spell)
.include "test.inc"
HEADER 2, 1, 0, 1

frames = $10

.segment "CODE"
reset:
    START
    sta frames
    sta RESULT
    WAIT_VBLANK

    STRIPE_NAMETABLE
    PPU_AT $3F00
    ldx #0
:   lda palette, x
    sta PPUDATA
    inx
    cpx #32
    bne :-

    ; OAM at $0200: eight sprites on Y 40, X = 31 * slot; the rest hidden.
    ldx #0
    ldy #0
:   lda #40
    sta $0200, x
    lda #1
    sta $0201, x
    tya
    sta $0202, x            ; palette = slot & 3 (bits above are ignored)
    asl a
    asl a
    asl a
    asl a
    asl a
    sec
    sbc $0202, x
    adc #15                 ; X = 31 * slot + 16 (carry is set)
    sta $0203, x
    txa
    clc
    adc #4
    tax
    iny
    cpy #8
    bne :-
    lda #$F0
:   sta $0200, x
    inx
    bne :-

    WAIT_VBLANK
    lda #$80
    sta PPUCTRL
cycle:
    jsr wait_frame
    lda #$1E                ; background and sprites, left column shown
    sta PPUMASK
    ldx #4
:   jsr wait_frame
    dex
    bne :-
    ; The hit flag stays set until the pre-render line, then sprite 0 over
    ; the stripes sets it again on its first line.
:   bit PPUSTATUS
    bvs :-
:   bit PPUSTATUS
    bvc :-
    lda #0                  ; everything off in the middle of the band
    sta PPUMASK
    ldx #200
:   jsr wait_frame
    dex
    bne :-
    inc RESULT
    jmp cycle

wait_frame:
    lda frames
:   cmp frames
    beq :-
    rts

nmi:
    pha
    lda #0
    sta OAMADDR
    lda #$02
    sta OAMDMA
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    inc frames
    pla
irq:
    rti

palette:
    .byte $0F, $16, $2A, $12, $0F, $16, $2A, $12, $0F, $16, $2A, $12, $0F, $16, $2A, $12
    .byte $0F, $05, $15, $25, $0F, $09, $19, $29, $0F, $01, $11, $21, $0F, $07, $17, $27

VECTORS nmi, reset, irq

.segment "CHARS"
    .res 16, $00
    .byte $3C, $7E, $FF, $FF, $FF, $FF, $7E, $3C
    .byte $00, $3C, $7E, $7E, $7E, $7E, $3C, $00
    .res 8, $00
    .res 8, $FF
    .res 16, $FF

; cfg: nrom32
; For the benchmarks: a raster effect on every visible line. Once the NMI
; has started a frame and vertical blank has passed, the program rewrites the
; horizontal scroll once per scanline (a loop round of 114 CPU cycles, about
; one line) from a triangle-wave table that moves with the frame count, so
; the picture of vertical stripes waves. The PPU sees a $2005 pair on every
; line, each of which ends a span of dots.
.include "test.inc"
HEADER 2, 1, 0, 1

FRAME = $10

.segment "CODE"
reset:
    START
    sta FRAME
    WAIT_VBLANK
    WAIT_VBLANK
    STRIPE_NAMETABLE
    PPU_AT $3F00
    ldx #0
:   lda palette, x
    sta PPUDATA
    inx
    cpx #4
    bne :-
    bit PPUSTATUS
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$80                ; NMI on
    sta PPUCTRL
    lda #$0A                ; background on, left column shown
    sta PPUMASK

frame:
    lda FRAME
:   cmp FRAME               ; wait for the NMI
    beq :-
    ; The rest of vertical blank and the pre-render line: about 21 lines.
    ldy #10
:   ldx #47
:   dex
    bne :-
    dey
    bne :--
    ldx #0
line:
    lda FRAME               ; 3
    clc                     ; 2
    adc wave, x             ; 4
    sta PPUSCROLL           ; 4  horizontal scroll of the next line
    lda #0                  ; 2
    sta PPUSCROLL           ; 4  (vertical: applies only at the next frame)
    ldy #17                 ; 2
:   dey                     ; 17 rounds of 5 cycles, less 1
    bne :-
    nop                     ; 2
    inx                     ; 2
    cpx #240                ; 2
    bne line                ; 3  = 114 cycles a round
    jmp frame

nmi:
    pha
    inc FRAME
    bit PPUSTATUS
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$80
    sta PPUCTRL
    pla
irq:
    rti

palette:
    .byte $0F, $16, $2A, $12

; A triangle wave of period 64 between 0 and 31.
wave:
.repeat 256, i
    .byte (i & 31) ^ ((i & 32) / 32 * 31)
.endrepeat

VECTORS nmi, reset, irq

; Tile 0 empty; tiles 1-3: diagonal stripes in colours 1-3.
.segment "CHARS"
    .res 16, $00
.repeat 3, t
  .repeat 8, r
    .byte ((t + 1) & 1) * ($80 >> r)
  .endrepeat
  .repeat 8, r
    .byte ((t + 1) >> 1) * ($80 >> r)
  .endrepeat
.endrepeat

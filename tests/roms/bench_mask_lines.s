; cfg: nrom32
; For the benchmarks: PPUMASK rewritten on every visible line. Once the NMI
; has started a frame and vertical blank has passed, each loop round of 114
; CPU cycles (about one line) writes the next value of a table to $2001:
; rendering goes off for four lines in every sixteen (bars of backdrop), and
; the colour emphasis bits change in bands. The PPU sees a $2001 write on
; every line.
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
    lda #$0A
    sta PPUMASK

frame:
    lda FRAME
:   cmp FRAME               ; wait for the NMI
    beq :-
    ldy #10                 ; the rest of vertical blank: about 21 lines
:   ldx #47
:   dex
    bne :-
    dey
    bne :--
    ldx #0
line:
    txa                     ; 2
    clc                     ; 2
    adc FRAME               ; 3
    tay                     ; 2
    lda masks, y            ; 4
    sta PPUMASK             ; 4
    ldy #17                 ; 2
:   dey                     ; 84
    bne :-
    nop                     ; 2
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

; In every sixteen lines, four with rendering off, then twelve with the
; background shown (with its left column); the emphasis bits count up every
; sixteen lines.
masks:
.repeat 256, i
    .byte (((i & 15) >= 4) * $0A) | (((i / 16) & 7) << 5)
.endrepeat

VECTORS nmi, reset, irq

.segment "CHARS"
    .res 16, $00
.repeat 3, t
  .repeat 8, r
    .byte ((t + 1) & 1) * ($FF >> r)
  .endrepeat
  .repeat 8, r
    .byte ((t + 1) >> 1) * ($FF >> r)
  .endrepeat
.endrepeat

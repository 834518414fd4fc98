; cfg: nrom32
; OAM rewritten by a DMA in the middle of line 99, while the sprite search
; for line 100 is under way. What the search found before the DMA stays
; found. Two cases, on alternate frames:
;
; - even frames: sprite 0 sits at Y 99 (drawn on line 100, over a column of
;   solid tile 1) and the DMA moves it off screen. A DMA after the search
;   took sprite 0 (dot 130) and before dot 257 still gives a hit on line
;   100; earlier, none.
; - odd frames: entries 0-3 sit at Y 99 and the DMA puts them off screen
;   and entries 40-44 at Y 99. A DMA after the search took entries 0-3 and
;   before it reaches entry 40 makes it count eight and then find a ninth:
;   the overflow flag on line 99; otherwise five at most, no overflow.
;
; The DMA comes 11 cycles later each second frame, over 16 steps around
; the window. After it the program polls PPUSTATUS for the case's flag
; until the next vertical blank (the flags stay set until line 261, so the
; poll that sees them also tells when: it counts its rounds). Results in
; zero page: hits0/misses0 for sprite 0, hits1/misses1 for the overflow,
; and the rounds of the last 16 polls that saw their flag.
.include "test.inc"
HEADER 2, 1, 0, 1

frames  = $10
hits0   = $11
misses0 = $12
hits1   = $13
misses1 = $14
want    = $15                   ; the flag polled for this frame
seen    = $16                   ; frames at the last vertical blank
rounds  = $20                   ; $20-$2F: polls until the flag, by frame

.segment "CODE"
reset:
    START
    sta frames
    sta hits0
    sta misses0
    sta hits1
    sta misses1
    WAIT_VBLANK

    STRIPE_NAMETABLE
    PPU_AT $3F00
    ldx #0
:   lda palette, x
    sta PPUDATA
    inx
    cpx #32
    bne :-

    ; Pages $02-$05 off screen, then the entries of each case.
    ldx #0
    lda #$FF
:   sta $0200, x
    sta $0300, x
    sta $0400, x
    sta $0500, x
    inx
    bne :-
    ldx #3
:   lda sprite0, x
    sta $0200, x                ; sprite 0 at Y 99, X 136
    dex
    bpl :-
    ldx #12
    lda #99
:   sta $0400, x                ; entries 0-3 at Y 99 (tile, X: whatever)
    dex
    dex
    dex
    dex
    bpl :-
    ldx #16
:   sta $0500 + 160, x          ; entries 40-44 at Y 99
    dex
    dex
    dex
    dex
    bpl :-

    WAIT_VBLANK
    lda #$1E                    ; both layers, left columns shown
    sta PPUMASK
    lda #$80                    ; NMI on
    sta PPUCTRL

@frame:
    lda frames
:   cmp frames                  ; the vertical blank (the NMI counts it)
    beq :-
@start:
    lda frames
    sta seen
    and #1
    tax
    lda wanted, x
    sta want
    ; About 120 lines from line 241 to line 99: 13,640 cycles in all.
    ldy #10
@coarse:
    ldx #0
:   dex
    bne :-
    dey
    bne @coarse
    ldx #135
:   dex
    bne :-
    ; Then 11 cycles per step, steps 0-15 by (frames / 2) mod 16.
    lda frames
    lsr a
    and #15
    tax
    beq @dma
:   nop
    nop
    nop
    dex
    bne :-
@dma:
    lda frames
    and #1
    tax
    lda after, x
    sta OAMDMA
    ldy #0                      ; rounds polled: when the flag came
@poll:
    iny
    lda PPUSTATUS
    and want
    bne @hit
    lda frames
    cmp seen
    beq @poll
    lda want                    ; missed: $40 -> misses0, $20 -> misses1
    cmp #$40
    bne :+
    inc misses0
    jmp @start
:   inc misses1
    jmp @start
@hit:
    lda frames
    and #15
    tax
    tya
    sta rounds, x
    lda want
    cmp #$40
    bne :+
    inc hits0
    jmp @frame
:   inc hits1
    jmp @frame

; The OAM of the coming frame: its case's page before the DMA.
nmi:
    pha
    txa
    pha
    inc frames
    lda frames
    and #1
    tax
    lda #0
    sta OAMADDR
    lda before, x
    sta OAMDMA
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    pla
    tax
    pla
irq:
    rti

before: .byte $02, $04
after:  .byte $03, $05
wanted: .byte $40, $20
sprite0: .byte 99, 1, 0, 136

palette:
    .byte $0F, $16, $2A, $12, $0F, $00, $00, $00
    .byte $0F, $00, $00, $00, $0F, $00, $00, $00
    .byte $0F, $30, $00, $00, $0F, $00, $00, $00
    .byte $0F, $00, $00, $00, $0F, $00, $00, $00

VECTORS nmi, reset, irq

.segment "CHARS"
    .res 16, $00
    .res 8, $FF
    .res 8, $00
    .res 8, $00
    .res 8, $FF
    .res 16, $FF

; cfg: nrom32
; Reads controller 1 twice a frame: in the NMI, right after vertical blank
; starts, and again about 10,000 cycles later, early in the next picture.
; Read N of the NMI goes to $0200+N, the later read after NMI N to $0300+N,
; each as the byte the eight reads make (A in bit 7 ... Right in bit 0).
; $00 counts the NMIs.
.include "test.inc"
HEADER 2, 1, 0, 0

NMI_COUNT = $00
WOKEN     = $01
BITS      = $02
NMI_READS = $0200
LATE_READS = $0300

.segment "CODE"
reset:
    START
    WAIT_VBLANK
    WAIT_VBLANK
    lda #$80
    sta PPUCTRL             ; NMI at every vertical blank
main:
    lda WOKEN
    beq main
    lda #0
    sta WOKEN
    ; 8 x 256 rounds of 5 cycles: about 88 lines, past the frame's end
    ldy #8
@outer:
    ldx #0
@inner:
    dex
    bne @inner
    dey
    bne @outer
    jsr read_pad
    ldx NMI_COUNT
    sta LATE_READS-1,x      ; the NMI before it has already counted itself
    jmp main

nmi:
    pha
    txa
    pha
    jsr read_pad
    ldx NMI_COUNT
    sta NMI_READS,x
    inc NMI_COUNT
    lda #1
    sta WOKEN
    pla
    tax
    pla
irq:
    rti

; A = the eight buttons of controller 1, the first read in bit 7.
read_pad:
    lda #1
    sta JOY1
    lda #0
    sta JOY1
    ldx #8
:   lda JOY1
    lsr a
    rol BITS
    dex
    bne :-
    lda BITS
    rts

VECTORS nmi, reset, irq

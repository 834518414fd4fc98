; cfg: prg8k128
; For the benchmarks: the VRC6's sound as music uses it. Both pulses and the
; sawtooth play all the time; every frame the NMI handler moves each
; channel to the next note of a 16-note table (period low and high byte),
; the first pulse's duty and volume with it; between NMIs the program
; waits (JMP to itself). Rendering is off.
.include "test.inc"
HEADER 8, 16, 24, 0
.segment "BANKS"
.res $F000, 0
.res $F000, 0
.segment "CHARS"
.repeat 4
.res $8000, 0
.endrepeat

NOTE = $00

.segment "CODE"
reset:
    START
    lda #$40
    sta $4017
    lda #0
    sta NOTE
    lda #$7F
    sta $9000
    lda #$5A
    sta $A000
    lda #24
    sta $B000
    lda #$80
    sta $9002
    sta $A002
    sta $B002
    WAIT_VBLANK
    lda #$80
    sta PPUCTRL         ; NMI on
wait:
    jmp wait

nmi:
    pha
    txa
    pha
    inc NOTE
    lda NOTE
    and #15
    tax
    lda low, x
    sta $9001
    lda high, x
    ora #$80
    sta $9002
    lda low + 3, x
    sta $A001
    lda high + 3, x
    ora #$80
    sta $A002
    lda low + 7, x
    sta $B001
    lda high + 7, x
    ora #$80
    sta $B002
    txa
    asl
    asl
    asl
    asl
    ora #$0C
    sta $9000
    pla
    tax
    pla
irq:
    rti

; Periods of a scale over two octaves (and the start of it again, for the
; channels read a few notes on).
low:  .byte $AB, $3F, $DC, $80, $28, $D5, $87, $3E, $FB, $BB, $80, $47, $14, $E2, $B4, $88
      .byte $AB, $3F, $DC, $80, $28, $D5, $87
high: .byte $03, $03, $02, $02, $02, $01, $01, $01, $00, $00, $00, $00, $00, $00, $00, $00
      .byte $03, $03, $02, $02, $02, $01, $01
    VECTORS nmi, reset, irq

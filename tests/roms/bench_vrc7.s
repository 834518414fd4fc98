; cfg: prg8k128
; For the benchmarks: the VRC7's FM sound as music uses it. All six channels
; play: channel 0 the custom instrument (feedback, vibrato, tremolo), the
; others built-in instruments at four octaves. Every frame the NMI handler
; moves each channel to the next note of a 16-note table (frequency number
; low byte, then key, octave and ninth bit); every eighth frame the keys are
; off, so that each note is attacked again. Between NMIs the program waits
; (JMP to itself). Rendering is off.
.include "test.inc"
HEADER 8, 16, 85, 0
.segment "BANKS"
.res $E000, 0
.segment "CHARS"
.repeat 4
.res $8000, 0
.endrepeat

NOTE = $00

.macro SET r, value
    lda #r
    sta $9010
    lda #value
    sta $9030
.endmacro

.segment "CODE"
reset:
    START
    lda #$40
    sta $4017
    lda #0
    sta NOTE
    sta $E000           ; the sound out of reset
    SET $00, $61        ; custom: modulator vibrato, sustained, x1
    SET $01, $A1        ; carrier tremolo, sustained, x1
    SET $02, $1C        ; modulator level 28
    SET $03, $05        ; feedback 5
    SET $04, $F3
    SET $05, $E2
    SET $06, $24
    SET $07, $26
    SET $30, $00        ; custom, volume 0
    SET $31, $12        ; guitar
    SET $32, $33        ; electric piano
    SET $33, $44        ; flute
    SET $34, $D2        ; fretless
    SET $35, $E1        ; synth bass
    WAIT_VBLANK
    lda #$80
    sta PPUCTRL         ; NMI on
wait:
    jmp wait

nmi:
    pha
    txa
    pha
    tya
    pha
    inc NOTE
    ldy #0
channel:
    tya
    clc
    adc NOTE
    and #15
    tax
    tya
    ora #$10
    sta $9010
    lda low, x
    sta $9030
    tya
    ora #$20
    sta $9010
    lda NOTE
    and #7
    beq :+
    lda #$10            ; key on
:   ora high, x
    ora octave, y
    sta $9030
    iny
    cpy #6
    bne channel
    pla
    tay
    pla
    tax
    pla
irq:
    rti

; A scale over two octaves as frequency numbers (bit 8 in `high`) at one
; octave, and each channel's octave (bits 1-3 of the key register).
low:    .byte $AC, $C1, $D9, $E6, $02, $22, $45, $59, $81, $AD, $DB, $F3, $25, $62, $A3, $C6
high:   .byte $00, $00, $00, $00, $01, $01, $01, $01, $01, $01, $01, $01, $01, $01, $01, $01
octave: .byte $08, $06, $08, $0A, $06, $04
    VECTORS nmi, reset, irq

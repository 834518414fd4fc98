; cfg: prg8k128
; For the benchmarks: the Namco 163's sound as music uses it. Four channels
; (7 down to 4) play 32-sample waves from the chip's RAM all the time; every
; frame the NMI handler moves each channel's frequency to the next note of
; a 16-note table, through the data port with auto-increment; between NMIs
; the program waits (JMP to itself). Rendering is off.
.include "test.inc"
HEADER 8, 16, 19, 0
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
    ; The waves: RAM $00-$3F, 128 samples, a rising and falling ramp.
    lda #$80
    sta $F800
    ldx #0
:   lda wave, x
    sta $4800
    inx
    cpx #64
    bne :-
    ; Channels 4-7 (registers $60-$7F): length 32, each its own wave.
    lda #$E0
    sta $F800
    ldx #0
:   lda channels, x
    sta $4800
    inx
    cpx #32
    bne :-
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
    lda NOTE
    and #15
    tax
    ldy #$60            ; channel 4's frequency, then each channel's
:   sty $F800
    lda low, x
    sta $4800
    tya
    ora #$02            ; its middle byte
    sta $F800
    lda high, x
    sta $4800
    inx
    tya
    clc
    adc #8
    tay
    cpy #$80
    bne :-
    pla
    tay
    pla
    tax
    pla
irq:
    rti

wave:
    .repeat 32, I
        .byte ((I & 15) * 17) & $FF
    .endrepeat
    .repeat 32, I
        .byte ((15 - (I & 15)) * 17) & $FF
    .endrepeat
; Channel registers: frequency 0, phase 0, length 32 (256 - 32 = $E0),
; wave start 0, 32, 64, 96, volumes 9-12; $7F: four channels in use.
channels:
    .byte 0, 0, 0, 0, $E0, 0, 0, 9
    .byte 0, 0, 0, 0, $E0, 0, 32, 10
    .byte 0, 0, 0, 0, $E0, 0, 64, 11
    .byte 0, 0, 0, 0, $E0, 0, 96, $3C
; Frequencies of a scale over two octaves (and the start again).
low:  .byte $00, $40, $90, $E0, $40, $A0, $10, $90, $00, $80, $20, $C0, $80, $40, $20, $00
      .byte $00, $40, $90, $E0
high: .byte $10, $11, $12, $13, $15, $16, $18, $19, $1B, $1D, $20, $22, $24, $27, $2A, $2D
      .byte $10, $11, $12, $13
    VECTORS nmi, reset, irq

; cfg: prg8k128
; For the benchmarks: the Sunsoft 5B's sound as music uses it. Three tones
; play all the time, the third with the envelope (shape 14, up and down)
; and the noise mixed into the second; every frame the NMI handler moves
; each tone to the next note of a 16-note table and the first one's volume
; with it; between NMIs the program waits (JMP to itself). Rendering is off.
.include "test.inc"
HEADER 8, 16, 69, 0
.segment "BANKS"
.res $F000, 0
.res $F000, 0
.segment "CHARS"
.repeat 4
.res $8000, 0
.endrepeat

NOTE = $00

.macro SET r, value
    lda #r
    sta $C000
    lda #value
    sta $E000
.endmacro

.segment "CODE"
reset:
    START
    lda #$40
    sta $4017
    lda #0
    sta NOTE
    SET 7, $28          ; tones A, B, C on; noise on B
    SET 6, 12
    SET 8, 12
    SET 9, 9
    SET 10, $10         ; C: the envelope
    SET 11, $40
    SET 12, $00
    SET 13, 14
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
    lda #0
    sta $C000
    lda low, x
    sta $E000
    lda #1
    sta $C000
    lda high, x
    sta $E000
    lda #2
    sta $C000
    lda low + 3, x
    sta $E000
    lda #3
    sta $C000
    lda high + 3, x
    sta $E000
    lda #4
    sta $C000
    lda low + 7, x
    sta $E000
    lda #5
    sta $C000
    lda high + 7, x
    sta $E000
    lda #8
    sta $C000
    txa
    ora #$08
    and #$0F
    sta $E000
    pla
    tax
    pla
irq:
    rti

; Tone periods (CPU / (32 P) Hz) of a scale over two octaves, and the start
; of it again, for the channels read a few notes on.
low:  .byte $D5, $9F, $6E, $40, $14, $EA, $C3, $9F, $7D, $5D, $40, $23, $0A, $F1, $DA, $C4
      .byte $D5, $9F, $6E, $40, $14, $EA, $C3
high: .byte $01, $01, $01, $01, $01, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
      .byte $01, $01, $01, $01, $01, $00, $00
    VECTORS nmi, reset, irq

; cfg: prg8k128
; For the benchmarks: the MMC5's sound as music uses it. Both pulses play
; all the time (halted length counters, the first with its envelope
; decaying and restarted at each note); every frame the NMI handler moves
; each to the next note of a 16-note table, the first pulse's duty with
; it. Between NMIs the program plays a PCM wave in write mode: a byte to
; $5011 about every 220 CPU cycles (some 8 kHz), from a 32-byte table.
; Rendering is off.
.include "test.inc"
HEADER 8, 16, 5, 0

NOTE = $00

.segment "CODE"
reset:
    START
    lda #$40
    sta $4017
    lda #0
    sta NOTE
    lda #$03
    sta $5015
    lda #$A4            ; duty 1/2, halted, envelope period 4
    sta $5000
    lda #$7A            ; duty 1/4, halted, volume 10
    sta $5004
    WAIT_VBLANK
    lda #$80
    sta PPUCTRL         ; NMI on
    ldx #0
play:
    lda wave, x         ; 4
    sta $5011           ; 4
    inx                 ; 2
    txa                 ; 2
    and #31             ; 2
    tax                 ; 2
    ldy #40             ; 2
:   dey                 ; 2
    bne :-              ; 3 (40 x 5 - 1 = 199)
    jmp play            ; 3

nmi:
    pha
    txa
    pha
    inc NOTE
    lda NOTE
    and #15
    tax
    lda low, x
    sta $5002
    lda high, x
    sta $5003
    lda low + 5, x
    sta $5006
    lda high + 5, x
    sta $5007
    txa
    asl
    asl
    asl
    asl
    asl
    asl
    ora #$24
    sta $5000
    pla
    tax
    pla
irq:
    rti

; Periods of a scale over two octaves (and the start of it again, for the
; second pulse read a few notes on); the high bytes load length index 1.
low:  .byte $AB, $3F, $DC, $80, $28, $D5, $87, $3E, $FB, $BB, $80, $47, $14, $E2, $B4, $88
      .byte $AB, $3F, $DC, $80, $28
high: .byte $0B, $0B, $0A, $0A, $0A, $09, $09, $09, $08, $08, $08, $08, $08, $08, $08, $08
      .byte $0B, $0B, $0A, $0A, $0A
; One period of a sine, 32 bytes around $80.
wave: .byte $80, $98, $B0, $C6, $DA, $EA, $F5, $FD, $FF, $FD, $F5, $EA, $DA, $C6, $B0, $98
      .byte $80, $68, $50, $3A, $26, $16, $0B, $03, $01, $03, $0B, $16, $26, $3A, $50, $68
    VECTORS nmi, reset, irq

; cfg: nrom32
; Pulse 1 holds a note: period $0FD (1789773 / (16 x 254) = 440.4 Hz), duty 2
; (half), constant volume 15, length counter halted.
; Results: RESULT   = $4015 after loading all four length counters ($0F)
;          RESULT+1 = $4015 after enabling pulse 1 alone ($01)
.include "test.inc"
HEADER 2, 1, 0, 0

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$0F
    sta $4015           ; pulses, triangle and noise on
    lda #$08            ; length index 1
    sta $4003
    sta $4007
    sta $400B
    sta $400F
    lda $4015
    sta RESULT

    lda #$BF            ; duty 2, halt, constant volume 15
    sta $4000
    lda #$00
    sta $4001           ; no sweep
    lda #$FD
    sta $4002
    lda #$00
    sta $4003           ; period $0FD
    lda #$01
    sta $4015           ; the others off: their counters drop
    lda $4015
    sta RESULT+1
    lda #$00
    sta $4017           ; four-step sequence
    FINISH

nmi:
irq:
    rti

VECTORS nmi, reset, irq

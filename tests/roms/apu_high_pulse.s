; cfg: nrom32
; Pulse 1 holds a high note: period 8 (1789773 / (16 x 9) = 12,429 Hz),
; duty 2 (half), constant volume 15, length counter halted. Sampled at
; 44,100 a second its odd harmonics fold back below 10 kHz: the third
; (37,287 Hz) to 6,813 Hz, the seventh to 1,197 Hz, ...
.include "test.inc"
HEADER 2, 1, 0, 0

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$40
    sta $4017           ; no frame interrupt
    lda #$01
    sta $4015           ; pulse 1 alone
    lda #$BF            ; duty 2, halt, constant volume 15
    sta $4000
    lda #$00
    sta $4001           ; no sweep
    lda #$08
    sta $4002
    lda #$00
    sta $4003           ; period 8
    FINISH

nmi:
irq:
    rti

VECTORS nmi, reset, irq

; cfg: nrom32
; PCM through the DMC's DAC with the DMC off: $4015 = $01 (pulse 1 enabled,
; silent, the DMC's bit clear), then $4011 written $7F and $00 in turn from
; a timed loop. Each half of the loop takes 2 + 4 + 2 + (200 x 5 - 1) + 2 + 4
; + 2 + (200 x 5 - 1) + 3 cycles over both halves: 2017 CPU cycles a period,
; 1789773 / 2017 = 887.3 Hz, high for 1007 cycles of them.
; Results: DONE is set once the loop is about to start.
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
    sta $4015           ; pulse 1 on (no length loaded: silent), DMC off
    lda #DONE_MARK
    sta DONE
loop:
    lda #$7F
    sta $4011
    ldx #200
:   dex
    bne :-
    lda #$00
    sta $4011
    ldx #200
:   dex
    bne :-
    jmp loop

nmi:
irq:
    rti

VECTORS nmi, reset, irq

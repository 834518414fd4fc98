; cfg: nrom16
; The APU's frame interrupt: four-step mode with the interrupt enabled
; ($4017 = $00) and I clear. The main loop counts time in TICKS (one step
; every 8 cycles); each interrupt logs TICKS at LOG + n, keeps the $4015 it
; read at STATUS (reading acknowledges the interrupt) and counts itself in
; COUNT. The standard profile has no frame interrupt: COUNT stays 0.
.include "test.inc"
HEADER 1, 1, 0, 0

COUNT  = $10
STATUS = $11
TICKS  = $12
LOG    = $0200

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta COUNT
    sta STATUS
    sta TICKS
    sta $4017           ; four steps, interrupt enabled
    cli
loop:
    inc TICKS           ; 5 cycles
    jmp loop            ; 3 cycles

irq:
    ldx COUNT
    lda TICKS
    sta LOG, x
    lda $4015           ; the flag in bit 6; acknowledges it
    sta STATUS
    inc COUNT
    rti
nmi:
    rti

VECTORS nmi, reset, irq

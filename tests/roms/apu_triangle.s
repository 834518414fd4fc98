; cfg: nrom32
; The triangle holds a note: period $0A0 (1789773 / (32 x 161) = 347.4 Hz),
; linear counter reloaded on every clock (control bit set), length halted.
.include "test.inc"
HEADER 2, 1, 0, 0

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$04
    sta $4015           ; triangle on
    lda #$FF            ; control/halt, reload value 127
    sta $4008
    lda #$A0
    sta $400A
    lda #$00
    sta $400B           ; period $0A0, length loaded, reload flag
    FINISH

nmi:
irq:
    rti

VECTORS nmi, reset, irq

; cfg: nrom32
; A halting opcode ($02) after the reset handler counts its passes in
; PASSES ($10; RAM keeps it across the reset button). The console's CPU
; stops there, with NMIs on, until the reset button: PASSES counts resets
; and NMIS ($11) stays 0.
.include "test.inc"
HEADER 2, 1, 0, 0

PASSES = $10
NMIS   = $11

.segment "CODE"
reset:
    sei
    ldx #$FF
    txs
    inc PASSES
    lda #$80
    sta PPUCTRL     ; NMIs on: a stopped CPU takes none
    .byte $02
    lda #$EE        ; never reached on the console
    sta PASSES

nmi:
    inc NMIS
    rti

irq:
    rti

VECTORS nmi, reset, irq

; cfg: nrom16
; Sets known registers and spins on one instruction at $C123, so that a
; save state taken between frames holds a known PC and register file.
.include "test.inc"
HEADER 1, 1, 0, 0

.segment "CODE"
reset:
    sei
    cld
    ldx #$FD
    txs
    lda #0
    sta PPUCTRL
    sta PPUMASK
    clc
    clv
    lda #$11
    ldx #$22
    ldy #$33
    jmp spin
    .res $0123 - (* - reset)
spin:                   ; $C123
    jmp spin
nmi:
irq:
    rti

VECTORS nmi, reset, irq

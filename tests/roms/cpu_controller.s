; cfg: nrom32
; Reads both controllers the way games do: strobe $4016 with 1 then 0, then
; eight reads per port, bit 0 of each rotated into a byte (A ends in bit 7).
;   RESULT+0     port 1 buttons
;   RESULT+1     bit 0 of a ninth port 1 read
;   RESULT+2     port 2 buttons
;   RESULT+3     a tenth port 1 read, the whole byte
.include "test.inc"
HEADER 2, 1, 0, 0

.segment "CODE"
reset:
    ldx #$FF
    txs
    lda #1
    sta JOY1
    lda #0
    sta JOY1
    ldx #8
@port1:
    lda JOY1
    lsr a
    rol RESULT
    dex
    bne @port1
    lda JOY1
    and #$01
    sta RESULT+1
    ldx #8
@port2:
    lda JOY2
    lsr a
    rol RESULT+2
    dex
    bne @port2
    lda JOY1
    sta RESULT+3
    FINISH

nmi:
irq:
    rti

VECTORS nmi, reset, irq

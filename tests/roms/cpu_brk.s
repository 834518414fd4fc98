; cfg: nrom32
; BRK and its return, and the indirect jump's page wrap.
;   RESULT+0     P as BRK pushed it (from P = $00)
;   RESULT+1..2  return address BRK pushed
;   RESULT+3     P after RTI (PHP)
;   RESULT+4     SP after RTI
;   RESULT+5     $11 when JMP ($02FF) took its high byte from $0200
;   RESULT+6..7  address of the instruction after BRK's padding byte
;   RESULT+8     P inside the handler (PHP)
.include "test.inc"
HEADER 2, 1, 0, 0

.segment "CODE"
reset:
    ldx #$FF
    txs
    lda #<after
    sta RESULT+6
    lda #>after
    sta RESULT+7
    lda #$00
    pha
    plp                 ; P = $00: I clear, bits 4 and 5 clear
    brk
    .byte $EA           ; padding byte, skipped by the return
after:
    php
    pla
    sta RESULT+3
    tsx
    stx RESULT+4

    lda #<target
    sta $02FF
    lda #>target
    sta $0200
    lda #$00
    sta $0300           ; a jump that carries into $03 lands in RAM
    .byte $6C, $FF, $02 ; jmp ($02FF), spelled out: the wrap is the point

target:
    lda #$11
    sta RESULT+5
    FINISH

irq:
    php
    pla
    sta RESULT+8
    tsx
    lda $0101,x         ; P
    sta RESULT
    lda $0102,x         ; return address, low
    sta RESULT+1
    lda $0103,x         ; return address, high
    sta RESULT+2
    rti

nmi:
    rti

VECTORS nmi, reset, irq

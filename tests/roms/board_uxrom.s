; cfg: uxrom128
; UxROM: a write anywhere in $8000-$FFFF selects the 16 KiB bank seen at
; $8000-$BFFF from the low four bits of the byte; the last bank stays at
; $C000. Every switchable bank is filled with its own number, so a read
; of $8000-$BFFF tells which bank is there.
;   RESULT+0  $05 written to $8000: bank 5
;   RESULT+1  $15 written to $C123: bank 5 (bit 4 is ignored)
;   RESULT+2  $0C written to $FFFF: bank 12 of 8 wraps to bank 4
;   RESULT+3  $07 written to $A000: the program's own bank (marker 7) at $8000
;   RESULT+4  the marker read at $C000: the fixed bank stays
;   RESULT+5  $6000 written after $02 to $9000: still bank 2
.include "test.inc"
HEADER 8, 0, 2, 0

.segment "BANKS"
.repeat 7, I
    .res $4000, I
.endrepeat

.segment "CODE"
marker:
    .byte 7
reset:
    sei
    cld
    ldx #$FF
    txs

    lda #$05
    sta $8000
    lda $8000
    sta RESULT

    lda #$15
    sta $C123
    lda $BFFF
    sta RESULT+1

    lda #$0C
    sta $FFFF
    lda $9000
    sta RESULT+2

    lda #$07
    sta $A000
    lda marker - $4000
    sta RESULT+3
    lda marker
    sta RESULT+4

    lda #$02
    sta $9000
    lda #$05
    sta $6000
    lda $A000
    sta RESULT+5

    FINISH

nmi:
irq:
    rti

VECTORS nmi, reset, irq

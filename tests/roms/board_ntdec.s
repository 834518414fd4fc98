; cfg: ntdec64
; NTDEC 2722 (mapper 40). PRG 8 KiB banks 0-6 are filled with their own
; number, bank 7 holds the program at $E000. Fixed at power on: bank 6 at
; $6000, 4 at $8000, 5 at $A000, 7 at $E000; $C000 reads 0 until a bank is
; selected through $E000-$FFFF.
;   +0..3  $7000, $8000, $A000, $C000 at power on: 6, 4, 5, 0
;   +4     $E000 = 2: $C000 reads 2
;   +5     $E000 = $0A: bank 10 wraps to 2
;   +6     a write to $C000 changes nothing: still 2
;   +7     IRQs counted while the timer was stopped by $8000: 0
; The IRQ handler counts interrupts in irq_count ($10). The timer runs from
; power on; after three IRQs the program stops it ($8000), waits about
; 20,000 cycles, starts it ($A000) and waits for three more.
.include "test.inc"
HEADER 4, 0, 40, 0

irq_count = $10

.segment "BANKS"
.repeat 7, I
    .res $2000, I
.endrepeat

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta irq_count
    lda $7000
    sta RESULT
    lda $8000
    sta RESULT+1
    lda $A000
    sta RESULT+2
    lda $C000
    sta RESULT+3
    lda #2
    sta $E000
    lda $C000
    sta RESULT+4
    lda #$0A
    sta $FFFF
    lda $DFFF
    sta RESULT+5
    lda #3
    sta $C000
    lda $C000
    sta RESULT+6
    cli

    lda #3
:   cmp irq_count
    bne :-
    sta $8000               ; stop and rearm
    ldy #16                 ; about 16 * 1285 cycles
@outer:
    ldx #0
:   dex
    bne :-
    dey
    bne @outer
    lda irq_count
    sec
    sbc #3
    sta RESULT+7
    sta $A000               ; start
    lda #6
:   cmp irq_count
    bne :-
    sei
    FINISH

nmi:
    rti

irq:
    inc irq_count
    rti

VECTORS nmi, reset, irq

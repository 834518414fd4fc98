; cfg: nrom32
; The CPU bus as the console has it (hardware profile). Results:
;   RESULT+0  LDA $4000: a write-only sound register drives nothing; the
;             bus keeps its last byte, the operand's high byte $40
;   RESULT+1  LDA $5555: nothing on the cartridge answers there: $55
;   RESULT+2  LDA $4016 AND #$E0: the controller drives bits 0-4 only: $40
;   RESULT+3  first NMI (vertical-blank flag raised): LDA $20F2,X with
;             X = $10 first reads $2002 (the high byte not yet fixed), which
;             clears the flag, then $2102 (a mirror of $2002): bit 7 clear
;   RESULT+4  second NMI: LDA $2002 alone: bit 7 set (the flag was raised)
.include "test.inc"
HEADER 2, 1, 0, 0

nmis = $00

.segment "CODE"
reset:
    START
    sta nmis
    lda $4000
    sta RESULT
    lda $5555
    sta RESULT+1
    lda JOY1
    and #$E0
    sta RESULT+2
    lda #$80
    sta PPUCTRL
:   lda nmis
    cmp #2
    bne :-
    lda #0
    sta PPUCTRL
    FINISH

nmi:
    pha
    txa
    pha
    lda nmis
    bne second
    ldx #$10
    lda $20F2, x
    sta RESULT+3
    jmp done
second:
    cmp #1
    bne done
    lda PPUSTATUS
    sta RESULT+4
done:
    inc nmis
    pla
    tax
    pla
    rti

irq:
    rti

VECTORS nmi, reset, irq

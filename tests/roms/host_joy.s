; cfg: nrom32
; Reads the controller ports on command. The host writes a command to $0300;
; the program carries it out, clears $0300 and counts it in $0301.
;   1: strobe 1 then 0; ten reads of $4016 to $6000, ten of $4017 to $6010
;   2: write 1 to $4016 and leave the strobe high
;   3: four reads of $4016 to $6020, no strobe write
;   4: ten reads of $4016 to $6030, no strobe write
.include "test.inc"
HEADER 2, 1, 0, 0

COMMAND = $0300
COUNT   = $0301

.segment "CODE"
reset:
    START
main:
    lda COMMAND
    beq main
    cmp #1
    bne :+
    jsr read_both
    jmp done
:   cmp #2
    bne :+
    lda #1
    sta JOY1
    jmp done
:   cmp #3
    bne :+
    ldx #0
@held:
    lda JOY1
    sta RESULT+$20,x
    inx
    cpx #4
    bne @held
    jmp done
:   ldx #0
@raw:
    lda JOY1
    sta RESULT+$30,x
    inx
    cpx #10
    bne @raw
done:
    lda #0
    sta COMMAND
    inc COUNT
    jmp main

read_both:
    lda #1
    sta JOY1
    lda #0
    sta JOY1
    ldx #0
:   lda JOY1
    sta RESULT,x
    inx
    cpx #10
    bne :-
    ldx #0
:   lda JOY2
    sta RESULT+$10,x
    inx
    cpx #10
    bne :-
    rts

nmi:
irq:
    rti

VECTORS nmi, reset, irq

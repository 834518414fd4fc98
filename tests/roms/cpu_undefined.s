; cfg: nrom32
; Undefined opcodes of every length, stepped over as no-operations as long
; as the real CPU's instruction in their slot: the block below runs in ROM
; and copied to RAM at $0300, each time with X = Y = 0 and with X = Y = $20
; (operand low byte $F8 plus $20 carries into the next page). Every operand
; byte is $F8 (SED): a step shorter than the instruction would run it and
; set the D flag. Every undefined opcode is followed by INC count: a step
; longer than the instruction would land inside it.
;   RESULT   = count (4 runs of 11 = 44)
;   RESULT+1 = the D flag at the end ($00)
.include "test.inc"
HEADER 2, 1, 0, 0

count     = $10
RAM_BLOCK = $0300

.segment "CODE"
reset:
    START
    sta count
    ldx #block_end - block - 1
:   lda block, x
    sta RAM_BLOCK, x
    dex
    bpl :-

    ldx #0
    ldy #0
    jsr block
    ldx #$20
    ldy #$20
    jsr block
    ldx #0
    ldy #0
    jsr RAM_BLOCK
    ldx #$20
    ldy #$20
    jsr RAM_BLOCK

    lda count
    sta RESULT
    php
    pla
    and #$08
    sta RESULT+1
    FINISH

; Runs wherever it is placed: no jumps inside.
block:
    .byte $12               ; halts the real CPU: one byte here
    inc count
    .byte $80, $F8          ; #imm
    inc count
    .byte $04, $F8          ; zp
    inc count
    .byte $14, $F8          ; zp,X
    inc count
    .byte $03, $F8          ; (zp,X)
    inc count
    .byte $B3, $F8          ; (zp),Y
    inc count
    .byte $0C, $F8, $F8     ; abs
    inc count
    .byte $1C, $F8, $F8     ; abs,X
    inc count
    .byte $BF, $F8, $F8     ; abs,Y
    inc count
    .byte $9C, $F8, $F8     ; abs,X store
    inc count
    .byte $FF, $F8, $F8     ; abs,X read-modify-write
    inc count
    rts
block_end:

nmi:
irq:
    rti

VECTORS nmi, reset, irq

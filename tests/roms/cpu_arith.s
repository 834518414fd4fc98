; cfg: nrom32
; Multi-byte arithmetic as games do it: a 16 x 16 -> 32 bit shift-and-add
; multiply in a subroutine (LSR/ROR/ADC carry chains), a counted loop that
; sums 1..100 into 16 bits, and a 16-bit subtraction with borrow.
;   RESULT+0..3  1234 * 56, little-endian
;   RESULT+4..5  1 + 2 + ... + 100
;   RESULT+6..7  $1000 - $0001
.include "test.inc"
HEADER 2, 1, 0, 0

mul_a = $10             ; multiplicand, 16 bits
mul_b = $12             ; multiplier, 16 bits (consumed)
prod  = $14             ; product, 32 bits

.segment "CODE"
reset:
    sei
    ldx #$FF
    txs
    lda #<1234
    sta mul_a
    lda #>1234
    sta mul_a+1
    lda #<56
    sta mul_b
    lda #>56
    sta mul_b+1
    jsr multiply
    ldx #3
@copy:
    lda prod,x
    sta RESULT,x
    dex
    bpl @copy

    lda #0
    sta RESULT+4
    sta RESULT+5
    ldx #100
@sum:
    txa
    clc
    adc RESULT+4
    sta RESULT+4
    bcc @no_carry
    inc RESULT+5
@no_carry:
    dex
    bne @sum

    sec
    lda #$00
    sbc #$01
    sta RESULT+6
    lda #$10
    sbc #$00
    sta RESULT+7
    FINISH

; prod = mul_a * mul_b. Each round shifts the multiplier right; a one bit
; adds the multiplicand to the high half, and the high half (with the
; carry of that addition) rotates right into the low half.
multiply:
    lda #0
    sta prod+2
    sta prod+3
    ldx #16
@loop:
    lsr mul_b+1
    ror mul_b
    bcc @skip
    clc
    lda prod+2
    adc mul_a
    sta prod+2
    lda prod+3
    adc mul_a+1
    sta prod+3
@skip:
    ror prod+3
    ror prod+2
    ror prod+1
    ror prod
    dex
    bne @loop
    rts

nmi:
irq:
    rti

VECTORS nmi, reset, irq

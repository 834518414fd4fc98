; cfg: nrom16
; The DMC: first a one-byte sample with its interrupt enabled, which must
; interrupt the CPU exactly once; then a looping 17-byte sample of $0F (four
; steps up, four down: 1789773 / (8 x 428) = 522.7 Hz at rate index 0) at
; level 64.
; Results: RESULT = interrupts taken during the one-byte sample (1)
.include "test.inc"
HEADER 1, 1, 0, 0

irq_count = $10

.segment "CODE"
sample:                 ; $C000, the DMC's address for $4012 = 0
    .res 17, $0F

reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta irq_count

    lda #$8F            ; interrupt on, no loop, fastest rate
    sta $4010
    lda #$00
    sta $4012           ; $C000
    sta $4013           ; 1 byte
    lda #$10
    sta $4015           ; start: the byte is fetched, the request raised
    cli
    ldx #16
    ldy #0
wait:                   ; about 20000 cycles: long enough for a second request
    dey
    bne wait
    dex
    bne wait
    sei
    lda irq_count
    sta RESULT

    lda #$40            ; loop, no interrupt, rate index 0
    sta $4010
    lda #$40
    sta $4011           ; level 64
    lda #$01
    sta $4013           ; 17 bytes from $C000
    lda #$10
    sta $4015           ; nothing remains: the sample starts
    FINISH

irq:
    inc irq_count
    rti
nmi:
    rti

VECTORS nmi, reset, irq

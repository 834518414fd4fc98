; cfg: nrom32
; Pulse 1 alone, then both pulses: pulse 1 at period $0FD (1789773 /
; (16 x 254) = 440.4 Hz), pulse 2 at period $0AB (1789773 / (16 x 172) =
; 650.3 Hz), both duty 2 (half), constant volume 15, length counters halted.
; Results: DONE once pulse 1 plays; RESULT = 1 once pulse 2 plays too, about
; 46 frames later.
.include "test.inc"
HEADER 2, 1, 0, 0

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$40
    sta $4017           ; no frame interrupt
    lda #$00
    sta RESULT
    lda #$03
    sta $4015           ; both pulses on
    lda #$BF            ; duty 2, halt, constant volume 15
    sta $4000
    sta $4004
    lda #$00
    sta $4001           ; no sweeps
    sta $4005
    lda #$FD
    sta $4002
    lda #$00
    sta $4003           ; pulse 1: period $0FD, playing
    lda #DONE_MARK
    sta DONE

    ldy #3              ; 3 x 256 x (256 x 7 + 7) CPU cycles: 46 frames
wait:
    ldx #0
:   lda #0
:   sec
    sbc #1
    bne :-
    dex
    bne :--
    dey
    bne wait

    lda #$AB
    sta $4006
    lda #$00
    sta $4007           ; pulse 2: period $0AB, playing
    lda #1
    sta RESULT
:   jmp :-

nmi:
irq:
    rti

VECTORS nmi, reset, irq

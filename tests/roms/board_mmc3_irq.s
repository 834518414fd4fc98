; cfg: mmc3_128
; MMC3 scanline counter. The NMI handler reloads the counter every frame
; ($C000 = latch, $C001), so each frame starts with the reload on the
; pre-render line and then 241 steps (scanlines 0-240) before vertical
; blank. The IRQ handler counts interrupts; the NMI handler keeps the count
; of the frame that just ended. Each setting runs three frames and the last
; full frame's count is stored:
;   +0  latch 20                 -> IRQs at steps 20, 40, ... 240: 12
;   +1  latch 100                -> 2
;   +2  latch 241                -> 1 (the step on scanline 240)
;   +3  latch 242                -> 0
;   +4  latch 0                  -> 0
;   +5  latch 20, $E000 (off)    -> 0
;   +6  latch 20, $E001, rendering off -> 0 (the counter does not move)
;   +7  latch 60, rendering on   -> 4
; Then the counter runs free: latch 100, one reload, no reload by the NMI;
; the IRQ handler still counts (irq_total at $10).
.include "test.inc"
HEADER 8, 8, 4, 0

irq_count  = $00
last_count = $01
frames     = $02
latch      = $03
reloading  = $04
irq_total  = $10

.segment "CODE"
reset:
    START
    sta irq_count
    sta last_count
    sta frames
    sta irq_total
    lda #1
    sta reloading
    WAIT_VBLANK

    lda #20
    sta latch
    sta $E001
    lda #$08
    sta PPUMASK
    lda #$80
    sta PPUCTRL
    cli

    ldx #0
run_settings:
    lda latches,x
    sta latch
    lda enables,x
    beq :+
    sta $E001
    jmp :++
:   sta $E000
:   lda masks,x
    sta PPUMASK
    jsr wait_frame
    jsr wait_frame
    jsr wait_frame
    lda last_count
    sta RESULT,x
    inx
    cpx #8
    bne run_settings

    ; Free-running counter for the save-state test.
    lda #0
    sta reloading
    lda #100
    sta $C000
    sta $C001
    sta $E001
    FINISH

wait_frame:
    lda frames
:   cmp frames
    beq :-
    rts

latches: .byte 20, 100, 241, 242,   0,  20,  20,  60
enables: .byte  1,   1,   1,   1,   1,   0,   1,   1
masks:   .byte $08, $08, $08, $08, $08, $08, $00, $18

nmi:
    pha
    lda irq_count
    sta last_count
    lda #0
    sta irq_count
    lda reloading
    beq :+
    lda latch
    sta $C000
    sta $C001
:   inc frames
    pla
    rti

irq:
    inc irq_count
    inc irq_total
    pha
    sta $E000               ; acknowledge, as games do, and enable again
    sta $E001
    pla
    rti

VECTORS nmi, reset, irq

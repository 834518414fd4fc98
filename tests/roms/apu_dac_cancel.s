; cfg: nrom32
; A tone cancelled by the DMC's DAC with the DMC off ($4015 = $01). Pulse 1
; plays period $0FF (1789773 / (16 x 256) = 436.9 Hz), half duty, constant
; volume 15; a timed loop writes $4011 = 24 while the pulse is low and 0
; while it is high. On the pulse curve 15 gives 95.88 / (8128 / 15 + 100)
; = 0.1494 of the full swing, and on the triangle/noise/DMC curve level 24
; gives 159.79 / (22638 / 24 + 100) = 0.1532: the sum of both nearly holds
; still, the tone is 2.5% of itself.
;
; Timing, in CPU cycles: the pulse's timer clocks its duty step every
; 2 x 256 = 512 cycles (STEP); a period is 8 steps (PERIOD = 4096). Half
; duty is high on steps 1-4 and low on steps 5-7 and 0. Writing period 0
; to $4002 makes the timer run out on every APU cycle, so that writing the
; real period next starts its count at once: the step boundaries then fall
; STEP, 2 STEP, ... after that write. The $4003 write that follows puts the
; console's sequencer at step 0, so the pulse goes low 5 STEP after the
; period write and high again 4 STEP later, every PERIOD on.
;
; The DAC's square wave is tried at 8 phases, one step apart, for 200
; periods each (about 27 frames): the first puts $4011 = 24 on the pulse's
; steps 5-0 as the console's sequencer runs them; each next one starts a
; step later. (A sequencer that the $4003 write does not restart leaves
; the pulse at some other step of its duty cycle: one of the 8 phases
; still meets it.)
;
; Results: DONE once the pulse plays alone (RESULT = 0, about 25 frames),
; then RESULT = 1..8 while phase 0..7 plays, 9 at the end (silence: the
; pulse switched off).
.include "delay.inc"
.include "test.inc"
HEADER 2, 1, 0, 0

PERIOD_REG = $FF
VOLUME     = 15
LEVEL      = 24
STEP       = 2 * (PERIOD_REG + 1)
PERIOD     = 8 * STEP
HALF       = PERIOD / 2
PERIODS    = 200                ; periods of the DAC's square wave per phase
count      = $00

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$40
    sta $4017           ; no frame interrupt
    lda #$00
    sta $4011           ; the DAC at 0
    sta $4001           ; no sweep
    sta RESULT
    lda #$01
    sta $4015           ; pulse 1 on, the DMC off
    lda #($80 | $30 | VOLUME)
    sta $4000           ; duty 2 (half), halt, constant volume
    lda #PERIOD_REG
    sta $4002
    lda #$00
    sta $4003           ; pulse 1 plays
    lda #DONE_MARK
    sta DONE
    DELAY 250000        ; the pulse alone, about 25 frames
    DELAY 250000
    DELAY 250000

    ; Restart the pulse's timer: period 0 for a few cycles, then the real
    ; one (written on the last cycle of its STA: from here on, the cycle
    ; count in the comments).
    lda #$00
    sta $4002
    lda #PERIOD_REG
    sta $4002           ; 0
    lda #$00            ; 2
    sta $4003           ; 6: the sequencer at step 0, the length loaded
    lda #1              ; 8
    sta RESULT          ; 12
    lda #PERIODS        ; 14
    sta count           ; 17
    ; The first $4011 = LEVEL lands on the last cycle of the STA in the
    ; loop, 6 cycles after it starts: at 5 STEP.
    DELAY 5 * STEP - 23

; One period of the DAC: LEVEL for HALF cycles, 0 for HALF cycles, from
; one $4011 write to the next (6 cycles from a write to the next loop's).
loop:
    lda #LEVEL          ; 2
    sta $4011           ; 6
    DELAY HALF - 6
    lda #$00
    sta $4011           ; HALF + 6
    DELAY HALF - 14
    dec count           ; PERIOD - 3
    bne loop            ; PERIOD: the next loop starts
.assert >loop = >*, error, "the loop's branch crosses a page"

    ; After the last period's 0 the next phase: its LEVEL write comes STEP
    ; later than the loop's would have (the loop's exit and these 22 cycles
    ; of code take 21 cycles more than the taken branch; the delay the rest).
    inc RESULT          ; 6
    lda RESULT          ; 4
    cmp #9              ; 2
    beq done            ; 2 (not taken)
    lda #PERIODS        ; 2
    sta count           ; 3
    DELAY STEP - 21
    jmp loop            ; 3

done:
    lda #$00
    sta $4015           ; the pulse off
:   jmp :-

nmi:
irq:
    rti

VECTORS nmi, reset, irq

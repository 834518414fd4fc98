; cfg: nrom32
; When the length counters' half-frame clock meets a $4015 read, a halt
; write ($4000 bit 5) or a length load ($4003) written D cycles after the
; $4017 write that starts a four-step sequence, for D = 14912 ... 14919.
; Every trial gives pulse 1 a length of 1 (loaded with 2, then clocked once
; by a five-step $4017 write) and records $4015 bit 0:
;   $6000+k  read at D = 14912+k: 1 before the clock, 0 from it on
;   $6008+k  halted at D, read later: 1 if the halt came before the clock
;   $6010+k  loaded with 2 at D, read later: 0 only if the load was lost
; Every trial takes an even number of cycles, so all the $4017 writes fall
; on the same parity of the APU's clock.
.include "test.inc"
.include "delay.inc"
HEADER 2, 1, 0, 0

; Pulse 1 with length 1 and a four-step sequence started by the $4017
; write on the last cycle of this code (30 cycles).
.macro SETUP
    lda #$01
    sta $4015
    lda #$10                ; constant volume, halt clear
    sta $4000
    lda #$18                ; length 2
    sta $4003
    lda #$C0                ; five steps: one half-frame clock as it lands
    sta $4017
    lda #$40                ; four steps, no interrupt
    sta $4017
.endmacro

; Pads a trial of `cycles` cycles to an even count.
.macro EVEN cycles
    .if (cycles) & 1
        bit $00
    .endif
.endmacro

.macro READ_AT d, k
    SETUP
    DELAY (d) - 4           ; the read is on the fourth cycle of LDA
    lda $4015
    and #1
    sta RESULT + (k)
    EVEN 30 + (d) - 4 + 10
.endmacro

; `value` written to `address` at D, $4015 read 5000 cycles later.
.macro WRITE_AT d, k, address, value
    SETUP
    DELAY (d) - 6           ; the write is on the fourth cycle of STA
    lda #value
    sta address
    DELAY 5000
    lda $4015
    and #1
    sta RESULT + (k)
    EVEN 30 + (d) - 6 + 6 + 5000 + 10
.endmacro

.segment "CODE"
reset:
    START
    .repeat 8, i
        READ_AT 14912 + i, i
    .endrepeat
    .repeat 8, i
        WRITE_AT 14912 + i, 8 + i, $4000, $30
    .endrepeat
    .repeat 8, i
        WRITE_AT 14912 + i, 16 + i, $4003, $18
    .endrepeat
    FINISH

nmi:
irq:
    rti

VECTORS nmi, reset, irq

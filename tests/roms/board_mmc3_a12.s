; cfg: mmc3_128
; The MMC3's IRQ counter as the chip clocks it: by rises of PPU address line
; A12, which the pattern fetches drive while rendering and the VRAM address
; drives while rendering is off (the hardware profile).
;
; IRQs per frame first. No sprite is on any line (OAM all $FF). The NMI
; handler reloads the counter every frame ($C000 = latch, $C001); the IRQ
; handler counts interrupts and acknowledges them ($E000, $E001); the NMI
; handler keeps the count of the frame that just ended. Each setting of
; PPUCTRL (pattern tables, sprite size), PPUMASK and latch runs three frames
; and the last full frame's count is stored at RESULT + setting.
;
; Then, with rendering and NMI off: latch 2, a reload request, IRQs on; then
; four times one rise of A12 through PPUADDR ($0000, then $1010) followed by
; a window with interrupts enabled. The IRQ count after each window is
; stored at RESULT + 9 to RESULT + 12.
.include "test.inc"
HEADER 8, 8, 4, 0

SETTINGS = 9

irq_count  = $00
last_count = $01
frames     = $02
latch      = $03

.segment "CODE"
reset:
    START
    ldx #$40                ; no APU frame interrupt: only the board's IRQs count
    stx $4017
    sta irq_count
    sta last_count
    sta frames
    sta latch
    lda #$FF                ; Y = $FF: below the picture, on no line
    ldx #0
:   sta $0200,x
    inx
    bne :-
    WAIT_VBLANK
    lda #0
    sta OAMADDR
    lda #$02
    sta OAMDMA
    sta $E001
    cli

    ldx #0
run_settings:
    lda latches,x
    sta latch
    lda ctrls,x
    sta PPUCTRL
    lda masks,x
    sta PPUMASK
    jsr wait_frame
    jsr wait_frame
    jsr wait_frame
    lda last_count
    sta RESULT,x
    inx
    cpx #SETTINGS
    bne run_settings

    ; The counter through PPUADDR, rendering off.
    sei
    lda #0
    sta PPUCTRL
    sta PPUMASK
    sta irq_count
    lda #2
    sta $C000
    sta $C001
    sta $E001
    ldx #0
:   jsr clock_a12
    cli
    nop
    nop
    sei
    lda irq_count
    sta RESULT+SETTINGS,x
    inx
    cpx #4
    bne :-
    FINISH

; A12 low (VRAM address $0000), then high ($1010) two writes later.
clock_a12:
    lda #$00
    sta PPUADDR
    sta PPUADDR
    lda #$10
    sta PPUADDR
    sta PPUADDR
    rts

wait_frame:
    lda frames
:   cmp frames
    beq :-
    rts

;             sprites at $1000  bg $1000  none  both  8x16   hidden  off
ctrls:   .byte $88, $88,       $90, $90,  $80,  $98,  $A0,   $88,    $88
masks:   .byte $18, $18,       $18, $18,  $18,  $18,  $18,   $08,    $00
latches: .byte  20,   0,       120,   0,    0,    0,    0,     0,      0

nmi:
    pha
    lda irq_count
    sta last_count
    lda #0
    sta irq_count
    lda latch
    sta $C000
    sta $C001
    inc frames
    pla
    rti

irq:
    inc irq_count
    pha
    sta $E000               ; acknowledge, as games do, and enable again
    sta $E001
    pla
    rti

VECTORS nmi, reset, irq

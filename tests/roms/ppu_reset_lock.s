; cfg: nrom32
; The PPU's registers after the reset button. Each pass through the reset
; handler (power-on, then the press) at once points PPUADDR at $2345 and
; writes a byte through PPUDATA: $11 on power-on, $22 after the press. The
; power-on pass then turns the NMI on and waits for the press. After the
; press the program lets two vertical blanks pass and records:
;   RESULT+0  the byte at $2345
;   RESULT+1  the byte at $2346
;   RESULT+2  NMIs taken since the press
; then FINISH. On the real console the press clears PPUCTRL (no more NMIs)
; and the PPU ignores $2006 until the vertical blank is over, so the $22
; lands where the address already pointed: $2346, after the $11.
.include "test.inc"
HEADER 2, 1, 0, 0

RESETS   = $10          ; passes through the reset handler
NMIS     = $11          ; NMIs taken
AT_PRESS = $12          ; NMIS when the press came

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    ldy RESETS
    PPU_AT $2345
    lda marks, y
    sta PPUDATA
    inc RESETS
    cpy #0
    bne after_press
    lda #$80                ; power-on: NMI on, then wait for the press
    sta PPUCTRL
    cli
:   jmp :-

after_press:
    lda NMIS
    sta AT_PRESS
    WAIT_VBLANK
    WAIT_VBLANK
    PPU_AT $2345
    lda PPUDATA             ; the buffer's old byte
    lda PPUDATA
    sta RESULT
    lda PPUDATA
    sta RESULT + 1
    lda NMIS
    sec
    sbc AT_PRESS
    sta RESULT + 2
    FINISH

nmi:
    inc NMIS
    rti

irq:
    rti

marks:
    .byte $11, $22

VECTORS nmi, reset, irq

; cfg: nrom32
; NMI on every vertical blank, with the handler never reading PPUSTATUS, so
; the PPU's NMI flag stays raised through the whole blank: an NMI must come
; once per frame, on the flag's rising edge only.
;   $00          NMIs taken
;   $01          main loop iterations (wrapping)
;   RESULT+0     NMIs taken, as seen by the handler
;   RESULT+1     SP inside the handler
.include "test.inc"
HEADER 2, 1, 0, 0

nmi_count  = $00
main_count = $01

.segment "CODE"
reset:
    sei                 ; I set: the NMI does not care
    ldx #$FF
    txs
    lda #0
    sta nmi_count
    sta main_count
    lda #$80
    sta PPUCTRL         ; NMI on
loop:
    inc main_count
    jmp loop

nmi:
    inc nmi_count
    lda nmi_count
    sta RESULT
    tsx
    stx RESULT+1
    rti

irq:
    rti

VECTORS nmi, reset, irq

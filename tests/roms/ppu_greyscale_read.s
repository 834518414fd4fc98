; cfg: nrom32
; Palette reads under greyscale. With rendering off, palette entry $3F01 is
; set to $2C and read back through $2007 with PPUMASK = $00 and with
; PPUMASK = $01 (greyscale): on the console greyscale reaches the palette
; reads too, which then return the colour's bits 4-5 only.
;   RESULT   = the read without greyscale (low six bits $2C)
;   RESULT+1 = the read with greyscale (low six bits $20)
.include "test.inc"
HEADER 2, 1, 0, 1

.segment "CODE"
reset:
    START
    WAIT_VBLANK
    WAIT_VBLANK
    PPU_AT $3F01
    lda #$2C
    sta PPUDATA
    PPU_AT $3F01
    lda PPUDATA
    sta RESULT
    lda #$01
    sta PPUMASK
    PPU_AT $3F01
    lda PPUDATA
    sta RESULT+1
    lda #$00
    sta PPUMASK
    PPU_AT $3F00            ; v off the entry again
    FINISH

nmi:
irq:
    rti

VECTORS nmi, reset, irq

.segment "CHARS"

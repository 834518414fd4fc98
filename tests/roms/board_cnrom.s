; cfg: cnrom32
; CNROM: a write to $8000-$FFFF selects the 8 KiB CHR bank (byte modulo the
; four banks). Every CHR bank is filled with its own number; the program
; reads the pattern tables back through PPUADDR/PPUDATA.
;   RESULT+0,1  PPU $0000 and $1FFF after $06 to $8000: bank 2
;   RESULT+2,3  PPU $0000 and $1FFF after $FF to $FFF0: bank 3
;   RESULT+4    PPU $1000 after a write of $01 to $6800: still bank 3
;   RESULT+5    PPU $0800 after $04 to $C000: bank 0
.include "test.inc"
HEADER 2, 4, 3, 0

.segment "CHARS"
.repeat 4, I
    .res $2000, I
.endrepeat

.segment "CODE"
; A = high byte of a PPU address; returns the byte at (A << 8) in A.
read_ppu:
    bit PPUSTATUS
    sta PPUADDR
    lda #0
    sta PPUADDR
    lda PPUDATA             ; primes the read buffer
    lda PPUDATA
    rts

reset:
    START

    lda #$06
    sta $8000
    lda #$00
    jsr read_ppu
    sta RESULT
    lda #$1F
    jsr read_ppu
    sta RESULT+1

    lda #$FF
    sta $FFF0
    lda #$00
    jsr read_ppu
    sta RESULT+2
    lda #$1F
    jsr read_ppu
    sta RESULT+3

    lda #$01
    sta $6800
    lda #$10
    jsr read_ppu
    sta RESULT+4

    lda #$04
    sta $C000
    lda #$08
    jsr read_ppu
    sta RESULT+5

    FINISH

nmi:
irq:
    rti

VECTORS nmi, reset, irq

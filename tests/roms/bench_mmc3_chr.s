; cfg: mmc3_128
; For the benchmarks: CHR banks switched in the middle of the picture by the
; MMC3 scanline IRQ. The nametable shows tile 1 everywhere; every 2 KiB CHR
; bank holds its own byte pattern. The counter is reloaded with 7, so an IRQ
; arrives every eight lines, and each one maps the next bank at $0000
; (register 0): about thirty bank switches a frame.
.include "test.inc"
HEADER 8, 8, 4, 0

BANK = $10

.segment "CHARS"
.repeat 32, b
    .res $800, (b * 37 + 11) & $FF
.endrepeat

.segment "CODE"
palette:
    .byte $0F, $16, $2A, $12

reset:
    START
    sta BANK
    WAIT_VBLANK
    WAIT_VBLANK
    PPU_AT $3F00
    ldx #0
:   lda palette,x
    sta PPUDATA
    inx
    cpx #4
    bne :-
    PPU_AT $2000            ; 960 tiles of 1, then 64 attribute bytes of 0
    lda #1
    ldy #4
@rows:
    ldx #240
:   sta PPUDATA
    dex
    bne :-
    dey
    bne @rows
    lda #0
    ldx #64
:   sta PPUDATA
    dex
    bne :-
    jsr arm
    lda #$0A
    sta PPUMASK
    cli
:   jmp :-

; Scroll 0, NMI on, bank 0 at $0000, the counter armed for every 8 lines.
arm:
    bit PPUSTATUS
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    sta BANK
    sta $8000               ; register 0: 2 KiB at $0000
    sta $8001
    lda #$80
    sta PPUCTRL
    lda #7
    sta $C000
    sta $C001
    sta $E001
    rts

nmi:
    pha
    jsr arm
    pla
    rti

irq:
    pha
    sta $E000               ; acknowledge
    sta $E001               ; and keep the IRQ on
    lda BANK
    clc
    adc #2
    and #$3E
    sta BANK
    lda #0
    sta $8000
    lda BANK
    sta $8001
    pla
    rti

VECTORS nmi, reset, irq

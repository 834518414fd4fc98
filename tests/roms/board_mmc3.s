; cfg: mmc3_128
; MMC3 banks: PRG 8 KiB banks 0-14 are filled with their own number, bank 15
; holds the program at $E000; every 1 KiB of the 64 KiB CHR ROM is filled
; with its own number. At power on $C000 holds bank 14 (second-to-last).
;   +0   R6 = 5: $8000 reads 5
;   +1   R7 = 9: $A000 reads 9
;   +2   $C000 reads 14
;   +3,4 select $46: $8000 reads 14, $C000 reads 5 (the windows trade places)
;   +5,6 R6 = 3 now lands at $C000; $8000 keeps 14
;   +7,8 select $06: $8000 reads 3, $C000 reads 14
;   +9,10   R0 = 5: 2 KiB from CHR 4 KiB: PPU $0000 reads 4, $0400 reads 5
;   +11  select $82, R2 = 9: PPU $0000 reads 9
;   +12  the exchange moved R0's pair to $1000: PPU $1000 reads 4
;   +13  $A001 = $40: a write of $12 to $7000 leaves $34 there
;   +14  $A001 = $80: the write goes through
;   +15  $A000 = 1 (horizontal): $C1 written at $2400 reads back at $2000
;   +16  $A000 = 0 (vertical): $C2 written at $2800 reads back at $2000
.include "test.inc"
HEADER 8, 8, 4, 0

.segment "BANKS"
.repeat 15, I
    .res $2000, I
.endrepeat

.segment "CHARS"
.repeat 64, I
    .res $0400, I
.endrepeat

.segment "CODE"
read_ppu:
    bit PPUSTATUS
    sta PPUADDR
    lda #0
    sta PPUADDR
    lda PPUDATA
    lda PPUDATA
    rts

write_ppu:
    bit PPUSTATUS
    sta PPUADDR
    lda #0
    sta PPUADDR
    stx PPUDATA
    rts

.macro BANK select, value
    lda #select
    sta $8000
    lda #value
    sta $8001
.endmacro

reset:
    START

    BANK $06, 5
    lda $8000
    sta RESULT
    BANK $07, 9
    lda $A000
    sta RESULT+1
    lda $C000
    sta RESULT+2

    lda #$46
    sta $8000
    lda $8000
    sta RESULT+3
    lda $C000
    sta RESULT+4
    lda #3
    sta $8001
    lda $C000
    sta RESULT+5
    lda $8000
    sta RESULT+6
    lda #$06
    sta $8000
    lda $8000
    sta RESULT+7
    lda $C000
    sta RESULT+8

    BANK $00, 5
    lda #$00
    jsr read_ppu
    sta RESULT+9
    lda #$04
    jsr read_ppu
    sta RESULT+10
    BANK $82, 9
    lda #$00
    jsr read_ppu
    sta RESULT+11
    lda #$10
    jsr read_ppu
    sta RESULT+12

    lda #$34
    sta $7000
    lda #$40
    sta $A001
    lda #$12
    sta $7000
    ldx $7000
    lda #$80
    sta $A001
    stx RESULT+13
    lda #$12
    sta $7000
    lda $7000
    sta RESULT+14

    lda #1
    sta $A000
    ldx #$C1
    lda #$24
    jsr write_ppu
    lda #$20
    jsr read_ppu
    sta RESULT+15
    lda #0
    sta $A000
    ldx #$C2
    lda #$28
    jsr write_ppu
    lda #$20
    jsr read_ppu
    sta RESULT+16

    FINISH

nmi:
irq:
    rti

VECTORS nmi, reset, irq

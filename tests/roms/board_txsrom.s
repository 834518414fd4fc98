; cfg: prg8k128
; TxSROM (118): bit 7 of the MMC3's CHR registers chooses the nametable of
; each window. Every 1 KiB of the 128 KiB CHR ROM is filled with its number.
;   +0    before any CHR register, the header's vertical arrangement: $D1
;         written at $2000 reads back at $2800
;   +1-3  R0 = 0, R1 = $80: $2400 shows the first table ($D1), $D2 written
;         at $2800 reads back at $2C00, $2000 still reads $D1
;   +4,5  R0 = $80, R1 = 0: the tables trade windows: $2400 reads $D2,
;         $2800 $D1
;   +6-9  layout bit set, R2-R5 = 0, $80, $80, 0: $2000-$2C00 read $D1, $D2,
;         $D2, $D1
;   +10,11 $D3 written at $2C05 reads back at $2005 (the same table), $2405
;         reads 0
;   +12   $A000 = 1 changes nothing: $2400 reads $D2
;   +13,14 R2 = $85: PPU $0000 reads CHR bank 5, and $2000 shows the second
;         table ($D2)
;   +15,16 layout bit clear again: R0 and R1 choose, $2000 reads $D2, $2800
;         $D1
.include "test.inc"
.include "boardtest.inc"
HEADER 8, 16, 118, 1

.macro BANK select, value
    POKE $8000, select
    POKE $8001, value
.endmacro

.segment "BANKS"
NUMBERED_BANKS 15, $2000, 0
.segment "CHARS"
NUMBERED_BANKS 128, $0400, 0

.segment "CODE"
reset:
    START
    PPU_POKE $2000, $D1
    PPU_PEEK $2800
    BANK 0, $00
    BANK 1, $80
    PPU_PEEK $2400
    PPU_POKE $2800, $D2
    PPU_PEEK $2C00
    PPU_PEEK $2000
    BANK 0, $80
    BANK 1, $00
    PPU_PEEK $2400
    PPU_PEEK $2800
    BANK $82, $00
    BANK $83, $80
    BANK $84, $80
    BANK $85, $00
    PPU_PEEK $2000
    PPU_PEEK $2400
    PPU_PEEK $2800
    PPU_PEEK $2C00
    PPU_POKE $2C05, $D3
    PPU_PEEK $2005
    PPU_PEEK $2405
    POKE $A000, 1
    PPU_PEEK $2400
    BANK $82, $85
    PPU_PEEK $0000
    PPU_PEEK $2000
    POKE $8000, 0
    PPU_PEEK $2000
    PPU_PEEK $2800
    FINISH

nmi:
irq:
    rti
    VECTORS nmi, reset, irq

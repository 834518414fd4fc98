; cfg: latch16
; Irem/Jaleco 78 (iNES: the single-screen board): a write to $8000-$FFFF
; selects the 16 KiB bank at $8000 (bits 0-2), the 8 KiB CHR bank (bits
; 4-7) and the single screen's nametable (bit 3).
;   +0,1  $35: bank 5, CHR 3 (half 6)
;   +2    $C000 keeps the fixed bank (marker 7)
;   +3,4  page 0: $55 at $2000; page 1 ($08): $AA at $2000; page 0: $2400
;         reads $55; page 1: $2C00 reads $AA
;   +5,6  $F8: CHR 15 (half 30), bank 0
.include "test.inc"
.include "boardtest.inc"
HEADER 8, 16, 78, 0
.segment "BANKS"
NUMBERED_BANKS 7, $4000, 0
.segment "CHARS"
NUMBERED_BANKS 32, $1000, 0
.segment "CODE"
marker:
    .byte 7
reset:
    START
    POKE $8000, $35
    PEEK $8000
    PPU_PEEK $0000
    PEEK marker
    POKE $8000, $00
    PPU_POKE $2000, $55
    POKE $8000, $08
    PPU_POKE $2000, $AA
    POKE $8000, $00
    PPU_PEEK $2400
    POKE $8000, $08
    PPU_PEEK $2C00
    POKE $8000, $F8
    PPU_PEEK $0000
    PEEK $8000
    FINISH
nmi:
irq:
    rti
VECTORS nmi, reset, irq

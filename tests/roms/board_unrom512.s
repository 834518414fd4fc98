; cfg: uxrom128
; UNROM 512 (30), wired for the single screen (header: four-screen bit,
; vertical clear): a write to $8000-$FFFF selects the 16 KiB bank at $8000
; (bits 0-4), the 8 KiB CHR RAM bank (bits 5-6) and the screen (bit 7).
;   +0    $03: bank 3
;   +1,2  $11 at PPU $0000 in CHR bank 1 ($20), $22 in bank 2 ($40): bank 1
;         reads $11, bank 2 $22
;   +3    bank 0 ($00) reads 0
;   +4,5  page 0: $55 at $2000; page 1 ($80): $AA; page 0: $2800 reads $55,
;         page 1: $2400 reads $AA
.include "test.inc"
.include "boardtest.inc"
HEADER 8, 0, 30, 8
.segment "BANKS"
NUMBERED_BANKS 7, $4000, 0
.segment "CODE"
reset:
    START
    POKE $8000, $03
    PEEK $8000
    POKE $8000, $20
    PPU_POKE $0000, $11
    POKE $8000, $40
    PPU_POKE $0000, $22
    POKE $8000, $20
    PPU_PEEK $0000
    POKE $8000, $40
    PPU_PEEK $0000
    POKE $8000, $00
    PPU_PEEK $0000
    PPU_POKE $2000, $55
    POKE $8000, $80
    PPU_POKE $2000, $AA
    POKE $8000, $00
    PPU_PEEK $2800
    POKE $8000, $80
    PPU_PEEK $2400
    FINISH
nmi:
irq:
    rti
VECTORS nmi, reset, irq

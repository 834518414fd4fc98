; cfg: latch32
; AxROM (7): a write to $8000-$FFFF selects the 32 KiB PRG bank (bits 0-2)
; and the nametable the single screen shows (bit 4).
;   +0    $03: PRG 3
;   +1    $05 on 4 banks: wraps to 1
;   +2-5  page 0: $55 written at $2000; page 1: $AA written at $2000; then
;         page 0: $2000 and $2C00 read $55; page 1: $2400 and $2800 read $AA
.include "test.inc"
.include "boardtest.inc"
HEADER 8, 0, 7, 0
RAM_PROGRAM
run_tests:
    POKE $8000, $03
    PEEK $8000
    POKE $8000, $05
    PEEK $8000
    POKE $8000, $00
    PPU_POKE $2000, $55
    POKE $8000, $10
    PPU_POKE $2000, $AA
    POKE $8000, $00
    PPU_PEEK $2000
    PPU_PEEK $2C00
    POKE $8000, $10
    PPU_PEEK $2400
    PPU_PEEK $2800
    FINISH

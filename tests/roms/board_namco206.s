; cfg: prg8k128
; Namco 108 / DxROM (206): R6, R7 select 8 KiB PRG at $8000, $A000 with
; four bits, the last 16 KiB stay at $C000; R0, R1 2 KiB CHR at $0000,
; $0800 (low bit ignored), R2-R5 1 KiB at $1000-$1FFF, six bits each. No
; layout bits, no mirroring control, nothing decoded above $9FFF.
;   +0,1  R6 = 5, R7 = 9: $8000 reads 5, $A000 9
;   +2    $C000 reads 14 (second-to-last)
;   +3    R6 = $13: four bits, $8000 reads 3
;   +4,5  select $46 (the MMC3's PRG layout bit), R6 = 7: $8000 reads 7,
;         $C000 still 14
;   +6,7  R0 = 5: PPU $0000 reads 4, $0400 5
;   +8,9  R1 = $4B: six bits, PPU $0800 reads 10, $0C00 11
;   +10-13 R2-R5 = 20, 21, 22, $7F: PPU $1000-$1C00 read 20, 21, 22, 63
;   +14   select $82 (the MMC3's CHR layout bit), R2 = 30: PPU $1000 reads 30
;   +15   $A000 = 6, $A001 = 2: not decoded, $8000 still reads 7
;   +16   $A000 = 1 (the MMC3's mirroring register): the header's vertical
;         arrangement stays, $C1 at $2000 and $C2 at $2400 both read back
;   +17   $2400 reads $C2
.include "test.inc"
.include "boardtest.inc"
.include "namco108.inc"
NAMCO_CARTRIDGE 206
run_tests:
    BANK 6, 5
    PEEK $8000
    BANK 7, 9
    PEEK $A000
    PEEK $C000
    BANK 6, $13
    PEEK $8000
    BANK $46, 7
    PEEK $8000
    PEEK $C000
    BANK 0, 5
    PPU_PEEK $0000
    PPU_PEEK $0400
    BANK 1, $4B
    PPU_PEEK $0800
    PPU_PEEK $0C00
    BANK 2, 20
    BANK 3, 21
    BANK 4, 22
    BANK 5, $7F
    PPU_PEEK $1000
    PPU_PEEK $1400
    PPU_PEEK $1800
    PPU_PEEK $1C00
    BANK $82, 30
    PPU_PEEK $1000
    POKE $A000, 6
    POKE $A001, 2
    PEEK $8000
    POKE $A000, 1
    PPU_POKE $2000, $C1
    PPU_POKE $2400, $C2
    PPU_PEEK $2000
    PPU_PEEK $2400
    FINISH

; cfg: prg8k128
; Namco 3446 (76): R2-R5 select four 2 KiB CHR banks at $0000, $0800,
; $1000, $1800 (six bits); R0 and R1 select nothing; PRG as on the
; Namco 108.
;   +0    power on: PPU $0000 reads 0 (the first 8 KiB of CHR)
;   +1,2  R2 = 3: PPU $0000 reads 6, $0400 7
;   +3    R3 = 40: PPU $0800 reads 80
;   +4,5  R4 = $7F: six bits, PPU $1000 reads 126, $1400 127
;   +6    R5 = 1: PPU $1C00 reads 3
;   +7,8  R0 = 9, R1 = 9: PPU $0000 still 6, $1000 still 126
;   +9    R6 = 5: $8000 reads 5
.include "test.inc"
.include "boardtest.inc"
.include "namco108.inc"
NAMCO_CARTRIDGE 76
run_tests:
    PPU_PEEK $0000
    BANK 2, 3
    PPU_PEEK $0000
    PPU_PEEK $0400
    BANK 3, 40
    PPU_PEEK $0800
    BANK 4, $7F
    PPU_PEEK $1000
    PPU_PEEK $1400
    BANK 5, 1
    PPU_PEEK $1C00
    BANK 0, 9
    BANK 1, 9
    PPU_PEEK $0000
    PPU_PEEK $1000
    BANK 6, 5
    PEEK $8000
    FINISH

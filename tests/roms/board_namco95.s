; cfg: prg8k128
; Namco 3425 (95): bit 5 of R0 picks the nametable $2000-$27FF shows, bit 5
; of R1 the one of $2800-$2FFF; CHR takes five bits (32 KiB).
;   +0,1  R0 = 0, R1 = $20: $E1 at $2000, $E2 at $2800; $2400 reads $E1,
;   +2    $2C00 $E2
;   +3,4  R0 = $20, R1 = 0: the tables trade places, $2000 reads $E2, $2800 $E1
;   +5,6  R1 = $20: one screen, the second table: $2400, $2800 read $E2
;   +7,8  R0 = 0, R1 = 0: one screen, the first: $2000, $2C00 read $E1
;   +9    R0 = $25: five bits, PPU $0000 reads 4
;   +10   R2 = $29: five bits, PPU $1000 reads 9
.include "test.inc"
.include "boardtest.inc"
.include "namco108.inc"
NAMCO_CARTRIDGE 95
run_tests:
    BANK 0, $00
    BANK 1, $20
    PPU_POKE $2000, $E1
    PPU_POKE $2800, $E2
    PPU_PEEK $2400
    PPU_PEEK $2C00
    BANK 0, $20
    BANK 1, $00
    PPU_PEEK $2000
    PPU_PEEK $2800
    BANK 1, $20
    PPU_PEEK $2400
    PPU_PEEK $2800
    BANK 0, $00
    BANK 1, $00
    PPU_PEEK $2000
    PPU_PEEK $2C00
    BANK 0, $25
    PPU_PEEK $0000
    BANK 2, $29
    PPU_PEEK $1000
    FINISH

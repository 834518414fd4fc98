; cfg: prg8k128
; Namco 3453 (154): the Namco 3433 (namco3433.inc says what +0-6 read) with
; bit 6 of the select byte choosing the nametable of a single screen.
;   +7,8  select $00: $D1 written at $2000 reads back at $2400 and $2C00
;   +9    select $40: the other table; $D2 written at $2000 reads at $2800
;   +10   select $05 (bit 6 clear): $2400 reads $D1 again
;   +11   select $47: $2C00 reads $D2
.include "test.inc"
.include "boardtest.inc"
.include "namco108.inc"
.include "namco3433.inc"
NAMCO_CARTRIDGE 154
run_tests:
    CHR_HALVES_BY_ROLE
    POKE $8000, $00
    PPU_POKE $2000, $D1
    PPU_PEEK $2400
    PPU_PEEK $2C00
    POKE $8000, $40
    PPU_POKE $2000, $D2
    PPU_PEEK $2800
    POKE $8000, $05
    PPU_PEEK $2400
    POKE $8000, $47
    PPU_PEEK $2C00
    FINISH

; cfg: prg8k128
; Namco 3433 (88): the Namco 108 with CHR A16 from the register's role
; (namco3433.inc says what +0-6 read).
;   +7    $A000 = 1: no mirroring control, the header's vertical
;         arrangement stays: $C1 at $2000, $C2 at $2400, $2000 reads $C1
.include "test.inc"
.include "boardtest.inc"
.include "namco108.inc"
.include "namco3433.inc"
NAMCO_CARTRIDGE 88
run_tests:
    CHR_HALVES_BY_ROLE
    POKE $A000, 1
    PPU_POKE $2000, $C1
    PPU_POKE $2400, $C2
    PPU_PEEK $2000
    FINISH

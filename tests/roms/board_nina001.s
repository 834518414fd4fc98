; cfg: latch32
; NINA-001 (34 with CHR ROM over 8 KiB): $7FFD selects the 32 KiB PRG bank
; (bit 0), $7FFE and $7FFF the 4 KiB CHR banks at $0000 and $1000; the
; writes reach the cartridge RAM under them too.
;   +0    $7FFD = 1: PRG 1
;   +1,2  $7FFE = 5, $7FFF = 9: halves 5 and 9
;   +3    RAM at $7FFE reads back 5
;   +4    $7FFD = 2: bit 0 only: PRG 0
;   +5    $8000 written: no BNROM latch: still PRG 0
.include "test.inc"
.include "boardtest.inc"
HEADER 8, 16, 34, 0
.segment "CHARS"
NUMBERED_BANKS 32, $1000, 0
RAM_PROGRAM
run_tests:
    POKE $7FFD, 1
    PEEK $8000
    POKE $7FFE, 5
    POKE $7FFF, 9
    PPU_PEEK $0000
    PPU_PEEK $1000
    PEEK $7FFE
    POKE $7FFD, 2
    PEEK $8000
    POKE $8000, 3
    PEEK $8000
    FINISH

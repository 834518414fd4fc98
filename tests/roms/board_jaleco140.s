; cfg: latch32
; Jaleco JF-11/14 (140): a write to $6000-$7FFF selects the 32 KiB PRG bank
; from bits 4-5 and the 8 KiB CHR bank from bits 0-3.
;   +0,1  $2F at $6000: PRG 2, CHR 15 (half 30)
;   +2,3  $00 at $8000: not the register: still PRG 2, half 30
;   +4,5  $31 at $7FFF: PRG 3, CHR 1 (half 2)
.include "test.inc"
RESULTS = $0400          ; $6000-$7FFF is the register
.include "boardtest.inc"
HEADER 8, 16, 140, 0
.segment "CHARS"
NUMBERED_BANKS 32, $1000, 0
RAM_PROGRAM
run_tests:
    POKE $6000, $2F
    PEEK $8000
    PPU_PEEK $0000
    POKE $8000, $00
    PEEK $8000
    PPU_PEEK $0000
    POKE $7FFF, $31
    PEEK $8000
    PPU_PEEK $0000
    FINISH

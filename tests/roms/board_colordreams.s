; cfg: latch32
; Color Dreams (11): a write to $8000-$FFFF selects the 32 KiB PRG bank from
; bits 0-1 and the 8 KiB CHR bank from bits 4-7.
;   +0,1  $F2: PRG 2, CHR 15 (half 30)
;   +2,3  $13 at $C000: PRG 3, CHR 1 (half 2)
;   +4,5  $0C: bits 2-3 unused: PRG 0, CHR 0
.include "test.inc"
.include "boardtest.inc"
HEADER 8, 16, 11, 0
.segment "CHARS"
NUMBERED_BANKS 32, $1000, 0
RAM_PROGRAM
run_tests:
    POKE $8000, $F2
    PEEK $8000
    PPU_PEEK $0000
    POKE $C000, $13
    PEEK $8000
    PPU_PEEK $0000
    POKE $8000, $0C
    PEEK $8000
    PPU_PEEK $0000
    FINISH

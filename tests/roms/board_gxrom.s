; cfg: latch32
; GxROM (66): a write to $8000-$FFFF selects the 32 KiB PRG bank from bits
; 4-5 and the 8 KiB CHR bank from bits 0-1. PRG banks start with their
; number; CHR is 4 KiB halves each filled with its own number.
;   +0,1  $21 at $8000: PRG 2, CHR 1 (half 2)
;   +2,3  $13 at $FFFF: PRG 1, CHR 3 (half 6)
;   +4,5  $C0 at $9000: bits 6-7 unused: PRG 0, CHR 0
;   +6    $7000 written: no switch, PRG 0
.include "test.inc"
.include "boardtest.inc"
HEADER 8, 16, 66, 0
.segment "CHARS"
NUMBERED_BANKS 32, $1000, 0
RAM_PROGRAM
run_tests:
    POKE $8000, $21
    PEEK $8000
    PPU_PEEK $0000
    POKE $FFFF, $13
    PEEK $8000
    PPU_PEEK $0000
    POKE $9000, $C0
    PEEK $8000
    PPU_PEEK $0000
    POKE $7000, $33
    PEEK $8000
    FINISH

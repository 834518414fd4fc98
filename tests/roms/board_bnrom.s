; cfg: latch32
; BNROM (34 with CHR RAM): a write to $8000-$FFFF selects the 32 KiB PRG
; bank.
;   +0  $02: PRG 2
;   +1  $07 on 4 banks: wraps to 3
;   +2  $7FFD written: no NINA-001 register: still 3
.include "test.inc"
.include "boardtest.inc"
HEADER 8, 0, 34, 0
RAM_PROGRAM
run_tests:
    POKE $8000, 2
    PEEK $8000
    POKE $FFF0, 7
    PEEK $8000
    POKE $7FFD, 1
    PEEK $8000
    FINISH

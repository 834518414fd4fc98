; cfg: prg8k128
; MMC4 (10): 16 KiB PRG bank 3 at $8000 (8 KiB banks 6 and 7), the last
; 16 KiB (14, 15) at $C000; the CHR latches and the picture as
; tests/roms/include/latch_boards.inc says. Battery-backed PRG RAM.
PRG_SELECT = 3
.include "latch_boards.inc"
HEADER 8, 16, 10, 2

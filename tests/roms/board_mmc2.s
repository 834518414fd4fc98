; cfg: prg8k128
; MMC2 (9): 8 KiB PRG bank 5 at $8000, the last three (13-15) above it;
; the CHR latches and the picture as tests/roms/include/latch_boards.inc
; says.
PRG_SELECT = 5
.include "latch_boards.inc"
HEADER 8, 16, 9, 0

; cfg: nrom32
; Video memory cleared through PPUDATA on a CHR ROM board: the pattern
; tables are ROM, so the tiles survive and the stripes are drawn. The
; program is in include/clear_vram.inc.
.include "test.inc"
HEADER 2, 1, 0, 1
.include "clear_vram.inc"

.segment "CHARS"
    TILES

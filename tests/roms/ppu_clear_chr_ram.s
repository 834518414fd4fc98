; cfg: nrom32_chr_ram
; Video memory cleared through PPUDATA on a CHR RAM board: the clear erases
; the tiles the program wrote, and only the backdrop is drawn. The program is
; in include/clear_vram.inc.
.include "test.inc"
HEADER 2, 0, 0, 1
.include "clear_vram.inc"

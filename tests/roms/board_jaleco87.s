; cfg: cnrom32
; Jaleco JF-xx (87): a write to $6000-$7FFF selects the 8 KiB CHR bank,
; bits 0 and 1 crossed. CHR is 4 KiB halves filled with their number.
;   +0  $01: bank 2 (half 4)
;   +1  $02: bank 1 (half 2)
;   +2  $03: bank 3 (half 6)
;   +3  $00 at $8000: not the register: still half 6
.include "test.inc"
RESULTS = $0400          ; $6000-$7FFF is the register
.include "boardtest.inc"
HEADER 2, 4, 87, 0
.segment "CHARS"
NUMBERED_BANKS 8, $1000, 0
.segment "CODE"
reset:
    START
    POKE $6000, 1
    PPU_PEEK $0000
    POKE $7000, 2
    PPU_PEEK $0000
    POKE $7FFF, 3
    PPU_PEEK $0000
    POKE $8000, 0
    PPU_PEEK $0000
    FINISH
nmi:
irq:
    rti
VECTORS nmi, reset, irq

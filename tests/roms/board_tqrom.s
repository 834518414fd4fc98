; cfg: mmc3_128
; TQROM (119): the MMC3 with 64 KiB of CHR ROM (every 1 KiB filled with its
; number) and 8 KiB of CHR RAM, chosen by bit 6 of a CHR register.
;   +0,1  R0 = $40: RAM banks 0 and 1 at $0000 and $0400 keep $C1 and $C2
;   +2    R2 = $41: RAM bank 1 at $1000 too: it reads $C2
;   +3    $C3 written at $1000 reads back at $0400 (one bank, two windows)
;   +4,5  R0 = 5: ROM banks 4 and 5: $0400 reads 5; $77 written at $0000
;         leaves 4
;   +6    R0 = $40 again: $0000 reads $C1 (the RAM kept its bytes)
;   +7,8  layout bit set: the halves trade places, $1000 reads $C1 and
;         $0000 $C3
;   +9    $C4 written at $1400 (RAM bank 1) reads back at $0000
;   +10   R5 = $3F: ROM bank 63 at $0C00
;   +11   R3 = $47, R4 = $4F: both RAM bank 7 (three bits); $C5 written at
;         $0400 reads back at $0800
.include "test.inc"
.include "boardtest.inc"
HEADER 8, 8, 119, 0

.macro BANK select, value
    POKE $8000, select
    POKE $8001, value
.endmacro

.segment "BANKS"
NUMBERED_BANKS 15, $2000, 0
.segment "CHARS"
NUMBERED_BANKS 64, $0400, 0

.segment "CODE"
reset:
    START
    BANK 0, $40
    PPU_POKE $0000, $C1
    PPU_POKE $0400, $C2
    PPU_PEEK $0000
    PPU_PEEK $0400
    BANK 2, $41
    PPU_PEEK $1000
    PPU_POKE $1000, $C3
    PPU_PEEK $0400
    BANK 0, $05
    PPU_PEEK $0400
    PPU_POKE $0000, $77
    PPU_PEEK $0000
    BANK 0, $40
    PPU_PEEK $0000
    POKE $8000, $80
    PPU_PEEK $1000
    PPU_PEEK $0000
    PPU_POKE $1400, $C4
    PPU_PEEK $0000
    BANK $85, $3F
    PPU_PEEK $0C00
    BANK $83, $47
    PPU_POKE $0400, $C5
    BANK $84, $4F
    PPU_PEEK $0800
    FINISH

nmi:
irq:
    rti
    VECTORS nmi, reset, irq

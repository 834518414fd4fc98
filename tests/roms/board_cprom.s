; cfg: nrom32_chr_ram
; CPROM (13): 16 KiB CHR RAM in 4 KiB banks; $0000-$0FFF keeps bank 0, a
; write to $8000-$FFFF selects the bank at $1000 (bits 0-1).
;   +0,1  $11 written at $1000 in bank 1, $22 in bank 2: bank 1 reads $11,
;         bank 2 reads $22
;   +2    $77 written at $0000, bank 3 chosen: $0000 still reads $77
;   +3    bank 3 at $1000 reads 0 (never written)
;   +4    $05 chooses bank 1 (bits 0-1): $11
.include "test.inc"
.include "boardtest.inc"
HEADER 2, 0, 13, 0
.segment "CODE"
reset:
    START
    POKE $8000, 1
    PPU_POKE $1000, $11
    POKE $8000, 2
    PPU_POKE $1000, $22
    POKE $8000, 1
    PPU_PEEK $1000
    POKE $8000, 2
    PPU_PEEK $1000
    PPU_POKE $0000, $77
    POKE $8000, 3
    PPU_PEEK $0000
    PPU_PEEK $1000
    POKE $8000, 5
    PPU_PEEK $1000
    FINISH
nmi:
irq:
    rti
VECTORS nmi, reset, irq

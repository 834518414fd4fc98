; cfg: unrom180
; Mapper 180: a write to $8000-$FFFF selects the 16 KiB bank at $C000 (bits
; 0-2); $8000 keeps bank 0. Banks 1-7 are filled with their number.
;   +0  at power $C000 holds bank 0 too (marker 0)
;   +1  $03: bank 3 at $C000
;   +2  $8000 still bank 0
;   +3  $0C on 8 banks: bits 0-2: bank 4
.include "test.inc"
.include "boardtest.inc"
HEADER 8, 0, 180, 0
.segment "BANKS"
NUMBERED_BANKS 7, $4000, 1
.segment "CODE"
    .byte 0
reset:
    START
    PEEK $C000
    POKE $8000, 3
    PEEK $C000
    PEEK $8000
    POKE $8000, $0C
    PEEK $C000
    FINISH
nmi:
irq:
    rti
VECTORS nmi, reset, irq

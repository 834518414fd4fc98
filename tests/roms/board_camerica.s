; cfg: uxrom128
; Camerica/Codemasters (71): a write to $C000-$FFFF selects the 16 KiB bank
; at $8000 (bits 0-3); the last bank stays at $C000.
;   +0  $05 at $C000: bank 5
;   +1  $03 at $8000: not the register: still 5
;   +2  $0A on 8 banks at $FFFF: wraps to 2
;   +3  the fixed bank's marker at $C000: 7
.include "test.inc"
.include "boardtest.inc"
HEADER 8, 0, 71, 0
.segment "BANKS"
NUMBERED_BANKS 7, $4000, 0
.segment "CODE"
marker:
    .byte 7
reset:
    START
    POKE $C000, 5
    PEEK $8000
    POKE $8000, 3
    PEEK $8000
    POKE $FFFF, $0A
    PEEK $8000
    PEEK marker
    FINISH
nmi:
irq:
    rti
VECTORS nmi, reset, irq

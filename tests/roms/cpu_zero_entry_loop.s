; cfg: nrom32
; Nothing but the slots whose timing table entry is 0 though they do not
; count their own cycles, in a loop: the immediate shifts $02, $22, $42,
; $62 (two bytes each; their writes to the operand byte in ROM change
; nothing) and the one-byte slots $12, $32, ... $F2, all of which halt the
; console's CPU; then a JMP back. NMI stays off (PPUCTRL is 0 at power)
; and so does rendering. In the standard profile each slot takes 2 cycles
; and a round 4 x 2 + 8 x 2 + 3 = 27.
.include "test.inc"
HEADER 2, 1, 0, 0

.segment "CODE"
reset:
    .byte $02, $00, $22, $00, $42, $00, $62, $00
    .byte $12, $32, $52, $72, $92, $B2, $D2, $F2
    jmp reset

nmi:
irq:
    rti

VECTORS nmi, reset, irq

; cfg: prg8k128
; Konami VRC4 as mapper 23: VRC4f / VRC2b (register bits from A0, A1)
; tested, VRC4e (A2, A3) through one write; vrc.inc says what each step reads.
MAPPER = 23
B0 = $01
B1 = $02
O1 = $08
VRC4 = 1
.include "vrc.inc"

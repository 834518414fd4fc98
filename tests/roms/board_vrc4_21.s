; cfg: prg8k128
; Konami VRC4 as mapper 21: VRC4a (register bits from A1, A2) tested, VRC4c
; (A6, A7) through one write; vrc.inc says what each step reads.
MAPPER = 21
B0 = $02
B1 = $04
O1 = $80
VRC4 = 1
.include "vrc.inc"

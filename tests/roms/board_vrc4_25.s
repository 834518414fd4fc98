; cfg: prg8k128
; Konami VRC4 as mapper 25: VRC4b (register bits from A1, A0) tested, VRC4d
; (A3, A2) through one write; vrc.inc says what each step reads.
MAPPER = 25
B0 = $02
B1 = $01
O1 = $04
VRC4 = 1
.include "vrc.inc"

; cfg: prg8k128
; Konami VRC2a (mapper 22): register bits from A1, A0; CHR bank numbers
; halved; no IRQ; vrc.inc says what each step reads.
MAPPER = 22
B0 = $02
B1 = $01
VRC4 = 0
.include "vrc.inc"

; cfg: prg8k128
; Konami VRC6a (24): register bits 0 and 1 from A0 and A1; vrc6.inc says
; what each step reads.
MAPPER = 24
B0 = $01
B1 = $02
.include "vrc6.inc"

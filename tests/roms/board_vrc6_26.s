; cfg: prg8k128
; Konami VRC6b (26): register bits 0 and 1 from A1 and A0 (the lines
; swapped); vrc6.inc says what each step reads.
MAPPER = 26
B0 = $02
B1 = $01
.include "vrc6.inc"

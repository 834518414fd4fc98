; cfg: nrom32
; The reset button. Every pass through the reset handler (power-on, then
; each press) records, before touching the stack:
;   RESETS ($10) += 1 (RAM keeps its contents across a press);
;   STACK + RESETS - 1 ($11...) = SP as the handler found it;
;   FLAGS + RESETS - 1 ($21...) = P as the handler found it (PHP copy).
; Then it waits in a loop that keeps SP where it is.
.include "test.inc"
HEADER 2, 1, 0, 0

RESETS = $10
STACK  = $11
FLAGS  = $21

.segment "CODE"
reset:
    tsx                     ; the stack pointer the reset left
    txa
    ldy RESETS
    sta STACK, y
    php                     ; P as the reset left it (pushed copy)
    pla
    sta FLAGS, y
    inc RESETS
:   jmp :-

nmi:
irq:
    rti

VECTORS nmi, reset, irq

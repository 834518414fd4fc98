; cfg: prg8k128
; Namco 163 (19). PRG 8 KiB banks 0-14 are filled with their number, bank 15
; holds the program at $E000; every 1 KiB of the 128 KiB CHR ROM is filled
; with its number. Results at $0400:
;   +0-2  $E000 = 5, $E800 = 9, $F000 = 12: $8000, $A000, $C000 read 5, 9, 12
;   +3-5  CHR $8000 = 5, $9800 = 127, $B800 = 100: PPU $0000, $0C00, $1C00
;         read 5, 127, 100
;   +6    nametables $E0, $E1, $E0, $E1 (vertical): $A1 at $2000, $A2 at
;         $2400; $2800 reads $A1
;   +7,8  $E0, $E0, $E1, $E1 (horizontal): $2400 reads $A1, $2800 $A2
;   +9    all four $E1 (one screen, the second): $2000 reads $A2
;   +10,11 vertical again: $2000 reads $A1, $2400 $A2
;   +12,13 $F800 = $80 (address 0, auto-increment): $11, $22, $33 written
;         to $4800; $F800 = $81: $4800 reads $22, then $33
;   +14,15 $F800 = $02 (no increment): $4800 reads $33 twice
;   +16   $F800 = $7F: $4800 reads what was written at $7F ($5C, before)
; Then DONE is marked and the program waits: it makes the writes a test
; asks for (sound_writes.inc), and a test may leave an IRQ counter start at
; COUNTER (low, high) and set REQUEST, after which the program starts the
; counter there; the IRQ handler starts it there again (low byte, then
; high byte with bit 7) and counts IRQs at IRQS. The APU's frame IRQ is off.
RESULTS = $0400
IRQS    = $0480
REQUEST = $0490
COUNTER = $0492
.include "test.inc"
.include "boardtest.inc"
.include "sound_writes.inc"

HEADER 8, 16, 19, 0
.segment "BANKS"
NUMBERED_BANKS 15, $2000, 0
.segment "CHARS"
NUMBERED_BANKS 128, $0400, 0

.macro NAMETABLES n0, n1, n2, n3
    POKE $C000, n0
    POKE $C800, n1
    POKE $D000, n2
    POKE $D800, n3
.endmacro

.segment "CODE"
reset:
    START
    POKE $4017, $40
    lda #0
    sta IRQS
    sta IRQS+1
    sta REQUEST
    sta WRITE_COUNT
    POKE $E000, 5
    POKE $E800, 9
    POKE $F000, 12
    PEEK $8000
    PEEK $A000
    PEEK $C000
    POKE $8000, 5
    POKE $9800, 127
    POKE $B800, 100
    PPU_PEEK $0000
    PPU_PEEK $0C00
    PPU_PEEK $1C00
    NAMETABLES $E0, $E1, $E0, $E1
    PPU_POKE $2000, $A1
    PPU_POKE $2400, $A2
    PPU_PEEK $2800
    NAMETABLES $E0, $E0, $E1, $E1
    PPU_PEEK $2400
    PPU_PEEK $2800
    NAMETABLES $E1, $E1, $E1, $E1
    PPU_PEEK $2000
    NAMETABLES $E0, $E1, $E0, $E1
    PPU_PEEK $2000
    PPU_PEEK $2400
    POKE $F800, $7F
    POKE $4800, $5C
    POKE $F800, $80
    POKE $4800, $11
    POKE $4800, $22
    POKE $4800, $33
    POKE $F800, $81
    PEEK $4800
    PEEK $4800
    POKE $F800, $02
    PEEK $4800
    PEEK $4800
    POKE $F800, $7F
    PEEK $4800
    POKE DONE, DONE_MARK
    cli
wait:
    SOUND_WRITES
    lda REQUEST
    beq wait
    sei
    lda COUNTER
    sta $5000
    lda COUNTER+1
    ora #$80
    sta $5800
    lda #0
    sta REQUEST
    sta IRQS
    sta IRQS+1
    cli
    jmp wait

irq:
    pha
    lda COUNTER
    sta $5000
    lda COUNTER+1
    ora #$80
    sta $5800
    inc IRQS
    bne :+
    inc IRQS+1
:   pla
nmi:
    rti
    VECTORS nmi, reset, irq

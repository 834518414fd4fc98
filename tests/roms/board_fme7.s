; cfg: prg8k128
; Sunsoft FME-7 (69): command at $8000, parameter at $A000. PRG 8 KiB banks
; 0-14 are filled with their number, bank 15 holds the program at $E000;
; every 1 KiB of the 128 KiB CHR ROM is filled with its number. Results at
; $0400 (the $6000 window is under test).
;   +0-2  commands 9, A, B = 5, 9, 12: $8000, $A000, $C000 read 5, 9, 12
;   +3    command 8 = $C0 (RAM, enabled), $5A written at $6000 reads back
;   +4,5  command 8 = 3 (ROM bank 3): $6000 reads 3; $77 written there
;         leaves 3
;   +6,7  command 8 = $40 (RAM, disabled): $11 written at $6001 is lost;
;         command 8 = $C0: $6000 reads $5A (the RAM kept), $6001 reads 0
;   +8-10 commands 0, 3, 7 = 5, 127, 100: PPU $0000, $0C00, $1C00 read 5,
;         127, 100
;   +11   command C = 0 (vertical): $A1 at $2000, $A2 at $2400; $2800 reads $A1
;   +12,13 command C = 1 (horizontal): $2400 reads $A1, $2800 $A2
;   +14   command C = 2 (one screen, the first table): $2C00 reads $A1
;   +15   command C = 3 (one screen, the second): $2000 reads $A2
;   +16,17 command C = 0: $2000 reads $A1, $2400 $A2
; Then the counter starts from $FFFF with IRQs on (command D = $81); the
; IRQ handler acknowledges (command D written again with the byte at
; CONTROL) and counts IRQs at IRQS. DONE is marked and the program waits:
; a test leaves a command D byte at REQUEST, which the program writes,
; keeps at CONTROL, and then clears REQUEST and the count; it also makes the
; 5B sound register writes a test asks for (sound_writes.inc: pairs of
; $C000 select and $E000 value). The APU's frame IRQ is off.
RESULTS = $0400
IRQS = $0480
REQUEST = $0490
CONTROL = $0492
.include "test.inc"
.include "boardtest.inc"
.include "sound_writes.inc"
HEADER 8, 16, 69, 0

.macro COMMAND c, value
    POKE $8000, c
    POKE $A000, value
.endmacro

.segment "BANKS"
NUMBERED_BANKS 15, $2000, 0
.segment "CHARS"
NUMBERED_BANKS 128, $0400, 0

.segment "CODE"
reset:
    START
    lda #0
    sta IRQS
    sta IRQS+1
    sta REQUEST
    sta WRITE_COUNT
    COMMAND 9, 5
    PEEK $8000
    COMMAND $A, 9
    PEEK $A000
    COMMAND $B, 12
    PEEK $C000
    COMMAND 8, $C0
    POKE $6000, $5A
    PEEK $6000
    COMMAND 8, 3
    PEEK $6000
    POKE $6000, $77
    PEEK $6000
    COMMAND 8, $40
    POKE $6001, $11
    COMMAND 8, $C0
    PEEK $6000
    PEEK $6001
    COMMAND 0, 5
    PPU_PEEK $0000
    COMMAND 3, 127
    PPU_PEEK $0C00
    COMMAND 7, 100
    PPU_PEEK $1C00
    COMMAND $C, 0
    PPU_POKE $2000, $A1
    PPU_POKE $2400, $A2
    PPU_PEEK $2800
    COMMAND $C, 1
    PPU_PEEK $2400
    PPU_PEEK $2800
    COMMAND $C, 2
    PPU_PEEK $2C00
    COMMAND $C, 3
    PPU_PEEK $2000
    COMMAND $C, 0
    PPU_PEEK $2000
    PPU_PEEK $2400
    COMMAND $E, $FF
    COMMAND $F, $FF
    lda #$81
    sta CONTROL
    COMMAND $D, $81
    POKE $4017, $40         ; no frame IRQ from the APU
    cli
    POKE DONE, DONE_MARK
wait:
    SOUND_WRITES
    lda REQUEST
    beq wait
    sei
    sta CONTROL
    POKE $8000, $D
    lda CONTROL
    sta $A000
    lda #0
    sta REQUEST
    sta IRQS
    sta IRQS+1
    cli
    jmp wait

irq:
    pha
    POKE $8000, $D
    lda CONTROL
    sta $A000
    inc IRQS
    bne :+
    inc IRQS+1
:   pla
nmi:
    rti
    VECTORS nmi, reset, irq

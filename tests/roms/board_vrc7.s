; cfg: prg8k128
; Konami VRC7 (85): PRG 8 KiB banks 0-14 filled with their number, bank 15
; holding the program at $E000; every 1 KiB of the 128 KiB CHR ROM filled
; with its number. The second register of a pair is written at offset $10
; (VRC7a) except where said. Results at $0400:
;   +0-2  $8000 = 5, $8010 = 9, $9000 = 12: $8000, $A000, $C000 read 5, 9, 12
;   +3    $8008 = 7 (VRC7b's line): $A000 reads 7
;   +4    $E000 reads $78 (sei), the program's first byte: the last bank
;   +5-7  CHR $A000 = $13, $D010 = $7F, $B008 = $24: PPU $0000, $1C00, $0C00
;         read them
;   +8    $E000 = $80 (vertical, RAM on): $A1 at $2000, $A2 at $2400; $2800
;         reads $A1
;   +9,10 $E000 = $81 (horizontal): $2400 reads $A1, $2800 $A2
;   +11   $E000 = $82 (one screen, the first table): $2C00 reads $A1
;   +12   $E000 = $83 (the second): $2000 reads $A2
;   +13,14 $E000 = $80: $2000 reads $A1, $2400 $A2
;   +15   RAM on: $5A written at $6000 reads back
;   +16   RAM off ($E000 = 0): $77 written at $6000 is lost, $6000 reads $5A
;         with the RAM on again
;   +17   the sound ports ($9010, $9030) switch nothing: $C000 reads 12
; Then DONE is marked and the program waits: a test stores the IRQ latch at
; LATCH and a control byte at REQUEST, the program loads them ($E010,
; $F000) and clears REQUEST and the count; the IRQ handler acknowledges
; ($F010) and counts IRQs at IRQS. The APU's frame IRQ is off. The wait
; loop also makes the sound register writes a test asks for
; (sound_writes.inc).
RESULTS = $0400
IRQS    = $0480
REQUEST = $0490
LATCH   = $0491
.include "test.inc"
.include "boardtest.inc"
.include "sound_writes.inc"
HEADER 8, 16, 85, 2

.segment "BANKS"
NUMBERED_BANKS 15, $2000, 0
.segment "CHARS"
NUMBERED_BANKS 128, $0400, 0

.segment "CODE"
reset:
    START
    POKE $4017, $40
    lda #0
    sta IRQS
    sta IRQS+1
    sta REQUEST
    POKE $8000, 5
    POKE $8010, 9
    POKE $9000, 12
    PEEK $8000
    PEEK $A000
    PEEK $C000
    POKE $8008, 7
    PEEK $A000
    PEEK $E000
    POKE $A000, $13
    PPU_PEEK $0000
    POKE $D010, $7F
    PPU_PEEK $1C00
    POKE $B008, $24
    PPU_PEEK $0C00
    POKE $E000, $80
    PPU_POKE $2000, $A1
    PPU_POKE $2400, $A2
    PPU_PEEK $2800
    POKE $E000, $81
    PPU_PEEK $2400
    PPU_PEEK $2800
    POKE $E000, $82
    PPU_PEEK $2C00
    POKE $E000, $83
    PPU_PEEK $2000
    POKE $E000, $80
    PPU_PEEK $2000
    PPU_PEEK $2400
    POKE $6000, $5A
    PEEK $6000
    POKE $E000, $00
    POKE $6000, $77
    POKE $E000, $80
    PEEK $6000
    POKE $9010, $30
    POKE $9030, $0F
    PEEK $C000
    POKE DONE, DONE_MARK
    cli
wait:
    SOUND_WRITES
    lda REQUEST
    beq wait
    sei
    lda LATCH
    sta $E010
    lda REQUEST
    sta $F000
    lda #0
    sta REQUEST
    sta IRQS
    sta IRQS+1
    cli
    jmp wait

irq:
    pha
    sta $F010
    inc IRQS
    bne :+
    inc IRQS+1
:   pla
nmi:
    rti
    VECTORS nmi, reset, irq

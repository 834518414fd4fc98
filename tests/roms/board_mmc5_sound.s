; cfg: prg8k128
; MMC5 (5) sound: the program opens the cartridge RAM at $6000 ($5102 = 2,
; $5103 = 1) for DONE, turns the APU's frame IRQ off and waits. Its wait
; loop makes the register writes a test asks for (sound_writes.inc) and
; copies $5015 to STATUS after each pass (a CPU read of the chip's status).
; $E000 holds the program (the last bank, where $5117 = $FF puts it).
STATUS = $04E0
.include "test.inc"
.include "boardtest.inc"
.include "sound_writes.inc"
HEADER 8, 16, 5, 0

.segment "CODE"
reset:
    START
    POKE $4017, $40
    lda #0
    sta WRITE_COUNT
    sta STATUS
    POKE $5102, 2
    POKE $5103, 1
    POKE DONE, DONE_MARK
wait:
    SOUND_WRITES
    lda $5015
    sta STATUS
    jmp wait

nmi:
irq:
    rti
    VECTORS nmi, reset, irq

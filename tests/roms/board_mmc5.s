; cfg: mmc5
; MMC5 (5). PRG 8 KiB banks 0-14 are filled with their number, bank 15
; holds the program at $E000 (where $5117 = $FF puts it in every mode). Each
; 1 KiB CHR bank k of the 512 KiB starts with the bytes k & $FF, k >> 8 and
; is filled with k & $FF. Results at $0400 (the $6000 window is under test):
;   +0-2   mode 3, $5114-$5116 = ROM 5, 9, 12: $8000, $A000, $C000 read them
;   +3-5   mode 2, $5115 = ROM 7 (16 KiB: banks 6, 7), $5116 = ROM 3: 6, 7, 3
;   +6-8   mode 1, $5115 = ROM 4, $5117 = $FF: $8000 4, $A000 5, $C000 14
;   +9-11  mode 0, $5117 = $FF (banks 12-15): 12, 13, 14
;   +12,13 RAM writable ($5102 = 2, $5103 = 1): $11 into RAM bank 0, $22 into
;          bank 1 (at $6000 each); bank 1 reads $22, bank 0 $11
;   +14,15 $5114 = RAM bank 1: $8000 reads $22; $33 written at $8000 shows at
;          $6000 with $5113 = 1
;   +16,17 $5102 = 0: $44 written at $6000 is lost ($33); $5102 = 2: $55 kept
;   +18,19 RAM bank 3 reads 0; bank 7 keeps $77 (64 KiB of RAM)
;   +20,21 CHR 1 KiB mode, $5120 = 5, $5127 = 100: PPU $0000 5, $1C00 100
;   +22,23 $5128 = 20 (set B written last, 8x8 sprites): $0000 and $1000 20
;   +24    $5120 = 5 again (set A): $0000 reads 5
;   +25    $5128 = 21 with 8x16 sprites: the pattern tables keep set A (5)
;   +26,27 8 KiB mode, $5127 = 3: $0000 reads 24, $1C00 31
;   +28,29 4 KiB mode, $5123 = 5, $5127 = 9: $0000 20, $1000 36
;   +30-32 2 KiB mode, $5121-$5127 = 11-14: $0400 23, $0800 24, $1C00 29
;   +33,34 1 KiB mode, $5130 = 1, $5122 = 3 (bank 259): $0800 reads 3, $0801 1
;   +35,36 $5105 = $44: $A1 at $2000, $A2 at $2400; $2800 reads $A1, $2C00 $A2
;   +37,38 $5105 = $50: $2400 reads $A1, $2800 $A2
;   +39-41 $5105 = $FF (fill), $5106 = $3C, $5107 = 2: $2000 reads $3C, $23C0
;          $AA; $99 written at $2001 leaves $3C
;   +42,43 $5104 = 2: $5A at $5C00 reads back; $5104 = 3: $11 written there
;          leaves $5A
;   +44-46 $5104 = 0, $5105 = 2 (ExRAM at $2000): PPU $2000 reads $5A; $66
;          written at PPU $2001 reads back; $77 written at $5C01 outside a
;          frame stores 0
;   +47,48 $5104 = 2: $5C00 reads $5A, $5C01 0; +49 PPU $2000 reads 0
;   +50-53 product at power-on $FF * $FF = $FE01; 200 * 100 = 20000 = $4E20
; Then DONE is marked and the scanline IRQ runs: the background shows tile
; 1 of 1 KiB bank 0 (colour 0) until the IRQ handler selects bank 255
; (colour 3) at $0000; the NMI handler selects bank 0 again and loads $5203
; from LINE (100 unless a test sets it). The handler counts IRQs at IRQS and keeps
; the first $5204 reads of the last IRQ at STATUS (pending and in frame,
; then in frame); the NMI handler keeps its $5204 read at VBLANK_STATUS.
; The IRQ phase runs in ExRAM mode 0, where the handler (inside the frame)
; stores $77 at $5C10; the NMI handler reads it back in mode 2 and keeps it
; at EXRAM_SEEN. With SWITCH_OFF set (by a test), the handler then switches rendering off,
; keeps a third $5204 read at STATUS + 2 and switches it on again.
RESULTS = $0400
IRQS = $0480
STATUS = $0482
VBLANK_STATUS = $0484
EXRAM_SEEN = $0485
LINE = $0490
SWITCH_OFF = $0491
.include "test.inc"
.include "boardtest.inc"
HEADER 8, 64, 5, 0

.segment "BANKS"
NUMBERED_BANKS 15, $2000, 0
.segment "CHARS"
.repeat 512, I
    .byte I & $FF, I >> 8
    .res $3FE, I & $FF
.endrepeat

.segment "CODE"
reset:
    START
    sta IRQS
    sta SWITCH_OFF
    POKE LINE, 100
    ; PRG modes
    POKE $5114, $85
    POKE $5115, $89
    POKE $5116, $8C
    PEEK $8000
    PEEK $A000
    PEEK $C000
    POKE $5100, 2
    POKE $5115, $87
    POKE $5116, $83
    PEEK $8000
    PEEK $A000
    PEEK $C000
    POKE $5100, 1
    POKE $5115, $84
    POKE $5117, $FF
    PEEK $8000
    PEEK $A000
    PEEK $C000
    POKE $5100, 0
    PEEK $8000
    PEEK $A000
    PEEK $C000
    POKE $5100, 3
    ; RAM
    POKE $5102, 2
    POKE $5103, 1
    POKE $5113, 0
    POKE $6000, $11
    POKE $5113, 1
    POKE $6000, $22
    PEEK $6000
    POKE $5113, 0
    PEEK $6000
    POKE $5114, $01
    PEEK $8000
    POKE $8000, $33
    POKE $5113, 1
    PEEK $6000
    POKE $5102, 0
    POKE $6000, $44
    PEEK $6000
    POKE $5102, 2
    POKE $6000, $55
    PEEK $6000
    POKE $5113, 7
    POKE $6000, $77
    POKE $5113, 3
    PEEK $6000
    POKE $5113, 7
    PEEK $6000
    POKE $5113, 0
    ; CHR
    POKE $5101, 3
    POKE $5120, 5
    POKE $5127, 100
    PPU_PEEK $0000
    PPU_PEEK $1C00
    POKE $5128, 20
    PPU_PEEK $0000
    PPU_PEEK $1000
    POKE $5120, 5
    PPU_PEEK $0000
    POKE $5128, 21
    POKE PPUCTRL, $20
    PPU_PEEK $0000
    POKE PPUCTRL, 0
    POKE $5101, 0
    POKE $5127, 3
    PPU_PEEK $0000
    PPU_PEEK $1C00
    POKE $5101, 1
    POKE $5123, 5
    POKE $5127, 9
    PPU_PEEK $0000
    PPU_PEEK $1000
    POKE $5101, 2
    POKE $5121, 11
    POKE $5123, 12
    POKE $5125, 13
    POKE $5127, 14
    PPU_PEEK $0400
    PPU_PEEK $0800
    PPU_PEEK $1C00
    POKE $5101, 3
    POKE $5130, 1
    POKE $5122, 3
    PPU_PEEK $0800
    PPU_PEEK $0801
    POKE $5130, 0
    ; nametables
    POKE $5105, $44
    PPU_POKE $2000, $A1
    PPU_POKE $2400, $A2
    PPU_PEEK $2800
    PPU_PEEK $2C00
    POKE $5105, $50
    PPU_PEEK $2400
    PPU_PEEK $2800
    POKE $5106, $3C
    POKE $5107, 2
    POKE $5105, $FF
    PPU_PEEK $2000
    PPU_PEEK $23C0
    PPU_POKE $2001, $99
    PPU_PEEK $2001
    ; ExRAM
    POKE $5104, 2
    POKE $5C00, $5A
    PEEK $5C00
    POKE $5104, 3
    POKE $5C00, $11
    PEEK $5C00
    POKE $5104, 0
    POKE $5105, 2
    PPU_PEEK $2000
    PPU_POKE $2001, $66
    PPU_PEEK $2001
    POKE $5C01, $77
    PPU_PEEK $2001
    POKE $5104, 2
    PEEK $5C00
    PEEK $5C01
    PPU_PEEK $2000
    ; multiplier
    PEEK $5205
    PEEK $5206
    POKE $5205, 200
    POKE $5206, 100
    PEEK $5205
    PEEK $5206
    POKE DONE, DONE_MARK

    ; The screen for the IRQ: nametable window 0 all tile 1 with palette 0,
    ; backdrop black and colour 3 white; 1 KiB bank 0 at $0000.
    POKE $5105, $44
    POKE $5120, 0
    PPU_AT $2000
    lda #1
    ldx #0
    ldy #4
:   sta PPUDATA
    inx
    bne :-
    dey
    bne :-
    PPU_AT $23C0
    lda #0
    ldx #64
:   sta PPUDATA
    dex
    bne :-
    PPU_POKE $3F00, $0F
    PPU_POKE $3F03, $30
    POKE $4017, $40         ; no frame IRQ from the APU
    WAIT_VBLANK
    POKE PPUSCROLL, 0
    POKE PPUSCROLL, 0
    POKE PPUCTRL, $80
    POKE PPUMASK, $0A
    POKE $5104, 0
    POKE $5204, $80
    cli
wait:
    jmp wait

nmi:
    pha
    lda $5204
    sta VBLANK_STATUS
    POKE $5104, 2
    lda $5C10
    sta EXRAM_SEEN
    POKE $5C10, 0
    POKE $5104, 0
    POKE $5120, 0
    lda LINE
    sta $5203
    POKE PPUSCROLL, 0
    POKE PPUSCROLL, 0
    pla
    rti

irq:
    pha
    POKE $5120, $FF
    lda $5204
    sta STATUS
    lda $5204
    sta STATUS+1
    POKE $5C10, $77
    lda SWITCH_OFF
    beq :+
    POKE PPUMASK, 0
    lda $5204
    sta STATUS+2
    POKE PPUMASK, $0A
:   inc IRQS
    pla
    rti
    VECTORS nmi, reset, irq

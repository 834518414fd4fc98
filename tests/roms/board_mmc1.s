; cfg: mmc1_128
; MMC1: five serial writes of bit 0 load a register chosen by the address of
; the fifth. PRG banks 0-6 are filled with their own number; bank 7 holds the
; program and starts with the byte 7. The CHR ROM is eight 4 KiB halves, each
; filled with its own number. The tests run from RAM, so that every PRG
; layout can be tried without pulling the code away.
;   +0   $E000 = 6 in mode 3: bank 6 at $8000
;   +1   $C000 keeps bank 7
;   +2   $E000 = $11 on 8 banks: 17 wraps to bank 1
;   +3   four bits then a write of $80, then $E000 = 2: bank 2
;   +4,5 control $00 (mode 0), $E000 = 3: banks 2 and 3 at $8000 and $C000
;   +6,7 control $08 (mode 2): bank 0 at $8000; $E000 = 5: bank 5 at $C000
;   +8,9 control $0C (mode 3): bank 7 back at $C000, $8000 keeps bank 0
;   +10,11  control $1C (CHR mode 1): $A000 = 3, $C000 = 6: PPU $0000 half 3,
;           PPU $1000 half 6
;   +12,13  control $0C (CHR mode 0), $A000 = 5: halves 4 and 5
;   +14     $C000 = 1 in CHR mode 0: PPU $1000 still half 5
;   The second nametable must keep its contents through every change:
;   +15,16  horizontal, $B1 written at $2800; vertical: read at $2400, $2C00
;   +17     $B2 written at $2400; one-screen, horizontal: $2800 reads $B2
;   +18     $B3 written at $2800; one-screen (upper), vertical: $2400 reads $B3
;   +19     $A1 written at $2000 under horizontal; under vertical $2800 reads it
;   +20     five writes to $6000-$7FFF do not touch the shift register:
;           control $0F is still applied (horizontal: $2400 reads $A1)
.include "test.inc"
HEADER 8, 4, 1, 0

.segment "BANKS"
.repeat 7, I
    .res $4000, I
.endrepeat

.segment "CHARS"
.repeat 8, I
    .res $1000, I
.endrepeat

.segment "CODE"
bank7:
    .byte 7
reset:
    START
    ldx #0
copy:
    lda __RAMCODE_LOAD__,x
    sta __RAMCODE_RUN__,x
    lda __RAMCODE_LOAD__+$100,x
    sta __RAMCODE_RUN__+$100,x
    lda __RAMCODE_LOAD__+$200,x
    sta __RAMCODE_RUN__+$200,x
    inx
    bne copy
    jmp run_tests

nmi:
irq:
    rti

.import __RAMCODE_LOAD__, __RAMCODE_RUN__, __RAMCODE_SIZE__
.assert __RAMCODE_SIZE__ <= $300, error, "RAMCODE too large for the copy loop"

; Writes the low five bits of A to the register at addr, bit 0 first.
.macro SERIAL addr
    sta addr
    lsr a
    sta addr
    lsr a
    sta addr
    lsr a
    sta addr
    lsr a
    sta addr
.endmacro

.macro SERIAL_VALUE addr, value
    lda #value
    SERIAL addr
.endmacro

.segment "RAMCODE"
; A = high byte of a PPU address; returns the byte there in A.
read_ppu:
    bit PPUSTATUS
    sta PPUADDR
    lda #0
    sta PPUADDR
    lda PPUDATA
    lda PPUDATA
    rts

; A = high byte of a PPU address, X = byte to write there.
write_ppu:
    bit PPUSTATUS
    sta PPUADDR
    lda #0
    sta PPUADDR
    stx PPUDATA
    rts

run_tests:
    SERIAL_VALUE $E000, 6
    lda $8000
    sta RESULT
    lda $C000
    sta RESULT+1

    SERIAL_VALUE $E000, $11
    lda $8000
    sta RESULT+2

    lda #1
    sta $E000
    sta $E000
    sta $E000
    sta $E000
    lda #$80
    sta $E000
    SERIAL_VALUE $E000, 2
    lda $8000
    sta RESULT+3

    SERIAL_VALUE $8000, $00
    SERIAL_VALUE $E000, 3
    lda $8000
    sta RESULT+4
    lda $C000
    sta RESULT+5

    SERIAL_VALUE $8000, $08
    lda $8000
    sta RESULT+6
    SERIAL_VALUE $E000, 5
    lda $C000
    sta RESULT+7

    SERIAL_VALUE $8000, $0C
    lda $C000
    sta RESULT+8
    lda $8000
    sta RESULT+9

    SERIAL_VALUE $8000, $1C
    SERIAL_VALUE $A000, 3
    SERIAL_VALUE $C000, 6
    lda #$00
    jsr read_ppu
    sta RESULT+10
    lda #$10
    jsr read_ppu
    sta RESULT+11

    SERIAL_VALUE $8000, $0C
    SERIAL_VALUE $A000, 5
    lda #$00
    jsr read_ppu
    sta RESULT+12
    lda #$10
    jsr read_ppu
    sta RESULT+13
    SERIAL_VALUE $C000, 1
    lda #$10
    jsr read_ppu
    sta RESULT+14

    ; Nametables. Table A at $2000; table B written where horizontal shows it.
    SERIAL_VALUE $8000, $0F
    ldx #$A1
    lda #$20
    jsr write_ppu
    ldx #$B1
    lda #$28
    jsr write_ppu
    SERIAL_VALUE $8000, $0E
    lda #$24
    jsr read_ppu
    sta RESULT+15
    lda #$2C
    jsr read_ppu
    sta RESULT+16
    ldx #$B2
    lda #$24
    jsr write_ppu
    SERIAL_VALUE $8000, $0C
    SERIAL_VALUE $8000, $0F
    lda #$28
    jsr read_ppu
    sta RESULT+17
    ldx #$B3
    lda #$28
    jsr write_ppu
    SERIAL_VALUE $8000, $0D
    SERIAL_VALUE $8000, $0E
    lda #$24
    jsr read_ppu
    sta RESULT+18
    lda #$28
    jsr read_ppu
    sta RESULT+19

    ; Three bits of control $0F, five cartridge RAM writes, the last two bits.
    lda #1
    sta $8000
    sta $8000
    sta $8000
    sta $6200
    sta $6201
    sta $7000
    sta $7FFE
    sta $7FFF
    sta $8000
    lda #0
    sta $8000
    lda #$24
    jsr read_ppu
    sta RESULT+20

    FINISH

VECTORS nmi, reset, irq

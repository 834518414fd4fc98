; cfg: prg8k128
; MMC5 (5): the background tiles the board delivers. 4 KiB CHR bank B of
; the 128 KiB is filled with $00 (colour 0 everywhere) for B = 0 and with
; $FF (colour 3) for every other bank. The nametable at $2000 (the console's
; first table at all four windows) holds tile 0 with palette 0 everywhere;
; 1 KiB mode, set A at bank 0: alone, the background is black (backdrop
; $0F). Colour 3 of palettes 0-3 is $30, $16, $1A, $12.
;
; ExRAM (written in mode 2): bytes 0-959 hold (i & 3) << 6 | 1 (palette i & 3
; and 4 KiB bank 1), so as extended attributes tile column c shows palette
; c & 3; as the split's nametable, any tile of bank 1. Its attribute bytes
; ($3C0-$3FF) give palette 0 to attribute rows 0-3 (the split's lines
; 0-127) and palette 1 to rows 4-7.
;
; Each vertical blank sets the scene SCENE names (a test chooses it):
;   0  ExRAM mode 1 (extended attributes)
;   1  ExRAM mode 0, the split: $5200 = SPLIT, $5201 = SCROLL, $5202 = 1
;   2  8x16 sprites; set B = 1 KiB banks 4-7 (4 KiB bank 1) written, then
;      set A = 0 (the background takes set B)
;   3  the same writes with 8x8 sprites (the set written last, A, serves)
SCENE = $0490
SPLIT = $0491
SCROLL = $0492
.include "test.inc"
.include "boardtest.inc"
HEADER 8, 16, 5, 0

.segment "BANKS"
NUMBERED_BANKS 15, $2000, 0
.segment "CHARS"
.res $1000, $00
.repeat 31
    .res $1000, $FF
.endrepeat

.segment "CODE"
reset:
    START
    sta SCENE
    sta SPLIT
    sta SCROLL
    POKE $5101, 3
    POKE $5105, 0
    POKE $5104, 2
    ldx #0
:   txa
    and #3
    lsr
    ror
    ror
    ora #1
    sta $5C00,x
    sta $5D00,x
    sta $5E00,x
    sta $5F00,x
    inx
    bne :-
    ldx #0
:   txa
    and #$20                ; attribute rows 4-7: bytes $3E0-$3FF
    beq :+
    lda #$55
:   sta $5FC0,x
    inx
    cpx #64
    bne :--
    PPU_AT $2000
    lda #0
    ldx #0
    ldy #4
:   sta PPUDATA
    inx
    bne :-
    dey
    bne :-
    PPU_AT $3F00
    ldx #0
:   lda palette,x
    sta PPUDATA
    inx
    cpx #16
    bne :-
    ldx #0
    lda #$FF
:   sta $0200,x             ; every sprite below the screen
    inx
    bne :-
    POKE OAMADDR, 0
    POKE OAMDMA, 2
    POKE $5102, 2
    POKE $5103, 1
    POKE DONE, DONE_MARK
    POKE $4017, $40
    WAIT_VBLANK
    POKE PPUCTRL, $80
    POKE PPUMASK, $0A
wait:
    jmp wait

palette:
    .byte $0F, $00, $00, $30, $0F, $00, $00, $16, $0F, $00, $00, $1A, $0F, $00, $00, $12

; Per scene: ExRAM mode, split control, PPUCTRL.
modes:  .byte 1, 0, 2, 2
splits: .byte 0, 0, 0, 0
ctrls:  .byte $80, $80, $A0, $80

nmi:
    pha
    txa
    pha
    ldx SCENE
    lda modes,x
    sta $5104
    lda SPLIT
    cpx #1
    beq :+
    lda splits,x
:   sta $5200
    lda SCROLL
    sta $5201
    POKE $5202, 1
    ldx #4
    stx $5128
    inx
    stx $5129
    inx
    stx $512A
    inx
    stx $512B
    lda #0
    ldx #0
:   sta $5120,x
    inx
    cpx #8
    bne :-
    ldx SCENE
    lda ctrls,x
    sta PPUCTRL
    POKE PPUSCROLL, 0
    POKE PPUSCROLL, 0
    pla
    tax
    pla
irq:
    rti
    VECTORS nmi, reset, irq

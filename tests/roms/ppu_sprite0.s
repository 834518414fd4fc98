; cfg: nrom32
; Sprite 0 hit as games use it for a split screen. The background is
; vertical stripes: tile (column mod 4), tiles 0-3 solid colours 0-3.
; Sprite 0 (solid colour 1) sits at Y 99, X 136, over a column of tile 1,
; so the hit comes on line 100. Each frame the program waits for the flag
; to clear, then for the hit, and then sets the X scroll to 64: the lines
; below the split show the stripes moved by 64 pixels.
;
; After four frames it moves sprite 0 over a transparent column (X 128)
; and watches one whole frame for a hit, up to the next vertical blank.
; Results: RESULT = number of hits seen (4), RESULT+1 = 1 if the moved
; sprite 0 hit anything (expected 0).
.include "test.inc"
HEADER 2, 1, 0, 1

frames = $10
hits   = $11

.segment "CODE"
reset:
    START
    sta frames
    sta hits
    WAIT_VBLANK

    ; Nametable $2000: tile (column mod 4), attributes 0.
    STRIPE_NAMETABLE

    PPU_AT $3F00
    ldx #0
:   lda palette, x
    sta PPUDATA
    inx
    cpx #32
    bne :-

    ldx #0
    lda #$FF
:   sta $0200, x
    inx
    bne :-
    lda #99
    sta $0200
    lda #1
    sta $0201
    lda #0
    sta $0202
    lda #136
    sta $0203

    WAIT_VBLANK
    lda #0
    sta OAMADDR
    lda #$02
    sta OAMDMA
    lda #$1E                ; both layers, left columns shown
    sta PPUMASK
    lda #$80                ; NMI on
    sta PPUCTRL

@frame:
:   bit PPUSTATUS           ; wait for the pre-render line to clear the hit
    bvs :-
:   bit PPUSTATUS           ; wait for the hit
    bvc :-
    lda #64
    sta PPUSCROLL
    lda #0
    sta PPUSCROLL
    inc hits
    lda hits
    cmp #4
    bne @frame
    sta RESULT

    ; Sprite 0 over a transparent column: no hit during a whole frame.
    lda #128
    sta $0203
    lda frames
:   cmp frames              ; the NMI copies the moved sprite
    beq :-
:   bit PPUSTATUS           ; wait until the pre-render line cleared the flag
    bvs :-
    lda frames
    sta $12
@watch:
    bit PPUSTATUS
    bvs @hit
    lda frames              ; until the next vertical blank
    cmp $12
    beq @watch
    lda #0
    sta RESULT+1
    FINISH
@hit:
    lda #1
    sta RESULT+1
    FINISH

nmi:
    pha
    lda #0
    sta OAMADDR
    lda #$02
    sta OAMDMA
    lda #$80
    sta PPUCTRL
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    inc frames
    pla
irq:
    rti

palette:
    .byte $0F, $16, $2A, $12, $0F, $00, $00, $00
    .byte $0F, $00, $00, $00, $0F, $00, $00, $00
    .byte $0F, $30, $00, $00, $0F, $00, $00, $00
    .byte $0F, $00, $00, $00, $0F, $00, $00, $00

VECTORS nmi, reset, irq

.segment "CHARS"
    .res 16, $00
    .res 8, $FF
    .res 8, $00
    .res 8, $00
    .res 8, $FF
    .res 16, $FF

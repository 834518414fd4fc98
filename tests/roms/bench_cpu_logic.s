; cfg: nrom32
; For the benchmarks: a frame of game logic, little drawing. Every frame the
; program moves 32 objects kept in RAM tables (position, speed, a life
; counter), each by a handler chosen through an indirect jump, bounces them
; off the screen's edges by compares, steers them at random from a 16-bit
; shift-register generator, tests them against the player (object 0) and
; the first 12 against each other for collisions, adds the points to a
; six-digit decimal score kept one digit a byte, and writes the objects'
; sprites to a page of RAM through a pointer; the NMI handler copies that
; page to OAM. Then it waits for the NMI (LDA, CMP #, BEQ back): about 5,000
; instructions a frame, the rest of the frame waiting.
.include "test.inc"
HEADER 2, 1, 0, 1

COUNT   = 32
SEED    = $00           ; 2 bytes, the generator's state
SPRITES = $02           ; 2 bytes, pointer to the sprite page
HANDLER = $04           ; 2 bytes, the object's handler
OTHER   = $06
PENDING = $07           ; 1 while the frame's logic is done and not yet shown
SCORE   = $08           ; 6 decimal digits, least significant first
HITS    = $0E
XS      = $0300
YS      = $0320
DX      = $0340
DY      = $0360
LIFE    = $0380
TILE    = $03A0
PAGE    = $0200

.segment "CODE"
reset:
    START
    WAIT_VBLANK
    WAIT_VBLANK
    lda #$A5
    sta SEED
    lda #$3C
    sta SEED+1
    lda #<PAGE
    sta SPRITES
    lda #>PAGE
    sta SPRITES+1
    ldx #COUNT - 1
:   jsr rand
    sta XS, x
    jsr rand
    and #$7F
    adc #40
    sta YS, x
    txa
    and #3
    sbc #1
    sta DX, x
    lda #1
    sta DY, x
    txa
    sta LIFE, x
    and #3
    clc
    adc #1
    sta TILE, x
    dex
    bpl :-
    PPU_AT $3F10
    ldx #0
:   lda palette, x
    sta PPUDATA
    inx
    cpx #4
    bne :-
    bit PPUSTATUS
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$80                ; NMI on
    sta PPUCTRL
    lda #$14                ; sprites on, background off
    sta PPUMASK

frame:
    jsr move_objects
    jsr player_collisions
    jsr pair_collisions
    lda #1                  ; ten points a frame
    jsr add_score
    jsr write_sprites
    lda #1
    sta PENDING
wait:
    lda PENDING             ; the NMI clears it
    cmp #1
    beq wait
    jmp frame

; Each object: its handler (by the object's number, through an indirect
; jump), its speed added with bounces at the edges, a new random vertical
; speed now and then, and its life counted down.
move_objects:
    ldx #COUNT - 1
move:
    txa
    and #3
    asl
    tay
    lda handlers, y
    sta HANDLER
    lda handlers + 1, y
    sta HANDLER + 1
    jmp (HANDLER)
moved:
    lda XS, x
    clc
    adc DX, x
    sta XS, x
    cmp #8
    bcs :+
    lda #1
    sta DX, x
    bne horizontal
:   cmp #240
    bcc horizontal
    lda #$FF
    sta DX, x
horizontal:
    lda YS, x
    clc
    adc DY, x
    sta YS, x
    cmp #16
    bcs :+
    lda #1
    sta DY, x
    bne vertical
:   cmp #200
    bcc vertical
    lda #$FF
    sta DY, x
vertical:
    jsr rand
    and #$0F
    bne :+
    jsr rand
    and #3
    sec
    sbc #1
    sta DY, x
:   dec LIFE, x
    bne :+
    lda #60
    sta LIFE, x
    inc TILE, x
:   dex
    bpl move
    rts

; The handlers: a chaser moves towards the player, a drifter changes
; nothing, a blinker flips its tile, a runner doubles its speed now and then.
chase:
    lda XS
    cmp XS, x
    lda #1
    bcs :+
    lda #$FF
:   sta DX, x
    jmp moved
drift:
    jmp moved
blink:
    lda TILE, x
    eor #1
    sta TILE, x
    jmp moved
run:
    lda LIFE, x
    and #7
    bne :+
    asl DX, x
:   jmp moved

; Objects 1 to 31 against the player: within 8 pixels on both axes, a hit
; (the object turns back, 50 points).
player_collisions:
    ldx #COUNT - 1
:   lda XS, x
    sec
    sbc XS
    bcs :+
    eor #$FF
    adc #1
:   cmp #8
    bcs miss
    lda YS, x
    sec
    sbc YS
    bcs :+
    eor #$FF
    adc #1
:   cmp #8
    bcs miss
    inc HITS
    lda DX, x
    eor #$FF
    clc
    adc #1
    sta DX, x
    lda #5
    jsr add_score
miss:
    dex
    bne :---
    rts

; The first 12 objects against each other: overlapping boxes swap their
; horizontal speeds.
pair_collisions:
    ldx #11
outer:
    txa
    tay
    dey
inner:
    sty OTHER
    lda XS, x
    sec
    sbc XS, y
    bcs :+
    eor #$FF
    adc #1
:   cmp #8
    bcs apart
    lda YS, x
    sec
    sbc YS, y
    bcs :+
    eor #$FF
    adc #1
:   cmp #8
    bcs apart
    lda DX, x
    pha
    lda DX, y
    sta DX, x
    pla
    sta DX, y
apart:
    dey
    bpl inner
    dex
    bne outer
    rts

; A points to the tens digit, with the carries up the digits.
add_score:
    ldy #1
    clc
digit:
    adc SCORE, y
    cmp #10
    bcc :+
    sbc #10
    sta SCORE, y
    lda #0
    iny
    cpy #6
    bne digit               ; carry set: one more in the next digit
    rts
:   sta SCORE, y
    rts

; The sprites' four bytes each, through the pointer.
write_sprites:
    ldx #0
    ldy #0
:   lda YS, x
    sta (SPRITES), y
    iny
    lda TILE, x
    and #3
    sta (SPRITES), y
    iny
    txa
    and #3
    sta (SPRITES), y
    iny
    lda XS, x
    sta (SPRITES), y
    iny
    inx
    cpx #COUNT
    bne :-
    rts

; A 16-bit shift register (Galois, feedback $39), eight shifts; returns the
; low byte in A; Y is kept.
rand:
    tya
    pha
    ldy #8
    lda SEED
:   asl
    rol SEED + 1
    bcc :+
    eor #$39
:   dey
    bne :--
    sta SEED
    pla
    tay
    lda SEED
    rts

nmi:
    pha
    lda #0
    sta OAMADDR
    lda #>PAGE
    sta OAMDMA
    lda #0
    sta PENDING
    pla
irq:
    rti

handlers:
    .word chase, drift, blink, run

palette:
    .byte $0F, $16, $2A, $12

VECTORS nmi, reset, irq

; Tile 0 empty; tiles 1-3: filled squares in colours 1-3.
.segment "CHARS"
    .res 16, $00
.repeat 3, t
    .res 8, ((t + 1) & 1) * $FF
    .res 8, ((t + 1) >> 1) * $FF
.endrepeat

; cfg: nrom32
; Keeps every part of the console that the host can see busy, for the thread
; stress tests: rendering and the NMI on (an OAM DMA per frame), a square
; wave and the DMC playing, both controllers strobed and read on every pass,
; and a counter in battery-backed cartridge RAM.
.include "test.inc"
HEADER 2, 1, 0, $02

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$80
    sta PPUCTRL             ; NMI at every vertical blank
    lda #$1E
    sta PPUMASK             ; background and sprites
    lda #$1F
    sta $4015               ; every channel on
    lda #$BF
    sta $4000               ; square 1: duty 2, constant volume 15
    lda #$40
    sta $4002
    lda #$08
    sta $4003               ; period $040, length loaded
    lda #$4F
    sta $4010               ; DMC: loop, rate 15
    lda #$00
    sta $4012               ; samples from $C000
    lda #$10
    sta $4013
loop:
    lda #1
    sta JOY1
    lda #0
    sta JOY1                ; latch both pads
    ldy #8
read:
    lda JOY1
    and #1
    ora $10
    sta $10
    lda JOY2
    sta $11
    dey
    bne read
    inc $7FFF               ; battery RAM changes all the time
    lda $10
    sta $0300
    jmp loop

nmi:
    pha
    lda #$02
    sta OAMDMA              ; page 2 to OAM
    inc $12
    pla
irq:
    rti

VECTORS nmi, reset, irq

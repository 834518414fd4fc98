; vexilor demo cartridge: NROM (mapper 0), 32 KiB PRG ROM, 8 KiB CHR ROM,
; vertical mirroring (two nametables side by side for horizontal scrolling).
;
; Title screen: big letters made of background tiles, text, twinkling 8x8
; sprite stars and a walking 16x16 figure made of four 8x8 sprites. Press
; Start to play.
; Play screen: a fixed status bar (coins and seconds left) above a landscape
; that scrolls sideways through both nametables; the split is timed with the
; sprite 0 hit. The player (two 8x16 sprites) walks with the D-pad and runs
; while B is held; birds (8x16, flapping) fly by and spinning coins (8x16)
; drift with the landscape; touching a coin collects it with a chime.
; After GAME_SECONDS the game is over: the picture holds still, the status
; bar says so, and Start plays again.
; The game's state lives at fixed addresses (see ZEROPAGE and demo/README.md)
; for programs that watch the game, such as a learning environment.
; Music all along: melody on pulse 1, arpeggios on pulse 2, bass on the
; triangle, hi-hats and snare on the noise channel and a sampled bass drum
; on the DMC.
;
; Build: ca65 demo.s -o demo.o && ld65 -C demo.cfg -o demo.nes demo.o

.linecont +

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
OAMADDR   = $2003
PPUSCROLL = $2005
PPUADDR   = $2006
PPUDATA   = $2007
OAMDMA    = $4014
SND_CHN   = $4015
JOY1      = $4016
FRAMECTR  = $4017

BTN_A      = $80
BTN_B      = $40
BTN_SELECT = $20
BTN_START  = $10
BTN_UP     = $08
BTN_DOWN   = $04
BTN_LEFT   = $02
BTN_RIGHT  = $01

OAM = $0200                     ; shadow sprite table, copied by DMA each frame

CTRL_TITLE = %10001000          ; NMI on, 8x8 sprites from $1000, background $0000
CTRL_PLAY  = %10100000          ; NMI on, 8x16 sprites, background $0000
MASK_ON    = %00011110          ; background and sprites, also in the left 8 pixels

COINS_COL = 8                   ; status bar digits, row 2
TIME_COL  = 28
OVER_COL  = 5                   ; the game-over message, row 1
OVER_LENGTH = 22

PX_MIN = 8
PX_MAX = 232
PY_MIN = 48
PY_MAX = 176

STEP_FRAMES = 7                 ; music: frames per sixteenth note

GAME_SECONDS = 30               ; the countdown of one game (the title says so too)
WALKER_Y = 127                  ; the title's walker: top of its upper half

SCENE_TITLE = 0
SCENE_PLAY  = 1
SCENE_OVER  = 2

.segment "HEADER"
    .byte "NES", $1A
    .byte 2                     ; 2 x 16 KiB PRG ROM
    .byte 1                     ; 1 x 8 KiB CHR ROM
    .byte $01                   ; mapper 0, vertical mirroring
    .byte $00
    .res 8, 0

.segment "ZEROPAGE"
; The game's state at fixed addresses, documented in demo/README.md and read
; by vexilor.gym: keep these first and in this order.
scene:      .res 1              ; $00: SCENE_TITLE, SCENE_PLAY or SCENE_OVER
coins:      .res 3              ; $01-$03: coins collected, decimal digits, hundreds first
timer:      .res 3              ; $04-$06: seconds left, decimal digits, hundreds first
.assert scene = $00 && coins = $01 && timer = $04, lderror, "the documented addresses moved"

nmi_count:  .res 1
nmi_flag:   .res 1
render_on:  .res 1              ; 0 while the main code rewrites video memory
ctrl_val:   .res 1
pad:        .res 1
pad_prev:   .res 1
pad_new:    .res 1
ptr:        .res 2
ptr2:       .res 2
tmp:        .res 4
scroll_x:   .res 2              ; 0..511
px:         .res 1
py:         .res 1
pdir:       .res 1              ; 0 facing right, 1 facing left
panim:      .res 1
bird_x:     .res 3
bird_y:     .res 3
coin_x:     .res 4              ; position in the landscape
coin_y:     .res 4
clock_sub:  .res 1              ; frames into the present second
walker_x:   .res 1
mus_tick:   .res 1
mus_step:   .res 1
sfx_timer:  .res 1
sfx_req:    .res 1

.segment "CODE"

; ---------------------------------------------------------------------------
; Power-on
; ---------------------------------------------------------------------------
reset:
    sei
    cld
    ldx #$FF
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    stx $4010                   ; no DMC interrupt
    lda #$40
    sta FRAMECTR                ; no frame-counter interrupt
    bit PPUSTATUS
@vblank1:
    bit PPUSTATUS
    bpl @vblank1

    txa
@clear:
    sta $0000, x
    sta $0100, x
    sta $0300, x
    sta $0400, x
    sta $0500, x
    sta $0600, x
    sta $0700, x
    inx
    bne @clear
    jsr hide_sprites

@vblank2:
    bit PPUSTATUS
    bpl @vblank2

    jsr init_sound
    jsr load_title
    lda #1
    sta render_on
    lda ctrl_val
    sta PPUCTRL                 ; NMIs from now on

main_loop:
    jsr wait_nmi
    lda scene
    bne @play
    jsr read_pad
    lda pad_new
    and #BTN_START
    beq @title
    jsr start_game
    jmp main_loop
@title:
    jsr title_update
    jmp main_loop
@play:
    jsr split_scroll
    jsr read_pad
    lda scene
    cmp #SCENE_OVER
    beq @over
    jsr play_update
    jmp main_loop
@over:                          ; everything holds until Start
    lda pad_new
    and #BTN_START
    beq main_loop
    jsr start_game
    jmp main_loop

wait_nmi:
    lda #0
    sta nmi_flag
@wait:
    lda nmi_flag
    beq @wait
    rts

; Standard controller on port 1: strobe, then eight reads, A first.
read_pad:
    lda pad
    sta pad_prev
    lda #1
    sta JOY1
    sta pad                     ; the 1 falls out after eight shifts
    lsr a
    sta JOY1
@bit:
    lda JOY1
    lsr a
    rol pad
    bcc @bit
    lda pad_prev
    eor #$FF
    and pad
    sta pad_new
    rts

hide_sprites:
    lda #$FF
    ldx #0
@loop:
    sta OAM, x
    inx
    bne @loop
    rts

; ---------------------------------------------------------------------------
; Vertical blank: sprites, status digits, scroll, then the music.
; ---------------------------------------------------------------------------
nmi:
    pha
    txa
    pha
    tya
    pha

    lda render_on
    beq @blank
    lda #0
    sta OAMADDR
    lda #>OAM
    sta OAMDMA
    lda scene
    beq @title
    jsr draw_status
    jmp @scroll
@title:
    jsr draw_blink
@scroll:
    ; Point v at the top-left of nametable 0: the top of both screens is
    ; unscrolled, and the first line starts from the right column.
    bit PPUSTATUS
    lda #$20
    sta PPUADDR
    lda #$00
    sta PPUADDR
    sta PPUSCROLL
    sta PPUSCROLL
    lda ctrl_val
    sta PPUCTRL
    lda #MASK_ON
    sta PPUMASK
    jmp @done
@blank:
    lda #0
    sta PPUMASK
@done:
    jsr music_update
    inc nmi_count
    lda #1
    sta nmi_flag

    pla
    tay
    pla
    tax
    pla
irq:
    rti

draw_status:
    bit PPUSTATUS
    lda scene
    cmp #SCENE_OVER
    bne @digits
    lda #$20                    ; the title line of the bar becomes the message
    sta PPUADDR
    lda #$20 + OVER_COL
    sta PPUADDR
    ldx #0
@over:
    lda game_over_text, x
    sta PPUDATA
    inx
    cpx #OVER_LENGTH
    bne @over
@digits:
    lda #$20
    sta PPUADDR
    lda #$40 + COINS_COL
    sta PPUADDR
    ldx #0
@coins:
    lda coins, x
    ora #'0'
    sta PPUDATA
    inx
    cpx #3
    bne @coins
    lda #$20
    sta PPUADDR
    lda #$40 + TIME_COL
    sta PPUADDR
    ldx #0
@time:
    lda timer, x
    ora #'0'
    sta PPUDATA
    inx
    cpx #3
    bne @time
    rts

; "PRESS START" blinks: colour 3 of background palette 2 goes dark and back.
draw_blink:
    bit PPUSTATUS
    lda #$3F
    sta PPUADDR
    lda #$0B
    sta PPUADDR
    lda nmi_count
    and #$20
    beq @on
    lda #$0F
    bne @put
@on:
    lda #$28
@put:
    sta PPUDATA
    rts

; ---------------------------------------------------------------------------
; Screens
; ---------------------------------------------------------------------------

; ptr -> 32 palette bytes
load_palette:
    bit PPUSTATUS
    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldy #0
@loop:
    lda (ptr), y
    sta PPUDATA
    iny
    cpy #32
    bne @loop
    rts

; A = nametable address high byte, ptr -> 960 tile numbers (30 rows of 32),
; ptr2 -> 8 attribute bytes, one per band of four rows.
load_nametable:
    bit PPUSTATUS
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #3
    ldy #0
@page:
    lda (ptr), y
    sta PPUDATA
    iny
    bne @page
    inc ptr + 1
    dex
    bne @page
@rest:
    lda (ptr), y
    sta PPUDATA
    iny
    cpy #192
    bne @rest
    ldy #0
@attr:
    lda (ptr2), y
    ldx #8
@row:
    sta PPUDATA
    dex
    bne @row
    iny
    cpy #8
    bne @attr
    rts

.macro LOAD_NT addr, rows, attrs
    lda #<rows
    sta ptr
    lda #>rows
    sta ptr + 1
    lda #<attrs
    sta ptr2
    lda #>attrs
    sta ptr2 + 1
    lda #>addr
    jsr load_nametable
.endmacro

.macro LOAD_PAL table
    lda #<table
    sta ptr
    lda #>table
    sta ptr + 1
    jsr load_palette
.endmacro

; Rendering must be off (render_on 0 and a vertical blank passed).
load_title:
    lda #SCENE_TITLE
    sta scene
    sta walker_x
    lda #CTRL_TITLE
    sta ctrl_val
    LOAD_PAL title_palette
    LOAD_NT $2000, title_rows, title_attrs
    jmp hide_sprites

start_game:
    lda #0
    sta render_on
    jsr wait_nmi                ; the NMI turns the picture off
    jsr load_play
    lda #1
    sta render_on
    rts

load_play:
    lda #CTRL_PLAY
    sta ctrl_val
    LOAD_PAL play_palette
    LOAD_NT $2000, play_rows_left, play_attrs
    LOAD_NT $2400, play_rows_right, play_attrs
    lda #0
    sta scroll_x
    sta scroll_x + 1
    sta pdir
    sta panim
    sta clock_sub
    ldx #2
@digits:
    sta coins, x
    lda game_time, x
    sta timer, x
    lda #0
    dex
    bpl @digits
    lda #40
    sta px
    lda #136
    sta py
    ldx #2
@birds:
    lda bird_start_x, x
    sta bird_x, x
    dex
    bpl @birds
    ldx #3
@coins:
    lda coin_start_x, x
    sta coin_x, x
    lda coin_heights, x
    sta coin_y, x
    dex
    bpl @coins
    lda #SCENE_PLAY             ; last: the game is ready
    sta scene
    jmp hide_sprites

; ---------------------------------------------------------------------------
; Title screen
; ---------------------------------------------------------------------------
title_update:
    inc walker_x
    ; stars: sprites 0-7
    ldx #0
    ldy #0
@star:
    lda star_y, x
    sta OAM, y
    txa
    asl a
    asl a
    adc nmi_count               ; each star has its own phase
    lsr a
    lsr a
    lsr a
    and #7
    sty tmp
    tay
    lda star_frames, y
    ldy tmp
    sta OAM + 1, y
    lda #3
    sta OAM + 2, y
    lda star_x, x
    sta OAM + 3, y
    iny
    iny
    iny
    iny
    inx
    cpx #8
    bne @star
    ; the walker: four 8x8 sprites from the player's tiles
    lda walker_x
    and #8
    beq :+
    lda #4
:   clc
    adc #$02                    ; first tile of the frame
    sta tmp
    lda #WALKER_Y               ; rows 16-17, clear of the text
    sta OAM + 32
    sta OAM + 40
    lda #WALKER_Y + 8
    sta OAM + 36
    sta OAM + 44
    lda tmp
    sta OAM + 33
    clc
    adc #1
    sta OAM + 37
    adc #1
    sta OAM + 41
    adc #1
    sta OAM + 45
    lda #0
    sta OAM + 34
    sta OAM + 38
    sta OAM + 42
    sta OAM + 46
    lda walker_x
    sta OAM + 35
    sta OAM + 39
    clc
    adc #8
    sta OAM + 43
    sta OAM + 47
    bcc @done
    lda #$FF                    ; right half wrapped round: hide it
    sta OAM + 40
    sta OAM + 44
@done:
    rts

; ---------------------------------------------------------------------------
; Play screen
; ---------------------------------------------------------------------------

; Keep the status bar still: wait for sprite 0 (behind the line under the
; bar) to hit, then set the landscape's scroll for the rest of the frame.
; Both waits give up after about half a frame, so a missed hit never hangs.
split_scroll:
    ldx #0
    ldy #6
@wait_clear:
    bit PPUSTATUS
    bvc @cleared
    dex
    bne @wait_clear
    dey
    bne @wait_clear
@cleared:
    ldx #0
    ldy #6
@wait_hit:
    bit PPUSTATUS
    bvs @hit
    dex
    bne @wait_hit
    dey
    bne @wait_hit
@hit:
    lda scroll_x
    sta PPUSCROLL
    lda #0
    sta PPUSCROLL
    lda scroll_x + 1
    and #1
    ora ctrl_val
    sta PPUCTRL
    rts

play_update:
    ; the landscape moves one pixel a frame
    inc scroll_x
    bne :+
    lda scroll_x + 1
    eor #1
    sta scroll_x + 1
:
    ; one second less every 60 frames; at zero the game is over
    inc clock_sub
    lda clock_sub
    cmp #60
    bcc @clock_done
    lda #0
    sta clock_sub
    jsr count_down
    lda scene
    cmp #SCENE_OVER
    bne @clock_done
    rts                         ; the picture holds from here
@clock_done:
    jsr move_player
    jsr move_birds
    jsr check_coins
    jmp build_play_oam

count_down:
    ldx #2
@digit:
    dec timer, x
    bpl @check
    lda #9
    sta timer, x
    dex
    bpl @digit
@check:
    lda timer
    ora timer + 1
    ora timer + 2
    bne @done
    lda #SCENE_OVER
    sta scene
@done:
    rts

inc_digits_coins:
    inc coins, x
    lda coins, x
    cmp #10
    bcc @done
    lda #0
    sta coins, x
    dex
    bpl inc_digits_coins
@done:
    rts

move_player:
    lda #1
    sta tmp                     ; speed
    lda pad
    and #BTN_B
    beq :+
    inc tmp
:   lda #0
    sta tmp + 1                 ; moved this frame

    lda pad
    and #BTN_RIGHT
    beq @not_right
    lda px
    clc
    adc tmp
    cmp #PX_MAX + 1
    bcc :+
    lda #PX_MAX
:   sta px
    lda #0
    sta pdir
    inc tmp + 1
@not_right:
    lda pad
    and #BTN_LEFT
    beq @not_left
    lda px
    sec
    sbc tmp
    cmp #PX_MIN
    bcs :+
    lda #PX_MIN
:   sta px
    lda #1
    sta pdir
    inc tmp + 1
@not_left:
    lda pad
    and #BTN_UP
    beq @not_up
    lda py
    sec
    sbc tmp
    cmp #PY_MIN
    bcs :+
    lda #PY_MIN
:   sta py
    inc tmp + 1
@not_up:
    lda pad
    and #BTN_DOWN
    beq @not_down
    lda py
    clc
    adc tmp
    cmp #PY_MAX + 1
    bcc :+
    lda #PY_MAX
:   sta py
    inc tmp + 1
@not_down:
    lda tmp + 1
    beq @still
    lda panim
    clc
    adc tmp
    sta panim
    rts
@still:
    lda #0
    sta panim
    rts

move_birds:
    ldx #2
@bird:
    lda nmi_count
    and bird_slow, x
    bne :+
    dec bird_x, x
:   txa
    asl a
    asl a
    asl a
    adc nmi_count
    lsr a
    lsr a
    and #15
    tay
    lda bob, y
    clc
    adc bird_base_y, x
    sta bird_y, x
    dex
    bpl @bird
    rts

; A coin touching the player is collected and comes back from the right.
check_coins:
    ldx #3
@coin:
    lda coin_x, x
    sec
    sbc scroll_x
    sec
    sbc px
    clc
    adc #7                      ; coin x - player x in -7..15 means overlap
    cmp #23
    bcs @next
    lda coin_y, x
    sec
    sbc py
    clc
    adc #12                     ; and coin y - player y in -12..12
    cmp #25
    bcs @next
    lda scroll_x
    clc
    adc #252
    sta coin_x, x
    lda nmi_count
    and #7
    tay
    lda coin_heights, y
    sta coin_y, x
    txa
    pha
    ldx #2
    jsr inc_digits_coins
    pla
    tax
    lda #1
    sta sfx_req
@next:
    dex
    bpl @coin
    rts

; OAM: sprite 0, the player (2), the birds (6), the coins (4); rest hidden.
build_play_oam:
    lda #31
    sta OAM + 0
    lda #$01
    sta OAM + 1
    lda #%00100011              ; behind the background, palette 3
    sta OAM + 2
    lda #128
    sta OAM + 3

    ; player
    lda panim
    and #8
    beq :+
    lda #4
:   clc
    adc #$03                    ; 8x16 tile number of the left half
    sta tmp
    adc #2
    sta tmp + 1                 ; right half
    lda py
    sta OAM + 4
    sta OAM + 8
    lda px
    sta OAM + 7
    clc
    adc #8
    sta OAM + 11
    lda pdir
    bne @left
    lda tmp
    sta OAM + 5
    lda tmp + 1
    sta OAM + 9
    lda #0
    sta OAM + 6
    sta OAM + 10
    jmp @birds
@left:
    lda tmp + 1                 ; mirrored: halves swap places
    sta OAM + 5
    lda tmp
    sta OAM + 9
    lda #%01000000
    sta OAM + 6
    sta OAM + 10

@birds:
    ldx #0
    ldy #12
@bird:
    txa
    asl a
    asl a
    asl a
    adc nmi_count
    and #8
    beq :+
    lda #4
:   clc
    adc #$0B
    sta OAM + 1, y
    adc #2
    sta OAM + 5, y
    lda bird_y, x
    sta OAM + 0, y
    sta OAM + 4, y
    lda #1
    sta OAM + 2, y
    sta OAM + 6, y
    lda bird_x, x
    sta OAM + 3, y
    clc
    adc #8
    sta OAM + 7, y
    bcc :+
    lda #$FF                    ; right half wrapped round: hide it
    sta OAM + 4, y
:   tya
    clc
    adc #8
    tay
    inx
    cpx #3
    bne @bird

    ; coins, y = 36 here
    ldx #0
@coin:
    lda coin_y, x
    sta OAM + 0, y
    txa
    asl a
    asl a
    asl a
    adc nmi_count
    lsr a
    lsr a
    lsr a
    and #3
    sty tmp
    tay
    lda coin_frames, y
    pha
    lda coin_attrs, y
    ldy tmp
    sta OAM + 2, y
    pla
    sta OAM + 1, y
    lda coin_x, x
    sec
    sbc scroll_x
    sta OAM + 3, y
    iny
    iny
    iny
    iny
    inx
    cpx #4
    bne @coin
    rts

; ---------------------------------------------------------------------------
; Sound
; ---------------------------------------------------------------------------
init_sound:
    lda #$0F
    sta SND_CHN                 ; pulses, triangle, noise on; DMC idle
    lda #$08
    sta $4001                   ; sweeps off
    sta $4005
    lda #$30
    sta $4000                   ; silent until the first note
    sta $4004
    sta $400C
    lda #$80
    sta $4008
    lda #64
    sta $4011                   ; DMC output at its middle level
    lda #$0D
    sta $4010                   ; DMC rate, no loop, no IRQ
    lda #<((kick_sample - $C000) / 64)
    sta $4012
    lda #20
    sta $4013                   ; 16 * 20 + 1 bytes
    lda #0
    sta mus_tick
    sta mus_step
    rts

music_update:
    lda sfx_req
    beq @no_request
    lda #0
    sta sfx_req
    lda #12
    sta sfx_timer
    lda #B5
    jsr chime
@no_request:
    lda sfx_timer
    beq @tick
    dec sfx_timer
    lda sfx_timer
    cmp #8
    bne @tick
    lda #E6
    jsr chime
@tick:
    dec mus_tick
    bpl @done
    lda #STEP_FRAMES - 1
    sta mus_tick

    ldx mus_step
    lda melody, x
    jsr play_pulse1
    lda sfx_timer               ; the chime has pulse 2 to itself
    bne @no_arp
    txa
    lsr a
    lsr a
    lsr a
    lsr a
    and #3                      ; four chords, two times round
    asl a
    asl a
    sta tmp + 3
    txa
    and #3
    ora tmp + 3
    tay
    lda arpeggio, y
    jsr play_pulse2
@no_arp:
    lda bass, x
    jsr play_triangle
    txa
    and #15
    tay
    lda drums, y
    jsr play_drum
    inx
    txa
    and #127
    sta mus_step
@done:
    rts

; Each player takes a note number (HOLD: keep sounding, OFF: silence).
play_pulse1:
    cmp #OFF
    beq @off
    bcc @hold
    asl a
    tay
    lda #%01000101              ; duty 25 %, decaying envelope, period 5
    sta $4000
    lda note_periods, y
    sta $4002
    lda note_periods + 1, y
    ora #$08                    ; long length counter
    sta $4003
@hold:
    rts
@off:
    lda #$30
    sta $4000
    rts

play_pulse2:
    cmp #OFF
    beq @off
    bcc @hold
    asl a
    tay
    lda #%10000001              ; duty 50 %, short decaying envelope
    sta $4004
    lda note_periods, y
    sta $4006
    lda note_periods + 1, y
    ora #$08
    sta $4007
@hold:
    rts
@off:
    lda #$30
    sta $4004
    rts

chime:
    asl a
    tay
    lda #%10000011
    sta $4004
    lda note_periods, y
    sta $4006
    lda note_periods + 1, y
    ora #$08
    sta $4007
    rts

play_triangle:
    cmp #OFF
    beq @off
    bcc @hold
    asl a
    tay
    lda #$FF                    ; linear counter held: plays until OFF
    sta $4008
    lda note_periods, y
    sta $400A
    lda note_periods + 1, y
    ora #$08
    sta $400B
@hold:
    rts
@off:
    lda #$80
    sta $4008
    rts

; 0 nothing, 1 bass drum (DMC sample), 2 snare, 3 closed hi-hat, 4 open hi-hat
play_drum:
    cmp #1
    bcc @none
    bne @noise
    lda #$0F
    sta SND_CHN                 ; stop the DMC, so the next write restarts it
    lda #$1F
    sta SND_CHN
@none:
    rts
@noise:
    tay
    lda noise_env - 2, y
    sta $400C
    lda noise_period - 2, y
    sta $400E
    lda #$08
    sta $400F
    rts

.segment "RODATA"

noise_env:    .byte $04, $01, $03
noise_period: .byte $06, $01, $02

.include "notes.inc"

; 128 sixteenths: eight bars of C, Am, F, G.
melody:
    .byte C5, 0, E5, 0,  G5, 0, E5, 0,  C6, 0, 0, 0,  B5, 0, G5, 0
    .byte A5, 0, 0, 0,   E5, 0, A5, 0,  C6, 0, B5, 0, A5, 0, E5, 0
    .byte F5, 0, A5, 0,  C6, 0, A5, 0,  F5, 0, 0, 0,  G5, 0, A5, 0
    .byte G5, 0, 0, 0,   D5, 0, G5, 0,  B5, 0, 0, 0,  D6, 0, OFF, 0
    .byte E6, 0, D6, 0,  C6, 0, G5, 0,  E5, 0, G5, 0, C6, 0, 0, 0
    .byte C6, 0, B5, 0,  A5, 0, E5, 0,  C5, 0, E5, 0, A5, 0, 0, 0
    .byte A5, 0, G5, 0,  F5, 0, C5, 0,  F5, 0, A5, 0, C6, 0, A5, 0
    .byte B5, 0, 0, 0,   G5, 0, 0, 0,   D5, 0, G5, 0, B5, 0, D6, 0

; The triangle sounds an octave below the written note.
.macro BASS_BAR root, octave, fifth
    .byte root, 0, OFF, 0,  octave, 0, OFF, 0,  root, 0, OFF, 0,  fifth, 0, octave, OFF
.endmacro
bass:
    BASS_BAR C4, C5, G4
    BASS_BAR A3, A4, E4
    BASS_BAR F3, F4, C4
    BASS_BAR G3, G4, D4
    BASS_BAR C4, C5, G4
    BASS_BAR A3, A4, E4
    BASS_BAR F3, F4, C4
    BASS_BAR G3, G4, D4

arpeggio:
    .byte C4, E4, G4, E4
    .byte A3, C4, E4, C4
    .byte F3, A3, C4, A3
    .byte G3, B3, D4, B3

drums:
    .byte 1, 0, 3, 0,  2, 0, 3, 0,  1, 0, 1, 3,  2, 0, 3, 4

; Palettes: backdrop, then three colours for each of the four background
; and four sprite palettes.
title_palette:
    .byte $0F, $0F, $00, $30,  $0F, $27, $17, $38,  $0F, $0F, $0F, $28,  $0F, $0F, $0F, $22
    .byte $0F, $16, $36, $2D,  $0F, $0F, $30, $27,  $0F, $17, $28, $38,  $0F, $21, $31, $30
play_palette:
    .byte $21, $01, $11, $30,  $21, $21, $31, $30,  $21, $1A, $0A, $2A,  $21, $17, $07, $2A
    .byte $21, $16, $36, $0F,  $21, $0F, $30, $27,  $21, $17, $28, $38,  $21, $01, $01, $01

star_x:      .byte 24, 200, 56, 232, 128, 16, 176, 96
star_y:      .byte 16, 24, 88, 96, 136, 176, 200, 232
star_frames: .byte $20, $21, $22, $23, $22, $21, $20, $20

bird_start_x: .byte 200, 60, 130
bird_base_y:  .byte 56, 76, 96
bird_slow:    .byte 0, 1, 0         ; frames a bird waits between steps (mask)
bob:          .byte 2, 3, 4, 5, 5, 5, 4, 3, 2, 1, 0, 0, 0, 0, 1, 1

coin_start_x: .byte 120, 180, 230, 40
coin_heights: .byte 124, 148, 136, 160, 172, 130, 154, 166
coin_frames:  .byte $13, $15, $17, $15

game_time:    .byte GAME_SECONDS / 100, GAME_SECONDS / 10 .mod 10, GAME_SECONDS .mod 10
game_over_text:
    .byte "GAME OVER! PRESS START"
.assert * - game_over_text = OVER_LENGTH, error, "the message fills the title line of the bar"
coin_attrs:   .byte $02, $02, $02, $42

; ---------------------------------------------------------------------------
; Screens, one string per row of 32 tiles. Upper case and punctuation are
; the font; lower case letters are scenery tiles (see chr.inc); "." is the
; empty tile.
; ---------------------------------------------------------------------------
.charmap '.', $00
.macro ROW text
    .assert .strlen(text) = 32, error, "a row has 32 tiles"
    .byte text
.endmacro

title_rows:
    ROW "................................"
    ROW "...w...................w........"
    ROW "..........w..................w.."
    ROW "......................w........."
    ROW "..w..........w.................."
    ROW "................................"
    ROW "...x.x.xxx.x.x.xxx.x...xxx.xx..."
    ROW "...x.x.x...x.x..x..x...x.x.x.x.."
    ROW "...x.x.xx...x...x..x...x.x.xx..."
    ROW "...x.x.x...x.x..x..x...x.x.x.x.."
    ROW "....x..xxx.x.x.xxx.xxx.xxx.x.x.."
    ROW "................................"
    ROW ".....w....................w....."
    ROW "....A DEMO CARTRIDGE FOR THE...."
    ROW "................................"
    ROW "......VEXILOR NES EMULATOR......"
    ROW "................................"
    ROW "..w.....................w......."
    ROW "................................"
    ROW "..........PRESS START..........."
    ROW "................................"
    ROW "..COLLECT COINS FOR 30 SECONDS.."
    ROW "................................"
    ROW "...D-PAD MOVES, HOLD B TO RUN..."
    ROW "................................"
    ROW ".............w.................."
    ROW "....WRITTEN IN 6502 ASSEMBLY...."
    ROW "................................"
    ROW ".......WITH CA65 AND LD65......."
    ROW "...w........................w..."
title_attrs:
    .byte $00, $50, $55, $00, $A0, $00, $F0, $0F

play_rows_left:
    ROW "                                "
    ROW "     VEXILOR DEMO CARTRIDGE     "
    ROW "  COINS 000            TIME 000 "
    ROW "                                "
    ROW "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu"
    ROW "................................"
    ROW "........................abc....."
    ROW "..abc...................def....."
    ROW "..def..........................."
    ROW "......HELLO FROM THE 6502!......"
    ROW "................................"
    ROW "...............abc.............."
    ROW "...............def.............."
    ROW "................................"
    ROW "................................"
    ROW ".......jk......................."
    ROW "......jhhk...............jk....."
    ROW ".....jhhhhk.............jhhk...."
    ROW "....jhhhhhhk.....jk....jhihhk..."
    ROW "...jhihhhhhhk...jhhk..jhhhhihk.."
    ROW "..jhhhhihhhhhk.jhhihkjhhhhhhhik."
    ROW "kjhhhhhhhihhhhhhhhhhihhhhhhhhhhi"
    ROW "ihhhhhhhhhhihhhhhhhhhhihhhhhhhhh"
    ROW "hhihhhhhhhhhhihhhhhhhhhhihhhhhhh"
    ROW "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"
    ROW "rrtrrrrtrrrrrrtrrrtrrrrrtrrrrrtr"
    ROW "rrrrtrrrrrtrrrrrrrrrtrrrrrrtrrrr"
    ROW "ssssssssssssssssssssssssssssssss"
    ROW "ssssssssssssssssssssssssssssssss"
    ROW "ssssssssssssssssssssssssssssssss"

play_rows_right:
    ROW "                                "
    ROW "                                "
    ROW "                                "
    ROW "                                "
    ROW "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu"
    ROW "................................"
    ROW "....abc........................."
    ROW "....def..............abc........"
    ROW ".....................def........"
    ROW "................................"
    ROW "SCROLLING AT 60 FRAMES A SECOND."
    ROW "................................"
    ROW "..........abc..................."
    ROW "..........def..................."
    ROW "................................"
    ROW "..........jk...................."
    ROW ".........jhik.............jk...."
    ROW "...jk...jhhhhk...........jhhk..."
    ROW "..jhik.jhhhhhhk.....jk..jhihhk.."
    ROW ".jhhhhihhhhhhhhk...jhhkjhhhhihk."
    ROW "jhhhhhhhihhhhhhhk.jihhhhhhhhhhik"
    ROW "hhhhhhhhhhihhhhhhhhhhihhhhhhhhhh"
    ROW "hihhhhhhhhhhihhhhhhhhhhihhhhhhhh"
    ROW "hhhihhhhhhhhhhihhhhhhhhhhihhhhhh"
    ROW "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"
    ROW "rrrrrtrrrrrrtrrrrrtrrrrrrrtrrrrr"
    ROW "rtrrrrrrrtrrrrrtrrrrrrtrrrrrrrtr"
    ROW "ssssssssssssssssssssssssssssssss"
    ROW "ssssssssssssssssssssssssssssssss"
    ROW "ssssssssssssssssssssssssssssssss"
play_attrs:
    .byte $00, $50, $55, $A5, $AA, $AA, $FF, $FF
.charmap '.', '.'

; The bass drum must start at $C000 + 64 * n for the DMC.
.segment "DMC"
.include "kick.inc"

.segment "VECTORS"
    .word nmi, reset, irq

.include "chr.inc"

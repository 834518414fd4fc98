"""MMC2 and MMC4: the CHR latches that the PPU's fetches of tiles $FD and
$FE set, seen in the picture of their test cartridges
(tests/roms/include/latch_boards.inc).

Every 4 KiB CHR bank fills each tile row with its own number, so the eight
pixels of a tile on a line spell the number of the bank that drew it
(white for a 1 over the black backdrop; a sprite's in red). The cartridges
load banks 5 ($FD) and 10 ($FE) for $0000, 17 and 24 for $1000, and draw
tile 0 everywhere but row 0 ($FD at columns 4 and 31, $FE at 12) and row 29
($FE at column 0), with sprites of tiles $FE, 0, $FD, 0 at X 200 on lines
40, 60, 80 and 100."""

import shutil

import pytest

import vexilor

CONFIG, SCROLL_X = 0x0490, 0x0491
SPRITE_X = 200


def bank_drawn(pixels, is_one):
    value = 0
    for pixel in pixels:
        value = value * 2 + (1 if is_one(pixel) else 0)
    return value


def white(pixel):
    return min(int(c) for c in pixel) > 200


def red(pixel):
    return int(pixel[0]) > 150 and int(pixel[1]) < 100


def expected_lines(fd, fe, every_row):
    """The banks of nametable tiles 0-32 (32: the next nametable's first,
    all tile 0 there) on the lines looked at, from the latch rules: a tile is
    drawn with the bank its latch held when it was fetched, and switches the
    latch for the fetches after it (the MMC2's latch 0 only on row 0 of the
    tile, `every_row` false); so the latch set by column 31 reaches tile 32
    and carries into the next line; the sprites fetched at the end of line
    39 ($FE) and 79 ($FD) switch it for the lines after. The frame starts
    from row 29's $FE."""
    row0 = [fe] * 5 + [fd] * 8 + [fe] * 19 + [fd]  # $FD at 4 and 31, $FE at 12
    rows1_7 = [fd] * 13 + [fe] * 19 + [fd] if every_row else [fd] * 33
    return {
        0: (row0, None),
        3: (rows1_7, None),
        20: ([fd] * 33, None),  # the $FD of column 31 on row 0's last line
        45: ([fe] * 33, fe),  # sprite $FE, fetched at the end of line 39
        60: ([fe] * 33, fe),
        83: ([fd] * 33, fd),  # sprite $FD, fetched at the end of line 79
        100: ([fd] * 33, fd),
        200: ([fd] * 33, None),
        232: ([fd] + [fe] * 32, None),  # row 29's $FE at column 0
        235: ([fe] * 33, None),
    }


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
@pytest.mark.parametrize(
    "name, every_row", [("board_mmc2", False), ("board_mmc4", True)], ids=["mmc2", "mmc4"]
)
@pytest.mark.parametrize(
    "ctrl, fd, fe",
    [
        (0x00, 5, 10),  # background and sprites from $0000: latch 0
        (0x18, 17, 24),  # both from $1000: latch 1, any row on both boards
    ],
    ids=["table0", "table1"],
)
# Fine X 7: each tile's first seven columns are drawn as the column crosses
# into it, in the dot that draws the last column of the tile before.
@pytest.mark.parametrize("scroll", [0, 7], ids=["x0", "x7"])
def test_latches_switch_banks_for_the_fetches_after_their_tile(
    rom, name, every_row, ctrl, fd, fe, scroll, accuracy
):
    nes = vexilor.NES(rom(name), quiet=True, accuracy=accuracy)
    for _ in range(2):  # the program's set-up takes more than a frame
        nes.runFrame()
    memory = nes.cpuMem()
    assert memory[0x6100] == 0xA5
    memory[CONFIG] = ctrl
    memory[SCROLL_X] = scroll
    for _ in range(3):
        nes.runFrame()
    img = nes.getImg()
    # The nametable tiles whose left column is on the screen (tile 32 shows
    # its seven left columns: the bank number's bits 7-1).
    shown = range(0, 32) if scroll == 0 else range(1, 33)
    for y, (tiles, sprite) in expected_lines(fd, fe, every_row or ctrl & 0x10).items():
        if sprite is not None:
            assert bank_drawn(img[y, SPRITE_X : SPRITE_X + 8], red) == sprite, f"sprite on {y}"
        for c in shown:
            left = 8 * c - scroll
            if sprite is not None and SPRITE_X - 8 < left < SPRITE_X + 8:
                continue  # under the sprite
            width = min(8, 256 - left)
            drawn = bank_drawn(img[y, left : left + width], white)
            assert drawn == tiles[c] >> (8 - width), f"line {y}, tile {c}"


def test_mmc4_ram_is_kept_by_its_battery(rom, tmp_path):
    """The MMC4 cartridge's header has a battery: its PRG RAM (where the
    program marks DONE, at $6100) goes to the battery RAM file at stop and
    comes back in the next unit before anything runs."""
    path = tmp_path / "fxrom.nes"
    shutil.copy(rom("board_mmc4"), path)
    nes = vexilor.NES(str(path), quiet=True)
    for _ in range(2):
        nes.runFrame()
    assert nes.cpuMem()[0x6100] == 0xA5
    nes.stop()
    again = vexilor.NES(str(path), quiet=True)
    assert again.cpuMem()[0x6100] == 0xA5

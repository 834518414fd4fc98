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

import pytest

import vexilor

CONFIG = 0x0490
SPRITE_COLUMN = 25  # the tile column the sprites cover (X 200)


def bank_drawn(pixels, is_one):
    value = 0
    for pixel in pixels:
        value = value * 2 + (1 if is_one(pixel) else 0)
    return value


def white(pixel):
    return min(int(c) for c in pixel) > 200


def red(pixel):
    return int(pixel[0]) > 150 and int(pixel[1]) < 100


def line_banks(img, y):
    return [bank_drawn(img[y, 8 * c : 8 * c + 8], white) for c in range(32)]


def expected_lines(fd, fe, every_row):
    """The banks of each tile on the lines looked at, from the latch rules:
    a tile is drawn with the bank its latch held when it was fetched, and
    switches the latch for the fetches after it (the MMC2's latch 0 only on
    row 0 of the tile, `every_row` false); the line's last fetches (tiles
    32, 33, of the next nametable, all 0) change nothing, so the latch set
    by column 31 carries into the next line; the sprites fetched at the end
    of line 39 ($FE) and 79 ($FD) switch it for the lines after. The frame
    starts from row 29's $FE."""
    row0 = [fe] * 5 + [fd] * 8 + [fe] * 19  # $FD at 4 and 31, $FE at 12
    rows1_7 = [fd] * 13 + [fe] * 19 if every_row else [fd] * 32
    return {
        0: (row0, None),
        3: (rows1_7, None),
        20: ([fd] * 32, None),  # the $FD of column 31 on row 0's last line
        45: ([fe] * 32, fe),  # sprite $FE, fetched at the end of line 39
        60: ([fe] * 32, fe),
        83: ([fd] * 32, fd),  # sprite $FD, fetched at the end of line 79
        100: ([fd] * 32, fd),
        200: ([fd] * 32, None),
        232: ([fd] + [fe] * 31, None),  # row 29's $FE at column 0
        235: ([fe] * 32, None),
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
def test_latches_switch_banks_for_the_fetches_after_their_tile(
    rom, name, every_row, ctrl, fd, fe, accuracy
):
    nes = vexilor.NES(rom(name), quiet=True, accuracy=accuracy)
    for _ in range(2):  # the program's set-up takes more than a frame
        nes.runFrame()
    memory = nes.cpuMem()
    assert memory[0x6100] == 0xA5
    memory[CONFIG] = ctrl
    for _ in range(3):
        nes.runFrame()
    img = nes.getImg()
    for y, (tiles, sprite) in expected_lines(fd, fe, every_row or ctrl & 0x10).items():
        drawn = line_banks(img, y)
        if sprite is not None:
            assert bank_drawn(img[y, 200:208], red) == sprite, f"sprite on line {y}"
            del drawn[SPRITE_COLUMN], tiles[SPRITE_COLUMN]
        assert drawn == tiles, f"line {y}"

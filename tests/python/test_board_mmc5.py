"""MMC5's scanline IRQ, seen in the picture the test cartridge draws.

tests/roms/board_mmc5.s draws every line in colour 0 (black) until its IRQ
handler switches the background's pattern bank to one whose tiles are all
colour 3 (white); vertical blank switches it back. The board counts the
lines the PPU fetches from the first of the frame (line 0, counted 0), so
with $5203 = N the IRQ comes as line N starts: lines above N are black,
line N turns white part of the way along (the CPU takes the IRQ and runs
the handler's first instructions meanwhile), the lines below are white."""

import pytest

import vexilor

IRQS, STATUS, VBLANK_STATUS, EXRAM_SEEN, LINE = 0x0480, 0x0482, 0x0484, 0x0485, 0x0490


def run(rom, line, accuracy, frames=4):
    nes = vexilor.NES(rom("board_mmc5"), quiet=True, accuracy=accuracy)
    nes.runFrame()
    memory = nes.cpuMem()
    assert memory[0x6100] == 0xA5
    memory[LINE] = line
    nes.runFrame()  # the NMI handler loads $5203
    before = int(nes.cpuMem()[IRQS])
    for _ in range(frames):
        nes.runFrame()
    return nes, int(nes.cpuMem()[IRQS]) - before


def white(nes, row):
    return int((nes.getImg()[row, :, 0] > 128).sum())


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
@pytest.mark.parametrize("line", [1, 100, 239])
def test_irq_comes_as_the_compared_line_starts(rom, line, accuracy):
    nes, irqs = run(rom, line, accuracy)
    assert irqs == 4  # one a frame
    assert white(nes, line - 1) == 0
    assert 0 < white(nes, line) < 256
    if line < 239:
        assert white(nes, line + 1) == 256
    memory = nes.cpuMem()
    # In the handler: pending and in frame, then the read has acknowledged;
    # in vertical blank neither.
    assert [int(memory[STATUS]), int(memory[STATUS + 1])] == [0xC0, 0x40]
    assert int(memory[VBLANK_STATUS]) == 0x00
    # ExRAM mode 0 takes the CPU's writes inside the frame (outside it, 0:
    # tests/roms/board_mmc5.s's step +46).
    assert int(memory[EXRAM_SEEN]) == 0x77


def test_the_frame_ends_as_the_fetches_stop(rom):
    """Hardware profile: rendering switched off in the IRQ handler at line
    100, the next status read (four CPU cycles on, past the chip's three)
    finds the frame over. Rendering is back on within the line, so line
    101 starts a frame anew, counted 0: line 201 is counted 100, and makes
    a second IRQ in every frame."""
    nes = vexilor.NES(rom("board_mmc5"), quiet=True, accuracy="hardware")
    nes.runFrame()
    memory = nes.cpuMem()
    memory[LINE] = 100
    memory[LINE + 1] = 1  # SWITCH_OFF
    nes.runFrame()
    before = int(nes.cpuMem()[IRQS])
    for _ in range(3):
        nes.runFrame()
    memory = nes.cpuMem()
    assert int(memory[IRQS]) - before == 2 * 3
    assert [int(v) for v in memory[STATUS : STATUS + 3]] == [0xC0, 0x40, 0x00]


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
@pytest.mark.parametrize("line", [0, 240, 255])
def test_no_irq_for_a_line_the_frame_never_counts_to(rom, line, accuracy):
    """Line 0 starts the count (it is never counted to); 240 lines are
    drawn, so 240 and above are never reached."""
    nes, irqs = run(rom, line, accuracy)
    assert irqs == 0
    assert white(nes, 239) == 0
    assert int(nes.cpuMem()[EXRAM_SEEN]) == 0  # no IRQ handler wrote it


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
def test_a_restored_snapshot_goes_on_alike_mid_frame(rom, accuracy):
    """Taken inside the frame, with the line counter at work (in frame,
    line 50), and both units go on alike."""
    nes, _ = run(rom, 100, accuracy, frames=1)
    nes.runUntil(scanline=50, dot=100)
    twin = vexilor.NES(rom("board_mmc5"), quiet=True, accuracy=accuracy)
    twin.restore(nes.snapshot())
    for _ in range(3):
        nes.runFrame()
        twin.runFrame()
    assert twin.snapshot() == nes.snapshot()
    assert bytes(twin.getImg()) == bytes(nes.getImg())


# --- the background tiles the board delivers ---------------------------------
# tests/roms/board_mmc5_screen.s: the PPU's own tiles are black everywhere;
# what the board delivers is colour 3 of a palette. Colour 3 of palettes
# 0-3, and the backdrop:
WHITE, RED, GREEN, BLUE, BLACK = 0x30, 0x16, 0x1A, 0x12, 0x0F
PALETTE_COLOUR = [WHITE, RED, GREEN, BLUE]
SCENE = 0x0490


def screen(rom, accuracy, scene, split=0, scroll=0):
    nes = vexilor.NES(rom("board_mmc5_screen"), quiet=True, accuracy=accuracy)
    nes.runFrame()
    memory = nes.cpuMem()
    assert memory[0x6100] == 0xA5
    memory[SCENE : SCENE + 3] = [scene, split, scroll]
    for _ in range(3):
        nes.runFrame()
    picture, lut = nes.getImg(), nes.colorLookup()
    return lambda y, x: next(
        (i for i in (WHITE, RED, GREEN, BLUE, BLACK) if (lut[i] == picture[y, x]).all()), None
    )


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
def test_extended_attributes_give_each_tile_its_bank_and_palette(rom, accuracy):
    """ExRAM mode 1: column c's ExRAM byte selects the solid 4 KiB bank and
    palette c & 3, over the PPU's black tile 0 of palette 0."""
    colour = screen(rom, accuracy, scene=0)
    for y in (0, 100, 239):
        assert [colour(y, 8 * c + 4) for c in range(32)] == [
            PALETTE_COLOUR[c & 3] for c in range(32)
        ]


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
@pytest.mark.parametrize(
    "split, inside, outside",
    [
        (0x80 | 8, [0, 63], [64, 255]),  # the left 8 tiles
        (0xC0 | 24, [192, 255], [0, 191]),  # from tile 24 on
    ],
    ids=["left", "right"],
)
def test_the_split_shows_exram_with_its_own_scroll(rom, accuracy, split, inside, outside):
    """With $5201 = 64 the split's line y shows its row (y + 64) mod 240:
    palette 0 above its line 128 (screen lines 0-63 and, past the wrap,
    176-239), palette 1 from there (screen lines 64-175)."""
    colour = screen(rom, accuracy, scene=1, split=split, scroll=64)
    for y, expected in [(0, WHITE), (63, WHITE), (64, RED), (175, RED), (176, WHITE), (239, WHITE)]:
        assert [colour(y, x) for x in inside] == [expected, expected], y
        assert [colour(y, x) for x in outside] == [BLACK, BLACK], y


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
@pytest.mark.parametrize("scene, expected", [(2, WHITE), (3, BLACK)], ids=["8x16", "8x8"])
def test_the_background_takes_set_b_under_tall_sprites(rom, accuracy, scene, expected):
    """Set B (solid) then set A (black) written each frame: 8x16 sprites
    draw the background from set B, 8x8 ones from the set written last."""
    colour = screen(rom, accuracy, scene=scene)
    assert {colour(y, x) for y in (0, 120, 239) for x in (0, 128, 255)} == {expected}


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
def test_a_snapshot_restores_the_delivered_tiles(rom, accuracy):
    """Taken mid-frame with extended attributes on: the unit restored
    from it draws the same frames (the board's way of stepping the PPU
    follows from its registers)."""
    nes = vexilor.NES(rom("board_mmc5_screen"), quiet=True, accuracy=accuracy)
    nes.runFrame()
    nes.cpuMem()[SCENE] = 0
    nes.runFrame()
    nes.runUntil(scanline=120, dot=10)
    twin = vexilor.NES(rom("board_mmc5_screen"), quiet=True, accuracy=accuracy)
    twin.restore(nes.snapshot())
    for _ in range(2):
        nes.runFrame()
        twin.runFrame()
    assert bytes(twin.getImg()) == bytes(nes.getImg())
    assert twin.snapshot() == nes.snapshot()


def test_every_ram_bank_is_kept_by_the_battery(rom, home, tmp_path):
    """With a battery, the RAM file holds the $6000 window's 8 KiB and then
    all eight RAM banks: the test cartridge leaves $11 in bank 0, $55 in
    bank 1 (written while $5102/$5103 allowed it) and $77 in bank 7, each at
    its first byte, and a unit built from that file writes it back whole."""
    path = tmp_path / "exrom.nes"
    image = bytearray(open(rom("board_mmc5"), "rb").read())
    image[6] |= 0x02  # battery
    path.write_bytes(bytes(image))
    nes = vexilor.NES(str(path), quiet=True)
    for _ in range(4):
        nes.runFrame()
    nes.stop()
    ram = home / ".config" / "Parvolen" / "exrom" / "ram"
    saved = ram.read_bytes()
    assert len(saved) == 0x2000 + 8 * 0x2000
    banks = saved[0x2000:]
    assert (banks[0], banks[0x2000], banks[7 * 0x2000]) == (0x11, 0x55, 0x77)
    vexilor.NES(str(path), quiet=True).stop()
    assert ram.read_bytes()[0x2000:] == banks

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

IRQS, STATUS, VBLANK_STATUS, LINE = 0x0480, 0x0482, 0x0484, 0x0490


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


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
@pytest.mark.parametrize("line", [0, 240, 255])
def test_no_irq_for_a_line_the_frame_never_counts_to(rom, line, accuracy):
    """Line 0 starts the count (it is never counted to); 240 lines are
    drawn, so 240 and above are never reached."""
    nes, irqs = run(rom, line, accuracy)
    assert irqs == 0
    assert white(nes, 239) == 0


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

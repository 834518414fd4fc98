"""The boards of the hardware profile through the package: the MMC3's IRQ
counter clocked by PPU address line A12, and the banking of the boards that
have a hardware kind, which must not change."""

import pytest

import vexilor

RESULT, DONE, DONE_MARK = 0x6000, 0x6100, 0xA5


def run(path, accuracy, max_frames=60):
    nes = vexilor.NES(path, quiet=True, accuracy=accuracy)
    for _ in range(max_frames):
        nes.runFrame()
        memory = nes.cpuMem()
        if memory[DONE] == DONE_MARK:
            return memory
    pytest.fail(f"{path} did not finish in {max_frames} frames ({accuracy})")


def irqs(clocks, latch):
    """IRQs in a frame whose counter is asked to reload once, before `clocks`
    clocks: the first clock loads the latch; from then on the counter
    reaches 0 every latch + 1 clocks (a counter at 0 reloads on the next
    clock). A latch of 0 gives an IRQ on every clock."""
    return clocks if latch == 0 else clocks // (latch + 1)


# Counted rises of A12 per frame (vertical blank to vertical blank, the
# counter reloaded in the NMI). A rise counts after A12 was low for more than
# three CPU cycles; the pattern fetches of a line come in groups of eight dots
# with A12 high at dots 5-8 when the group's table is $1000.
SPRITES_AT_1000 = 240 + 1  # one per rendered line (0-239, pre-render) at dot 261
BACKGROUND_AT_1000 = 240 + 2  # dot 325 of each rendered line, dot 5 after vertical blank
BOTH_AT_1000 = 1  # only the first fetch after vertical blank follows a long low

# (what, A12 rises per frame, latch) for each setting of board_mmc3_a12.s
SETTINGS = [
    ("sprites at $1000, latch 20", SPRITES_AT_1000, 20),
    ("sprites at $1000, latch 0", SPRITES_AT_1000, 0),
    ("background at $1000, latch 120", BACKGROUND_AT_1000, 120),
    ("background at $1000, latch 0", BACKGROUND_AT_1000, 0),
    ("both tables at $0000", 0, 0),
    ("both tables at $1000", BOTH_AT_1000, 0),
    ("8x16 sprites: empty slots fetch tile $FF from $1000", SPRITES_AT_1000, 0),
    ("sprites hidden: their fetches go on", SPRITES_AT_1000, 0),
    ("rendering off", 0, 0),
]


def test_mmc3_counts_rises_of_a12_per_frame(rom):
    memory = run(rom("board_mmc3_a12"), "hardware")
    got = {what: memory[RESULT + i] for i, (what, _, _) in enumerate(SETTINGS)}
    want = {what: irqs(clocks, latch) for what, clocks, latch in SETTINGS}
    assert got == want


def test_mmc3_counter_through_ppuaddr_with_rendering_off(rom):
    memory = run(rom("board_mmc3_a12"), "hardware")
    # Latch 2 and a reload request: the rises load 2, then count 1 and 0 (an
    # IRQ), then reload 2; the count is the IRQs taken after each rise.
    assert list(memory[RESULT + 9 : RESULT + 13]) == [0, 0, 1, 1]


@pytest.mark.parametrize("name", ["board_mmc1", "board_mmc3"])
def test_banking_is_the_same_in_both_profiles(rom, name):
    standard = run(rom(name), "standard")
    hardware = run(rom(name), "hardware")
    assert bytes(hardware[RESULT : RESULT + 32]) == bytes(standard[RESULT : RESULT + 32])


def test_hardware_snapshot_continues_the_a12_count(rom):
    path = rom("board_mmc3_a12")
    nes = vexilor.NES(path, quiet=True, accuracy="hardware")
    for _ in range(4):
        nes.runFrame()
    twin = vexilor.NES(path, quiet=True, accuracy="hardware")
    twin.restore(nes.snapshot())
    for _ in range(20):
        nes.runFrame()
        twin.runFrame()
    assert bytes(twin.cpuMem()) == bytes(nes.cpuMem())

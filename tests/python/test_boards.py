"""The board registry as Python sees it."""

import pytest

import vexilor

# iNES mapper numbers of the supported boards and what the boards are called.
SUPPORTED = {
    0: "NROM",
    1: "MMC1 (SxROM)",
    2: "UxROM",
    3: "CNROM",
    4: "MMC3 (TxROM)",
    5: "MMC5 (ExROM)",
    7: "AxROM",
    9: "MMC2 (PxROM)",
    10: "MMC4 (FxROM)",
    11: "Color Dreams",
    13: "CPROM",
    19: "Namco 163",
    21: "Konami VRC4a / VRC4c",
    22: "Konami VRC2a",
    23: "Konami VRC2b / VRC4e / VRC4f",
    24: "Konami VRC6a",
    25: "Konami VRC4b / VRC4d / VRC2c",
    26: "Konami VRC6b",
    30: "UNROM 512",
    34: "BNROM / NINA-001",
    40: "NTDEC 2722",
    66: "GxROM",
    69: "Sunsoft FME-7",
    71: "Camerica / Codemasters",
    76: "Namco 3446",
    78: "Irem / Jaleco 78",
    85: "Konami VRC7",
    87: "Jaleco JF-xx",
    88: "Namco 3433",
    95: "Namco 3425",
    118: "TxSROM (MMC3)",
    119: "TQROM (MMC3)",
    140: "Jaleco JF-11/14",
    154: "Namco 3453",
    180: "UNROM (first bank fixed)",
    206: "Namco 108 (DxROM)",
}


def test_boards_lists_the_supported_numbers_and_names():
    boards = vexilor.boards()
    assert boards == SUPPORTED
    assert list(boards) == sorted(boards)
    assert vexilor.boards is vexilor._core.boards


# What the VRC4 cartridges read (tests/roms/include/vrc.inc says why).
VRC4_RESULTS = [5, 9, 14, 14, 5, 5, 19, 127, 36, 0xA1, 0xA1, 0xA2, 0xA1, 0xA2, 0xA1, 0xA2]

# The discrete boards' test cartridges (tests/roms/board_*.s say what each
# step writes and why it must read what it reads): where the results are
# kept and what they are.
PROGRAMS = [
    ("board_axrom", 0x6000, [3, 1, 0x55, 0x55, 0xAA, 0xAA]),
    ("board_bnrom", 0x6000, [2, 3, 3]),
    ("board_camerica", 0x6000, [5, 5, 2, 7]),
    ("board_colordreams", 0x6000, [2, 30, 3, 2, 0, 0]),
    ("board_cprom", 0x6000, [0x11, 0x22, 0x77, 0, 0x11]),
    (
        "board_fme7",
        0x0400,
        [5, 9, 12, 0x5A, 3, 3, 0x5A, 0, 5, 127, 100, 0xA1, 0xA1, 0xA2, 0xA1, 0xA2, 0xA1, 0xA2],
    ),
    ("board_gxrom", 0x6000, [2, 2, 1, 6, 0, 0, 0]),
    ("board_irem78", 0x6000, [5, 6, 7, 0x55, 0xAA, 30, 0]),
    ("board_jaleco140", 0x0400, [2, 30, 2, 30, 3, 2]),
    ("board_jaleco87", 0x0400, [4, 2, 6, 6]),
    ("board_mmc2", 0x0400, [5, 13, 14, 10, 24, 10, 5, 24, 17, 5, 17, 10, 0xA1, 0xA1, 0xA2]),
    ("board_mmc4", 0x0400, [6, 7, 14, 10, 24, 10, 5, 24, 17, 5, 17, 5, 0xA1, 0xA1, 0xA2]),
    # tests/roms/board_mmc5.s lists the steps: PRG modes, RAM banks and
    # protection, CHR modes and sets, nametable windows, ExRAM, multiplier.
    (
        "board_mmc5",
        0x0400,
        [5, 9, 12, 6, 7, 3, 4, 5, 14, 12, 13, 14]
        + [0x22, 0x11, 0x22, 0x33, 0x33, 0x55, 0, 0x77]
        + [5, 100, 20, 20, 5, 5, 24, 31, 20, 36, 23, 24, 29, 3, 1]
        + [0xA1, 0xA2, 0xA1, 0xA2, 0x3C, 0xAA, 0x3C]
        + [0x5A, 0x5A, 0x5A, 0x66, 0, 0x5A, 0, 0]
        + [0x01, 0xFE, 0x20, 0x4E],
    ),
    (
        "board_namco163",
        0x0400,
        [5, 9, 12, 5, 127, 100, 0xA1, 0xA1, 0xA2, 0xA2, 0xA1, 0xA2, 0x22, 0x33, 0x33, 0x33, 0x5C],
    ),
    (
        "board_namco206",
        0x6000,
        [5, 9, 14, 3, 7, 14, 4, 5, 10, 11, 20, 21, 22, 63, 30, 7, 0xC1, 0xC2],
    ),
    ("board_namco76", 0x6000, [0, 6, 7, 80, 126, 127, 3, 6, 126, 5]),
    ("board_namco88", 0x6000, [4, 5, 63, 69, 64, 127, 5, 0xC1]),
    ("board_namco95", 0x6000, [0xE1, 0xE2, 0xE2, 0xE1, 0xE2, 0xE2, 0xE1, 0xE1, 4, 9]),
    ("board_namco154", 0x6000, [4, 5, 63, 69, 64, 127, 5, 0xD1, 0xD1, 0xD2, 0xD1, 0xD2]),
    ("board_nina001", 0x6000, [1, 5, 9, 5, 0, 0]),
    ("board_tqrom", 0x6000, [0xC1, 0xC2, 0xC2, 0xC3, 5, 4, 0xC1, 0xC1, 0xC3, 0xC4, 63, 0xC5]),
    (
        "board_txsrom",
        0x6000,
        [0xD1, 0xD1, 0xD2, 0xD1, 0xD2, 0xD1, 0xD1, 0xD2, 0xD2, 0xD1, 0xD3, 0, 0xD2, 5, 0xD2]
        + [0xD2, 0xD1],
    ),
    ("board_unrom180", 0x6000, [0, 3, 0, 4]),
    ("board_vrc2_22", 0x0400, [5, 9, 14, 9, 63, 18, 0xA1, 0xA1, 0xA2]),
    ("board_vrc4_21", 0x0400, VRC4_RESULTS),
    (
        "board_vrc7",
        0x0400,
        [
            5,
            9,
            12,
            7,
            0x78,
            0x13,
            0x7F,
            0x24,
            0xA1,
            0xA1,
            0xA2,
            0xA1,
            0xA2,
            0xA1,
            0xA2,
            0x5A,
            0x5A,
            12,
        ],
    ),
    ("board_vrc4_23", 0x0400, VRC4_RESULTS),
    ("board_vrc4_25", 0x0400, VRC4_RESULTS),
    (
        "board_vrc6_24",
        0x0400,
        [6, 7, 9, 0x5A, 0x5A, 5, 127, 100, 0xA1, 0xA1, 0xA2, 0xA1, 0xA2, 0xA1, 0xA2],
    ),
    ("board_unrom512", 0x6000, [3, 0x11, 0x22, 0, 0x55, 0xAA]),
]
# VRC6b reads as VRC6a through its swapped lines.
PROGRAMS.append(("board_vrc6_26",) + next(p for p in PROGRAMS if p[0] == "board_vrc6_24")[1:])


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
@pytest.mark.parametrize("name, base, expected", PROGRAMS, ids=[p[0] for p in PROGRAMS])
def test_discrete_boards_switch_what_their_programs_expect(rom, name, base, expected, accuracy):
    nes = vexilor.NES(rom(name), quiet=True, accuracy=accuracy)
    for _ in range(5):
        nes.runFrame()
    memory = nes.cpuMem()
    assert memory[0x6100] == 0xA5
    assert [int(v) for v in memory[base : base + len(expected)]] == expected


@pytest.mark.parametrize("name", [p[0] for p in PROGRAMS])
def test_discrete_boards_continue_alike_from_a_snapshot(rom, name):
    """A snapshot restores into a new unit as it was taken (the CHR RAM banks
    no window shows included) and both go on alike."""
    first = vexilor.NES(rom(name), quiet=True)
    first.runFrame()
    state = first.snapshot()
    second = vexilor.NES(rom(name), quiet=True)
    second.restore(state)
    assert second.snapshot() == state
    for nes in (first, second):
        for _ in range(4):
            nes.runFrame()
    assert first.snapshot() == second.snapshot()


# CPU cycles in an NTSC frame: 262 lines of 341 dots, three dots a cycle, one
# dot fewer on odd frames with rendering on (the FME-7 program renders
# nothing, so every frame is whole).
FRAME_CYCLES = 262 * 341 / 3


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
@pytest.mark.parametrize(
    "control, wraps",
    [
        # Counting with IRQs on: free-running, one wrap every 65536 CPU
        # cycles, 100 * 29780.67 / 65536 = 45.4 over 100 frames.
        (0x81, 100 * FRAME_CYCLES / 65536),
        (0x80, None),  # counting, IRQs off: none
        (0x01, None),  # IRQs on, the counter stopped: none
    ],
    ids=["counting", "irqs-off", "stopped"],
)
def test_fme7_counter_requests_an_irq_at_each_wrap(rom, control, wraps, accuracy):
    """The program writes command D with the byte the test leaves in its RAM
    and counts the IRQs it acknowledges: 45 or 46 over 100 frames (by where
    the span starts) while counting with IRQs on, else none."""
    nes = vexilor.NES(rom("board_fme7"), quiet=True, accuracy=accuracy)
    nes.runFrame()
    memory = nes.cpuMem()
    assert memory[0x6100] == 0xA5
    memory[0x0490] = control
    nes.runFrame()

    def irqs():
        memory = nes.cpuMem()
        return int(memory[0x0480]) | int(memory[0x0481]) << 8

    before = irqs()
    for _ in range(100):
        nes.runFrame()
    expected = (0,) if wraps is None else (int(wraps), int(wraps) + 1)
    assert irqs() - before in expected


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
@pytest.mark.parametrize(
    "name",
    [
        "board_vrc4_21",
        "board_vrc4_23",
        "board_vrc4_25",
        "board_vrc6_24",
        "board_vrc6_26",
        "board_vrc7",
    ],
)
@pytest.mark.parametrize(
    "latch, control, period",
    [
        # Cycle mode from latch 0: 256 CPU cycles from one IRQ to the next.
        (0x00, 0x07, 256),
        # Scanline mode from latch 246: ten steps of the prescaler, 341 / 3
        # CPU cycles each, from one IRQ to the next.
        (246, 0x03, 10 * 341 / 3),
    ],
    ids=["cycle", "scanline"],
)
def test_vrc4_counter_requests_irqs_at_its_period(rom, name, latch, control, period, accuracy):
    """The program loads the latch and the control byte the test leaves in
    its RAM, and counts the IRQs it acknowledges: over 10 frames
    10 * 29780.67 / period of them (cycle mode 1163.3, scanline mode 262).
    A snapshot taken mid-count carries the counter, prescaler and phase."""
    nes = vexilor.NES(rom(name), quiet=True, accuracy=accuracy)
    nes.runFrame()
    memory = nes.cpuMem()
    assert memory[0x6100] == 0xA5
    memory[0x0491] = latch
    memory[0x0490] = control
    nes.runFrame()

    def irqs():
        memory = nes.cpuMem()
        return int(memory[0x0480]) | int(memory[0x0481]) << 8

    before = irqs()
    # A unit restored from a snapshot taken mid-count goes on alike.
    twin = vexilor.NES(rom(name), quiet=True, accuracy=accuracy)
    twin.restore(nes.snapshot())
    for _ in range(10):
        nes.runFrame()
        twin.runFrame()
    periods = int(10 * FRAME_CYCLES / period + 1e-9)
    assert irqs() - before in (periods, periods + 1)
    assert twin.snapshot() == nes.snapshot()


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
def test_namco163_counter_requests_an_irq_at_the_top(rom, accuracy):
    """The program starts the counter at $7C18 and the IRQ handler starts it
    there again: 999 cycles up to $7FFF, where it requests the IRQ, then the
    handler's way to its $5800 write (what the wait loop's instruction has
    left, 7 cycles of the interrupt, PHA, LDA, STA, LDA, ORA, STA: 24 to
    30 cycles; the standard profile's IRQ sequence takes no cycles and its
    writes land at their instruction's start: fewer, down to none). Over 10
    frames 10 x 29780.67 / (999 + that) IRQs."""
    nes = vexilor.NES(rom("board_namco163"), quiet=True, accuracy=accuracy)
    nes.runFrame()
    memory = nes.cpuMem()
    assert memory[0x6100] == 0xA5
    memory[0x0492] = 0x18
    memory[0x0493] = 0x7C
    memory[0x0490] = 1
    nes.runFrame()

    def irqs():
        memory = nes.cpuMem()
        return int(memory[0x0480]) | int(memory[0x0481]) << 8

    before = irqs()
    twin = vexilor.NES(rom("board_namco163"), quiet=True, accuracy=accuracy)
    twin.restore(nes.snapshot())
    for _ in range(10):
        nes.runFrame()
        twin.runFrame()
    period = 0x7FFF - 0x7C18
    shortest = 24 if accuracy == "hardware" else 0
    fewest = int(10 * FRAME_CYCLES / (period + 30))
    most = int(10 * FRAME_CYCLES / (period + shortest)) + 1
    assert fewest <= irqs() - before <= most
    assert twin.snapshot() == nes.snapshot()

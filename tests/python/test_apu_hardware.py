"""The hardware profile's APU seen from a program: the frame interrupt
reaches the CPU, and the APU's own state travels in snapshots (and is
checked when a snapshot is restored)."""

import struct

import pytest
from test_bad_input import forged

import vexilor

COUNT, STATUS, LOG = 0x10, 0x11, 0x200
# A four-step sequence of the frame counter lasts 29830 CPU cycles and
# raises the frame interrupt once.
SEQUENCE = 29830


def run(path, accuracy, frames):
    nes = vexilor.NES(path, quiet=True, accuracy=accuracy)
    for _ in range(frames):
        nes.runFrame()
    return nes


def test_frame_interrupt_reaches_the_cpu_once_per_sequence_in_the_hardware_profile(rom):
    nes = run(rom("apu_frame_irq"), "hardware", 120)
    memory = nes.cpuMem()
    sequences = nes.cycleCount() // SEQUENCE
    assert sequences - 1 <= memory[COUNT] <= sequences + 1
    assert memory[STATUS] == 0x40  # the flag, read by the handler
    # One interrupt per sequence: the main loop's ticks between two of them
    # are those of 29830 cycles at 8 a tick (plus the handler's own cycles),
    # modulo 256.
    ticks = [int(memory[LOG + i]) for i in range(int(memory[COUNT]))]
    gaps = {(b - a) % 256 for a, b in zip(ticks[1:], ticks[2:])}
    assert len(gaps) <= 2 and all(abs(g - (SEQUENCE // 8) % 256) <= 6 for g in gaps), gaps


def test_standard_profile_has_no_frame_interrupt(rom):
    memory = run(rom("apu_frame_irq"), "standard", 120).cpuMem()
    assert memory[COUNT] == 0


def test_hardware_apu_state_travels_in_snapshots(rom):
    path = rom("apu_frame_irq")
    nes = run(path, "hardware", 45)
    snapshot = nes.snapshot()
    twin = vexilor.NES(path, quiet=True, accuracy="hardware")
    # A sequence of its own, at another phase than the snapshot's: the
    # reset button writes $4017 again, and so does the program after it.
    twin.runFrame()
    twin.reset()
    twin.runFrame()
    twin.restore(snapshot)
    for _ in range(60):
        nes.runFrame()
        twin.runFrame()
    assert bytes(twin.cpuMem()) == bytes(nes.cpuMem())
    assert twin.snapshot() == nes.snapshot()


# The hardware APU's fields sit just before the two sample blocks (4096
# bytes) at the end of the payload of a board without registers (NROM):
# now (8), sequence start (8), step (1), five-step (1), pending $4017 value
# (4), its landing cycle (8), frame flag (1), DMC flag (1), waiting DMC rate
# (4), latest length clock (8), counters it decremented (1); before them
# the sound's step buffer (128 slots, its level and the mixed level as
# floats, the cycle of the last sample) and the five memories of the sound
# filters (floats).
BLOCK = 45
NOW, START, STEP, FIVE, WRITE, WRITE_AT, RATE = 0, 8, 16, 17, 18, 22, 32
FILTERS, LAST_SAMPLE, FED, LEVEL, SLOTS = -20, -28, -32, -36, -548


def test_forged_hardware_apu_fields_are_refused(rom):
    nes = run(rom("apu_frame_irq"), "hardware", 3)
    good = nes.snapshot()
    base = len(good) - 40 - 4096 - BLOCK

    def field(offset, size):
        return good[40 + base + offset : 40 + base + offset + size]

    now = struct.unpack("<q", field(NOW, 8))[0]
    assert 0 < now <= nes.cycleCount()
    assert field(WRITE, 4) == field(RATE, 4) == b"\xff" * 4  # nothing pending
    assert field(FIVE, 1) == b"\x00"
    sequencer = "^restore: the hardware frame sequencer's position is out of range$"
    cases = (
        [
            (STEP, b"\x06", sequencer),  # four steps: indices 0-5
            (START, struct.pack("<q", now - 40000), sequencer),  # a sequence ended long ago
            (START, struct.pack("<q", now + 1), sequencer),  # a sequence not begun
            (NOW, struct.pack("<q", nes.cycleCount() + 1), sequencer),  # ahead of the CPU
            (NOW, struct.pack("<q", now - 2**40), sequencer),  # far behind it
            (
                WRITE,
                struct.pack("<i", 0x100),
                "^restore: the pending \\$4017 write is out of range$",
            ),
            (WRITE_AT, struct.pack("<q", now + 5), None),  # fine while nothing is pending
            (RATE, struct.pack("<i", 16), "^restore: the DMC's waiting rate is out of range$"),
        ]
        + [
            # The filters take levels 0..1: their memories stay within -2..2.
            (FILTERS + 4 * i, struct.pack("<f", bad), "^restore: the sound filters' memories")
            for i in range(5)
            for bad in (float("nan"), float("inf"), 5.0)
        ]
        + [
            (where, data, "^restore: the sound step buffer is out of range$")
            for where, data in [
                (SLOTS + 4 * 63, struct.pack("<f", float("nan"))),
                (LEVEL, struct.pack("<f", float("-inf"))),
                (FED, struct.pack("<f", -0.5)),  # the mixed level is 0..1
                (LAST_SAMPLE, struct.pack("<q", -1)),
                (LAST_SAMPLE, struct.pack("<q", 2**62)),  # after the APU's cycle
            ]
        ]
    )
    for offset, data, refusal in cases:
        before = nes.snapshot()
        if refusal is None:
            nes.restore(forged(good, base + offset, data))
            continue
        with pytest.raises(ValueError, match=refusal):
            nes.restore(forged(good, base + offset, data))
        assert nes.snapshot() == before
    # A pending write must land within 4 cycles.
    pending = forged(
        forged(good, base + WRITE, struct.pack("<i", 0)),
        base + WRITE_AT,
        struct.pack("<q", now + 9),
    )
    with pytest.raises(ValueError, match="pending"):
        nes.restore(pending)
    nes.restore(
        forged(
            forged(good, base + WRITE, struct.pack("<i", 0)),
            base + WRITE_AT,
            struct.pack("<q", now + 3),
        )
    )
    nes.runFrame()


def test_length_clock_against_reads_halts_and_loads_on_the_cycles_around_it(rom):
    """apu_len_timing tries a $4015 read, a halt and a length load at each
    of eight cycles around the first half-frame clock of a sequence. On the
    console a read sees the clock from some cycle R on (R depends on the
    write's phase against the APU clock); a halt or a load written on the
    cycle before R is already too late to change that clock: the halt does
    not hold the counter, and a load meeting a counter the clock decrements
    is lost; a load on R itself comes after the clock and holds."""
    memory = run(rom("apu_len_timing"), "hardware", 30).cpuMem()
    assert memory[0x6100] == 0xA5
    read = [int(v) for v in memory[0x6000:0x6008]]
    halted = [int(v) for v in memory[0x6008:0x6010]]
    loaded = [int(v) for v in memory[0x6010:0x6018]]
    r = read.index(0)
    assert read == [1] * r + [0] * (8 - r)
    # The first half-frame step is 14913 cycles into the sequence, which
    # starts 3 or 4 cycles after the $4017 write: R is 14916 or 14917.
    assert 14912 + r in (14916, 14917)
    assert halted == [1] * (r - 1) + [0] * (9 - r)
    assert loaded == [1] * (r - 1) + [0] + [1] * (8 - r)

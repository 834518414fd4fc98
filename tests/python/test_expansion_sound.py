"""Cartridge sound chips mixed with the console's sound. Each chip's test
cartridge makes the register writes a test leaves in its RAM
(tests/roms/include/sound_writes.inc). In the standard profile a sample is
the design's mix plus the chip's level centred on each channel's middle,
2 x 0.00752 x 32767 to a step of the console's pulse DAC (the design's
pulse at volume v swings 2v x 0.00752 x 32767); with the console silent the
samples take exactly the chip's levels. In both profiles a chip's channel at
the level it shares with the console's pulse swings as far as that pulse."""

import pathlib

import numpy as np
import pytest
from test_sound import CPU_CLOCK, SAMPLE_RATE, dominant, run_until_done, take_blocks
from test_sound_hardware import SCALE, filter_gain

from vexilor import NES

STEP = 2 * 0.00752 * 32767  # standard profile: a pulse step in the sample
WRITE_COUNT, WRITE_LIST = 0x04F0, 0x0500


def ask_writes(nes, writes):
    """Leaves (address, value) writes for the cartridge's wait loop."""
    memory = nes.cpuMem()
    assert memory[WRITE_COUNT] == 0
    for i, (address, value) in enumerate(writes):
        memory[WRITE_LIST + 3 * i : WRITE_LIST + 3 * i + 3] = [address & 0xFF, address >> 8, value]
    memory[WRITE_COUNT] = len(writes)


def playing(rom, name, writes, accuracy="standard", blocks=8):
    nes = NES(rom(name), quiet=True, accuracy=accuracy)
    run_until_done(nes)
    ask_writes(nes, writes)
    nes.runFrame()
    nes.getAudio()
    return nes, take_blocks(nes, blocks)


def shares(samples, levels):
    """The share of samples at each level (within one unit of rounding)."""
    return [float(np.mean(np.abs(samples - level) <= 1)) for level in levels]


def tolerance(levels, spread=0.02):
    """Shares of a level held all along are exact: every sample has it."""
    return 0 if len(levels) == 1 else spread


# --- VRC6 ---------------------------------------------------------------

# VRC6a registers: pulse 1 at $9000-$9002, pulse 2 at $A000, sawtooth at
# $B000, frequency control at $9003. A pulse of period P sounds at
# CPU / (16 (P + 1)), high on duty + 1 of 16 steps; the sawtooth at
# CPU / (14 (P + 1)) steps through (k x rate) >> 3 for k = 0..6.
SAW_TOP = (6 * 42) >> 3
VRC6_CASES = [
    (
        "pulse, duty 4/16",
        [(0x9000, 0x3F), (0x9001, 0xFF), (0x9002, 0x81)],
        CPU_CLOCK / (16 * 0x200),
        {7.5: 4 / 16, -7.5: 12 / 16},
    ),
    (
        "second pulse, duty 8/16, volume 10",
        [(0xA000, 0x7A), (0xA001, 0xFF), (0xA002, 0x80)],
        CPU_CLOCK / (16 * 0x100),
        {5: 1 / 2, -5: 1 / 2},
    ),
    (
        "sawtooth, rate 42",
        [(0xB000, 42), (0xB001, 0xFF), (0xB002, 0x80)],
        CPU_CLOCK / (14 * 0x100),
        {((k * 42) >> 3) - SAW_TOP / 2: 1 / 7 for k in range(7)},
    ),
    (
        "periods shifted by 4",
        [(0x9003, 2), (0x9000, 0x7F), (0x9001, 0xFF), (0x9002, 0x8F)],
        CPU_CLOCK / (16 * ((0xFFF >> 4) + 1)),
        {7.5: 1 / 2, -7.5: 1 / 2},
    ),
    (
        "shifted by 8, over 4",
        [(0x9003, 6), (0x9000, 0x7F), (0x9001, 0xFF), (0x9002, 0x8F)],
        CPU_CLOCK / (16 * ((0xFFF >> 8) + 1)),
        {7.5: 1 / 2, -7.5: 1 / 2},
    ),
    # Digitised mode: the volume always out, 15 against the DAC's middle.
    ("digitised", [(0x9000, 0x8F), (0x9002, 0x80)], None, {7.5: 1.0}),
]


@pytest.mark.parametrize(
    "writes, frequency, levels", [c[1:] for c in VRC6_CASES], ids=[c[0] for c in VRC6_CASES]
)
def test_vrc6_channels_play_their_levels_and_periods(rom, writes, frequency, levels):
    _, samples = playing(rom, "board_vrc6_24", writes)
    expected = [int(level * STEP) for level in levels]
    assert shares(samples, expected) == pytest.approx(list(levels.values()), abs=tolerance(levels))
    if frequency is not None:
        assert dominant(samples)[0] == pytest.approx(frequency, rel=0.005)


def test_vrc6b_reaches_the_same_registers_through_its_swapped_lines(rom):
    """$9001 and $9002 of VRC6a are $9002 and $9001 on VRC6b."""
    _, samples = playing(rom, "board_vrc6_26", [(0x9000, 0x7F), (0x9002, 0xFF), (0x9001, 0x80)])
    assert shares(samples, [int(7.5 * STEP), -int(7.5 * STEP)]) == pytest.approx(
        [0.5, 0.5], abs=0.02
    )
    assert dominant(samples)[0] == pytest.approx(CPU_CLOCK / (16 * 0x100), rel=0.005)


def test_vrc6_halt_holds_every_channel(rom):
    """$9003 bit 0 stops the timers: the level in force stays."""
    nes, _ = playing(
        rom, "board_vrc6_24", [(0x9000, 0x7F), (0x9001, 0xFF), (0x9002, 0x80)], blocks=1
    )
    ask_writes(nes, [(0x9003, 1)])
    nes.runFrame()
    nes.getAudio()
    samples = take_blocks(nes, 2)
    assert len(set(samples)) == 1
    assert abs(samples[0]) == int(7.5 * STEP)


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
def test_vrc6_pulse_swings_as_far_as_the_consoles(rom, accuracy):
    """A VRC6 pulse and the console's pulse 1, both at volume 15, half duty
    and period $FF (436.96 Hz): the same amplitude at that frequency."""
    frequency = CPU_CLOCK / (16 * 0x100)
    apu = [(0x4015, 0x01), (0x4000, 0xBF), (0x4001, 0x00), (0x4002, 0xFF), (0x4003, 0x00)]
    vrc6 = [(0x9000, 0x7F), (0x9001, 0xFF), (0x9002, 0x80)]
    amplitudes = []
    for writes in (apu, vrc6):
        _, samples = playing(rom, "board_vrc6_24", writes, accuracy)
        f, a = dominant(samples)
        assert f == pytest.approx(frequency, rel=0.005)
        amplitudes.append(a)
    assert amplitudes[1] / amplitudes[0] == pytest.approx(1.0, abs=0.02)


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
def test_vrc6_sound_goes_on_alike_from_a_snapshot(rom, accuracy):
    """A unit restored mid-note hands out the same samples as the one the
    snapshot was taken of (the chip's channels and catch-up carried)."""
    writes = [(0x9000, 0x3A), (0x9001, 0x47), (0xA000, 0x55), (0xA002, 0x81), (0xB000, 30)]
    writes += [(0xB001, 0x90), (0xB002, 0x80)]
    nes, _ = playing(rom, "board_vrc6_24", writes, accuracy, blocks=1)
    nes.runFrame()
    twin = NES(rom("board_vrc6_24"), quiet=True, accuracy=accuracy)
    twin.restore(nes.snapshot())
    for unit in (nes, twin):
        unit.getAudio()
    assert np.array_equal(take_blocks(nes, 4), take_blocks(twin, 4))


# --- Sunsoft 5B (the FME-7 cartridge) ---------------------------------------


def sunsoft(*registers):
    """Writes of (register, value) pairs: $C000 selects, $E000 writes."""
    return [w for r, v in registers for w in ((0xC000, r), (0xE000, v))]


def sunsoft_amplitude(dac):
    """DAC level 0-31 in pulse steps: 1.5 dB a level, level 25 (volume 12)
    as far as the console's pulse at 15."""
    return 15 * 10 ** ((dac - 25) * 1.5 / 20) if dac else 0.0


def volume_amplitude(volume):
    return sunsoft_amplitude(2 * volume + 1)


TOP = sunsoft_amplitude(31)
SUNSOFT_CASES = [
    # A tone flips every 16 P CPU cycles; its channel swings its volume's
    # level, centred on half of it.
    (
        "tone A, volume 12",
        sunsoft((7, 0x3E), (0, 0x00), (1, 0x01), (8, 12)),
        CPU_CLOCK / (32 * 0x100),
        {volume_amplitude(12) / 2: 1 / 2, -volume_amplitude(12) / 2: 1 / 2},
    ),
    (
        "tone B, volume 15",
        sunsoft((7, 0x3D), (2, 0x80), (3, 0x00), (9, 15)),
        CPU_CLOCK / (32 * 0x80),
        {volume_amplitude(15) / 2: 1 / 2, -volume_amplitude(15) / 2: 1 / 2},
    ),
    (
        "tone C, volume 4",
        sunsoft((7, 0x3B), (4, 0x40), (5, 0x00), (10, 4)),
        CPU_CLOCK / (32 * 0x40),
        {volume_amplitude(4) / 2: 1 / 2, -volume_amplitude(4) / 2: 1 / 2},
    ),
    # Tone and noise off: the channel holds its level, centred on the DAC's
    # middle. Shape 12 (continue, attack) ramps up through the 32 levels
    # again and again, a step every 16 E CPU cycles.
    (
        "envelope ramps",
        sunsoft((7, 0x3F), (11, 0x10), (12, 0x00), (13, 12), (8, 0x10)),
        CPU_CLOCK / (512 * 0x10),
        {sunsoft_amplitude(dac) - TOP / 2: 1 / 32 for dac in range(32)},
    ),
    # After one ramp: shape 13 holds at its top, 11 (down, alternate) turns
    # and holds at the top, 9 holds at its end (0).
    (
        "envelope holds",
        sunsoft((7, 0x3F), (11, 1), (12, 0), (13, 13), (8, 0x10)),
        None,
        {TOP / 2: 1},
    ),
    (
        "envelope turns and holds",
        sunsoft((7, 0x3F), (11, 1), (12, 0), (13, 11), (8, 0x10)),
        None,
        {TOP / 2: 1},
    ),
    (
        "envelope falls",
        sunsoft((7, 0x3F), (11, 1), (12, 0), (13, 9), (8, 0x10)),
        None,
        {-TOP / 2: 1},
    ),
    # Noise alone on channel A: its volume's level or nothing, about half
    # the time each.
    (
        "noise",
        sunsoft((7, 0x37), (6, 1), (8, 12)),
        None,
        {volume_amplitude(12) / 2: 1 / 2, -volume_amplitude(12) / 2: 1 / 2},
    ),
]


@pytest.mark.parametrize(
    "writes, frequency, levels", [c[1:] for c in SUNSOFT_CASES], ids=[c[0] for c in SUNSOFT_CASES]
)
def test_sunsoft_5b_plays_its_logarithmic_levels(rom, writes, frequency, levels):
    _, samples = playing(rom, "board_fme7", writes)
    expected = [int(level * STEP) for level in levels]
    spread = tolerance(levels, 0.05 if frequency is None else 0.02)
    assert shares(samples, expected) == pytest.approx(list(levels.values()), abs=spread)
    if frequency is not None:
        assert dominant(samples)[0] == pytest.approx(frequency, rel=0.005)


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
def test_sunsoft_5b_at_volume_12_swings_as_far_as_the_consoles_pulse(rom, accuracy):
    """Tone A at volume 12, period $80 (436.96 Hz), against the console's
    pulse 1 at volume 15, half duty, period $FF: the same amplitude."""
    frequency = CPU_CLOCK / (32 * 0x80)
    apu = [(0x4015, 0x01), (0x4000, 0xBF), (0x4001, 0x00), (0x4002, 0xFF), (0x4003, 0x00)]
    tone = sunsoft((7, 0x3E), (0, 0x80), (1, 0x00), (8, 12))
    amplitudes = []
    for writes in (apu, tone):
        _, samples = playing(rom, "board_fme7", writes, accuracy)
        f, a = dominant(samples)
        assert f == pytest.approx(frequency, rel=0.005)
        amplitudes.append(a)
    assert amplitudes[1] / amplitudes[0] == pytest.approx(1.0, abs=0.02)


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
def test_sunsoft_5b_sound_goes_on_alike_from_a_snapshot(rom, accuracy):
    writes = sunsoft((7, 0x30), (0, 0x55), (2, 0x33), (3, 1), (4, 0x99), (6, 7), (8, 11), (9, 0x10))
    writes += sunsoft((10, 6), (11, 0x40), (13, 14))
    nes, _ = playing(rom, "board_fme7", writes, accuracy, blocks=1)
    nes.runFrame()
    twin = NES(rom("board_fme7"), quiet=True, accuracy=accuracy)
    twin.restore(nes.snapshot())
    for unit in (nes, twin):
        unit.getAudio()
    assert np.array_equal(take_blocks(nes, 4), take_blocks(twin, 4))


# --- Namco 163 ---------------------------------------------------------------


def namco(*ram):
    """Writes of (address, value) pairs into the chip's RAM: $F800 with the
    address (no increment), then $4800."""
    return [w for a, v in ram for w in ((0xF800, a), (0x4800, v))]


# A 16-sample square wave at RAM $00: eight samples of 15, eight of 0.
SQUARE = [(a, 0xFF) for a in range(4)] + [(a, 0x00) for a in range(4, 8)]


def namco_channel(base, frequency, volume, channels=1):
    """A channel playing the square wave (length 16, from sample 0); `base`
    $78 is channel 7, whose volume byte also holds the channels in use."""
    length_byte = (256 - 16) | (frequency >> 16)
    top = (channels - 1) << 4 if base == 0x78 else 0
    return [
        (base, frequency & 0xFF),
        (base + 1, 0),
        (base + 2, (frequency >> 8) & 0xFF),
        (base + 3, 0),
        (base + 4, length_byte),
        (base + 5, 0),
        (base + 6, 0),
        (base + 7, top | volume),
    ]


# A turn of one channel every 15 CPU cycles, N channels in turn: a channel
# of frequency F and length 16 sounds at CPU x F / (15 N 65536 16) Hz; its
# output is (sample - 8) x volume, 0.4 pulse steps a step; the standard
# profile hears the mean of the channels in use, centred on sample 7.5. The
# square's samples 15 and 0 at volume 15: +7.5 x 15 and -7.5 x 15 from the
# middle.
NAMCO_CASES = [
    (
        "one channel",
        namco(*SQUARE, *namco_channel(0x78, 3840, 15)),
        CPU_CLOCK * 3840 / (15 * 65536 * 16),
        {0.4 * 7.5 * 15: 1 / 2, -0.4 * 7.5 * 15: 1 / 2},
    ),
    # Two channels in use, the second silent: the first heard half the
    # time, updated half as often.
    (
        "two channels",
        namco(*SQUARE, *namco_channel(0x70, 3840, 0), *namco_channel(0x78, 3840, 15, channels=2)),
        CPU_CLOCK * 3840 / (15 * 2 * 65536 * 16),
        {0.4 * 7.5 * 15 / 2: 1 / 2, -0.4 * 7.5 * 15 / 2: 1 / 2},
    ),
]


@pytest.mark.parametrize(
    "writes, frequency, levels", [c[1:] for c in NAMCO_CASES], ids=[c[0] for c in NAMCO_CASES]
)
def test_namco163_channels_take_turns(rom, writes, frequency, levels):
    _, samples = playing(rom, "board_namco163", writes)
    expected = [int(level * STEP) for level in levels]
    assert shares(samples, expected) == pytest.approx(list(levels.values()), abs=0.02)
    assert dominant(samples)[0] == pytest.approx(frequency, rel=0.005)


def test_namco163_sound_off_is_silent(rom):
    """$E000 bit 6 silences the chip (its channels still take turns)."""
    writes = namco(*SQUARE, *namco_channel(0x78, 3840, 15)) + [(0xE000, 0x45)]
    _, samples = playing(rom, "board_namco163", writes)
    assert not samples.any()


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
def test_namco163_channel_against_the_consoles_pulse(rom, accuracy):
    """One channel, the square wave at volume 5 (a swing of 75 of its output
    steps, 30 pulse steps) at 436.96 Hz, against the console's pulse 1 at
    volume 15, period $FF: twice the amplitude."""
    frequency = CPU_CLOCK / (16 * 0x100)
    apu = [(0x4015, 0x01), (0x4000, 0xBF), (0x4001, 0x00), (0x4002, 0xFF), (0x4003, 0x00)]
    chip = namco(*SQUARE, *namco_channel(0x78, 3840, 5))
    amplitudes = []
    for writes in (apu, chip):
        _, samples = playing(rom, "board_namco163", writes, accuracy)
        f, a = dominant(samples)
        assert f == pytest.approx(frequency, rel=0.005)
        amplitudes.append(a)
    assert amplitudes[1] / amplitudes[0] == pytest.approx(75 * 0.4 / 15, abs=0.04)


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
def test_namco163_sound_goes_on_alike_from_a_snapshot(rom, accuracy):
    writes = namco(*SQUARE, *namco_channel(0x70, 2000, 9), *namco_channel(0x78, 5000, 12, 2))
    nes, _ = playing(rom, "board_namco163", writes, accuracy, blocks=1)
    nes.runFrame()
    twin = NES(rom("board_namco163"), quiet=True, accuracy=accuracy)
    twin.restore(nes.snapshot())
    for unit in (nes, twin):
        unit.getAudio()
    assert np.array_equal(take_blocks(nes, 4), take_blocks(twin, 4))


def test_namco163_hardware_profile_hears_the_channels_in_turn(rom):
    """Eight channels in use, channel 7 holding sample 15 at volume 15, the
    others silent: the chip puts out 105 steps (42 pulse steps) for 15 CPU
    cycles of every 120, a pulse train at CPU / 120 = 14,914.8 Hz whose
    fundamental is 2/pi x its height x sin(pi / 8), through the output
    stage. The standard profile hears the mean: no tone."""
    frequency = CPU_CLOCK / 120
    held = [(a, 0xFF) for a in range(8)]
    writes = namco(*held, *namco_channel(0x78, 0, 15, channels=8))
    height = 42 * (95.88 / (8128 / 15 + 100) / 15) * SCALE
    expected = 2 / np.pi * height * np.sin(np.pi / 8) * filter_gain(frequency)
    _, samples = playing(rom, "board_namco163", writes, "hardware")
    f, a = dominant(samples)
    assert f == pytest.approx(frequency, rel=0.002)
    assert a == pytest.approx(expected, rel=0.05)
    _, samples = playing(rom, "board_namco163", writes, "standard")
    assert len(set(samples)) == 1


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
def test_namco163_chip_ram_is_kept_by_the_battery(rom, tmp_path, accuracy):
    """With a battery the chip's 128 bytes follow the cartridge RAM in the
    battery file, and the next unit starts with them: a channel set up there
    plays without a write (the program itself sets only $00-$02 and $7F, to
    $5C: six channels in use, channel 7 at volume 12)."""
    image = bytearray(open(rom("board_namco163"), "rb").read())
    image[6] |= 0x02  # battery
    path = tmp_path / f"namco_{accuracy}.nes"
    path.write_bytes(bytes(image))
    first = NES(str(path), quiet=True)
    run_until_done(first)
    wave = [(0x10 + a, 0xFF) for a in range(4)] + [(0x14 + a, 0x00) for a in range(4)]
    channel = [
        (0x78, 0x00),
        (0x79, 0),
        (0x7A, 0x30),
        (0x7B, 0),
        (0x7C, 0xF0),
        (0x7D, 0),
        (0x7E, 0x20),
    ]
    ask_writes(first, namco(*wave, *channel))
    first.runFrame()
    first.stop()
    saved = (pathlib.Path(first.getSaveDir()) / "ram").read_bytes()
    assert len(saved) == 8192 + 128
    assert saved[8192 + 0x10 : 8192 + 0x18] == bytes([0xFF] * 4 + [0] * 4)
    # (The phase bytes move as the channel plays.)
    assert [saved[8192 + a] for a in (0x78, 0x7A, 0x7C, 0x7E)] == [0x00, 0x30, 0xF0, 0x20]

    again = NES(str(path), quiet=True, accuracy=accuracy)
    run_until_done(again)
    samples = take_blocks(again, 8)
    frequency = CPU_CLOCK * 0x3000 / (15 * 6 * 65536 * 16)
    assert dominant(samples)[0] == pytest.approx(frequency, rel=0.005)


# --- VRC7 -----------------------------------------------------------------

# The VRC7's FM channels sample at its 3.58 MHz crystal over 72: twice the
# CPU's clock over 72. A carrier at multiplier 1 sounds at
# fnum x FM_RATE x 2^(octave - 19). The cartridge's wait loop makes the
# writes (board_vrc7.s); $9010 selects a register, $9030 writes it.
FM_RATE = 2 * CPU_CLOCK / 72
FM_PEAK = 15  # pulse steps at a full-level sine's peak (twice the pulse's swing)


def fm(*registers):
    """Writes of (register, value) pairs through $9010 and $9030."""
    return [w for r, v in registers for w in ((0x9010, r), (0x9030, v))]


def custom_note(fnum, octave, volume=0, multiplier=1, carrier_wave=0, modulator=None):
    """The custom instrument as a plain sine: the modulator never attacks
    (attack rate 0), the carrier attacks at once, holds at 0 dB while the
    key is on (sustained, sustain level 0) and releases at rate 8. Then
    channel 0 keyed on at `fnum` and `octave`. With a `modulator` level the
    modulator attacks at once and holds at that level (multiplier 1)."""
    return fm(
        (0x00, 0x21),
        (0x01, 0x20 | multiplier),
        (0x02, 0x3F if modulator is None else modulator),
        (0x03, carrier_wave),
        (0x04, 0x00 if modulator is None else 0xF0),
        (0x05, 0xF0),
        (0x06, 0x0F),
        (0x07, 0x08),
        (0x30, volume),
        (0x10, fnum & 0xFF),
        (0x20, 0x10 | octave << 1 | fnum >> 8),
    )


FM_NOTES = [
    # (fnum, octave, carrier multiplier, frequency)
    (448, 4, 1, 448 * FM_RATE * 2.0 ** (4 - 19)),
    (0x155, 5, 1, 0x155 * FM_RATE * 2.0 ** (5 - 19)),
    (300, 2, 1, 300 * FM_RATE * 2.0 ** (2 - 19)),
    (300, 2, 3, 3 * 300 * FM_RATE * 2.0 ** (2 - 19)),
]


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
@pytest.mark.parametrize("fnum, octave, multiplier, frequency", FM_NOTES)
def test_vrc7_note_sounds_at_its_frequency_and_key_off_decays_to_silence(
    rom, accuracy, fnum, octave, multiplier, frequency
):
    nes, samples = playing(
        rom, "board_vrc7", custom_note(fnum, octave, multiplier=multiplier), accuracy
    )
    f, a = dominant(samples)
    assert f == pytest.approx(frequency, rel=0.002)
    if accuracy == "standard":
        peak = FM_PEAK * STEP
    else:  # a step of the mixer's range, through the output stage's filters
        peak = FM_PEAK * 95.88 / (8128 / 15 + 100) / 15 * SCALE * filter_gain(frequency)
    assert a == pytest.approx(peak, rel=0.03)
    # Key off: the release (rate 8: 127 steps of the envelope, one each 64
    # samples, about 0.16 s) falls to nothing well within half a second.
    ask_writes(nes, fm((0x20, octave << 1 | fnum >> 8)))
    nes.runFrame()
    nes.getAudio()
    releasing = take_blocks(nes, 2)
    later = take_blocks(nes, 20)
    assert np.abs(releasing).max() > 0
    assert np.abs(later[len(later) // 2 :]).max() <= (0 if accuracy == "standard" else 2)


# A full-level sine swings as far as 15 pulse steps either way (255 steps of
# the channel's 9-bit DAC, which drops the bits below them); each step of the
# volume register is 3 dB of attenuation.
@pytest.mark.parametrize("volume", [0, 1, 4, 9, 13])
def test_vrc7_volume_attenuates_in_3_db_steps(rom, volume):
    _, samples = playing(rom, "board_vrc7", custom_note(448, 4, volume=volume))
    _, a = dominant(samples)
    dac_step = FM_PEAK / 255 * STEP
    assert a == pytest.approx(FM_PEAK * STEP * 10 ** (-3 * volume / 20), abs=1.5 * dac_step)


def amplitude_at(samples, frequency):
    """The amplitude of the sinusoid at `frequency` (Hann-windowed)."""
    n = np.arange(len(samples))
    window = np.hanning(len(samples))
    x = (samples - samples.mean()) * window
    wave = np.exp(-2j * np.pi * frequency * n / SAMPLE_RATE)
    return 2 * abs(np.sum(x * wave)) / window.sum()


def bessel(order, x):
    """J_order(x) = 1/pi x the integral over 0..pi of cos(order t - x sin t)."""
    t = (np.arange(20000) + 0.5) * np.pi / 20000
    return float(np.mean(np.cos(order * t - x * np.sin(t))))


# The modulator, at multiplier 1 like the carrier and level L (0.75 dB
# steps), swings 2041 x 10^(-0.75 L / 20) of the 1024 steps of the carrier's
# cycle: the carrier plays sin(t + b sin t), b = 2 pi x that / 1024, whose
# k-th harmonic is J(k-1, b) + (-1)^k J(k+1, b) of the full sine.
@pytest.mark.parametrize("level", [20, 32])
def test_vrc7_modulator_bends_the_carriers_phase(rom, level):
    b = 2 * np.pi * 2041 * 10 ** (-0.75 * level / 20) / 1024
    _, samples = playing(rom, "board_vrc7", custom_note(448, 3, modulator=level))
    f = 448 * FM_RATE * 2.0**-16
    for k in (1, 2, 3):
        harmonic = abs(bessel(k - 1, b) + (-1) ** k * bessel(k + 1, b))
        assert amplitude_at(samples, k * f) == pytest.approx(
            harmonic * FM_PEAK * STEP, rel=0.05, abs=3 * FM_PEAK / 255 * STEP
        ), f"harmonic {k}"


def test_vrc7_half_sine_keeps_only_the_positive_half(rom):
    _, samples = playing(rom, "board_vrc7", custom_note(448, 4, carrier_wave=0x10))
    assert samples.min() == 0
    assert samples.max() == pytest.approx(FM_PEAK * STEP, rel=0.01)
    assert np.mean(samples > 0) == pytest.approx(0.5, abs=0.02)


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
def test_vrc7_full_sine_swings_twice_as_far_as_the_consoles_pulse(rom, accuracy):
    """The console's pulse 1 at volume 15, half duty, period $FF (CPU / 4096
    Hz) against a full-level sine at the same frequency (fnum 288, octave
    4): the square's fundamental is 4/pi x 7.5 steps, the sine's 15."""
    frequency = CPU_CLOCK / (16 * 0x100)
    apu = [(0x4015, 0x01), (0x4000, 0xBF), (0x4001, 0x00), (0x4002, 0xFF), (0x4003, 0x00)]
    amplitudes = []
    for writes in (apu, custom_note(288, 4)):
        _, samples = playing(rom, "board_vrc7", writes, accuracy)
        f, a = dominant(samples)
        assert f == pytest.approx(frequency, rel=0.002)
        amplitudes.append(a)
    assert amplitudes[1] / amplitudes[0] == pytest.approx(FM_PEAK / (4 / np.pi * 7.5), rel=0.03)


def test_vrc7_sound_reset_silences_the_chip_and_clears_it(rom):
    """$E000 bit 6 holds the chip in reset: silent, its registers cleared,
    so that a note keyed before it does not come back when it ends."""
    nes, _ = playing(rom, "board_vrc7", custom_note(448, 4), blocks=1)
    ask_writes(nes, [(0xE000, 0xC0), (0x9010, 0x30), (0x9030, 0x00)])
    nes.runFrame()
    nes.getAudio()
    assert np.abs(take_blocks(nes, 2)).max() == 0
    ask_writes(nes, [(0xE000, 0x80)])
    nes.runFrame()
    nes.getAudio()
    assert np.abs(take_blocks(nes, 2)).max() == 0


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
def test_vrc7_sound_goes_on_alike_from_a_snapshot(rom, accuracy):
    """Mid-note, with feedback, vibrato, tremolo, a percussive built-in
    instrument and a channel releasing: the restored unit hands out the
    same samples."""
    writes = fm((0x00, 0xE1), (0x01, 0xC2), (0x02, 0x14), (0x03, 0x0E), (0x04, 0xA5))
    writes += fm((0x05, 0xC3), (0x06, 0x33), (0x07, 0x44), (0x30, 0x02), (0x10, 0x81))
    writes += fm((0x20, 0x3B), (0x31, 0x24), (0x11, 0xC0), (0x21, 0x17), (0x21, 0x07))
    nes, _ = playing(rom, "board_vrc7", writes, accuracy, blocks=1)
    nes.runFrame()
    twin = NES(rom("board_vrc7"), quiet=True, accuracy=accuracy)
    twin.restore(nes.snapshot())
    for unit in (nes, twin):
        unit.getAudio()
    assert np.array_equal(take_blocks(nes, 4), take_blocks(twin, 4))


# --- MMC5 ---------------------------------------------------------------------

# Pulses at $5000-$5003 and $5004-$5007 built like the console's (duty
# steps of 8: 1/8, 1/4, 1/2, 3/4 high, period P sounding CPU / (16 (P + 1))),
# enabled at $5015; the PCM level at $5011. A sounding pulse is centred on
# half its volume, the PCM on its DAC's middle, $80. A PCM byte sounds as
# the console's DMC at half of it near silence: 159.79 / 22638 of the
# mixer's range a DMC level, against 95.88 / (8128 / 15 + 100) / 15 a pulse
# step.
PCM_STEP = 159.79 / 22638 / 2 / (95.88 / (8128 / 15 + 100) / 15)
MMC5_FRAME = 1789773 / 240  # its envelope and length clock, in CPU cycles


def mmc5_pulse(channel, control, period, length_index=1):
    base = 0x5000 + 4 * channel
    return [(base, control), (base + 2, period & 0xFF), (base + 3, length_index << 3 | period >> 8)]


MMC5_CASES = [
    (
        "pulse 1, duty 1/2, volume 15",
        [(0x5015, 0x01), *mmc5_pulse(0, 0xBF, 0xFF)],
        CPU_CLOCK / (16 * 0x100),
        {7.5: 1 / 2, -7.5: 1 / 2},
    ),
    (
        "pulse 2, duty 1/4, volume 10",
        [(0x5015, 0x02), *mmc5_pulse(1, 0x7A, 0x1FF)],
        CPU_CLOCK / (16 * 0x200),
        {5: 1 / 4, -5: 3 / 4},
    ),
    (
        "pulse 1, duty 3/4, volume 8",
        [(0x5015, 0x01), *mmc5_pulse(0, 0xF8, 0x17F)],
        CPU_CLOCK / (16 * 0x180),
        {4: 3 / 4, -4: 1 / 4},
    ),
    (
        "pulse 2, duty 1/8, volume 12",
        [(0x5015, 0x02), *mmc5_pulse(1, 0x3C, 0x0FF)],
        CPU_CLOCK / (16 * 0x100),
        {6: 1 / 8, -6: 7 / 8},
    ),
    # No sweep unit: a period below 8 sounds (the console's pulse is
    # silenced there), 13,983 Hz at period 7.
    (
        "period 7 sounds",
        [(0x5015, 0x01), *mmc5_pulse(0, 0xBF, 7)],
        CPU_CLOCK / (16 * 8),
        {7.5: 1 / 2, -7.5: 1 / 2},
    ),
    ("disabled pulse: no length, silent", mmc5_pulse(0, 0xBF, 0xFF), None, {0: 1.0}),
    ("PCM $C0", [(0x5011, 0xC0)], None, {(0xC0 - 0x80) * PCM_STEP: 1.0}),
    # Write mode ignores $00 (the read mode's end mark).
    ("PCM $00 ignored", [(0x5011, 0x30), (0x5011, 0x00)], None, {(0x30 - 0x80) * PCM_STEP: 1.0}),
    # Read mode (not modelled past this) ignores the writes.
    (
        "PCM read mode holds",
        [(0x5011, 0xE0), (0x5010, 0x01), (0x5011, 0x20)],
        None,
        {(0xE0 - 0x80) * PCM_STEP: 1.0},
    ),
]


@pytest.mark.parametrize(
    "writes, frequency, levels", [c[1:] for c in MMC5_CASES], ids=[c[0] for c in MMC5_CASES]
)
def test_mmc5_channels_play_their_levels_and_periods(rom, writes, frequency, levels):
    _, samples = playing(rom, "board_mmc5_sound", writes)
    expected = [int(level * STEP) for level in levels]
    assert shares(samples, expected) == pytest.approx(list(levels.values()), abs=tolerance(levels))
    if frequency is not None:
        assert dominant(samples)[0] == pytest.approx(frequency, rel=0.005)


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
def test_mmc5_pulse_swings_as_far_as_the_consoles(rom, accuracy):
    """The MMC5's pulse 1 and the console's pulse 1, both at volume 15, half
    duty and period $FF (436.96 Hz): the same amplitude at that frequency."""
    frequency = CPU_CLOCK / (16 * 0x100)
    apu = [(0x4015, 0x01), (0x4000, 0xBF), (0x4001, 0x00), (0x4002, 0xFF), (0x4003, 0x00)]
    mmc5 = [(0x5015, 0x01), *mmc5_pulse(0, 0xBF, 0xFF)]
    amplitudes = []
    for writes in (apu, mmc5):
        _, samples = playing(rom, "board_mmc5_sound", writes, accuracy)
        f, a = dominant(samples)
        assert f == pytest.approx(frequency, rel=0.005)
        amplitudes.append(a)
    assert amplitudes[1] / amplitudes[0] == pytest.approx(1.0, abs=0.02)


def sounding_samples(rom, writes, accuracy="standard", frames=10):
    """Every sample from the writes on (the chip silent before them)."""
    nes = NES(rom("board_mmc5_sound"), quiet=True, accuracy=accuracy)
    run_until_done(nes)
    nes.runFrame()
    nes.getAudio()
    ask_writes(nes, writes)
    taken = []
    for _ in range(frames):
        nes.runFrame()
        data = nes.getAudio()
        if data:
            taken.append(np.frombuffer(data, dtype="<i2"))
    return nes, np.concatenate(taken)


def test_mmc5_length_counter_runs_at_240_hz(rom):
    """Length index 0 loads 10; the chip's own clock takes one every
    1789773 / 240 CPU cycles, so the note lasts 9 to 10 of them from the
    write (the console's 120 Hz half frames would take twice as long), and
    $5015 then reads 0."""
    nes, samples = sounding_samples(rom, [(0x5015, 0x01), *mmc5_pulse(0, 0x9F, 0xFF, 0)])
    heard = int(np.count_nonzero(samples))
    shortest, longest = (n * MMC5_FRAME / CPU_CLOCK * SAMPLE_RATE for n in (9, 10))
    assert shortest - 2 <= heard <= longest + 2
    assert nes.cpuMem()[0x04E0] == 0


def test_mmc5_envelope_decays_at_240_hz(rom):
    """Envelope period 0, no loop: the volume falls 15, 14, ... 0 by one at
    every clock of the chip, each volume held for one clock (183.75
    samples) of half-duty pulse, centred on half of it."""
    _, samples = sounding_samples(rom, [(0x5015, 0x01), *mmc5_pulse(0, 0x80, 0xFF)])
    held = MMC5_FRAME / CPU_CLOCK * SAMPLE_RATE
    for volume in range(1, 16):
        count = int(np.count_nonzero(np.abs(np.abs(samples) - int(volume / 2 * STEP)) <= 1))
        assert count == pytest.approx(held, abs=2), volume
    assert samples[-100:].tolist() == [0] * 100


MMC5_STATUS_CASES = [
    (
        "both counting",
        [(0x5015, 0x03), *mmc5_pulse(0, 0x30, 0x100), *mmc5_pulse(1, 0x30, 0x100)],
        3,
    ),
    (
        "only pulse 2 enabled",
        [(0x5015, 0x02), *mmc5_pulse(0, 0x30, 0x100), *mmc5_pulse(1, 0x30, 0x100)],
        2,
    ),
    (
        "disabling ends the count",
        [(0x5015, 0x03), *mmc5_pulse(0, 0x30, 0x100), *mmc5_pulse(1, 0x30, 0x100), (0x5015, 0x02)],
        2,
    ),
    ("nothing loaded", [(0x5015, 0x03)], 0),
]


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
@pytest.mark.parametrize(
    "writes, status", [c[1:] for c in MMC5_STATUS_CASES], ids=[c[0] for c in MMC5_STATUS_CASES]
)
def test_mmc5_status_reads_the_length_counters(rom, accuracy, writes, status):
    """The program copies its $5015 read to $04E0 (halted counters: they
    hold)."""
    nes, _ = playing(rom, "board_mmc5_sound", writes, accuracy, blocks=1)
    assert nes.cpuMem()[0x04E0] == status


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
def test_mmc5_sound_goes_on_alike_from_a_snapshot(rom, accuracy):
    """A unit restored mid-note (envelopes decaying, the PCM set) hands out
    the same samples as the one the snapshot was taken of."""
    writes = [(0x5015, 0x03), *mmc5_pulse(0, 0x43, 0x123, 5), *mmc5_pulse(1, 0xA6, 0x2F0, 9)]
    writes += [(0x5011, 0x9A)]
    nes, _ = playing(rom, "board_mmc5_sound", writes, accuracy, blocks=1)
    nes.runFrame()
    twin = NES(rom("board_mmc5_sound"), quiet=True, accuracy=accuracy)
    twin.restore(nes.snapshot())
    for unit in (nes, twin):
        unit.getAudio()
    assert np.array_equal(take_blocks(nes, 4), take_blocks(twin, 4))


def test_mmc5_pulses_add(rom):
    """Volumes 6 and 4 at half duty, both of period $FF, started a few
    writes apart: both high 10 and both low 0 over a middle of 5 (+5, -5)
    for equal shares, one high alone 6 or 4 (+1, -1) for equal shares
    through the few cycles between the starts, and nothing else."""
    writes = [(0x5015, 0x03), *mmc5_pulse(0, 0xB6, 0xFF), *mmc5_pulse(1, 0xB4, 0xFF)]
    _, samples = playing(rom, "board_mmc5_sound", writes)
    both_high, both_low, first, second = shares(samples, [int(v * STEP) for v in (5, -5, 1, -1)])
    assert both_high + both_low + first + second == pytest.approx(1.0, abs=0.001)
    assert both_high == pytest.approx(both_low, abs=0.02)
    assert first == pytest.approx(second, abs=0.02)
    assert 0 < first < 0.1

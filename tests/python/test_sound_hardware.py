"""The hardware profile's sound: the console's non-linear mixer, with the
DMC's DAC always in it, and its output stage (high-passes at 90 Hz and
440 Hz, a low-pass at 14 kHz). Expected levels come from the mixer's
formulas and the filters' first-order gains."""

import numpy as np
import pytest
from test_sound import CPU_CLOCK, dominant, run_until_done

from vexilor import NES

SCALE = 55000  # the output of the mixer's full swing (0..1)


def pulse_mix(total):
    return 95.88 / (8128 / total + 100) if total else 0.0


def tnd_mix(t, n, d):
    return 159.79 / (1 / (t / 8227 + n / 12241 + d / 22638) + 100) if t or n or d else 0.0


def filter_gain(f, rate=44100):
    """The output stage's gain at f: two first-order high-passes and one
    first-order low-pass run at the sample rate, y = k (y' + x - x') with
    k = RC / (RC + dt) and y += k (x - y) with k = dt / (RC + dt), for
    RC = 1 / (2 pi fc)."""
    dt = 1 / rate
    z = np.exp(2j * np.pi * f / rate)
    gain = 1.0
    for fc in (90.0, 440.0):
        rc = 1 / (2 * np.pi * fc)
        k = rc / (rc + dt)
        gain *= k * (1 - 1 / z) / (1 - k / z)
    rc = 1 / (2 * np.pi * 14000.0)
    k = dt / (rc + dt)
    gain *= k / (1 - (1 - k) / z)
    return abs(gain)


def blocks_while(nes, flag, value, count):
    """`count` blocks taken while CPU memory at `flag` holds `value` (the
    first one after it does is dropped: it may hold the time before)."""
    blocks, first = [], True
    for _ in range(60 * 10):
        if len(blocks) == count:
            return np.concatenate(blocks).astype(np.float64)
        nes.runFrame()
        data = nes.getAudio()
        if data and nes.cpuMem()[flag] == value:
            if not first:
                blocks.append(np.frombuffer(data, dtype="<i2"))
            first = False
    pytest.fail("the cartridge did not reach the expected point")


def test_dac_writes_play_with_the_dmc_off(rom):
    """$4011 written in a timed loop with $4015 = $01 plays a square wave of
    the DAC's full swing: 1789773 / 2017 CPU cycles = 887.3 Hz."""
    expected_f = CPU_CLOCK / 2017
    heard = {}
    for accuracy in ("standard", "hardware"):
        nes = NES(rom("apu_dac_pcm"), accuracy=accuracy)
        run_until_done(nes)
        samples = blocks_while(nes, 0x6100, 0xA5, 8)
        heard[accuracy] = samples
    # The standard profile hears no DMC switched off in $4015.
    assert np.all(heard["standard"] == heard["standard"][0])
    f, amplitude = dominant(heard["hardware"])
    assert f == pytest.approx(expected_f, rel=1e-3)
    # A square wave between levels 0 and 127 of the DAC: its fundamental is
    # 4 / pi x half the swing, through the filters (the mixer's table
    # follows the formula to within 3%).
    swing = tnd_mix(0, 0, 127) * SCALE
    assert amplitude == pytest.approx(4 / np.pi * swing / 2 * filter_gain(f), rel=0.03)
    # The high-passes centre it on 0.
    assert abs(heard["hardware"].mean()) < 0.02 * swing


@pytest.mark.parametrize(
    "accuracy, ratio",
    [
        # Linear: pulse 1's tone keeps its level.
        ("standard", 1.0),
        # One curve for both pulses: while pulse 2 (half duty, a tone of its
        # own) is high, pulse 1 swings f(30) - f(15) instead of f(15) - f(0);
        # on average (f(30) - f(0)) / 2 against f(15).
        ("hardware", pulse_mix(30) / (2 * pulse_mix(15))),
    ],
)
def test_two_pulses_share_the_mixer_curve(rom, accuracy, ratio):
    nes = NES(rom("apu_two_pulses"), accuracy=accuracy)
    run_until_done(nes)
    alone = blocks_while(nes, 0x6000, 0, 8)
    both = blocks_while(nes, 0x6000, 1, 8)
    f1 = CPU_CLOCK / (16 * (0x0FD + 1))
    f, a_alone = dominant(alone)
    assert f == pytest.approx(f1, rel=1e-3)
    # Pulse 1's tone in the pair: its bin in a Hann-windowed spectrum.
    n = np.arange(len(both))
    window = np.hanning(len(both))
    x = (both - both.mean()) * window
    a_both = 2 * abs(np.sum(x * np.exp(-2j * np.pi * f * n / 44100))) / window.sum()
    assert a_both / a_alone == pytest.approx(ratio, abs=0.03)
    if accuracy == "hardware":
        # Both pulses at full volume are less than twice one (0.2585 < 2 x 0.1494).
        assert pulse_mix(30) < 2 * pulse_mix(15)
        assert a_alone == pytest.approx(
            4 / np.pi * pulse_mix(15) * SCALE / 2 * filter_gain(f1), rel=0.02
        )


def alias_frequencies(f, rate=44100, below=10000, harmonics=41):
    """Where the odd harmonics of a half-duty square wave at f land when
    sampled at `rate`: k f folded into 0..rate / 2."""
    folded = []
    for k in range(3, harmonics + 1, 2):
        g = (k * f) % rate
        g = min(g, rate - g)
        if 20 < g < below:
            folded.append(g)
    return folded


def test_high_pulse_does_not_fold_back(rom):
    """A 12,429 Hz pulse: point sampling (the standard profile) puts its
    harmonics' images at audible frequencies (6,813 Hz is the third's); the
    hardware profile's band-limited steps leave them far below the tone."""
    f = CPU_CLOCK / (16 * 9)
    aliases = alias_frequencies(f)
    assert min(abs(a - 6813) for a in aliases) < 1  # 44,100 - 3 f
    ratio = {}
    for accuracy in ("standard", "hardware"):
        nes = NES(rom("apu_high_pulse"), accuracy=accuracy)
        run_until_done(nes)
        x = blocks_while(nes, 0x6100, 0xA5, 16)
        x = x - x.mean()
        window = np.blackman(len(x))
        power = np.abs(np.fft.rfft(x * window)) ** 2
        bins = np.fft.rfftfreq(len(x), 1 / 44100)

        def energy(g):
            return power[np.abs(bins - g) <= 15].sum()

        ratio[accuracy] = sum(energy(a) for a in aliases) / energy(f)
    # Point sampling: the third harmonic alone is a ninth of the tone's
    # amplitude (-19 dB), the images together more.
    assert 10 * np.log10(ratio["standard"]) > -20
    # Band-limited: the images sit at the level of the step positions'
    # rounding (64 between two samples) and the step's stopband.
    assert 10 * np.log10(ratio["hardware"]) < -35
    assert 10 * np.log10(ratio["hardware"] / ratio["standard"]) < -25


def tone_at(samples, f, rate=44100):
    """The amplitude of the sinusoid at f in a Hann-windowed spectrum."""
    n = np.arange(len(samples))
    window = np.hanning(len(samples))
    x = (samples - samples.mean()) * window
    return 2 * abs(np.sum(x * np.exp(-2j * np.pi * f * n / rate))) / window.sum()


def test_dac_cancels_a_pulse_tone(rom):
    """Pulse 1 (period $0FF, half duty, volume 15) against $4011 = 24 / 0 in
    antiphase, with the DMC off, at 8 phases one duty step apart: on the
    console the DAC's square wave takes the tone away at one of them (its
    step on the mixer's curve is 2.5% over the pulse's), doubles it 4 steps
    from there. Ratios are of the tone's amplitude with the DAC over alone."""
    f = CPU_CLOCK / (16 * (0x0FF + 1))
    # The DAC's step against the pulse's, on their curves.
    r = tnd_mix(0, 0, 24) / pulse_mix(15)
    assert r == pytest.approx(1.025, abs=0.001)
    ratios = {}
    for accuracy in ("standard", "hardware"):
        nes = NES(rom("apu_dac_cancel"), accuracy=accuracy)
        run_until_done(nes)
        alone = tone_at(blocks_while(nes, 0x6000, 0, 8), f)
        ratios[accuracy] = np.array(
            [tone_at(blocks_while(nes, 0x6000, 1 + k, 8), f) / alone for k in range(8)]
        )
    # Without the DMC in $4015 the standard profile hears no DAC.
    assert ratios["standard"] == pytest.approx(np.ones(8), abs=0.01)
    heard = ratios["hardware"]
    best = int(np.argmin(heard))
    # The $4003 write starts the pulse's duty sequence from its first step,
    # as on the console, so the cartridge's phase 0 is the one that meets
    # the pulse's low half; there only the levels' mismatch is left (the
    # mixer's table is within a few percent of the curve).
    assert best == 0
    assert 20 * np.log10(heard[best]) < -20
    assert heard[best] == pytest.approx(r - 1, abs=0.04)
    # A step off either way, the DAC's fundamental turns by 45 degrees:
    # |1 - r e^(i pi / 4)| both sides, alike if the writes land on their
    # cycles; in phase, 4 steps off, the tone and the DAC add up.
    early, late = heard[(best - 1) % 8], heard[(best + 1) % 8]
    assert early == pytest.approx(abs(1 - r * np.exp(1j * np.pi / 4)), rel=0.05)
    assert abs(early - late) < 0.01
    assert heard[(best + 4) % 8] == pytest.approx(1 + r, rel=0.03)

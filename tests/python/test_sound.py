"""The sound as the host takes it: "getAudio" blocks of 1024 signed 16-bit
samples at 44100 per second, from test cartridges that hold one note. The
spectrum must peak where the console's period formula puts the note, with the
amplitude the mixer gives."""

import numpy as np
import pytest

from vexilor import NES

DONE, DONE_MARK = 0x6100, 0xA5
CPU_CLOCK = 1789773
SAMPLE_RATE = 44100
BLOCK = 1024


def run_until_done(nes, max_frames=60):
    for _ in range(max_frames):
        if nes.cpuMem()[DONE] == DONE_MARK:
            return
        nes.runFrame()
    pytest.fail("the test cartridge did not finish")


def take_blocks(nes, count):
    """Runs frame by frame and takes every block: a frame (about 735
    samples) is shorter than a block, so asking once per frame misses none.
    The first block taken may still hold the time before the note."""
    blocks = []
    first = True
    for _ in range(60 * 10):
        if len(blocks) == count:
            break
        nes.runFrame()
        data = nes.getAudio()
        if data:
            assert len(data) == 2 * BLOCK
            if not first:
                blocks.append(np.frombuffer(data, dtype="<i2"))
            first = False
    assert len(blocks) == count
    return np.concatenate(blocks).astype(np.float64)


def dominant(samples):
    """Strongest frequency of the samples and the amplitude of the sinusoid
    there: the largest bin of a Hann-windowed FFT, refined to 1/100 bin."""
    x = samples - samples.mean()
    window = np.hanning(len(x))
    xw = x * window
    spectrum = np.abs(np.fft.rfft(xw))
    spectrum[0] = 0
    k = int(np.argmax(spectrum))
    bin_width = SAMPLE_RATE / len(x)
    n = np.arange(len(x))
    best_f, best_a = 0.0, 0.0
    for f in (k + np.arange(-100, 101) / 100.0) * bin_width:
        a = 2 * abs(np.sum(xw * np.exp(-2j * np.pi * f * n / SAMPLE_RATE))) / window.sum()
        if a > best_a:
            best_f, best_a = f, a
    return best_f, best_a


def test_no_block_before_the_first_sample(rom):
    nes = NES(rom("apu_pulse"))
    assert nes.getAudio() == b""


def test_a_block_is_handed_out_once(rom):
    nes = NES(rom("apu_pulse"))
    nes.runFrame()  # about 735 samples: the first hands over the all-zero block
    first = nes.getAudio()
    assert first == bytes(2 * BLOCK)
    assert nes.getAudio() == b""


def test_pulse_note(rom):
    nes = NES(rom("apu_pulse"))
    run_until_done(nes)
    samples = take_blocks(nes, 16)
    # Constant volume 15 at half duty: the mixer gives +-0.00752 x 15 x 32767.
    assert set(np.unique(samples)) == {-3696.0, 3696.0}
    f, amplitude = dominant(samples)
    expected = CPU_CLOCK / (16 * (0x0FD + 1))  # 440.4 Hz
    assert f == pytest.approx(expected, rel=1e-3)
    # A square wave of height A has a fundamental of 4A / pi.
    assert amplitude == pytest.approx(4 * 3696 / np.pi, rel=0.03)


def test_triangle_note(rom):
    nes = NES(rom("apu_triangle"))
    run_until_done(nes)
    samples = take_blocks(nes, 16)
    # Levels (n - 7.5) x 2 for n = 0..15 through the weight 0.00851.
    assert samples.max() == 4182 and samples.min() == -4182
    f, _ = dominant(samples)
    expected = CPU_CLOCK / (32 * (0x0A0 + 1))  # 347.4 Hz
    assert f == pytest.approx(expected, rel=1e-3)


def test_dmc_loop(rom):
    nes = NES(rom("apu_dmc"))
    run_until_done(nes)
    assert nes.cpuMem()[0x6000] == 1  # one interrupt for the one-byte sample
    samples = take_blocks(nes, 16)
    # Levels 64..72: 0 up to 0.00335 x 16 x 32767.
    assert samples.min() == 0 and samples.max() == 1756
    f, _ = dominant(samples)
    expected = CPU_CLOCK / (8 * 428)  # one $0F byte per period at rate 428
    assert f == pytest.approx(expected, rel=1e-3)

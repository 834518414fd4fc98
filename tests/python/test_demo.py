"""The demo cartridge: its shipped image is its source assembled, and it
shows and plays what it is written to."""

import pathlib
import shutil
import subprocess

import numpy as np
import pytest

import vexilor

ROOT = pathlib.Path(__file__).resolve().parents[2]
SHIPPED = pathlib.Path(vexilor.__file__).parent / "data" / "demo.nes"

START = [False, False, False, True, False, False, False, False]
NOTHING = [False] * 8


def test_shipped_image_is_the_assembled_source(tmp_path):
    if shutil.which("ca65") is None or shutil.which("ld65") is None:
        pytest.skip("cc65 (ca65, ld65) is not installed")
    obj, image = tmp_path / "demo.o", tmp_path / "demo.nes"
    subprocess.run(["ca65", str(ROOT / "demo" / "demo.s"), "-o", str(obj)], check=True)
    subprocess.run(
        ["ld65", "-C", str(ROOT / "demo" / "demo.cfg"), "-o", str(image), str(obj)], check=True
    )
    built = image.read_bytes()
    assert len(built) == 16 + 32768 + 8192
    assert built == SHIPPED.read_bytes(), (
        "vexilor/data/demo.nes is stale: rebuild it (demo/README.md)"
    )
    assert (ROOT / "vexilor" / "data" / "demo.nes").read_bytes() == built


def nametable_text(nes, row, col, length, base=0x2000):
    start = base + row * 32 + col
    return bytes(nes.ppuMem()[start : start + length]).decode("ascii")


@pytest.fixture
def demo():
    nes = vexilor.NES(str(SHIPPED))
    pad = vexilor.Controller()
    nes.setController(pad, 0)
    return nes, pad


def run(nes, frames):
    for _ in range(frames):
        nes.runFrame()


def test_title_then_play_screen(demo):
    nes, pad = demo
    run(nes, 20)
    assert nametable_text(nes, 19, 10, 11) == "PRESS START"
    ctrl = nes.cpuMem()[0x2000]
    assert ctrl & 0x80 and not ctrl & 0x20  # NMI on, 8x8 sprites on the title
    oam = nes.OAM()
    assert all(0x20 <= tile <= 0x23 for tile in oam[1:32:4])  # eight twinkling stars
    assert oam[33] in (0x02, 0x06) and oam[32] == 127  # the walker, top-left quarter

    pad.updateInputs(START)
    run(nes, 4)
    pad.updateInputs(NOTHING)
    run(nes, 10)
    assert nametable_text(nes, 1, 5, 22) == "VEXILOR DEMO CARTRIDGE"
    assert nes.cpuMem()[0x2000] & 0x20  # 8x16 sprites
    oam = nes.OAM()
    assert (oam[0], oam[1], oam[2] & 0x20) == (31, 0x01, 0x20)  # sprite 0, behind the status line


def test_status_bar_stays_while_the_landscape_scrolls(demo):
    nes, pad = demo
    run(nes, 10)
    pad.updateInputs(START)
    run(nes, 4)
    pad.updateInputs(NOTHING)
    run(nes, 20)
    before = np.array(nes.getImg())
    run(nes, 5)
    after = np.array(nes.getImg())
    # The title line of the status bar (rows 8-15) does not move.
    assert np.array_equal(before[8:16], after[8:16])
    # The earth below the grass (rows 200-215, no sprites there) moved five
    # pixels to the left: one pixel a frame.
    assert np.array_equal(after[200:216, :-5], before[200:216, 5:])
    assert not np.array_equal(after[200:216], before[200:216])


def test_music_uses_every_channel(demo):
    nes, _ = demo
    written = {reg: set() for reg in (0x4003, 0x4007, 0x400B, 0x400F, 0x4015)}
    blocks = []
    for _ in range(240):  # four bars
        nes.runFrame()
        for reg in written:
            written[reg].add(int(nes.cpuMem()[reg]))
        block = nes.getAudio()
        if block:
            blocks.append(block)
    assert all(len(values) > 1 or 0 not in values for values in written.values())
    assert 0x1F in written[0x4015]  # the DMC drum starts
    assert nes.cpuMem()[0x4013] == 20 and nes.cpuMem()[0x4010] == 0x0D
    samples = np.frombuffer(b"".join(blocks), dtype="<i2").astype(float)
    # The first note: C5 (523.25 Hz) on pulse 1 over C4 on pulse 2.
    window = samples[1024 + 2048 : 1024 + 2048 + 2048]
    spectrum = np.abs(np.fft.rfft(window * np.hanning(window.size)))
    freqs = np.fft.rfftfreq(window.size, 1 / 44100)
    band = (freqs > 400) & (freqs < 700)
    assert freqs[band][np.argmax(spectrum[band])] == pytest.approx(523.25, rel=0.03)


def test_the_game_ends_after_thirty_seconds_and_start_plays_again(demo):
    nes, pad = demo
    mem = nes.cpuMem()  # $00 scene, $01-$03 coins, $04-$06 seconds left

    def frames_until_scene(scene, limit):
        for frame in range(1, limit + 1):
            before = list(mem[4:7])
            nes.runFrame()
            if mem[0] == scene:
                return frame, before
        raise AssertionError(f"scene {scene} not reached in {limit} frames")

    run(nes, 10)
    pad.updateInputs(START)
    frames_until_scene(1, 5)
    pad.updateInputs(NOTHING)
    assert list(mem[1:7]) == [0, 0, 0, 0, 3, 0]
    frames, timer_before = frames_until_scene(2, 2000)
    assert abs(frames - 30 * 60) <= 1 and timer_before == [0, 0, 1]
    assert list(mem[4:7]) == [0, 0, 0]
    run(nes, 1)
    assert nametable_text(nes, 1, 5, 22) == "GAME OVER! PRESS START"
    held = np.array(nes.getImg())
    run(nes, 10)
    assert np.array_equal(np.array(nes.getImg()), held)  # the picture holds
    pad.updateInputs(START)
    frames_until_scene(1, 5)
    assert list(mem[1:7]) == [0, 0, 0, 0, 3, 0]

"""Determinism: the same image and the same input script give byte-identical
pictures, sound and memories, whichever way the unit is built or stepped,
and whatever other units do in the same process."""

import hashlib
import pathlib
import random
import threading

import pytest

import vexilor
from vexilor import NES, Controller

DEMO = str(pathlib.Path(vexilor.__file__).parent / "data" / "demo.nes")
FRAMES = 150


def script(seed):
    """Buttons of both pads for every frame: Start pressed a few times early
    (so the demo leaves its title screen), then random presses."""
    rng = random.Random(seed)
    frames = []
    for f in range(FRAMES):
        one = [rng.random() < 0.3 for _ in range(8)]
        two = [rng.random() < 0.3 for _ in range(8)]
        if f < 40:
            one = [False] * 8
            one[3] = f % 10 < 3  # Start
        frames.append((one, two))
    return frames


def observe(nes):
    """Everything the host can see after a frame, as bytes."""
    return (
        bytes(nes.getImg()),
        nes.getAudio(),
        bytes(nes.cpuMem()),
        bytes(nes.ppuMem()),
        bytes(nes.OAM()),
        nes.frameCount(),
        nes.cycleCount(),
    )


class Driver:
    """A unit with two pads that plays an input script."""

    def __init__(self, nes):
        self.nes = nes
        self.pads = Controller(), Controller()
        nes.setController(self.pads[0], 0)
        nes.setController(self.pads[1], 1)

    def press(self, buttons):
        for pad, state in zip(self.pads, buttons):
            pad.updateInputs(state)

    def frame(self, buttons):
        self.press(buttons)
        self.nes.runFrame()
        return observe(self.nes)


@pytest.mark.parametrize("image", ["demo", "board_mmc3_split", "apu_dmc", "board_ntdec"])
def test_two_units_play_the_same_script_identically(rom, image):
    path = DEMO if image == "demo" else rom(image)
    first = Driver(NES(path))
    with open(path, "rb") as f:  # built the other way
        second = Driver(NES(f))
    # A third unit with another cartridge steps between the second one's
    # frames: nothing may leak from unit to unit.
    other = Driver(NES(rom("board_mmc3_irq")))
    inputs = script(11)
    heard = 0
    for f, buttons in enumerate(inputs):
        a = first.frame(buttons)
        other.frame(inputs[-1 - f])
        b = second.frame(buttons)
        for name, x, y in zip(
            ("picture", "audio", "CPU memory", "PPU memory", "OAM", "frames", "cycles"), a, b
        ):
            assert x == y, f"{image}: {name} differs after frame {f + 1}"
        heard += bool(a[1])
    assert heard > 0  # sound blocks were compared too


def _digest(nes):
    h = hashlib.sha256()
    for part in observe(nes)[:5]:
        h.update(len(part).to_bytes(4, "little"))
        h.update(part)
    return h.hexdigest()


def _recorder(driver, inputs, frames, done):
    """A per-frame callable that records what the host sees at each frame
    boundary, then sets the buttons for the next frame; it stops the run
    thread after `frames` frames."""
    seen = []

    def callback():
        nes = driver.nes
        seen.append(_digest(nes))
        n = nes.frameCount()
        if n < frames:
            driver.press(inputs[n])
        else:
            nes.stop()
            done.set()

    driver.press(inputs[0])
    driver.nes.perFrame(callback)
    return seen


def test_run_thread_and_run_frame_step_identically():
    inputs = script(23)
    frames = 90
    # The clock speed sets where sound samples are taken, so both units get
    # the same one: three times the console's, to keep the paced run short.
    speed = 3 * 1_789_773
    stepped = Driver(NES(DEMO, CLOCK_SPEED=speed))
    by_hand = _recorder(stepped, inputs, frames, threading.Event())
    for _ in range(frames):
        stepped.nes.runFrame()

    threaded = Driver(NES(DEMO, CLOCK_SPEED=speed))
    done = threading.Event()
    on_thread = _recorder(threaded, inputs, frames, done)
    threaded.nes.start()
    assert done.wait(120)
    threaded.nes.stop()
    assert threaded.nes.frameCount() == frames
    assert on_thread == by_hand
    assert len(set(by_hand)) > frames // 2  # the picture and sound kept changing

"""In-memory snapshots ("snapshot", "restore") and frames in bulk
("runFrames"): a restored unit continues exactly as the original, refused
snapshots change nothing, and one unit is stepped by one thread at a time."""

import hashlib
import pathlib
import threading

import pytest

import vexilor

DEMO = str(pathlib.Path(vexilor.__file__).parent / "data" / "demo.nes")
START = [False, False, False, True, False, False, False, False]


def buttons(frame):
    """Start on frames 20-23 (the demo's play screen), then changing pads."""
    if 20 <= frame < 24:
        return START
    return [((frame // 5) * 7 + i * 3) % 4 == 0 for i in range(8)]


def play(nes, pad, first, count):
    """Runs `count` frames from frame number `first`; the digest of every
    picture and sound block on the way, and the state at the end."""
    seen = hashlib.sha256()
    for frame in range(first, first + count):
        pad.updateInputs(buttons(frame))
        nes.runFrame()
        seen.update(nes.getImg().tobytes())
        seen.update(nes.getAudio())
    return seen.hexdigest(), nes.snapshot()


@pytest.fixture(params=["demo", "board_mmc3_irq", "board_mmc1", "cpu_controller", "apu_dmc"])
def unit(request, rom):
    path = DEMO if request.param == "demo" else rom(request.param)
    nes = vexilor.NES(path)
    pad = vexilor.Controller()
    nes.setController(pad, 0)
    return nes, pad, path


def test_restore_then_continue_equals_continuing(unit):
    nes, pad, path = unit
    play(nes, pad, 0, 70)
    pad.updateInputs([True] * 8)  # the pad's buttons are the host's, not saved
    saved = nes.snapshot()
    first = play(nes, pad, 70, 60)
    nes.restore(saved)
    assert play(nes, pad, 70, 60) == first
    # Another unit of the same image continues the same way too.
    other = vexilor.NES(path)
    other_pad = vexilor.Controller()
    other.setController(other_pad, 0)
    other.restore(saved)
    assert play(other, other_pad, 70, 60) == first


def test_restore_brings_back_picture_counters_and_sound(unit):
    nes, pad, _ = unit
    play(nes, pad, 0, 40)
    picture, frames, cycles = nes.getImg().copy(), nes.frameCount(), nes.cycleCount()
    ram = nes.cpuMem().copy()
    saved = nes.snapshot()
    block = nes.getAudio()  # taken after the snapshot: it comes back
    play(nes, pad, 40, 25)
    nes.restore(saved)
    assert (nes.getImg() == picture).all()
    assert (nes.frameCount(), nes.cycleCount()) == (frames, cycles)
    assert (nes.cpuMem() == ram).all()
    assert nes.getAudio() == block


def test_snapshot_is_bytes_and_restore_takes_any_buffer():
    nes = vexilor.NES(DEMO)
    nes.runFrames(5)
    saved = nes.snapshot()
    assert isinstance(saved, bytes) and saved[:8] == b"VXLRSNAP"
    for form in (bytearray(saved), memoryview(saved)):
        nes.runFrames(3)
        nes.restore(form)
        assert nes.snapshot() == saved
    with pytest.raises(TypeError):
        nes.restore("not bytes")


def refused(nes, data, message):
    before = nes.snapshot()
    with pytest.raises(ValueError, match=message):
        nes.restore(data)
    assert nes.snapshot() == before


def test_refused_snapshots_change_nothing(rom):
    nes = vexilor.NES(DEMO)
    nes.runFrames(30)
    good = nes.snapshot()
    nes.runFrames(7)

    damaged = bytearray(good)
    damaged[len(good) // 2] ^= 0x10  # one bit in the middle of the state
    refused(nes, bytes(damaged), "damaged")
    refused(nes, good[:-1], "bytes long")
    refused(nes, good + b"\0", "bytes long")
    refused(nes, b"", "not a snapshot")
    refused(nes, b"XXXXXXXX" + good[8:], "not a snapshot")
    newer = bytearray(good)
    newer[8] += 1  # format version
    refused(nes, bytes(newer), "version")

    other = vexilor.NES(rom("board_mmc1"))
    refused(other, good, "another cartridge")
    refused(nes, other.snapshot(), "another cartridge")
    faster = vexilor.NES(DEMO, CLOCK_SPEED=2 * 1789773)
    refused(faster, good, "clock speed")


def test_run_frames_equals_run_frame_calls():
    stepped, bulk = vexilor.NES(DEMO), vexilor.NES(DEMO)
    calls = []
    bulk.perFrame(lambda: calls.append(bulk.frameCount()))
    for _ in range(50):
        stepped.runFrame()
    bulk.runFrames(50)
    assert calls == list(range(1, 51))
    assert bulk.frameCount() == stepped.frameCount() == 50
    assert bulk.snapshot() == stepped.snapshot()
    bulk.runFrames(0)
    assert bulk.frameCount() == 50
    with pytest.raises(ValueError):
        bulk.runFrames(-1)


def test_run_frames_lets_other_threads_run():
    # Without a per-frame callable, runFrames holds no interpreter lock:
    # another thread steps another unit meanwhile.
    busy, other = vexilor.NES(DEMO), vexilor.NES(DEMO)
    started = threading.Event()

    def work():
        started.set()
        busy.runFrames(3000)

    thread = threading.Thread(target=work)
    thread.start()
    started.wait()
    frames = 0
    while thread.is_alive():
        other.runFrame()
        frames += 1
    thread.join()
    assert busy.frameCount() == 3000
    assert frames >= 5


def test_a_unit_stepped_by_another_thread_refuses():
    nes = vexilor.NES(DEMO)
    inside, leave = threading.Event(), threading.Event()
    errors = []

    def callback():
        if not inside.is_set():
            inside.set()
            leave.wait(10)  # waits without the interpreter lock

    nes.perFrame(callback)
    thread = threading.Thread(target=lambda: nes.runFrames(3))
    thread.start()
    assert inside.wait(10)
    for call in (
        lambda: nes.runFrames(1),
        nes.runFrame,
        nes.snapshot,
        nes.start,
        lambda: nes.restore(b""),
    ):
        try:
            call()
        except RuntimeError as e:
            errors.append(str(e))
    leave.set()
    thread.join()
    assert len(errors) == 5, errors
    assert nes.frameCount() == 3
    # Once it is done, the unit is free again.
    nes.runFrames(1)
    assert nes.frameCount() == 4


def test_run_thread_and_run_frames_exclude_each_other():
    nes = vexilor.NES(DEMO, CLOCK_SPEED=1789773)
    nes.start()
    try:
        with pytest.raises(RuntimeError):
            nes.runFrames(1)
        with pytest.raises(RuntimeError):
            nes.snapshot()
    finally:
        nes.stop()
    nes.runFrames(2)


def test_snapshot_and_restore_inside_the_per_frame_callable():
    nes = vexilor.NES(DEMO)
    saved = {}

    def callback():
        if nes.frameCount() == 10:
            saved["state"] = nes.snapshot()
        elif nes.frameCount() == 20:
            nes.restore(saved["state"])

    nes.perFrame(callback)
    nes.runFrames(15)
    assert nes.frameCount() == 15
    nes.runFrames(5)  # frame 20's callable goes back to frame 10
    assert nes.frameCount() == 10


def test_an_error_in_the_callable_ends_run_frames_at_that_frame():
    nes, reference = vexilor.NES(DEMO), vexilor.NES(DEMO)

    def callback():
        if nes.frameCount() == 3:
            raise KeyError("stop here")

    nes.perFrame(callback)
    with pytest.raises(KeyError, match="stop here"):
        nes.runFrames(10)
    assert nes.frameCount() == 3
    # The unit goes on from where the error left it, as runFrame would.
    nes.perFrame(lambda: None)
    nes.runFrames(4)
    for _ in range(7):
        reference.runFrame()
    assert nes.snapshot() == reference.snapshot()


def test_snapshots_through_long_dark_spells_restore_and_continue(rom):
    # Rendering goes off mid-frame with eight sprites listed and stays off
    # for 200 frames at a time, while the sprites' X countdowns keep running.
    # A snapshot taken anywhere on the way restores, into another unit too,
    # which then continues exactly as the original.
    path = rom("ppu_dark_spell")
    nes, twin = vexilor.NES(path), vexilor.NES(path)
    for _ in range(70):
        twin.restore(nes.snapshot())
        for _ in range(6):
            nes.runFrame()
            twin.runFrame()
            assert (twin.getImg() == nes.getImg()).all()
            assert twin.getAudio() == nes.getAudio()
        assert twin.snapshot() == nes.snapshot()
    assert nes.cpuMem()[0x6000] == 2  # two dark spells of 200 frames ended


@pytest.mark.parametrize("compact", [False, True], ids=["full", "compact"])
def test_an_earlier_snapshot_restored_into_a_unit_further_on_continues_alike(rom, compact):
    # The cartridge waits on PPUSTATUS with BIT $2002: runFrame tries that
    # wait before the first instruction it runs, and the read catches the
    # PPU up to the start of the instruction before. That must be the
    # restored state's, not the one the unit ran 40 frames further.
    path = rom("board_mmc3_split")
    early, late = vexilor.NES(path, quiet=True), vexilor.NES(path, quiet=True)
    early.runFrame()
    late.runFrames(40)
    late.restore(early.snapshot(compact=compact))
    for _ in range(3):
        early.runFrame()
        late.runFrame()
        assert late.cycleCount() == early.cycleCount()
        assert late.snapshot() == early.snapshot()

"""The hardware profile's CPU as programs see it: the open bus, the dummy
read of an indexed load, the halting opcodes, and its frames and snapshots
(the cycle-by-cycle details are the C++ tests' test_cpu_cycle.cpp)."""

import hashlib
import pathlib

import vexilor

DEMO = str(pathlib.Path(vexilor.__file__).parent / "data" / "demo.nes")
START = [False, False, False, True, False, False, False, False]
RESULT, DONE, DONE_MARK = 0x6000, 0x6100, 0xA5


def run_until_done(nes, frames=60):
    memory = nes.cpuMem()
    for _ in range(frames):
        nes.runFrame()
        if memory[DONE] == DONE_MARK:
            return memory
    raise AssertionError("the program did not finish")


def test_undriven_addresses_and_the_dummy_read_of_an_indexed_load(rom):
    memory = run_until_done(vexilor.NES(rom("cpu_bus"), quiet=True, accuracy="hardware"))
    # The bus keeps the last byte on it: the high byte of each operand.
    assert memory[RESULT] == 0x40
    assert memory[RESULT + 1] == 0x55
    assert memory[RESULT + 2] == 0x40
    # With the vertical-blank flag raised, LDA $20F2,X (X = $10) reads
    # $2002 before $2102: the first read clears the flag the second returns.
    assert memory[RESULT + 3] & 0x80 == 0
    assert memory[RESULT + 4] & 0x80 == 0x80  # a plain read in the next NMI sees it


def test_a_halting_opcode_stops_the_cpu_until_reset_while_frames_go_on(rom):
    nes = vexilor.NES(rom("cpu_halt"), quiet=True, accuracy="hardware")
    memory = nes.cpuMem()
    nes.runFrames(5)
    assert nes.frameCount() == 5
    assert (memory[0x10], memory[0x11]) == (1, 0)  # one pass, no NMI taken
    cycles = nes.cycleCount()
    nes.runFrame()
    assert 29000 < nes.cycleCount() - cycles < 30000  # a frame of time went on
    nes.reset()
    nes.runFrames(3)
    assert (memory[0x10], memory[0x11]) == (2, 0)
    # A snapshot of the stopped CPU restores stopped.
    twin = vexilor.NES(rom("cpu_halt"), quiet=True, accuracy="hardware")
    twin.restore(nes.snapshot())
    twin.runFrames(2)
    assert (twin.cpuMem()[0x10], twin.cpuMem()[0x11]) == (2, 0)


def play(nes, pad, first, count):
    """Runs `count` frames from frame number `first`, Start held on frames
    20-23; the digest of every picture and sound block on the way."""
    seen = hashlib.sha256()
    for frame in range(first, first + count):
        pad.updateInputs(START if 20 <= frame < 24 else [False] * 8)
        nes.runFrame()
        seen.update(nes.getImg().tobytes())
        seen.update(nes.getAudio())
    return seen.hexdigest(), nes.snapshot()


def hardware_demo():
    nes = vexilor.NES(DEMO, quiet=True, accuracy="hardware")
    pad = vexilor.Controller()
    nes.setController(pad, 0)
    return nes, pad


def test_restore_then_continue_equals_continuing():
    # The demo's play screen: NMIs, sprite DMA every frame, DMC drums (their
    # sample bytes fetched by DMA), the status bar's $2002 polling.
    nes, pad = hardware_demo()
    play(nes, pad, 0, 150)
    saved = nes.snapshot()
    first = play(nes, pad, 150, 40)
    other, other_pad = hardware_demo()
    other.restore(saved)
    assert play(other, other_pad, 150, 40) == first


def test_run_frames_equals_run_frame_calls():
    stepped, bulk = (
        vexilor.NES(DEMO, quiet=True, accuracy="hardware"),
        vexilor.NES(DEMO, quiet=True, accuracy="hardware"),
    )
    calls = []
    bulk.perFrame(lambda: calls.append(bulk.frameCount()))
    for _ in range(40):
        stepped.runFrame()
    bulk.runFrames(40)
    assert calls == list(range(1, 41))
    assert bulk.snapshot() == stepped.snapshot()


def test_the_per_frame_callable_runs_between_instructions():
    # A snapshot taken in the callable restores into a unit that continues
    # exactly as the original: the CPU was between two instructions.
    nes = vexilor.NES(DEMO, quiet=True, accuracy="hardware")
    saved = {}

    def callback():
        if nes.frameCount() == 10:
            saved["state"] = nes.snapshot()
        elif nes.frameCount() == 20:
            nes.restore(saved["state"])

    nes.perFrame(callback)
    nes.runFrames(15)
    after_15 = nes.snapshot()
    nes.runFrames(5)  # frame 20's callable goes back to frame 10
    assert nes.frameCount() == 10
    nes.runFrames(5)
    assert nes.snapshot() == after_15
    twin = vexilor.NES(DEMO, quiet=True, accuracy="hardware")
    twin.restore(saved["state"])
    twin.runFrames(5)
    assert twin.snapshot() == after_15


def test_an_error_in_the_callable_ends_run_frames_at_that_frame():
    nes = vexilor.NES(DEMO, quiet=True, accuracy="hardware")
    reference = vexilor.NES(DEMO, quiet=True, accuracy="hardware")

    def callback():
        if nes.frameCount() == 3:
            raise KeyError("stop here")

    nes.perFrame(callback)
    try:
        nes.runFrames(10)
    except KeyError:
        pass
    assert nes.frameCount() == 3
    nes.perFrame(lambda: None)
    nes.runFrames(4)
    for _ in range(7):
        reference.runFrame()
    assert nes.snapshot() == reference.snapshot()

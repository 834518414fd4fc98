"""Compact snapshots ("snapshot(compact=True)"): a unit restored from one
continues exactly as the original, on every board and in both profiles,
from a frame boundary or from inside a frame; refused ones change nothing."""

import pathlib

import pytest

import vexilor

DEMO = str(pathlib.Path(vexilor.__file__).parent / "data" / "demo.nes")
ROMS = pathlib.Path(__file__).parent.parent / "roms"
BOARD_CARTRIDGES = sorted(p.stem for p in ROMS.glob("board_*.s"))
KIB = 1024


def mapper_of(path):
    header = pathlib.Path(path).read_bytes()[:16]
    return header[6] >> 4 | header[7] & 0xF0


def pads(frame):
    """Start on frames 20-23 (the demo's play screen), then changing pads."""
    if 20 <= frame < 24:
        return [i == 3 for i in range(8)]
    return [((frame // 5) * 7 + i * 3) % 4 == 0 for i in range(8)]


def unit(path, accuracy):
    nes = vexilor.NES(path, quiet=True, accuracy=accuracy)
    pad = vexilor.Controller()
    nes.setController(pad, 0)
    return nes, pad


def run(nes, pad, first, count):
    """Frames `first` .. `first + count - 1`: each frame's picture and sound."""
    seen = []
    for frame in range(first, first + count):
        pad.updateInputs(pads(frame))
        nes.runFrame()
        seen.append((nes.getImg().tobytes(), nes.getAudio()))
    return seen


def continues_alike(path, accuracy, frames, mid_frame, other_frames):
    """Runs `frames` frames (and into the next one to a dot of the drawn
    part when `mid_frame`), takes a compact snapshot, and restores it into a
    unit that ran `other_frames` frames (another bank selection, other
    memory, another picture): both go on alike, picture and sound frame by
    frame, and after two frames in every byte of the state."""
    nes, pad = unit(path, accuracy)
    run(nes, pad, 0, frames)
    if mid_frame:
        nes.runUntil(117, 200)
    saved = nes.snapshot(compact=True)
    ahead = run(nes, pad, frames, 4)
    other, other_pad = unit(path, accuracy)
    run(other, other_pad, 0, other_frames)
    other.restore(saved)
    assert run(other, other_pad, frames, 4) == ahead
    assert other.snapshot() == nes.snapshot()


def test_the_board_cartridges_cover_every_board(rom):
    covered = {mapper_of(rom(name)) for name in BOARD_CARTRIDGES} | {mapper_of(DEMO)}
    assert covered >= set(vexilor.boards())


@pytest.mark.parametrize("accuracy", ["standard", "hardware"])
@pytest.mark.parametrize("mid_frame", [False, True], ids=["boundary", "mid-frame"])
@pytest.mark.parametrize("name", ["demo"] + BOARD_CARTRIDGES)
def test_restored_compact_snapshot_continues_as_the_original(rom, name, accuracy, mid_frame):
    # The cartridges switch their banks in their first frames: a snapshot
    # from then goes into a unit long past them, and one from long after
    # into a unit just switched on.
    path = DEMO if name == "demo" else rom(name)
    continues_alike(path, accuracy, 0, mid_frame, 40)
    continues_alike(path, accuracy, 40, mid_frame, 0)


@pytest.mark.parametrize("name", ["board_mmc1", "board_mmc3", "board_fme7", "board_unrom512"])
def test_compact_snapshot_after_a_full_restore_names_the_banks_restored(rom, name):
    # A full snapshot brings the windows' bytes of another bank selection;
    # the compact snapshot taken after it must name those banks.
    path = rom(name)
    early, pad = unit(path, "standard")  # at power-on: before any bank switch
    full = early.snapshot()
    late, late_pad = unit(path, "standard")
    run(late, late_pad, 0, 30)
    late.snapshot(compact=True)  # the unit's own bank notes, for its own banks
    late.restore(full)
    compact = late.snapshot(compact=True)
    twin, twin_pad = unit(path, "standard")
    run(twin, twin_pad, 0, 12)
    twin.restore(compact)
    assert run(twin, twin_pad, 0, 3) == run(early, pad, 0, 3)
    assert twin.snapshot() == early.snapshot()


def test_compact_snapshot_of_the_demo_is_small():
    # CHR ROM and no cartridge RAM: at most 16 KiB at the frame boundaries,
    # against over 300 KB for the full one.
    nes, pad = unit(DEMO, "standard")
    sizes = []
    for frame in range(0, 120, 7):
        run(nes, pad, frame, 7)
        sizes.append(len(nes.snapshot(compact=True)))
        nes.runUntil(100, 50)
        sizes.append(len(nes.snapshot(compact=True)))
    assert max(sizes[::2]) <= 16 * KIB
    # Inside the drawn part it carries the rows drawn so far (lines 0-100).
    assert all(mid - KIB * 101 <= 16 * KIB for mid in sizes[1::2])
    assert len(nes.snapshot()) > 300_000


def test_a_block_the_host_has_not_taken_comes_back():
    nes, _ = unit(DEMO, "standard")
    nes.runFrames(10)  # blocks finished, none taken
    saved = nes.snapshot(compact=True)
    block = nes.getAudio()
    assert block
    nes.runFrames(3)
    nes.getAudio()
    nes.restore(saved)
    assert nes.getAudio() == block


def refused(nes, data, message):
    before = nes.snapshot()
    with pytest.raises(ValueError, match=message):
        nes.restore(data)
    assert nes.snapshot() == before


def test_refused_compact_snapshots_change_nothing(rom):
    nes, pad = unit(DEMO, "standard")
    run(nes, pad, 0, 30)
    good = nes.snapshot(compact=True)
    assert good[:8] == b"VXLRCMPT"
    run(nes, pad, 30, 5)
    for at in (40, 100, len(good) // 2, len(good) - 1):
        damaged = bytearray(good)
        damaged[at] ^= 0x10
        refused(nes, bytes(damaged), "damaged")
    refused(nes, good[:-1], "bytes long")
    refused(nes, good + b"\0", "bytes long")
    refused(nes, good[:40], "bytes long")
    newer = bytearray(good)
    newer[8] += 1  # format version
    refused(nes, bytes(newer), "version")
    other, _ = unit(rom("board_mmc1"), "standard")
    refused(other, good, "another cartridge")
    refused(nes, other.snapshot(compact=True), "another cartridge")
    hardware, _ = unit(DEMO, "hardware")
    refused(hardware, good, "profile")
    faster = vexilor.NES(DEMO, quiet=True, CLOCK_SPEED=2 * 1789773)
    refused(faster, good, "clock speed")
    # The full form's header is not the compact one's.
    full = bytearray(nes.snapshot())
    full[:8] = b"VXLRCMPT"
    refused(nes, bytes(full), "version")


def test_compact_snapshot_keyword_and_buffers():
    nes, _ = unit(DEMO, "standard")
    nes.runFrames(5)
    saved = nes.snapshot(compact=True)
    assert isinstance(saved, bytes)
    assert nes.snapshot(False) == nes.snapshot()
    for form in (bytearray(saved), memoryview(saved)):
        nes.runFrames(3)
        nes.restore(form)
        assert nes.snapshot(compact=True) == saved


def test_compact_snapshot_after_loading_a_save_state_names_its_banks(rom):
    # A save state brings the windows' bytes of the bank selection it was
    # saved with; the compact snapshot taken after loading it names those.
    path = rom("board_mmc3")
    saver, _ = unit(path, "standard")  # at power-on: before any bank switch
    saver.saveState(57)
    loader, loader_pad = unit(path, "standard")
    run(loader, loader_pad, 0, 30)
    loader.snapshot(compact=True)  # the unit's own bank notes, for its own banks
    assert loader.loadState(57) is True
    compact = loader.snapshot(compact=True)
    twin, twin_pad = unit(path, "standard")
    twin.restore(compact)
    assert run(twin, twin_pad, 0, 3) == run(loader, loader_pad, 0, 3)
    assert twin.snapshot() == loader.snapshot()

"""Behaviour fingerprint: the demo and every test cartridge run for a few
hundred frames with scripted input; a digest of every frame, every audio
block and the final memories must equal the values recorded in
fingerprint.json. Any change to what the console computes (a speed-up that
is not exact, for instance) shows up here, with the frame span where it
first appears.

After a deliberate change of behaviour or of a cartridge, record again:

    python3 tests/python/test_fingerprint.py --record
"""

import hashlib
import json
import pathlib
import subprocess
import sys
import tempfile

import vexilor

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
RECORD = HERE / "fingerprint.json"
DEMO = pathlib.Path(vexilor.__file__).parent / "data" / "demo.nes"
CHECKPOINT = 50  # frames between recorded running digests

# Frames per cartridge: the demo long enough to reach its play screen and
# music with the scripted input, the test programs long enough to finish
# and idle with rendering in whatever state they leave it.
DEMO_FRAMES = 400
TEST_FRAMES = 150


def buttons(frame, port):
    """Scripted input: a new pseudo-random button set every 8 frames (Start
    pressed on the demo's title at frame 20), different for each port."""
    if port == 0 and 20 <= frame < 24:
        return [False, False, False, True, False, False, False, False]
    x = ((frame // 8) * 2654435761 + port * 40503) & 0xFFFFFFFF
    x ^= x >> 13
    pressed = (x * 2246822519) >> 24 & 0xFF
    if port == 0:
        pressed &= 0xF3  # keep Select and Start for the script above
    return [bool(pressed >> i & 1) for i in range(8)]


def digest(data):
    return hashlib.blake2b(data, digest_size=8).hexdigest()


def fingerprint(path, frames):
    """Runs `path` for `frames` frames; returns the digests to compare."""
    nes = vexilor.NES(str(path))
    pads = [vexilor.Controller(), vexilor.Controller()]
    for port, pad in enumerate(pads):
        nes.setController(pad, port)
    picture = hashlib.blake2b(digest_size=8)
    sound = hashlib.blake2b(digest_size=8)
    checkpoints, blocks = [], 0
    for frame in range(frames):
        for port, pad in enumerate(pads):
            pad.updateInputs(buttons(frame, port))
        nes.runFrame()
        picture.update(nes.getImg().tobytes())
        block = nes.getAudio()
        if block:
            sound.update(block)
            blocks += 1
        if (frame + 1) % CHECKPOINT == 0 or frame + 1 == frames:
            checkpoints.append(picture.hexdigest())
    return {
        "image": hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()[:16],
        "frames": checkpoints,
        "audio": [blocks, sound.hexdigest()],
        "cpu": digest(nes.cpuMem().tobytes()),
        "ppu": digest(nes.ppuMem().tobytes()),
        "oam": digest(nes.OAM().tobytes()),
        "cycles": nes.cycleCount(),
        "frame_count": nes.frameCount(),
    }


def cartridges(rom_dir):
    """(name, path, frames) of the demo and every assembled test cartridge."""
    out = [("demo", DEMO, DEMO_FRAMES)]
    for source in sorted((ROOT / "tests" / "roms").glob("*.s")):
        out.append((source.stem, pathlib.Path(rom_dir) / f"{source.stem}.nes", TEST_FRAMES))
    return out


def compare(name, got, want):
    """Names the first difference: the image, a frame span, sound, memory."""
    if got["image"] != want["image"]:
        return f"{name}: the image changed since the fingerprint was recorded (record again)"
    for i, (g, w) in enumerate(zip(got["frames"], want["frames"])):
        if g != w:
            first, last = (
                i * CHECKPOINT + 1,
                min((i + 1) * CHECKPOINT, len(got["frames"]) * CHECKPOINT),
            )
            return f"{name}: the picture differs first in frames {first}-{last}"
    for key in ("frames", "audio", "cpu", "ppu", "oam", "cycles", "frame_count"):
        if got[key] != want[key]:
            return f"{name}: {key} differs: {got[key]} instead of {want[key]}"
    return None


def test_every_cartridge_matches_its_fingerprint(rom_dir):
    recorded = json.loads(RECORD.read_text())
    # The demo and a cartridge of every board are always among them.
    for name in (
        "demo",
        "board_mmc1",
        "board_uxrom",
        "board_cnrom",
        "board_mmc3_split",
        "board_ntdec",
    ):
        assert name in recorded, f"{name}: no fingerprint recorded"
    problems = []
    for name, path, frames in cartridges(rom_dir):
        if name not in recorded:
            continue  # a cartridge added since the recording
        problem = compare(name, fingerprint(path, frames), recorded[name])
        if problem:
            problems.append(problem)
    assert not problems, "\n".join(problems)


def test_scripted_input_presses_buttons_on_both_ports():
    # The script must exercise the controllers, or the fingerprint would
    # not cover the input path.
    seen = [set(), set()]
    for frame in range(TEST_FRAMES):
        for port in (0, 1):
            seen[port].update(i for i, b in enumerate(buttons(frame, port)) if b)
    assert seen[0] == {0, 1, 3, 4, 5, 6, 7} and seen[1] == set(range(8))


def main():
    if sys.argv[1:] != ["--record"]:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as home, tempfile.TemporaryDirectory() as roms:
        import os

        os.makedirs(os.path.join(home, ".config"))
        os.environ["HOME"] = home
        subprocess.run(
            [sys.executable, str(ROOT / "tests" / "roms" / "build.py"), roms], check=True
        )
        # Only committed cartridges: one still being written would change.
        tracked = subprocess.run(
            ["git", "ls-files", "tests/roms/*.s"],
            cwd=ROOT,
            check=True,
            capture_output=True,
            text=True,
        ).stdout.split()
        names = {"demo"} | {pathlib.Path(t).stem for t in tracked}
        values = {
            name: fingerprint(path, frames)
            for name, path, frames in cartridges(roms)
            if name in names
        }
    RECORD.write_text(json.dumps(values, indent=1, sort_keys=True) + "\n")
    print(f"recorded {len(values)} cartridges in {RECORD}")


if __name__ == "__main__":
    main()

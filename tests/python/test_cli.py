"""The vexilor command: run, info and play, and the errors they report."""

import json
import os
import pathlib
import subprocess
import sys
import wave

import numpy as np
import pytest

import vexilor
from vexilor import cli
from vexilor.inputscript import InputScriptError

Image = pytest.importorskip("PIL.Image")

DEMO = pathlib.Path(vexilor.__file__).parent / "data" / "demo.nes"

# NTSC: a frame is 262 lines of 341 dots, three dots per CPU cycle.
CPU_CYCLES_PER_FRAME = 262 * 341 / 3
CPU_HZ = 1789773
PLAYER_RED = (199, 46, 0)  # palette colour $16, used only by the demo's player


def press(frame, script):
    """Controller 1's buttons on *frame* for a script of (first, last, names)."""
    held = [False] * 8
    for first, last, names in script:
        if first <= frame <= last:
            for name in names:
                held[("a", "b", "select", "start", "up", "down", "left", "right").index(name)] = (
                    True
                )
    return held


def reference_run(frames, script, every=1):
    """Runs the demo through the Python API: the frames at multiples of
    *every* and all audio blocks, as the command should have seen them."""
    return reference_run_image(DEMO, frames, every, script)


def reference_run_image(image, frames, every=1, script=()):
    nes = vexilor.NES(str(image))
    pad = vexilor.Controller()
    nes.setController(pad, 0)
    pictures, blocks = {}, []
    for f in range(1, frames + 1):
        pad.updateInputs(press(f, script))
        nes.runFrame()
        block = nes.getAudio()
        if block:
            blocks.append(block)
        if f % every == 0:
            pictures[f] = np.array(nes.getImg())
    return pictures, blocks, nes.cycleCount()


def write_script(tmp_path, script):
    lines = [f"{a}-{b} {' '.join(names)}" for a, b, names in script]
    path = tmp_path / "input.txt"
    path.write_text("# test input\n" + "\n".join(lines) + "\n")
    return path


GAME_START = [(30, 33, ["start"])]


def test_run_writes_png_gif_and_wav_of_the_frames_it_ran(tmp_path):
    frames, step = 90, 3
    script = GAME_START + [(40, 80, ["right"])]
    shot, video, audio = tmp_path / "shot.png", tmp_path / "run.gif", tmp_path / "run.wav"
    rc = cli.main(
        [
            "run",
            str(DEMO),
            "--frames",
            str(frames),
            "--input",
            str(write_script(tmp_path, script)),
            "--screenshot",
            str(shot),
            "--video",
            str(video),
            "--video-step",
            str(step),
            "--audio",
            str(audio),
            "--accuracy",
            "standard",  # the reference run's profile
        ]
    )
    assert rc == 0
    pictures, blocks, cycles = reference_run(frames, script, every=step)

    png = np.array(Image.open(shot).convert("RGB"))
    assert png.shape == (240, 256, 3)
    assert np.array_equal(png, pictures[frames])

    gif = Image.open(video)
    assert gif.n_frames == frames // step
    total_ms = 0
    for k in range(gif.n_frames):
        gif.seek(k)
        total_ms += gif.info["duration"]
        assert np.array_equal(np.array(gif.convert("RGB")), pictures[(k + 1) * step]), (
            f"GIF frame {k}"
        )
    assert total_ms == frames * 1000 // 60

    with wave.open(str(audio)) as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (1, 2, 44100)
        samples = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    # Every block the sound chip completed, less the silent one it hands over
    # before its first sample.
    assert not any(blocks[0])
    expected = np.frombuffer(b"".join(blocks[1:]), dtype="<i2")
    assert np.array_equal(samples, expected)
    assert samples.size % 1024 == 0
    # 44,100 samples per emulated second, within a block.
    emulated = frames * CPU_CYCLES_PER_FRAME / CPU_HZ
    assert abs(samples.size - emulated * 44100) < 2 * 1024
    assert cycles == pytest.approx(frames * CPU_CYCLES_PER_FRAME, abs=200)
    assert np.abs(samples).max() > 1000  # the music plays


def test_gif_folds_unchanged_frames_but_keeps_the_time(tmp_path, capsys):
    video = tmp_path / "still.gif"
    hello = DEMO.with_name("hello.nes")
    assert cli.main(["run", str(hello), "--frames", "60", "--video", str(video)]) == 0
    pictures, _, _ = reference_run_image(hello, 60, every=2)
    distinct = 1 + sum(not np.array_equal(pictures[f], pictures[f - 2]) for f in range(4, 61, 2))
    gif = Image.open(video)
    assert gif.n_frames == distinct
    total = 0
    for k in range(gif.n_frames):
        gif.seek(k)
        total += gif.info["duration"]
    assert total == 1000  # 60 frames of the console are one second
    assert f"{distinct} frame" in capsys.readouterr().out


def test_every_k_writes_numbered_screenshots(tmp_path):
    shot = tmp_path / "f.png"
    assert (
        cli.main(["run", str(DEMO), "--frames", "25", "--screenshot", str(shot), "--every", "10"])
        == 0
    )
    assert sorted(p.name for p in tmp_path.iterdir()) == ["f-000010.png", "f-000020.png"]
    pictures, _, _ = reference_run(20, [], every=10)
    for f in (10, 20):
        assert np.array_equal(
            np.array(Image.open(tmp_path / f"f-{f:06d}.png").convert("RGB")), pictures[f]
        )


def player_x(png):
    picture = np.array(Image.open(png).convert("RGB"))
    ys, xs = np.nonzero(np.all(picture == PLAYER_RED, axis=2))
    assert xs.size > 20, "the player is not on the screen"
    return xs.mean(), ys.mean()


def test_input_script_moves_the_demos_player(tmp_path):
    still, moved = tmp_path / "still.png", tmp_path / "moved.png"
    for script, shot in (
        (GAME_START, still),
        (GAME_START + [(50, 109, ["right"]), (70, 89, ["down"])], moved),
    ):
        path = write_script(tmp_path, script)
        assert (
            cli.main(
                [
                    "run",
                    str(DEMO),
                    "--frames",
                    "120",
                    "--input",
                    str(path),
                    "--screenshot",
                    str(shot),
                ]
            )
            == 0
        )
    (x0, y0), (x1, y1) = player_x(still), player_x(moved)
    # The player walks one pixel a frame: 60 frames right, 20 frames down.
    assert x1 - x0 == pytest.approx(60, abs=1)
    assert y1 - y0 == pytest.approx(20, abs=1)


def test_input_script_format():
    script = cli.InputScript("# c\n5 a\n3-4 up, b  # both\n10- 2:start+2:Left\n")
    assert script.buttons(1) == ([False] * 8, [False] * 8)
    assert script.buttons(3)[0] == [False, True, False, False, True, False, False, False]
    assert script.buttons(5)[0][0] and not script.buttons(6)[0][0]
    for frame in (10, 5000):
        p1, p2 = script.buttons(frame)
        assert p1 == [False] * 8
        assert p2 == [False, False, False, True, False, False, True, False]


@pytest.mark.parametrize(
    "text, message",
    [
        ("10-20 jump\n", "input:1: unknown button 'jump'"),
        ("\n\nx-3 a\n", "input:3: 'x-3' is not a frame number"),
        ("9-3 a\n", "bad frame range '9-3'"),
        ("0 a\n", "bad frame range '0'"),
        ("12\n", "no buttons"),
    ],
)
def test_input_script_errors_name_the_line(text, message):
    with pytest.raises(InputScriptError, match=message.replace("(", r"\(")):
        cli.InputScript(text, "input")


def header(flags6=0, flags7=0, prg=2, chr_=1, byte9=0, byte8=0):
    return bytes(
        [0x4E, 0x45, 0x53, 0x1A, prg, chr_, flags6, flags7, byte8, byte9, 0, 0, 0, 0, 0, 0]
    )


INFO_CASES = [
    # header bytes 4-9, then what info reports
    (
        dict(prg=2, chr_=1, flags6=0x01),
        dict(
            format="iNES",
            mapper=0,
            board="NROM",
            prg_rom_bytes=32768,
            chr_rom_bytes=8192,
            chr_ram=False,
            battery=False,
            mirroring="vertical",
            trainer=False,
        ),
    ),
    (
        dict(prg=8, chr_=0, flags6=0x43 | 0x04),
        dict(
            mapper=4,
            board="MMC3 (TxROM)",
            prg_rom_bytes=131072,
            chr_rom_bytes=0,
            chr_ram=True,
            chr_ram_bytes=8192,
            battery=True,
            mirroring="vertical",
            trainer=True,
        ),
    ),
    (
        dict(prg=4, chr_=2, flags6=0x08 | 0x10),
        dict(mapper=1, board="MMC1 (SxROM)", mirroring="four-screen"),
    ),
    (
        dict(prg=2, chr_=1, flags6=0x80, flags7=0x20),
        dict(mapper=40, board="NTDEC 2722", mirroring="horizontal", supported=True),
    ),
    (dict(prg=2, chr_=1, flags6=0x80), dict(mapper=8, board="unknown", supported=False)),
    (dict(prg=2, chr_=1, flags6=0x70), dict(mapper=7, board="AxROM", supported=True)),
    # NES 2.0: PRG 2^9 * 3 = 1536 bytes in exponent form, CHR count $102 * 8 KiB
    (
        dict(prg=(9 << 2) | 1, chr_=0x02, flags6=0x20, flags7=0x08, byte9=0x1F),
        dict(
            format="NES 2.0",
            mapper=2,
            board="UxROM",
            prg_rom_bytes=1536,
            chr_rom_bytes=0x102 * 8192,
            submapper=0,
        ),
    ),
    # NES 2.0 byte 8: mapper bits 8-11 in the low nibble, submapper in the high
    # one. $1 << 8 | $04 = 260, which has no board (not MMC3's 4).
    (
        dict(prg=2, chr_=1, flags6=0x40, flags7=0x08, byte8=0x01),
        dict(format="NES 2.0", mapper=260, submapper=0, board="unknown", supported=False),
    ),
    (
        dict(prg=2, chr_=1, flags6=0x40, flags7=0x08, byte8=0x30),
        dict(format="NES 2.0", mapper=4, submapper=3, board="MMC3 (TxROM)", supported=True),
    ),
    # iNES ignores byte 8 (and says nothing of submappers).
    (
        dict(prg=2, chr_=1, flags6=0x40, byte8=0x31),
        dict(format="iNES", mapper=4, board="MMC3 (TxROM)", supported=True),
    ),
]


@pytest.mark.parametrize("fields, expected", INFO_CASES)
def test_info_reports_the_header(tmp_path, capsys, fields, expected):
    head = header(**fields)
    trainer = 512 if head[6] & 4 else 0
    image = tmp_path / "cart.nes"
    # The image is exactly as long as the header says.
    nes2 = (head[7] & 0x0C) == 0x08
    prg = (
        (1 << (head[4] >> 2)) * ((head[4] & 3) * 2 + 1)
        if nes2 and head[9] & 0xF == 0xF
        else head[4] * 16384
    )
    chr_ = ((head[9] >> 4) << 8 | head[5]) * 8192 if nes2 else head[5] * 8192
    image.write_bytes(head + bytes(trainer + prg + chr_))

    assert cli.main(["info", str(image), "--json"]) == 0
    report = json.loads(capsys.readouterr().out)
    for key, value in expected.items():
        assert report[key] == value, key

    assert cli.main(["info", str(image)]) == 0
    text = capsys.readouterr().out
    assert f"mapper:    {expected['mapper']} (" in text
    assert ("not supported" in text) == (expected.get("supported") is False)
    assert ("submapper" in report) == nes2
    if nes2:
        assert f"submapper: {expected['submapper']}\n" in text
    else:
        assert "submapper" not in text


def test_info_on_the_assembled_test_cartridge(rom, capsys):
    assert cli.main(["info", rom("smoke")]) == 0
    text = capsys.readouterr().out
    assert "mapper:    0 (NROM)" in text and "PRG ROM:   32 KiB" in text


@pytest.fixture
def images(tmp_path):
    bad = tmp_path / "bad.nes"
    bad.write_bytes(b"PK\x03\x04" + bytes(100))
    short = tmp_path / "short.nes"
    short.write_bytes(DEMO.read_bytes()[:4000])
    mapper8 = tmp_path / "mapper8.nes"
    data = bytearray(DEMO.read_bytes())
    data[6] = 0x80
    mapper8.write_bytes(bytes(data))
    return {
        "missing": str(tmp_path / "nothere.nes"),
        "bad": str(bad),
        "short": str(short),
        "mapper8": str(mapper8),
        "folder": str(tmp_path),
    }


ERROR_CASES = [
    (["run", "{missing}"], "no such file"),
    (["info", "{missing}"], "no such file"),
    (["play", "{missing}"], "no such file"),
    (["run", "{bad}"], "is not an iNES cartridge image"),
    (["info", "{bad}"], "is not an iNES cartridge image"),
    (["info", "{folder}"], "is a folder"),
    (["info", "/dev/zero"], "cannot open image '/dev/zero': is a character device"),
    (["run", "{short}"], "cut short: its header announces 40976 bytes but the file has 4000"),
    (["run", "{mapper8}"], "uses mapper 8, which vexilor does not emulate"),
    (["run", "--screenshot", "out.jpg"], "--screenshot writes PNG files named *.png, not .jpg"),
    (["run", "--video", "out.mp4"], "--video writes animated GIF files named *.gif, not .mp4"),
    (["run", "--audio", "out.mp3"], "--audio writes WAV files named *.wav, not .mp3"),
    (["run", "--audio", "out"], "not no extension"),
    (["run", "--every", "5"], "give --screenshot too"),
    (["run", "--frames", "0"], "positive number of frames"),
    (["run", "--input", "{missing}"], "no such input script"),
]


@pytest.mark.parametrize("argv, message", ERROR_CASES)
def test_errors_are_one_clear_line(images, capsys, tmp_path, monkeypatch, argv, message):
    monkeypatch.chdir(tmp_path)
    rc = cli.main([a.format(**images) for a in argv])
    err = capsys.readouterr().err
    assert rc == 1
    assert err.startswith("vexilor: error: ") and err.count("\n") == 1
    assert message in err
    assert not list(tmp_path.glob("out*"))


def test_missing_library_names_the_extra(monkeypatch, capsys, tmp_path):
    monkeypatch.setitem(sys.modules, "PIL.Image", None)  # import fails
    monkeypatch.chdir(tmp_path)
    assert cli.main(["run", "--frames", "1", "--screenshot", "x.png"]) == 1
    assert (
        "needs Pillow: install it with python3 -m pip install Pillow (or python3 -m pip "
        "install '.[cli]' in vexilor's source folder)" in capsys.readouterr().err
    )


def test_play_without_a_display_suggests_run(monkeypatch, capsys):
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        monkeypatch.delenv(name, raising=False)
    assert cli.main(["play"]) == 1
    err = capsys.readouterr().err
    assert "no display" in err and "try 'vexilor run'" in err


def test_the_command_runs_the_demo_into_the_current_folder(tmp_path):
    """What the README's first command does: `vexilor run` with no arguments."""
    env = dict(os.environ)
    done = subprocess.run(
        [sys.executable, "-m", "vexilor", "run", "--frames", "120"],
        cwd=tmp_path,
        env=env,
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert done.returncode == 0, done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["demo.png", "demo.wav"]
    out = done.stdout
    assert f"went to {tmp_path}" in out and "wrote demo.png" in out and "wrote demo.wav" in out
    assert "ran 120 frames of demo.nes" in out and "frames/s" in out
    assert "LINUX" not in out  # the core's diagnostics stay hidden
    # The demo's own input script has started the game: the status bar is up.
    picture = np.array(Image.open(tmp_path / "demo.png").convert("RGB"))
    assert np.all(np.all(picture[32:35] == (0, 28, 161), axis=2))  # dark blue bar ($01)


def test_state_slot_is_saved_at_the_end(tmp_path, home):
    assert cli.main(["run", str(DEMO), "--frames", "5", "--state", "7"]) == 0
    state = home / ".config" / "Parvolen" / "demo" / "7"
    assert state.stat().st_size == 82189


# --- play ------------------------------------------------------------------


@pytest.fixture
def dummy_sdl(monkeypatch):
    monkeypatch.setenv("SDL_VIDEODRIVER", "dummy")
    monkeypatch.setenv("SDL_AUDIODRIVER", "dummy")
    monkeypatch.setenv("PYGAME_HIDE_SUPPORT_PROMPT", "1")
    try:
        import pygame
    except ImportError:
        pytest.skip("pygame is not installed, so the window cannot be tried")
    return pygame


def test_play_runs_saves_a_state_and_quits_on_a_quit_event(dummy_sdl, tmp_path, home):
    pygame = dummy_sdl
    # The demo with its header's battery bit set: quitting must write its RAM.
    data = bytearray(DEMO.read_bytes())
    data[6] |= 0x02
    image = tmp_path / "battery demo.nes"
    image.write_bytes(bytes(data))
    seen = []

    def on_frame(frames):
        seen.append(frames)
        if frames == 2:
            pygame.event.post(
                pygame.event.Event(pygame.KEYDOWN, key=pygame.K_4, mod=0, unicode="4", scancode=0)
            )
        if frames == 3:
            pygame.event.post(
                pygame.event.Event(pygame.KEYDOWN, key=pygame.K_F5, mod=0, unicode="", scancode=0)
            )
        if frames == 6:
            pygame.event.post(pygame.event.Event(pygame.QUIT))

    assert cli.play(str(image), scale=1, on_frame=on_frame) == 6
    assert seen == [1, 2, 3, 4, 5, 6]
    folder = home / ".config" / "Parvolen" / "battery_demo"
    assert (folder / "4").stat().st_size == 82189
    assert (folder / "ram").stat().st_size == 8192
    assert not pygame.get_init()


class FakeStick:
    def __init__(self, buttons=(), hat=(0, 0), axes=(0.0, 0.0)):
        self.buttons, self.hat, self.axes = set(buttons), hat, axes

    def get_numbuttons(self):
        return 10

    def get_button(self, i):
        return i in self.buttons

    def get_numhats(self):
        return 1

    def get_hat(self, i):
        return self.hat

    def get_numaxes(self):
        return 2

    def get_axis(self, i):
        return self.axes[i]


@pytest.mark.parametrize(
    "stick, pressed",
    [
        (FakeStick(buttons=[1]), {"a"}),
        (FakeStick(buttons=[0, 7]), {"b", "start"}),
        (FakeStick(buttons=[6]), {"select"}),
        (FakeStick(hat=(1, 1)), {"right", "up"}),  # hat y points up
        (FakeStick(axes=(-0.9, 0.8)), {"left", "down"}),
        (FakeStick(axes=(0.3, -0.4)), set()),  # inside the dead zone
    ],
)
def test_game_controller_mapping(stick, pressed):
    held = [False] * 8
    cli._read_stick(stick, held)
    assert {name for name, on in zip(cli.BUTTONS, held) if on} == pressed

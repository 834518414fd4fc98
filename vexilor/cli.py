"""The ``vexilor`` command: run a cartridge headless, play it in a window, or
describe its header.

    vexilor run [IMAGE] [--frames N] [--input FILE] [--screenshot PNG [--every K]]
                [--video GIF] [--audio WAV] [--state SLOT]
    vexilor play [IMAGE] [--scale N]
    vexilor info IMAGE [--json]

Without IMAGE, ``run`` and ``play`` use the demo cartridge that ships inside
the package. The picture, sound and window libraries (Pillow, tqdm, pygame)
are the package's ``cli`` extra; importing :mod:`vexilor` needs none of them,
and the command names the one to install when an output asks for it.
"""

from __future__ import annotations

import argparse
import json
import os
import pathlib
import sys
import time
import wave

PROG = "vexilor"
INSTALL_HINT = "python3 -m pip install 'vexilor[cli]'"

DATA = pathlib.Path(__file__).resolve().parent / "data"
DEMO_IMAGE = DATA / "demo.nes"

CPU_HZ = 1789773
SAMPLE_RATE = 44100
BLOCK_SAMPLES = 1024
WIDTH, HEIGHT = 256, 240

# Order of the buttons in a Controller's updateInputs list, as the console
# reads them.
BUTTONS = ("a", "b", "select", "start", "up", "down", "left", "right")

# What the demo does when `vexilor run` is given no image and no input script:
# leave the title screen, then walk about the landscape collecting coins.
DEMO_INPUT = """\
# frames   buttons (held on those frames; frame 1 is the first one run)
30-33      start
60-140     right
90-120     up
141-240    right b
200-230    down
241-300    left
270-330    up
331-420    right
380-430    down
421-500    left b
501-560    right up
"""

MIRRORING = {0: "horizontal", 1: "vertical", 2: "four-screen"}


class CliError(Exception):
    """A problem the user can fix; printed as one line, exit status 1."""


# ---------------------------------------------------------------------------
# Cartridge header
# ---------------------------------------------------------------------------


def _nes2_size(lsb: int, msb_nibble: int, unit: int) -> int:
    if msb_nibble == 0xF:  # exponent-multiplier form: 2^E * (2M + 1)
        return (1 << (lsb >> 2)) * ((lsb & 3) * 2 + 1)
    return ((msb_nibble << 8) | lsb) * unit


def read_header(path) -> dict:
    """What the iNES (or NES 2.0) header of the image at *path* declares.

    Raises CliError for a missing file, a file that is not an iNES image and
    an image shorter than its header says.
    """
    path = pathlib.Path(path)
    try:
        data = path.read_bytes()
    except FileNotFoundError:
        raise CliError(f"no such file: {str(path)!r}") from None
    except IsADirectoryError:
        raise CliError(f"{str(path)!r} is a folder, not a cartridge image") from None
    except OSError as e:
        raise CliError(f"cannot read {str(path)!r}: {e.strerror}") from None
    if len(data) < 16 or data[:4] != b"NES\x1a":
        raise CliError(f"{str(path)!r} is not an iNES cartridge image (it does not start with 'NES' $1A)")
    h = data[:16]
    nes2 = (h[7] & 0x0C) == 0x08
    mapper = (h[6] >> 4) | (h[7] & 0xF0)
    if nes2:
        prg = _nes2_size(h[4], h[9] & 0x0F, 16384)
        chr_ = _nes2_size(h[5], h[9] >> 4, 8192)
    else:
        prg = h[4] * 16384
        chr_ = h[5] * 8192
    trainer = bool(h[6] & 0x04)
    mirroring = 2 if h[6] & 0x08 else h[6] & 1
    boards = _core().boards()  # the emulator's own names, by mapper number
    expected = 16 + (512 if trainer else 0) + prg + chr_
    info = {
        "path": str(path),
        "format": "NES 2.0" if nes2 else "iNES",
        "mapper": mapper,
        "board": boards.get(mapper, "unknown"),
        "supported": mapper in boards,
        "prg_rom_bytes": prg,
        "chr_rom_bytes": chr_,
        "chr_ram": chr_ == 0,
        "chr_ram_bytes": 8192 if chr_ == 0 else 0,
        "battery": bool(h[6] & 0x02),
        "mirroring": MIRRORING[mirroring],
        "trainer": trainer,
        "file_bytes": len(data),
    }
    if prg == 0:
        raise CliError(f"{str(path)!r} declares no PRG ROM, so there is no program to run")
    if len(data) < expected:
        raise CliError(
            f"{str(path)!r} is cut short: its header announces {expected} bytes "
            f"but the file has {len(data)}"
        )
    return info


def _size(n: int) -> str:
    if n % 1024 == 0:
        return f"{n // 1024} KiB"
    return f"{n} bytes"


def format_info(info: dict) -> str:
    chr_line = (
        f"none (8 KiB of CHR RAM)" if info["chr_ram"] else _size(info["chr_rom_bytes"])
    )
    board = info["board"] if info["supported"] else "not supported by vexilor"
    rows = [
        ("image", info["path"]),
        ("format", info["format"]),
        ("mapper", f"{info['mapper']} ({board})"),
        ("PRG ROM", _size(info["prg_rom_bytes"])),
        ("CHR ROM", chr_line),
        ("battery", "yes (8 KiB of battery-backed RAM at $6000)" if info["battery"] else "no"),
        ("mirroring", info["mirroring"]),
        ("trainer", "yes (512 bytes)" if info["trainer"] else "no"),
    ]
    return "\n".join(f"{k + ':':<11}{v}" for k, v in rows)


def check_runnable(info: dict) -> None:
    if not info["supported"]:
        known = ", ".join(str(n) for n in sorted(_core().boards()))
        raise CliError(
            f"{info['path']!r} uses mapper {info['mapper']}, which vexilor does not "
            f"emulate (supported mappers: {known})"
        )


# ---------------------------------------------------------------------------
# Input scripts
# ---------------------------------------------------------------------------

INPUT_HELP = """\
input script: one line per stretch of frames, '#' starts a comment.
  FRAMES BUTTON...
FRAMES is N (one frame), N-M (N to M inclusive) or N- (from N to the end);
frame 1 is the first frame run. BUTTONs are a, b, select, start, up, down,
left, right (any case, separated by spaces, commas or '+'), held on those
frames by controller 1; prefix one with '2:' for controller 2 (2:start).
Lines may overlap: a button is held when any line holds it. Example:
  30-33   start
  60-200  right b
  120     a
"""


class InputScript:
    """Which buttons each controller holds on which frame."""

    def __init__(self, text: str, name: str = "input"):
        self.spans = []  # (first, last or None, port, button index)
        for number, raw in enumerate(text.splitlines(), 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            where = f"{name}:{number}"
            parts = line.replace(",", " ").replace("+", " ").split()
            first, last = self._frames(parts[0], where)
            if len(parts) == 1:
                raise CliError(f"{where}: no buttons after the frames {parts[0]!r}")
            for word in parts[1:]:
                port = 0
                if word[:2] in ("1:", "2:"):
                    port, word = int(word[0]) - 1, word[2:]
                key = word.lower()
                if key not in BUTTONS:
                    raise CliError(
                        f"{where}: unknown button {word!r} (use {', '.join(BUTTONS)})"
                    )
                self.spans.append((first, last, port, BUTTONS.index(key)))

    @staticmethod
    def _frames(text: str, where: str):
        try:
            if text.endswith("-"):
                first, last = int(text[:-1]), None
            elif "-" in text:
                a, b = text.split("-", 1)
                first, last = int(a), int(b)
            else:
                first = last = int(text)
        except ValueError:
            raise CliError(
                f"{where}: {text!r} is not a frame number or range (N, N-M or N-)"
            ) from None
        if first < 1 or (last is not None and last < first):
            raise CliError(f"{where}: bad frame range {text!r} (frames count from 1)")
        return first, last

    @classmethod
    def from_file(cls, path) -> "InputScript":
        try:
            text = pathlib.Path(path).read_text()
        except FileNotFoundError:
            raise CliError(f"no such input script: {str(path)!r}") from None
        except (OSError, UnicodeDecodeError) as e:
            raise CliError(f"cannot read the input script {str(path)!r}: {e}") from None
        return cls(text, str(path))

    def buttons(self, frame: int):
        """The two controllers' eight buttons on *frame*, as lists of bools."""
        held = ([False] * 8, [False] * 8)
        for first, last, port, index in self.spans:
            if first <= frame and (last is None or frame <= last):
                held[port][index] = True
        return held


# ---------------------------------------------------------------------------
# The emulator
# ---------------------------------------------------------------------------


def _core():
    import vexilor._core as core

    return core


def open_console(path, verbose: bool = False):
    """An emulator for the image at *path*, with two controllers plugged in."""
    core = _core()
    home = os.environ.get("HOME")
    if not home:
        raise CliError("HOME is not set: the emulator keeps its save folder under $HOME/.config")
    # The save folder is $HOME/.config/Parvolen/<game>; the emulator makes
    # the last two levels, a fresh account may lack the first.
    try:
        os.makedirs(os.path.join(home, ".config"), exist_ok=True)
    except OSError as e:
        raise CliError(f"cannot make {os.path.join(home, '.config')}: {e.strerror}") from None
    try:
        # The core's own lines (folder, loader, reset) only when asked for.
        nes = core.NES(str(path), quiet=not verbose)
    except Exception as e:  # the core's refusal of an image or a folder
        raise CliError(f"cannot load {str(path)!r}: {e}") from None
    pads = (core.Controller(), core.Controller())
    nes.setController(pads[0], 0)
    nes.setController(pads[1], 1)
    return nes, pads


def _need(module: str, purpose: str):
    import importlib

    try:
        return importlib.import_module(module)
    except ImportError:
        package = {"PIL": "Pillow"}.get(module.split(".")[0], module.split(".")[0])
        raise CliError(f"{purpose} needs {package}: install it with {INSTALL_HINT}") from None


def _check_suffix(path, wanted: str, option: str, hint: str):
    suffix = pathlib.Path(path).suffix.lower()
    if suffix != wanted:
        shown = suffix or "no extension"
        raise CliError(f"{option} writes {hint} files named *{wanted}, not {shown} ({str(path)!r})")


def _gif_durations(count: int, step: int):
    """Per-frame GIF delays in milliseconds (whole centiseconds, as GIF stores
    them) whose running sum follows the console's 60 frames a second."""
    frame_ms = 1000.0 * step / 60.0
    marks = [int(k * frame_ms / 10) * 10 for k in range(count + 1)]
    return [max(marks[k + 1] - marks[k], 10) for k in range(count)]


def _count(n: int, noun: str) -> str:
    return f"{n} {noun}" if n == 1 else f"{n} {noun}s"


def _numbered(path: pathlib.Path, frame: int) -> pathlib.Path:
    return path.with_name(f"{path.stem}-{frame:06d}{path.suffix}")


def cmd_run(args) -> int:
    demo = args.image is None
    image = pathlib.Path(args.image) if args.image else DEMO_IMAGE
    info = read_header(image)
    check_runnable(info)
    if args.frames < 1:
        raise CliError("--frames needs a positive number of frames")

    shot = pathlib.Path(args.screenshot) if args.screenshot else None
    video = pathlib.Path(args.video) if args.video else None
    audio = pathlib.Path(args.audio) if args.audio else None
    if args.every is not None and shot is None:
        raise CliError("--every K picks which frames --screenshot writes: give --screenshot too")
    defaults = False
    if demo and not (shot or video or audio or args.state is not None):
        shot, audio, defaults = pathlib.Path("demo.png"), pathlib.Path("demo.wav"), True
    if args.every is not None and args.every < 1:
        raise CliError("--every needs a positive number of frames")
    if args.video_step < 1:
        raise CliError("--video-step needs a positive number of frames")
    if shot:
        _check_suffix(shot, ".png", "--screenshot", "PNG")
    if video:
        _check_suffix(video, ".gif", "--video", "animated GIF")
    if audio:
        _check_suffix(audio, ".wav", "--audio", "WAV")
    Image = _need("PIL.Image", "writing PNG and GIF") if (shot or video) else None
    import numpy as np

    script = None
    if args.input:
        script = InputScript.from_file(args.input)
    elif demo:
        script = InputScript(DEMO_INPUT, "demo input")

    nes, pads = open_console(image, args.verbose)
    picture = nes.getImg()
    palette = None
    if video:
        # Every NES colour is one of the 64 of the console's palette, so a GIF
        # with that palette holds the frames exactly.
        palette = Image.new("P", (1, 1))
        colours = np.asarray(nes.colorLookup(), dtype=np.uint8).reshape(-1)
        palette.putpalette(colours.tolist() + [0] * (768 - colours.size))

    bar = _progress(args.frames, args.progress)
    blocks, gif, shots = [], [], []
    held = None
    last_gif_picture, repeats = None, 0
    first_block = True
    started = time.perf_counter()
    try:
        for frame in range(1, args.frames + 1):
            if script is not None:
                now = script.buttons(frame)
                if now != held:
                    pads[0].updateInputs(now[0])
                    pads[1].updateInputs(now[1])
                    held = now
            nes.runFrame()
            block = nes.getAudio()
            if block:
                # The first block after power-on is the silent one the sound
                # chip hands over before it has made any sample.
                if not (first_block and not any(block)):
                    blocks.append(block)
                first_block = False
            if shot and args.every and frame % args.every == 0:
                target = _numbered(shot, frame)
                Image.fromarray(np.array(picture)).save(target)
                shots.append(target)
            if video and frame % args.video_step == 0:
                still = np.array(picture)
                # The GIF writer folds a frame equal to the one before into
                # that one's delay; count them to report the file honestly.
                if last_gif_picture is not None and np.array_equal(still, last_gif_picture):
                    repeats += 1
                last_gif_picture = still
                gif.append(
                    Image.fromarray(still).quantize(palette=palette, dither=Image.Dither.NONE)
                )
            if bar is not None:
                bar.update(1)
    except KeyboardInterrupt:
        print(f"{PROG}: stopped at frame {frame} by the user, nothing written", file=sys.stderr)
        return 130
    finally:
        if bar is not None:
            bar.close()
    wall = time.perf_counter() - started

    emulated = nes.cycleCount() / CPU_HZ
    print(
        f"ran {args.frames} frames of {image.name}: {emulated:.2f} s of console time "
        f"in {wall:.2f} s ({args.frames / wall if wall > 0 else float('inf'):.0f} frames/s)"
    )
    written = []
    if shot and not args.every:
        Image.fromarray(np.array(picture)).save(shot)
        written.append(f"{shot}: frame {args.frames}, {WIDTH}x{HEIGHT} PNG")
    elif shot:
        if shots:
            written.append(
                f"{_numbered(shot, args.every)} ... {shots[-1].name}: "
                f"{len(shots)} PNG frames, every {args.every}"
            )
        else:
            written.append(f"no screenshot: the run ended before frame {args.every}")
    if video:
        if gif:
            durations = _gif_durations(len(gif), args.video_step)
            gif[0].save(
                video, save_all=True, append_images=gif[1:], duration=durations, loop=0
            )
            folded = f", {repeats} unchanged ones folded into the one before" if repeats else ""
            written.append(
                f"{video}: {_count(len(gif) - repeats, 'frame')} (every {args.video_step}{folded}), "
                f"{sum(durations) / 1000:.2f} s animated GIF"
            )
        else:
            written.append(f"no video: the run ended before frame {args.video_step}")
    if audio:
        samples = np.frombuffer(b"".join(blocks), dtype=np.int16).astype("<i2")
        with wave.open(str(audio), "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(SAMPLE_RATE)
            out.writeframes(samples.tobytes())
        written.append(
            f"{audio}: {samples.size} samples, {samples.size / SAMPLE_RATE:.2f} s "
            f"of {SAMPLE_RATE} Hz mono 16-bit WAV"
        )
    if args.state is not None:
        nes.saveState(args.state)
        written.append(f"{os.path.join(nes.getSaveDir(), str(args.state))}: save state {args.state}")
    nes.stop()  # writes the battery RAM of games that have it
    if defaults:
        where = pathlib.Path.cwd()
        print(f"no output asked for, so the demo's picture and sound went to {where}:")
    for line in written:
        print(f"wrote {line}")
    return 0


def _progress(total: int, wanted):
    """A progress bar on a terminal (tqdm), or None."""
    if wanted is False:
        return None
    if wanted is None and not sys.stderr.isatty():
        return None
    try:
        from tqdm import tqdm
    except ImportError:
        if wanted:
            raise CliError(f"--progress needs tqdm: install it with {INSTALL_HINT}") from None
        print(f"({PROG}: no progress bar: tqdm is missing; {INSTALL_HINT})", file=sys.stderr)
        return None
    return tqdm(total=total, unit="frame", leave=False, file=sys.stderr, dynamic_ncols=True)


def cmd_info(args) -> int:
    info = read_header(args.image)
    if args.json:
        print(json.dumps(info, indent=2))
    else:
        print(format_info(info))
    return 0


# ---------------------------------------------------------------------------
# The window
# ---------------------------------------------------------------------------

KEYS_HELP = """\
keys: controller 1: arrows, X = A, Z = B, Right Shift = Select, Enter = Start
      controller 2: W A S D, G = A, F = B, R = Select, T = Start
      P or Pause: pause    Tab (held): fast-forward    0-9: pick a state slot
      F5: save state       F9: load state               Esc or closing the window: quit
game controllers: the first two, D-pad or left stick; buttons 1 = A, 0 = B,
      6 = Select, 7 = Start (the common layout of a pad with a "back" and a "start")"""


def _keymap(pygame):
    k = pygame
    return (
        {  # controller 1
            k.K_x: 0, k.K_z: 1, k.K_RSHIFT: 2, k.K_RETURN: 3,
            k.K_UP: 4, k.K_DOWN: 5, k.K_LEFT: 6, k.K_RIGHT: 7,
        },
        {  # controller 2
            k.K_g: 0, k.K_f: 1, k.K_r: 2, k.K_t: 3,
            k.K_w: 4, k.K_s: 5, k.K_a: 6, k.K_d: 7,
        },
    )


JOY_BUTTONS = {1: 0, 0: 1, 6: 2, 7: 3}
FAST_FORWARD = 4  # frames per displayed frame while Tab is held


class _Sound:
    """Plays the emulator's 1024-sample blocks through pygame's mixer."""

    def __init__(self, pygame, np):
        self.pygame, self.np = pygame, np
        self.ok = False
        self.pending = []
        try:
            pygame.mixer.init(frequency=SAMPLE_RATE, size=-16, channels=1, buffer=512)
            self.rate, self.size, self.channels = pygame.mixer.get_init()
            self.channel = pygame.mixer.Channel(0)
            self.ok = self.size == -16
            self.problem = "" if self.ok else f"the mixer wants {self.size}-bit samples"
        except pygame.error as e:
            self.problem = str(e)

    def push(self, block: bytes):
        if not self.ok:
            return
        np = self.np
        samples = np.frombuffer(block, dtype="<i2").astype(np.int16)
        if self.rate != SAMPLE_RATE:
            t = np.arange(0, samples.size, SAMPLE_RATE / self.rate)
            samples = np.interp(t, np.arange(samples.size), samples).astype(np.int16)
        self.pending.append(samples)
        # Keep at most about a quarter of a second waiting.
        while sum(p.size for p in self.pending) > self.rate // 4:
            self.pending.pop(0)

    def pump(self):
        if not self.ok or not self.pending or self.channel.get_queue() is not None:
            return
        samples = self.np.concatenate(self.pending)
        self.pending = []
        if self.channels > 1:
            samples = self.np.repeat(samples[:, None], self.channels, axis=1)
        sound = self.pygame.sndarray.make_sound(self.np.ascontiguousarray(samples))
        if self.channel.get_busy():
            self.channel.queue(sound)
        else:
            self.channel.play(sound)

    def drop(self):
        self.pending = []


def _display_problem():
    """Why no window can open here, or None."""
    if os.environ.get("SDL_VIDEODRIVER"):
        return None
    if sys.platform.startswith("linux") and not (
        os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")
    ):
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"
    return None


class Window:
    """A pygame window that shows the console's picture *scale* times its
    size; ``play`` and the learning environment's "human" mode use it.

    Raises CliError when no window can open here (no display, no pygame).
    """

    def __init__(self, scale: int = 3, purpose: str = "play"):
        if scale < 1:
            raise CliError("the window scale needs a positive whole number")
        problem = _display_problem()
        if problem:
            raise CliError(f"{problem}, so {purpose} cannot open a window")
        os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
        self.pygame = pygame = _need("pygame", f"the {purpose} window")
        try:
            pygame.display.init()
            self.screen = pygame.display.set_mode((WIDTH * scale, HEIGHT * scale))
        except pygame.error as e:
            pygame.quit()
            raise CliError(f"cannot open a window ({e}), so {purpose} cannot run here") from None

    def show(self, picture):
        """Draws a (240, 256, 3) RGB picture scaled to the window."""
        pygame = self.pygame
        frame_surface = pygame.image.frombuffer(picture.tobytes(), (WIDTH, HEIGHT), "RGB")
        self.screen.blit(pygame.transform.scale(frame_surface, self.screen.get_size()), (0, 0))
        pygame.display.flip()

    def close(self):
        self.pygame.quit()


def play(image=None, scale: int = 3, verbose: bool = False, on_frame=None) -> int:
    """Plays a cartridge (the demo when *image* is None) in a window until the
    user quits; returns the number of frames run. *on_frame(n)*, if given, is
    called after each displayed frame with the frames run so far."""
    path = pathlib.Path(image) if image else DEMO_IMAGE
    check_runnable(read_header(path))
    if scale < 1:
        raise CliError("--scale needs a positive whole number")
    try:
        window = Window(scale)
    except CliError as e:
        raise CliError(f"{e}; try 'vexilor run' instead") from None
    pygame = window.pygame
    import numpy as np

    pygame.joystick.init()
    sound = _Sound(pygame, np)
    if not sound.ok:
        print(f"{PROG}: no sound ({sound.problem})", file=sys.stderr)

    nes, pads = open_console(path, verbose)
    picture = nes.getImg()
    keymap = _keymap(pygame)
    joysticks = {}
    slot, paused, frames, note = 1, False, 0, ""
    note_until = 0.0
    clock = pygame.time.Clock()
    name = path.stem
    print(KEYS_HELP)

    def status(text):
        nonlocal note, note_until
        note, note_until = text, time.monotonic() + 2.0

    try:
        running = True
        while running:
            for event in pygame.event.get():
                if event.type == pygame.QUIT:
                    running = False
                elif event.type == pygame.KEYDOWN:
                    key = event.key
                    if key == pygame.K_ESCAPE:
                        running = False
                    elif key in (pygame.K_p, pygame.K_PAUSE):
                        paused = not paused
                        sound.drop()
                    elif pygame.K_0 <= key <= pygame.K_9:
                        slot = key - pygame.K_0
                        status(f"slot {slot}")
                    elif key == pygame.K_F5:
                        nes.saveState(slot)
                        status(f"saved state {slot}")
                    elif key == pygame.K_F9:
                        loaded = nes.loadState(slot)
                        status(f"loaded state {slot}" if loaded else f"no state in slot {slot}")
                elif event.type == getattr(pygame, "JOYDEVICEADDED", -1):
                    stick = pygame.joystick.Joystick(event.device_index)
                    joysticks[stick.get_instance_id()] = stick
                elif event.type == getattr(pygame, "JOYDEVICEREMOVED", -1):
                    joysticks.pop(event.instance_id, None)
            if not running:
                break

            held = ([False] * 8, [False] * 8)
            keys = pygame.key.get_pressed()
            for port in (0, 1):
                for key, button in keymap[port].items():
                    if keys[key]:
                        held[port][button] = True
            for port, stick in enumerate(list(joysticks.values())[:2]):
                _read_stick(stick, held[port])
            pads[0].updateInputs(held[0])
            pads[1].updateInputs(held[1])

            fast = keys[pygame.K_TAB]
            if not paused:
                for _ in range(FAST_FORWARD if fast else 1):
                    nes.runFrame()
                    frames += 1
                    block = nes.getAudio()
                    if block and not fast:
                        sound.push(block)
                if fast:
                    sound.drop()
            window.show(picture)
            sound.pump()

            state = "paused" if paused else ("fast-forward" if fast else "")
            if note and time.monotonic() > note_until:
                note = ""
            caption = " - ".join(p for p in (PROG, name, f"slot {slot}", state, note) if p)
            pygame.display.set_caption(caption)
            if on_frame is not None:
                on_frame(frames)
            clock.tick(60)
    finally:
        nes.stop()  # writes the battery RAM of games that have it
        window.close()
    return frames


def _read_stick(stick, held):
    try:
        for index, button in JOY_BUTTONS.items():
            if index < stick.get_numbuttons() and stick.get_button(index):
                held[button] = True
        x = y = 0.0
        if stick.get_numhats() > 0:
            hx, hy = stick.get_hat(0)
            x, y = float(hx), float(-hy)
        if stick.get_numaxes() >= 2:
            ax, ay = stick.get_axis(0), stick.get_axis(1)
            x = x or (ax if abs(ax) > 0.5 else 0.0)
            y = y or (ay if abs(ay) > 0.5 else 0.0)
        held[4] |= y < 0
        held[5] |= y > 0
        held[6] |= x < 0
        held[7] |= x > 0
    except Exception:  # a pad unplugged between two events
        pass


def cmd_play(args) -> int:
    frames = play(args.image, args.scale, args.verbose)
    print(f"played {frames} frames")
    return 0


# ---------------------------------------------------------------------------
# Command line
# ---------------------------------------------------------------------------


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Run, play or inspect NES cartridge images with the vexilor emulator.",
        epilog="Without IMAGE, run and play use the demo cartridge that ships with vexilor.",
    )
    sub = parser.add_subparsers(dest="command", metavar="COMMAND")

    run = sub.add_parser(
        "run",
        help="run a cartridge without a window and write pictures, video, sound",
        description=(
            "Run a cartridge headless for a number of frames and write what is asked.\n"
            "Without IMAGE it runs the demo with its own input script and, when no\n"
            "output is asked for, writes demo.png and demo.wav in the current folder."
        ),
        epilog=INPUT_HELP,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    run.add_argument("image", nargs="?", metavar="IMAGE", help="iNES cartridge image (.nes)")
    run.add_argument("--frames", type=int, default=600, metavar="N",
                     help="frames to run (default 600, ten seconds)")
    run.add_argument("--input", metavar="FILE", help="input script: buttons held on which frames")
    run.add_argument("--screenshot", metavar="PNG", help="write the last frame as a PNG")
    run.add_argument("--every", type=int, metavar="K",
                     help="with --screenshot: write every Kth frame instead, as NAME-<frame>.png")
    run.add_argument("--video", metavar="GIF", help="write an animated GIF")
    run.add_argument("--video-step", type=int, default=2, metavar="K",
                     help="frames per GIF frame (default 2: 30 frames a second)")
    run.add_argument("--audio", metavar="WAV", help="write the sound (44100 Hz mono 16-bit WAV)")
    run.add_argument("--state", type=int, metavar="SLOT", help="save state SLOT at the end")
    run.add_argument("--progress", action="store_const", const=True, default=None,
                     help="show a progress bar (default: when standard error is a terminal)")
    run.add_argument("--no-progress", dest="progress", action="store_const", const=False,
                     help="no progress bar")
    run.add_argument("--verbose", action="store_true", help="show the emulator core's own messages")
    run.set_defaults(func=cmd_run)

    pl = sub.add_parser(
        "play",
        help="play a cartridge in a window with sound, keyboard and game controllers",
        description="Play a cartridge in a window (the demo without IMAGE).",
        epilog=KEYS_HELP,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    pl.add_argument("image", nargs="?", metavar="IMAGE", help="iNES cartridge image (.nes)")
    pl.add_argument("--scale", type=int, default=3, metavar="N", help="window scale (default 3)")
    pl.add_argument("--verbose", action="store_true", help="show the emulator core's own messages")
    pl.set_defaults(func=cmd_play)

    inf = sub.add_parser(
        "info",
        help="show what a cartridge image's header says",
        description="Show what a cartridge image's iNES header says.",
    )
    inf.add_argument("image", metavar="IMAGE", help="iNES cartridge image (.nes)")
    inf.add_argument("--json", action="store_true", help="print JSON for machines")
    inf.set_defaults(func=cmd_info)
    return parser


def main(argv=None) -> int:
    parser = build_parser()
    args = parser.parse_args(argv)
    if args.command is None:
        parser.print_help()
        return 2
    try:
        return args.func(args)
    except CliError as e:
        print(f"{PROG}: error: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print(f"{PROG}: stopped by the user", file=sys.stderr)
        return 130


if __name__ == "__main__":
    sys.exit(main())

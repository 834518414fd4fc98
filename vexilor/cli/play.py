"""``vexilor play``: a cartridge in a window, with sound, the keyboard and up
to two game controllers."""

from __future__ import annotations

import pathlib
import sys
import time

from vexilor.cli.common import (
    DEMO_IMAGE,
    PROG,
    TOOLS_ACCURACY,
    CliError,
    check_runnable,
    open_console,
    read_header,
)
from vexilor.cli.movie_track import MovieTrack, read_movie
from vexilor.cli.watch import WatchList, watch_addresses
from vexilor.cli.window import Speaker, Window, WindowError

KEYS_HELP = """\
keys: controller 1: arrows, X = A, Z = B, Right Shift = Select, Enter = Start
      controller 2: W A S D, G = A, F = B, R = Select, T = Start
      P or Pause: pause    Tab (held): fast-forward    0-9: pick a state slot
      F5: save state       F9: load state               F2: reset button
      Esc or closing the window: quit    watching a movie: any button takes over
game controllers: the first two, D-pad or left stick; buttons 1 = A, 0 = B,
      6 = Select, 7 = Start (the common layout of a pad with a "back" and a "start")"""

# A game controller's button number to the console's button index.
JOY_BUTTONS = {1: 0, 0: 1, 6: 2, 7: 3}
FAST_FORWARD = 4  # frames per displayed frame while Tab is held
NOTE_SECONDS = 2.0  # how long the caption shows a note such as "saved state 3"


def _keymap(pygame):
    k = pygame
    return (
        {  # controller 1
            k.K_x: 0,
            k.K_z: 1,
            k.K_RSHIFT: 2,
            k.K_RETURN: 3,
            k.K_UP: 4,
            k.K_DOWN: 5,
            k.K_LEFT: 6,
            k.K_RIGHT: 7,
        },
        {  # controller 2
            k.K_g: 0,
            k.K_f: 1,
            k.K_r: 2,
            k.K_t: 3,
            k.K_w: 4,
            k.K_s: 5,
            k.K_a: 6,
            k.K_d: 7,
        },
    )


def _read_stick(stick, held):
    """Adds the buttons and direction a game controller holds to *held*."""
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


class _Session:
    """One game in the window: the console, what the user presses and what
    the caption says."""

    def __init__(self, window: Window, speaker: Speaker, nes, pads, name: str):
        self.window, self.speaker, self.nes, self.pads = window, speaker, nes, pads
        self.pygame = window.pygame
        self.picture = nes.getImg()
        self.keymap = _keymap(self.pygame)
        self.joysticks = {}
        self.name = name
        self.slot, self.paused, self.frames = 1, False, 0
        self.note, self.note_until = "", 0.0
        self.watch = None
        self.track = None  # a movie recorded or watched: frames in movie time
        self.held = ([False] * 8, [False] * 8)

    def handle_events(self) -> bool:
        """Acts on the window's events; False once the user has quit."""
        running = True
        for event in self.pygame.event.get():
            if not self._event(event):
                running = False
        return running

    def _event(self, event) -> bool:
        pygame = self.pygame
        if event.type == pygame.QUIT:
            return False
        if event.type == pygame.KEYDOWN:
            return self._key(event.key)
        if event.type == getattr(pygame, "JOYDEVICEADDED", -1):
            stick = pygame.joystick.Joystick(event.device_index)
            self.joysticks[stick.get_instance_id()] = stick
        elif event.type == getattr(pygame, "JOYDEVICEREMOVED", -1):
            self.joysticks.pop(event.instance_id, None)
        return True

    def _key(self, key) -> bool:
        pygame, nes = self.pygame, self.nes
        if key == pygame.K_ESCAPE:
            return False
        if key in (pygame.K_p, pygame.K_PAUSE):
            self.paused = not self.paused
            self.speaker.drop()
        elif pygame.K_0 <= key <= pygame.K_9:
            self.slot = key - pygame.K_0
            self._tell(f"slot {self.slot}")
        elif key == pygame.K_F5:
            nes.saveState(self.slot)
            self._tell(f"saved state {self.slot}")
        elif key == pygame.K_F2:
            if self.track is not None:
                self.track.press_reset()
            else:
                nes.reset()
            self._tell("reset")
        elif key == pygame.K_F9 and self.track is not None and self.track.recording is not None:
            self._tell("no state loading while recording a movie")
        elif key == pygame.K_F9:
            loaded = nes.loadState(self.slot)
            self._tell(f"loaded state {self.slot}" if loaded else f"no state in slot {self.slot}")
        return True

    def _tell(self, text: str) -> None:
        self.note, self.note_until = text, time.monotonic() + NOTE_SECONDS

    def read_controls(self) -> bool:
        """Hands the controllers what the keyboard and game controllers hold;
        True while fast-forward is held."""
        pygame = self.pygame
        held = ([False] * 8, [False] * 8)
        keys = pygame.key.get_pressed()
        for port in (0, 1):
            for key, button in self.keymap[port].items():
                if keys[key]:
                    held[port][button] = True
        for port, stick in enumerate(list(self.joysticks.values())[:2]):
            _read_stick(stick, held[port])
        self.pads[0].updateInputs(held[0])
        self.pads[1].updateInputs(held[1])
        self.held = held
        return bool(keys[pygame.K_TAB])

    def advance(self, fast: bool) -> None:
        """Runs one frame, or several when fast-forwarding (then silent)."""
        if self.paused:
            return
        for _ in range(FAST_FORWARD if fast else 1):
            if self.track is not None:
                self.track.step(self.held)
            else:
                self.nes.runFrame()
            self.frames += 1
            block = self.nes.getAudio()
            if block and not fast:
                self.speaker.push(block)
        if fast:
            self.speaker.drop()

    def show(self, fast: bool) -> None:
        self.window.show(self.picture, self.watch.draw if self.watch else None)
        self.speaker.pump()
        state = "paused" if self.paused else ("fast-forward" if fast else "")
        if self.note and time.monotonic() > self.note_until:
            self.note = ""
        watched = self.watch.caption() if self.watch else ""
        parts = (PROG, self.name, f"slot {self.slot}", state, self.note, watched)
        self.pygame.display.set_caption(" - ".join(p for p in parts if p))


def _open_window(scale: int) -> Window:
    if scale < 1:
        raise CliError("--scale needs a positive whole number")
    try:
        return Window(scale)
    except WindowError as e:
        raise CliError(f"{e}; try 'vexilor run' instead") from None


def _start(window: Window, path: pathlib.Path, verbose: bool, accuracy: str) -> _Session:
    """The speaker, the joysticks and the console for the window."""
    import numpy as np

    pygame = window.pygame
    pygame.joystick.init()
    speaker = Speaker(pygame, np)
    if not speaker.ok:
        print(f"{PROG}: no sound ({speaker.problem})", file=sys.stderr)
    nes, pads = open_console(path, verbose, accuracy)
    return _Session(window, speaker, nes, pads, path.stem)


def play(
    image=None,
    scale: int = 3,
    verbose: bool = False,
    on_frame=None,
    watch=None,
    record=None,
    movie=None,
    on_quit=None,
    accuracy: str = TOOLS_ACCURACY,
) -> int:
    """Plays a cartridge (the demo when *image* is None) in a window until the
    user quits; returns the number of frames run. *on_frame(n)*, if given, is
    called after each displayed frame with the frames run so far. *watch*:
    CPU addresses whose bytes are drawn over the picture every frame.
    *record*: an FM2 file the session is recorded into; *movie*: an FM2 file
    played until the player takes over. *on_quit(nes)* sees the unit as the
    session ends. *accuracy*: the console's profile, the hardware one unless
    told otherwise."""
    path = pathlib.Path(image) if image else DEMO_IMAGE
    check_runnable(read_header(path))
    watched = read_movie(movie, path) if movie else None
    window = _open_window(scale)
    try:
        session = _start(window, path, verbose, accuracy)
        if watch:
            session.watch = WatchList(watch, session.nes.cpuMem())
        if record or watched is not None:
            session.track = MovieTrack(session.nes, session.pads, path, record, watched)
    except BaseException:
        window.close()
        raise
    print(KEYS_HELP)
    clock = window.pygame.time.Clock()
    try:
        while session.handle_events():
            fast = session.read_controls()
            session.advance(fast)
            session.show(fast)
            if on_frame is not None:
                on_frame(session.frames)
            clock.tick(60)
    finally:
        if on_quit is not None:
            on_quit(session.nes)
        session.nes.stop()  # writes the battery RAM of games that have it
        window.close()
        written = session.track.finish() if session.track is not None else None
        if written:
            print(f"wrote {written}")
    return session.frames


def cmd_play(args) -> int:
    watch = watch_addresses(args.watch) if args.watch else None
    frames = play(
        args.image,
        args.scale,
        args.verbose,
        watch=watch,
        record=args.record,
        movie=args.movie,
        accuracy=args.accuracy,
    )
    print(f"played {frames} frames")
    return 0

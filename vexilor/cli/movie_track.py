"""Input movies on the command line: ``vexilor play --record`` and
``--movie``, and ``vexilor run --movie``.

Frames are counted as the movie format counts them, from one start of
vertical blank to the next, so buttons change where a recording made here
has them change when another emulator plays it."""

from __future__ import annotations

import pathlib
import warnings

from vexilor.cli.common import PROG, CliError
from vexilor.movie import LEAD_IN, POWER, SOFT_RESET, Movie, MovieError, image_checksum


def read_movie(path, image: pathlib.Path) -> Movie:
    """The movie at *path*, with a warning (on standard error) when it was
    made with another image."""
    try:
        movie = Movie.read(path)
    except MovieError as e:
        raise CliError(str(e)) from None
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        movie.check_image(image.read_bytes(), image.name)
    for w in caught:
        print(f"{PROG}: warning: {w.message}", flush=True)
    return movie


def _mask(held) -> int:
    return sum(1 << i for i, pressed in enumerate(held) if pressed)


def _buttons(mask: int) -> list[bool]:
    return [bool(mask >> i & 1) for i in range(8)]


class MovieTrack:
    """A session's frames in movie time: plays *movie* (a Movie) until the
    player takes over by pressing a button, and records what runs into a new
    movie when *record* (a path) is given."""

    def __init__(self, nes, pads, image: pathlib.Path, record=None, movie: Movie | None = None):
        self.nes, self.pads = nes, pads
        self.source = movie
        self.record_path = pathlib.Path(record) if record else None
        self.recording = None
        if self.record_path is not None:
            self.recording = Movie.new(
                rom_filename=image.stem, rom_checksum=image_checksum(image.read_bytes())
            )
        self.frame = 0  # the next movie frame
        self.taken_over = movie is None
        self.reset_pending = False
        self._lead_in()

    @property
    def watching(self) -> bool:
        return not self.taken_over and self.frame < len(self.source)

    def _lead_in(self) -> None:
        """The frames before the first vertical blank, in which no game reads
        the pads: as the watched movie has them, or empty."""
        for frame in range(LEAD_IN):
            if self.source is not None and frame < len(self.source):
                pads, commands = self.source.pads[frame], int(self.source.commands[frame])
            else:
                pads, commands = (0, 0), 0
            self._record(int(pads[0]), int(pads[1]), commands & ~POWER)
        self.frame = LEAD_IN
        self.nes.runUntil(241, 1)

    def press_reset(self) -> None:
        """The player's reset button: pressed as the next frame starts."""
        self.reset_pending = True

    def step(self, held) -> None:
        """One movie frame: the watched movie's buttons, or once the player
        has pressed any button (or the movie has ended) the player's."""
        if self.watching and (any(held[0]) or any(held[1]) or self.reset_pending):
            self.taken_over = True
        if self.watching:
            pad1, pad2 = (int(v) for v in self.source.pads[self.frame])
            commands = int(self.source.commands[self.frame]) & SOFT_RESET
        else:
            pad1, pad2 = _mask(held[0]), _mask(held[1])
            commands = SOFT_RESET if self.reset_pending else 0
        self.reset_pending = False
        if commands & SOFT_RESET:
            self.nes.reset()
        self.pads[0].updateInputs(_buttons(pad1))
        self.pads[1].updateInputs(_buttons(pad2))
        self._record(pad1, pad2, commands)
        self.nes.runUntil(241, 1)
        self.frame += 1

    def _record(self, pad1: int, pad2: int, commands: int) -> None:
        if self.recording is not None:
            self.recording.append(pad1, pad2, commands)

    def finish(self) -> str | None:
        """Writes the recording; what was written, or None."""
        if self.recording is None:
            return None
        try:
            self.recording.write(self.record_path)
        except OSError as e:
            raise CliError(f"cannot write {str(self.record_path)!r}: {e.strerror}") from None
        return f"{self.record_path}: {len(self.recording)} movie frames"

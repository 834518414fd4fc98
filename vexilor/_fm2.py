"""Input movies in the FM2 text format: read, write, play on a unit, record
(exported as :mod:`vexilor.movie`, which adds demonstrations for learning).

An FM2 file is a header of ``key value`` lines followed by one line per
frame::

    version 3
    romFilename game
    romChecksum base64:...
    port0 1
    port1 1
    port2 0
    |0|R.......|........||

Each frame line holds the commands (bit 0 a soft reset, bit 1 a power
cycle), then one field per controller port with its buttons in the order
Right, Left, Down, Up, Start, Select, B, A, each pressed unless written ``.``
or a space. The buttons of frame N take effect where that frame starts in
the format's own timing: at the start of vertical blank (scanline 241, dot
1), so the game's NMI in that frame reads them.

Buttons are kept as masks in the order the console reads them (``BUTTONS``):
bit 0 A, bit 1 B, bit 2 Select, bit 3 Start, bit 4 Up, bit 5 Down, bit 6
Left, bit 7 Right.
"""

from __future__ import annotations

import base64
import hashlib
import os
import pathlib
import warnings
from typing import Iterator

import numpy as np

__all__ = ["FM2_BUTTONS", "POWER", "SOFT_RESET", "Movie", "MovieError", "image_checksum"]

# The columns of a pad field, left to right.
FM2_BUTTONS = "RLDUTSBA"
# Bit of each column in a mask (Right is bit 7 ... A is bit 0).
_COLUMN_BITS = (7, 6, 5, 4, 3, 2, 1, 0)

SOFT_RESET = 1
POWER = 2
_KNOWN_COMMANDS = SOFT_RESET | POWER


class MovieError(ValueError):
    """An FM2 file that cannot be read: the message names the file, the line
    and the reason."""


def image_checksum(data: bytes) -> str:
    """The FM2 ``romChecksum`` of an iNES image: ``base64:`` and the MD5 of
    its PRG and CHR data (the image without its 16-byte header and trainer)."""
    data = bytes(data)
    if len(data) < 16 or data[:4] != b"NES\x1a":
        raise ValueError("image_checksum: not an iNES image")
    start = 16 + (512 if data[6] & 0x04 else 0)
    prg = data[4] * 16384
    chr_ = data[5] * 8192
    if (data[7] & 0x0C) == 0x08:  # NES 2.0: the size bytes' high nibbles
        prg = (data[4] | (data[9] & 0x0F) << 8) * 16384
        chr_ = (data[5] | (data[9] >> 4) << 8) * 8192
    body = data[start : start + prg + chr_]
    return "base64:" + base64.b64encode(hashlib.md5(body).digest()).decode("ascii")


def _pad_mask(field: str, where: str) -> int:
    if len(field) != 8:
        raise MovieError(
            f"{where}: a pad field has 8 columns (RLDUTSBA), not {len(field)}: {field!r}"
        )
    mask = 0
    for column, ch in enumerate(field):
        if ch not in ". ":
            mask |= 1 << _COLUMN_BITS[column]
    return mask


def _pad_field(mask: int) -> str:
    return "".join(
        FM2_BUTTONS[column] if mask >> _COLUMN_BITS[column] & 1 else "." for column in range(8)
    )


class Movie:
    """An FM2 input movie: its header and, per frame, the commands and the
    buttons of both pads.

    Attributes:
        header: the header lines as ``[key, value]`` pairs, in file order
            (unknown keys are kept, so a movie read and written again is the
            same file).
        commands: one ``uint8`` per frame: bit 0 soft reset, bit 1 power.
        pads: ``uint8`` array of shape ``(frames, 2)``: each pad's buttons as
            a mask in the order of ``vexilor.gym.BUTTONS`` (bit 0 A ... bit 7
            Right).

    Example:
        >>> m = Movie.new(rom_filename="game")
        >>> m.append(pad1=["right", "a"])
        >>> m.append()
        >>> print(m.dumps().splitlines()[-2])
        |0|R......A|........||
        >>> Movie.loads(m.dumps()).pads[0].tolist()
        [129, 0]
    """

    def __init__(self, header=None, commands=None, pads=None):
        self.header = [list(kv) for kv in (header or [])]
        self.commands = (
            np.zeros(0, np.uint8) if commands is None else np.asarray(commands, np.uint8)
        )
        self.pads = np.zeros((0, 2), np.uint8) if pads is None else np.asarray(pads, np.uint8)
        if self.pads.ndim != 2 or self.pads.shape[1] != 2 or len(self.pads) != len(self.commands):
            raise ValueError("pads must have shape (frames, 2) and one row per command")
        # The text the file had, so that writing it back changes nothing.
        self._raw_header: list[str] | None = None
        self._raw_frames: list[str] | None = None
        self._newline = "\n"

    # --- the header ---------------------------------------------------------

    @classmethod
    def new(cls, *, rom_filename: str = "", rom_checksum: str = "", comment: str = "") -> "Movie":
        """An empty movie with the header a recording starts with: version
        3, two pads, no rerecords."""
        header = [
            ["version", "3"],
            ["emuVersion", "22020"],
            ["rerecordCount", "0"],
            ["palFlag", "0"],
            ["romFilename", rom_filename],
            ["romChecksum", rom_checksum],
            ["guid", _guid()],
            ["fourscore", "0"],
            ["microphone", "0"],
            ["port0", "1"],
            ["port1", "1"],
            ["port2", "0"],
            ["FDS", "0"],
            ["NewPPU", "1"],
        ]
        if comment:
            header.append(["comment", comment])
        return cls(header)

    def get(self, key: str, default: str | None = None) -> str | None:
        """The value of the first header line with this key."""
        for k, v in self.header:
            if k == key:
                return v
        return default

    def set(self, key: str, value: str) -> None:
        """Sets the first header line with this key, or adds one."""
        for kv in self.header:
            if kv[0] == key:
                kv[1] = str(value)
                return
        self.header.append([key, str(value)])

    def __len__(self) -> int:
        return len(self.commands)

    # --- frames -------------------------------------------------------------

    def append(self, pad1=0, pad2=0, commands: int = 0) -> None:
        """Adds a frame: each pad a mask (bit 0 A ... bit 7 Right) or a list
        of button names; ``commands`` bit 0 soft reset, bit 1 power."""
        masks = [_mask_of(p, f"pad{i + 1}") for i, p in enumerate((pad1, pad2))]
        if isinstance(commands, bool) or not isinstance(commands, (int, np.integer)):
            raise TypeError(f"commands must be an int, not {type(commands).__name__}")
        if not 0 <= commands <= 255:
            raise ValueError(f"commands must be 0-255, not {commands}")
        self.commands = np.append(self.commands, np.uint8(commands))
        self.pads = np.vstack([self.pads, np.array([masks], np.uint8)])

    # --- reading and writing ------------------------------------------------

    @classmethod
    def read(cls, path) -> "Movie":
        """Reads an FM2 file; MovieError names the file, the line and what is
        wrong."""
        path = os.fspath(path)
        if not os.path.isfile(path):
            what = "does not exist" if not os.path.exists(path) else "is not a regular file"
            raise MovieError(f"{path}: {what}")
        with open(path, "rb") as f:
            data = f.read()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError as e:
            raise MovieError(f"{path}: not a text file ({e.reason} at byte {e.start})") from None
        return cls.loads(text, name=path)

    @classmethod
    def loads(cls, text: str, name: str = "movie") -> "Movie":
        """Parses the text of an FM2 file."""
        if not isinstance(text, str):
            raise TypeError(f"loads takes the file's text as str, not {type(text).__name__}")
        newline = "\r\n" if "\r\n" in text else "\n"
        lines = text.split(newline)
        trailing = lines and lines[-1] == ""
        if trailing:
            lines.pop()
        header, raw_header, raw_frames = [], [], []
        commands, pads = [], []
        ports = None
        for number, line in enumerate(lines, 1):
            where = f"{name}:{number}"
            if line.startswith("|"):
                if ports is None:
                    ports = _ports(header, where)
                c, p = _frame(line, ports, where)
                commands.append(c)
                pads.append(p)
                raw_frames.append(line)
                continue
            if raw_frames:
                raise MovieError(f"{where}: a header line after the first frame: {line!r}")
            key, _, value = line.partition(" ")
            if not key:
                if line.strip():
                    raise MovieError(f"{where}: a header line starts with a key: {line!r}")
            elif key == "binary" and value.strip() not in ("", "0"):
                raise MovieError(f"{where}: binary FM2 input is not supported (text only)")
            header.append([key, value])
            raw_header.append(line)
        if not header or header[0] != ["version", "3"]:
            found = header[0] if header else "nothing"
            raise MovieError(f"{name}:1: an FM2 file starts with 'version 3', not {found!r}")
        if ports is None:
            ports = _ports(header, f"{name}:{len(lines)}")
        movie = cls(header, np.array(commands, np.uint8), np.array(pads, np.uint8).reshape(-1, 2))
        movie._raw_header = raw_header
        movie._raw_frames = raw_frames
        movie._raw_pads = movie.pads.copy()
        movie._raw_commands = movie.commands.copy()
        movie._raw_values = [list(kv) for kv in header]
        movie._newline = newline
        movie._trailing = trailing
        movie._ports = ports
        return movie

    def dumps(self) -> str:
        """The movie as FM2 text. Lines that were read and not changed are
        written as they were."""
        raw_header = self._raw_header
        out = []
        for i, (k, v) in enumerate(self.header):
            if raw_header is not None and i < len(raw_header) and self._raw_values[i] == [k, v]:
                out.append(raw_header[i])
            else:
                out.append(f"{k} {v}" if v != "" else k)
        ports = getattr(self, "_ports", None) or _ports(self.header, "header")
        raw = self._raw_frames
        for i in range(len(self.commands)):
            if (
                raw is not None
                and i < len(raw)
                and self._raw_commands[i] == self.commands[i]
                and (self._raw_pads[i] == self.pads[i]).all()
            ):
                out.append(raw[i])
                continue
            fields = [str(int(self.commands[i]))]
            for port in range(2):
                fields.append(_pad_field(int(self.pads[i, port])) if ports[port] else "")
            fields.append("")  # the expansion port
            out.append("|" + "|".join(fields) + "|")
        nl = self._newline
        return nl.join(out) + (nl if getattr(self, "_trailing", True) else "")

    def write(self, path) -> None:
        """Writes the movie as an FM2 file (replacing it atomically)."""
        path = pathlib.Path(os.fspath(path))
        tmp = path.with_name(path.name + ".tmp")
        tmp.write_bytes(self.dumps().encode("utf-8"))
        os.replace(tmp, path)

    # --- playing ------------------------------------------------------------

    def check_image(self, image: bytes, name: str = "the image") -> bool:
        """Warns (RuntimeWarning) when the movie's ``romChecksum`` differs
        from the image's; True when they agree or the movie has none."""
        expected = self.get("romChecksum", "") or ""
        if not expected:
            return True
        actual = image_checksum(image)
        if actual != expected:
            warnings.warn(
                f"the movie was made with {self.get('romFilename', '?')!r} "
                f"({expected}), not {name} ({actual}): it may desynchronise",
                RuntimeWarning,
                stacklevel=3,
            )
            return False
        return True

    def play(
        self, nes, *, lead_in: int = 2, phase: int | None = None, start: int = 0
    ) -> Iterator[int]:
        """Runs the movie on a unit, frame by frame, and yields each movie
        frame's number once it has run (so a caller can look, take a
        snapshot or stop anywhere).

        The buttons of a frame are set where the format's frames start, at
        the start of vertical blank (scanline 241, dot 1; see
        ``NES.runUntil``), so the game's NMI in that frame reads them.

        Args:
            nes: a ``vexilor.NES`` with the movie's image, just constructed
                (``start`` 0), or standing where frame ``start`` begins (a
                state taken between two frames of an earlier play).
            lead_in: movie frames that pass after power-on before the first
                vertical blank. The format's home emulator runs two frames
                before its PPU produces one, so its frame 2 is this unit's
                first: 2, the default. Those frames' buttons reach no game.
            phase: the CPU/PPU alignment at power-on (``NES.setPowerOnPhase``,
                0-2 dots; None leaves the unit's own). A game whose start-up
                code races the vertical-blank flag boots a frame later or
                earlier with another phase than the recording had; try the
                others when a movie falls out of step from its start.
            start: the movie frame to begin with.

        A soft-reset command presses the console's reset button
        (``NES.reset``) as its frame starts; a power command powers the unit
        on afresh (the state it had when this play began on a new unit),
        followed by a new lead-in.

        Raises:
            MovieError: a power command, when the play did not begin on a
                new unit.
            ValueError: ``start``, ``lead_in`` or ``phase`` out of range.
        """
        from vexilor._core import Controller

        for name, value, top in (("start", start, len(self)), ("lead_in", lead_in, 16)):
            if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
                raise TypeError(f"{name} must be an int, not {type(value).__name__}")
            if not 0 <= value <= top:
                raise ValueError(f"{name} must be 0-{top}, not {value}")
        fresh = nes.frameCount() == 0 and nes.cycleCount() == 0
        if phase is not None:
            nes.setPowerOnPhase(phase)
        power_on = nes.snapshot() if fresh else None
        pads = (Controller(), Controller())
        nes.setController(pads[0], 0)
        nes.setController(pads[1], 1)
        lead = lead_in if start == 0 and fresh else 0
        for frame in range(start, len(self)):
            command = int(self.commands[frame])
            if command & POWER:
                if power_on is None:
                    raise MovieError(
                        f"frame {frame}: a power command, but this play did not begin "
                        "on a new unit, so there is no power-on state to go back to"
                    )
                nes.restore(power_on)
                lead = lead_in
            elif command & SOFT_RESET:
                nes.reset()
            if lead:
                lead -= 1
                if lead == 0:
                    nes.runUntil(241, 1)  # the lead-in ends at the first vertical blank
                yield frame
                continue
            pads[0].setButtons(_bits(int(self.pads[frame, 0])))
            pads[1].setButtons(_bits(int(self.pads[frame, 1])))
            nes.runUntil(241, 1)
            yield frame

    def unit(self, rom, **settings):
        """A new ``vexilor.NES`` for the image at path ``rom`` (keywords as
        for ``NES``), after warning (RuntimeWarning) when the image's checksum
        differs from the movie's ``romChecksum``."""
        from vexilor._core import NES

        path = os.fspath(rom)
        if os.path.isfile(path):  # anything else: the loader says what is wrong
            with open(path, "rb") as f:
                self.check_image(f.read(), path)
        return NES(path, **settings)


def _bits(mask: int) -> list[bool]:
    return [bool(mask >> i & 1) for i in range(8)]


def _mask_of(pad, where: str) -> int:
    from vexilor.inputscript import BUTTONS

    if isinstance(pad, (int, np.integer)) and not isinstance(pad, bool):
        if not 0 <= pad <= 255:
            raise ValueError(f"{where}: a button mask is 0-255, not {pad}")
        return int(pad)
    if isinstance(pad, str) or pad is None:
        raise TypeError(f"{where}: a button mask or a list of button names, not {pad!r}")
    mask = 0
    for b in pad:
        if not isinstance(b, str) or b.lower() not in BUTTONS:
            raise ValueError(
                f"{where}: {b!r} is not a button; the buttons are {', '.join(BUTTONS)}"
            )
        mask |= 1 << BUTTONS.index(b.lower())
    return mask


def _ports(header, where: str) -> tuple[bool, bool]:
    values = {k: v for k, v in reversed(header)}
    if values.get("fourscore", "0").strip() not in ("", "0"):
        raise MovieError(f"{where}: four-player adapter movies (fourscore 1) are not supported")
    ports = []
    for port in ("port0", "port1"):
        kind = values.get(port, "1").strip()
        if kind not in ("0", "1"):
            raise MovieError(
                f"{where}: {port} {kind}: only pads (1) or nothing (0) are supported in the "
                "controller ports"
            )
        ports.append(kind == "1")
    return ports[0], ports[1]


def _frame(line: str, ports, where: str) -> tuple[int, list[int]]:
    fields = line.split("|")
    # '|c|p0|p1|p2|' splits into '', c, p0, p1, p2, ''
    if len(fields) < 6 or fields[-1] != "":
        raise MovieError(f"{where}: a frame line reads |commands|pad|pad|port2|, not {line!r}")
    try:
        command = int(fields[1]) if fields[1].strip() else 0
    except ValueError:
        raise MovieError(f"{where}: the commands field is a number, not {fields[1]!r}") from None
    if not 0 <= command <= 255:
        raise MovieError(f"{where}: the commands field is 0-255, not {command}")
    pads = []
    for port in range(2):
        field = fields[2 + port]
        if not ports[port]:
            if field:
                raise MovieError(f"{where}: port{port} has no pad but its field is {field!r}")
            pads.append(0)
        else:
            pads.append(_pad_mask(field, where))
    return command, pads


def _guid() -> str:
    h = os.urandom(16).hex().upper()
    return f"{h[:8]}-{h[8:12]}-{h[12:16]}-{h[16:20]}-{h[20:]}"

"""Input scripts: which buttons each controller holds on which frame, for
``vexilor run --input`` and the learning environment's start sequence."""

from __future__ import annotations

import pathlib

from vexilor.cli.common import BUTTONS, CliError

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
            if line:
                self.spans.extend(self._line(line, f"{name}:{number}"))

    @classmethod
    def _line(cls, line: str, where: str):
        """The spans of one line: its frames and each of its buttons."""
        parts = line.replace(",", " ").replace("+", " ").split()
        first, last = cls._frames(parts[0], where)
        if len(parts) == 1:
            raise CliError(f"{where}: no buttons after the frames {parts[0]!r}")
        return [(first, last) + cls._button(word, where) for word in parts[1:]]

    @staticmethod
    def _button(word: str, where: str):
        """(controller port, button index) of a word such as 'b' or '2:start'."""
        port = 0
        if word[:2] in ("1:", "2:"):
            port, word = int(word[0]) - 1, word[2:]
        key = word.lower()
        if key not in BUTTONS:
            raise CliError(f"{where}: unknown button {word!r} (use {', '.join(BUTTONS)})")
        return port, BUTTONS.index(key)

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
    def from_file(cls, path) -> InputScript:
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

"""Input scripts: which buttons each controller holds on which frame.

The format of ``vexilor run --input`` and of the learning environments'
``start_input``::

    from vexilor.inputscript import InputScript

    script = InputScript("30-33 start\\n60-200 right b\\n")
    p1, p2 = script.buttons(60)   # two lists of 8 bools, in BUTTONS order

A bad line raises :class:`InputScriptError` (a ValueError) naming the script
and the line.
"""

from __future__ import annotations

import pathlib

__all__ = ["BUTTONS", "INPUT_HELP", "InputScript", "InputScriptError"]

# The buttons in the order of a Controller's updateInputs list, as the console
# reads them from its shift register; bit i of a button byte is BUTTONS[i].
BUTTONS = ("a", "b", "select", "start", "up", "down", "left", "right")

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


class InputScriptError(ValueError):
    """A script line that is not FRAMES BUTTON..., or a script file that
    cannot be read; the message names the script and the line."""


class InputScript:
    """Which buttons each controller holds on which frame."""

    def __init__(self, text: str, name: str = "input"):
        if not isinstance(text, str):
            raise TypeError(f"{name}: an input script is text, not {type(text).__name__}")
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
            raise InputScriptError(f"{where}: no buttons after the frames {parts[0]!r}")
        return [(first, last) + cls._button(word, where) for word in parts[1:]]

    @staticmethod
    def _button(word: str, where: str):
        """(controller port, button index) of a word such as 'b' or '2:start'."""
        port = 0
        if word[:2] in ("1:", "2:"):
            port, word = int(word[0]) - 1, word[2:]
        key = word.lower()
        if key not in BUTTONS:
            raise InputScriptError(f"{where}: unknown button {word!r} (use {', '.join(BUTTONS)})")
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
            raise InputScriptError(
                f"{where}: {text!r} is not a frame number or range (N, N-M or N-)"
            ) from None
        if first < 1 or (last is not None and last < first):
            raise InputScriptError(f"{where}: bad frame range {text!r} (frames count from 1)")
        return first, last

    @classmethod
    def from_file(cls, path) -> InputScript:
        try:
            text = pathlib.Path(path).read_text()
        except FileNotFoundError:
            raise InputScriptError(f"no such input script: {str(path)!r}") from None
        except (OSError, UnicodeDecodeError) as e:
            raise InputScriptError(f"cannot read the input script {str(path)!r}: {e}") from None
        return cls(text, str(path))

    def buttons(self, frame: int):
        """The two controllers' eight buttons on *frame*, as lists of bools."""
        held = ([False] * 8, [False] * 8)
        for first, last, port, index in self.spans:
            if first <= frame and (last is None or frame <= last):
                held[port][index] = True
        return held

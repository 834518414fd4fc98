"""What an integration is once read (:class:`Integration`), the error a bad
one raises, and the checks of the values read from its JSON files, shared by
the readers of both folder formats."""

from __future__ import annotations

import json
import math
import pathlib
import re
from dataclasses import dataclass, field
from typing import Any

OWN_FILE = "integration.json"


class IntegrationError(ValueError):
    """An integration file that cannot be used: the message names the file,
    the key and the reason."""


@dataclass
class Integration:
    """One game's integration, as :func:`load` reads it.

    ``variables`` are in NesEnv's form; a variable wider than the four bytes
    the step reads at once is kept as parts, ``composite`` tells how they
    make up its value (``{name: [(part, weight), ...]}``).
    """

    name: str
    folder: pathlib.Path
    sha1: str | None = None
    variables: dict = field(default_factory=dict)
    composite: dict = field(default_factory=dict)
    reward: dict = field(default_factory=dict)
    rewards: list = field(default_factory=list)
    done: list = field(default_factory=list)
    done_condition: str = "any"
    starts: dict = field(default_factory=dict)
    default_start: str | None = None
    actions: Any = "default"
    players: int = 1
    max_episode_steps: int | None = None
    notes: list = field(default_factory=list)

    def start(self, name: str | None = None) -> tuple[int, str | None]:
        """(frames, input script) of a start point: *name*, or the default
        one; (0, None) is power-on, and for a movie's start point the frames
        of the movie it plays (see :meth:`start_movie`)."""
        if name is None:
            name = self.default_start
            if name is None:
                return 0, None
        if name not in self.starts:
            known = ", ".join(sorted(self.starts)) or "none"
            raise ValueError(
                f"start_point: the integration {self.name!r} has no start point "
                f"{name!r} (it has: {known})"
            )
        point = self.starts[name]
        return point["frames"], point["input"]

    def start_movie(self, name: str | None = None) -> pathlib.Path | None:
        """The FM2 movie a start point plays, or None."""
        name = self.default_start if name is None else name
        return None if name is None else self.starts[name].get("movie")


def fail(path, key, reason) -> IntegrationError:
    where = f"{path}" + (f": {key}" if key else "")
    return IntegrationError(f"{where}: {reason}")


def read_json(path: pathlib.Path):
    try:
        text = path.read_text(encoding="utf-8")
    except OSError as e:
        raise fail(path, None, f"cannot be read ({e.strerror})") from None
    except UnicodeDecodeError:
        raise fail(path, None, "is not UTF-8 text") from None
    try:
        return json.loads(text)
    except json.JSONDecodeError as e:
        raise fail(path, None, f"is not JSON: {e.msg} at line {e.lineno}") from None


def whole(value, path, key, low=None):
    if isinstance(value, bool) or not isinstance(value, int):
        raise fail(path, key, f"must be a whole number, not {value!r}")
    if low is not None and value < low:
        raise fail(path, key, f"must be {low} or more, not {value}")
    return value


def number(value, path, key):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise fail(path, key, f"must be a finite number, not {value!r}")
    return float(value)


def json_object(value, path, key):
    if not isinstance(value, dict):
        raise fail(path, key, f"must be a JSON object, not {type(value).__name__}")
    return value


def sha1_text(value, path, key):
    if not isinstance(value, str) or not re.fullmatch(r"[0-9a-fA-F]{40}", value.strip()):
        raise fail(path, key, f"must be a SHA-1 of 40 hexadecimal digits, not {value!r}")
    return value.strip().lower()

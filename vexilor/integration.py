"""Integrations: what a learning environment needs to know about one game,
kept as data in a folder of its own.

A folder holds ``integration.json``::

    {
      "name": "Demo",
      "sha1": "<SHA-1 of the image without its 16-byte header>",
      "variables": {"scene": 0, "coins": {"address": 1, "size": 3, "type": "digits",
                                          "endian": "big"}},
      "reward": {"coins": 1.0},
      "done": [["scene", "==", 2]],
      "starts": {"play": {"frames": 20, "input": "10-11 start"}},
      "default_start": "play",
      "actions": "default",
      "max_episode_steps": 1000
    }

``variables``, ``reward`` and ``done`` are what :class:`vexilor.gym.NesEnv`
takes; ``done_condition`` is ``"any"`` (the default: one holding condition
ends the episode) or ``"all"``; ``rewards`` is a list of one reward a player
for two-player games; a start point runs ``frames`` frames from power-on
holding the buttons of an input script (``input``, the format of ``vexilor
run --input``, or ``input_file``, such a script beside the JSON file), or
plays an FM2 movie beside it (``movie``; its first ``frames`` frames, or all
of it, in the way of :meth:`vexilor.movie.Movie.play`).

The folders of stable-retro are read as they are: ``data.json`` (variables
with type codes such as ``|u1``, ``>u2``, ``>n6``, ``>d4``), ``scenario.json``
(reward coefficients and done conditions), ``metadata.json`` and
``rom.sha``. Their save states belong to another emulator and cannot load:
such a game starts at power-on, or at a start point an ``integration.json``
beside those files declares (its keys override theirs).

:func:`find` looks an integration up by name or by the image's SHA-1 along
:func:`search_path`: the folders of ``$VEXILOR_INTEGRATIONS`` (separated as
in ``PATH``), then ``~/.config/vexilor/integrations``, then the package's own
``vexilor/integrations``.
"""

from __future__ import annotations

import hashlib
import json
import math
import os
import pathlib
import re
import warnings
from dataclasses import dataclass, field
from typing import Any

__all__ = [
    "Integration",
    "IntegrationError",
    "load",
    "find",
    "search_path",
    "image_sha1",
    "PACKAGE_FOLDER",
]

PACKAGE_FOLDER = pathlib.Path(__file__).resolve().parent / "integrations"
OWN_FILE = "integration.json"
RETRO_FILES = ("data.json", "scenario.json", "metadata.json", "rom.sha")

_OWN_KEYS = {
    "name",
    "sha1",
    "variables",
    "reward",
    "rewards",
    "done",
    "done_condition",
    "starts",
    "default_start",
    "actions",
    "players",
    "max_episode_steps",
}
_START_KEYS = {"frames", "input", "input_file", "movie"}

# stable-retro's done operators, as the tests NesEnv knows (the one-sided
# ones compare with zero).
_RETRO_OPS = {
    "equal": ("==", None),
    "not-equal": ("!=", None),
    "less-than": ("<", None),
    "greater-than": (">", None),
    "less-or-equal": ("<=", None),
    "greater-or-equal": (">=", None),
    "zero": ("==", 0),
    "nonzero": ("!=", 0),
    "negative": ("<", 0),
    "positive": (">", 0),
}
_RETRO_TYPE = re.compile(r"^([|<>=])([uidn])(\d+)$")
# What one byte of each retro kind is worth, and our encoding's name.
_RETRO_KINDS = {
    "u": (256, "unsigned"),
    "i": (256, "signed"),
    "d": (100, "bcd"),
    "n": (10, "digits"),
}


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


# --- reading files -------------------------------------------------------------


def _fail(path, key, reason) -> IntegrationError:
    where = f"{path}" + (f": {key}" if key else "")
    return IntegrationError(f"{where}: {reason}")


def _read_json(path: pathlib.Path):
    try:
        text = path.read_text(encoding="utf-8")
    except OSError as e:
        raise _fail(path, None, f"cannot be read ({e.strerror})") from None
    except UnicodeDecodeError:
        raise _fail(path, None, "is not UTF-8 text") from None
    try:
        return json.loads(text)
    except json.JSONDecodeError as e:
        raise _fail(path, None, f"is not JSON: {e.msg} at line {e.lineno}") from None


def _whole(value, path, key, low=None):
    if isinstance(value, bool) or not isinstance(value, int):
        raise _fail(path, key, f"must be a whole number, not {value!r}")
    if low is not None and value < low:
        raise _fail(path, key, f"must be {low} or more, not {value}")
    return value


def _number(value, path, key):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise _fail(path, key, f"must be a finite number, not {value!r}")
    return float(value)


def _dict(value, path, key):
    if not isinstance(value, dict):
        raise _fail(path, key, f"must be a JSON object, not {type(value).__name__}")
    return value


def _sha1_text(value, path, key):
    if not isinstance(value, str) or not re.fullmatch(r"[0-9a-fA-F]{40}", value.strip()):
        raise _fail(path, key, f"must be a SHA-1 of 40 hexadecimal digits, not {value!r}")
    return value.strip().lower()


def image_sha1(rom) -> str:
    """The SHA-1 of an iNES image's contents without its 16-byte header (the
    way integrations name their image)."""
    data = pathlib.Path(rom).read_bytes()
    if data[:4] == b"NES\x1a":
        data = data[16:]
    return hashlib.sha1(data).hexdigest()


def _check_variables(declared, path, key):
    """Refuses what NesEnv would refuse, naming the file and the key."""
    from vexilor._declarations import variable_table

    for name, spec in _dict(declared, path, key).items():
        try:
            variable_table({name: spec})
        except (TypeError, ValueError) as e:
            raise _fail(path, f"{key}.{name}", str(e).split(": ", 1)[-1]) from None


def _check_reward(reward, names, path, key):
    out = {}
    for name, coefficient in _dict(reward, path, key).items():
        if name not in names:
            raise _fail(path, f"{key}.{name}", "no such variable is declared")
        out[name] = _number(coefficient, path, f"{key}.{name}")
    return out


def _check_done(done, names, path, key):
    from vexilor._declarations import TESTS

    if not isinstance(done, list):
        raise _fail(path, key, "must be a list of [variable, test, value]")
    out = []
    for i, condition in enumerate(done):
        where = f"{key}[{i}]"
        if not isinstance(condition, list) or len(condition) != 3:
            raise _fail(path, where, f"must be [variable, test, value], not {condition!r}")
        name, test, value = condition
        if name not in names:
            raise _fail(path, where, f"no variable {name!r} is declared")
        if test not in TESTS:
            raise _fail(path, where, f"the test must be one of {', '.join(TESTS)}")
        _whole(value, path, where + "[2]")
        out.append((name, test, value))
    return out


def _check_start(name, point, folder, path, key):
    point = _dict(point, path, key)
    unknown = set(point) - _START_KEYS
    if unknown:
        raise _fail(path, key, f"unknown keys {sorted(unknown)}; a start point has {_START_KEYS}")
    frames = _whole(point.get("frames", 0), path, f"{key}.frames", low=0)
    if "movie" in point:
        if "input" in point or "input_file" in point:
            raise _fail(path, key, "give a movie or an input script, not both")
        return {"frames": frames, "input": None, "movie": _check_movie(point, folder, path, key)}
    script = point.get("input")
    if "input_file" in point:
        if script is not None:
            raise _fail(path, key, "give input or input_file, not both")
        file = folder / str(point["input_file"])
        try:
            script = file.read_text(encoding="utf-8")
        except (OSError, UnicodeDecodeError) as e:
            raise _fail(path, f"{key}.input_file", f"{file} cannot be read ({e})") from None
    if script is not None:
        if not isinstance(script, str):
            raise _fail(path, f"{key}.input", "must be an input script as text")
        from vexilor.inputscript import InputScript, InputScriptError

        try:
            InputScript(script, "input")
        except InputScriptError as e:
            raise _fail(path, f"{key}.input", str(e)) from None
        if not frames:
            raise _fail(path, f"{key}.frames", "an input script needs frames to run it over")
    return {"frames": frames, "input": script, "movie": None}


def _check_movie(point, folder, path, key):
    """The movie (an FM2 file beside the JSON file) a start point plays."""
    from vexilor._fm2 import Movie, MovieError

    if not isinstance(point["movie"], str) or not point["movie"]:
        raise _fail(path, f"{key}.movie", "must be the name of an FM2 file beside it")
    file = folder / point["movie"]
    try:
        movie = Movie.read(file)
    except (OSError, MovieError, ValueError) as e:
        raise _fail(path, f"{key}.movie", f"{file} cannot be used ({e})") from None
    if point.get("frames", 0) > len(movie):
        raise _fail(
            path, f"{key}.frames", f"the movie has {len(movie)} frames, not {point['frames']}"
        )
    return file


def _movie_state(movie_path, frames, rom, accuracy) -> bytes:
    """The state after the first *frames* frames of a movie (all, for 0) on
    a new unit of the image."""
    from vexilor._fm2 import Movie

    movie = Movie.read(movie_path)
    last = (frames or len(movie)) - 1
    nes = movie.unit(rom, quiet=True, accuracy=accuracy)
    for frame in movie.play(nes):
        if frame >= last:
            break
    return nes.snapshot()


def _apply_own(integration: Integration, data, path: pathlib.Path) -> None:
    """Puts the keys of an integration.json over what *integration* holds."""
    data = _dict(data, path, None)
    unknown = set(data) - _OWN_KEYS
    if unknown:
        raise _fail(path, sorted(unknown)[0], f"unknown key; the keys are {sorted(_OWN_KEYS)}")
    if "name" in data:
        if not isinstance(data["name"], str) or not data["name"]:
            raise _fail(path, "name", "must be a non-empty string")
        integration.name = data["name"]
    if "sha1" in data:
        integration.sha1 = _sha1_text(data["sha1"], path, "sha1")
    if "variables" in data:
        _check_variables(data["variables"], path, "variables")
        integration.variables = dict(data["variables"])
        integration.composite = {}
    names = set(integration.variables) | set(integration.composite)
    if "reward" in data:
        integration.reward = _check_reward(data["reward"], names, path, "reward")
    if "rewards" in data:
        rewards = data["rewards"]
        if not isinstance(rewards, list) or not 1 <= len(rewards) <= 2:
            raise _fail(path, "rewards", "must be a list of one reward a player (one or two)")
        integration.rewards = [
            _check_reward(r, names, path, f"rewards[{i}]") for i, r in enumerate(rewards)
        ]
    if "done" in data:
        integration.done = _check_done(data["done"], names, path, "done")
    if "done_condition" in data:
        if data["done_condition"] not in ("any", "all"):
            raise _fail(path, "done_condition", "must be 'any' or 'all'")
        integration.done_condition = data["done_condition"]
    if "starts" in data:
        integration.starts = {
            name: _check_start(name, point, path.parent, path, f"starts.{name}")
            for name, point in _dict(data["starts"], path, "starts").items()
        }
    if "default_start" in data:
        integration.default_start = data["default_start"]
    if integration.default_start is not None and integration.default_start not in (
        integration.starts
    ):
        raise _fail(
            path,
            "default_start",
            f"names no start point: {integration.default_start!r} is not one of the starts",
        )
    if "actions" in data:
        from vexilor._declarations import action_masks

        try:
            action_masks(data["actions"])
        except (TypeError, ValueError) as e:
            raise _fail(path, "actions", str(e)) from None
        integration.actions = data["actions"]
    if "players" in data:
        players = _whole(data["players"], path, "players")
        if players not in (1, 2):
            raise _fail(path, "players", f"must be 1 or 2, not {players}")
        integration.players = players
    if "max_episode_steps" in data:
        steps = data["max_episode_steps"]
        integration.max_episode_steps = (
            None if steps is None else _whole(steps, path, "max_episode_steps", low=1)
        )


# --- stable-retro's folders ----------------------------------------------------


def _retro_variable(name, spec, path):
    """{part name: NesEnv variable} and the parts' weights for one entry of
    data.json."""
    key = f"info.{name}"
    spec = _dict(spec, path, key)
    unknown = set(spec) - {"address", "type"}
    if unknown:
        raise _fail(path, key, f"unknown keys {sorted(unknown)}; a variable has address and type")
    if "address" not in spec or "type" not in spec:
        raise _fail(path, key, "a variable needs an address and a type")
    address = _whole(spec["address"], path, f"{key}.address", low=0)
    match = _RETRO_TYPE.match(str(spec["type"]))
    if not match:
        raise _fail(
            path,
            f"{key}.type",
            f"{spec['type']!r} is not a type code such as |u1, <u2, >u4, |i1, >n6 or >d4",
        )
    order, kind, size = match.group(1), match.group(2), int(match.group(3))
    if size < 1 or (order == "|" and size != 1):
        raise _fail(path, f"{key}.type", f"{spec['type']!r}: '|' is for one byte only")
    big = order == ">"
    base, encoding = _RETRO_KINDS[kind]
    if size > 4 and kind == "i":
        raise _fail(path, f"{key}.type", "signed numbers wider than 4 bytes are not read")
    if address + size > 0x10000:
        raise _fail(path, f"{key}.address", f"{address:#x} + {size} bytes passes $FFFF")
    if size <= 4:
        part = {"address": address, "size": size, "type": encoding}
        if size > 1:
            part["endian"] = "big" if big else "little"
        return {name: part}, None
    # Wider: parts of up to four bytes (three for digits), the most
    # significant part worth base ** (bytes after it).
    chunk = 3 if kind == "n" else 4
    parts, weights = {}, []
    offsets = list(range(0, size, chunk))
    for index, offset in enumerate(offsets):
        width = min(chunk, size - offset)
        # Byte offsets of this part, counted from the least significant end.
        low_end = offset if not big else size - offset - width
        part_name = f"{name}#{index}"
        parts[part_name] = {
            "address": address + offset,
            "size": width,
            "type": encoding,
            "endian": "big" if big else "little",
        }
        weights.append((part_name, base**low_end))
    return parts, weights


def _apply_retro(integration: Integration, folder: pathlib.Path) -> None:
    data_path = folder / "data.json"
    if data_path.exists():
        data = _dict(_read_json(data_path), data_path, None)
        info = data.get("info", data)
        info = _dict(info, data_path, "info")
        for name, spec in info.items():
            parts, weights = _retro_variable(name, spec, data_path)
            integration.variables.update(parts)
            if weights is not None:
                integration.composite[name] = weights
    names = set(integration.variables) | set(integration.composite)
    scenario_path = folder / "scenario.json"
    if scenario_path.exists():
        scenario = _dict(_read_json(scenario_path), scenario_path, None)
        _retro_scenario(integration, scenario, names, scenario_path)
    sha_path = folder / "rom.sha"
    if sha_path.exists():
        text = sha_path.read_text(encoding="utf-8", errors="replace").split()
        integration.sha1 = _sha1_text(text[0] if text else "", sha_path, None)


def _note_retro_state(integration: Integration, folder: pathlib.Path) -> None:
    """Says that the folder's default save state is not used, and what is."""
    metadata_path = folder / "metadata.json"
    if not metadata_path.exists():
        return
    metadata = _dict(_read_json(metadata_path), metadata_path, None)
    state = metadata.get("default_state")
    if state is None:
        return
    instead = (
        f"its start point {integration.default_start!r}"
        if integration.default_start
        else f"power-on (declare start points in {OWN_FILE} beside it)"
    )
    integration.notes.append(
        f"{metadata_path}: default_state {state!r} is a save state of another emulator "
        f"and cannot load here; the game starts from {instead} instead"
    )


def _refuse_script(section, path, key):
    if isinstance(section, dict) and "script" in section:
        raise _fail(
            path,
            f"{key}.script",
            f"Lua scripts cannot run here ({section['script']!r}); declare the {key} with "
            f"variables instead",
        )


def _retro_scenario(integration, scenario, names, path):
    if "scripts" in scenario and scenario["scripts"]:
        raise _fail(path, "scripts", "Lua scripts cannot run here")
    for key in ("reward", "done"):
        _refuse_script(scenario.get(key), path, key)
    if "reward" in scenario:
        integration.reward = _retro_reward(scenario["reward"], names, path, "reward")
    if "rewards" in scenario:
        rewards = scenario["rewards"]
        if not isinstance(rewards, list) or not 1 <= len(rewards) <= 2:
            raise _fail(path, "rewards", "must be a list of one reward a player")
        for i, section in enumerate(rewards):
            _refuse_script(section, path, f"rewards[{i}]")
        integration.rewards = [
            _retro_reward(r, names, path, f"rewards[{i}]") for i, r in enumerate(rewards)
        ]
    if "done" in scenario:
        done = _dict(scenario["done"], path, "done")
        condition = done.get("condition", "any")
        if condition not in ("any", "all"):
            raise _fail(path, "done.condition", f"must be 'any' or 'all', not {condition!r}")
        integration.done_condition = condition
        integration.done = []
        for name, test in _dict(done.get("variables", {}), path, "done.variables").items():
            key = f"done.variables.{name}"
            if name not in names:
                raise _fail(path, key, "no such variable in data.json")
            test = _dict(test, path, key)
            unknown = set(test) - {"op", "reference", "measurement"}
            if unknown:
                raise _fail(path, key, f"unknown keys {sorted(unknown)}")
            if test.get("measurement", "absolute") != "absolute":
                raise _fail(path, f"{key}.measurement", "only 'absolute' values are compared")
            op = test.get("op")
            if op not in _RETRO_OPS:
                raise _fail(path, f"{key}.op", f"{op!r} is not one of {', '.join(_RETRO_OPS)}")
            symbol, fixed = _RETRO_OPS[op]
            if fixed is None:
                if "reference" not in test:
                    raise _fail(path, key, f"the op {op!r} needs a reference")
                value = _whole(test["reference"], path, f"{key}.reference")
            else:
                value = fixed
            integration.done.append((name, symbol, value))


def _retro_reward(section, names, path, key):
    section = _dict(section, path, key)
    out = {}
    for name, spec in _dict(section.get("variables", {}), path, f"{key}.variables").items():
        where = f"{key}.variables.{name}"
        if name not in names:
            raise _fail(path, where, "no such variable in data.json")
        spec = _dict(spec, path, where)
        unknown = set(spec) - {"reward", "penalty", "measurement"}
        if unknown:
            raise _fail(path, where, f"unknown keys {sorted(unknown)}; give reward or penalty")
        if spec.get("measurement", "delta") != "delta":
            raise _fail(path, f"{where}.measurement", "only rewards for a change are counted")
        coefficient = _number(spec.get("reward", 0), path, f"{where}.reward")
        coefficient -= _number(spec.get("penalty", 0), path, f"{where}.penalty")
        out[name] = coefficient
    return out


# --- finding -------------------------------------------------------------------


def search_path() -> list[pathlib.Path]:
    """The folders :func:`find` looks in, in order."""
    folders = [
        pathlib.Path(p) for p in os.environ.get("VEXILOR_INTEGRATIONS", "").split(os.pathsep) if p
    ]
    home = os.environ.get("HOME")
    if home:
        folders.append(pathlib.Path(home) / ".config" / "vexilor" / "integrations")
    folders.append(PACKAGE_FOLDER)
    return folders


def _is_integration(folder: pathlib.Path) -> bool:
    return (folder / OWN_FILE).is_file() or (folder / "data.json").is_file()


def load(source) -> Integration:
    """Reads the integration in a folder (or its ``integration.json``).

    Raises:
        IntegrationError: a file cannot be read or holds something that
            cannot be used (the message names the file and the key).
    """
    path = pathlib.Path(source)
    folder = path.parent if path.is_file() else path
    if not folder.is_dir() or not _is_integration(folder):
        raise IntegrationError(
            f"{path}: no integration here (a folder with {OWN_FILE} or stable-retro's data.json)"
        )
    integration = Integration(name=folder.name, folder=folder)
    if (folder / "data.json").is_file():
        _apply_retro(integration, folder)
    if (folder / OWN_FILE).is_file():
        own = folder / OWN_FILE
        _apply_own(integration, _read_json(own), own)
    _note_retro_state(integration, folder)
    return integration


def _folders():
    for root in search_path():
        if not root.is_dir():
            continue
        for folder in sorted(root.iterdir()):
            if folder.is_dir() and _is_integration(folder):
                yield folder


def _declared_sha1(folder: pathlib.Path) -> str | None:
    """The SHA-1 a folder names, read without loading the rest."""
    own = folder / OWN_FILE
    if own.is_file():
        try:
            data = json.loads(own.read_text(encoding="utf-8"))
        except (OSError, UnicodeDecodeError, json.JSONDecodeError):
            data = {}
        if isinstance(data, dict) and isinstance(data.get("sha1"), str):
            return data["sha1"].strip().lower()
    sha = folder / "rom.sha"
    if sha.is_file():
        words = sha.read_text(encoding="utf-8", errors="replace").split()
        return words[0].lower() if words else None
    return None


def find(integration, rom=None) -> Integration:
    """The integration *integration* names: a folder (or its JSON file), a
    folder's name along :func:`search_path`, or ``"auto"``: the one whose
    SHA-1 is the image *rom*'s.

    Raises:
        IntegrationError: nothing is found, or what is found cannot be used.
    """
    if isinstance(integration, Integration):
        return integration
    if not isinstance(integration, (str, os.PathLike)):
        raise TypeError(
            f"integration must be a name, a folder or 'auto', not {type(integration).__name__}"
        )
    where = ", ".join(str(p) for p in search_path())
    if integration == "auto":
        if rom is None:
            raise IntegrationError("integration='auto' looks the image up: give rom= too")
        sha1 = image_sha1(rom)
        for folder in _folders():
            if _declared_sha1(folder) == sha1:
                return load(folder)
        raise IntegrationError(
            f"integration='auto': no integration names the image {rom} (SHA-1 {sha1}) in {where}"
        )
    path = pathlib.Path(integration)
    if path.exists():
        return load(path)
    if isinstance(integration, str) and os.sep not in integration:
        for root in search_path():
            if _is_integration(root / integration):
                return load(root / integration)
    raise IntegrationError(
        f"integration: {integration!r} is neither a folder nor the name of one in {where}"
    )


# --- into an environment's settings ----------------------------------------------


def settings(integration, rom, start_point=None, players=None) -> dict:
    """NesEnv's keywords for *integration* on the image *rom*: variables,
    reward, done, the start, actions, max_episode_steps; and, for the
    environment itself, ``composite`` and ``rewards``. Warns when the image
    is not the one the integration names."""
    found = find(integration, rom)
    for note in found.notes:
        warnings.warn(note, stacklevel=3)
    if found.sha1 is not None and rom is not None:
        sha1 = image_sha1(rom)
        if sha1 != found.sha1:
            warnings.warn(
                f"integration {found.name!r} is for the image with SHA-1 {found.sha1}, "
                f"not {rom} ({sha1}): its addresses may mean something else here",
                stacklevel=3,
            )
    frames, script = found.start(start_point)
    movie = found.start_movie(start_point)
    players = int(players or found.players)
    reward = dict(found.reward)
    if players == 2 and found.rewards:
        # The step's reward is the players' sum; each player's share is
        # counted beside it.
        reward = {}
        for share in found.rewards:
            for name, coefficient in share.items():
                reward[name] = reward.get(name, 0.0) + coefficient
    out = {
        "variables": found.variables,
        "reward": _split_composite(reward, found.composite),
        "done": None,
        "start_frames": 0 if movie else frames,
        "start_input": script,
        # For a movie's start point: f(rom, accuracy) -> the state it leaves.
        "start_state": (
            (lambda rom, accuracy: _movie_state(movie, frames, rom, accuracy)) if movie else None
        ),
        "actions": found.actions,
        "max_episode_steps": found.max_episode_steps,
        "composite": found.composite,
        "rewards": found.rewards if players == 2 else [],
        "integration": found,
        "players": players,
    }
    on_parts = any(name in found.composite for name, _, _ in found.done)
    if found.done and (on_parts or (found.done_condition == "all" and len(found.done) > 1)):
        out["done"] = _python_done(found.done, found.done_condition)
    elif found.done:
        out["done"] = list(found.done)
    return out


def _split_composite(reward: dict, composite: dict) -> dict:
    out = {}
    for name, coefficient in reward.items():
        if name in composite:
            for part, weight in composite[name]:
                out[part] = out.get(part, 0.0) + coefficient * weight
        else:
            out[name] = out.get(name, 0.0) + coefficient
    return out


_COMPARE = {
    "==": lambda a, b: a == b,
    "!=": lambda a, b: a != b,
    "<": lambda a, b: a < b,
    ">": lambda a, b: a > b,
    "<=": lambda a, b: a <= b,
    ">=": lambda a, b: a >= b,
}


def _python_done(conditions, mode):
    """A done callable for what the step cannot check frame by frame: all of
    several conditions, or a variable wider than four bytes. It is checked
    once per step, on the values after the step."""
    if any(test == "unchanged" for _, test, _ in conditions):
        raise IntegrationError(
            "done: 'unchanged' cannot be combined with done_condition 'all' or with "
            "variables wider than four bytes"
        )
    combine = all if mode == "all" else any

    def done(ram, info):
        return combine(_COMPARE[test](info[name], value) for name, test, value in conditions)

    return done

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
import os
import pathlib
import warnings

from vexilor._integration_files import OWN_FILE, Integration, IntegrationError, read_json
from vexilor._integration_own import apply_own
from vexilor._retro import apply_retro, note_retro_state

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
RETRO_FILES = ("data.json", "scenario.json", "metadata.json", "rom.sha")


def image_sha1(rom) -> str:
    """The SHA-1 of an iNES image's contents without its 16-byte header (the
    way integrations name their image)."""
    data = pathlib.Path(rom).read_bytes()
    if data[:4] == b"NES\x1a":
        data = data[16:]
    return hashlib.sha1(data).hexdigest()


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
        apply_retro(integration, folder)
    if (folder / OWN_FILE).is_file():
        own = folder / OWN_FILE
        apply_own(integration, read_json(own), own)
    note_retro_state(integration, folder)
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

"""What a learning environment is told about its game: the action sets, the
RAM variables, the reward and the episode ends, checked and turned into the
numbers the C++ step takes; and the demo cartridge's declarations."""

from __future__ import annotations

import collections.abc
import pathlib

import numpy as np

from vexilor._args import INT64_MAX, INT64_MIN, real, shown, whole
from vexilor.inputscript import BUTTONS

__all__ = [
    "BUTTONS",
    "DEFAULT_ACTIONS",
    "ALL_ACTIONS",
    "DEMO_ROM",
    "DEMO_VARIABLES",
    "DEMO_REWARD",
    "DEMO_DONE",
    "DEMO_START_FRAMES",
    "DEMO_START_INPUT",
]

# Nothing, the D-pad alone and with A, B or both, Start and Select left out
# (they pause or reset most games): the moves of most action games.
DEFAULT_ACTIONS = (
    (),
    ("right",),
    ("right", "a"),
    ("right", "b"),
    ("right", "a", "b"),
    ("a",),
    ("left",),
    ("left", "a"),
    ("left", "b"),
    ("left", "a", "b"),
    ("down",),
    ("up",),
)

_DIRECTIONS = (
    (),
    ("up",),
    ("down",),
    ("left",),
    ("right",),
    ("up", "left"),
    ("up", "right"),
    ("down", "left"),
    ("down", "right"),
)
# Every direction (or none) with every choice of A and B: 36 actions.
ALL_ACTIONS = tuple(d + f for d in _DIRECTIONS for f in ((), ("a",), ("b",), ("a", "b")))

# The demo cartridge and its game (demo/README.md): coins and seconds left
# as decimal digits, one a byte, hundreds first; the scene 0 title, 1 play,
# 2 game over. Start on frame 10 leaves the title screen.
DEMO_ROM = str(pathlib.Path(__file__).resolve().parent / "data" / "demo.nes")
DEMO_VARIABLES = {
    "scene": 0x00,
    "coins": {"address": 0x01, "size": 3, "type": "digits", "endian": "big"},
    "time": {"address": 0x04, "size": 3, "type": "digits", "endian": "big"},
}
DEMO_REWARD = {"coins": 1.0}
DEMO_DONE = [("scene", "==", 2)]
DEMO_START_FRAMES = 20
DEMO_START_INPUT = "10-11 start"

ENCODINGS = ("unsigned", "signed", "bcd", "digits")
TESTS = ("==", "!=", "<", ">", "<=", ">=", "unchanged")
# Keys of every step's info besides the declared variables.
INFO_KEYS = ("episode_frame_number",)

_ACTION_SETS = "actions must be 'default', 'all', 'multibinary' or a list of button lists"


def _buttons_of(combo, where: str) -> int:
    if isinstance(combo, str) or not isinstance(combo, collections.abc.Iterable):
        raise TypeError(
            f"{where}: a list of button names such as ['right', 'a'], not {shown(combo)}"
        )
    mask = 0
    for name in combo:
        if not isinstance(name, str):
            raise TypeError(f"{where}: buttons are named by strings, not {shown(name)}")
        if name.lower() not in BUTTONS:
            raise ValueError(
                f"{where}: {shown(name)} is not a button; the buttons are {', '.join(BUTTONS)}"
            )
        mask |= 1 << BUTTONS.index(name.lower())
    return mask


def action_masks(actions):
    """The buttons of each discrete action, or None for MultiBinary(8)."""
    if isinstance(actions, str):
        named = {"default": DEFAULT_ACTIONS, "all": ALL_ACTIONS, "multibinary": None}
        if actions not in named:
            raise ValueError(f"{_ACTION_SETS}, not {shown(actions)}")
        actions = named[actions]
        if actions is None:
            return None
    if not isinstance(actions, collections.abc.Iterable):
        raise TypeError(f"{_ACTION_SETS}, not {shown(actions)}")
    combos = list(actions)
    if not combos:
        raise ValueError("actions: the list of button combinations is empty")
    return [_buttons_of(c, f"actions[{i}]") for i, c in enumerate(combos)]


def _variable(name, spec):
    """(address, size, big endian, encoding) of one declared variable."""
    where = f"variables[{shown(name)}]"
    if not isinstance(name, str) or not name:
        raise TypeError(f"variables: names must be non-empty strings, not {shown(name)}")
    if name in INFO_KEYS:
        raise ValueError(f"{where}: the name {name!r} is taken by the info the env reports")
    if not isinstance(spec, collections.abc.Mapping):
        spec = {"address": spec}
    unknown = set(spec) - {"address", "size", "endian", "type"}
    if unknown:
        raise ValueError(
            f"{where}: unknown keys {sorted(map(str, unknown))}; a variable has address, "
            f"size, endian and type"
        )
    if "address" not in spec:
        raise ValueError(f"{where}: the address is missing")
    address = whole(spec["address"], f"{where}['address']")
    if not 0 <= address <= 0xFFFF:
        raise ValueError(f"{where}: the address must be $0000-$FFFF, not {address:#x}")
    size = whole(spec.get("size", 1), f"{where}['size']", 1, 4)
    endian = spec.get("endian", "little")
    if endian not in ("little", "big"):
        raise ValueError(f"{where}: endian must be 'little' or 'big', not {shown(endian)}")
    encoding = spec.get("type", "unsigned")
    if encoding not in ENCODINGS:
        raise ValueError(
            f"{where}: type must be one of {', '.join(ENCODINGS)}, not {shown(encoding)}"
        )
    return address, size, endian == "big", encoding


def variable_table(variables):
    """The declared names and their (address, size, big endian, encoding)."""
    if variables is None:
        return [], []
    if not isinstance(variables, collections.abc.Mapping):
        raise TypeError(
            f"variables must be a dict {{name: address or {{'address': ...}}}}, "
            f"not {shown(variables)}"
        )
    names = list(variables)
    return names, [_variable(name, variables[name]) for name in names]


def coefficients(reward, names):
    """One coefficient per declared variable, from {name: coefficient}."""
    out = [0.0] * len(names)
    if reward is None:
        return out
    if not isinstance(reward, collections.abc.Mapping):
        raise TypeError(
            "reward must be {variable: coefficient} or a callable f(ram, info) -> float, "
            f"not {shown(reward)}"
        )
    for name, coefficient in reward.items():
        if name not in names:
            raise ValueError(f"reward: no variable {shown(name)} is declared")
        out[names.index(name)] = real(
            coefficient, f"reward[{shown(name)}]: the coefficient", -np.inf, np.inf
        )
    return out


def conditions(done, names):
    """(variable index, test, value) of each declared episode end."""
    if done is None:
        return []
    if isinstance(done, tuple) and done and isinstance(done[0], str):
        done = [done]  # one condition
    if isinstance(done, (str, bytes, collections.abc.Mapping)) or not isinstance(
        done, collections.abc.Iterable
    ):
        raise TypeError(
            "done must be a list of (variable, test, value) or a callable "
            f"f(ram, info) -> bool, not {shown(done)}"
        )
    out = []
    for i, condition in enumerate(done):
        where = f"done[{i}]"
        if not isinstance(condition, (tuple, list)) or len(condition) != 3:
            raise ValueError(
                f"{where}: a condition is (variable, test, value), such as "
                f"('lives', '==', 0) or ('x', 'unchanged', 100); not {shown(condition)}"
            )
        name, test, value = condition
        if name not in names:
            raise ValueError(f"{where}: no variable {shown(name)} is declared")
        if test not in TESTS:
            raise ValueError(
                f"{where}: the test must be one of {', '.join(TESTS)}, not {shown(test)}"
            )
        if test == "unchanged":
            value = whole(value, f"{where}: the number of steps of 'unchanged'", 1, INT64_MAX)
        else:
            value = whole(value, f"{where}: the value", INT64_MIN, INT64_MAX)
        out.append((names.index(name), test, value))
    return out

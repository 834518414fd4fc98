"""The reader of stable-retro's integration folders: ``data.json``'s
variables with their type codes, ``scenario.json``'s rewards and done
conditions, ``rom.sha``, and a note on ``metadata.json``'s save state."""

from __future__ import annotations

import pathlib
import re

from vexilor._integration_files import (
    OWN_FILE,
    Integration,
    fail,
    json_object,
    number,
    read_json,
    sha1_text,
    whole,
)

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


def _retro_variable(name, spec, path):
    """{part name: NesEnv variable} and the parts' weights for one entry of
    data.json."""
    key = f"info.{name}"
    spec = json_object(spec, path, key)
    unknown = set(spec) - {"address", "type"}
    if unknown:
        raise fail(path, key, f"unknown keys {sorted(unknown)}; a variable has address and type")
    if "address" not in spec or "type" not in spec:
        raise fail(path, key, "a variable needs an address and a type")
    address = whole(spec["address"], path, f"{key}.address", low=0)
    match = _RETRO_TYPE.match(str(spec["type"]))
    if not match:
        raise fail(
            path,
            f"{key}.type",
            f"{spec['type']!r} is not a type code such as |u1, <u2, >u4, |i1, >n6 or >d4",
        )
    order, kind, size = match.group(1), match.group(2), int(match.group(3))
    if size < 1 or (order == "|" and size != 1):
        raise fail(path, f"{key}.type", f"{spec['type']!r}: '|' is for one byte only")
    big = order == ">"
    base, encoding = _RETRO_KINDS[kind]
    if size > 4 and kind == "i":
        raise fail(path, f"{key}.type", "signed numbers wider than 4 bytes are not read")
    if address + size > 0x10000:
        raise fail(path, f"{key}.address", f"{address:#x} + {size} bytes passes $FFFF")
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


def apply_retro(integration: Integration, folder: pathlib.Path) -> None:
    data_path = folder / "data.json"
    if data_path.exists():
        data = json_object(read_json(data_path), data_path, None)
        info = data.get("info", data)
        info = json_object(info, data_path, "info")
        for name, spec in info.items():
            parts, weights = _retro_variable(name, spec, data_path)
            integration.variables.update(parts)
            if weights is not None:
                integration.composite[name] = weights
    names = set(integration.variables) | set(integration.composite)
    scenario_path = folder / "scenario.json"
    if scenario_path.exists():
        scenario = json_object(read_json(scenario_path), scenario_path, None)
        _retro_scenario(integration, scenario, names, scenario_path)
    sha_path = folder / "rom.sha"
    if sha_path.exists():
        text = sha_path.read_text(encoding="utf-8", errors="replace").split()
        integration.sha1 = sha1_text(text[0] if text else "", sha_path, None)


def note_retro_state(integration: Integration, folder: pathlib.Path) -> None:
    """Says that the folder's default save state is not used, and what is."""
    metadata_path = folder / "metadata.json"
    if not metadata_path.exists():
        return
    metadata = json_object(read_json(metadata_path), metadata_path, None)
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
        raise fail(
            path,
            f"{key}.script",
            f"Lua scripts cannot run here ({section['script']!r}); declare the {key} with "
            f"variables instead",
        )


def _retro_scenario(integration, scenario, names, path):
    if "scripts" in scenario and scenario["scripts"]:
        raise fail(path, "scripts", "Lua scripts cannot run here")
    for key in ("reward", "done"):
        _refuse_script(scenario.get(key), path, key)
    if "reward" in scenario:
        integration.reward = _retro_reward(scenario["reward"], names, path, "reward")
    if "rewards" in scenario:
        rewards = scenario["rewards"]
        if not isinstance(rewards, list) or not 1 <= len(rewards) <= 2:
            raise fail(path, "rewards", "must be a list of one reward a player")
        for i, section in enumerate(rewards):
            _refuse_script(section, path, f"rewards[{i}]")
        integration.rewards = [
            _retro_reward(r, names, path, f"rewards[{i}]") for i, r in enumerate(rewards)
        ]
    if "done" in scenario:
        done = json_object(scenario["done"], path, "done")
        condition = done.get("condition", "any")
        if condition not in ("any", "all"):
            raise fail(path, "done.condition", f"must be 'any' or 'all', not {condition!r}")
        integration.done_condition = condition
        integration.done = []
        for name, test in json_object(done.get("variables", {}), path, "done.variables").items():
            key = f"done.variables.{name}"
            if name not in names:
                raise fail(path, key, "no such variable in data.json")
            test = json_object(test, path, key)
            unknown = set(test) - {"op", "reference", "measurement"}
            if unknown:
                raise fail(path, key, f"unknown keys {sorted(unknown)}")
            if test.get("measurement", "absolute") != "absolute":
                raise fail(path, f"{key}.measurement", "only 'absolute' values are compared")
            op = test.get("op")
            if op not in _RETRO_OPS:
                raise fail(path, f"{key}.op", f"{op!r} is not one of {', '.join(_RETRO_OPS)}")
            symbol, fixed = _RETRO_OPS[op]
            if fixed is None:
                if "reference" not in test:
                    raise fail(path, key, f"the op {op!r} needs a reference")
                value = whole(test["reference"], path, f"{key}.reference")
            else:
                value = fixed
            integration.done.append((name, symbol, value))


def _retro_reward(section, names, path, key):
    section = json_object(section, path, key)
    out = {}
    for name, spec in json_object(section.get("variables", {}), path, f"{key}.variables").items():
        where = f"{key}.variables.{name}"
        if name not in names:
            raise fail(path, where, "no such variable in data.json")
        spec = json_object(spec, path, where)
        unknown = set(spec) - {"reward", "penalty", "measurement"}
        if unknown:
            raise fail(path, where, f"unknown keys {sorted(unknown)}; give reward or penalty")
        if spec.get("measurement", "delta") != "delta":
            raise fail(path, f"{where}.measurement", "only rewards for a change are counted")
        coefficient = number(spec.get("reward", 0), path, f"{where}.reward")
        coefficient -= number(spec.get("penalty", 0), path, f"{where}.penalty")
        out[name] = coefficient
    return out

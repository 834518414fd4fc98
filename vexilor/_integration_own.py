"""The reader of our own integration format, ``integration.json``: its keys
checked one by one and put over what an :class:`Integration` holds."""

from __future__ import annotations

import pathlib

from vexilor._integration_files import (
    Integration,
    fail,
    json_object,
    number,
    sha1_text,
    whole,
)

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


def _check_variables(declared, path, key):
    """Refuses what NesEnv would refuse, naming the file and the key."""
    from vexilor._declarations import variable_table

    for name, spec in json_object(declared, path, key).items():
        try:
            variable_table({name: spec})
        except (TypeError, ValueError) as e:
            raise fail(path, f"{key}.{name}", str(e).split(": ", 1)[-1]) from None


def _check_reward(reward, names, path, key):
    out = {}
    for name, coefficient in json_object(reward, path, key).items():
        if name not in names:
            raise fail(path, f"{key}.{name}", "no such variable is declared")
        out[name] = number(coefficient, path, f"{key}.{name}")
    return out


def _check_done(done, names, path, key):
    from vexilor._declarations import TESTS

    if not isinstance(done, list):
        raise fail(path, key, "must be a list of [variable, test, value]")
    out = []
    for i, condition in enumerate(done):
        where = f"{key}[{i}]"
        if not isinstance(condition, list) or len(condition) != 3:
            raise fail(path, where, f"must be [variable, test, value], not {condition!r}")
        name, test, value = condition
        if name not in names:
            raise fail(path, where, f"no variable {name!r} is declared")
        if test not in TESTS:
            raise fail(path, where, f"the test must be one of {', '.join(TESTS)}")
        whole(value, path, where + "[2]")
        out.append((name, test, value))
    return out


def _check_start(name, point, folder, path, key):
    point = json_object(point, path, key)
    unknown = set(point) - _START_KEYS
    if unknown:
        raise fail(path, key, f"unknown keys {sorted(unknown)}; a start point has {_START_KEYS}")
    frames = whole(point.get("frames", 0), path, f"{key}.frames", low=0)
    if "movie" in point:
        if "input" in point or "input_file" in point:
            raise fail(path, key, "give a movie or an input script, not both")
        return {"frames": frames, "input": None, "movie": _check_movie(point, folder, path, key)}
    script = point.get("input")
    if "input_file" in point:
        if script is not None:
            raise fail(path, key, "give input or input_file, not both")
        file = folder / str(point["input_file"])
        try:
            script = file.read_text(encoding="utf-8")
        except (OSError, UnicodeDecodeError) as e:
            raise fail(path, f"{key}.input_file", f"{file} cannot be read ({e})") from None
    if script is not None:
        if not isinstance(script, str):
            raise fail(path, f"{key}.input", "must be an input script as text")
        from vexilor.inputscript import InputScript, InputScriptError

        try:
            InputScript(script, "input")
        except InputScriptError as e:
            raise fail(path, f"{key}.input", str(e)) from None
        if not frames:
            raise fail(path, f"{key}.frames", "an input script needs frames to run it over")
    return {"frames": frames, "input": script, "movie": None}


def _check_movie(point, folder, path, key):
    """The movie (an FM2 file beside the JSON file) a start point plays."""
    from vexilor._fm2 import Movie, MovieError

    if not isinstance(point["movie"], str) or not point["movie"]:
        raise fail(path, f"{key}.movie", "must be the name of an FM2 file beside it")
    file = folder / point["movie"]
    try:
        movie = Movie.read(file)
    except (OSError, MovieError, ValueError) as e:
        raise fail(path, f"{key}.movie", f"{file} cannot be used ({e})") from None
    if point.get("frames", 0) > len(movie):
        raise fail(
            path, f"{key}.frames", f"the movie has {len(movie)} frames, not {point['frames']}"
        )
    return file


def apply_own(integration: Integration, data, path: pathlib.Path) -> None:
    """Puts the keys of an integration.json over what *integration* holds."""
    data = json_object(data, path, None)
    unknown = set(data) - _OWN_KEYS
    if unknown:
        raise fail(path, sorted(unknown)[0], f"unknown key; the keys are {sorted(_OWN_KEYS)}")
    if "name" in data:
        if not isinstance(data["name"], str) or not data["name"]:
            raise fail(path, "name", "must be a non-empty string")
        integration.name = data["name"]
    if "sha1" in data:
        integration.sha1 = sha1_text(data["sha1"], path, "sha1")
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
            raise fail(path, "rewards", "must be a list of one reward a player (one or two)")
        integration.rewards = [
            _check_reward(r, names, path, f"rewards[{i}]") for i, r in enumerate(rewards)
        ]
    if "done" in data:
        integration.done = _check_done(data["done"], names, path, "done")
    if "done_condition" in data:
        if data["done_condition"] not in ("any", "all"):
            raise fail(path, "done_condition", "must be 'any' or 'all'")
        integration.done_condition = data["done_condition"]
    if "starts" in data:
        integration.starts = {
            name: _check_start(name, point, path.parent, path, f"starts.{name}")
            for name, point in json_object(data["starts"], path, "starts").items()
        }
    if "default_start" in data:
        integration.default_start = data["default_start"]
    if integration.default_start is not None and integration.default_start not in (
        integration.starts
    ):
        raise fail(
            path,
            "default_start",
            f"names no start point: {integration.default_start!r} is not one of the starts",
        )
    if "actions" in data:
        from vexilor._declarations import action_masks

        try:
            action_masks(data["actions"])
        except (TypeError, ValueError) as e:
            raise fail(path, "actions", str(e)) from None
        integration.actions = data["actions"]
    if "players" in data:
        players = whole(data["players"], path, "players")
        if players not in (1, 2):
            raise fail(path, "players", f"must be 1 or 2, not {players}")
        integration.players = players
    if "max_episode_steps" in data:
        steps = data["max_episode_steps"]
        integration.max_episode_steps = (
            None if steps is None else whole(steps, path, "max_episode_steps", low=1)
        )

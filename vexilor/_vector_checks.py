"""The checks of NesVectorEnv's arguments, each refusing a bad one with an
exception that names it, before anything is changed."""

from __future__ import annotations

import functools
import operator
import os
from collections.abc import Mapping

import numpy as np
from gymnasium import spaces
from gymnasium.vector import AutoresetMode

from vexilor._core import EnvPool, check_state

BUTTON_WEIGHTS = 1 << np.arange(8, dtype=np.int64)


def cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not on Linux
        return os.cpu_count() or 1


def one_caller(method):
    """The method takes the env for its whole length: a call made while
    another thread is inside one is refused at once, never queued behind it
    (two steps would otherwise interleave their batches and their reads of
    the result rows). A closed env refuses every call."""
    name = method.__name__

    @functools.wraps(method)
    def guarded(self, *args, **kwargs):
        if not self._caller.acquire(blocking=False):
            raise RuntimeError(
                f"{name}: another thread is using this NesVectorEnv, which takes "
                f"one caller at a time"
            )
        try:
            if self._pool is None:
                raise RuntimeError(f"{name}: the environment is closed")
            return method(self, *args, **kwargs)
        finally:
            self._caller.release()

    return guarded


def refuse_what_the_pool_cannot_step(env) -> None:
    """The pool presses controller 1 and reads variables of up to four bytes
    in C++; two players and wider integration variables need NesEnv."""
    if env.players == 2:
        raise ValueError("players: NesVectorEnv drives controller 1 only; use NesEnv(players=2)")
    if env.composite:
        raise ValueError(
            f"integration: the variables {', '.join(env.composite)} are wider than four "
            f"bytes, which NesVectorEnv does not read; use NesEnv"
        )
    if env.done_in_python:
        raise ValueError(
            "integration: its done conditions ('all' of several) are checked in Python, "
            "which NesVectorEnv does not do; use NesEnv"
        )


def pool_sizes(num_envs, num_threads, batch_size) -> tuple[int, int, int]:
    """num_envs, num_threads (default: the cores this process may use) and
    batch_size (default num_envs), checked."""
    num_envs = whole(num_envs, "num_envs")
    if not 1 <= num_envs <= EnvPool.MAX_ENVS:
        raise ValueError(f"num_envs must be 1 to {EnvPool.MAX_ENVS}, not {num_envs}")
    if num_threads is None:
        num_threads = min(cores(), num_envs, EnvPool.MAX_THREADS)
    num_threads = whole(num_threads, "num_threads")
    if not 1 <= num_threads <= EnvPool.MAX_THREADS:
        raise ValueError(f"num_threads must be 1 to {EnvPool.MAX_THREADS}, not {num_threads}")
    batch_size = num_envs if batch_size is None else whole(batch_size, "batch_size")
    if not 1 <= batch_size <= num_envs:
        raise ValueError(f"batch_size must be 1 to num_envs ({num_envs}), not {batch_size}")
    return num_envs, num_threads, batch_size


def parse_autoreset_mode(autoreset_mode) -> AutoresetMode:
    """The AutoresetMode given, or the one its name names."""
    try:
        if isinstance(autoreset_mode, str) and autoreset_mode.upper() in AutoresetMode.__members__:
            autoreset_mode = AutoresetMode[autoreset_mode.upper()]
        return AutoresetMode(autoreset_mode)
    except ValueError:
        raise ValueError(
            f"autoreset_mode must be one of "
            f"{', '.join(m.name for m in AutoresetMode)}, "
            f"not {autoreset_mode!r}"
        ) from None


def refuse_what_the_pool_cannot_run(kwargs) -> None:
    """NesEnv keywords the pool's C++ step cannot honour."""
    for key in ("reward", "done"):
        if callable(kwargs.get(key)):
            raise ValueError(
                f"{key}: NesVectorEnv steps in C++ only; declare it on RAM "
                f"variables instead of a callable"
            )
    if kwargs.get("render_mode") is not None:
        raise ValueError("render_mode: NesVectorEnv does not render; render a sub-env")


def seed_list(seed, n) -> list:
    """One seed (or None) per env: None, an int (env i gets seed + i) or a
    list of one per env."""
    if seed is None:
        seeds = [None] * n
    elif isinstance(seed, (int, np.integer)) and not isinstance(seed, bool):
        seeds = [int(seed) + i for i in range(n)]
    else:
        try:
            if isinstance(seed, (str, bytes)):
                raise TypeError  # iterable, but not a list of seeds
            seeds = list(seed)
        except TypeError:
            raise TypeError(
                f"seed must be None, an int or a list of {n} ints or None, "
                f"not {type(seed).__name__}"
            ) from None
        if len(seeds) != n:
            raise ValueError(f"seed: a list of one seed per env ({n}), not {len(seeds)}")
    for i, s in enumerate(seeds):
        if s is not None and (isinstance(s, bool) or not isinstance(s, (int, np.integer)) or s < 0):
            raise ValueError(f"seed[{i}] must be a non-negative int or None, not {s!r}")
    return seeds


def reset_options(options, n):
    """The reset mask (all envs by default) and the start states of
    ``reset``'s options."""
    if options is not None and not isinstance(options, Mapping):
        raise TypeError(
            f"options must be a dict (keys reset_mask, start_states) or None, "
            f"not {type(options).__name__}"
        )
    options = dict(options or {})
    mask = options.pop("reset_mask", None)
    if mask is None:
        mask = np.ones(n, dtype=np.bool_)
    else:
        mask = np.asarray(mask)
        if mask.shape != (n,) or mask.dtype != np.bool_:
            raise ValueError(
                f"options['reset_mask'] must be a bool array of shape ({n},), "
                f"not {mask.dtype} {mask.shape}"
            )
        if not mask.any():
            raise ValueError("options['reset_mask'] selects no environment")
    starts = options.pop("start_states", None)
    if options:
        raise ValueError(
            f"options: unknown keys {sorted(options)}; NesVectorEnv takes "
            f"reset_mask and start_states"
        )
    return mask, starts


def start_list(start, n, name):
    """One start state (or None) per env, each of a type restore takes."""
    if start is None:
        return [None] * n
    if is_buffer(start):
        check_state(start, name)
        return [start] * n
    if isinstance(start, str) or not iterable(start):
        raise TypeError(
            f"{name} must be bytes, a C-contiguous buffer of bytes or a list of "
            f"one state (or None) per env ({n}), not {type(start).__name__}"
        )
    starts = list(start)
    if len(starts) != n:
        raise ValueError(f"{name}: bytes, or a list of one state per env ({n}), not {len(starts)}")
    for i, state in enumerate(starts):
        if state is not None:
            check_state(state, f"{name}[{i}]")
    return starts


def checked_ids(env_ids, num_envs):
    """The indices of `env_ids` as an int64 array, checked."""
    ids = np.asarray(env_ids)
    if ids.ndim != 1 or (ids.size and not np.issubdtype(ids.dtype, np.integer)):
        raise ValueError(f"env_ids must be a list of environment indices, not {env_ids!r}")
    ids = ids.astype(np.int64)
    bad = ids[(ids < 0) | (ids >= num_envs)]
    if bad.size:
        raise ValueError(f"env_ids: environment {int(bad[0])} is out of range 0 to {num_envs - 1}")
    if np.unique(ids).size != ids.size:
        raise ValueError("env_ids: an environment appears twice")
    return ids


def button_numbers(actions, count, action_space):
    """The actions as the pool takes them (one number per env), checked."""
    if isinstance(action_space, spaces.MultiBinary):
        a = np.asarray(actions)
        if a.shape != (count, 8) or not np.isin(a, (0, 1)).all():
            raise ValueError(
                f"actions: MultiBinary(8) per env: an array of shape "
                f"({count}, 8) of zeros and ones, not shape {a.shape}"
            )
        return a.astype(np.int64) @ BUTTON_WEIGHTS
    try:
        a = np.asarray(actions)
    except (TypeError, ValueError):
        a = np.asarray(actions, dtype=object)
    if a.shape != (count,):
        raise ValueError(f"actions must hold one action per env: shape ({count},), not {a.shape}")
    n = action_space.n
    if a.dtype.kind not in "iu":
        try:
            whole = [operator.index(x) for x in a]
        except TypeError:
            raise TypeError(f"actions must be whole numbers below {n}, not {a.dtype}") from None
        for k, x in enumerate(whole):  # before any cast: 2**70 must not wrap
            if not 0 <= x < n:
                raise ValueError(f"actions[{k}] must be 0 to {n - 1}, not {x}")
        a = np.array(whole, dtype=np.int64)
    bad = (a < 0) | (a >= n)
    if bad.any():
        k = int(np.argmax(bad))
        raise ValueError(f"actions[{k}] must be 0 to {n - 1}, not {a[k]}")
    return a.astype(np.int64)


def is_buffer(value) -> bool:
    try:
        memoryview(value)
    except TypeError:
        return False
    return True


def iterable(value) -> bool:
    try:
        iter(value)
    except TypeError:
        return False
    return True


def whole(value, where: str) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{where} must be a whole number, not {type(value).__name__}")
    return int(value)

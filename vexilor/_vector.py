"""NesVectorEnv: many NesEnv units stepped together by a pool of C++ threads
(exported as ``vexilor.gym.NesVectorEnv``)."""

from __future__ import annotations

import threading
from typing import Any

import numpy as np
from gymnasium.utils import seeding
from gymnasium.vector import AutoresetMode, VectorEnv
from gymnasium.vector.utils import batch_space

from vexilor._args import flag
from vexilor._core import EnvPool, check_state
from vexilor._env import NesEnv
from vexilor._vector_checks import (
    button_numbers,
    checked_ids,
    is_buffer,
    iterable,
    one_caller,
    parse_autoreset_mode,
    pool_sizes,
    refuse_what_the_pool_cannot_run,
    refuse_what_the_pool_cannot_step,
    reset_options,
    seed_list,
    start_list,
)

_MODES = {
    AutoresetMode.NEXT_STEP: "next_step",
    AutoresetMode.SAME_STEP: "same_step",
    AutoresetMode.DISABLED: "disabled",
}


class NesVectorEnv(VectorEnv):
    """``num_envs`` NES units stepped together by a pool of C++ threads.

    Each sub-environment is a :class:`vexilor.gym.NesEnv` made from the same
    keywords (``rom``, ``obs_type``, ``resize``, ``frame_stack``, ...) and
    keeps its own unit, start state, seed, sticky-action random stream,
    frame stack, reward and episode end; under the same seeds and actions
    the results are those of a ``gymnasium.vector.SyncVectorEnv`` of
    ``NesEnv``, bit for bit, in every autoreset mode. A whole batch runs in
    C++ on ``num_threads`` threads (default: the cores this process may
    use; in ``step`` and ``reset`` the calling thread is one of them) with
    the interpreter lock released. The units run the hardware profile
    unless ``accuracy="standard"`` is given, as ``NesEnv``'s do.

    Args:
        num_envs: the number of units, 1 to 4096 (``EnvPool.MAX_ENVS``).
        num_threads: worker threads of the pool, 1 to 256
            (``EnvPool.MAX_THREADS``; default: the cores this process may
            use, at most ``num_envs``).
        autoreset_mode: a ``gymnasium.vector.AutoresetMode`` (or its name):
            ``NEXT_STEP`` (default: the step after an episode's end is its
            reset, the action is ignored), ``SAME_STEP`` (the step that ends
            an episode resets it; the last observation is in
            ``info["final_obs"]``, its info in ``info["final_info"]``) or
            ``DISABLED`` (``reset(options={"reset_mask": mask})`` resets the
            ended ones; stepping one that ended is refused).
        batch_size: environments ``recv`` returns (default ``num_envs``).
        copy: ``step``, ``reset`` and ``recv`` return arrays of their own. With
            ``copy=False`` ``step`` and ``reset`` return the pool's own output
            arrays: valid until the next call.
        start: the start state of every unit (bytes or a C-contiguous
            buffer of bytes), or a list of one per unit (``None`` entries:
            the default start).
        **kwargs: the keywords of ``NesEnv``; ``reward`` and ``done`` must
            be declared on RAM variables (no callables).

    Async use: ``send(actions, env_ids)`` hands actions to the pool and
    returns at once; ``recv()`` waits for the first ``batch_size`` of them to
    finish and returns ``(obs, rewards, terminations, truncations, infos,
    env_ids)`` for those, in the order they finished.

    ``reset(seed=..., options=...)``: ``seed`` is None, an int (env i gets
    ``seed + i``) or a list of one per env; options ``reset_mask`` (a bool
    array: only those envs) and ``start_states`` (bytes, or a list of one per
    env: that env's new start state from now on, as ``clone_states`` returns
    it).

    Threads: the env takes one caller at a time. A call (``step``,
    ``send``, ``recv``, ``reset``, ``clone_states``, ``restore_states``,
    ``close``) made while another thread is inside one raises RuntimeError
    at once. A call that waits on the pool runs the interpreter's signal
    handlers about every 20 ms, so Ctrl-C ends it with KeyboardInterrupt and
    the env stays usable: an interrupted ``recv`` leaves its envs in flight
    for the next one; an interrupted ``step`` or ``reset`` drops the work
    not started and waits for the rest.

    ``close()`` lets the work in flight finish, joins the threads and lets
    the units go (arrays returned with ``copy=False`` stay readable); every
    later call raises RuntimeError. An env deleted without ``close()`` is
    closed then.
    """

    metadata = {"autoreset_mode": AutoresetMode.NEXT_STEP, "render_modes": []}

    def __init__(
        self,
        num_envs: int = 1,
        rom=None,
        *,
        num_threads: int | None = None,
        autoreset_mode: AutoresetMode | str = AutoresetMode.NEXT_STEP,
        batch_size: int | None = None,
        copy: bool = True,
        start=None,
        **kwargs,
    ):
        self._caller = threading.Lock()
        self._pool = None
        self.envs = []
        num_envs, num_threads, batch_size = pool_sizes(num_envs, num_threads, batch_size)
        mode = parse_autoreset_mode(autoreset_mode)
        refuse_what_the_pool_cannot_run(kwargs)
        starts = start_list(start, num_envs, "start")

        self.envs = [NesEnv(rom, start=s, **kwargs) for s in starts]
        refuse_what_the_pool_cannot_step(self.envs[0])
        try:
            self._pool = EnvPool([e.core for e in self.envs], num_threads, _MODES[mode])
        except RuntimeError as e:  # a thread could not be started
            raise RuntimeError(f"num_threads ({num_threads}): {e}") from None
        self._num_threads = num_threads
        self.num_envs = num_envs
        self.batch_size = batch_size
        self.copy = flag(copy, "copy")
        self.autoreset_mode = mode
        self.metadata = dict(self.metadata, autoreset_mode=mode)
        self.render_mode = None
        first = self.envs[0]
        self.single_observation_space = first.observation_space
        self.single_action_space = first.action_space
        self.observation_space = batch_space(self.single_observation_space, num_envs)
        self.action_space = batch_space(self.single_action_space, num_envs)
        self._names = list(first.variable_names)
        self._shape = self.single_observation_space.shape
        self._obs = self._pool.observations.reshape((num_envs, *self._shape))
        self._final_obs = self._pool.final_observations.reshape((-1, *self._shape))
        self._rewards = self._pool.rewards
        self._values = self._pool.values
        self._frames = self._pool.frames
        self._final_values = self._pool.final_values
        self._final_frames = self._pool.final_frames
        (self._terminated, self._truncated, self._reset_done, self._final) = self._pool.flags
        # Each env's random stream (NesEnv's np_random) and the seed of its
        # next reset, drawn from it in advance for the pool.
        self._rngs: list[np.random.Generator | None] = [None] * num_envs
        self._pending = np.zeros(num_envs, dtype=np.uint64)
        self._has_pending = np.zeros(num_envs, dtype=np.bool_)
        self._ended = np.zeros(num_envs, dtype=np.bool_)  # DISABLED: stepping refused
        self._reset_once = False
        self._all = np.arange(num_envs, dtype=np.int64)

    @property
    def num_threads(self) -> int:
        return self._num_threads

    # --- the Gymnasium vector interface ---------------------------------------

    @one_caller
    def reset(self, *, seed=None, options: dict | None = None):
        self._require_idle("reset")
        n = self.num_envs
        seeds = seed_list(seed, n)
        mask, starts = reset_options(options, n)
        if starts is not None:
            self._set_starts(start_list(starts, n, "options['start_states']"), mask)

        ids = self._all[mask]
        drawn = np.empty(len(ids), dtype=np.uint64)
        for k, i in enumerate(ids):
            if seeds[i] is None and self._has_pending[i]:
                drawn[k] = self._pending[i]  # already drawn from the env's stream
                continue
            if seeds[i] is not None or self._rngs[i] is None:
                self._rngs[i], _ = seeding.np_random(seeds[i])
            drawn[k] = self._rngs[i].integers(2**64, dtype=np.uint64)
        try:
            self._pool.reset(ids, drawn)
        except ValueError:
            raise
        except BaseException:  # interrupted: some envs were reset
            done = ids[self._reset_done[ids]]
            self._draw_pending(done)
            self._ended[done] = False
            self._reset_once = self._reset_once or bool(len(done))
            raise
        self._draw_pending(ids)
        self._ended[ids] = False
        self._reset_once = True
        obs = self._obs.copy() if self.copy else self._obs
        infos = self._infos(self._all, mask)
        return obs, infos

    @one_caller
    def step(self, actions):
        self._require_idle("step")
        buttons = self._buttons(actions, self.num_envs)
        self._require_not_ended(self._all, "step")
        try:
            self._pool.step(buttons)
        except ValueError:  # refused: nothing ran
            raise
        except BaseException:  # interrupted: the envs that ran are accounted for
            self._account(self._all)
            raise
        return self._results(self._all, gather=False)

    # --- async: send and recv on the same pool ----------------------------------

    @one_caller
    def send(self, actions, env_ids=None):
        """Hands actions of ``env_ids`` (default: all) to the pool and returns
        at once; an env must be received before it is sent again."""
        ids = self._ids(env_ids)
        buttons = self._buttons(actions, len(ids))
        if not self._reset_once:
            raise ValueError("send: reset the environments first")
        self._require_not_ended(ids, "send")
        self._pool.send(buttons, ids)

    @one_caller
    def recv(self):
        """The first ``batch_size`` sent envs to finish (fewer if fewer are in
        flight): ``(obs, rewards, terminations, truncations, infos,
        env_ids)``, rows in the order of ``env_ids``."""
        flying = self._pool.in_flight
        if flying == 0:
            raise ValueError("recv: no environment is in flight; send actions first")
        ids = self._pool.recv(min(self.batch_size, flying))
        return (*self._results(ids, gather=True), ids)

    # --- states ------------------------------------------------------------------

    @one_caller
    def clone_states(self, env_ids=None) -> list[bytes]:
        """Each env's whole console state (``NesEnv.clone_state``)."""
        self._require_idle("clone_states")
        return [self.envs[i].clone_state() for i in self._ids(env_ids, check_flight=False)]

    @one_caller
    def restore_states(self, states, env_ids=None) -> None:
        """Puts back states from ``clone_states`` (a list of one per env of
        ``env_ids``, default all; each bytes or a C-contiguous buffer of
        bytes); as ``NesEnv.restore_state``, the frame stacks and step
        counts stay. Refused as a whole, nothing changed, if one is bad."""
        self._require_idle("restore_states")
        ids = self._ids(env_ids, check_flight=False)
        if is_buffer(states) or isinstance(states, str) or not iterable(states):
            raise TypeError(
                f"states must be a list of one state per env ({len(ids)}), as "
                f"clone_states returns it, not {type(states).__name__}"
            )
        states = list(states)
        if len(states) != len(ids):
            raise ValueError(f"states: one per env ({len(ids)}), not {len(states)}")
        for k, state in enumerate(states):
            check_state(state, f"states[{k}]")
        before = [self.envs[i].clone_state() for i in ids]
        done = []
        try:
            for i, state in zip(ids, states):
                self.envs[i].restore_state(state)
                done.append(i)
        except (ValueError, TypeError) as e:
            for i, state in zip(done, before):
                self.envs[i].restore_state(state)
            raise type(e)(f"states[{len(done)}] (env {ids[len(done)]}): {e}") from None

    def close(self, **kwargs: Any):
        """Lets the work in flight finish, joins the pool's threads and lets
        the units go; every later call raises RuntimeError. Refused with
        RuntimeError while another thread is inside a call."""
        caller = self.__dict__.get("_caller")
        if caller is None:  # the constructor failed before anything was made
            self.closed = True
            return
        if not caller.acquire(blocking=False):
            raise RuntimeError(
                "close: another thread is using this NesVectorEnv; close it when "
                "that call has returned"
            )
        try:
            if not self.closed:
                self.close_extras(**kwargs)
                self.closed = True
        finally:
            caller.release()

    def close_extras(self, **kwargs: Any):
        pool, self._pool = self.__dict__.get("_pool"), None
        if pool is not None:
            pool.close()  # waits for the work in flight, joins the threads
        for env in self.envs:
            env.close()
        self.envs = []
        # The result views: the arrays handed out keep their rows alive.
        for name in (
            "_obs",
            "_final_obs",
            "_rewards",
            "_values",
            "_frames",
            "_final_values",
            "_final_frames",
            "_terminated",
            "_truncated",
            "_reset_done",
            "_final",
        ):
            self.__dict__.pop(name, None)

    # --- inside -------------------------------------------------------------------

    def _set_starts(self, starts, mask):
        """New start states, all or none."""
        changed = []
        try:
            for i in self._all[mask]:
                if starts[i] is None:
                    continue
                env = self.envs[i]
                changed.append((i, env.nes.snapshot(), env.core.start_state()))
                try:
                    env.nes.restore(starts[i])
                except (ValueError, TypeError) as e:
                    raise type(e)(f"options['start_states'][{i}]: {e}") from None
                env.core.set_start_from_unit()
        except BaseException:
            for i, state, start in reversed(changed):
                env = self.envs[i]
                env.nes.restore(start)
                env.core.set_start_from_unit()
                env.nes.restore(state)
            raise

    def _draw_pending(self, ids):
        """Seeds of the next resets of `ids` (those a step makes), the
        next numbers of each env's stream, as NesEnv.reset would draw them."""
        if len(ids) == 0:
            return
        pending = np.empty(len(ids), dtype=np.uint64)
        for k, i in enumerate(ids):
            if self._rngs[i] is None:
                self._rngs[i], _ = seeding.np_random(None)
            pending[k] = self._rngs[i].integers(2**64, dtype=np.uint64)
        self._pool.set_seeds(ids, pending)
        self._pending[ids] = pending
        self._has_pending[ids] = True

    def _require_idle(self, what):
        if self._pool.in_flight:
            raise ValueError(
                f"{what}: {self._pool.in_flight} environments were sent and not "
                f"received; recv them first"
            )

    def _require_not_ended(self, ids, what):
        if self.autoreset_mode == AutoresetMode.DISABLED and self._ended[ids].any():
            ended = [int(i) for i in ids[self._ended[ids]]]
            raise ValueError(
                f"{what}: environments {ended} ended their episodes; reset them "
                f"with reset(options={{'reset_mask': mask}})"
            )
        if not self._reset_once:
            raise ValueError(f"{what}: reset the environments first")

    def _ids(self, env_ids, check_flight=True):
        return self._all if env_ids is None else checked_ids(env_ids, self.num_envs)

    def _buttons(self, actions, count):
        """The actions as the pool takes them (one number per env), checked."""
        return button_numbers(actions, count, self.single_action_space)

    def _account(self, ids):
        """After work on `ids`: which episodes ended, and the next seeds of
        the envs whose work included a reset."""
        self._ended[ids] = self._terminated[ids] | self._truncated[ids]
        self._draw_pending(ids[self._reset_done[ids]])

    def _results(self, ids, gather):
        if gather:
            obs = self._obs[ids]
            rewards, terms, truncs = self._rewards[ids], self._terminated[ids], self._truncated[ids]
        elif self.copy:
            obs = self._obs.copy()
            rewards, terms, truncs = (
                self._rewards.copy(),
                self._terminated.copy(),
                self._truncated.copy(),
            )
        else:
            obs, rewards, terms, truncs = (
                self._obs,
                self._rewards,
                self._terminated,
                self._truncated,
            )
        self._account(ids)
        infos = self._infos(ids, None)
        if self.autoreset_mode == AutoresetMode.SAME_STEP:
            final = self._final[ids]
            if final.any():
                self._ended[ids] = False
                rows = np.full(len(ids), None, dtype=object)
                for k in np.flatnonzero(final):
                    rows[k] = self._final_obs[ids[k]].copy()
                inner = {}
                for j, name in enumerate(self._names):
                    inner[name] = np.where(final, self._final_values[ids, j], 0)
                    inner["_" + name] = final.copy()
                inner["episode_frame_number"] = np.where(final, self._final_frames[ids], 0)
                inner["_episode_frame_number"] = final.copy()
                infos.update(
                    final_obs=rows,
                    _final_obs=final.copy(),
                    final_info=inner,
                    _final_info=final.copy(),
                )
        return obs, rewards, terms, truncs, infos

    def _infos(self, ids, mask):
        """The sub-envs' infos as arrays over `ids`, with `_key` masks."""
        present = np.ones(len(ids), dtype=np.bool_) if mask is None else mask
        infos = {}
        for j, name in enumerate(self._names):
            column = self._values[ids, j]
            infos[name] = column if mask is None else np.where(mask, column, 0)
            infos["_" + name] = present.copy()
        frames = self._frames[ids]
        infos["episode_frame_number"] = frames if mask is None else np.where(mask, frames, 0)
        infos["_episode_frame_number"] = present.copy()
        return infos

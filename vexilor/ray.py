"""Scale-out on Ray: one :class:`vexilor.gym.NesVectorEnv` per Ray actor,
each on its own cores, and batches gathered from all of them.

A rollout collector with a policy callable::

    import ray
    from vexilor.ray import RayCollector

    ray.init()
    collector = RayCollector(num_actors=4, envs_per_actor=16, threads_per_actor=2,
                             obs_type="grayscale", resize=(84, 84), frame_stack=4)
    collector.reset(seed=0)
    batch = collector.collect(policy, steps=128)   # policy(obs) -> actions
    batch["actions"].shape                         # (128, 64)

Env j of the collector (actor j // envs_per_actor) is seeded like env j of one
local ``NesVectorEnv`` of all of them: the same seeds and the same policy
give the same trajectories.

RLlib's env runners (the new API stack) use the pool through the vector
entry point; their env runner expects next-step autoreset, the default::

    from ray.rllib.algorithms.ppo import PPOConfig
    from vexilor.ray import register_rllib_env

    register_rllib_env("vexilor-demo")          # the Demo-v0 defaults
    config = (
        PPOConfig()
        .environment("vexilor-demo", env_config={"obs_type": "ram",
                                                  "observation_dtype": "float32"})
        .env_runners(num_env_runners=2, num_envs_per_env_runner=8,
                     gym_env_vectorize_mode="vector_entry_point")
    )
    algo = config.build_algo()
    algo.train()

Placement: each actor asks Ray for ``threads_per_actor`` CPUs. The
constructor waits at most ``placement_timeout`` seconds (60 by default) for
every actor to be placed (its process started on a node), then for each to
build its envs; a cluster that cannot place them all (more CPUs asked for
than it has free) raises RuntimeError with the CPUs needed and those the
cluster has and has free, and the actors placed so far are ended. An
argument the envs refuse raises its own error, as a local NesVectorEnv
would.

Cores: by default the actors are not pinned. Ray's CPUs are a count, not a
set of cores, and Ray does not pin its workers: an actor's process may run
on every core its node lets it use (taskset, cgroups), and the kernel
spreads its threads there. Pinning from the driver would have to know which
cores of each node other work uses. With ``pin_cores=True`` each actor pins
itself within the cores its own process may use (``os.sched_getaffinity``
inside the actor), the k-th actor of the collector on a node to the k-th
group of ``threads_per_actor`` of them, when the node has enough; for a
node where the collector is the only pinned work.

A dead actor: Ray restarts it (``max_restarts``, 3 by default) in a new
process, which builds its envs again; the collector resets them with the
seeds of its last reset and runs the lost part of the batch again, so
``collect`` returns a whole batch. ``batch["restarted"]`` (one bool per env)
marks the envs whose part starts from that reset instead of where the last
batch ended. An actor that cannot be restarted (its restarts used up, or
killed for good) makes ``collect`` and ``reset`` raise RuntimeError naming
the actor and its envs; ``close`` still ends the others.

A policy's actions are checked by the envs before anything is stored or
stepped: whole numbers of the action space, so a float such as 1.5 is
refused, naming the policy and the step.

Needs Ray with RLlib, the ``ray`` extra: ``python3 -m pip install ".[ray]"`` in
vexilor's source folder (or ``python3 -m pip install "ray[rllib]"``).
"""

from __future__ import annotations

import os
import time
from typing import Any, Callable

import numpy as np
import ray

from vexilor._args import flag, real, whole

__all__ = ["RayCollector", "NesVectorActor", "register_rllib_env", "rllib_env_creator"]

# The largest layout the constructor takes: the vector env's own bound on
# threads, and actors enough for any cluster this collector is meant for.
MAX_ACTORS = 1024
MAX_THREADS_PER_ACTOR = 1024
MAX_ENVS_PER_ACTOR = 65536
# Steps of one collect, a bound on the batch's first axis.
MAX_STEPS = 2**31 - 1
# The Ray errors of an actor whose process is gone (killed, crashed, its node
# lost): it is restarted, or dead for good.
_ACTOR_GONE = (ray.exceptions.RayActorError, ray.exceptions.ActorUnavailableError)


def _settings(env_id: str | None, kwargs: dict) -> dict:
    import gymnasium

    import vexilor.gym  # noqa: F401  (registers the environments)

    if env_id is not None and not isinstance(env_id, str):
        raise TypeError(
            f"env_id must be a registered id such as 'Vexilor/Demo-v0' or None, not {env_id!r}"
        )
    settings = dict(gymnasium.spec(env_id).kwargs) if env_id is not None else {}
    settings.update(kwargs)
    return settings


class _Actor:
    """One NesVectorEnv in a Ray worker process. It is built by ``build``,
    not by the constructor: ``ready`` answers as soon as the actor is
    placed, and a failure to build raises in the driver while the actor
    stays alive to say why."""

    def __init__(self, num_envs: int, env_id: str | None, threads: int, kwargs: dict):
        self.layout = (num_envs, env_id, threads, kwargs)
        self.env = self.obs = None

    def ready(self) -> dict:
        """Where the actor runs: its node, its process and the cores that
        process may use."""
        try:
            cores = sorted(os.sched_getaffinity(0))
        except AttributeError:  # not on Linux
            cores = []
        return {"node": ray.get_runtime_context().get_node_id(), "pid": os.getpid(), "cores": cores}

    def build(self) -> None:
        """Builds the envs (in a restarted actor's new process, again)."""
        from vexilor.gym import NesVectorEnv

        num_envs, env_id, threads, kwargs = self.layout
        if self.env is None:
            self.env = NesVectorEnv(num_envs, num_threads=threads, **_settings(env_id, kwargs))

    def pin(self, rank: int, threads: int) -> list[int]:
        """Pins the process to the rank-th group of `threads` of the cores
        it may use, when there are enough; the cores it runs on after."""
        try:
            allowed = sorted(os.sched_getaffinity(0))
            group = allowed[rank * threads : (rank + 1) * threads]
            if len(group) == threads:
                os.sched_setaffinity(0, group)
            return sorted(os.sched_getaffinity(0))
        except (AttributeError, OSError):
            return []  # not on Linux, or not allowed: runs unpinned

    def reset(self, seeds: list[int | None]):
        self.obs, _ = self.env.reset(seed=seeds)
        return self.obs

    def rollout(self, policy: Callable[[np.ndarray], Any], steps: int) -> dict:
        """`steps` steps of every env, the policy choosing the actions."""
        if self.obs is None:
            raise ValueError("collect: reset the collector first")
        n = self.env.num_envs
        observations = np.empty((steps + 1, n, *self.obs.shape[1:]), dtype=self.obs.dtype)
        actions = np.empty((steps, *self.env.action_space.shape), dtype=np.int64)
        rewards = np.empty((steps, n), dtype=np.float64)
        terminated = np.empty((steps, n), dtype=np.bool_)
        truncated = np.empty((steps, n), dtype=np.bool_)
        observations[0] = self.obs
        for t in range(steps):
            chosen = policy(observations[t])
            try:
                # The env checks the actions (whole numbers of its action
                # space) before it steps; only then are they stored.
                obs, rewards[t], terminated[t], truncated[t], _ = self.env.step(chosen)
            except (TypeError, ValueError) as e:
                self.obs = observations[t].copy()  # where the envs are
                raise type(e)(f"collect: the policy's actions at step {t}: {e}") from None
            actions[t] = np.asarray(chosen)
            observations[t + 1] = obs
        self.obs = observations[steps].copy()
        return {
            "observations": observations,
            "actions": actions,
            "rewards": rewards,
            "terminated": terminated,
            "truncated": truncated,
        }

    def close(self):
        if self.env is not None:
            self.env.close()


NesVectorActor = ray.remote(_Actor)


class RayCollector:
    """``num_actors`` Ray actors, each a ``NesVectorEnv`` of ``envs_per_actor``
    units stepped by ``threads_per_actor`` threads on as many of Ray's CPUs.

    Args:
        num_actors: 1 to 1024.
        envs_per_actor: 1 to 65536 (the vector env's own bound applies).
        threads_per_actor: 1 to 1024; the CPUs each actor asks Ray for.
        env_id: a registered id whose keywords are the defaults
            (``"Vexilor/Demo-v0"``), or None to give ``rom=`` in ``kwargs``.
        pin_cores: pin each actor's process within the cores it may use
            (see the module's docstring); off by default.
        placement_timeout: seconds the constructor waits for every actor to
            be placed (default 60); building the envs is not counted.
        max_restarts: times Ray restarts each actor that dies (default 3).
        **kwargs: keywords of ``NesVectorEnv`` and ``NesEnv``.

    Raises:
        RuntimeError: Ray is not initialised, or the actors could not be
            placed within ``placement_timeout``.
    """

    def __init__(
        self,
        num_actors: int = 2,
        envs_per_actor: int = 8,
        *,
        threads_per_actor: int = 1,
        env_id: str | None = "Vexilor/Demo-v0",
        pin_cores: bool = False,
        placement_timeout: float = 60.0,
        max_restarts: int = 3,
        **kwargs,
    ):
        num_actors = whole(num_actors, "num_actors", 1, MAX_ACTORS)
        envs_per_actor = whole(envs_per_actor, "envs_per_actor", 1, MAX_ENVS_PER_ACTOR)
        threads = whole(threads_per_actor, "threads_per_actor", 1, MAX_THREADS_PER_ACTOR)
        self._pin = flag(pin_cores, "pin_cores")
        timeout = real(placement_timeout, "placement_timeout", 0.0, 86400.0)
        max_restarts = whole(max_restarts, "max_restarts", 0, 1000)
        if "num_threads" in kwargs:
            raise ValueError("num_threads: give threads_per_actor instead")
        _settings(env_id, kwargs)  # an unknown id fails here, not in the actors
        if not ray.is_initialized():
            raise RuntimeError("RayCollector: call ray.init() first")
        self.num_actors = num_actors
        self.envs_per_actor = envs_per_actor
        self.threads_per_actor = threads
        self.num_envs = num_actors * envs_per_actor
        self._seeds: list[int | None] = [None] * self.num_envs
        self._was_reset = False
        self._places: list[dict] = [{} for _ in range(num_actors)]
        options = dict(num_cpus=threads, max_restarts=max_restarts, max_task_retries=0)
        self.actors = [
            NesVectorActor.options(**options).remote(envs_per_actor, env_id, threads, kwargs)
            for _ in range(num_actors)
        ]
        try:
            self._await_placement(timeout)
        except BaseException:
            self.close()
            raise

    # --- placement -----------------------------------------------------------------

    def _await_placement(self, timeout: float) -> None:
        pending = {actor.ready.remote(): k for k, actor in enumerate(self.actors)}
        deadline = time.monotonic() + timeout
        while pending:
            done, _ = ray.wait(
                list(pending), num_returns=1, timeout=max(0.0, deadline - time.monotonic())
            )
            if not done:
                raise RuntimeError(self._unplaced(len(pending), timeout))
            k = pending.pop(done[0])
            self._places[k] = self._get(done[0], k)
        if self._pin:
            self._pin_all()
        # Placed: now each builds its envs, for as long as that takes.
        builds = [actor.build.remote() for actor in self.actors]
        for k, ref in enumerate(builds):
            self._get(ref, k)

    def _unplaced(self, missing: int, timeout: float) -> str:
        total = ray.cluster_resources().get("CPU", 0)
        free = ray.available_resources().get("CPU", 0)
        need = self.num_actors * self.threads_per_actor
        return (
            f"RayCollector: {missing} of {self.num_actors} actors were not placed within "
            f"placement_timeout ({timeout:g} s): they need {need:g} CPUs "
            f"({self.num_actors} actors x threads_per_actor {self.threads_per_actor}); the "
            f"cluster has {total:g} CPUs, {free:g} of them free now"
        )

    def _pin_all(self) -> None:
        ranks: dict[str, int] = {}
        refs = []
        for k, actor in enumerate(self.actors):
            node = self._places[k].get("node")
            ranks[node] = ranks.get(node, -1) + 1
            refs.append(actor.pin.remote(ranks[node], self.threads_per_actor))
        for k, ref in enumerate(refs):
            self._places[k]["cores"] = self._get(ref, k)

    @property
    def placement(self) -> list[dict]:
        """Each actor's node id (``node``), process id (``pid``) and the
        cores its process may run on (``cores``)."""
        return [dict(p) for p in self._places]

    # --- collection ----------------------------------------------------------------

    def _envs(self, k: int) -> slice:
        return slice(k * self.envs_per_actor, (k + 1) * self.envs_per_actor)

    def _name(self, k: int) -> str:
        envs = self._envs(k)
        return f"actor {k} (envs {envs.start} to {envs.stop - 1})"

    def _get(self, ref, k: int):
        """The result of actor k's call: its own errors raised as they are,
        its death as RuntimeError naming it."""
        try:
            return ray.get(ref)
        except ray.exceptions.RayTaskError as e:
            raise e.cause from None
        except _ACTOR_GONE as e:
            raise RuntimeError(f"{self._name(k)} died and cannot be restarted: {e}") from None

    def _recover(self, k: int) -> np.ndarray:
        """Waits for Ray to restart actor k, pins it again, builds its envs
        and resets them with the last reset's seeds; their observations."""
        actor = self.actors[k]
        for _ in range(200):  # a restart takes a second or two
            try:
                self._places[k] = ray.get(actor.ready.remote())
                break
            except ray.exceptions.ActorUnavailableError:
                time.sleep(0.05)  # still restarting
            except ray.exceptions.RayActorError as e:
                raise RuntimeError(f"{self._name(k)} died and cannot be restarted: {e}") from None
        if self._pin:
            self._pin_all()
        self._get(actor.build.remote(), k)
        return self._get(actor.reset.remote(self._seeds[self._envs(k)]), k)

    def _gather(self, call: Callable[[int], Any]) -> tuple[list, list[int]]:
        """call(k) on every actor at once; a dead actor restarted and called
        again. The results, and the actors that were restarted."""
        refs = [call(k) for k in range(self.num_actors)]
        results, restarted = [], []
        for k, ref in enumerate(refs):
            try:
                results.append(ray.get(ref))
                continue
            except ray.exceptions.RayTaskError as e:
                raise e.cause from None
            except _ACTOR_GONE:
                pass
            self._recover(k)
            restarted.append(k)
            results.append(self._get(call(k), k))
        return results, restarted

    def reset(self, seed: int | None = None) -> np.ndarray:
        """Resets every env, env j with ``seed + j`` (random seeds for None);
        the observations of all of them, (num_envs, ...)."""
        if seed is not None:
            seed = whole(seed, "seed", 0)
        self._require_open("reset")
        self._seeds = [None if seed is None else seed + j for j in range(self.num_envs)]
        parts, _ = self._gather(lambda k: self.actors[k].reset.remote(self._seeds[self._envs(k)]))
        self._was_reset = True
        return np.concatenate(parts)

    def collect(self, policy: Callable[[np.ndarray], Any], steps: int) -> dict[str, np.ndarray]:
        """``steps`` steps of every env on all actors at once, each actor
        calling ``policy(obs)`` on its own batch of observations (the
        callable is shipped to the actors). Arrays over (step, env), envs in
        order: ``observations`` (steps + 1: the last one is where the next
        collection goes on), ``actions``, ``rewards``, ``terminated`` and
        ``truncated``; autoreset is next-step, as ``NesVectorEnv``'s.
        ``restarted`` (num_envs,) marks the envs of an actor that died and
        was restarted: their part starts from a reset."""
        steps = whole(steps, "steps", 1, MAX_STEPS)
        if not callable(policy):
            raise TypeError(
                f"policy must be a callable policy(observations) -> actions, not {policy!r}"
            )
        self._require_open("collect")
        if not self._was_reset:
            raise ValueError("collect: reset the collector first")
        shipped = ray.put(policy)
        parts, restarted = self._gather(lambda k: self.actors[k].rollout.remote(shipped, steps))
        batch = {key: np.concatenate([p[key] for p in parts], axis=1) for key in parts[0]}
        batch["restarted"] = np.zeros(self.num_envs, dtype=np.bool_)
        for k in restarted:
            batch["restarted"][self._envs(k)] = True
        return batch

    def close(self) -> None:
        """Ends every actor; later calls raise RuntimeError."""
        for actor in self.actors:
            ray.kill(actor)
        self.actors = []

    def _require_open(self, what: str) -> None:
        if not self.actors:
            raise RuntimeError(f"{what}: the collector is closed")


# --- RLlib ---------------------------------------------------------------------


def rllib_env_creator(context) -> Any:
    """The env creator for RLlib: ``context`` (the env_config) holds NesEnv
    and NesVectorEnv keywords and optionally ``env_id`` (default
    ``"Vexilor/Demo-v0"``) and ``observation_dtype`` (observations converted,
    such as ``"float32"`` for RLlib's default fully connected models, which
    do not take bytes); with ``num_envs`` (RLlib's vector entry point adds
    it) a ``NesVectorEnv``, without it one ``NesEnv``."""
    import gymnasium

    from vexilor.gym import NesEnv, NesVectorEnv

    keywords = dict(context)
    env_id = keywords.pop("env_id", "Vexilor/Demo-v0")
    num_envs = keywords.pop("num_envs", None)
    dtype = keywords.pop("observation_dtype", None)
    dtype = None if dtype is None else np.dtype(dtype).type
    settings = _settings(env_id, keywords)
    if num_envs is None:
        for key in ("num_threads", "autoreset_mode", "batch_size", "copy"):
            settings.pop(key, None)
        env = NesEnv(**settings)
        return env if dtype is None else gymnasium.wrappers.DtypeObservation(env, dtype)
    env = NesVectorEnv(num_envs, **settings)
    return env if dtype is None else gymnasium.wrappers.vector.DtypeObservation(env, dtype)


def register_rllib_env(name: str = "vexilor-demo") -> str:
    """Registers :func:`rllib_env_creator` with Ray Tune under ``name`` (as
    ``config.environment(name, env_config=...)`` takes it) and returns it."""
    from ray.tune.registry import register_env

    register_env(name, rllib_env_creator)
    return name

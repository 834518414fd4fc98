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

Needs the ``ray`` extra; from the source folder: ``pip install ".[ray]"``.
"""

from __future__ import annotations

import os
from typing import Any, Callable

import numpy as np
import ray

__all__ = ["RayCollector", "NesVectorActor", "register_rllib_env", "rllib_env_creator"]


def _settings(env_id: str | None, kwargs: dict) -> dict:
    import gymnasium

    import vexilor.gym  # noqa: F401  (registers the environments)

    settings = dict(gymnasium.spec(env_id).kwargs) if env_id is not None else {}
    settings.update(kwargs)
    return settings


class _Actor:
    """One NesVectorEnv in a Ray worker process."""

    def __init__(
        self, num_envs: int, env_id: str | None, threads: int, cores: list[int] | None, kwargs: dict
    ):
        if cores:
            try:
                os.sched_setaffinity(0, cores)
            except (AttributeError, OSError):
                pass  # not on Linux, or the cores are not ours: run unpinned
        from vexilor.gym import NesVectorEnv

        self.env = NesVectorEnv(num_envs, num_threads=threads, **_settings(env_id, kwargs))
        self.obs = None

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
            actions[t] = np.asarray(policy(observations[t]))
            obs, rewards[t], terminated[t], truncated[t], _ = self.env.step(actions[t])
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
        self.env.close()


NesVectorActor = ray.remote(_Actor)


class RayCollector:
    """``num_actors`` Ray actors, each a ``NesVectorEnv`` of ``envs_per_actor``
    units stepped by ``threads_per_actor`` threads on as many CPUs of its own
    (Ray's ``num_cpus``; with ``pin_cores`` each actor's process is also
    pinned to cores of its own when the machine has enough).

    Args:
        num_actors, envs_per_actor, threads_per_actor: the layout.
        env_id: a registered id whose keywords are the defaults
            (``"Vexilor/Demo-v0"``), or None to give ``rom=`` in ``kwargs``.
        **kwargs: keywords of ``NesVectorEnv`` and ``NesEnv``.
    """

    def __init__(
        self,
        num_actors: int = 2,
        envs_per_actor: int = 8,
        *,
        threads_per_actor: int = 1,
        env_id: str | None = "Vexilor/Demo-v0",
        pin_cores: bool = True,
        **kwargs,
    ):
        for name, value in (
            ("num_actors", num_actors),
            ("envs_per_actor", envs_per_actor),
            ("threads_per_actor", threads_per_actor),
        ):
            if isinstance(value, bool) or not isinstance(value, int) or value < 1:
                raise ValueError(f"{name} must be a whole number, 1 or more, not {value!r}")
        if "num_threads" in kwargs:
            raise ValueError("give threads_per_actor, not num_threads")
        _settings(env_id, kwargs)  # an unknown id fails here, not in the actors
        if not ray.is_initialized():
            raise RuntimeError("RayCollector: call ray.init() first")
        self.num_actors = num_actors
        self.envs_per_actor = envs_per_actor
        self.num_envs = num_actors * envs_per_actor
        cores = os.cpu_count() or 1
        pin = pin_cores and num_actors * threads_per_actor <= cores
        self.actors = [
            NesVectorActor.options(num_cpus=threads_per_actor).remote(
                envs_per_actor,
                env_id,
                threads_per_actor,
                list(range(k * threads_per_actor, (k + 1) * threads_per_actor)) if pin else None,
                kwargs,
            )
            for k in range(num_actors)
        ]

    def reset(self, seed: int | None = None) -> np.ndarray:
        """Resets every env, env j with ``seed + j`` (random seeds for None);
        the observations of all of them, (num_envs, ...)."""
        seeds = [None if seed is None else seed + j for j in range(self.num_envs)]
        m = self.envs_per_actor
        return np.concatenate(
            ray.get(
                [
                    actor.reset.remote(seeds[k * m : (k + 1) * m])
                    for k, actor in enumerate(self.actors)
                ]
            )
        )

    def collect(self, policy: Callable[[np.ndarray], Any], steps: int) -> dict[str, np.ndarray]:
        """``steps`` steps of every env on all actors at once, each actor
        calling ``policy(obs)`` on its own batch of observations (the
        callable is shipped to the actors). Arrays over (step, env), envs in
        order: ``observations`` (steps + 1: the last one is where the next
        collection goes on), ``actions``, ``rewards``, ``terminated`` and
        ``truncated``; autoreset is next-step, as ``NesVectorEnv``'s."""
        if isinstance(steps, bool) or not isinstance(steps, int) or steps < 1:
            raise ValueError(f"steps must be a whole number, 1 or more, not {steps!r}")
        if not callable(policy):
            raise TypeError("policy must be a callable: policy(observations) -> actions")
        shipped = ray.put(policy)
        parts = ray.get([actor.rollout.remote(shipped, steps) for actor in self.actors])
        return {key: np.concatenate([p[key] for p in parts], axis=1) for key in parts[0]}

    def close(self) -> None:
        for actor in self.actors:
            ray.kill(actor)
        self.actors = []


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

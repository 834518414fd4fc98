"""The C++ environment pool as a Stable-Baselines3 ``VecEnv``::

    from stable_baselines3 import PPO
    from vexilor.sb3 import NesSb3VecEnv

    env = NesSb3VecEnv(8, "Vexilor/Demo-v0", obs_type="grayscale", resize=(84, 84),
                       frame_stack=4)
    PPO("CnnPolicy", env).learn(100_000)

Stable-Baselines3's conventions: ``reset()`` returns the observations only
(its infos are in ``reset_infos``), ``step_async``/``step_wait``, an episode
that ends is reset in the same step and its last observation is
``infos[i]["terminal_observation"]``; a time limit sets
``infos[i]["TimeLimit.truncated"]``. The info of an episode's last step
holds ``"episode": {"r": return, "l": length, "t": seconds}``, as SB3's
``VecMonitor`` reports it, so that its logger shows ``ep_rew_mean`` and
``ep_len_mean`` without a wrapper (a ``VecMonitor`` around it reports the
same). Needs Stable-Baselines3 and PyTorch, the ``sb3`` extra:
``python3 -m pip install ".[sb3]"`` in vexilor's source folder.
"""

from __future__ import annotations

import time
from typing import Any

import gymnasium
import numpy as np
from gymnasium.vector import AutoresetMode
from stable_baselines3.common.vec_env.base_vec_env import VecEnv

import vexilor.gym  # noqa: F401  (registers the environments)
from vexilor._vector import NesVectorEnv

__all__ = ["NesSb3VecEnv"]


class NesSb3VecEnv(VecEnv):
    """``num_envs`` units in a :class:`vexilor.gym.NesVectorEnv` (same-step
    autoreset) behind Stable-Baselines3's ``VecEnv`` interface.

    Args:
        num_envs: the number of units.
        env_id: a registered id such as ``"Vexilor/Demo-v0"`` (its keywords
            are the defaults), or None to give ``rom=`` among the keywords.
        **kwargs: keywords of ``NesVectorEnv`` (``num_threads``, ...) and of
            ``NesEnv``.
    """

    def __init__(self, num_envs: int, env_id: str | None = "Vexilor/Demo-v0", **kwargs):
        if env_id is not None and not isinstance(env_id, str):
            raise TypeError(
                f"env_id must be a registered id such as 'Vexilor/Demo-v0' or None, not {env_id!r}"
            )
        settings = {}
        if env_id is not None:
            settings.update(gymnasium.spec(env_id).kwargs)
        settings.update(kwargs)
        settings["autoreset_mode"] = AutoresetMode.SAME_STEP
        self.venv = NesVectorEnv(num_envs, **settings)
        super().__init__(
            num_envs, self.venv.single_observation_space, self.venv.single_action_space
        )
        self._names = [k for k in self._info_keys()]
        self._waiting = False
        self._returns = np.zeros(num_envs)
        self._lengths = np.zeros(num_envs, dtype=np.int64)
        self._started = time.time()
        self._unreceived = 0  # envs sent by step_async and not yet received

    def _info_keys(self):
        return list(self.venv.envs[0].variable_names) + ["episode_frame_number"]

    def reset(self):
        seeds = self._seeds if any(s is not None for s in self._seeds) else None
        starts = [o.get("start_state") for o in self._options]
        options = {"start_states": starts} if any(s is not None for s in starts) else None
        obs, infos = self.venv.reset(seed=seeds, options=options)
        self.reset_infos = self._split(infos, range(self.num_envs))
        self._reset_seeds()
        self._reset_options()
        self._returns[:] = 0
        self._lengths[:] = 0
        return obs

    def step_async(self, actions: np.ndarray) -> None:
        self.venv.send(np.asarray(actions))
        self._waiting = True
        self._unreceived = self.num_envs

    def step_wait(self):
        n = self.num_envs
        obs = np.empty((n, *self.observation_space.shape), dtype=np.uint8)
        rewards = np.empty(n, dtype=np.float32)
        dones = np.empty(n, dtype=np.bool_)
        infos: list[dict[str, Any]] = [{} for _ in range(n)]
        while self._unreceived:
            o, r, term, trunc, info, ids = self.venv.recv()
            self._unreceived -= len(ids)
            obs[ids], rewards[ids], dones[ids] = o, r, term | trunc
            self._returns[ids] += r
            self._lengths[ids] += 1
            for k, i in enumerate(ids):
                d = {name: info[name][k].item() for name in self._names}
                if term[k] or trunc[k]:
                    # As SB3's own vector envs: the step's info, the reset's
                    # in reset_infos.
                    self.reset_infos[i] = d
                    final = info["final_info"]
                    d = {name: final[name][k].item() for name in self._names}
                    d["terminal_observation"] = info["final_obs"][k]
                    d["TimeLimit.truncated"] = bool(trunc[k] and not term[k])
                    d["episode"] = self._episode_end(int(i))
                infos[int(i)] = d
        self._waiting = False
        return obs, rewards, dones, infos

    def _episode_end(self, i: int) -> dict[str, float]:
        """What SB3's Monitor reports of an episode that ended, and a fresh
        count for the next."""
        episode = {
            "r": float(self._returns[i]),
            "l": int(self._lengths[i]),
            "t": round(time.time() - self._started, 6),
        }
        self._returns[i], self._lengths[i] = 0.0, 0
        return episode

    def close(self) -> None:
        self._waiting = False  # the vector env's close lets the steps in flight finish
        self._unreceived = 0
        self.venv.close()

    # --- attributes and methods of the sub-environments -------------------------

    def get_attr(self, attr_name: str, indices=None) -> list[Any]:
        return [getattr(self.venv.envs[i], attr_name) for i in self._get_indices(indices)]

    def set_attr(self, attr_name: str, value: Any, indices=None) -> None:
        for i in self._get_indices(indices):
            setattr(self.venv.envs[i], attr_name, value)

    def env_method(self, method_name: str, *method_args, indices=None, **method_kwargs):
        return [
            getattr(self.venv.envs[i], method_name)(*method_args, **method_kwargs)
            for i in self._get_indices(indices)
        ]

    def env_is_wrapped(self, wrapper_class, indices=None) -> list[bool]:
        return [False for _ in self._get_indices(indices)]

    def get_images(self):
        return [np.array(e.nes.getImg()) for e in self.venv.envs]

    def _split(self, infos, ids):
        return [{name: infos[name][k].item() for name in self._names} for k, _ in enumerate(ids)]

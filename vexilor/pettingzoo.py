"""A PettingZoo parallel environment for two-player games: each controller
is an agent::

    from vexilor.pettingzoo import NesParallelEnv

    env = NesParallelEnv("game.nes", integration="auto")
    observations, infos = env.reset(seed=0)
    while env.agents:
        actions = {agent: env.action_space(agent).sample() for agent in env.agents}
        observations, rewards, terminations, truncations, infos = env.step(actions)

It is a :class:`vexilor.gym.NesEnv` with ``players=2`` underneath (every
keyword but ``players`` goes to it): both agents see the same picture, and
each gets its own reward where the integration declares a reward a player
(``rewards`` in ``integration.json`` or stable-retro's ``scenario.json``),
else both get the step's reward. The episode ends for both at once.

Needs the ``pettingzoo`` extra; from the source folder: ``pip install ".[pettingzoo]"``.
"""

from __future__ import annotations

import collections.abc

import numpy as np
from gymnasium import spaces
from pettingzoo import ParallelEnv

from vexilor.gym import BUTTONS, NesEnv

__all__ = ["NesParallelEnv", "AGENTS"]

AGENTS = ("player_1", "player_2")


class NesParallelEnv(ParallelEnv):
    """Two agents, controller 1 and controller 2, of one console.

    Args:
        rom: path of an iNES image.
        **settings: NesEnv's keywords (not ``players``). With ``actions=
            "multibinary"`` each agent's action is ``MultiBinary(8)``, else
            ``Discrete(n)`` of the action set.
    """

    metadata = {"name": "vexilor_nes_v0", "render_modes": ["rgb_array"], "render_fps": 60}

    def __init__(self, rom=None, **settings):
        if "players" in settings:
            raise TypeError("NesParallelEnv always has two players: leave players out")
        self.env = NesEnv(rom, players=2, **settings)
        self.render_mode = self.env.render_mode
        self.possible_agents = list(AGENTS)
        self.agents: list[str] = []
        multibinary = self.env.action_buttons is None
        single = (
            spaces.MultiBinary(len(BUTTONS))
            if multibinary
            else spaces.Discrete(len(self.env.action_buttons))
        )
        self._multibinary = multibinary
        self._action_spaces = {agent: single for agent in AGENTS}
        self._observation_spaces = {agent: self.env.observation_space for agent in AGENTS}

    def observation_space(self, agent):
        return self._observation_spaces[agent]

    def action_space(self, agent):
        return self._action_spaces[agent]

    def reset(self, seed=None, options=None):
        # NesEnv.reset takes no options; PettingZoo's own API check passes
        # some, so a dict is accepted here and its contents left unused.
        if options is not None and not isinstance(options, collections.abc.Mapping):
            raise TypeError(f"options must be None or a dict, not {type(options).__name__}")
        observation, info = self.env.reset(seed=seed)
        self.agents = list(AGENTS)
        return self._each(observation), {agent: dict(info) for agent in AGENTS}

    def step(self, actions):
        missing = [agent for agent in self.agents if agent not in actions]
        if missing:
            raise ValueError(f"actions: no action for {', '.join(missing)}")
        if self._multibinary:
            joint = np.concatenate([np.asarray(actions[agent]) for agent in AGENTS])
        else:
            joint = np.array([actions[agent] for agent in AGENTS])
        observation, reward, terminated, truncated, info = self.env.step(joint)
        shares = info.get("rewards")
        rewards = {
            agent: float(shares[i]) if shares is not None else float(reward)
            for i, agent in enumerate(AGENTS)
        }
        terminations = {agent: bool(terminated) for agent in AGENTS}
        truncations = {agent: bool(truncated) for agent in AGENTS}
        infos = {agent: dict(info) for agent in AGENTS}
        observations = self._each(observation)
        if terminated or truncated:
            self.agents = []
        return observations, rewards, terminations, truncations, infos

    def render(self):
        return self.env.render()

    def close(self):
        self.env.close()

    def state(self):
        """The picture both agents see."""
        return np.array(self.env.nes.getImg())

    def _each(self, observation):
        return {agent: observation.copy() for agent in AGENTS}

"""Gymnasium environments over vexilor: agents learn from NES cartridges.

Importing this module registers two environments::

    import gymnasium
    import vexilor.gym

    env = gymnasium.make("Vexilor/Demo-v0")      # the demo cartridge, coins as reward
    env = gymnasium.make("Vexilor/NES-v0", rom="game.nes",
                         variables={"score": {"address": 0x07DD, "size": 3, "type": "digits",
                                              "endian": "big"}},
                         reward={"score": 1.0})

Both are :class:`NesEnv`, whose keywords ``gymnasium.make`` passes on. The
work of a step (frames with held buttons, the observation, the reward and
the episode end) is done in C++ without the interpreter lock; see
:class:`NesEnv` for what can be declared. :class:`NesVectorEnv` steps many
of them on a pool of C++ threads (``gymnasium.make_vec``).

Needs Gymnasium, the ``gym`` extra: ``python3 -m pip install ".[gym]"`` in
vexilor's source folder (or ``python3 -m pip install gymnasium``).
"""

from __future__ import annotations

import gymnasium

from vexilor._declarations import (
    ALL_ACTIONS,
    BUTTONS,
    DEFAULT_ACTIONS,
    DEMO_DONE,
    DEMO_REWARD,
    DEMO_ROM,
    DEMO_START_FRAMES,
    DEMO_START_INPUT,
    DEMO_VARIABLES,
)
from vexilor._env import NesEnv
from vexilor._vector import NesVectorEnv

__all__ = [
    "NesEnv",
    "NesVectorEnv",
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


def _register():
    ids = gymnasium.registry
    if "Vexilor/NES-v0" not in ids:
        gymnasium.register(
            "Vexilor/NES-v0",
            entry_point="vexilor.gym:NesEnv",
            vector_entry_point="vexilor.gym:NesVectorEnv",
        )
    if "Vexilor/Demo-v0" not in ids:
        gymnasium.register(
            "Vexilor/Demo-v0",
            entry_point="vexilor.gym:NesEnv",
            vector_entry_point="vexilor.gym:NesVectorEnv",
            kwargs={
                "rom": DEMO_ROM,
                "variables": DEMO_VARIABLES,
                "reward": DEMO_REWARD,
                "done": DEMO_DONE,
                "start_frames": DEMO_START_FRAMES,
                "start_input": DEMO_START_INPUT,
                "max_episode_steps": 1000,
            },
        )


_register()

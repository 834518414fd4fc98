"""Input movies in the FM2 text format: read, write, play on a unit, record;
and demonstrations, the episodes of a learning environment a movie drives.

The file format and :class:`Movie` live in ``vexilor._fm2`` (the
integrations' start points play movies below the environments); this
module adds what drives an environment with one.
"""

from __future__ import annotations

import numpy as np

from vexilor._fm2 import FM2_BUTTONS, POWER, SOFT_RESET, Movie, MovieError, image_checksum

__all__ = [
    "Demonstration",
    "FM2_BUTTONS",
    "POWER",
    "SOFT_RESET",
    "Movie",
    "MovieError",
    "demonstrations",
    "image_checksum",
    "nearest_action",
]


class Demonstration:
    """One episode of a learning environment driven by a movie's buttons, as
    NumPy arrays for imitation learning.

    Attributes:
        observations: ``(steps + 1, *observation_shape)``, the reset's first
            observation and then each step's.
        actions: ``(steps,)`` indexes of the action set, or ``(steps, 8)``
            zeros and ones for a MultiBinary environment.
        rewards: ``(steps,)`` float64.
        terminated, truncated: ``(steps,)`` bools; only the last step may end
            the episode.
        matched: the fraction of movie frames whose buttons the chosen
            actions hold exactly (1.0 when the action set can express every
            frame).
    """

    def __init__(self, observations, actions, rewards, terminated, truncated, matched):
        self.observations = observations
        self.actions = actions
        self.rewards = rewards
        self.terminated = terminated
        self.truncated = truncated
        self.matched = matched

    def __len__(self) -> int:
        return len(self.actions)


def nearest_action(buttons: int, masks) -> int:
    """The index of the action whose buttons differ from ``buttons`` in the
    fewest buttons (the first such action on a tie)."""
    distances = [bin((buttons ^ m) & 0xFF).count("1") for m in masks]
    return distances.index(min(distances))


def demonstrations(movie: Movie, rom, *, lead_in: int = 2, **env_settings) -> Demonstration:
    """The trajectory a learning environment takes when its actions follow a
    movie, from power-on.

    The environment is ``vexilor.gym.NesEnv(rom, **env_settings)`` started at
    power-on, without sticky actions or no-op starts. Each step covers
    ``frameskip`` movie frames (after the ``lead_in`` frames, see
    ``Movie.play``) and holds the allowed button combination nearest to the
    buttons those frames hold most often (MultiBinary: the buttons
    themselves). The environment changes buttons where its frames end (after
    the pre-render line), not at the start of vertical blank, so the
    trajectory is the movie's exactly when the action set expresses its
    buttons, they change only every ``frameskip`` frames and the game reads
    the pads once a frame; ``matched`` says how closely the buttons agree.
    The trajectory ends at the first episode end or at the movie's end.
    """
    from vexilor._env import NesEnv

    for key in ("start", "start_frames", "start_input", "repeat_action_probability", "noop_max"):
        if key in env_settings:
            raise ValueError(f"demonstrations: {key} is set by the movie (power-on, no randomness)")
    env = NesEnv(rom, repeat_action_probability=0.0, noop_max=0, **env_settings)
    try:
        masks = env.action_buttons
        frameskip = env.frameskip
        observation, _ = env.reset(seed=0)
        observations, actions, rewards, ends, cuts = [observation], [], [], [], []
        pads = movie.pads[lead_in:, 0]
        matched = 0
        for first in range(0, len(pads) - frameskip + 1, frameskip):
            held = pads[first : first + frameskip]
            values, counts = np.unique(held, return_counts=True)
            buttons = int(values[np.argmax(counts)])
            if masks is None:
                action = np.array([buttons >> i & 1 for i in range(8)], np.int8)
                chosen = buttons
            else:
                action = nearest_action(buttons, masks)
                chosen = masks[action]
            matched += int(np.count_nonzero(held == chosen))
            observation, reward, terminated, truncated, _ = env.step(action)
            observations.append(observation)
            actions.append(action)
            rewards.append(reward)
            ends.append(terminated)
            cuts.append(truncated)
            if terminated or truncated:
                break
        steps = len(actions)
        return Demonstration(
            np.stack(observations),
            np.array(actions, np.int8 if masks is None else np.int64).reshape(
                (steps, 8) if masks is None else (steps,)
            ),
            np.array(rewards, np.float64),
            np.array(ends, bool),
            np.array(cuts, bool),
            matched / max(1, steps * frameskip),
        )
    finally:
        env.close()

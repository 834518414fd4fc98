"""NesEnv: one NES console as a Gymnasium environment (exported as
``vexilor.gym.NesEnv``)."""

from __future__ import annotations

import collections.abc
import operator
import os
from typing import Any, Callable

import gymnasium
import numpy as np
from gymnasium import spaces

from vexilor import _declarations as declared
from vexilor._args import INT64_MAX, flag, one_of, real, shown, whole
from vexilor._core import ENV_LIMITS, NES, Controller, EnvCore
from vexilor._window import Window
from vexilor.inputscript import BUTTONS, InputScript

__all__ = ["NesEnv", "MAX_START_FRAMES"]

OBS_TYPES = ("rgb", "grayscale", "ram")
RENDER_MODES = ("rgb_array", "human")
# start_frames run in Python from power-on, one frame a call.
MAX_START_FRAMES = 2**31 - 1
_BUTTON_WEIGHTS = 1 << np.arange(len(BUTTONS), dtype=np.int64)


def _picture_size(resize, obs_type):
    """(height, width) of picture observations."""
    if resize is None:
        return 240, 256
    if obs_type == "ram":
        raise ValueError("resize applies to picture observations, not to obs_type 'ram'")
    if isinstance(resize, (str, bytes)) or not isinstance(resize, collections.abc.Iterable):
        raise TypeError(f"resize must be (height, width), not {shown(resize)}")
    resize = tuple(resize)
    if len(resize) != 2:
        raise ValueError(f"resize must be (height, width), not {shown(resize)}")
    height = whole(resize[0], "resize: the height", 1)
    width = whole(resize[1], "resize: the width", 1)
    if not (height <= 240 and width <= 256):
        raise ValueError(
            f"resize: the picture is 240 x 256 and can only shrink, "
            f"to at least 1 x 1; not {height} x {width}"
        )
    return height, width


def _run_start(nes, frames: int, script: InputScript):
    """Runs *frames* frames from power-on, holding the buttons *script*
    gives."""
    pads = (Controller(), Controller())
    nes.setController(pads[0], 0)
    nes.setController(pads[1], 1)
    for frame in range(1, frames + 1):
        held = script.buttons(frame)
        pads[0].updateInputs(held[0])
        pads[1].updateInputs(held[1])
        nes.runFrame()
    for pad in pads:
        pad.updateInputs([False] * 8)


def _start_state(nes, start):
    """Restores *start* (a state from clone_state) into the new unit."""
    try:
        nes.restore(start)
    except TypeError:
        raise TypeError(
            "start must be a state as clone_state() returns it (bytes, or a "
            f"C-contiguous buffer of bytes), not {shown(start)}"
        ) from None
    except ValueError as e:
        raise ValueError(f"start: {e}") from None


class NesEnv(gymnasium.Env):
    """One NES console as a Gymnasium environment.

    Args:
        rom: path of an iNES image (``DEMO_ROM`` is the demo cartridge).
        obs_type: ``"rgb"`` (240 x 256 x 3), ``"grayscale"`` (240 x 256) or
            ``"ram"`` (the 2 KiB of CPU RAM, $0000-$07FF).
        resize: ``(height, width)`` of picture observations, each pixel the
            exact area average of the part of the picture it covers
            (rounded to the nearest integer); at most 240 x 256.
        frame_stack: observations stacked on a new first axis, the oldest
            first; after a reset every slot holds the first observation.
            1 to 64.
        frameskip: frames each action is held for, 1 to 1000.
        max_pool: picture observations are the pixel-wise maximum of the
            step's last two frames (sprites that flicker stay visible). A step
            that a game end cuts short shows its last frame.
        repeat_action_probability: sticky actions: on every frame, with this
            probability the previous frame's buttons stay held instead.
        noop_max: a reset runs 1 to ``noop_max`` frames without buttons (0:
            none); at most 100000.
        max_episode_steps: steps after which an episode is truncated, 1 to
            2**63 - 1 (None: never).
        actions: ``"default"`` (``DEFAULT_ACTIONS``: Discrete(12)), ``"all"``
            (``ALL_ACTIONS``: Discrete(36)), a list of button lists such as
            ``[[], ["right"], ["right", "a"]]`` (Discrete), or
            ``"multibinary"`` (MultiBinary(8), in the order of ``BUTTONS``).
            The buttons are those of controller 1.
        variables: named numbers in the CPU address space, read after every
            frame: ``{name: address}`` (one unsigned byte) or ``{name:
            {"address": a, "size": 1-4, "endian": "little"|"big", "type":
            "unsigned"|"signed"|"bcd"|"digits"}}``. ``bcd`` is packed BCD
            (two decimal digits a byte), ``digits`` one decimal digit a byte.
            Every variable is reported in ``info`` after each reset and step.
        reward: ``{name: coefficient}``: the reward of a step is the sum of
            each variable's change since the last step times its coefficient.
            Or a callable ``f(ram, info) -> float``, called once per step
            (the slow path: Python on every step).
        done: conditions that end the episode (``terminated``), each
            ``(name, test, value)`` with test ``==``, ``!=``, ``<``, ``>``,
            ``<=``, ``>=`` (checked after every frame) or ``(name,
            "unchanged", n)`` (the variable kept its value for n steps). Or a
            callable ``f(ram, info) -> bool``, called once per step (the slow
            path).
        start: the start state as bytes from ``clone_state()`` (or
            ``NES.snapshot()``) of the same image. Without it the start state
            is power-on, run for ``start_frames`` frames (0 to 2**31 - 1)
            holding the buttons
            ``start_input`` names (the input script format of ``vexilor run
            --input``, for example ``"10-11 start"``).
        render_mode: ``"rgb_array"`` or ``"human"`` (a window, as
            ``vexilor play`` opens, paced to the console's speed).
        accuracy: the console's profile, as ``NES(..., accuracy=...)``:
            ``"standard"`` (the default) or ``"hardware"``, which behaves as
            the real console does where the standard profile simplifies
            (slower; a ``start`` state must come from the same profile).

    Every reset restores the start state, which is taken once: a reset costs
    less than a frame. The randomness of sticky actions and no-op
    starts comes from a splitmix64 generator inside the step, seeded at each
    reset from ``self.np_random``: the same seed and actions give the same
    episode. The grayscale of a pixel is ``(299 R + 587 G + 114 B + 500) //
    1000`` of its colour.

    ``ram`` in the callables is a live read-only view of the 2 KiB of RAM;
    ``info`` holds the declared variables and ``episode_frame_number``.

    Every argument is checked here, before the console is built: a wrong
    type raises TypeError, a value out of range ValueError, each naming the
    argument, what it takes and the value given. ``step`` before the first
    ``reset`` raises ``gymnasium.error.ResetNeeded``, as an environment from
    ``gymnasium.make`` does.
    """

    metadata = {"render_modes": ["rgb_array", "human"], "render_fps": 60}

    metadata = {"render_modes": list(RENDER_MODES), "render_fps": 60}

    def __init__(
        self,
        rom=None,
        *,
        obs_type: str = "rgb",
        resize=None,
        frame_stack: int = 1,
        frameskip: int = 4,
        max_pool: bool = True,
        repeat_action_probability: float = 0.25,
        noop_max: int = 0,
        max_episode_steps: int | None = None,
        actions="default",
        variables: dict | None = None,
        reward: dict | Callable[[np.ndarray, dict], float] | None = None,
        done: list | Callable[[np.ndarray, dict], bool] | None = None,
        start: bytes | None = None,
        start_frames: int = 0,
        start_input: str | None = None,
        render_mode: str | None = None,
        accuracy: str = "standard",
    ):
        if rom is None:
            raise TypeError(
                "NesEnv needs rom=, the path of an iNES image "
                "(vexilor.gym.DEMO_ROM is the demo cartridge)"
            )
        if not isinstance(rom, (str, os.PathLike)):
            raise TypeError(f"rom must be the path of an iNES image, not {shown(rom)}")
        one_of(obs_type, "obs_type", OBS_TYPES)
        if render_mode is not None:
            one_of(render_mode, "render_mode", RENDER_MODES)
        height, width = _picture_size(resize, obs_type)
        frame_stack = whole(frame_stack, "frame_stack", 1, ENV_LIMITS["frame_stack"])
        frameskip = whole(frameskip, "frameskip", 1, ENV_LIMITS["frameskip"])
        noop_max = whole(noop_max, "noop_max", 0, ENV_LIMITS["noop_max"])
        start_frames = whole(start_frames, "start_frames", 0, MAX_START_FRAMES)
        max_pool = flag(max_pool, "max_pool")
        sticky = real(repeat_action_probability, "repeat_action_probability", 0.0, 1.0)
        if max_episode_steps is not None:
            max_episode_steps = whole(max_episode_steps, "max_episode_steps", 1, INT64_MAX)
        if start_input is not None and not isinstance(start_input, str):
            raise TypeError(
                f"start_input must be an input script as text, such as '10-11 start', "
                f"not {shown(start_input)}"
            )
        if start is not None and (start_frames or start_input):
            raise ValueError("give start (a state) or start_frames and start_input, not both")
        if start_input and not start_frames:
            raise ValueError(
                "start_input holds buttons during the start_frames: give start_frames too"
            )
        script = InputScript(start_input or "", "start_input")
        if not isinstance(accuracy, str):
            raise TypeError(f"accuracy must be 'standard' or 'hardware', not {shown(accuracy)}")

        masks = declared.action_masks(actions)
        names, table = declared.variable_table(variables)
        self._reward_fn = reward if callable(reward) else None
        weights = declared.coefficients(None if callable(reward) else reward, names)
        self._done_fn = done if callable(done) else None
        ends = declared.conditions(None if callable(done) else done, names)

        self.render_mode = render_mode
        self._names = names
        self.nes = NES(os.fspath(rom), quiet=True, accuracy=accuracy, save_folder=False)
        if start is not None:
            _start_state(self.nes, start)
        elif start_frames:
            _run_start(self.nes, start_frames, script)
        self._core = EnvCore(
            self.nes,
            obs_type,
            height,
            width,
            frame_stack,
            frameskip,
            max_pool,
            sticky,
            noop_max,
            max_episode_steps or 0,
            masks or [],
            table,
            weights,
            ends,
        )
        shape = tuple(self._core.observation_shape)
        self.observation_space = spaces.Box(0, 255, shape, dtype=np.uint8)
        self.action_space = (
            spaces.MultiBinary(len(BUTTONS)) if masks is None else spaces.Discrete(len(masks))
        )
        self._multibinary = masks is None
        self._masks = masks
        self._frameskip = frameskip
        self._ram = self.nes.cpuMem()[:0x800]
        self._ram.flags.writeable = False
        self._window = None
        self._clock = None
        self._reset_once = False

    @property
    def core(self) -> EnvCore:
        """The C++ step of this environment (``vexilor._core.EnvCore``), as
        ``NesVectorEnv``'s pool of threads steps it."""
        return self._core

    @property
    def variable_names(self) -> tuple[str, ...]:
        """The declared variables' names, in the order of their values."""
        return tuple(self._names)

    @property
    def action_buttons(self) -> list[int] | None:
        """The buttons of each discrete action as a mask (bit i is button i
        of ``BUTTONS``), or None for MultiBinary(8)."""
        return None if self._masks is None else list(self._masks)

    @property
    def frameskip(self) -> int:
        """Frames each action is held for."""
        return self._frameskip

    # --- the Gymnasium interface -----------------------------------------------

    def reset(self, *, seed: int | None = None, options: dict | None = None):
        if seed is not None:
            seed = whole(seed, "seed", 0)
        if options is not None and not isinstance(options, collections.abc.Mapping):
            raise TypeError(f"options must be None or a dict, not {shown(options)}")
        if options:
            raise ValueError(f"options: NesEnv.reset takes none, not {sorted(map(str, options))}")
        super().reset(seed=seed)
        observation = self._core.reset(int(self.np_random.integers(2**64, dtype=np.uint64)))
        self._reset_once = True
        info = self._info(self._core.values())
        if self.render_mode == "human":
            self.render()
        return observation, info

    def step(self, action):
        if not self._reset_once:
            raise gymnasium.error.ResetNeeded("step: reset the environment first")
        observation, reward, terminated, truncated, values = self._core.step(self._buttons(action))
        info = self._info(values)
        if self._reward_fn is not None:
            reward = float(self._reward_fn(self._ram, info))
        if self._done_fn is not None and bool(self._done_fn(self._ram, info)):
            terminated, truncated = True, False
        if self.render_mode == "human":
            self.render()
        return observation, reward, terminated, truncated, info

    def render(self):
        if self.render_mode == "rgb_array":
            return np.array(self.nes.getImg())
        if self.render_mode == "human":
            self._show()
        return None

    def close(self):
        if self._window is not None:
            self._window.close()
            self._window = None

    # --- states for search methods ---------------------------------------------

    def clone_state(self) -> bytes:
        """The console's whole state, as ``NES.snapshot()`` takes it."""
        return self.nes.snapshot()

    def restore_state(self, state) -> None:
        """Puts back a state from ``clone_state``: the reward counts changes
        from there on and the "unchanged" counters start again; the frame
        stack and the step count are the episode's and stay."""
        self._core.restore_state(state)

    # --- inside ----------------------------------------------------------------

    def _buttons(self, action) -> int:
        """The action as the C++ step takes it: the index of a discrete
        action, or the buttons of a MultiBinary one as bits."""
        if self._multibinary:
            buttons = np.asarray(action)
            if buttons.shape != (len(BUTTONS),) or not np.isin(buttons, (0, 1)).all():
                raise ValueError(
                    f"action: MultiBinary(8) takes 8 zeros and ones in the order "
                    f"{', '.join(BUTTONS)}; not {shown(action)}"
                )
            return int(buttons.astype(np.int64) @ _BUTTON_WEIGHTS)
        n = self.action_space.n
        if isinstance(action, (bool, np.bool_)):
            raise TypeError(f"action must be a whole number 0 to {n - 1}, not {action!r}")
        try:
            index = operator.index(action)
        except TypeError:
            raise TypeError(
                f"action must be a whole number 0 to {n - 1}, not {shown(action)}"
            ) from None
        if not 0 <= index < n:
            raise ValueError(f"action must be 0 to {n - 1}, not {index}")
        return index

    def _info(self, values) -> dict[str, Any]:
        info = dict(zip(self._names, values))
        info["episode_frame_number"] = self._core.episode_frames
        return info

    def _show(self):
        if self._window is None:
            # WindowError, a RuntimeError, when no window can open here.
            self._window = Window(scale=2, purpose="render_mode 'human'")
            self._clock = self._window.pygame.time.Clock()
        pygame = self._window.pygame
        for event in pygame.event.get():
            if event.type == pygame.QUIT:
                self.close()
                return
        self._window.show(self.nes.getImg())
        self._clock.tick(self.metadata["render_fps"] / self._frameskip)

"""NesEnv: one NES console as a Gymnasium environment (exported as
``vexilor.gym.NesEnv``)."""

from __future__ import annotations

import collections.abc
import operator
import os
import warnings
from typing import Any, Callable

import gymnasium
import numpy as np
from gymnasium import spaces

from vexilor import _declarations as declared
from vexilor._args import INT64_MAX, flag, one_of, real, shown, whole
from vexilor._core import ENV_LIMITS, NES, Controller, EnvCore
from vexilor._players import split_action
from vexilor._profiles import TOOLS_ACCURACY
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


def _warn_done_at_start(conditions, names, values):
    """Warns of a done condition that already holds at the start state:
    every episode would end after its first frame."""
    checks = {
        "==": operator.eq,
        "!=": operator.ne,
        "<": operator.lt,
        ">": operator.gt,
        "<=": operator.le,
        ">=": operator.ge,
    }
    for index, test, value in conditions:
        if test in checks and checks[test](values[index], value):
            warnings.warn(
                f"done: ({names[index]!r}, {test!r}, {value}) already holds at the start "
                f"state ({names[index]} = {values[index]}): every episode ends on its first "
                f"frame. Check the address, or start later (start_frames, start_input)",
                stacklevel=3,
            )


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
            ``"hardware"`` (the default here: it behaves as the real console
            does where the standard profile simplifies, which real games
            depend on) or ``"standard"`` (``NES``'s default, and faster). A
            ``start`` state must come from the same profile.
        integration: a game's integration (:mod:`vexilor.integration`): the
            name of one along the search path, a folder, or ``"auto"`` (the
            one whose SHA-1 is the image's). It gives the variables, reward,
            done conditions, start, actions and episode length; keywords
            given beside it win (``variables`` are added to its own).
        start_point: the name of one of the integration's start points
            (default: the integration's default one).
        players: 1 (the default, or the integration's number), or 2:
            controller 2 is driven too. The action space is
            then ``MultiBinary(16)`` (controller 1's eight buttons, then
            controller 2's) or ``MultiDiscrete([n, n])`` (one discrete
            action a controller); controller 2's buttons are held for the
            whole step (sticky actions repeat controller 1's only). With an
            integration that declares a reward a player, the step's reward
            is their sum and ``info["rewards"]`` holds each player's.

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
        accuracy: str = TOOLS_ACCURACY,
        integration=None,
        start_point: str | None = None,
        players: int | None = None,
    ):
        if rom is None:
            raise TypeError(
                "NesEnv needs rom=, the path of an iNES image "
                "(vexilor.gym.DEMO_ROM is the demo cartridge)"
            )
        if not isinstance(rom, (str, os.PathLike)):
            raise TypeError(f"rom must be the path of an iNES image, not {shown(rom)}")
        if not isinstance(accuracy, str):
            # Checked first: an integration's movie start is played on a unit
            # of this profile.
            raise TypeError(f"accuracy must be 'standard' or 'hardware', not {shown(accuracy)}")
        if players is not None and whole(players, "players") not in (1, 2):
            raise ValueError(f"players must be 1 or 2, not {players}")
        if start_point is not None and not isinstance(start_point, str):
            raise TypeError(
                f"start_point must be the name of a start point, not {shown(start_point)}"
            )
        self.integration = None
        self._composite, self._shares = {}, []
        if integration is not None:
            from vexilor.integration import settings

            given = settings(integration, rom, start_point, players)
            self.integration = given["integration"]
            self._composite, self._shares = given["composite"], given["rewards"]
            players = given["players"]
            variables = {**given["variables"], **(variables or {})}
            reward = given["reward"] if reward is None else reward
            done = given["done"] if done is None else done
            if start is None and not start_frames:
                start_frames, start_input = given["start_frames"], given["start_input"]
                if given["start_state"] is not None:
                    start = given["start_state"](rom, accuracy)
            if isinstance(actions, str) and actions == "default":
                actions = given["actions"]
            if max_episode_steps is None:
                max_episode_steps = given["max_episode_steps"]
        elif start_point is not None:
            raise ValueError("start_point names a start point of an integration: give integration=")
        players = int(players or 1)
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
        self.players = players
        self._masks = masks
        if players == 2:
            self.action_space = (
                spaces.MultiBinary(2 * len(BUTTONS))
                if masks is None
                else spaces.MultiDiscrete([len(masks), len(masks)])
            )
            self._pad2 = Controller()
            self.nes.setController(self._pad2, 1)
        else:
            self.action_space = (
                spaces.MultiBinary(len(BUTTONS)) if masks is None else spaces.Discrete(len(masks))
            )
        self._multibinary = masks is None
        self._last_info: dict[str, Any] = {}
        _warn_done_at_start(ends, names, self._core.values())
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

    @property
    def composite(self) -> dict[str, tuple[tuple[str, int], ...]]:
        """The integration's variables wider than four bytes, each the sum of
        its declared parts times their weights: ``{name: ((part, weight),
        ...)}`` (empty without such variables)."""
        return {name: tuple(map(tuple, parts)) for name, parts in self._composite.items()}

    @property
    def done_in_python(self) -> bool:
        """Whether the episode end is checked in Python once per step (a
        ``done`` callable, or an integration's conditions the C++ step
        cannot check) rather than after every frame in C++."""
        return self._done_fn is not None

    # --- the Gymnasium interface -----------------------------------------------

    def reset(self, *, seed: int | None = None, options: dict | None = None):
        if seed is not None:
            seed = whole(seed, "seed", 0)
        if options is not None and not isinstance(options, collections.abc.Mapping):
            raise TypeError(f"options must be None or a dict, not {shown(options)}")
        if options:
            raise ValueError(f"options: NesEnv.reset takes none, not {sorted(map(str, options))}")
        super().reset(seed=seed)
        if self.players == 2:
            self._pad2.updateInputs([False] * len(BUTTONS))
        observation = self._core.reset(int(self.np_random.integers(2**64, dtype=np.uint64)))
        self._reset_once = True
        info = self._info(self._core.values())
        if self._shares:
            info["rewards"] = np.zeros(2)
        if self.render_mode == "human":
            self.render()
        return observation, info

    def step(self, action):
        if not self._reset_once:
            raise gymnasium.error.ResetNeeded("step: reset the environment first")
        if self.players == 2:
            action, second = split_action(self, action)
            self._pad2.updateInputs([bool(second >> i & 1) for i in range(len(BUTTONS))])
        else:
            action = self._buttons(action)
        observation, reward, terminated, truncated, values = self._core.step(action)
        before = self._last_info
        info = self._info(values)
        if self._shares:
            info["rewards"] = np.array(
                [sum(c * (info[n] - before[n]) for n, c in share.items()) for share in self._shares]
                + [0.0] * (2 - len(self._shares))
            )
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
        for name, parts in self._composite.items():
            info[name] = sum(info.pop(part) * weight for part, weight in parts)
        self._last_info = dict(info)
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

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
:class:`NesEnv` for what can be declared.

Needs the ``gym`` extra; from the source folder: ``pip install ".[gym]"``.
"""

from __future__ import annotations

import operator
import os
import pathlib
import warnings
from typing import Any, Callable

import gymnasium
import numpy as np
from gymnasium import spaces

from vexilor._core import NES, Controller, EnvCore

__all__ = [
    "NesEnv",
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

# The buttons in the order of a Controller's updateInputs list; bit i of the
# buttons the core holds is BUTTONS[i].
BUTTONS = ("a", "b", "select", "start", "up", "down", "left", "right")

# Nothing, the D-pad alone and with A, B or both, Start and Select left out
# (they pause or reset most games): the moves of most action games.
DEFAULT_ACTIONS = (
    (),
    ("right",),
    ("right", "a"),
    ("right", "b"),
    ("right", "a", "b"),
    ("a",),
    ("left",),
    ("left", "a"),
    ("left", "b"),
    ("left", "a", "b"),
    ("down",),
    ("up",),
)

_DIRECTIONS = (
    (),
    ("up",),
    ("down",),
    ("left",),
    ("right",),
    ("up", "left"),
    ("up", "right"),
    ("down", "left"),
    ("down", "right"),
)
# Every direction (or none) with every choice of A and B: 36 actions.
ALL_ACTIONS = tuple(d + f for d in _DIRECTIONS for f in ((), ("a",), ("b",), ("a", "b")))

# The demo cartridge and its game (demo/README.md): coins and seconds left
# as decimal digits, one a byte, hundreds first; the scene 0 title, 1 play,
# 2 game over. Start on frame 10 leaves the title screen.
DEMO_ROM = str(pathlib.Path(__file__).resolve().parent / "data" / "demo.nes")
DEMO_VARIABLES = {
    "scene": 0x00,
    "coins": {"address": 0x01, "size": 3, "type": "digits", "endian": "big"},
    "time": {"address": 0x04, "size": 3, "type": "digits", "endian": "big"},
}
DEMO_REWARD = {"coins": 1.0}
DEMO_DONE = [("scene", "==", 2)]
DEMO_START_FRAMES = 20
DEMO_START_INPUT = "10-11 start"

_ENCODINGS = ("unsigned", "signed", "bcd", "digits")
_TESTS = ("==", "!=", "<", ">", "<=", ">=", "unchanged")
_OBS_TYPES = ("rgb", "grayscale", "ram")
_INFO_KEYS = ("episode_frame_number",)


def _buttons_of(combo, where: str) -> int:
    if isinstance(combo, str):
        raise TypeError(
            f"{where}: a list of button names such as ['right', 'a'], not the string {combo!r}"
        )
    mask = 0
    for name in combo:
        if not isinstance(name, str) or name.lower() not in BUTTONS:
            raise ValueError(
                f"{where}: {name!r} is not a button; the buttons are {', '.join(BUTTONS)}"
            )
        mask |= 1 << BUTTONS.index(name.lower())
    return mask


def _action_masks(actions):
    """The buttons of each discrete action, or None for MultiBinary(8)."""
    if isinstance(actions, str):
        named = {"default": DEFAULT_ACTIONS, "all": ALL_ACTIONS, "multibinary": None}
        if actions not in named:
            raise ValueError(
                f"actions must be 'default', 'all', 'multibinary' or a list of "
                f"button lists, not {actions!r}"
            )
        actions = named[actions]
        if actions is None:
            return None
    try:
        combos = list(actions)
    except TypeError:
        raise TypeError(
            f"actions must be 'default', 'all', 'multibinary' or a list of "
            f"button lists, not {type(actions).__name__}"
        ) from None
    if not combos:
        raise ValueError("actions: the list of button combinations is empty")
    return [_buttons_of(c, f"actions[{i}]") for i, c in enumerate(combos)]


def _int(value, where: str) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{where} must be a whole number, not {type(value).__name__}")
    return int(value)


def _variable(name, spec):
    """(address, size, big endian, encoding) of one declared variable."""
    where = f"variables[{name!r}]"
    if not isinstance(name, str) or not name:
        raise TypeError(f"variables: names must be non-empty strings, not {name!r}")
    if name in _INFO_KEYS:
        raise ValueError(f"{where}: the name {name!r} is taken by the info the env reports")
    if not isinstance(spec, dict):
        spec = {"address": spec}
    unknown = set(spec) - {"address", "size", "endian", "type"}
    if unknown:
        raise ValueError(
            f"{where}: unknown keys {sorted(unknown)}; a variable has address, "
            f"size, endian and type"
        )
    if "address" not in spec:
        raise ValueError(f"{where}: the address is missing")
    address = _int(spec["address"], f"{where}['address']")
    if not 0 <= address <= 0xFFFF:
        raise ValueError(f"{where}: the address must be $0000-$FFFF, not {address:#x}")
    size = _int(spec.get("size", 1), f"{where}['size']")
    if not 1 <= size <= 4:
        raise ValueError(f"{where}: the size must be 1 to 4 bytes, not {size}")
    endian = spec.get("endian", "little")
    if endian not in ("little", "big"):
        raise ValueError(f"{where}: endian must be 'little' or 'big', not {endian!r}")
    encoding = spec.get("type", "unsigned")
    if encoding not in _ENCODINGS:
        raise ValueError(f"{where}: type must be one of {', '.join(_ENCODINGS)}, not {encoding!r}")
    return address, size, endian == "big", encoding


def _conditions(done, names):
    if isinstance(done, tuple) and done and isinstance(done[0], str):
        done = [done]  # one condition
    out = []
    for i, condition in enumerate(done):
        where = f"done[{i}]"
        if not isinstance(condition, (tuple, list)) or len(condition) != 3:
            raise ValueError(
                f"{where}: a condition is (variable, test, value), such as "
                f"('lives', '==', 0) or ('x', 'unchanged', 100); not {condition!r}"
            )
        name, test, value = condition
        if name not in names:
            raise ValueError(f"{where}: no variable {name!r} is declared")
        if test not in _TESTS:
            raise ValueError(f"{where}: the test must be one of {', '.join(_TESTS)}, not {test!r}")
        value = _int(value, f"{where}: the value")
        if test == "unchanged" and value < 1:
            raise ValueError(f"{where}: 'unchanged' needs a number of steps of 1 or more")
        out.append((names.index(name), test, value))
    return out


def _run_start(nes, frames: int, script_text):
    """Runs *frames* frames from power-on, holding the buttons an input
    script (the format of ``vexilor run --input``) gives."""
    from vexilor.cli import CliError, InputScript

    try:
        script = InputScript(script_text or "", "start_input")
    except CliError as e:
        raise ValueError(str(e)) from None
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
        frameskip: frames each action is held for.
        max_pool: picture observations are the pixel-wise maximum of the
            step's last two frames (sprites that flicker stay visible). A step
            that a game end cuts short shows its last frame.
        repeat_action_probability: sticky actions: on every frame, with this
            probability the previous frame's buttons stay held instead.
        noop_max: a reset runs 1 to ``noop_max`` frames without buttons (0:
            none).
        max_episode_steps: steps after which an episode is truncated (None:
            never).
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
            is power-on, run for ``start_frames`` frames holding the buttons
            ``start_input`` names (the input script format of ``vexilor run
            --input``, for example ``"10-11 start"``).
        render_mode: ``"rgb_array"`` or ``"human"`` (a window, as
            ``vexilor play`` opens, paced to the console's speed).
        accuracy: the console's profile, as ``NES(..., accuracy=...)``:
            ``"standard"`` (the default) or ``"hardware"``, which behaves as
            the real console does where the standard profile simplifies
            (slower; a ``start`` state must come from the same profile).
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
    """

    metadata = {"render_modes": ["rgb_array", "human"], "render_fps": 60}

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
            raise TypeError(f"rom must be the path of an iNES image, not {type(rom).__name__}")
        if players is not None and _int(players, "players") not in (1, 2):
            raise ValueError(f"players must be 1 or 2, not {players}")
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
        if obs_type not in _OBS_TYPES:
            raise ValueError(f"obs_type must be one of {', '.join(_OBS_TYPES)}, not {obs_type!r}")
        if render_mode is not None and render_mode not in self.metadata["render_modes"]:
            raise ValueError(
                f"render_mode must be 'rgb_array', 'human' or None, not {render_mode!r}"
            )
        height, width = 240, 256
        if resize is not None:
            if obs_type == "ram":
                raise ValueError("resize applies to picture observations, not to obs_type 'ram'")
            try:
                height, width = (_int(v, "resize") for v in resize)
            except (TypeError, ValueError) as e:
                raise type(e)(f"resize must be (height, width): {e}") from None
            if not (1 <= height <= 240 and 1 <= width <= 256):
                raise ValueError(
                    f"resize: the picture is 240 x 256 and can only shrink, "
                    f"to at least 1 x 1; not {height} x {width}"
                )
        frame_stack = _int(frame_stack, "frame_stack")
        frameskip = _int(frameskip, "frameskip")
        noop_max = _int(noop_max, "noop_max")
        start_frames = _int(start_frames, "start_frames")
        if frame_stack < 1:
            raise ValueError(f"frame_stack must be 1 or more, not {frame_stack}")
        if frameskip < 1:
            raise ValueError(f"frameskip must be 1 or more, not {frameskip}")
        if noop_max < 0:
            raise ValueError(f"noop_max must be 0 or more, not {noop_max}")
        if start_frames < 0:
            raise ValueError(f"start_frames must be 0 or more, not {start_frames}")
        if isinstance(repeat_action_probability, bool) or not isinstance(
            repeat_action_probability, (int, float, np.floating, np.integer)
        ):
            raise TypeError("repeat_action_probability must be a number")
        if not 0.0 <= float(repeat_action_probability) <= 1.0:
            raise ValueError(
                f"repeat_action_probability must lie in [0, 1], not {repeat_action_probability}"
            )
        if max_episode_steps is not None:
            max_episode_steps = _int(max_episode_steps, "max_episode_steps")
            if max_episode_steps < 1:
                raise ValueError(
                    f"max_episode_steps must be 1 or more (or None), not {max_episode_steps}"
                )
        if start_input is not None and not isinstance(start_input, str):
            raise TypeError("start_input must be an input script as text, such as '10-11 start'")
        if start is not None and (start_frames or start_input):
            raise ValueError("give start (a state) or start_frames and start_input, not both")
        if start_input and not start_frames:
            raise ValueError(
                "start_input holds buttons during the start_frames: give start_frames too"
            )

        masks = _action_masks(actions)
        declared = dict(variables or {})
        names = list(declared)
        table = [_variable(name, declared[name]) for name in names]
        coefficients = [0.0] * len(names)
        self._reward_fn = None
        if callable(reward):
            self._reward_fn = reward
        elif reward is not None:
            if not isinstance(reward, dict):
                raise TypeError(
                    "reward must be {variable: coefficient} or a callable f(ram, info) -> float"
                )
            for name, coefficient in reward.items():
                if name not in names:
                    raise ValueError(f"reward: no variable {name!r} is declared")
                if (
                    isinstance(coefficient, bool)
                    or not isinstance(coefficient, (int, float, np.integer, np.floating))
                    or not np.isfinite(coefficient)
                ):
                    raise ValueError(
                        f"reward[{name!r}]: the coefficient must be a finite "
                        f"number, not {coefficient!r}"
                    )
                coefficients[names.index(name)] = float(coefficient)
        self._done_fn = None
        conditions = []
        if callable(done):
            self._done_fn = done
        elif done is not None:
            if isinstance(done, (str, bytes, dict)):
                raise TypeError(
                    "done must be a list of (variable, test, value) or a callable "
                    "f(ram, info) -> bool"
                )
            conditions = _conditions(done, names)

        self.render_mode = render_mode
        self._names = names
        self.nes = NES(os.fspath(rom), quiet=True, accuracy=accuracy, save_folder=False)
        if start is not None:
            try:
                self.nes.restore(start)
            except (ValueError, TypeError) as e:
                raise ValueError(f"start: {e}") from None
        elif start_frames:
            _run_start(self.nes, start_frames, start_input)
        self._core = EnvCore(
            self.nes,
            obs_type,
            height,
            width,
            frame_stack,
            frameskip,
            bool(max_pool),
            float(repeat_action_probability),
            noop_max,
            max_episode_steps or 0,
            masks or [],
            table,
            coefficients,
            conditions,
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
        _warn_done_at_start(conditions, names, self._core.values())
        self._frameskip = frameskip
        self._ram = self.nes.cpuMem()[:0x800]
        self._ram.flags.writeable = False
        self._window = None
        self._clock = None

    # --- the Gymnasium interface -----------------------------------------------

    def reset(self, *, seed: int | None = None, options: dict | None = None):
        super().reset(seed=seed)
        if self.players == 2:
            self._pad2.updateInputs([False] * len(BUTTONS))
        observation = self._core.reset(int(self.np_random.integers(2**64, dtype=np.uint64)))
        info = self._info(self._core.values())
        if self._shares:
            info["rewards"] = np.zeros(2)
        if self.render_mode == "human":
            self.render()
        return observation, info

    def step(self, action):
        if self.players == 2:
            from vexilor._players import split_action

            action, second = split_action(self, action)
            self._pad2.updateInputs([bool(second >> i & 1) for i in range(len(BUTTONS))])
        elif self._multibinary:
            buttons = np.asarray(action)
            if buttons.shape != (len(BUTTONS),) or not np.isin(buttons, (0, 1)).all():
                raise ValueError(
                    f"action: MultiBinary(8) takes 8 zeros and ones in the order "
                    f"{', '.join(BUTTONS)}; not {action!r}"
                )
            action = int(np.dot(buttons.astype(np.int64), 1 << np.arange(len(BUTTONS))))
        else:
            try:
                action = operator.index(action)
            except TypeError:
                raise TypeError(
                    f"action must be a whole number below {self.action_space.n}, not {action!r}"
                ) from None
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

    @property
    def action_buttons(self) -> list[int] | None:
        """The buttons of each discrete action as a mask (bit i is button i
        of ``BUTTONS``), or None for MultiBinary(8)."""
        return None if self._masks is None else list(self._masks)

    @property
    def frameskip(self) -> int:
        """Frames each action is held for."""
        return self._frameskip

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

    def _info(self, values) -> dict[str, Any]:
        info = dict(zip(self._names, values))
        for name, parts in self._composite.items():
            info[name] = sum(info.pop(part) * weight for part, weight in parts)
        self._last_info = dict(info)
        info["episode_frame_number"] = self._core.episode_frames
        return info

    def _show(self):
        from vexilor.cli import CliError, Window

        if self._window is None:
            try:
                self._window = Window(scale=2, purpose="render_mode 'human'")
            except CliError as e:
                raise RuntimeError(str(e)) from None
            self._clock = self._window.pygame.time.Clock()
        pygame = self._window.pygame
        for event in pygame.event.get():
            if event.type == pygame.QUIT:
                self.close()
                return
        self._window.show(self.nes.getImg())
        self._clock.tick(self.metadata["render_fps"] / self._frameskip)


# Many units at once, stepped by a pool of C++ threads.
from vexilor._vector import NesVectorEnv  # noqa: E402, F401  (re-exported)

__all__.append("NesVectorEnv")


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

"""Every argument of the public surface, given out-of-range integers, wrong
types and None: each call raises its exception type with the argument's
name in the message, never the binding layer's "incompatible function
arguments" dump, and no other error (an OverflowError from a conversion,
an AttributeError) reaches the user.

One table: (id, call, exception type, the name the message must hold). A
call takes the context `c`: `c.rom` the test cartridge, `c.env()` a reset
NesEnv, `c.nes()` an NES unit, `c.vec()` a reset NesVectorEnv of 2 envs."""

import importlib.util
import types

import numpy as np
import pytest

gymnasium = pytest.importorskip("gymnasium")

import vexilor.gym as vg  # noqa: E402
from vexilor import NES, Controller, cartridge_info  # noqa: E402

BIG = 2**70
INT64_OVER = 2**63


def env(c, **kw):
    return vg.NesEnv(c.rom, **kw)


def variable(**kw):
    """A NesEnv over one declared variable v at $0010."""
    return lambda c: vg.NesEnv(c.rom, variables={"v": 0x10}, **kw)


def make(**kw):
    return lambda c: gymnasium.make("Vexilor/NES-v0", rom=c.rom, **kw)


def make_vec(**kw):
    return lambda c: gymnasium.make_vec(
        "Vexilor/NES-v0", num_envs=2, vectorization_mode="vector_entry_point", rom=c.rom, **kw
    )


def vector(num_envs=2, **kw):
    return lambda c: vg.NesVectorEnv(num_envs, c.rom, **kw)


def sb3(num_envs=2, env_id=None, **kw):
    def build(c):
        from vexilor.sb3 import NesSb3VecEnv

        return NesSb3VecEnv(num_envs, env_id, **({"rom": c.rom} | kw))

    return build


def ray_collector(*args, **kw):
    def build(c):
        from vexilor.ray import RayCollector

        return RayCollector(*args, **kw)

    return build


# The NesEnv keywords and the values each refuses: every one is also tried
# through gymnasium.make and, for a few, make_vec.
ENV_KEYWORDS = [
    ("rom", [5, 5.5, ["game.nes"]], TypeError),
    ("obs_type", [5, None], TypeError),
    ("obs_type", ["rgba"], ValueError),
    ("resize", [5, "84x84"], TypeError),
    ("resize", [(BIG, 10), (-1, 10), (10,)], ValueError),
    ("resize", [("a", 10), (None, 10)], TypeError),
    ("frame_stack", [BIG, -1, INT64_OVER, 65, 0], ValueError),
    ("frame_stack", ["2", None, 1.5, True], TypeError),
    ("frameskip", [BIG, -1, INT64_OVER, 1001], ValueError),
    ("frameskip", [None, 1.0], TypeError),
    ("max_pool", [None, "no", 2.0], TypeError),
    ("repeat_action_probability", [BIG, -1, 1.5, float("nan")], ValueError),
    ("repeat_action_probability", [None, "0.1"], TypeError),
    ("noop_max", [BIG, -1, INT64_OVER, 100001], ValueError),
    ("noop_max", [None, "3"], TypeError),
    ("max_episode_steps", [INT64_OVER, BIG, -1, 0], ValueError),
    ("max_episode_steps", ["5", 1.5], TypeError),
    ("actions", [5, None, [5], [[5]]], TypeError),
    ("actions", ["some", [], [["jump"]]], ValueError),
    ("variables", ["x", 5, ["x"]], TypeError),
    ("variables", [{"x": BIG}, {"x": -1}, {"x": {"address": 1, "size": BIG}}], ValueError),
    ("variables", [{"x": None}, {"x": {"address": "1"}}, {5: 1}], TypeError),
    ("reward", [5, "x", [1.0]], TypeError),
    ("reward", [{"nothing": 1.0}], ValueError),
    ("done", [5, "x", {"a": 1}], TypeError),
    ("done", [[5], [("x", "==", 1)]], ValueError),
    ("start", [123, "x", [1], 1.5], TypeError),
    ("start", [b"not a state"], ValueError),
    ("start_frames", [BIG, -1, INT64_OVER], ValueError),
    ("start_frames", [None, "5", 1.5], TypeError),
    ("start_input", [5, b"1 a"], TypeError),
    ("render_mode", ["ansi"], ValueError),
    ("render_mode", [5], TypeError),
    ("accuracy", [5, None], TypeError),
    ("accuracy", ["exact"], ValueError),
    ("integration", [5, 1.5, ["Demo"]], TypeError),
    ("integration", ["no such integration"], ValueError),
    ("start_point", [5, b"level"], TypeError),
    ("start_point", ["level"], ValueError),  # no integration to have start points
    ("players", [0, 3, -1, BIG], ValueError),
    ("players", ["2", 1.5, True], TypeError),
]
# Values that are only wrong next to a declared variable v.
VARIABLE_KEYWORDS = [
    ("reward", [{"v": None}, {"v": "1"}], TypeError),
    ("reward", [{"v": float("inf")}], ValueError),
    (
        "done",
        [[("v", "==", BIG)], [("v", "<", -BIG)], [("v", "unchanged", INT64_OVER)]],
        ValueError,
    ),
    ("done", [[("v", "==", None)], [("v", "==", 1.5)], [("v", "==", "1")]], TypeError),
    ("done", [[("v", "~", 1)], [("v", "unchanged", 0)]], ValueError),
]


def _env_rows():
    rows, count = [], {}
    for table, build in ((ENV_KEYWORDS, None), (VARIABLE_KEYWORDS, variable)):
        for name, values, error in table:
            for value in values:
                k = count[name, build] = count.get((name, build), -1) + 1
                if build is None:
                    rows.append(
                        (
                            f"NesEnv-{name}-{k}",
                            lambda c, n=name, v=value: env(c, **{n: v}),
                            error,
                            name,
                        )
                    )
                    # gymnasium.make takes these two itself (its TimeLimit and
                    # its own render mode checks).
                    if name not in ("max_episode_steps", "render_mode"):
                        rows.append((f"make-{name}-{k}", make(**{name: value}), error, name))
                else:
                    rows.append((f"NesEnv-v-{name}-{k}", build(**{name: value}), error, name))
    for name, value, error in [
        ("frame_stack", BIG, ValueError),
        ("max_episode_steps", INT64_OVER, ValueError),
        ("variables", "x", TypeError),
    ]:
        rows.append((f"make_vec-{name}", make_vec(**{name: value}), error, name))
    return rows


def step(value):
    return lambda c: c.env().step(value)


def multibinary_step(value):
    return lambda c: c.env(actions="multibinary").step(value)


ENV_CALLS = [
    ("step-2**64", step(2**64), ValueError, "action"),
    ("step-2**32", step(2**32), ValueError, "action"),
    ("step-big", step(BIG), ValueError, "action"),
    ("step-minus-1", step(-1), ValueError, "action"),
    ("step-int64-over", step(INT64_OVER), ValueError, "action"),
    ("step-float", step(1.5), TypeError, "action"),
    ("step-none", step(None), TypeError, "action"),
    ("step-text", step("a"), TypeError, "action"),
    ("step-bool", step(True), TypeError, "action"),
    ("step-multibinary-big", multibinary_step([BIG] + [0] * 7), ValueError, "action"),
    ("step-multibinary-none", multibinary_step(None), ValueError, "action"),
    ("reset-seed-minus-1", lambda c: c.env().reset(seed=-1), ValueError, "seed"),
    ("reset-seed-text", lambda c: c.env().reset(seed="1"), TypeError, "seed"),
    ("reset-seed-float", lambda c: c.env().reset(seed=1.5), TypeError, "seed"),
    ("reset-options-list", lambda c: c.env().reset(options=[1]), TypeError, "options"),
    ("reset-options-key", lambda c: c.env().reset(options={"x": 1}), ValueError, "options"),
]

SB3 = [
    ("sb3-frame_stack", sb3(frame_stack=BIG), ValueError, "frame_stack"),
    ("sb3-env_id-int", sb3(env_id=5), TypeError, "env_id"),
]

RAY = [
    ("ray-num_actors-big", ray_collector(BIG, 1), ValueError, "num_actors"),
    ("ray-num_actors-minus-1", ray_collector(-1, 1), ValueError, "num_actors"),
    ("ray-num_actors-none", ray_collector(None, 1), TypeError, "num_actors"),
    ("ray-envs_per_actor-big", ray_collector(1, INT64_OVER), ValueError, "envs_per_actor"),
    ("ray-envs_per_actor-text", ray_collector(1, "8"), TypeError, "envs_per_actor"),
    (
        "ray-threads-big",
        ray_collector(1, 1, threads_per_actor=BIG),
        ValueError,
        "threads_per_actor",
    ),
    (
        "ray-threads-float",
        ray_collector(1, 1, threads_per_actor=1.5),
        TypeError,
        "threads_per_actor",
    ),
    ("ray-env_id-int", ray_collector(1, 1, env_id=5), TypeError, "env_id"),
    (
        "ray-timeout-minus-1",
        ray_collector(1, 1, placement_timeout=-1),
        ValueError,
        "placement_timeout",
    ),
    (
        "ray-timeout-none",
        ray_collector(1, 1, placement_timeout=None),
        TypeError,
        "placement_timeout",
    ),
    ("ray-restarts-big", ray_collector(1, 1, max_restarts=BIG), ValueError, "max_restarts"),
    ("ray-pin-none", ray_collector(1, 1, pin_cores=None), TypeError, "pin_cores"),
    ("ray-num_threads", ray_collector(1, 1, num_threads=2), ValueError, "num_threads"),
]

# --- the vector env's own arguments and the NES methods ----------------------

VECTOR = [
    ("vec-num_envs-big", vector(BIG), ValueError, "num_envs"),
    ("vec-num_envs-int64-over", vector(INT64_OVER), ValueError, "num_envs"),
    ("vec-num_envs-minus-1", vector(-1), ValueError, "num_envs"),
    ("vec-num_envs-none", vector(None), TypeError, "num_envs"),
    ("vec-num_threads-big", vector(num_threads=BIG), ValueError, "num_threads"),
    ("vec-num_threads-text", vector(num_threads="2"), TypeError, "num_threads"),
    ("vec-batch_size-big", vector(batch_size=BIG), ValueError, "batch_size"),
    ("vec-autoreset_mode-int", vector(autoreset_mode=5), ValueError, "autoreset_mode"),
    ("vec-start-int", vector(start=5), TypeError, "start"),
    ("vec-copy-none", vector(copy=None), TypeError, "copy"),
    ("vec-step-big", lambda c: c.vec().step([BIG, 0]), ValueError, "actions"),
    ("vec-step-minus-1", lambda c: c.vec().step([-1, 0]), ValueError, "actions"),
    ("vec-step-float", lambda c: c.vec().step([1.5, 0]), TypeError, "actions"),
    ("vec-step-none", lambda c: c.vec().step(None), ValueError, "actions"),
    ("vec-reset-seed-minus-1", lambda c: c.vec().reset(seed=-1), ValueError, "seed"),
    ("vec-reset-options-list", lambda c: c.vec().reset(options=[1]), TypeError, "options"),
    (
        "vec-reset-start_states-none",
        lambda c: c.vec().reset(options={"start_states": [None, 5]}),
        TypeError,
        "start_states",
    ),
    ("vec-send-env_ids-big", lambda c: c.vec().send([0], [BIG]), ValueError, "env_ids"),
    ("vec-restore_states-int", lambda c: c.vec().restore_states(5), TypeError, "states"),
    ("vec-restore_states-none", lambda c: c.vec().restore_states(None), TypeError, "states"),
    ("vec-clone_states-ids", lambda c: c.vec().clone_states([2**40]), ValueError, "env_ids"),
    ("sb3-num_envs-big", sb3(BIG), ValueError, "num_envs"),
    ("sb3-start", sb3(start=123), TypeError, "start"),
    ("make_vec-start", make_vec(start=123), TypeError, "start"),
    ("env-restore_state-int", lambda c: c.env().restore_state(5), TypeError, "state"),
    ("env-restore_state-none", lambda c: c.env().restore_state(None), TypeError, "state"),
]

PAD = Controller()
# The NES methods' integer arguments, checked since the loader's branch was
# merged here.
NES_CALLS = [
    ("NES-CLOCK_SPEED-big", lambda c: NES(c.rom, CLOCK_SPEED=2**40), ValueError, "CLOCK_SPEED"),
    ("NES-CLOCK_SPEED-none", lambda c: NES(c.rom, CLOCK_SPEED=None), TypeError, "CLOCK_SPEED"),
    ("NES-quiet-text", lambda c: NES(c.rom, quiet="yes"), TypeError, "quiet"),
    ("NES-saveState-big", lambda c: c.nes().saveState(2**40), ValueError, "slot"),
    ("NES-saveState-none", lambda c: c.nes().saveState(None), TypeError, "slot"),
    ("NES-loadState-big", lambda c: c.nes().loadState(BIG), ValueError, "slot"),
    ("NES-loadState-text", lambda c: c.nes().loadState("1"), TypeError, "slot"),
    ("NES-runFrames-big", lambda c: c.nes().runFrames(BIG), ValueError, "count"),
    ("NES-runFrames-none", lambda c: c.nes().runFrames(None), TypeError, "count"),
    ("NES-setController-big", lambda c: c.nes().setController(PAD, 2**32), IndexError, "port"),
    ("cartridge_info-int", lambda c: cartridge_info(5), TypeError, "path"),
]
# Wrong types for the NES methods that take no integer. (A negative slot
# stays a slot: saveState(-1) writes the state file named "-1".)
NES_OTHER = [
    ("NES-setController-none", lambda c: c.nes().setController(None, 0), TypeError, "controller"),
    ("NES-restore-int", lambda c: c.nes().restore(5), TypeError, "snapshot"),
    ("NES-restore-none", lambda c: c.nes().restore(None), TypeError, "snapshot"),
    ("NES-setSaveDir-int", lambda c: c.nes().setSaveDir(5), TypeError, "path"),
    ("NES-perFrame-int", lambda c: c.nes().perFrame(5), TypeError, "callback"),
    ("NES-setPaused-text", lambda c: c.nes().setPaused("yes"), TypeError, "paused"),
    ("updateInputs-none", lambda c: PAD.updateInputs(None), TypeError, "updateInputs"),
]


def _needs(module):
    return pytest.mark.skipif(
        importlib.util.find_spec(module) is None, reason=f"{module} is not installed"
    )


OWN = (
    [
        pytest.param(*row[1:], id=row[0])
        for row in _env_rows() + ENV_CALLS + NES_CALLS + NES_OTHER + VECTOR
        if not row[0].startswith("sb3")
    ]
    + [
        pytest.param(*row[1:], id=row[0], marks=_needs("stable_baselines3"))
        for row in SB3 + [r for r in VECTOR if r[0].startswith("sb3")]
    ]
    + [pytest.param(*row[1:], id=row[0], marks=_needs("ray")) for row in RAY]
)


@pytest.fixture
def c(rom, home):
    made = []

    def nes():
        unit = NES(rom("env_counter"), quiet=True)
        made.append(unit)
        return unit

    def one(**kw):
        e = vg.NesEnv(rom("env_counter"), **kw)
        e.reset(seed=0)
        made.append(e)
        return e

    def vec():
        v = vg.NesVectorEnv(2, rom("env_counter"), num_threads=1)
        v.reset(seed=0)
        made.append(v)
        return v

    yield types.SimpleNamespace(rom=rom("env_counter"), nes=nes, env=one, vec=vec)
    for thing in made:
        if hasattr(thing, "close"):
            thing.close()


@pytest.mark.parametrize("call, error, name", OWN)
def test_every_argument_is_refused_by_name(c, call, error, name):
    with pytest.raises(Exception) as caught:
        call(c)
    message = str(caught.value)
    assert "incompatible function arguments" not in message
    assert isinstance(caught.value, error), f"{type(caught.value).__name__}: {message}"
    assert name.lower() in message.lower(), message


def test_step_before_reset_is_refused_and_runs_nothing(rom):
    env = vg.NesEnv(rom("env_counter"), variables={"frames": 0x10})
    frames = env.nes.cpuMem()[0x10]
    with pytest.raises(gymnasium.error.ResetNeeded, match="reset"):
        env.step(0)
    assert env.nes.cpuMem()[0x10] == frames
    env.reset(seed=0)
    assert env.step(0)[4]["episode_frame_number"] == 4  # frameskip 4


def test_refused_values_change_nothing(c):
    e = c.env(variables={"v": 0x10})
    state = e.clone_state()
    for bad in (2**32, 2**64, -1, 1.5, None):
        with pytest.raises((TypeError, ValueError)):
            e.step(bad)
    with pytest.raises(ValueError):
        e.reset(seed=-1)
    assert e.clone_state() == state
    assert np.asarray(e.step(0)[0]).shape == e.observation_space.shape

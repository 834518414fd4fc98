"""Two players: both controllers driven by one environment's joint action,
each player's reward where the integration declares one, and the
PettingZoo parallel environment over it."""

import pathlib

import numpy as np
import pytest

import vexilor.gym as vg

ROOT = pathlib.Path(__file__).resolve().parents[2]
ENV_TWO = ROOT / "tests" / "integrations" / "EnvTwo"

# tests/roms/env_two.s: every NMI reads both controllers whole into $13 and
# $14, A in bit 7 down to Right in bit 0; A held on controller 1 counts at
# $11, on controller 2 at $12.
SCORE1, SCORE2, PAD1, PAD2 = 0x11, 0x12, 0x13, 0x14
READ_ORDER = ("a", "b", "select", "start", "up", "down", "left", "right")


def pad_byte(buttons):
    return sum(1 << (7 - READ_ORDER.index(b)) for b in buttons)


def two(rom, **keywords):
    settings = dict(
        players=2,
        frameskip=2,
        repeat_action_probability=0.0,
        start_frames=3,  # the NMI runs from here on
        variables={"pad1": PAD1, "pad2": PAD2},
    )
    settings.update(keywords)
    return vg.NesEnv(rom("env_two"), **settings)


@pytest.mark.parametrize(
    "first, second",
    [
        (("a", "right"), ("a", "up")),
        ((), ("b", "select", "left")),
        (("start", "down"), ()),
        (READ_ORDER, READ_ORDER),
    ],
)
def test_multibinary_16_drives_both_pads(rom, first, second):
    env = two(rom, actions="multibinary")
    assert env.action_space.n == 16
    env.reset(seed=0)
    action = np.zeros(16, dtype=np.int8)
    for button in first:
        action[vg.BUTTONS.index(button)] = 1
    for button in second:
        action[8 + vg.BUTTONS.index(button)] = 1
    info = env.step(action)[4]
    assert (info["pad1"], info["pad2"]) == (pad_byte(first), pad_byte(second))
    # A reset lets go of both.
    _, info = env.reset(seed=0)
    env.step(np.zeros(16, dtype=np.int8))
    assert env._last_info["pad2"] == 0


def test_a_discrete_action_a_pad(rom):
    env = two(rom, actions=[[], ["a"], ["left", "b"]])
    assert list(env.action_space.nvec) == [3, 3]
    env.reset(seed=0)
    info = env.step((1, 2))[4]
    assert (info["pad1"], info["pad2"]) == (pad_byte(["a"]), pad_byte(["left", "b"]))
    info = env.step(np.array([2, 0]))[4]
    assert (info["pad1"], info["pad2"]) == (pad_byte(["left", "b"]), 0)
    for bad in (3, (0, 3), (0, -1), (0.5, 1), "ab"):
        with pytest.raises(ValueError, match="action"):
            env.step(bad)
    with pytest.raises(ValueError, match="MultiBinary\\(16\\)"):
        multi = two(rom, actions="multibinary")
        multi.reset(seed=0)  # a step before the first reset is refused for that
        multi.step(np.zeros(8, dtype=np.int8))
    with pytest.raises(ValueError, match="players must be 1 or 2"):
        two(rom, players=3)


def test_rewards_per_player_from_the_integration(rom):
    env = vg.NesEnv(
        rom("env_two"),
        integration=ENV_TWO,
        frameskip=1,
        repeat_action_probability=0.0,
        start_frames=3,
    )
    assert env.players == 2  # the integration's number
    env.reset(seed=0)
    STILL, A = 0, 1
    steps = [((A, STILL), [1, 0]), ((STILL, A), [0, 1]), ((A, A), [1, 1]), ((STILL, STILL), [0, 0])]
    for action, shares in steps:
        _, reward, _, _, info = env.step(action)
        assert list(info["rewards"]) == shares
        assert reward == sum(shares)
    assert (info["score1"], info["score2"]) == (2, 2)


@pytest.fixture
def pettingzoo():
    try:
        import pettingzoo
    except ImportError:
        pytest.fail("pettingzoo is missing: it comes with the test extras (pip install .[test])")
    return pettingzoo


def test_pettingzoo_parallel_api(rom, pettingzoo):
    from pettingzoo.test import parallel_api_test

    from vexilor.pettingzoo import NesParallelEnv

    env = NesParallelEnv(rom("env_two"), integration=ENV_TWO, obs_type="ram", start_frames=3)
    parallel_api_test(env, num_cycles=60)


def test_pettingzoo_agents_each_drive_a_pad_and_earn_their_reward(rom, pettingzoo):
    from vexilor.pettingzoo import NesParallelEnv

    env = NesParallelEnv(
        rom("env_two"),
        integration=ENV_TWO,
        frameskip=1,
        repeat_action_probability=0.0,
        start_frames=3,
    )
    assert env.action_space("player_2").n == 3
    env.reset(seed=0)
    _, rewards, _, _, infos = env.step({"player_1": 0, "player_2": 1})
    assert rewards == {"player_1": 0.0, "player_2": 1.0}
    assert infos["player_2"]["pad2"] == pad_byte(["a"]) and infos["player_1"]["pad1"] == 0
    for _ in range(49):
        _, _, _, truncations, _ = env.step({"player_1": 1, "player_2": 2})
    assert truncations == {"player_1": True, "player_2": True}  # its 50 steps
    assert env.agents == []
    with pytest.raises(ValueError, match="no action for player_2"):
        env.reset(seed=0)
        env.step({"player_1": 0})
    with pytest.raises(TypeError, match="leave players out"):
        NesParallelEnv(rom("env_two"), players=1)
    multi = NesParallelEnv(rom("env_two"), actions="multibinary", variables={"pad2": PAD2})
    multi.reset(seed=0)
    info = multi.step({"player_1": np.zeros(8, np.int8), "player_2": np.ones(8, np.int8)})[4]
    assert info["player_2"]["pad2"] == 0xFF

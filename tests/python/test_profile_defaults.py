"""Which profile each entry point builds when it is not told: vexilor.NES
keeps the standard profile, everything the package builds on it (the
command's run and play, the learning environments, their registered ids
and adapters) the hardware one; accuracy="standard" (--accuracy standard)
still gives the standard profile everywhere.

The profile is seen from the program: tests/roms/apu_frame_irq.s counts the
APU's frame interrupts at $10, and only the hardware profile raises them
(once per four-step sequence of 29830 CPU cycles, a frame being 29780.5).
"""

import importlib

import numpy as np
import pytest

gymnasium = pytest.importorskip("gymnasium")

import vexilor  # noqa: E402
import vexilor.gym as vg  # noqa: E402
from vexilor import cli  # noqa: E402

COUNT = 0x10
FRAMES = 60  # about 60 frame interrupts in the hardware profile
STEP = dict(obs_type="ram", frameskip=4, repeat_action_probability=0.0, actions=[[]])
STEPS = FRAMES // STEP["frameskip"]


def interrupts(count, accuracy):
    """The count a profile leaves after FRAMES frames: none without the
    frame interrupt, about one a frame with it."""
    if accuracy == "standard":
        return count == 0
    return FRAMES * 29780 // 29830 - 2 <= count <= FRAMES + 2


def unit_count(rom, **given):
    nes = vexilor.NES(rom, quiet=True, **given)
    nes.runFrames(FRAMES)
    return int(nes.cpuMem()[COUNT])


def env_count(env):
    """A single env stepped STEPS times: the count in its RAM observation."""
    try:
        obs, _ = env.reset(seed=0)
        for _ in range(STEPS):
            obs, *_ = env.step(env.action_space.sample() * 0)
        return int(np.asarray(obs).reshape(-1)[COUNT])
    finally:
        env.close()


def vector_count(env):
    """A vector env stepped STEPS times: the count of each env, all equal."""
    try:
        obs, _ = env.reset(seed=0)
        for _ in range(STEPS):
            obs, *_ = env.step(np.zeros(env.num_envs, dtype=np.int64))
        counts = {int(row[COUNT]) for row in np.asarray(obs).reshape(env.num_envs, -1)}
        assert len(counts) == 1, counts
        return counts.pop()
    finally:
        env.close()


def sb3_count(rom, **given):
    pytest.importorskip("stable_baselines3")
    from vexilor.sb3 import NesSb3VecEnv

    env = NesSb3VecEnv(2, env_id=None, rom=rom, **STEP, **given)
    try:
        env.reset()
        for _ in range(STEPS):
            obs, *_ = env.step(np.zeros(2, dtype=np.int64))
        return int(obs[0].reshape(-1)[COUNT])
    finally:
        env.close()


def pettingzoo_count(rom, **given):
    pytest.importorskip("pettingzoo")
    from vexilor.pettingzoo import NesParallelEnv

    env = NesParallelEnv(rom, **STEP, **given)
    try:
        env.reset(seed=0)
        for _ in range(STEPS):
            obs, *_ = env.step({agent: 0 for agent in env.agents})
        return int(np.asarray(obs["player_1"]).reshape(-1)[COUNT])
    finally:
        env.close()


def rllib_creator_count(rom, **given):
    pytest.importorskip("ray")
    from vexilor.ray import rllib_env_creator

    return env_count(rllib_env_creator(dict(env_id=None, rom=rom, **STEP, **given)))


ENTRY_POINTS = {
    "NesEnv": lambda rom, **g: env_count(vg.NesEnv(rom, **STEP, **g)),
    "make Vexilor/NES-v0": lambda rom, **g: env_count(
        gymnasium.make("Vexilor/NES-v0", rom=rom, **STEP, **g)
    ),
    "NesVectorEnv": lambda rom, **g: vector_count(
        vg.NesVectorEnv(2, rom, num_threads=2, **STEP, **g)
    ),
    "make_vec Vexilor/NES-v0 (the pool)": lambda rom, **g: vector_count(
        gymnasium.make_vec("Vexilor/NES-v0", num_envs=2, rom=rom, **STEP, **g)
    ),
    "make_vec Vexilor/NES-v0, sync": lambda rom, **g: vector_count(
        gymnasium.make_vec(
            "Vexilor/NES-v0", num_envs=2, vectorization_mode="sync", rom=rom, **STEP, **g
        )
    ),
    "Stable-Baselines3 adapter": sb3_count,
    "PettingZoo adapter": pettingzoo_count,
    "RLlib env creator": rllib_creator_count,
}


@pytest.mark.parametrize("name", ENTRY_POINTS)
def test_learning_environments_use_the_hardware_profile_unless_told(rom, name):
    path = rom("apu_frame_irq")
    count = ENTRY_POINTS[name](path)
    assert interrupts(count, "hardware"), count
    assert ENTRY_POINTS[name](path, accuracy="standard") == 0


def test_the_unit_keeps_the_standard_profile_by_default(rom):
    path = rom("apu_frame_irq")
    assert vexilor.NES(path, quiet=True).accuracy == "standard"
    assert unit_count(path) == 0
    assert interrupts(unit_count(path, accuracy="hardware"), "hardware")


def test_the_demo_environment_uses_the_hardware_profile_unless_told():
    env = gymnasium.make("Vexilor/Demo-v0")
    assert env.unwrapped.nes.accuracy == "hardware"
    env.close()
    env = gymnasium.make_vec("Vexilor/Demo-v0", num_envs=2, accuracy="standard")
    assert {sub.nes.accuracy for sub in env.unwrapped.envs} == {"standard"}
    env.close()


def test_the_ray_collector_uses_the_hardware_profile_unless_told(rom, local_ray):
    from vexilor.ray import RayCollector

    path = rom("apu_frame_irq")
    for given, expected in (({}, "hardware"), ({"accuracy": "standard"}, "standard")):
        collector = RayCollector(1, 2, env_id=None, rom=path, **STEP, **given)
        try:
            collector.reset(seed=0)
            batch = collector.collect(lambda obs: np.zeros(len(obs), dtype=np.int64), STEPS)
            last = batch["observations"][-1].reshape(2, -1)
            count = int(last[0, COUNT])  # STEPS - 1 steps in, or STEPS
            if expected == "standard":
                assert count == 0
            else:
                assert count >= (STEPS - 1) * STEP["frameskip"] - 2, count
        finally:
            collector.close()


@pytest.mark.parametrize(
    "options, expected", [([], "hardware"), (["--accuracy", "standard"], "standard")]
)
def test_the_run_command_uses_the_hardware_profile_unless_told(rom, home, options, expected):
    path = rom("apu_frame_irq")
    argv = ["run", path, "--frames", str(FRAMES), "--state", "3", "--no-progress", *options]
    assert cli.main(argv) == 0
    nes = vexilor.NES(path, quiet=True, accuracy=expected)
    assert nes.loadState(3)  # a state loads only into a unit of its own profile
    assert interrupts(int(nes.cpuMem()[COUNT]), expected)


@pytest.mark.parametrize(
    "options, expected", [([], "hardware"), (["--accuracy", "standard"], "standard")]
)
def test_the_play_command_uses_the_hardware_profile_unless_told(
    rom, home, monkeypatch, options, expected
):
    monkeypatch.setenv("SDL_VIDEODRIVER", "dummy")
    monkeypatch.setenv("SDL_AUDIODRIVER", "dummy")
    monkeypatch.setenv("PYGAME_HIDE_SUPPORT_PROMPT", "1")
    pygame = pytest.importorskip("pygame")
    play_module = importlib.import_module("vexilor.cli.play")

    seen = []

    def quit_soon(frames):
        if frames == 1:
            pygame.event.post(pygame.event.Event(pygame.QUIT))

    real = play_module.play
    monkeypatch.setattr(
        play_module,
        "play",
        lambda *a, **k: real(*a, on_frame=quit_soon, on_quit=lambda nes: seen.append(nes), **k),
    )
    assert cli.main(["play", rom("apu_frame_irq"), "--scale", "1", *options]) == 0
    assert [nes.accuracy for nes in seen] == [expected]

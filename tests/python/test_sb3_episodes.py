"""The SB3 adapter reports each episode's return and length in the info of
its last step, the way SB3's Monitor does, so that its logger shows
ep_rew_mean and ep_len_mean."""

import numpy as np
import pytest

# tests/roms/env_counter.s: A held adds 1 to $11 each frame from the third on.
SETTINGS = dict(
    obs_type="ram",
    frameskip=1,
    repeat_action_probability=0.0,
    actions=[[], ["a"]],
    variables={"counter": 0x11},
    reward={"counter": 1.0},
    max_episode_steps=5,
)


def test_episode_returns_and_lengths_as_sb3_expects(rom):
    pytest.importorskip("stable_baselines3")
    from stable_baselines3.common.vec_env import VecMonitor

    from vexilor.sb3 import NesSb3VecEnv

    env = NesSb3VecEnv(2, None, rom=rom("env_counter"), num_threads=1, **SETTINGS)
    monitored = VecMonitor(NesSb3VecEnv(2, None, rom=rom("env_counter"), **SETTINGS))
    env.reset()
    monitored.reset()
    totals = np.zeros(2)
    for t in range(10):
        actions = np.array([1, 0])
        _, rewards, dones, infos = env.step(actions)
        _, _, _, watched = monitored.step(actions)
        totals += rewards
        if t % 5 != 4:
            assert not dones.any() and "episode" not in infos[0]
            continue
        assert dones.all()
        for i in range(2):
            assert infos[i]["episode"]["r"] == totals[i]
            assert infos[i]["episode"]["l"] == 5
            assert watched[i]["episode"]["r"] == totals[i] and watched[i]["episode"]["l"] == 5
        totals[:] = 0
    # Each episode starts at power-on: of five frames with A held, those
    # from the third on count; without A nothing does.
    assert infos[0]["episode"]["r"] == 5 - 2 and infos[1]["episode"]["r"] == 0
    env.close()
    monitored.close()


def test_ppo_logs_the_episode_means(rom):
    pytest.importorskip("stable_baselines3")
    from stable_baselines3 import PPO

    from vexilor.sb3 import NesSb3VecEnv

    env = NesSb3VecEnv(2, None, rom=rom("env_counter"), **SETTINGS)
    model = PPO("MlpPolicy", env, n_steps=16, batch_size=32, n_epochs=1, seed=0, device="cpu")
    model.learn(total_timesteps=64)
    assert len(model.ep_info_buffer) >= 10
    assert all(info["l"] == 5 for info in model.ep_info_buffer)
    env.close()

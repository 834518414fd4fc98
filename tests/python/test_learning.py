"""The learning libraries over the pool: the Stable-Baselines3 VecEnv adapter
(its contract and a short PPO run with a CNN policy), the Ray rollout
collector (the trajectories of the local pool) and one RLlib PPO iteration
with two env runners. Smoke runs check that training runs end to end with
finite losses, not that the agent learns."""

import math
import os
import sys

import numpy as np
import pytest

gymnasium = pytest.importorskip("gymnasium")

# The sanitizer run preloads AddressSanitizer into the interpreter: PyTorch
# and Ray's worker processes are not run under it (the pool's own tests are).
pytestmark = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="training runs are not run under AddressSanitizer",
)

import vexilor.gym as vg  # noqa: E402

COUNTERS = {"frames": 0x10, "counter": 0x11}
COUNTER_SETTINGS = dict(
    variables=COUNTERS,
    reward={"counter": 1.0},
    done=[("counter", ">=", 6)],
    start_frames=10,
    actions=[[], ["a"]],
    frameskip=2,
    repeat_action_probability=0.25,
    noop_max=3,
    max_episode_steps=4,
    obs_type="grayscale",
    resize=(12, 16),
)


def finite_policy_losses(values):
    losses = {k: v for k, v in values.items() if "loss" in k}
    assert losses, f"no losses were reported: {sorted(values)}"
    assert all(math.isfinite(float(v)) for v in losses.values()), losses
    return losses


# --- Stable-Baselines3 ----------------------------------------------------------


def test_the_sb3_adapter_keeps_sb3s_contract(rom):
    pytest.importorskip("stable_baselines3")
    from vexilor.sb3 import NesSb3VecEnv

    env = NesSb3VecEnv(3, None, rom=rom("env_counter"), num_threads=2, **COUNTER_SETTINGS)
    env.seed(40)
    obs = env.reset()  # observations only
    assert isinstance(obs, np.ndarray) and obs.shape == (3, 12, 16)
    singles = [vg.NesEnv(rom("env_counter"), **COUNTER_SETTINGS) for _ in range(3)]
    expected = [s.reset(seed=40 + i)[0] for i, s in enumerate(singles)]
    assert np.array_equal(obs, np.stack(expected))
    assert env.reset_infos[1]["counter"] == 0
    ends = 0
    for t in range(12):
        actions = np.array([1, t % 2, 1])
        env.step_async(actions)
        obs, rewards, dones, infos = env.step_wait()
        assert rewards.dtype == np.float32 and dones.dtype == np.bool_ and len(infos) == 3
        for i, single in enumerate(singles):
            o, r, term, trunc, info = single.step(int(actions[i]))
            assert (
                rewards[i] == r
                and dones[i] == (term or trunc)
                and infos[i]["counter"] == info["counter"]
            )
            if term or trunc:  # the same step resets; the last observation is in the info
                ends += 1
                assert np.array_equal(infos[i]["terminal_observation"], o)
                assert infos[i]["TimeLimit.truncated"] == (trunc and not term)
                o, info = single.reset()
                assert env.reset_infos[i]["counter"] == info["counter"]
            else:
                assert "terminal_observation" not in infos[i]
            assert np.array_equal(obs[i], o), (t, i)
    assert ends >= 4
    assert env.get_attr("observation_space", [0])[0].shape == (12, 16)
    env.close()


def test_sb3_ppo_with_a_cnn_policy_trains_on_the_demo_through_the_pool():
    pytest.importorskip("stable_baselines3")
    from stable_baselines3 import PPO
    from stable_baselines3.common.logger import KVWriter, Logger

    from vexilor.sb3 import NesSb3VecEnv

    class Keep(KVWriter):
        def __init__(self):
            self.values = {}

        def write(self, key_values, key_excluded, step=0):
            self.values.update(key_values)

    env = NesSb3VecEnv(
        4, "Vexilor/Demo-v0", obs_type="grayscale", resize=(84, 84), frame_stack=4, num_threads=2
    )
    keep = Keep()
    model = PPO("CnnPolicy", env, n_steps=64, batch_size=64, n_epochs=1, seed=0, device="cpu")
    model.set_logger(Logger(folder=None, output_formats=[keep]))
    model.learn(total_timesteps=2048)
    assert model.num_timesteps >= 2048
    finite_policy_losses(keep.values)
    env.close()


# --- Ray ------------------------------------------------------------------------------


@pytest.fixture(scope="module")
def ray_here(local_ray):
    # The actors cannot import this test file: its policy travels by value.
    local_ray.cloudpickle.register_pickle_by_value(sys.modules[__name__])
    return local_ray


def policy(observations):
    """Deterministic: A when the picture's sum is odd."""
    return (observations.reshape(len(observations), -1).sum(axis=1) % 2).astype(np.int64)


def test_the_ray_collector_returns_the_trajectories_of_the_local_pool(rom, ray_here):
    from vexilor.ray import RayCollector

    collector = RayCollector(2, 3, env_id=None, rom=rom("env_counter"), **COUNTER_SETTINGS)
    first = collector.reset(seed=100)
    batch = collector.collect(policy, steps=10)
    more = collector.collect(policy, steps=3)  # goes on where the last one stopped
    collector.close()

    local = vg.NesVectorEnv(6, rom("env_counter"), num_threads=2, **COUNTER_SETTINGS)
    obs, _ = local.reset(seed=100)
    assert np.array_equal(first, obs)
    expected = {k: [] for k in ("observations", "actions", "rewards", "terminated", "truncated")}
    expected["observations"].append(obs)
    for _ in range(13):
        a = policy(obs)
        obs, r, term, trunc, _ = local.step(a)
        for key, value in zip(expected, (obs, a, r, term, trunc)):
            expected[key].append(value)
    assert batch["actions"].shape == (10, 6) and batch["observations"].shape == (11, 6, 12, 16)
    assert batch["terminated"].any() or batch["truncated"].any()
    for key, values in expected.items():
        whole = np.stack(values)
        if key == "observations":
            assert np.array_equal(batch[key], whole[:11]) and np.array_equal(more[key], whole[10:])
        else:
            assert np.array_equal(batch[key], whole[:10]), key
            assert np.array_equal(more[key], whole[10:]), key


def test_rllib_ppo_trains_one_iteration_with_two_env_runners(ray_here):
    pytest.importorskip("ray.rllib")
    pytest.importorskip("torch")
    from ray.rllib.algorithms.ppo import PPOConfig

    from vexilor.ray import register_rllib_env

    name = register_rllib_env("vexilor-demo-test")
    config = (
        PPOConfig()
        .environment(
            name,
            env_config={
                "obs_type": "ram",
                "max_episode_steps": 50,
                "num_threads": 1,
                "observation_dtype": "float32",
            },
        )
        .env_runners(
            num_env_runners=2,
            num_envs_per_env_runner=2,
            gym_env_vectorize_mode="vector_entry_point",
            num_cpus_per_env_runner=0.5,
        )
        .learners(num_learners=0)
        .training(train_batch_size_per_learner=128, minibatch_size=64, num_epochs=1, lr=1e-4)
        .rl_module(model_config={"fcnet_hiddens": [32]})
        .debugging(seed=0)
    )
    algo = config.build_algo()
    try:
        result = algo.train()
    finally:
        algo.stop()
    learner = result["learners"]["default_policy"]
    finite_policy_losses(learner)
    assert result["env_runners"]["num_env_steps_sampled"] >= 128
